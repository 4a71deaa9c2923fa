/*
 * Reads and writes JPEG files through libjpeg for a bridge object that works in rows. To read,
 * PublicJPEGInterface copies its stream to a temporary file and starts libjpeg on the copy; the
 * marker scanner of CJPEGInterface then fills the caller's SPixelInfo from the stream itself, the
 * two results are compared, and ReadLines pulls rows in rising order. To write, WriteHeader opens
 * the file and writes the header markers, WriteLines feeds rows top to bottom, and WriteTrailer
 * finishes and closes. The libjpeg state lives in a heap context that the start functions create
 * and the end functions free. Error codes from those plain functions become exceptions in
 * PublicJPEGInterface.
 */
#include "imagefiles/JPEGInterface.h"

#include <cerrno>
#include <cinttypes>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "imagefiles/CImageFile.h"
#include "pixels/PixelMode.h"
#include "toolbox/Files.h"

// The context records: libjpeg's object, its error manager, the recorded
// error and the place the error handler leaves libjpeg for.
struct JPEGDecompressionContext {
  // SetUp points cinfo.err at the err member beside it and client_data at the whole record, so a
  // context must stay at one address and not be copied while libjpeg uses it.
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  SInt32 mLastError;
  SInt32 mWarnings;
  // Holds good only while the function that called setjmp is still running. Each plain function
  // therefore sets it anew before its first libjpeg call, and a new function over this record must
  // do the same.
  std::jmp_buf mJump;
  bool GetLastError() const { return mLastError != 0; }
};

// The extra member mWriteErrno is what the "requires" tests in SetUp and HandleError look for, so
// renaming it there or here would silently turn off the recording of write errors.
struct JPEGCompressionContext {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  SInt32 mLastError;
  SInt32 mWarnings;
  // The system's error number of a write to the file that failed (libjpeg
  // reports it only as its own "output file write error"); 0 when none.
  int mWriteErrno;
  std::jmp_buf mJump;
  bool GetLastError() const { return mLastError != 0; }
};

namespace {

// The memory libjpeg may take for one image (progressive images keep every
// coefficient); beyond it libjpeg reports an error instead of allocating.
constexpr SInt64 kJPEGMemoryLimit = SInt64(512) * 1024 * 1024;

// One pointer for the whole process, read without any locking by jpegwritelines; setting a new
// observer replaces the last.
void (*gBatchObserver)(SInt32) = nullptr;

template <class Context>
Context* ContextOf(j_common_ptr cinfo) {
  // Works because SetUp stored the context's own address in client_data. Context must be the type
  // that was set up, since the cast is not checked.
  return static_cast<Context*>(cinfo->client_data);
}

// libjpeg's fatal error: recorded, then libjpeg is left through the jump
// buffer that the plain function set before calling it.
template <class Context>
[[noreturn]] void HandleError(j_common_ptr cinfo) {
  // The failed write's error number, before anything else can change it.
  const int writeErrno = errno;
  Context* context = ContextOf<Context>(cinfo);
  // GetLastError takes 0 as "no error", so a fatal error whose message code is 0 is stored as -1.
  context->mLastError = cinfo->err->msg_code != 0 ? cinfo->err->msg_code : -1;
  if constexpr (requires { context->mWriteErrno; }) {
    // errno means something only for libjpeg's file write error. EIO stands in for an errno of 0,
    // because 0 in mWriteErrno means that no write failed.
    if (cinfo->err->msg_code == JERR_FILE_WRITE) context->mWriteErrno = writeErrno != 0 ? writeErrno : EIO;
  }
  // libjpeg requires that error_exit does not return. The jump runs no C++ destructors, so
  // functions that call setjmp here keep only trivially destructible locals; a std::vector or
  // std::string in one of them would make the jump undefined.
  std::longjmp(context->mJump, 1);
}

// The answer of an encoding function that libjpeg left: a failed write to
// the file is told from libjpeg's other errors, and its error number kept.
int CompressionFailure(const JPEGCompressionContext* context, int* writeErrno) {
  // mWriteErrno is not cleared after SetUp, so once a write has failed, later failures on the same
  // context are still reported as that write error, even if libjpeg then stops for another reason.
  if (context->mWriteErrno == 0) return kJPEGLibraryError;
  if (writeErrno != nullptr) *writeErrno = context->mWriteErrno;
  return kJPEGFileWriteError;
}

// Warnings (level -1: corrupt or missing data) are counted; trace messages
// and the library's printing are dropped.
template <class Context>
void HandleMessage(j_common_ptr cinfo, int level) {
  // libjpeg passes -1 for a warning and 0 or more for trace messages. Counting does not stop the
  // decoder; jpegreadlines looks at the count after each row.
  if (level < 0) {
    Context* context = ContextOf<Context>(cinfo);
    ++context->mWarnings;
    ++cinfo->err->num_warnings;
  }
}

void OutputNothing(j_common_ptr) {}

template <class Context>
void SetUp(Context* context) {
  // jpeg_std_error fills in all the handlers with the library's defaults, so the replacements have
  // to be stored after it.
  context->cinfo.err = jpeg_std_error(&context->err);
  context->err.error_exit = HandleError<Context>;
  context->err.emit_message = HandleMessage<Context>;
  context->err.output_message = OutputNothing;
  context->cinfo.client_data = context;
  context->mLastError = 0;
  context->mWarnings = 0;
  if constexpr (requires { context->mWriteErrno; }) context->mWriteErrno = 0;
}

}  // namespace

