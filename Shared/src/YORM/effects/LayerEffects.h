// The layer effects: one reference-counted parameter object per effect kind
// (drop and inner shadow, outer and inner glow, bevel and emboss, colour
// fill, common state).  The objects only hold parameters; the effect set
// keeps them, the layer-effect stream stores them and the Photoshop export
// writes them as 'lrFX' records.
#pragma once

#include <memory>
#include <vector>

#include "effects/EffectTypes.h"
#include "effects/PSContour.h"
#include "foundation/IUnknown.h"
#include "foundation/LStreamable.h"
#include "foundation/TUnknown.h"
#include "pixels/Ink.h"

class LStream;

// The interface of one effect.  An effect is made with one reference, owned
// by its maker; the last Release deletes it.
class IEffect : public IUnknown {
public:
  // A deep copy (its own contour copy) with a count of 1, owned by the caller.
  virtual IEffect* Clone() const = 0;
  virtual double GetBlur() const = 0;
  // Throws CLoggingException "SetBlur" / "blur (<n>) out of range" above
  // 250.0 (and for a value that is not a number); stores any other value.
  virtual void SetBlur(double blur) = 0;
  virtual bool Enabled() const = 0;
  virtual void Enable(bool on) = 0;
  virtual UInt32 Signature() const = 0;
  virtual UInt8 GetOpacity() const = 0;
  virtual void SetOpacity(UInt8 opacity) = 0;
  virtual bool GetUseGlobalAngle() const = 0;
  virtual void SetUseGlobalAngle(bool use) = 0;
  virtual TLayeredBlendMode GetBlendMode() const = 0;
  virtual void SetBlendMode(TLayeredBlendMode key) = 0;
  virtual void GetBlendColor(Ink& ink) const = 0;
  virtual void SetBlendColor(const Ink& ink) = 0;
  // The effect's own contour copy, or null.
  virtual const PSContour* GetContour() const = 0;
  // Holds a copy of the contour (null holds none).
  virtual void SetContour(const PSContour* contour) = 0;
  // Answers true only when the flag changed.
  virtual bool SetAntiAliased(bool on) = 0;
  virtual bool GetAntiAliased() const = 0;
  // 1 shadow, 2 glow (+16 'SfBL', +32 'PrBL', +64 other technique),
  // 4 bevel, 8 colour fill, 0 common state.
  virtual UInt32 GetEffectIdentityTag() const = 0;
  virtual ~IEffect() = default;
};

// A blend signature ('8BIM'), a Photoshop blend key and a colour.
class effectColourSpace : public LStreamable {
public:
  effectColourSpace() = default;
  effectColourSpace(TLayeredBlendMode key, const Ink& colour) : mKey(key), mColour(colour) {}
  effectColourSpace(const effectColourSpace&) = default;
  effectColourSpace& operator=(const effectColourSpace&) = default;
  ~effectColourSpace() override;

  // The ink, then the signature, then the key.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  UInt32 mSignature = effectsig::k8BIM;
  TLayeredBlendMode mKey = FourCharCode32("norm");
  Ink mColour;
};

// The base of every kind.
class CLayerEffect : public TUnknown<IEffect>, public LStreamable {
public:
  explicit CLayerEffect(UInt32 signature);
  CLayerEffect(const CLayerEffect& other);
  CLayerEffect& operator=(const CLayerEffect&) = delete;
  ~CLayerEffect() override;

  // The base forms: version, record size and signature (32 bits each).
  void read(LStream& in) override;
  void write(LStream& out) const override;

  double GetBlur() const override { return mBlur; }
  void SetBlur(double blur) override;
  bool Enabled() const override { return mEnabled; }
  void Enable(bool on) override { mEnabled = on; }
  UInt32 Signature() const override { return mSignature; }
  UInt8 GetOpacity() const override { return mOpacity; }
  void SetOpacity(UInt8 opacity) override { mOpacity = opacity; }
  bool GetUseGlobalAngle() const override { return mUseGlobalAngle; }
  void SetUseGlobalAngle(bool use) override { mUseGlobalAngle = use; }
  TLayeredBlendMode GetBlendMode() const override { return mBlend.mKey; }
  void SetBlendMode(TLayeredBlendMode key) override { mBlend.mKey = key; }
  void GetBlendColor(Ink& ink) const override { ink = mBlend.mColour; }
  // Sets the colour and the second colour.
  void SetBlendColor(const Ink& ink) override;
  const PSContour* GetContour() const override { return mContour.get(); }
  void SetContour(const PSContour* contour) override;
  bool SetAntiAliased(bool on) override;
  bool GetAntiAliased() const override { return mAntiAliased; }

