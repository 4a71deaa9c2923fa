// The warp of a Photoshop type layer (text bent along an arc, a flag, a
// wave...): its style, orientation, bend and distortions, and the reader
// that takes it from the action descriptor a document stores for the layer.
#pragma once

#include <optional>

#include "foundation/LStreamable.h"
#include "foundation/TInterfacePtr.h"
#include "foundation/TUnknown.h"
#include "toolbox/MacTypes.h"

typedef SInt32 TWarpStyle;
typedef SInt32 TWarpOrientation;
enum : TWarpOrientation { kWarpHorizontal = 0, kWarpVertical = 1 };
constexpr UInt32 kCurrentTypeWarpVersion = 'WRP1';

class TypeWarp : public LStreamable, public TUnknown<IUnknown> {
public:
  TypeWarp();
  ~TypeWarp() override;

  // Stream form (36 bytes): version 'WRP1', style, orientation, bend,
  // horizontal distortion, vertical distortion.  A record of another
  // version throws CLoggingException and leaves the other fields unchanged.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  void SetStyle(TWarpStyle style) { mStyle = style; }
  void SetOrientation(TWarpOrientation orientation) { mOrientation = orientation; }
  // Each value is held to -100 ... 100; the answer says whether it changed.
  bool SetBend(double v);
  bool SetHorizontalDistortion(double v);
  bool SetVerticalDistortion(double v);
  double keepInRange(double v) const;

  UInt32 GetVersion() const { return mVersion; }
  TWarpStyle GetStyle() const { return mStyle; }
  TWarpOrientation GetOrientation() const { return mOrientation; }
  double GetBend() const { return mBend; }
  double GetVerticalDistortion() const { return mVerticalDistortion; }
  double GetHorizontalDistortion() const { return mHorizontalDistortion; }

private:
  UInt32 mVersion;
  TWarpStyle mStyle;
  TWarpOrientation mOrientation;
  double mBend;
  double mVerticalDistortion;
  double mHorizontalDistortion;
};

// What a warp descriptor says: whether it has children, whether one of them
// is the 'warp' item, and each setting that item holds.
struct WarpDescriptorValues {
  bool hasChildren = false;
  bool hasWarp = false;
  std::optional<TWarpStyle> style;       // 'wars'
  std::optional<double> bend;            // 'warv'
  std::optional<double> horizontal;      // 'wrpP'
  std::optional<double> vertical;        // 'wrpO'
  std::optional<UInt32> rotation;        // 'wrpR', a four-character code
};

// Reads one action descriptor from a stream (the Photoshop documents
// subsystem supplies it) and answers what it says of the warp.
typedef WarpDescriptorValues (*TWarpDescriptorReader)(LStream& in);

class WarpReferenceObj : public LStreamable {
public:
  WarpReferenceObj();
  ~WarpReferenceObj() override;

  // Reads the version (short), a long that is not used and the action
  // descriptor, then applies it (ApplyWarpValues).  The descriptor is read
  // by the reader installed with SetDescriptorReader; without one this
  // throws CException.
  void read(LStream& in) override;
  // Writes nothing.
  void write(LStream& out) const override;

  // Holds `warp` (adding a reference) in place of the one held before.
  void SetWarp(TypeWarp* warp);
  TypeWarp* GetWarp() const { return mTypeWarp.get(); }
  SInt16 GetVersion() const { return mVersion; }

  // Applies a descriptor's settings to the held warp: without a warp this
  // throws CLoggingException "read:mTypeWarp == NULL"; missing settings
  // leave the warp's as they are; a rotation of 'Hrzn' is horizontal, any
  // other vertical.
  void ApplyWarpValues(const WarpDescriptorValues& values);

  static void SetDescriptorReader(TWarpDescriptorReader reader);

private:
  SInt16 mVersion;
  TInterfacePtr<TypeWarp> mTypeWarp;
};
