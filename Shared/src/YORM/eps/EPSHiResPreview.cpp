/*
 * Renders an EPS file by having Core Graphics convert its PostScript to a temporary PDF, drawing
 * the first page into an RGB bitmap and wrapping that bitmap in a pixel engine that hands out
 * tiles. The converter, providers and consumer all receive the CEPSFImageFile as their info
 * pointer, and the callbacks work through its mStream, mHiResTempFile and mHiResTempPath. The
 * temporary file is first written, then reopened for reading, and finally removed, so those steps
 * must keep their order. The engine owns the bitmap and does not need the file once it is built.
 */
#include "eps/EPSHiResPreview.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eps/CEPSFImageFile.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "toolbox/CGPSConverter.h"
#include "toolbox/Files.h"

// Takes ownership of the buffer, which must come from malloc or calloc because the destructor
// calls free.
CBMapContextPixelEngine::CBMapContextPixelEngine(unsigned char* buffer, SInt32 width, SInt32 height,
                                                 SInt32 bitsPerComponent, SInt32 rowBytes, PixelMode mode,
                                                 CGImageAlphaInfo alpha)
    : CPixelEngine(), mBuffer(buffer), mAlpha(alpha) {
  // Index of the last colour plane, one less than the number of colour components.
  SInt32 last = 0;
  switch (mode) {
    case kImageModeRGBColor: last = 2; break;
    case kImageModeCMYKColor: last = 3; break;
    case kImageModeGrayScale: last = 0; break;
    default:
      // The destructor does not run when a constructor throws, so the buffer is freed here.
      std::free(buffer);
      mBuffer = nullptr;
      throw CLoggingException("CBMapContextPixelEngine", "unsupported inMode");
  }
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = 0;
  s.hiPlane = last;
  // One alpha component before the colour components.
  s.colBytes = (bitsPerComponent * (last + 2) + 7) / 8;
  s.rowBytes = rowBytes;
  // Components lie next to each other within a pixel: with 8-bit RGB the plane step is 1 and the
  // pixel step 4.
  s.planeBytes = (bitsPerComponent + 7) / 8;
  s.mode = mode;
  s.whiteIsZero = false;
  Initialize(s, 0);
  SetMatrix(CMatrix(double(width), 0, 0, double(height), 0, 0));
}

CBMapContextPixelEngine::~CBMapContextPixelEngine() { std::free(mBuffer); }

// Serves a tile only when it lies wholly inside the image. A tile of another mode, or one that is
// partly or fully outside, is cleared to zero instead of being filled in part.
void CBMapContextPixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr) {
    LOGPROC(" No outTile");
    return;
  }
  if (tile->mode() != mode()) {
    LOGPROC("modes do not match");
    std::memset(tile->buffer(), 0, size_t(tile->bytes()));
    return;
  }
  const CRect t = tile->bounds();
  const CRect area(std::max(t.top, 0.0), std::max(t.left, 0.0), std::min(t.bottom, double(height())),
                   std::min(t.right, double(width())));
  if (area.bottom <= area.top || area.right <= area.left) {
    LOGPROC("outTile does not interest.");
    std::memset(tile->buffer(), 0, size_t(tile->bytes()));
    return;
  }
  // Clipping changed the rectangle, so some of the tile lies outside. In an image 100 wide, a tile
  // from 90 to 110 is clipped to 100 and cleared.
  if (area.top != t.top || area.left != t.left || area.bottom != t.bottom || area.right != t.right) {
    LOGPROC("outTile does not interest completely.");
    std::memset(tile->buffer(), 0, size_t(tile->bytes()));
    return;
  }
  if (mode() == kImageModeRGBColor)
    WriteRGBData(tile, tile->buffer(), area);
  else if (mode() != kImageModeGrayScale && mode() != kImageModeCMYKColor)
    LOGPROC("mode [%d] not supported", int(mode()));
}

