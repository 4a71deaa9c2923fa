// Channel records.  A pixel engine describes each of its channels beyond the
// primaries (alpha and spot channels) with an SChannelInfo: identity, names,
// display colour and opacity, an optional display curve and, for spot
// channels, three solidity tables that model the ink on screen.
#pragma once

#include <string>

#include "foundation/LStreamable.h"
#include "pixels/CColorInfo.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class LStream;

// The identity of a channel record within its engine; -1 is no channel.
class ChannelID {
public:
  ChannelID() : mValue(-1) {}
  ChannelID(SInt32 value) : mValue(value) {}
  operator SInt32() const { return mValue; }
  SInt32 value() const { return mValue; }
  bool operator==(const ChannelID& other) const { return mValue == other.mValue; }
  bool operator!=(const ChannelID& other) const { return mValue != other.mValue; }

private:
  SInt32 mValue;
};

// The default name of channel `index` of an image in `mode`: "Base" and
// "Alpha n" for the one-channel modes, the primaries' names ("Red", "Cyan",
// "Luminance" ...) then "Alpha n" counted from 1 for the colour modes,
// "channel n" counted from 1 for the others.
void GetDefaultChannelName(std::string& name, PixelMode mode, SInt32 index);

class SChannelInfo : public LStreamable {
public:
  static constexpr UInt32 kTagCI02 = 0x43493032;
  static constexpr UInt32 kTagCI03 = 0x43493033;
  // The last tag read as a later version of 'CI03' ('CI99').
  static constexpr UInt32 kTagLastReadable = kTagCI03 + 2310;

  // No id, no names, colour CMYK (0, 0, 0, 255) as ink amounts (black),
  // opacity 1, alpha index -1, no curve, no solidity tables, not spot.
  SChannelInfo();
  explicit SChannelInfo(bool spot);
  // The given id and the default name of channel `index` of `mode`.
  SChannelInfo(ChannelID id, PixelMode mode, SInt32 index);
  // A record of an engine: a new id from the engine and the default name of
  // channel `index` of the engine's mode.
  template <class Engine>
    requires requires(Engine* e) {
      e->NextChannelID();
      e->mode();
    }
  SChannelInfo(Engine* engine, SInt32 index)
      : SChannelInfo(ChannelID(engine->NextChannelID()), engine->mode(), index) {}
  // Name, colour and opacity as given (the opacity is not clamped).
  SChannelInfo(const char* name, const CColorInfo& colour, double opacity);
  // Defaults, then read.
  explicit SChannelInfo(LStream& in);
  // Deep copies: the solidity tables are copied, the curve only when set.
  SChannelInfo(const SChannelInfo& other);
  SChannelInfo& operator=(const SChannelInfo& other);
  ~SChannelInfo() override;

  // 'CI03': tag, record length (from the length field to the end of the
  // record), name, colour ('CL04'), opacity, alpha index, spot, curve flag,
  // the curve when set, Unicode name.  The id is not streamed.  Reading
  // takes 'CI02' (no length, no Unicode name) and 'CI03' to 'CI99' (fields
  // appended by later versions are skipped by the length); other tags throw
  // CLoggingException "read" / "version [tag] 0x.. not supported", and a
  // length that does not cover the fields read or runs past the stream
  // throws "read" / "channel record length [n] inconsistent".
  void read(LStream& in) override;
  void write(LStream& out) const override;

  ChannelID GetID() const { return mID; }
  void SetID(ChannelID id) { mID = id; }
  const char* GetName() const { return mName.c_str(); }
  const std::string& GetNameString() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  void GetUnicodeName(std::wstring& name) const { name = mUnicodeName; }
  void SetUnicodeName(const std::wstring& name) { mUnicodeName = name; }
  // UTF-16 code units, each widened to one wide character.
  void SetUnicodeName(const UniChar* units, SInt32 count);

  const CColorInfo& GetColor() const { return mColor; }
  CColorInfo& GetColor() { return mColor; }
  void SetColor(const CColorInfo& colour) { mColor = colour; }
  void GetRGB(UInt16& r, UInt16& g, UInt16& b) const { mColor.GetRGB(r, g, b); }
  void GetCMYK(UInt16& c, UInt16& m, UInt16& y, UInt16& k, bool complement) const {
    mColor.GetCMYK(c, m, y, k, complement);
  }
  void GetCMYK(unsigned char& c, unsigned char& m, unsigned char& y, unsigned char& k,
               bool complement) const {
    mColor.GetCMYK(c, m, y, k, complement);
  }

  double Opacity() const { return mOpacity; }
  // Values below 0 become 0, values above 1 become 1.
  void SetOpacity(double opacity);
  bool IsSpot() const { return mSpot; }
  void SetSpot(bool spot) { mSpot = spot; }
  SInt32 GetAlphaChannelIndex() const { return mAlphaIndex; }
  void SetAlphaChannelIndex(SInt32 index) { mAlphaIndex = index; }

  // The 256-byte curve, or null when it is not set.
  const unsigned char* GetCurve() const { return mCurveValid ? mCurve : nullptr; }
  // Answers false and changes nothing when a set curve already holds the
  // same bytes; otherwise copies them, marks the curve set, answers true.
  bool SetCurve(const unsigned char (*curve)[256]);
  void InvalCurve() { mCurveValid = false; }

  // Builds the three solidity tables (256 16-bit entries each, made when
  // absent) from the engine's 256-entry spot gamma table, the display
  // colour's RGB and the opacity.
  void BuildRGBSpotGamma(const UInt16* gamma);
  // Frees the solidity tables.
  void RemoveSpotGamma();
  const UInt16* RedSolidityLUT() const { return mRedLUT; }
  const UInt16* GreenSolidityLUT() const { return mGreenLUT; }
  const UInt16* BlueSolidityLUT() const { return mBlueLUT; }

private:
  void CopyFrom(const SChannelInfo& other);

  ChannelID mID;
  std::string mName;
  std::wstring mUnicodeName;
  CColorInfo mColor;
  unsigned char mCurve[256];
  double mOpacity;
  SInt32 mAlphaIndex;
  UInt16* mRedLUT;
  UInt16* mGreenLUT;
  UInt16* mBlueLUT;
  bool mSpot;
  bool mCurveValid;
};
