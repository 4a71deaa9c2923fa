/*
 * Holds the host's box record for an engine and prepares page renderings before they reach the
 * host. Init on the page engine turns a pixel mode into a host format and flags, enlarges size and
 * scale for supersampling, then hands everything to InitializeInternally, which the platform class
 * supplies. The record follows a strict order: an old one is released before a new read, and its
 * contents go before its memory. The two factories build the platform engine and run its Init
 * while a unique_ptr already owns it.
 */
#include "host/pixels/CZVGPixelEngine.h"

#include <cmath>
#include <new>

#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZHelpers.h"
#include "hostapi/QZSlots.h"
#include "host/pixels/MPageToPictPixelEngine.h"
#include "pixels/CRasterPixelEngine.h"
#include "toolbox/Memory.h"

// ---- CZVGPixelEngine --------------------------------------------------------

CZVGPixelEngine::CZVGPixelEngine() : CPixelEngine(), mBoxRecord(nullptr) {}

CZVGPixelEngine::~CZVGPixelEngine() { ReleaseBoxRecord(); }

void CZVGPixelEngine::Init(const CPixelEngine* source) {
  if (source != nullptr) TakeOverDescription(*this, *source);
}

// mBoxRecord is set only after a successful read, so a failed read or a thrown exception leaves it
// null and the destructor has nothing to release.
bool CZVGPixelEngine::ReadBoxRecord(SInt32 box) {
  ReleaseBoxRecord();
  // The record is the engine's own for its whole life, so it cannot be the
  // shared record area of the host interface: the host reads the box into a
  // record of the engine's, and the destructor releases what the read put
  // into it before the record itself goes.
  BOX* record = new (std::nothrow) BOX();
  if (record == nullptr) throw CException("Not enough memory for the box record", memFullErr);
  if (QZCall<qzslot::qzbox4_read>(record, box, SInt32(1)) == 0) {
    // Only the memory goes back here; disposeqzbox is kept for a record that the host has filled.
    delete record;
    return false;
  }
  mBoxRecord = record;
  return true;
}

// The pointer is cleared at the end, so the destructor may run this again after an earlier release
// without freeing twice.
void CZVGPixelEngine::ReleaseBoxRecord() {
  if (mBoxRecord == nullptr) return;
  disposeqzbox(mBoxRecord, 1);
  delete mBoxRecord;
  mBoxRecord = nullptr;
}

// ---- CPageToPictPixelEngine -----------------------------------------------

SInt32 CPageToPictPixelEngine::Init(SInt32 box, fixedrect* area, SInt32 scale, Rect* pixels, SInt32 flags,
                                    PixelMode mode, double antiAlias, SInt32 reserved,
                                    const unsigned char* curve) {
  const bool wanted = antiAlias > 1.0;
  SInt16 format = 0;
  bool antiAliased = false;
  switch (mode) {
    // Bitmap and indexed modes leave antiAliased false, so their rectangle and scale stay as given
    // even when antiAlias is above 1.0.
    case kImageModeBitmap: format = kFormatBitmap; break;
    case kImageModeGrayScale:
      format = kFormatGrey;
      antiAliased = wanted;
      break;
    case kImageModeIndexedColor:
      format = kFormatIndexed;
      flags |= kRenderFlagColour;
      break;
    case kImageModeRGBColor:
      format = kFormatRGB;
      flags |= kRenderFlagColour;
      antiAliased = wanted;
      break;
    default: throw CLoggingException("Init", "mode unsupported.");
  }
  // The supersampled size must stay a QuickDraw rectangle and the factor a
  // 16.16 value; a factor beyond either cannot be rendered.
  if (antiAliased && !(antiAlias <= 32767.0)) {
    throw CException("Init: anti-alias factor out of range", paramErr);
  }

  Rect copy{};
  Rect* rect = nullptr;
  if (pixels != nullptr) {
    copy = *pixels;
    if (antiAliased) {
      // Left and top stay fixed and only the extent grows: left 10, right 110 and a factor of 2
      // give 10 + 100 * 2 = 210. The sum is checked at 32 bits before it is narrowed to the 16-bit
      // Rect.
      const SInt32 right = tolong(copy.left + (double(copy.right) - copy.left) * antiAlias);
      const SInt32 bottom = tolong(copy.top + (double(copy.bottom) - copy.top) * antiAlias);
      if (right > 32767 || bottom > 32767 || right < -32768 || bottom < -32768) {
        throw CException("Init: anti-aliased pixel rectangle too large", paramErr);
      }
      copy.right = SInt16(right);
      copy.bottom = SInt16(bottom);
    }
    rect = &copy;
  }
  if (antiAliased) {
    // The factor becomes 16.16 before the multiplication: 2.0 is 0x20000, so a scale of 0x10000
    // becomes 0x20000. Scale and rectangle must grow together, or the region would no longer fill
    // the pixels.
    scale = FixMul(scale, Fixed(std::trunc(antiAlias * 65536.0)));
    flags |= kRenderFlagAntiAlias;
  }
  return InitializeInternally(box, area, scale, flags, mode, antiAlias, reserved, format, rect, antiAliased, curve,
                              true);
}

// ---- Factories ------------------------------------------------------------------

std::unique_ptr<CPagoraPicPixelEngine> CreatePixelEngine(SInt32 box) {
  auto engine = std::make_unique<MPagoraPicPixelEngine>();
  engine->Init(box);
  return engine;
}

std::unique_ptr<CPageToPictPixelEngine> CreatePixelEngine(SInt32 box, fixedrect* area, SInt32 scale, Rect* pixels,
                                                          SInt32 flags, PixelMode mode, double antiAlias,
                                                          SInt32 reserved, const unsigned char* curve) {
  auto engine = std::make_unique<MPageToPictPixelEngine>();
  engine->Init(box, area, scale, pixels, flags, mode, antiAlias, reserved, curve);
  return engine;
}