// Expects the area to equal the tile's bounds, as GetTile has checked, because output starts at
// the tile's first pixel. Colours are copied as the bitmap holds them, already multiplied by
// alpha.
void CBMapContextPixelEngine::WriteRGBData(CTile* tile, unsigned char* destination, const CRect& area) const {
  // The opacity map may be null; the colours are then copied without it.
  unsigned char* alpha = tile->makeOpacityMap(false);
  const SInt32 alphaRowBytes = tile->getOpacityMapRowbytes();
  const SInt32 top = tolong(area.top), left = tolong(area.left);
  const SInt32 rows = tolong(area.bottom) - top, cols = tolong(area.right) - left;
  for (SInt32 y = 0; y < rows; ++y) {
    const unsigned char* in = mBuffer + SInt64(top + y) * rowBytes() + SInt64(left) * colBytes();
    unsigned char* out = destination + SInt64(y) * tile->rowBytes();
    unsigned char* a = alpha ? alpha + SInt64(y) * alphaRowBytes : nullptr;
    for (SInt32 x = 0; x < cols; ++x) {
      const unsigned char* px = in + SInt64(x) * colBytes();
      // Alpha is the first byte of a pixel and red, green and blue follow, matching
      // kCGImageAlphaPremultipliedFirst.
      if (a) a[x] = px[0];
      for (SInt32 c = 0; c < 3; ++c) out[SInt64(x) * tile->colBytes() + SInt64(c) * tile->planeBytes()] = px[1 + c];
    }
  }
}

// ---------------------------------------------------------------------------
// Converter, provider and consumer callbacks: each checks that its info is
// a file object carrying the tag.

struct EPSConversionCallbacks {
  static CEPSFImageFile* Check(void* info) {
    auto* file = static_cast<CEPSFImageFile*>(info);
    if (file == nullptr || file->mCallbackTag != CEPSFImageFile::kCallbackTag) {
      LOGPROC("sanity check failed");
      return nullptr;
    }
    return file;
  }
  // Also serves as the release callback. It frees nothing, since the file object belongs to the
  // caller and outlives the conversion.
  static void Nothing(void* info) { Check(info); }
  static void EndDocument(void* info, bool success) {
    if (Check(info)) LOGPROC("success = %c.", success ? 'T' : 'F');
  }
  static void Page(void* info, size_t, CFDictionaryRef) { Check(info); }
  static void Progress(void*) {}
  static void Message(void* info, CFStringRef) { Check(info); }
  // Feeds the PostScript to the converter from the stream's current marker. The request is cut to
  // what is left, so 4096 bytes asked with 100 remaining returns 100, and the next call returns 0,
  // which marks the end of the data.
  static size_t GetBytes(void* info, void* buffer, size_t count) {
    CEPSFImageFile* file = Check(info);
    if (file == nullptr) return 0;
    LStream* s = file->mStream;
    const SInt32 left = s->GetLength() - s->GetMarker();
    const SInt32 n = SInt32(std::min<size_t>(count, size_t(std::max<SInt32>(left, 0))));
    if (n <= 0) return 0;
    try {
      s->ReadData(buffer, n);
    } catch (const CException&) {
      // An exception must not unwind through the Core Graphics frames that called this, so a
      // failed read is reported as the end of the data.
      return 0;
    }
    return size_t(n);
  }
  static void SkipBytes(void* info, size_t) { Check(info); }
  static void Rewind(void* info) {
    if (CEPSFImageFile* file = Check(info)) file->mStream->SetMarker(0, LStream::kFromStart);
  }
  // Receives the PDF as it is produced. A count below the one requested tells the consumer that
  // the write failed.
  static size_t PutBytes(void* info, const void* data, size_t count) {
    CEPSFImageFile* file = Check(info);
    if (file == nullptr) {
      LOGPROC("Sanity check failed\n");
      return 0;
    }
    if (file->mHiResTempFile == nullptr) return 0;
    return std::fwrite(data, 1, count, file->mHiResTempFile);
  }
  static size_t PDFGetBytes(void* info, void* buffer, size_t count) {
    CEPSFImageFile* file = Check(info);
    if (file == nullptr || file->mHiResTempFile == nullptr) return 0;
    return std::fread(buffer, 1, count, file->mHiResTempFile);
  }
  static void PDFSkipBytes(void* info, size_t count) {
    CEPSFImageFile* file = Check(info);
    if (file && file->mHiResTempFile) ::fseeko(file->mHiResTempFile, off_t(count), SEEK_CUR);
  }
  // Reopens the file by path instead of seeking, because the first call finds it open for writing
  // only. Opening also places the position at the start. If it fails, the handle is null and the
  // read callback returns 0.
  static void PDFRewind(void* info) {
    CEPSFImageFile* file = Check(info);
    if (file == nullptr || file->mHiResTempPath.empty()) return;
    if (file->mHiResTempFile) std::fclose(file->mHiResTempFile);
    file->mHiResTempFile = std::fopen(file->mHiResTempPath.c_str(), "rb");
  }
};