void SetJPEGBatchObserver(void (*observer)(SInt32 rows)) { gBatchObserver = observer; }

SInt32 jpegdecompresserror(const JPEGDecompressionContext* context) { return context ? context->mLastError : 0; }

// ---------------------------------------------------------------------------
// Decoding

int jpegstartdecompress(std::FILE* file, JPEGDecompressionContext** out) {
  JPEGDecompressionContext* context = new JPEGDecompressionContext();
  // The handlers must be in place before jpeg_CreateDecompress, which can itself raise an error
  // when the library's version or structure size does not match. That call clears the rest of
  // cinfo but keeps err and client_data.
  SetUp(context);
  *out = context;
  // Entered a second time, with a nonzero value, when any libjpeg call below fails. Destroying is
  // allowed even if creation failed, because cinfo was zeroed by the "()" of the new expression
  // and libjpeg skips an object without a memory manager.
  if (setjmp(context->mJump)) {
    jpeg_destroy_decompress(&context->cinfo);
    delete context;
    *out = nullptr;
    return kJPEGLibraryError;
  }
  jpeg_CreateDecompress(&context->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  // cinfo.mem exists only after jpeg_CreateDecompress, and the limit has to be set before the
  // header and coefficient buffers are allocated.
  context->cinfo.mem->max_memory_to_use = kJPEGMemoryLimit;
  int result = kJPEGNoFile;
  if (file != nullptr) {
    jpeg_stdio_src(&context->cinfo, file);
    const int header = jpeg_read_header(&context->cinfo, TRUE);
    if (header == JPEG_HEADER_OK) {
      jpeg_calc_output_dimensions(&context->cinfo);
      jpeg_start_decompress(&context->cinfo);
      result = context->GetLastError() ? kJPEGLibraryError : 0;
    } else {
      result = header == JPEG_HEADER_TABLES_ONLY ? kJPEGTablesOnly : kJPEGBadColourType;
    }
  }
  if (result != 0) {
    jpeg_destroy_decompress(&context->cinfo);
    delete context;
    *out = nullptr;
  }
  return result;
}

// Rows are decoded one at a time so that the error and warning state is tested after each. Rows
// before the failing one are already in the caller's buffer when an error code comes back.
int jpegreadlines(JPEGDecompressionContext* context, char* rows, SInt32 rowBytes, SInt32 count) {
  if (count <= 0) return 0;
  if (context == nullptr) return kJPEGLibraryError;
  if (setjmp(context->mJump)) return kJPEGLibraryError;
  for (SInt32 k = 0; k < count; ++k) {
    // libjpeg only warns when asked for a row past the end, so the limit is tested here. With 100
    // rows in the image and 98 delivered, a request for 5 fills two rows and then answers
    // kJPEGNoMoreRows.
    if (context->cinfo.output_scanline >= context->cinfo.output_height) return kJPEGNoMoreRows;
    JSAMPROW row = reinterpret_cast<JSAMPROW>(rows + SInt64(k) * rowBytes);
    if (jpeg_read_scanlines(&context->cinfo, &row, 1) != 1) return kJPEGCorruptData;
    if (context->GetLastError()) return kJPEGLibraryError;
    // mWarnings runs over the life of the context, so a warning raised while the header was read
    // already fails the first row, and after one warning each later call that decodes a row fails
    // too.
    if (context->mWarnings != 0) return kJPEGCorruptData;
  }
  return 0;
}

int jpegenddecompress(JPEGDecompressionContext* context) {
  if (context == nullptr) return 0;
  // If finishing raises an error, control comes back here with 1, the branch is skipped and the
  // context is still freed below. The caller's pointer is dangling after this function whatever it
  // answers.
  if (setjmp(context->mJump) == 0) {
    // Finishing checks the rest of the data; with rows left the decoding is
    // abandoned instead.
    if (context->cinfo.output_scanline >= context->cinfo.output_height) {
      jpeg_finish_decompress(&context->cinfo);
    } else {
      jpeg_abort_decompress(&context->cinfo);
    }
  }
  // Any fatal error recorded during earlier calls counts as well, not just one met while
  // finishing. It must be read before the delete.
  const int result = context->GetLastError() ? kJPEGLibraryError : 0;
  jpeg_destroy_decompress(&context->cinfo);
  delete context;
  return result;
}

// ---------------------------------------------------------------------------
// Encoding

int jpegstartcompress(JPEGCompressionContext** out, std::FILE* file, SInt32 width, SInt32 height, char colourType,
                      double resolution, double quality, const char* app13Data, SInt32 app13Length,
                      const void* iccData, SInt32 iccLength, int* writeErrno) {
  JPEGCompressionContext* context = new JPEGCompressionContext();
  SetUp(context);
  *out = context;
  if (setjmp(context->mJump)) {
    const int failure = CompressionFailure(context, writeErrno);
    jpeg_destroy_compress(&context->cinfo);
    delete context;
    *out = nullptr;
    return failure;
  }
  jpeg_CreateCompress(&context->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
  context->cinfo.mem->max_memory_to_use = kJPEGMemoryLimit;
  jpeg_compress_struct& c = context->cinfo;
  // The component count and colour space must be known before jpeg_set_defaults, which chooses the
  // colour space of the file from them.
  switch (colourType) {
    case 1: c.input_components = 3; c.in_color_space = JCS_RGB; break;
    case 2: c.input_components = 4; c.in_color_space = JCS_CMYK; break;
    case 0: c.input_components = 1; c.in_color_space = JCS_GRAYSCALE; break;
    default:
      jpeg_destroy_compress(&context->cinfo);
      delete context;
      *out = nullptr;
      return kJPEGBadColourType;
  }
  // The profile limit keeps the chunk count below within 255, since both the sequence number and
  // the count are stored in one byte each.
  if (file == nullptr || width < 1 || height < 1 || iccLength > kMaxJPEGProfileBytes) {
    jpeg_destroy_compress(&context->cinfo);
    delete context;
    *out = nullptr;
    return kJPEGLibraryError;
  }
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  jpeg_set_defaults(&c);
  // Density in dots per inch, the resolution as a 16-bit whole number.
  double density = resolution;
  // Written as a negated test so that a NaN resolution also becomes 1. A resolution of 72.5 is
  // stored as 72, because the conversion to UINT16 drops the fraction.
  if (!(density >= 1)) density = 1;
  if (density > 65535) density = 65535;
  c.density_unit = 1;
  c.X_density = UINT16(density);
  c.Y_density = UINT16(density);
  // The fraction is cut off, not rounded: 0.75 gives 75, while 0.29 * 100 is slightly under 29 in
  // binary and gives 28. This has to follow jpeg_set_defaults, which sets a quality of its own.
  const int q = quality < 0 ? 0 : quality > 1 ? 100 : int(quality * 100);
  jpeg_set_quality(&c, q, TRUE);
  jpeg_stdio_dest(&c, file);
  // jpeg_set_defaults leaves the JFIF header off for CMYK. Turning it on here makes the density
  // set above reach those files as well.
  c.write_JFIF_header = TRUE;
  jpeg_start_compress(&c, TRUE);
  // Extra markers may be written only between jpeg_start_compress and the first row. A marker's
  // 16-bit length counts its own two bytes, which leaves 65533 for data; longer data is left out.
  if (app13Data != nullptr && app13Length > 0 && app13Length <= 65533)
    jpeg_write_marker(&c, JPEG_APP0 + 13, reinterpret_cast<const JOCTET*>(app13Data), unsigned(app13Length));
  if (iccData != nullptr && iccLength > 0) {
    // ICC.1 chunks: "ICC_PROFILE", a zero, sequence number from 1, count.
    constexpr SInt32 kChunk = 65519;
    // Rounds up. A profile of 100000 bytes gives (100000 + 65518) / 65519 = 2 chunks, the first of
    // 65519 bytes and the second of the remaining 34481.
    const SInt32 count = (iccLength + kChunk - 1) / kChunk;
    JOCTET buffer[kChunk + 14];
    const JOCTET* profile = static_cast<const JOCTET*>(iccData);
    for (SInt32 i = 0; i < count; ++i) {
      const SInt32 size = i + 1 < count ? kChunk : iccLength - i * kChunk;
      // Twelve bytes take in the string's terminating zero, which is part of the chunk's
      // signature. With the two number bytes that makes 14, and 65519 + 14 is exactly the 65533 a
      // marker can hold.
      std::memcpy(buffer, "ICC_PROFILE", 12);
      buffer[12] = JOCTET(i + 1);
      buffer[13] = JOCTET(count);
      std::memcpy(buffer + 14, profile + SInt64(i) * kChunk, size_t(size));
      jpeg_write_marker(&c, JPEG_APP0 + 2, buffer, unsigned(size + 14));
    }
  }
  if (context->GetLastError()) {
    const int failure = CompressionFailure(context, writeErrno);
    jpeg_destroy_compress(&context->cinfo);
    delete context;
    *out = nullptr;
    return failure;
  }
  return 0;
}

int jpegwritelines(JPEGCompressionContext* context, const void* rows, SInt32 rowBytes, SInt32 count,
                   int* writeErrno) {
  if (count <= 0) return 0;
  if (context == nullptr) return kJPEGLibraryError;
  if (setjmp(context->mJump)) return CompressionFailure(context, writeErrno);
  // An array of row pointers, not pixels, so each batch is handed over without copying. For 150
  // rows the batches are 64, 64 and 22.
  JSAMPROW pointers[64];
  const unsigned char* base = static_cast<const unsigned char*>(rows);
  for (SInt32 done = 0; done < count;) {
    const SInt32 batch = count - done < 64 ? count - done : 64;
    for (SInt32 k = 0; k < batch; ++k)
      pointers[k] = const_cast<JSAMPROW>(base + SInt64(done + k) * rowBytes);
    if (gBatchObserver) gBatchObserver(batch);
    // libjpeg would merely warn about surplus rows and drop them. The test refuses the whole
    // batch: with 60 of 100 rows written, a call for 70 more starts with a batch of 64 and writes
    // none of it.
    if (context->cinfo.next_scanline + JDIMENSION(batch) > context->cinfo.image_height) return kJPEGNoMoreRows;
    if (jpeg_write_scanlines(&context->cinfo, pointers, JDIMENSION(batch)) != JDIMENSION(batch))
      return kJPEGLibraryError;
    if (context->GetLastError()) return CompressionFailure(context, writeErrno);
    done += batch;
  }
  return 0;
}

int jpegendcompress(JPEGCompressionContext* context, int* writeErrno) {
  if (context == nullptr) return 0;
  // Finishing before all rows of the image were given is a libjpeg error, which returns here
  // through the jump and is reported through mLastError. The context is freed either way, so the
  // caller must drop its pointer.
  if (setjmp(context->mJump) == 0) jpeg_finish_compress(&context->cinfo);
  const int result = context->GetLastError() ? CompressionFailure(context, writeErrno) : 0;
  jpeg_destroy_compress(&context->cinfo);
  delete context;
  return result;
}

// ---------------------------------------------------------------------------
// CJPEGInterface: the marker scanner

namespace {

std::string PosixPath(const std::string& path) {
  // Writing bridges are given the POSIX path of the file already.
  return path;
}

}  // namespace

// Only stores its arguments; the file is not touched before WriteHeader. The null test is there
// because a std::string may not be built from a null pointer.
CJPEGInterface::CJPEGInterface(const SPixelInfo& info, const char* path)
    : mJPEGStream(nullptr), mFilePath(PosixPath(path ? path : "")), mHeaderInfo(info), mHaveFrame(false) {}

// The stream is borrowed: nothing here deletes it, and it must outlive the bridge.
CJPEGInterface::CJPEGInterface(LStream* stream) : mJPEGStream(stream), mHaveFrame(false) {
  mHeaderInfo.dpi = 0;
  mHeaderInfo.bounds = CRect();
  mHeaderInfo.loPlane = mHeaderInfo.hiPlane = 0;
  mHeaderInfo.colBytes = mHeaderInfo.rowBytes = mHeaderInfo.planeBytes = 0;
  mHeaderInfo.mode = PixelMode(0);
  mHeaderInfo.whiteIsZero = false;
}

CJPEGInterface::~CJPEGInterface() = default;

// Only the fields that the markers describe are written to info. The loop has two ways out: the
// start of scan, or an exception from the stream or from a segment that is refused.
void CJPEGInterface::ReadHeader(SPixelInfo& info) {
  PrivateReadHeader();
  if (mJPEGStream == nullptr) throw CLoggingException("ReadHeader", "no stream to read");
  LStream& in = *mJPEGStream;
  mICCProfile.clear();
  mHaveFrame = false;
  // PrivateReadHeader may have moved the stream's marker, so the scan sets its own starting point.
  in.SetMarker(0, LStream::kFromStart);
  for (;;) {
    unsigned char code = 0;
    in >> code;
    // A marker is known by its second byte, and the 0xFF before it is passed over like padding.
    // For the bytes FF D8 FF E0 00 10, the first three are skipped, E0 is taken as the code and 16
    // as the length.
    if (code < 0xC0 || code == 0xD8 || code == 0xFF) continue;
    const bool hasLength = (code >= 0xC0 && code <= 0xCF && code != 0xC8) || code == 0xD9 || code == 0xDA ||
                           code == 0xDB || code == 0xDD || code == 0xFE || (code >= 0xE0 && code <= 0xEF) ||
                           code == 0xC4;
    if (!hasLength) continue;
    unsigned char hi = 0, lo = 0;
    in >> hi >> lo;
    const SInt32 length = (SInt32(hi) << 8) | lo;
    // The length counts its own two bytes, so a smaller value would give ReadBlock a negative
    // size.
    if (length < 2) throw CLoggingException("ReadHeader", "marker 0x%02X with length %d", int(code), int(length));
    const SInt32 answer = ReadBlock(info, length - 2, code);
    // Entropy-coded data follows the start of scan, and its bytes would be mistaken for markers if
    // the loop went on.
    if (code == 0xDA) {
      (void)answer;
      break;
    }
  }
  // Set only by ReadDimensions. A lossless or arithmetic-coded frame is read past without setting
  // it, and so ends here.
  if (!mHaveFrame) throw CLoggingException("ReadHeader", "no frame of a kind that is decoded");
}

// Consumes the whole segment whatever its code, which leaves the stream at the next marker for the
// loop in ReadHeader.
SInt32 CJPEGInterface::ReadBlock(SPixelInfo& info, SInt32 length, unsigned char code) {
  LStream& in = *mJPEGStream;
  in.CheckReadable(length, "JPEG marker segment");
  // The spare zero byte keeps data() a valid pointer when the segment is empty. The segment
  // readers still check the length before they look at any byte.
  std::vector<unsigned char> data(size_t(length) + 1, 0);
  if (length > 0) in.ReadData(data.data(), length);
  switch (code) {
    case 0xC0:  // baseline
    case 0xC1:  // extended sequential
    case 0xC2:  // progressive: libjpeg decodes these as well
      ReadDimensions(info, data.data(), length);
      return 1;
    case 0xC3: return 48;
    case 0xC5: return 49;
    case 0xC6:
    case 0xDE:
    case 0xDF: return 50;
    case 0xC7: return 51;
    case 0xD9: return 17;
    case 0xE0: ReadAPP0Marker(info, data.data(), length); return 1;
    case 0xE2: ReadAPP2Marker(data.data(), length); return 1;
    default:
      if (code >= 0xC9 && code <= 0xCF) return 52;
      return 1;
  }
}

void CJPEGInterface::ReadDimensions(SPixelInfo& info, const unsigned char* data, SInt32 length) {
  if (length < 6) throw CLoggingException("ReadDimensions", "frame header of %d bytes", int(length));
  // Byte 0 is the sample precision; height comes before width, high byte first. The bytes 02 58 03
  // 20 give 600 rows of 800 pixels.
  const SInt32 height = 256 * data[1] + data[2];
  const SInt32 width = 256 * data[3] + data[4];
  const SInt32 components = data[5];
  if (width < 1 || height < 1)
    throw CLoggingException("ReadDimensions", "image of %d x %d pixels", int(width), int(height));
  if (components != 1 && components != 3 && components != 4)
    throw CLoggingException("ReadDimensions", "%d components not supported", int(components));
  info.bounds = CRect(0, 0, height, width);
  // Planes are numbered from 0, so three components give hiPlane 2.
  // PublicJPEGInterface::ReadHeader relies on this when it compares hiPlane + 1 with libjpeg's
  // component count.
  info.hiPlane = components - 1;
  info.colBytes = components;
  mHaveFrame = true;
}

void CJPEGInterface::ReadAPP0Marker(SPixelInfo& info, const unsigned char* data, SInt32 length) {
  // Ten bytes reach to the end of the horizontal density, the only one used.
  if (length < 10 || std::memcmp(data, "JFIF", 4) != 0) return;
  const SInt32 units = data[7];
  const SInt32 density = 256 * data[8] + data[9];
  // Unit 1 is dots per inch and 2 is dots per centimetre, so 118 per centimetre becomes 299.72.
  // Unit 0 gives only a pixel aspect ratio, hence the plain 72.
  if (units == 1) info.dpi = density;
  else if (units == 0) info.dpi = 72;
  else if (units == 2) info.dpi = density * 2.54;
  // A density of 0 gives no resolution.
  if (!(info.dpi > 0)) info.dpi = 72;
}

void CJPEGInterface::ReadAPP2Marker(const unsigned char* data, SInt32 length) {
  // The 14 bytes are the prefix that jpegstartcompress writes. APP2 is also used for other data,
  // which the signature test leaves out. Payloads are joined in the order in which they are met.
  if (length < 14 || std::memcmp(data, "ICC_PROFILE", 12) != 0) return;
  if (SInt64(mICCProfile.size()) + (length - 14) > kMaxJPEGProfileBytes) return;
  mICCProfile.append(reinterpret_cast<const char*>(data) + 14, size_t(length - 14));
}

// ---------------------------------------------------------------------------
// PublicJPEGInterface

PublicJPEGInterface::PublicJPEGInterface(const SPixelInfo& info, const char* path, double quality)
    : CJPEGInterface(info, path),
      mStdioFile(nullptr),
      mJPEGQuality(quality),
      mDecompressContext(nullptr),
      mCompressContext(nullptr),
      mNextRow(0) {}

PublicJPEGInterface::PublicJPEGInterface(LStream* stream)
    : CJPEGInterface(stream),
      mStdioFile(nullptr),
      mJPEGQuality(0.75),
      mDecompressContext(nullptr),
      mCompressContext(nullptr),
      mNextRow(0) {}

// The contexts go first because finishing may still read from or write to mStdioFile. Errors are
// dropped here, so a writer learns of a failed ending only by calling WriteTrailer.
PublicJPEGInterface::~PublicJPEGInterface() {
  if (mDecompressContext) jpegenddecompress(mDecompressContext);
  if (mCompressContext) jpegendcompress(mCompressContext);
  if (mStdioFile) std::fclose(mStdioFile);
  RemoveTempFile();
}

void PublicJPEGInterface::RemoveTempFile() {
  if (!mTempFilePath.empty()) {
    std::remove(mTempFilePath.c_str());
    // An empty path marks that there is nothing to remove, which makes a second call harmless to
    // whatever may since have taken that name.
    mTempFilePath.clear();
  }
}

// Keeps its own copy, which WriteHeader puts in the APP13 marker; data set after WriteHeader does
// not reach the file.
void PublicJPEGInterface::SetPSMarkerData(const char* data, SInt32 length) {
  mPSMarkerData.clear();
  if (data != nullptr && length > 0) mPSMarkerData.assign(data, size_t(length));
}

// Like the APP13 data, needed before WriteHeader. A profile above kMaxJPEGProfileBytes is accepted
// here and makes WriteHeader throw.
void PublicJPEGInterface::SetICCData(const unsigned char* data, SInt32 length) {
  mICCData.clear();
  if (data != nullptr && length > 0) mICCData.assign(reinterpret_cast<const char*>(data), size_t(length));
}

// libjpeg reads from a stdio file, not from an LStream, hence the copy. Whatever an earlier call
// left is released first, so the header can be read again and decoding restarts at row 0.
void PublicJPEGInterface::PrivateReadHeader() {
  if (mDecompressContext) {
    jpegenddecompress(mDecompressContext);
    mDecompressContext = nullptr;
  }
  if (mStdioFile) {
    std::fclose(mStdioFile);
    mStdioFile = nullptr;
  }
  RemoveTempFile();
  mNextRow = 0;
  // The temporary file is made exclusively (private to the user) and
  // removed on every path: by the destructor or on a failure here.
  CImageFile::CreateTempFile(mTempFileSpec);
  std::string path;
  if (tbfiles::SpecToPath(mTempFileSpec, &path) != noErr)
    throw CException("Could not open temporary stream when decoding JPEG file", 0);
  mTempFilePath = path;
  try {
    std::FILE* copy = std::fopen(mTempFilePath.c_str(), "wb");
    if (copy == nullptr) throw CException("Could not open temporary stream when decoding JPEG file", 0);
    bool written = true;
    try {
      LStream& in = *mJPEGStream;
      const SInt32 total = in.GetLength() - in.GetMarker();
      std::vector<char> piece(65536);
      for (SInt32 done = 0; done < total && written;) {
        const SInt32 n = total - done < SInt32(piece.size()) ? total - done : SInt32(piece.size());
        in.ReadData(piece.data(), n);
        // A short write ends the loop without throwing, so that the close below still runs before
        // the failure is reported.
        written = std::fwrite(piece.data(), 1, size_t(n), copy) == size_t(n);
        done += n;
      }
      in.SetMarker(0, LStream::kFromStart);
    } catch (...) {
      std::fclose(copy);
      throw;
    }
    // fclose is tested first so that it runs in any case. It also flushes the last buffered bytes,
    // so a full disk may show only here.
    if (std::fclose(copy) != 0 || !written)
      throw CException("Could not open temporary stream when decoding JPEG file", 0);
    mStdioFile = std::fopen(mTempFilePath.c_str(), "rb");
    if (mStdioFile) {
      const int r = jpegstartdecompress(mStdioFile, &mDecompressContext);
      // A file that libjpeg refuses is only logged. ReadHeader can then still deliver the size and
      // profile, and the null mDecompressContext makes ReadLines throw.
      if (r != 0) LOGPROC("jpegstartdecompress error %d", r);
    }
  } catch (...) {
    if (mStdioFile) {
      std::fclose(mStdioFile);
      mStdioFile = nullptr;
    }
    RemoveTempFile();
    throw;
  }
}

void PublicJPEGInterface::ReadHeader(SPixelInfo& info) {
  CJPEGInterface::ReadHeader(info);
  // libjpeg must deliver what the header says, else its rows would not fit
  // the rows the file describes; such a file is read as one that cannot be
  // decoded.
  if (mDecompressContext) {
    const jpeg_decompress_struct& c = mDecompressContext->cinfo;
    if (SInt32(c.output_width) != info.width() || SInt32(c.output_height) != info.height() ||
        SInt32(c.output_components) != info.hiPlane + 1) {
      jpegenddecompress(mDecompressContext);
      mDecompressContext = nullptr;
    }
  }
}

// Declared const, yet it advances the decoder and mNextRow, both mutable. Calls must therefore
// come in rising row order; a gap between them costs the decoding of the skipped rows.
void PublicJPEGInterface::ReadLines(char* rows, SInt32 rowBytes, SInt32 top, SInt32 bottom) const {
  if (mDecompressContext == nullptr)
    throw CException("PublicJPEGInterface::ReadLines mDecompressionSession missing!", 0);
  const jpeg_decompress_struct& c = mDecompressContext->cinfo;
  // An 800 pixel RGB row needs 2400 bytes. The check matters because libjpeg writes the full row
  // without knowing rowBytes.
  const SInt64 need = SInt64(c.output_width) * c.output_components;
  if (rowBytes < need) throw CLoggingException("ReadLines", "rows of %d bytes for %" PRId64 "", int(rowBytes),
                                               SInt64(need));
  // Rows come strictly in order: rows before `top` are decoded and dropped;
  // rows already delivered cannot be read again.
  if (top < mNextRow) throw CLoggingException("ReadLines", "row %d was already decoded", int(top));
  std::vector<char> skip;
  while (mNextRow < top) {
    skip.resize(size_t(need));
    const int r = jpegreadlines(mDecompressContext, skip.data(), SInt32(need), 1);
    if (r != 0) throw CLoggingException("ReadLines", "the JPEG data cannot be decoded (%d, code %d)", r,
                                        int(jpegdecompresserror(mDecompressContext)));
    ++mNextRow;
  }
  const int r = jpegreadlines(mDecompressContext, rows, rowBytes, bottom - top);
  if (r != 0) throw CLoggingException("ReadLines", "the JPEG data cannot be decoded (%d, code %d)", r,
                                      int(jpegdecompresserror(mDecompressContext)));
  mNextRow = bottom;
}

void PublicJPEGInterface::WriteHeader() {
  char colourType = 0;
  // Decided before the file is opened, as "wb" empties an existing file: an unsupported mode
  // leaves it as it was.
  switch (mHeaderInfo.mode) {
    case kImageModeRGBColor: colourType = 1; break;
    case kImageModeCMYKColor: colourType = 2; break;
    case kImageModeGrayScale: colourType = 0; break;
    default: throw CLoggingException("WriteHeader", "mode not supported");
  }
  if (mStdioFile) {
    std::fclose(mStdioFile);
    mStdioFile = nullptr;
  }
  mStdioFile = std::fopen(mFilePath.c_str(), "wb");
  if (mStdioFile == nullptr) throw CException("The JPEG file could not be opened.", tbfiles::ErrnoToOSErr(errno));
  int writeErrno = 0;
  const int r = jpegstartcompress(&mCompressContext, mStdioFile, SInt32(mHeaderInfo.bounds.Width()),
                                  SInt32(mHeaderInfo.bounds.Height()), colourType, mHeaderInfo.dpi, mJPEGQuality,
                                  mPSMarkerData.empty() ? nullptr : mPSMarkerData.data(), SInt32(mPSMarkerData.size()),
                                  mICCData.empty() ? nullptr : mICCData.data(), SInt32(mICCData.size()), &writeErrno);
  if (r == kJPEGFileWriteError) ThrowWriteFailure(writeErrno);
  // The file stays open on this path and is closed by the destructor.
  if (r != 0) throw CLoggingException("WriteHeader", "the JPEG compression could not start (%d)", r);
}

// A write to the file failed (a full disk, a file size limit): the
// failure is the file's, with the File Manager's code for its cause, not
// the compression's.
void PublicJPEGInterface::ThrowWriteFailure(int writeErrno) {
  throw CException("The JPEG file could not be written.", tbfiles::ErrnoToOSErr(writeErrno != 0 ? writeErrno : EIO));
}

void PublicJPEGInterface::WriteRows(const void* rows, SInt32 rowBytes, SInt32 count) const {
  int writeErrno = 0;
  const int r = jpegwritelines(mCompressContext, rows, rowBytes, count, &writeErrno);
  if (r == kJPEGFileWriteError) ThrowWriteFailure(writeErrno);
  if (r != 0) throw CLoggingException("WriteLines", "the JPEG compression failed");
}

void PublicJPEGInterface::WriteInterleaved(const unsigned char* rows, SInt32 rowBytes, SInt32 count,
                                           SInt32 k) const {
  const SInt32 w = SInt32(mHeaderInfo.bounds.Width());
  // Planar here means that the samples of one pixel do not lie next to each other.
  const bool planar = mHeaderInfo.planeBytes != 1 || mHeaderInfo.colBytes == 1;
  const SInt32 planes = mHeaderInfo.hiPlane - mHeaderInfo.loPlane + 1;
  if (planes < k) throw CLoggingException("WriteLines", "%d planes for %d components", int(planes), int(k));
  if (!planar && mHeaderInfo.colBytes == k) {
    WriteRows(rows, rowBytes, count);
    return;
  }
  // Planar rows (planes rowBytes x count apart) are interleaved; interleaved
  // rows with more samples per pixel give their first k.  Planar CMYK of a
  // white-is-zero image is inverted.
  const bool invert = planar && k == 4 && mHeaderInfo.whiteIsZero;
  // Planes follow one another after exactly count rows, so the caller's buffer has to be laid out
  // for this very call. With rowBytes 800 and count 10, plane 1, row 2, x 5 is at 8000 + 1600 + 5
  // = 9605.
  const SInt64 planeStep = SInt64(rowBytes) * count;
  // One row is enough for the whole loop, since libjpeg has taken the samples over by the time
  // WriteRows returns.
  std::vector<unsigned char> buffer(size_t(SInt64(w) * k));
  for (SInt32 r = 0; r < count; ++r) {
    for (SInt32 x = 0; x < w; ++x)
      for (SInt32 j = 0; j < k; ++j) {
        const unsigned char v = planar ? rows[j * planeStep + SInt64(r) * rowBytes + x]
                                       : rows[SInt64(r) * rowBytes + SInt64(x) * mHeaderInfo.colBytes + j];
        buffer[size_t(SInt64(x) * k + j)] = invert ? static_cast<unsigned char>(~v) : v;
      }
    WriteRows(buffer.data(), w * k, 1);
  }
}

void PublicJPEGInterface::WriteLines(const char* rows, SInt32 rowBytes, SInt32 top, SInt32 bottom) const {
  if (mCompressContext == nullptr) throw CLoggingException("WriteLines", "mDecompressionSession missing!");
  // Only the number of rows is used, not their position: they are appended after the rows already
  // written, so callers must go from top to bottom without gaps.
  const SInt32 count = bottom - top;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(rows);
  switch (mHeaderInfo.mode) {
    case kImageModeRGBColor: WriteInterleaved(data, rowBytes, count, 3); break;
    case kImageModeCMYKColor: WriteInterleaved(data, rowBytes, count, 4); break;
    case kImageModeGrayScale: WriteRows(rows, rowBytes, count); break;
    default: throw CLoggingException("WriteLines", "mode not supported");
  }
}

void PublicJPEGInterface::WriteTrailer() {
  int result = 0;
  int writeErrno = 0;
  if (mCompressContext) {
    // Must come before the flush, since finishing writes the last compressed data and the end
    // marker to the file. Too few rows, say 90 of 100, also show up here as an error.
    result = jpegendcompress(mCompressContext, &writeErrno);
    mCompressContext = nullptr;
  }
  bool fileOK = true;
  if (mStdioFile) {
    // Cleared so that an old error number is not taken for the cause of a failing flush; the same
    // is done before closing. The first cause found is kept, and ThrowWriteFailure uses EIO if
    // none was recorded.
    errno = 0;
    fileOK = std::fflush(mStdioFile) == 0 && !std::ferror(mStdioFile);
    if (!fileOK && writeErrno == 0) writeErrno = errno;
    errno = 0;
    const bool closed = std::fclose(mStdioFile) == 0;
    if (!closed && fileOK && writeErrno == 0) writeErrno = errno;
    fileOK = closed && fileOK;
    // Cleared before anything is thrown, or the destructor would close the file a second time.
    mStdioFile = nullptr;
  }
  if (result == kJPEGFileWriteError || !fileOK) ThrowWriteFailure(writeErrno);
  if (result != 0) throw CLoggingException("WriteTrailer", "the JPEG file could not be completed");
}

// ---------------------------------------------------------------------------

IJPEGInterface* CreateCompressionBridge(const SPixelInfo& info, const char* path, const char* psData,
                                        SInt32 psLength, const unsigned char* iccData, SInt32 iccLength,
                                        double quality) {
  // The pixel info, marker data and profile are copied into the bridge, so the caller may free its
  // own after this returns.
  PublicJPEGInterface* bridge = new PublicJPEGInterface(info, path, quality);
  bridge->SetPSMarkerData(psData, psLength);
  bridge->SetICCData(iccData, iccLength);
  return bridge;
}

// Only the stream's address is kept, and nothing is read until ReadHeader.
IJPEGInterface* CreateDecompressionBridge(LStream& stream) { return new PublicJPEGInterface(&stream); }
