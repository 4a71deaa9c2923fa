/*
 * Works out how many bytes to reserve for a picture from an image's description: a row size chosen
 * by image and preview depth, grown to its worst PackBits length, times the height, plus fixed
 * extras. IsOneChannelDisplay is asked first, because a one-channel picture takes a colour table
 * whatever the preview depth. Sums run in 64 bits, so a result too large is caught before it is
 * narrowed.
 */
#include "pixels/PictureSizing.h"

#include <cinttypes>
#include <cstdint>

#include "foundation/CException.h"

namespace {

// The colour table of an 8-bit picture.
constexpr SInt64 kColourTableBytes = 2056;

}  // namespace

namespace pixels {

bool IsOneChannelDisplay(const CPixelInfo& info, bool colourised) {
  if (info.planes() > 1) return false;
  switch (info.mode()) {
    case kImageModeGrayScale:
    case kImageModeIndexedColor:
    case kImageModeGray16: return info.visibleChannels() == 0x80000000u;
    default:
      return !colourised && countChannels(SInt32(info.visibleChannels())) == 1 &&
             info.mode() != kImageModeMultichannel;
  }
}

SInt32 GetMemRequiredForPictureHandle(const CPixelInfo& info, SInt32 previewDepth, bool colourised,
                                      SInt32 profileSize) {
  const bool oneChannel = IsOneChannelDisplay(info, colourised);
  const SInt64 width = info.width();
  SInt64 rowBytes = 0;
  SInt64 table = 0;
  switch (info.depth()) {
    case 8:
    case 16:
      // One byte per pixel for 16-bit images too, padded to a multiple of 4: width 5 gives 8.
      rowBytes = (width + 3) & ~SInt64(3);
      if (oneChannel) {
        table = kColourTableBytes;
      } else if (previewDepth == 8) {
        table = kColourTableBytes;
      } else if (previewDepth == 16) {
        rowBytes *= 2;
      } else if (previewDepth == 32) {
        rowBytes *= 3;
      } else {
        throw CLoggingException("GetMemRequiredForPictureHandle", "Do not understand optimal depth");
      }
      break;
    case 1:
      // The row bytes the 1-bit pixel record declares.
      rowBytes = ((width + 31) >> 3) & ~SInt64(3);
      if (oneChannel || previewDepth <= 15) table = kColourTableBytes;
      break;
    default:
      throw CLoggingException("GetMemRequiredForPictureHandle", "cannot handle this depth [%" PRId32 "]",
                              info.depth());
  }
  // Worst-case PackBits row and its byte count.
  SInt64 packed = rowBytes + (rowBytes + 126) / 127;
  // For 300 row bytes: 300 + 3 = 303, which is above 249, so the count takes two bytes and the row
  // 305.
  packed += packed > 249 ? 2 : 1;
  SInt64 result = table + packed * info.height() + 256;
  const PixelMode mode = info.mode();
  // A profile size of 0 still adds the 16 bytes; a negative one adds nothing.
  if ((mode == kImageModeGrayScale || mode == kImageModeGray16) && profileSize >= 0) result += SInt64(profileSize) + 16;
  if (result > INT32_MAX) {
    throw CLoggingException("GetMemRequiredForPictureHandle", "picture of %" PRId64 " bytes too large", result);
  }
  return SInt32(result);
}

}  // namespace pixels
