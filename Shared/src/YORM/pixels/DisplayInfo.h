// How a channel is shown: its ink, whether it is a spot channel and its
// opacity in percent.  Image files store these records beside their alpha
// and spot channels; pixel engines fill them from their channel records.
//
// Stream form: the ink (as Ink writes itself), the opacity as a 16-bit
// integer, the kind byte and a pad byte.
#pragma once

#include "foundation/LStreamable.h"
#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class DisplayInfo : public LStreamable {
public:
  enum : UInt8 { kSpotFlag = 0x2 };

  // A fresh ink, opacity 0, kind 0, pad 0.
  DisplayInfo();
  // Ink, opacity and kind of the other record; the pad byte is 0.
  DisplayInfo(const DisplayInfo& other);
  DisplayInfo& operator=(const DisplayInfo& other);
  ~DisplayInfo() override;

  void read(LStream& in) override;
  void write(LStream& out) const override;

  // The default ink, opacity 100, kind 0.
  void ResetToDefault();
  Ink& GetInk() { return mInk; }
  const Ink& GetInk() const { return mInk; }
  // Sets or clears the spot bit; the kind's other bits stay.
  void SetSpot(bool spot);
  bool IsSpot() const { return (mKind & kSpotFlag) != 0; }
  // 0 to 100; a larger value leaves the opacity as it was.
  void SetOpacity(unsigned char opacity);
  // The low byte of the stored opacity.
  unsigned char GetOpacity() const { return static_cast<unsigned char>(mOpacity & 0xFF); }
  // The kind byte (the spot bit among others).
  UInt16 GetFlags() const { return mKind; }

private:
  Ink mInk;
  UInt16 mOpacity;
  UInt8 mKind;
  UInt8 mPad;
};