bool CEPSFImageFile::CanBuildHiResPreview() { return true; }

// Returns a new engine that the caller must delete, or null when a step of the conversion or
// drawing fails. The file stream is left open or closed as it was found.
CPixelEngine* CEPSFImageFile::BuildHiResPreview(PixelMode mode) {
  if (mode != kImageModeGrayScale && mode != kImageModeRGBColor && mode != kImageModeCMYKColor) {
    LOGPROC("Building a preview with this image mode is not supported.");
    return nullptr;
  }
  bool openedHere = false;
  if (!mFileStream->IsOpen()) {
    mFileStream->Open(fsRdPerm);
    openedHere = true;
  }
  CFileSpec spec;
  try {
    CreateTempFile(spec);
  } catch (const CException&) {
    if (openedHere) mFileStream->Close();
    return nullptr;
  }
  // The path is tested first, so fopen runs only with a valid one. On failure the file made by
  // CreateTempFile is removed here, as the cleanup at the end is not reached.
  if (tbfiles::SpecToPath(spec, &mHiResTempPath) != noErr ||
      (mHiResTempFile = std::fopen(mHiResTempPath.c_str(), "wb")) == nullptr) {
    if (!mHiResTempPath.empty()) std::remove(mHiResTempPath.c_str());
    mHiResTempPath.clear();
    if (openedHere) mFileStream->Close();
    return nullptr;
  }
  // The converter's reads move the marker, so it is saved here and put back at the end.
  const SInt32 position = mStream->GetMarker();
  mStream->SetMarker(0, LStream::kFromStart);
  CPixelEngine* result = nullptr;

  const CGPSConverterCallbacks callbacks = {0,
                                            EPSConversionCallbacks::Nothing,
                                            EPSConversionCallbacks::EndDocument,
                                            EPSConversionCallbacks::Page,
                                            EPSConversionCallbacks::Page,
                                            EPSConversionCallbacks::Progress,
                                            EPSConversionCallbacks::Message,
                                            EPSConversionCallbacks::Nothing};
  bool converted = false;
  if (CGPSConverterRef converter = CGPSConverterCreate(this, &callbacks, nullptr)) {
    const CGDataProviderCallbacks psCallbacks = {EPSConversionCallbacks::GetBytes, EPSConversionCallbacks::SkipBytes,
                                                 EPSConversionCallbacks::Rewind, EPSConversionCallbacks::Nothing};
    const CGDataConsumerCallbacks pdfOut = {EPSConversionCallbacks::PutBytes, EPSConversionCallbacks::Nothing};
    CGDataProviderRef provider = CGDataProviderCreate(this, &psCallbacks);
    CGDataConsumerRef consumer = CGDataConsumerCreate(this, &pdfOut);
    if (provider == nullptr) LOGPROC("Could not create a data provider");
    if (consumer == nullptr) LOGPROC("Could not create a data consumer");
    if (provider && consumer) converted = CGPSConverterConvert(converter, provider, consumer, nullptr);
    // The Core Graphics release functions accept null, so a provider or consumer that could not be
    // created needs no test.
    CGDataConsumerRelease(consumer);
    CGDataProviderRelease(provider);
    CGPSConverterRelease(converter);
  } else {
    LOGPROC("CGPSConverterCreate failed\n");
  }
  if (!converted) {
    LOGPROC("Conversion failed\n");
  } else {
    // The PDF is read back through a second open, so buffered output has to reach the file first.
    std::fflush(mHiResTempFile);
    const CGDataProviderCallbacks pdfIn = {EPSConversionCallbacks::PDFGetBytes, EPSConversionCallbacks::PDFSkipBytes,
                                           EPSConversionCallbacks::PDFRewind, EPSConversionCallbacks::Nothing};
    // Switches the handle from writing to reading and must come before the provider is used, since
    // PDFGetBytes reads through the same field.
    EPSConversionCallbacks::PDFRewind(this);
    CGDataProviderRef pdfProvider = CGDataProviderCreate(this, &pdfIn);
    CGPDFDocumentRef document = pdfProvider ? CGPDFDocumentCreateWithProvider(pdfProvider) : nullptr;
    // Stays null unless each check below passes. Pages count from 1, and the page belongs to the
    // document, so it is not released itself and the document must last until the drawing is done.
    CGPDFPageRef page = nullptr;
    if (pdfProvider == nullptr) {
      LOGPROC("Could not create a PDF data provider");
    } else if (document == nullptr) {
      LOGPROC("CGPDFDocumentCreateWithProvider failed");
    } else if (CGPDFDocumentGetNumberOfPages(document) == 0) {
      LOGPROC("CGPDFDocumentGetNumberOfPages returned %d", 0);
    } else if ((page = CGPDFDocumentGetPage(document, 1)) == nullptr) {
      LOGPROC("CGPDFDocumentGetPage returned null");
    }
    if (page) {
      const CGRect box = CGPDFPageGetBoxRect(page, kCGPDFMediaBox);
      // One point becomes one pixel, in line with the engine's 72 dpi. Fractions are dropped, so
      // 612.5 gives 612. Sizes of zero or less, of 30000 or more, or not a number give 0, and then
      // no buffer is allocated.
      const auto toPixels = [](CGFloat v) -> SInt32 { return v > 0 && v < 30000 ? SInt32(v) : 0; };
      const SInt32 w = toPixels(box.size.width);
      const SInt32 h = toPixels(box.size.height);
      // Four bytes a pixel, rounded up to a multiple of 16: a width of 101 needs 404 and takes
      // 416.
      const SInt32 rowBytes = (w * 4 + 15) & ~15;
      // Zeroed memory makes the page start fully transparent, so places the PDF does not paint
      // keep an alpha of 0. The size is worked out in size_t because the largest page would exceed
      // 32 bits.
      unsigned char* buffer = (w > 0 && h > 0)
                                  ? static_cast<unsigned char*>(std::calloc(size_t(h) * size_t(rowBytes), 1))
                                  : nullptr;
      if (buffer == nullptr) {
        LOGPROC("calloc failed to create %" PRId64 " bytes", SInt64(h) * rowBytes);
      } else if (CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB(); space == nullptr) {
        LOGPROC("CGColorSpaceCreateDeviceRGB returned null");
        std::free(buffer);
      } else {
        CGContextRef context =
            CGBitmapContextCreate(buffer, size_t(w), size_t(h), 8, size_t(rowBytes), space, kCGImageAlphaPremultipliedFirst);
        if (context == nullptr) {
          LOGPROC("CGBitmapContextCreate failed");
          std::free(buffer);
        } else {
          CGContextDrawPDFPage(context, page);
          try {
            // The engine takes over the buffer here, so this path does not free it. Releasing the
            // context afterwards leaves the pixels alone, as Core Graphics does not own memory
            // passed in by the caller.
            result = new CBMapContextPixelEngine(buffer, w, h, 8, rowBytes, kImageModeRGBColor,
                                                 kCGImageAlphaPremultipliedFirst);
          } catch (const CException&) {
            result = nullptr;
          }
          CGContextRelease(context);
        }
        CGColorSpaceRelease(space);
      }
    }
    CGPDFDocumentRelease(document);
    CGDataProviderRelease(pdfProvider);
  }
  // The temporary PDF never outlives the call.
  if (mHiResTempFile) std::fclose(mHiResTempFile);
  // The callbacks test this handle and the path, so clearing both keeps them from using a closed
  // file.
  mHiResTempFile = nullptr;
  if (!mHiResTempPath.empty()) std::remove(mHiResTempPath.c_str());
  mHiResTempPath.clear();
  // Has to come before the stream is closed again.
  mStream->SetMarker(position, LStream::kFromStart);
  if (openedHere) mFileStream->Close();
  return result;
}