  // Writes the effect's 'lrFX' record; the base writes nothing.
  virtual void ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const;

  SInt32 GetVersion() const { return mVersion; }
  void SetVersion(SInt32 v) { mVersion = v; }
  SInt32 GetRecordSize() const { return mRecordSize; }
  void SetRecordSize(SInt32 size) { mRecordSize = size; }
  const Ink& GetSecondColor() const { return mSecondColor; }

protected:
  // Reads the record's 32-bit size (at least 4, at most what is left in
  // `in`; else LStream::ReadDataException), copies the record's bytes into
  // `bytes` and answers where the record ends in `in`.  The kinds parse the
  // body from that copy, so no field is ever read from beyond the record.
  SInt32 BeginRecordRead(LStream& in, std::vector<char>& bytes);
  // Leaves `in` at the record's end.
  static void EndRecordRead(LStream& in, SInt32 end);
  // Signature, placeholder size; answers the body start.
  SInt32 BeginRecordWrite(LStream& out) const;
  // Back-patches the size with the body length written; marker at the end.
  static void EndRecordWrite(LStream& out, SInt32 bodyStart);
  // '8BIM', the kind, the size; makes room for the body; answers its start.
  SInt32 BeginExport(LStream& out, SInt32 size) const;
  static void EndExport(LStream& out, SInt32 bodyStart, SInt32 size);
  // The blur as written: + 0.5 truncated, never below 0, low 16 bits.
  UInt16 WrittenBlur() const;

  SInt32 mRecordSize;
  SInt32 mVersion;
  UInt32 mSignature;
  effectColourSpace mBlend;
  std::unique_ptr<PSContour> mContour;
  bool mEnabled;
  UInt8 mOpacity;
  bool mUseGlobalAngle;
  Ink mSecondColor;
  bool mAntiAliased;
  double mBlur;
};

class CShadowEffect : public CLayerEffect {
public:
  CShadowEffect(SInt32 angle, SInt32 intensity, double distance, bool outer);
  // The disabled default of the 'lrFX' block.
  CShadowEffect(bool outer, SInt32 angle);
  CShadowEffect();
  // Reads a record (entered just after the kind code).
  CShadowEffect(UInt32 signature, LStream& in);
  CShadowEffect(const CShadowEffect& other) = default;

  IEffect* Clone() const override { return new CShadowEffect(*this); }
  UInt32 GetEffectIdentityTag() const override { return 1; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const override;

  SInt32 GetAngle() const { return mAngle; }
  void SetAngle(SInt32 angle) { mAngle = angle; }
  SInt32 GetIntensity() const { return mIntensity; }
  void SetIntensity(SInt32 i) { mIntensity = i; }
  double GetDistance() const { return mDistance; }
  void SetDistance(double d) { mDistance = d; }
  double GetNoisePercent() const { return mNoisePercent; }
  void SetNoisePercent(double percent);
  bool GetOuterShadowKnocksOut() const { return mKnocksOut; }
  bool SetOuterShadowKnocksOut(bool on);

private:
  double mNoisePercent = 0.0;
  bool mKnocksOut = false;
  SInt32 mAngle;
  SInt32 mIntensity;
  double mDistance;
};

class CGlowEffect : public CLayerEffect {
public:
  CGlowEffect(SInt32 intensity, bool edge, bool outer);
  explicit CGlowEffect(bool outer);
  CGlowEffect();
  CGlowEffect(UInt32 signature, LStream& in);
  CGlowEffect(const CGlowEffect& other) = default;

  IEffect* Clone() const override { return new CGlowEffect(*this); }
  UInt32 GetEffectIdentityTag() const override;
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const override;

