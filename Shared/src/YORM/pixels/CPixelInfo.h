// Pixel descriptions.  SPixelInfo is the plain description of a pixel
// buffer: resolution, bounds, plane range, strides, colour mode and sample
// polarity.  CPixelInfo wraps one and adds what follows from it: bits per
// sample, planar or interleaved layout, buffer size, the visible-channel
// mask and the number of primary channels.  It is the first base of every
// tile and every pixel engine, so all of them answer these questions alike.
//
// The sample of plane p (counted from loPlane) at pixel (x, y), counted from
// the top-left of the bounds, lies at
//   buffer + y * rowBytes + x * colBytes + p * planeBytes.
//
// 16-bit samples (depth 16: the 16-bit grey and RGB modes, and CMYK of 2 or
// 8 column bytes) are in the processor's byte order in every buffer of the
// system, tiles and engines alike.  File readers turn a file's order into
// it and writers turn it into the file's; an 8-bit value taken from a
// 16-bit sample is its high byte.
#pragma once

#include <string>

#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/LStreamable.h"
#include "foundation/Utilities.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class LStream;

// Row bytes for a buffer the system allocates itself: n rounded up to a
// multiple of 16, plus 16 more when that is 0 or a power of two (so that
// rows of successive planes do not share cache sets).  A value of 0 or less
// answers 16.
SInt32 calcRowBytes(SInt32 n);

class SPixelInfo : public LStreamable {
public:
  SPixelInfo();
  SPixelInfo(const SPixelInfo& other) = default;
  SPixelInfo& operator=(const SPixelInfo& other) = default;
  ~SPixelInfo() override;

  // Bounds width and height rounded half away from zero.
  SInt32 width() const { return tolong(bounds.Width()); }
  SInt32 height() const { return tolong(bounds.Height()); }

  // Stream form, no version word: dpi (double), bounds (four doubles),
  // loPlane, hiPlane, colBytes, rowBytes, planeBytes (32-bit each), mode
  // (16-bit, read back sign-extended), whiteIsZero (16-bit 1 or 0; any
  // non-zero value reads as true).
  void read(LStream& in) override;
  void write(LStream& out) const override;

  double dpi;
  CRect bounds;
  SInt32 loPlane;
  SInt32 hiPlane;
  SInt32 colBytes;
  SInt32 rowBytes;
  SInt32 planeBytes;
  PixelMode mode;
  bool whiteIsZero;
};

class CPixelInfo : public LStreamable {
public:
  enum { kPlanar = 0, kInterleaved = 1 };
  // The 'CPX1' tag of the streamed form.
  static constexpr UInt32 kStreamTag = 0x43505831;

  // A 1 x 1 grey image at 72 dpi: bounds (0, 0, 1, 1), plane 0, colBytes 1,
  // rowBytes 16, planeBytes 1, white is zero.
  CPixelInfo();
  // Initialize(s) on top of the default description.
  CPixelInfo(const SPixelInfo& s);
  // Copies every field as it is, without recomputing.
  CPixelInfo(const CPixelInfo& other) = default;
  CPixelInfo& operator=(const CPixelInfo& other) = default;
  CPixelInfo& operator=(const SPixelInfo& s) {
    Initialize(s);
    return *this;
  }
  CPixelInfo& operator()(const SPixelInfo& s) {
    Initialize(s);
    return *this;
  }
  ~CPixelInfo() override;

  // Validates s and derives every computed field from it.  A description
  // that is refused (width or height below 1, mode outside 0 to 59, no
  // plane, negative strides, strides under which samples overlap or pass
  // the buffer) throws CLoggingException "Initialize" with the reason, and
  // the object stays as it was.  A buffer size beyond 32 bits is kept as
  // the largest 32-bit value (no buffer of it can be made).  The
  // constructor from an SPixelInfo, operator() and assignment from one
  // initialise through it and throw alike.
  void Initialize(const SPixelInfo& s);
  // Why Initialize would refuse s; empty when it accepts it.
  static std::string Refusal(const SPixelInfo& s);

  // The 'CPX1' record: tag, depth, format, visibleChannels, bytes,
  // primaryChannelCount (32-bit each), then the SPixelInfo record.  Reading
  // throws CLoggingException "read" / "version check failed" on another tag,
  // and "pixel description inconsistent" when depth, format, row bytes or
  // buffer size are not those the description gives (the visible-channel
  // mask and the primary count, which the owner may set freely, are taken as
  // stored).  A refused record leaves this object unchanged; the whole
  // record has been consumed either way.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // Moves the bounds so that their top-left corner becomes p.
  virtual void origin(const CPoint& p);
  virtual CRect bounds() const { return mInfo.bounds; }

  // Reads a 'CPX1' record into `out` exactly as stored (nothing checked but
  // the tag).
  static void ReadStored(LStream& in, CPixelInfo& out);
  // True when depth, format, bytes and row bytes are what Initialize
  // derives from the description, and the description itself is one that
  // Initialize accepts.
  bool IsConsistent() const;

  SInt32 depth() const { return mDepth; }
  SInt32 format() const { return mFormat; }
  SInt32 bytes() const { return mBytes; }
  SInt32 primaryChannelCount() const { return mPrimaryChannelCount; }
  UInt32 visibleChannels() const { return mVisibleChannels; }
  PixelMode mode() const { return mInfo.mode; }
  SInt32 loPlane() const { return mInfo.loPlane; }
  SInt32 hiPlane() const { return mInfo.hiPlane; }
  SInt32 planes() const { return mInfo.hiPlane - mInfo.loPlane + 1; }
  SInt32 colBytes() const { return mInfo.colBytes; }
  SInt32 rowBytes() const { return mInfo.rowBytes; }
  SInt32 planeBytes() const { return mInfo.planeBytes; }
  bool whiteIsZero() const { return mInfo.whiteIsZero; }
  double dpi() const { return mInfo.dpi; }
  SInt32 width() const { return mInfo.width(); }
  SInt32 height() const { return mInfo.height(); }
  operator SPixelInfo() const { return mInfo; }
  const SPixelInfo& info() const { return mInfo; }

  // Stores x only when 1 <= x < 1,000,000 (NaN is refused too).
  void dpi(double x);
  // The owner of the description (an engine, a tile) shows and hides
  // channels and may drop the primary count; these change nothing else.
  void SetVisibleChannels(UInt32 mask) { mVisibleChannels = mask; }
  void SetPrimaryChannelCount(SInt32 count) { mPrimaryChannelCount = count; }
  void SetWhiteIsZero(bool whiteIsZero) { mInfo.whiteIsZero = whiteIsZero; }

protected:
  SInt32 mDepth;
  SPixelInfo mInfo;
  SInt32 mFormat;
  UInt32 mVisibleChannels;
  SInt32 mBytes;
  SInt32 mPrimaryChannelCount;
};
