/*
 * Keeps a type layer's warp settings, streams them in a fixed order, and fills them from a layer's
 * action descriptor. A WarpReferenceObj reads its own header, lets the installed reader turn the
 * descriptor into optional values, and passes those to the TypeWarp it holds. SetDescriptorReader
 * and SetWarp must therefore both be called before read.
 */
#include "paths/TypeWarp.h"

#include <cstdio>

#include "foundation/CException.h"
#include "foundation/LStream.h"

namespace {

// One reader shared by every WarpReferenceObj; null until SetDescriptorReader is called.
TWarpDescriptorReader sDescriptorReader = nullptr;

constexpr UInt32 kHorizontalRotation = 'Hrzn';

}  // namespace

TypeWarp::TypeWarp()
    : mVersion(kCurrentTypeWarpVersion), mStyle(0), mOrientation(kWarpHorizontal), mBend(0),
      mVerticalDistortion(0), mHorizontalDistortion(0) {}

TypeWarp::~TypeWarp() = default;

double TypeWarp::keepInRange(double v) const {
  if (v < -100) return -100;
  if (v > 100) return 100;
  return v;
}

bool TypeWarp::SetBend(double v) {
  // The value is clamped before the comparison, so with a bend of 100 a call with 250 changes
  // nothing and answers false.
  v = keepInRange(v);
  if (v == mBend) return false;
  mBend = v;
  return true;
}

bool TypeWarp::SetHorizontalDistortion(double v) {
  v = keepInRange(v);
  if (v == mHorizontalDistortion) return false;
  mHorizontalDistortion = v;
  return true;
}

bool TypeWarp::SetVerticalDistortion(double v) {
  v = keepInRange(v);
  if (v == mVerticalDistortion) return false;
  mVerticalDistortion = v;
  return true;
}

void TypeWarp::write(LStream& out) const {
  out << mVersion << mStyle << mOrientation << mBend << mHorizontalDistortion << mVerticalDistortion;
}

void TypeWarp::read(LStream& in) {
  in >> mVersion;
  // mVersion already holds the value just read, so after the throw GetVersion answers the rejected
  // number.
  if (mVersion != kCurrentTypeWarpVersion) {
    // The numbers are printed as the 32-bit values they are.
    char text[128];
    snprintf(text, sizeof(text), "version check failed. mVersion = [%d], kCurrentTypeWarpVersion = [%d]",
             int(SInt32(mVersion)), int(SInt32(kCurrentTypeWarpVersion)));
    throw CLoggingException("read", "%s", text);
  }
  in >> mStyle >> mOrientation >> mBend >> mHorizontalDistortion >> mVerticalDistortion;
}

WarpReferenceObj::WarpReferenceObj() : mVersion(1) {}

WarpReferenceObj::~WarpReferenceObj() = default;

void WarpReferenceObj::SetWarp(TypeWarp* warp) {
  // Taking the new reference first keeps the object alive when the warp already held is passed
  // again.
  if (warp) warp->AddRef();
  mTypeWarp.reset(warp);
}

void WarpReferenceObj::write(LStream&) const {}

void WarpReferenceObj::SetDescriptorReader(TWarpDescriptorReader reader) { sDescriptorReader = reader; }

void WarpReferenceObj::read(LStream& in) {
  SInt32 unused = 0;
  in >> mVersion >> unused;
  if (!sDescriptorReader) throw CException("WarpReferenceObj::read has no action descriptor reader", -1);
  ApplyWarpValues(sDescriptorReader(in));
}

void WarpReferenceObj::ApplyWarpValues(const WarpDescriptorValues& v) {
  // When called from read, the descriptor has already been consumed from the stream by the time
  // this throws.
  if (!mTypeWarp.get()) throw CLoggingException("read", "mTypeWarp == NULL");
  if (!v.hasChildren || !v.hasWarp) return;
  TypeWarp& w = *mTypeWarp;
  if (v.style) w.SetStyle(*v.style);
  if (v.bend) w.SetBend(*v.bend);
  if (v.horizontal) w.SetHorizontalDistortion(*v.horizontal);
  if (v.vertical) w.SetVerticalDistortion(*v.vertical);
  if (v.rotation) w.SetOrientation(*v.rotation == kHorizontalRotation ? kWarpHorizontal : kWarpVertical);
}