  SInt32 GetIntensity() const { return mIntensity; }
  // Clamps to 0 to 600.
  void SetIntensity(SInt32 i);
  double GetNoisePercent() const { return mNoisePercent; }
  void SetNoisePercent(double percent);
  double GetJitterPercent() const { return mJitterPercent; }
  void SetJitterPercent(double percent);
  // The edge byte: the inner glow comes from the edge when bit 0 is set.
  UInt8& GetEdge() { return mEdge; }
  UInt8 GetEdge() const { return mEdge; }
  UInt32 GetGlowTechnique() const { return mTechnique; }
  void SetGlowTechnique(UInt32 technique) { mTechnique = technique; }

private:
  UInt8 mEdge = 0;
  double mNoisePercent = 0.0;
  double mJitterPercent = 0.0;
  UInt32 mTechnique = FourCharCode32("SfBL");
  SInt32 mIntensity = 0;
};

class CBevelEffect : public CLayerEffect {
public:
  CBevelEffect();
  explicit CBevelEffect(LStream& in);
  CBevelEffect(const CBevelEffect& other) = default;

  IEffect* Clone() const override { return new CBevelEffect(*this); }
  UInt32 GetEffectIdentityTag() const override { return 4; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const override;

  // The highlight colour only (the base second colour is left alone).
  void SetBlendColor(const Ink& ink) override { mBlend.mColour = ink; }

  TLayeredBlendMode GetShadowBlendMode() const { return mShadowBlend.mKey; }
  void SetShadowBlendMode(TLayeredBlendMode key) { mShadowBlend.mKey = key; }
  void GetShadowBlendColor(Ink& ink) const { ink = mShadowBlend.mColour; }
  // Sets the shadow colour and the shadow second colour.
  void SetShadowBlendColor(const Ink& ink);
  UInt8 GetShadowOpacity() const { return mShadowOpacity; }
  void SetShadowOpacity(UInt8 opacity) { mShadowOpacity = opacity; }
  SInt16 GetAngle() const { return mAngle; }
  // Stores the angle reduced to 0 to 359.
  void SetAngle(SInt32 angle);
  double GetAltitude() const { return mAltitude; }
  void SetAltitude(double altitude);
  SInt32 GetIntensity() const { return mIntensity; }
  void SetIntensity(SInt32 depth) { mIntensity = depth; }
  TBevelStyle GetStyle() const { return mStyle; }
  void SetStyle(TBevelStyle style) { mStyle = style; }
  bool GetInverted() const { return mInverted; }
  void SetInverted(bool on) { mInverted = on; }
  const Ink& GetShadowSecondColor() const { return mShadowSecondColor; }

private:
  // The angle as written: 181 to 359 become -179 to -1.
  SInt16 WrittenAngle() const;

  SInt16 mAngle = 135;
  SInt16 mAltitude = 30;
  effectColourSpace mShadowBlend;
  SInt32 mIntensity = 100;
  bool mInverted = false;
  TBevelStyle mStyle = kInnerBevel;
  UInt8 mShadowOpacity = 192;
  Ink mShadowSecondColor;
};

class CColoriseEffect : public CLayerEffect {
public:
  CColoriseEffect();
  explicit CColoriseEffect(LStream& in);
  CColoriseEffect(const CColoriseEffect& other) = default;

  IEffect* Clone() const override { return new CColoriseEffect(*this); }
  UInt32 GetEffectIdentityTag() const override { return 8; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const override;
};

class CCommonStateEffect : public CLayerEffect {
public:
  CCommonStateEffect();
  // A new common state with the base defaults and this one's own field.
  CCommonStateEffect(const CCommonStateEffect& other);

  IEffect* Clone() const override { return new CCommonStateEffect(*this); }
  UInt32 GetEffectIdentityTag() const override { return 0; }
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  SInt16 mOwnField = 0;
};

// A new enabled effect of the kind that does not use the global angle
// (count 1, owned by the caller), or null for an unknown signature.
IEffect* SpawnLayerEffect(UInt32 signature);

// The one translation between blend keys and blend-mode indexes; unknown
// keys give normal and unknown indexes 'norm'.
TBlendMode PhotoshopBlendModeToTBlendMode(TLayeredBlendMode key);
TLayeredBlendMode TBlendModeToPhotoshopBlendMode(TBlendMode mode);

// The concrete object behind an effect interface made by this unit.
CLayerEffect* AsLayerEffect(IEffect* effect);
const CLayerEffect* AsLayerEffect(const IEffect* effect);
