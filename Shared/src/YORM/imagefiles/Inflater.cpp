#include "imagefiles/Inflater.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <png.h>
#include <zlib.h>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"

namespace {
constexpr SInt32 kChunk = 8192;
}

Inflater::Inflater(LStream* stream, SInt32 length, SInt32 offset)
    : mStream(nullptr),
      mRemaining(0),
      mInputFill(0),
      mPosition(0),
      mInputCursor(0),
      mOutputCursor(0),
      mOutputFill(0),
      mZ(std::make_unique<z_stream_s>()),
      mLive(false),
      mEnded(true) {
  std::memset(mZ.get(), 0, sizeof(z_stream));
  // zlib is set up with the version it was built as and its own record size.
  const int r = inflateInit_(mZ.get(), ZLIB_VERSION, int(sizeof(z_stream)));
  if (r != Z_OK) {
    LOGPROC("inflateInit returned error %d", r);
    return;
  }
  mLive = true;
  mEnded = false;
  mStream = stream;
  mRemaining = std::max<SInt32>(length, 0);
  mPosition = offset;
  // A failure from here on leaves the constructor, so no destructor ends
  // zlib's state: it is ended here.
  try {
    mInput.resize(size_t(std::min(mRemaining, kChunk)));
    mInputFill = SInt32(mInput.size());
    ReplenishCache();
    mOutput.resize(size_t(std::max<SInt32>(12 * mInputFill, 1)));
  } catch (...) {
    inflateEnd(mZ.get());
    mLive = false;
    throw;
  }
}

Inflater::~Inflater() {
  if (mLive) inflateEnd(mZ.get());
}

void Inflater::Reset(SInt32 length, SInt32 offset) {
  if (!mLive) return;
  mRemaining = std::max<SInt32>(length, 0);
  mPosition = offset;
  mInputFill = std::min<SInt32>(std::min(mRemaining, kChunk), SInt32(mInput.size()));
  if (mInputFill == 0 && mRemaining > 0) {
    // The first region was empty: the cache grows for this one.
    mInput.resize(size_t(std::min(mRemaining, kChunk)));
    mInputFill = SInt32(mInput.size());
    if (mOutput.size() < size_t(12 * mInputFill)) mOutput.resize(size_t(12 * mInputFill));
  }
  mInputCursor = 0;
  mOutputCursor = 0;
  mOutputFill = 0;
  inflateReset(mZ.get());
  mEnded = false;
  ReplenishCache();
}

void Inflater::ReplenishCache() {
  if (!mStream) return;
  const SInt32 n = std::min(mRemaining, std::min(mInputFill > 0 ? mInputFill : SInt32(mInput.size()), SInt32(mInput.size())));
  LStreamMarkSaver saver(mStream);
  if (n > 0) {
    mStream->SetMarker(mPosition, LStream::kFromStart);
    mStream->ReadData(mInput.data(), n);
  }
  mInputFill = n;
  mRemaining -= n;
  mPosition += n;
  mInputCursor = 0;
}

void Inflater::ReplenishUncompressedCache() {
  mOutputCursor = 0;
  mOutputFill = 0;
  if (mEnded) return;
  if (mInputCursor >= mInputFill) {
    if (mRemaining <= 0) {
      // No input is left: zlib gets one call to finish what it holds.
      mInputFill = 0;
      mInputCursor = 0;
    } else {
      mInputFill = SInt32(mInput.size());
      ReplenishCache();
    }
  }
  z_stream& z = *mZ;
  z.next_in = mInput.data() + mInputCursor;
  z.avail_in = uInt(mInputFill - mInputCursor);
  z.next_out = mOutput.data();
  z.avail_out = uInt(mOutput.size());
  const uLong inBefore = z.total_in, outBefore = z.total_out;
  const int r = inflate(&z, Z_NO_FLUSH);
  mOutputFill = SInt32(z.total_out - outBefore);
  mInputCursor += SInt32(z.total_in - inBefore);
  if (r == Z_STREAM_END) {
    mEnded = true;
  } else if (r != Z_OK) {
    if (r != Z_BUF_ERROR) LOGPROC("inflate returned error %d", r);
    // No progress and no more input: nothing further can come.
    if (mOutputFill == 0 && (r != Z_BUF_ERROR || (mRemaining <= 0 && mInputCursor >= mInputFill))) mEnded = true;
  }
}

SInt32 Inflater::Read(unsigned char* destination, SInt32 count) {
  SInt32 delivered = 0;
  while (count > 0) {
    const SInt32 held = mOutputFill - mOutputCursor;
    if (held > 0) {
      const SInt32 n = std::min(held, count);
      std::memcpy(destination, mOutput.data() + mOutputCursor, size_t(n));
      destination += n;
      mOutputCursor += n;
      count -= n;
      delivered += n;
      continue;
    }
    if (!mLive || mEnded) break;
    ReplenishUncompressedCache();
  }
  if (count > 0) std::memset(destination, 0, size_t(count));
  return delivered;
}

// ---------------------------------------------------------------------------
// CPNGStream

namespace {

void PNGRead(png_structp png, png_bytep data, png_size_t length) {
  auto* self = static_cast<CPNGStream*>(png_get_io_ptr(png));
  bool read = false;
  if (length <= size_t(INT32_MAX)) {
    try {
      self->ReadData(data, SInt32(length));
      read = true;
    } catch (...) {
      // Reported below: libpng's error leaves by longjmp, which must not
      // leave a handler (its exception would stay caught for ever).
    }
  }
  if (!read) png_error(png, "read past the end of the stream");
}

}  // namespace

CPNGStream::CPNGStream(LStream& stream)
    : mStream(stream), mPNG(nullptr), mInfo(nullptr), mEndInfo(nullptr), mWidth(0), mHeight(0) {
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr);
  if (!png) throw CLoggingException("CPNGStream", "png_create_read_struct failed");
  png_infop info = png_create_info_struct(png);
  png_infop endInfo = png_create_info_struct(png);
  mPNG = png;
  mInfo = info;
  mEndInfo = endInfo;
  if (!info || !endInfo) {
    png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
    throw CLoggingException("CPNGStream", "png_create_info_struct failed");
  }
  png_set_read_fn(png, this, PNGRead);
  png_set_read_status_fn(png, nullptr);
  // Only the header is read: the data of the ancillary chunks before the
  // image data are skipped unread, so that a chunk's stated length (up to
  // 2 GB) never becomes a buffer libpng allocates and clears.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  bool failed = false;
  if (setjmp(png_jmpbuf(png))) {
    failed = true;
  } else {
    png_read_info(png, info);
    mWidth = png_get_image_width(png, info);
    mHeight = png_get_image_height(png, info);
  }
  if (failed) {
    png_destroy_read_struct(&png, &info, &endInfo);
    mPNG = mInfo = mEndInfo = nullptr;
    throw CLoggingException("CPNGStream", "not a PNG stream");
  }
}

CPNGStream::~CPNGStream() {
  if (mPNG) {
    png_structp png = static_cast<png_structp>(mPNG);
    png_infop info = static_cast<png_infop>(mInfo);
    png_infop endInfo = static_cast<png_infop>(mEndInfo);
    png_destroy_read_struct(&png, &info, &endInfo);
  }
}

void CPNGStream::ReadData(void* buffer, SInt32 count) { mStream.ReadData(buffer, count); }
