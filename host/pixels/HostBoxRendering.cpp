/*
 * Renders a host box, or a page region of it, into pixel maps and serves the result as pixel
 * engines. RenderRows is the common step: it sets up a host canvas, has the host draw it, and
 * PixMapBuilder copies the delivered tiles into a new pixel map. Large results are drawn in bands,
 * which are stacked in a temporary file by TempPixMapStream or CHostRegionPixelEngine, or kept in
 * memory by CHostInksPixelEngine. A null from RenderRows means that the host did not deliver the
 * rows; the callers answer it with an exception, a smaller piece or a null of their own.
 */
#include "host/pixels/HostBoxRendering.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "channels/CacheableObj.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/MemoryServices.h"
#include "foundation/TInterfacePtr.h"
#include "foundation/auto_data.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "pixels/CImageScaler.h"
#include "pixels/CModeSwitchPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"

using namespace qzslot;

namespace {

// The background colour record the module gives the canvas: opaque white.
constexpr QZXColor kCanvasBackground{0x10000, 0x10000, 0, 0, {0, 0, 0}, 0};

// A memory exception carries the Memory Manager's code.
class CMemoryException : public CLoggingException {
public:
  CMemoryException(const char* function, const char* text) : CLoggingException(function, "%s", text) {
    // The code is what IsMemoryException looks at, so a failed Memory Manager call is treated like
    // a failed C++ allocation.
    mCode = memFullErr;
  }
};

bool IsMemoryException(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return true;
  const CException* c = dynamic_cast<const CException*>(&e);
  return c != nullptr && c->error() == memFullErr;
}

// Pixels per point of a 16.16 scale; 0 or less means 1.0.
double PixelsPerPoint(Fixed scale) { return scale > 0 ? Fix2X(scale) : 1.0; }

// The pixel size of a rendering: the pixel rectangle's, or the region's at
// the scale.  False when there is none or it is not a QuickDraw size.
bool CanvasSize(const fixedrect* region, Fixed scale, const Rect* pixelRect, SInt32* width, SInt32* height) {
  // Worked in 64 bits so that extreme coordinates cannot wrap before the range check. A pixel
  // rectangle takes precedence over the region, whose size is points times scale: 100 points at
  // 2.0 pixels per point are 200 pixels.
  SInt64 w = 0, h = 0;
  if (pixelRect != nullptr) {
    w = SInt64(pixelRect->right) - pixelRect->left;
    h = SInt64(pixelRect->bottom) - pixelRect->top;
  } else if (region != nullptr) {
    const double s = PixelsPerPoint(scale);
    const double pw = (Fix2X(region->right) - Fix2X(region->left)) * s;
    const double ph = (Fix2X(region->bottom) - Fix2X(region->top)) * s;
    // Written as a negated range so that a NaN fails too, and checked before the conversion to an
    // integer.
    if (!(pw >= 0.5 && pw < 32767.5 && ph >= 0.5 && ph < 32767.5)) return false;
    w = tolong(pw);
    h = tolong(ph);
  } else {
    return false;
  }
  // Both ways of getting the size pass here. 32767 is the largest coordinate of a QuickDraw Rect,
  // and RenderRows narrows the size to 16 bits relying on this limit.
  if (w < 1 || h < 1 || w > 32767 || h > 32767) return false;
  *width = SInt32(w);
  *height = SInt32(h);
  return true;
}

}  // namespace

// Gives the same size that MakeBoxPreview and CreateBandedPixMapEngine work out for these
// arguments, without rendering anything.
bool RenderedCanvasSize(const fixedrect* region, Fixed scale, const Rect* pixelRect, SInt32* width,
                        SInt32* height) {
  return CanvasSize(region, scale, pixelRect, width, height);
}

namespace {

// Releases what the rendering retained, on every way out.
struct InfoScope {
  QZXImageInfoRef info = nullptr;
  ~InfoScope() {
    if (info) QZCall<ltxic2_releaseinfo>(info);
  }
};
struct ImageScope {
  QZImageRef image = nullptr;
  ~ImageScope() {
    if (image) QZCall<vqic1_release>(image);
  }
};

// Renders rows [firstRow, firstRow + rowCount) of a canvas `width` x
// `height` pixels whose top-left is the region's top-left (the box's own
// without a region) into a new pixel map of rowCount rows.  `banded` says
// whether the rows are a band of the canvas.  With a region, `pieceWidth`
// of 0 or more renders only columns [left, left + pieceWidth) of the
// canvas: the host's canvas is then that wide and lies at the region's
// left moved by `left` pixels.
SavedPixMapHandle RenderRows(SInt32 box, const fixedrect* region, Fixed scale, SInt32 width, SInt32 height,
                             SInt32 firstRow, SInt32 rowCount, bool banded, SInt32 left = 0,
                             SInt32 pieceWidth = -1, UInt32 kind = kQZXImageKindPixels) {
  // A piece needs a region, because its position is expressed by moving the region's left edge;
  // without one, left and pieceWidth are ignored and full rows are rendered.
  const bool piece = region != nullptr && pieceWidth >= 0;
  if (piece) width = pieceWidth;
  // Declared before the rendering's ImageScope, so on every return the image is released first and
  // the settings it was made from last.
  InfoScope settings;
  SInt32 err = QZCall<ltxic1_retaininfo>(&settings.info);
  if (err != 0 || settings.info == nullptr) {
    LOGPROC("QZ_LTXICRetainXImageInfo failed. Error %d", err);
    return nullptr;
  }
  QZXCanvasRef canvas = nullptr;
  err = QZCall<ltxic3_getcanvas>(settings.info, &canvas);
  if (err != 0 || canvas == nullptr) {
    LOGPROC("QZ_LTXICGetCanvas failed. Error %d", err);
    return nullptr;
  }
  QZXImageFlagsRef flags = nullptr;
  err = QZCall<ltxic9_getflags>(settings.info, &flags);
  if (err != 0 || flags == nullptr) {
    LOGPROC("QZ_LTXICGetFlags failed. Error %d", err);
    return nullptr;
  }
  // The flags are cleared before the few below are set, so the result does not depend on what the
  // retained settings held before.
  err = QZCall<ltxic77_clearflags>(flags);
  if (err != 0) {
    LOGPROC("QZ_LTXICClearAllXImageFlags failed. Error %d", err);
    return nullptr;
  }
  QZCall<ltxic62_setflag>(flags, UInt8(1));
  QZCall<ltxic79_setflag>(flags, UInt8(1));
  QZCall<ltxic83_setflag>(flags, UInt8(1));
  QZCall<ltxic48_setflag>(flags, UInt8(1));
  QZCall<ltxic42_setflag>(flags, UInt8(0));
  QZCall<ltxic46_setflag>(flags, UInt8(0));
  QZCall<ltxic38_setflag>(flags, UInt8(0));
  QZCall<ltxic70_setflag>(flags, UInt8(1));

  err = QZCall<ltxic30_setbackcolor>(canvas, kCanvasBackground);
  // A refused background colour is logged and the rendering goes on, unlike the failures above,
  // which end it.
  if (err != 0) LOGPROC("QZ_LTXICSetBackColorOfCanvas failed. Error %d", err);

  QZCall<ltxic16_setcanvaswidth>(canvas, double(width));
  // The canvas keeps its full height even for a band; the band is chosen by setting its rows
  // further down, so each band is laid out on the same canvas.
  QZCall<ltxic18_setcanvasheight>(canvas, double(height));
  // The canvas lies at the region, and a band is its own rows of it.
  if (region != nullptr) {
    // A piece's first column is `left` pixels right of the region's, at
    // the canvas's pixels per point.
    const double originLeft = Fix2X(region->left) + (piece ? double(left) / PixelsPerPoint(scale) : 0.0);
    // With the region's left at 36 points, a piece starting at pixel 100 and a scale of 2.0, the
    // canvas starts at 36 + 100 / 2 = 86 points. The top is not moved, as rows are chosen by the
    // band.
    QZCall<ltxic12_setcanvasorigin>(canvas, originLeft, Fix2X(region->top));
  }
  if (banded) QZCall<ltxic14_setcanvasrows>(canvas, double(firstRow), double(rowCount));
  QZCall<ltxic8_setimagekind>(settings.info, kind);
  // At 72 pixels an inch one point is one pixel, so the scale set next is by itself the number of
  // pixels per point that CanvasSize counted with.
  QZCall<ltxic20_sethres>(canvas, 72.0);
  QZCall<ltxic22_setvres>(canvas, 72.0);
  // A scale of 0 or less sets nothing here, in step with PixelsPerPoint, which then counts one
  // pixel per point.
  if (scale > 0) {
    QZCall<ltxic24_sethscale>(canvas, FixedToFloat64(scale));
    QZCall<ltxic26_setvscale>(canvas, FixedToFloat64(scale));
  }

  ImageScope rendering;
  err = QZCall<picture92_layouttoimage>(box, settings.info, &rendering.image);
  if (err != 0 || rendering.image == nullptr) {
    LOGPROC("QZLayoutToXImage failed. Error %d", err);
    return nullptr;
  }

  // Row 0 of the map is the band's first row, not the canvas's, so callers index a band from zero.
  // Rect takes top, left, bottom, right in that order.
  Rect bounds{0, 0, SInt16(rowCount), SInt16(width)};
  SavedPixMapHandle pixmap =
      QZCall<bitmap9_allocpixmap>(kQZPixMapDirect32, &bounds, SInt16(2), SInt32(0), SInt32(0), SInt16(-1), SInt32(0));
  if (pixmap == nullptr) {
    LOGPROC("qzalloc_pixmap returned NULL");
    return nullptr;
  }

  PixMapBuilder builder(pixmap);
  UInt32 imageWidth = 0, imageHeight = 0;
  QZCall<vqic3_width>(rendering.image, &imageWidth);
  QZCall<vqic4_height>(rendering.image, &imageHeight);
  // The builder is a local and its row count is read straight after the call, so the code relies
  // on the host making its callbacks before this call returns.
  err = QZCall<vqic10_settiledata>(rendering.image, 0.0, 0.0, double(imageWidth), double(imageHeight),
                                   &PixMapBuilder::FillPixMapFromTile, static_cast<void*>(&builder));
  // A rendering that was not delivered whole is no preview: the caller is
  // told by a null answer instead of getting rows the host never filled.
  if (err != 0 || builder.mRow < rowCount) {
    LOGPROC("VQSetTileImageContainerData failed. Error %d.", err);
    // The map belongs to this function until it is returned, so a partial one is disposed of here;
    // after success the caller must pass it to DisposeSavedPixMap.
    DisposeSavedPixMap(pixmap);
    return nullptr;
  }
  return pixmap;
}

}  // namespace

// ---- Box preview --------------------------------------------------------------

SavedPixMapHandle MakeBoxPreview(SInt32 box, const fixedrect* region, Fixed scale, const Rect* pixelRect,
                                 SInt32 /*flags*/, SInt16 /*pixelFormat*/) {
  SInt32 width = 0, height = 0;
  if (!CanvasSize(region, scale, pixelRect, &width, &height)) return nullptr;
  // The whole canvas is drawn in one go, so no band rows are set. The caller owns the map that
  // comes back.
  return RenderRows(box, region, scale, width, height, 0, height, false);
}

void DisposeSavedPixMap(SavedPixMapHandle pixmap) {
  if (pixmap != nullptr) QZCall<bitmap2_dispose>(pixmap);
}

// ---- Tile copy ---------------------------------------------------------------------

void PixMapBuilder::FillPixMapFromTile(VQTile* tile, UInt32 index, void* builder) {
  if (builder == nullptr) return;
  try {
    static_cast<PixMapBuilder*>(builder)->FillBand(tile, index);
  } catch (...) {
    // Nothing may return to the host through its callback; the rows stay
    // unfilled and the caller sees an incomplete rendering.
  }
}

// Tiles must arrive from top to bottom: the index is ignored and mRow, the number of rows taken so
// far, is the only position kept. An early return leaves mRow where it was, and that is how
// RenderRows sees that the rendering is incomplete.
void PixMapBuilder::FillBand(VQTile* tile, UInt32 /*index*/) {
  UInt32 tileWidth = 0, tileHeight = 0;
  SInt32 err = QZCall<vqtile0_width>(tile, &tileWidth);
  if (err != 0) {
    std::fprintf(stderr, "%s:VQGetTileWidth returned error %d\n", "FillBand", int(err));
    return;
  }
  err = QZCall<vqtile1_height>(tile, &tileHeight);
  if (err != 0) {
    std::fprintf(stderr, "%s:VQGetTileHeight returned error %d\n", "FillBand", int(err));
    return;
  }
  // The pixels stay locked while base is in use, and each way out after this point has to unlock
  // them again.
  PixMapPtr pm = QZCall<bitmap3_lock>(mPixMap, SInt32(0));
  if (pm == nullptr) return;
  unsigned char* base = reinterpret_cast<unsigned char*>(pm->baseAddr);
  // The top bits of a PixMap's rowBytes are flags, so they are masked off before it is used as a
  // length.
  const SInt64 rowBytes = SInt64(UInt16(pm->rowBytes) & kRowBytesMask);
  const Rect bounds = pm->bounds;
  const SInt64 mapWidth = SInt64(bounds.right) - bounds.left;
  // The tile must cover the map's width, in rows the map can hold: a tile
  // narrower than the map has no pixels for the rest of its rows and is
  // not used (the rendering then counts as incomplete).
  if (base == nullptr || mapWidth < 0 || SInt64(tileWidth) < mapWidth || rowBytes < 4 * mapWidth) {
    QZCall<bitmap4_unlock>(mPixMap);
    return;
  }
  // Rows are clipped to the map, so a last tile that is taller than the rows left writes nothing
  // past the end. With 90 of 100 rows filled, a tile of 32 rows fills rows 90 to 99.
  const SInt64 first = std::max<SInt64>(mRow, bounds.top);
  const SInt64 last = std::min<SInt64>(SInt64(mRow) + tileHeight, bounds.bottom);
  for (SInt64 row = first; row < last; ++row) {
    const unsigned char* source = QZCall<vqtile2_rowaddress>(tile, UInt32(row - mRow));
    if (source == nullptr) {
      // The tile holds fewer rows than it said: stop where its rows end.
      QZCall<bitmap4_unlock>(mPixMap);
      return;
    }
    unsigned char* dest = base + (row - bounds.top) * rowBytes;
    for (SInt64 x = 0; x < mapWidth; ++x) {
      // Bytes B0 B1 B2 B3 become B3 B0 B1 B2: the word turned by a byte.
      UInt32 v;
      std::memcpy(&v, source + 4 * x, 4);
      if constexpr (std::endian::native == std::endian::little)
        v = std::rotl(v, 8);
      else
        v = std::rotr(v, 8);
      std::memcpy(dest + 4 * x, &v, 4);
    }
  }
  QZCall<bitmap4_unlock>(mPixMap);
  // Advanced by the tile's full height even when rows were clipped, so mRow may end above the
  // map's height; RenderRows tests only for too few rows.
  mRow = SInt32(std::min<SInt64>(SInt64(mRow) + tileHeight, INT32_MAX));
}

// ---- Band store ---------------------------------------------------------------------

TempPixMapStream::TempPixMapStream()
    : mHeader(), mRefNum(-1), mBandCount(0), mFile(), mColourTable(nullptr), mPixels(nullptr) {
  // Only the name is chosen here. The file is opened, or created, by Initialise, which must run
  // before bands can be stored.
  CFileSpec spec;
  CacheableObj::MakeTemporaryFileSpec(spec);
  mFile = spec;
}

TempPixMapStream::~TempPixMapStream() {
  // Clear closes the file before it is deleted, since the File Manager does not delete an open
  // file.
  Clear();
  FSpDelete(&mFile);
}

// Returns the stream to its unopened state and frees the handles it still owns. Handles passed on
// by ReleasePixMapHandle have been nulled there and are not touched.
void TempPixMapStream::Clear() {
  if (mColourTable) DisposeHandle(reinterpret_cast<Handle>(mColourTable));
  mColourTable = nullptr;
  if (mPixels) DisposeHandle(mPixels);
  mPixels = nullptr;
  if (mRefNum != -1) FSClose(mRefNum);
  mRefNum = -1;
  mBandCount = 0;
  mHeader = PixMap();
}

// Starts an empty stack and may be called again after a failed attempt: CreateBandedPixMapEngine
// does so before each retry. Clear closes the earlier file reference before the file is opened
// anew.
void TempPixMapStream::Initialise() {
  Clear();
  SInt16 refNum = -1;
  OSErr err = FSpOpenDF(&mFile, fsRdWrPerm, &refNum);
  if (err == noErr) {
    // Stored before SetEOF is tried, so that if it throws, Clear still closes the file.
    mRefNum = refNum;
    // Bytes left by an earlier attempt would otherwise make the file longer than the header
    // describes, and ReleasePixMapHandle compares the two.
    err = SetEOF(mRefNum, 0);
    if (err != noErr) throw CLoggingException("Initialise", "SetEOF failed. Error %d", int(err));
    return;
  }
  // Only a missing file leads on to creating it; another error is reported at once.
  if (err != fnfErr) throw CLoggingException("Initialise", "FSpOpenDF failed. Error %d", int(err));
  err = FSpCreate(&mFile, kFileCreator, kFileType, smSystemScript);
  if (err != noErr) {
    char name[64];
    // The name is a Pascal string: its first byte is the length and no zero ends it, hence the
    // explicit precision.
    std::snprintf(name, sizeof(name), "%.*s", int(mFile.name[0]), reinterpret_cast<const char*>(mFile.name + 1));
    throw CLoggingException("Initialise", "Could not open or create '%s'. File must exist before it gets opened.",
                            name);
  }
  err = FSpOpenDF(&mFile, fsRdWrPerm, &refNum);
  if (err != noErr) throw CLoggingException("Initialise", "Created temp file, but could not open it! Error %d", int(err));
  mRefNum = refNum;
}

void TempPixMapStream::AddBand(SavedPixMapHandle band) {
  // With no file open the band is merely counted; its pixels and its header are not looked at.
  if (mRefNum == -1) {
    ++mBandCount;
    return;
  }
  if (band == nullptr || *band == nullptr) throw CLoggingException("AddBand", "no band to add");
  {
    // The height is checked before anything is locked, in a scope of its own, because the
    // reference into the band is replaced by a copy taken after the lock.
    const PixMap& pm = (*band)->pixmap;
    const SInt32 height = SInt32(pm.bounds.bottom) - pm.bounds.top;
    if (height < 1) throw CLoggingException("AddBand", "inHeight < 1 [%" PRId32 "]", height);
  }
  // Lock the pixels for the copy when the host has not; they are unlocked
  // again afterwards.
  bool lockedHere = false;
  if ((*band)->locked == 0) {
    QZCall<bitmap3_lock>(band, SInt32(0));
    lockedHere = true;
  }
  struct Unlock {
    SavedPixMapHandle band;
    bool active;
    ~Unlock() {
      if (active) QZCall<bitmap4_unlock>(band);
    }
  } unlock{band, lockedHere};

  // Copied after the lock, so that baseAddr is read while the pixels are held in place.
  const PixMap pm = (*band)->pixmap;
  const SInt32 height = SInt32(pm.bounds.bottom) - pm.bounds.top;
  const SInt32 width = SInt32(pm.bounds.right) - pm.bounds.left;
  const SInt32 rowLength = SInt32(UInt16(pm.rowBytes) & kRowBytesMask);
  // Compares bits with bits: a row of 10 pixels at 32 bits needs 320 bits, so its row length must
  // be at least 40 bytes.
  if (width < 1 || pm.baseAddr == nullptr || SInt64(rowLength) * 8 < SInt64(width) * pm.pixelSize) {
    throw CLoggingException("AddBand", "band without pixels");
  }
  if (mBandCount == 0) {
    CTabHandle table = nullptr;
    if (pm.pmTable != nullptr) {
      // The band's map is disposed of by the caller after the copy, so the stream duplicates the
      // colour table. HandToHand replaces the handle in the variable with the new one.
      Handle copy = reinterpret_cast<Handle>(pm.pmTable);
      const OSErr err = HandToHand(&copy);
      if (err != noErr || copy == nullptr) {
        // Without the stream's own colour table the stacked map cannot be
        // described: the band is not stored and the caller learns why.
        throw CMemoryException("AddBand", "HandToHand of the colour table failed");
      }
      table = reinterpret_cast<CTabHandle>(copy);
    }
    if (mColourTable) DisposeHandle(reinterpret_cast<Handle>(mColourTable));
    mColourTable = table;
    // The first band's record describes the whole stack from now on. Its pixel pointer is dropped,
    // as the pixels live in the file and the band's memory will go.
    mHeader = pm;
    mHeader.baseAddr = nullptr;
    mHeader.pmTable = mColourTable;
  } else {
    // Every band continues the first one's rows.
    const SInt32 headerWidth = SInt32(mHeader.bounds.right) - mHeader.bounds.left;
    const SInt32 headerRow = SInt32(UInt16(mHeader.rowBytes) & kRowBytesMask);
    if (width != headerWidth || rowLength != headerRow || pm.pixelSize != mHeader.pixelSize) {
      throw CLoggingException("AddBand", "band of %" PRId32 " x %" PRId32 " does not continue the stack", width,
                              height);
    }
    const SInt32 bottom = SInt32(mHeader.bounds.bottom) + height;
    // The bottom of the bounds is a 16-bit value. Testing before the write keeps a stack that
    // would overflow from growing in the file.
    if (bottom > 32767) throw CLoggingException("AddBand", "stack higher than 32767 rows");
  }
  const SInt64 bytes = SInt64(height) * rowLength;
  if (bytes > INT32_MAX) throw CLoggingException("AddBand", "band of %" PRId64 " bytes", static_cast<int64_t>(bytes));
  SInt32 count = SInt32(bytes);
  // Appends at the file's current position, which is the end of the previous band because
  // Initialise emptied the file and each band is written in full or throws.
  const OSErr err = FSWrite(mRefNum, &count, pm.baseAddr);
  if (err != noErr || count != SInt32(bytes)) {
    throw CLoggingException("AddBand", "FSWrite failed. Error %d", int(err != noErr ? err : eofErr));
  }
  // The first band's height is already in the copied header, so only later ones add to it: bands
  // of 100 and 103 rows give a bottom of 100, then 203. It follows the write, so a failed write
  // leaves the header unchanged.
  if (mBandCount > 0) mHeader.bounds.bottom = SInt16(SInt32(mHeader.bounds.bottom) + height);
  ++mBandCount;
}

// Moves the stacked image into one pixel map in memory and hands its ownership to out. Failures
// come back as an error code, except that running out of memory for the pixels throws; out stays
// cleared in both cases.
SInt16 TempPixMapStream::ReleasePixMapHandle(EncapsulatedPixMap& out) {
  out.clear();
  const SInt32 rowLength = SInt32(UInt16(mHeader.rowBytes) & kRowBytesMask);
  const SInt64 rows = SInt64(mHeader.bounds.bottom) - mHeader.bounds.top;
  const SInt64 needed = rows * rowLength;
  if (mBandCount < 1 || rows < 1 || rowLength < 1) return paramErr;

  Handle pixelHandle = nullptr;
  unsigned char* pixelBlock = nullptr;
  if (mPixels != nullptr) {
    // Anti-aliased pixels are already in memory.
    if (GetHandleSize(mPixels) < needed) return paramErr;
    // Taken out of the stream at once, so from here the local variable owns the pixels and the
    // failure path below must dispose of them.
    pixelHandle = mPixels;
    mPixels = nullptr;
  } else {
    if (mRefNum == -1) return fnOpnErr;
    // Writing the bands left the position at the end of the file, so it goes back to the start
    // before the read.
    OSErr err = SetFPos(mRefNum, fsFromStart, 0);
    if (err != noErr) return err;
    SInt32 length = 0;
    err = GetEOF(mRefNum, &length);
    if (err != noErr) return err;
    // The header must describe exactly the rows the file holds.
    if (SInt64(length) != needed) return eofErr;
    // Three sources of memory are tried in turn: the application heap, temporary memory, then a
    // plain block. Which one served decides how the pixels are freed, so handle and block are kept
    // apart and at most one is non-null.
    pixelHandle = NewHandle(Size(length));
    if (pixelHandle == nullptr) {
      OSErr tempErr = noErr;
      pixelHandle = TempNewHandle(Size(length), &tempErr);
    }
    if (pixelHandle == nullptr) {
      try {
        pixelBlock = mem::alloc(length);
      } catch (const CException&) {
        throw CLoggingException("ReleasePixMapHandle", "Insufficient memory to create a base Address for PixMap");
      }
    }
    // A handle's block can move when memory is allocated. It is locked before its address is
    // taken, and it stays locked because the finished pixel map stores that address.
    if (pixelHandle) HLock(pixelHandle);
    void* destination = pixelHandle ? static_cast<void*>(*pixelHandle) : static_cast<void*>(pixelBlock);
    SInt32 count = length;
    err = FSRead(mRefNum, &count, destination);
    if (err != noErr || count != length) {
      if (pixelHandle) DisposeHandle(pixelHandle);
      mem::free(pixelBlock);
      return err != noErr ? err : eofErr;
    }
  }
  Handle record = NewHandle(Size(sizeof(PixMap)));
  if (record == nullptr) {
    // Read before the disposals, which could replace the Memory Manager's last error.
    const OSErr err = MemError();
    if (pixelHandle) DisposeHandle(pixelHandle);
    mem::free(pixelBlock);
    return err != noErr ? err : SInt16(memFullErr);
  }
  PixMap pm = mHeader;
  pm.baseAddr = pixelHandle ? *pixelHandle : reinterpret_cast<Ptr>(pixelBlock);
  pm.pmTable = mColourTable;
  std::memcpy(*record, &pm, sizeof(PixMap));
  out.colourTable = mColourTable;
  out.pixMap = reinterpret_cast<PixMapHandle>(record);
  out.pixelHandle = pixelHandle;
  out.pixelBlock = pixelBlock;
  // The table now belongs to out. Without clearing these fields, Clear would dispose of it a
  // second time.
  mColourTable = nullptr;
  mHeader.pmTable = nullptr;
  mHeader.baseAddr = nullptr;
  return noErr;
}

// Reduces the stacked image by factor in two passes, across from the file into memory and then
// down into a new handle. The file keeps its full-size rows; afterwards the header describes the
// reduced pixels in mPixels, which ReleasePixMapHandle prefers to the file.
void TempPixMapStream::AntiAlias(PixelMode mode, double factor, const unsigned char* curve) {
  const bool grey = mode == kImageModeGrayScale;
  if (!grey && mode != kImageModeRGBColor) throw CLoggingException("AntiAlias", "cannot antialias this Mac mode");
  if (grey ? mHeader.pixelSize != 8 : mHeader.pixelSize != 32) {
    throw CLoggingException("AntiAlias", "cannot antialias this Mac mode");
  }
  // Nothing to reduce, or already reduced: a second call must not run, because the header no
  // longer matches the rows in the file.
  if (mRefNum == -1 || mBandCount < 1 || mPixels != nullptr) return;
  if (!(factor >= 1.0) || !std::isfinite(factor)) throw CLoggingException("AntiAlias", "cannot antialias by this factor");
  const double s = 1.0 / factor;
  const SInt32 w = SInt32(mHeader.bounds.right) - mHeader.bounds.left;
  const SInt32 h = SInt32(mHeader.bounds.bottom) - mHeader.bounds.top;
  // Fractions are dropped: 601 pixels at a factor of 2 give 300. A side that would shrink to
  // nothing is refused next.
  const SInt32 w2 = SInt32(w * s), h2 = SInt32(h * s);
  if (w < 1 || h < 1 || w2 < 1 || h2 < 1) throw CLoggingException("AntiAlias", "cannot antialias by this factor");
  const SInt32 rowLength = SInt32(UInt16(mHeader.rowBytes) & kRowBytesMask);
  SInt32 length = 0;
  if (GetEOF(mRefNum, &length) != noErr || SInt64(length) != SInt64(rowLength) * h) {
    throw CLoggingException("AntiAlias", "the band file does not hold the stacked rows");
  }
  // Grey rows are padded to a multiple of four bytes, so 5 pixels take 8; colour rows take four
  // bytes a pixel. The length has to fit below the flag bits of rowBytes, which the next check
  // ensures.
  const SInt32 newRowBytes = grey ? ((w2 + 3) & ~3) : 4 * w2;
  if (newRowBytes > kRowBytesMask) throw CLoggingException("AntiAlias", "cannot antialias by this factor");

  TInterfacePtr<IImageScaler> scaler(IImageScaler::NewImageScaler(s, s, 8, w2, h2, w, h, curve));
  // The horizontal pass reads the file in chunks of a quarter of the rows
  // (all at once below 5 rows) into the intermediate rows.
  const SInt32 chunk = h < 5 ? h : h / 4;
  if (SInt64(newRowBytes) * h > INT32_MAX - 16) throw CLoggingException("AntiAlias", "cannot antialias by this factor");
  auto_data<unsigned char> middle(mem::alloc(SInt32(SInt64(newRowBytes) * h)));
  auto_data<unsigned char> buffer(mem::alloc(SInt32(SInt64(rowLength) * chunk)));
  if (SetFPos(mRefNum, fsFromStart, 0) != noErr) throw CLoggingException("AntiAlias", "cannot read the band file");
  for (SInt32 row = 0; row < h; row += chunk) {
    const SInt32 rows = std::min(chunk, h - row);
    SInt32 count = rows * rowLength;
    if (FSRead(mRefNum, &count, buffer.get()) != noErr || count != rows * rowLength) {
      throw CLoggingException("AntiAlias", "cannot read the band file");
    }
    // Each chunk lands at its own rows, as the vertical pass needs the rows above and below a
    // chunk's edge together in one buffer.
    unsigned char* into = middle.get() + SInt64(row) * newRowBytes;
    if (grey) {
      scaler->xscalelines(buffer.get(), into, w2, rows, rowLength, rows * rowLength, newRowBytes, newRowBytes * rows, 1);
    } else {
      scaler->argbxscalelines(reinterpret_cast<const UInt32*>(buffer.get()), reinterpret_cast<UInt32*>(into), w2, rows,
                              rowLength, newRowBytes);
    }
  }
  // The vertical pass writes new pixel memory; without it the stack stays
  // as it was.
  Handle pixels = NewHandle(Size(SInt64(newRowBytes) * h2));
  if (pixels == nullptr) return;
  // Locked for good: the address goes into the header below and would become stale if the block
  // moved.
  HLock(pixels);
  unsigned char* out = reinterpret_cast<unsigned char*>(*pixels);
  if (grey) {
    scaler->yscalelines(middle.get(), out, w2, h2, newRowBytes, newRowBytes * h, newRowBytes, newRowBytes * h2, 1);
  } else {
    scaler->argbyscalelines(reinterpret_cast<const UInt32*>(middle.get()), reinterpret_cast<UInt32*>(out), w2, h2,
                            newRowBytes, newRowBytes);
  }
  // The stream changes only now that both passes are done, so an exception from above leaves
  // header and file in agreement.
  mPixels = pixels;
  mHeader.rowBytes = SInt16(UInt16(newRowBytes) | kPixMapRowBytesFlag);
  mHeader.bounds.right = SInt16(mHeader.bounds.left + w2);
  mHeader.bounds.bottom = SInt16(mHeader.bounds.top + h2);
  mHeader.baseAddr = *pixels;
}

// ---- Banded rendering -----------------------------------------------------------------

SInt32 InitialBandCount(Fixed height) {
  const SInt64 points = (SInt64(height) + 0x8000) >> 16;
  return SInt32(std::clamp<SInt64>(points, 1, 4));
}

// Renders the canvas as bands stacked in a temporary file and starts over with twice as many, thus
// smaller, bands when an attempt throws. Answers null when the finished stack cannot be turned
// into a pixel map.
std::unique_ptr<CMacPixMapEngine> CreateBandedPixMapEngine(SInt32 box, const fixedrect* region, Fixed scale,
                                                           const Rect* pixelRect, SInt32 /*flags*/,
                                                           SInt16 /*pixelFormat*/, SInt32 /*reserved*/,
                                                           PixelMode /*mode*/, bool antiAlias, double factor,
                                                           const unsigned char* curve, bool curveAsIs) {
  static const char* const kFunction = "CreateBandedPixMapEngine";
  SInt32 width = 0, height = 0;
  if (!CanvasSize(region, scale, pixelRect, &width, &height)) {
    throw CLoggingException(kFunction, "nothing to render. Box = 0x%X.", unsigned(box));
  }
  // The height is subtracted in 64 bits and clamped, since the difference of two Fixed values can
  // exceed 32 bits.
  SInt32 bandCount = region != nullptr ? InitialBandCount(Fixed(std::clamp<SInt64>(
                                             SInt64(region->bottom) - region->top, INT32_MIN, INT32_MAX)))
                                       : std::min<SInt32>(4, height);
  TempPixMapStream stream;
  for (;;) {
    try {
      stream.Initialise();
      // No band has fewer than one row; the rows left when the height is not
      // a multiple of the band count go to the last band.
      const SInt32 bands = std::clamp<SInt32>(bandCount, 1, height);
      const SInt32 bandHeight = height / bands;
      for (SInt32 b = 0; b < bands; ++b) {
        const SInt32 first = b * bandHeight;
        // With 103 rows and 4 bands, the first three have 25 rows and the last has 103 - 75 = 28.
        const SInt32 rows = (b + 1 == bands) ? height - first : bandHeight;
        SavedPixMapHandle band = RenderRows(box, region, scale, width, height, first, rows, true);
        if (band == nullptr) {
          throw CLoggingException(kFunction, "no savedpixmaphandle from pagetopict2. Box = 0x%X.", unsigned(box));
        }
        try {
          stream.AddBand(band);
        } catch (const std::exception& e) {
          // RenderRows gave the band to this loop, so it is disposed of on the exception paths as
          // well as after a successful copy.
          DisposeSavedPixMap(band);
          if (IsMemoryException(e)) throw CLoggingException(kFunction, "tempPixMapStream.AddBand failed. %s", e.what());
          throw;
        } catch (...) {
          DisposeSavedPixMap(band);
          throw;
        }
        DisposeSavedPixMap(band);
      }
      break;
    } catch (const std::exception& e) {
      // Starting from 4, attempts are made with 8, 16, 32, 64, 128 and 256 bands; the next
      // doubling reaches 512 and gives up. This bound is what ends the outer loop when the host
      // keeps failing.
      bandCount *= 2;
      if (IsMemoryException(e)) LOGPROC("currentBandCount increased to %" PRId32 " because %s.", bandCount, e.what());
      if (bandCount >= 512) throw CLoggingException(kFunction, "Looks like this image is too big for Pagora to handle");
    } catch (...) {
      bandCount *= 2;
      if (bandCount >= 512) throw CLoggingException(kFunction, "Looks like this image is too big for Pagora to handle");
    }
  }

  EncapsulatedPixMap encapsulated;
  if (stream.ReleasePixMapHandle(encapsulated) != noErr) return nullptr;
  auto engine = std::make_unique<CMacPixMapEngine>(encapsulated, 0, antiAlias, factor, curve);
  // With anti-aliasing the curve goes in through the constructor alone. Otherwise the same pointer
  // is read as an array of 256-byte tables, as SetTransferCurves expects.
  if (!antiAlias) engine->SetTransferCurves(reinterpret_cast<const unsigned char(*)[256]>(curve), curveAsIs);
  return engine;
}

// ---- Large regions, band by band ----------------------------------------------------

namespace {

// The bytes of supersampled window one band may take (three planes, and the
// reduced rows beside them).
constexpr SInt64 kBandWindowBytes = SInt64(12) << 20;
// The bytes of rows one read of the band file brings in for a tile.
constexpr SInt64 kTileReadBytes = SInt64(4) << 20;

}  // namespace

// Renders the whole region while constructing and leaves the pixels in a temporary file, so
// GetTile needs neither the host nor the box. The size given is that of the canvas; with antiAlias
// the engine's own size is smaller by the factor.
CHostRegionPixelEngine::CHostRegionPixelEngine(SInt32 box, const fixedrect& region, Fixed scale, SInt32 width,
                                               SInt32 height, bool antiAlias, double factor, bool grey)
    : CPixelEngine(),
      mBox(box),
      mRegion(region),
      mScale(scale),
      mCanvasWidth(width),
      mCanvasHeight(height),
      mPlanes(grey ? 1 : 3),
      mPieceWidth(kMaxPieceWidth),
      mPieceRows(32767),
      mPieces(0),
      mFile(),
      mRefNum(-1) {
  if (width < 1 || height < 1 || !(PixelsPerPoint(scale) > 0)) {
    throw CException("CHostRegionPixelEngine: region out of range", paramErr);
  }
  SInt32 w = width, h = height;
  std::unique_ptr<CImageScaler> scaler;
  if (antiAlias) {
    if (!(factor >= 1.0) || !std::isfinite(factor)) throw CException("cannot antialias by this factor", qdParamErr);
    const double s = 1.0 / factor;
    // Canvas rows and columns that do not fill a whole output pixel are dropped: 1001 columns at a
    // factor of 2 give 500.
    w = SInt32(std::floor(width * s));
    h = SInt32(std::floor(height * s));
    if (w < 1 || h < 1) throw CException("cannot antialias by this factor", qdParamErr);
    scaler = std::make_unique<CImageScaler>(s, s, SInt16(8), w, h, width, height, nullptr);
    scaler->Initialise();
  }
  // The file's offsets are 32-bit.
  if (SInt64(w) * h * mPlanes > INT32_MAX) throw CException("CHostRegionPixelEngine: region out of range", paramErr);
  SPixelInfo d;
  d.dpi = 72.0;
  d.bounds = CRect(0, 0, h, w);
  d.loPlane = 0;
  d.whiteIsZero = false;
  if (grey) {
    d.hiPlane = 0;
    d.colBytes = 1;
    // Rounded up to a multiple of 16, so 100 pixels take 112 bytes. These strides only describe
    // the engine; rows in the file are packed at exactly w bytes a plane, and GetTile computes
    // with the width.
    d.rowBytes = (w + 15) & ~15;
    d.planeBytes = SInt32(std::min<SInt64>(SInt64(d.rowBytes) * h, INT32_MAX));
    d.mode = kImageModeGrayScale;
  } else {
    d.hiPlane = 2;
    d.colBytes = 3;
    d.rowBytes = SInt32(std::min<SInt64>(SInt64(w) * 4, INT32_MAX));
    d.planeBytes = 1;
    d.mode = kImageModeRGBColor;
  }
  // Must come before RenderAll, which reads the output size back through width() and height().
  Initialize(d, 0);
  SetMatrix(CMatrix(w, 0, 0, h, 0, 0));
  // A tile may be as high as the image, since GetTile reads the file in chunks however high the
  // tile is.
  SetMaximumTileHeight(h);

  CFileSpec spec;
  CacheableObj::MakeTemporaryFileSpec(spec);
  mFile = spec;
  OSErr err = FSpCreate(&mFile, TempPixMapStream::kFileCreator, TempPixMapStream::kFileType, smSystemScript);
  if (err == noErr) err = FSpOpenDF(&mFile, fsRdWrPerm, &mRefNum);
  if (err != noErr) {
    mRefNum = -1;
    FSpDelete(&mFile);
    throw CLoggingException("CHostRegionPixelEngine", "cannot make the band file. Error %d", int(err));
  }
  try {
    RenderAll(scaler.get());
  } catch (...) {
    // A constructor that throws never reaches its destructor, so the file is closed and deleted by
    // hand here.
    FSClose(mRefNum);
    mRefNum = -1;
    FSpDelete(&mFile);
    throw;
  }
}

CHostRegionPixelEngine::~CHostRegionPixelEngine() {
  if (mRefNum != -1) FSClose(mRefNum);
  FSpDelete(&mFile);
}

void CHostRegionPixelEngine::Write(SInt64 offset, const unsigned char* bytes, SInt64 count) {
  SInt32 n = SInt32(count);
  // The position is set on each call, so the result does not depend on where an earlier read or
  // write left the file.
  OSErr err = SetFPos(mRefNum, fsFromStart, SInt32(offset));
  if (err == noErr) err = FSWrite(mRefNum, &n, bytes);
  if (err != noErr || n != SInt32(count)) {
    throw CLoggingException("CHostRegionPixelEngine", "FSWrite failed. Error %d", int(err != noErr ? err : eofErr));
  }
}

void CHostRegionPixelEngine::Read(SInt64 offset, unsigned char* bytes, SInt64 count) const {
  SInt32 n = SInt32(count);
  OSErr err = SetFPos(mRefNum, fsFromStart, SInt32(offset));
  if (err == noErr) err = FSRead(mRefNum, &n, bytes);
  if (err != noErr || n != SInt32(count)) {
    throw CLoggingException("GetTile", "the band file cannot be read. Error %d", int(err != noErr ? err : eofErr));
  }
}

// Fills three planes of w x h bytes with canvas pixels from (x, y), piece by piece. When the host
// refuses a piece, the limits mPieceRows and mPieceWidth are halved; they are members, so later
// windows start with the size that worked.
void CHostRegionPixelEngine::RenderWindow(SInt32 x, SInt32 y, SInt32 w, SInt32 h, unsigned char* planes,
                                          SInt64 rowBytes, SInt64 planeBytes) {
  for (SInt32 top = 0; top < h;) {
    const SInt32 rows = std::min(mPieceRows, h - top);
    bool shrunk = false;
    for (SInt32 left = 0; left < w;) {
      const SInt32 cols = std::min(mPieceWidth, w - left);
      SavedPixMapHandle piece = RenderRows(mBox, &mRegion, mScale, mCanvasWidth, mCanvasHeight, y + top, rows, true,
                                           x + left, cols);
      if (piece == nullptr) {
        // The host would not take a piece this large: halve it, rows first,
        // and start the band's rows again.
        if (mPieceRows > 1) {
          // Halves what was really asked for, not just the limit: with a limit of 32767 and 300
          // rows requested, the new limit is 150. Halving the limit alone would repeat the same
          // request many times.
          mPieceRows = std::max<SInt32>(1, std::min(mPieceRows, rows) / 2);
        } else if (mPieceWidth > 1) {
          mPieceWidth = std::max<SInt32>(1, std::min(mPieceWidth, cols) / 2);
        } else {
          throw CLoggingException("CHostRegionPixelEngine", "the host cannot render box 0x%X", unsigned(mBox));
        }
        shrunk = true;
        // Leaves the column loop with top unchanged, so pieces already copied for these rows are
        // rendered again at the new size and simply overwritten.
        break;
      }
      ++mPieces;
      // Gives the piece back on normal exit and on a throw alike. The pixels are unlocked before
      // that on both paths.
      struct Dispose {
        SavedPixMapHandle p;
        ~Dispose() { DisposeSavedPixMap(p); }
      } dispose{piece};
      PixMapPtr pm = QZCall<bitmap3_lock>(piece, SInt32(0));
      const unsigned char* base = pm != nullptr ? reinterpret_cast<const unsigned char*>(pm->baseAddr) : nullptr;
      const SInt64 pieceRowBytes = pm != nullptr ? SInt64(UInt16(pm->rowBytes) & kRowBytesMask) : 0;
      if (base == nullptr || pieceRowBytes < SInt64(cols) * 4) {
        if (pm != nullptr) QZCall<bitmap4_unlock>(piece);
        throw CLoggingException("CHostRegionPixelEngine", "the host's pixel map of box 0x%X has no pixels",
                                unsigned(mBox));
      }
      for (SInt32 r = 0; r < rows; ++r) {
        // Bytes alpha, red, green, blue.
        const unsigned char* in = base + SInt64(r) * pieceRowBytes;
        // The row is counted from the window's top and the column from its left, so pieces of
        // different sizes fit together without gaps. The other two colours lie one and two planes
        // further on.
        unsigned char* red = planes + SInt64(top + r) * rowBytes + left;
        unsigned char* green = red + planeBytes;
        unsigned char* blue = green + planeBytes;
        for (SInt32 i = 0; i < cols; ++i) {
          red[i] = in[4 * i + 1];
          green[i] = in[4 * i + 2];
          blue[i] = in[4 * i + 3];
        }
      }
      QZCall<bitmap4_unlock>(piece);
      left += cols;
    }
    if (!shrunk) top += rows;
  }
}

// Produces the output in bands: render the canvas rows a band needs, reduce them when a scaler is
// given, turn them grey if wanted, and write them to the file. Memory use thus follows the band's
// size and not the region's.
void CHostRegionPixelEngine::RenderAll(const CImageScaler* scaler) {
  const SInt32 W = width(), H = height();
  const SInt32 cw = mCanvasWidth;
  const double rowsPerRow = scaler ? double(mCanvasHeight) / double(H) : 1.0;
  // Output rows per band: the window of canvas rows they need (three
  // planes) and the reduced rows stay within the budget.
  const SInt64 perRow = SInt64(std::ceil(rowsPerRow + 1.0)) * cw * 3 + SInt64(W) * 7;
  const SInt32 band = SInt32(std::clamp<SInt64>(kBandWindowBytes / std::max<SInt64>(perRow, 1), 1, H));
  std::vector<unsigned char> window, middle, out, grey;
  for (SInt32 oy = 0; oy < H; oy += band) {
    const SInt32 rows = std::min(band, H - oy);
    SInt32 sy0 = oy, sy1 = oy + rows;
    if (scaler) {
      // The canvas rows the band's rows draw on.
      sy0 = mCanvasHeight;
      // Starts as an empty range that the first contribution replaces. Neighbouring bands can need
      // the same canvas rows, and those are then rendered for both.
      sy1 = 0;
      for (SInt32 y = oy; y < oy + rows; ++y) {
        const ScalerContribution* c = scaler->RowContribution(y);
        if (c == nullptr || c->count < 1) continue;
        sy0 = std::min(sy0, c->index[0]);
        sy1 = std::max(sy1, c->index[c->count - 1] + 1);
      }
      // If no output row draws on a canvas row, one row is still rendered, so the window is never
      // empty.
      if (sy1 <= sy0) sy0 = 0, sy1 = 1;
    }
    const SInt32 sh = sy1 - sy0;
    const SInt64 windowPlane = SInt64(cw) * sh;
    window.resize(size_t(windowPlane * 3));
    RenderWindow(0, sy0, cw, sh, window.data(), cw, windowPlane);

    const unsigned char* result = window.data();
    SInt64 resultPlane = windowPlane;
    if (scaler) {
      middle.resize(size_t(SInt64(W) * sh));
      out.resize(size_t(SInt64(W) * rows * 3));
      for (SInt32 p = 0; p < 3; ++p) {
        // The planes take turns with one intermediate buffer, so the vertical pass of a plane has
        // to run before the next plane's horizontal pass overwrites it.
        scaler->xscaleWindow(window.data() + p * windowPlane, middle.data(), 0, W, 0, cw, sh, cw, W);
        scaler->yscaleWindow(middle.data(), out.data() + SInt64(p) * W * rows, oy, rows, sy0, sh, W, W, W);
      }
      result = out.data();
      resultPlane = SInt64(W) * rows;
    }
    if (mPlanes == 1) {
      grey.resize(size_t(SInt64(W) * rows));
      // Grey is made after the reduction, from the averaged colours, so it costs one conversion
      // per output pixel.
      RGBPlanarToGrayscale(W, rows, result, W, SInt32(resultPlane), 3, grey.data(), W, SInt32(SInt64(W) * rows));
      result = grey.data();
      resultPlane = SInt64(W) * rows;
    }
    // Row by row, each row's planes one after the other.
    std::vector<unsigned char>& rowsOut = mPlanes == 1 ? grey : middle;
    if (mPlanes == 3) {
      // With W = 4, row 1 of plane 2 goes to (1 * 3 + 2) * 4 = 20. In this order GetTile can read
      // a run of rows with a single read instead of one for each plane.
      rowsOut.resize(size_t(SInt64(W) * rows * 3));
      for (SInt32 r = 0; r < rows; ++r)
        for (SInt32 p = 0; p < 3; ++p)
          std::memcpy(rowsOut.data() + (SInt64(r) * 3 + p) * W, result + p * resultPlane + SInt64(r) * W, size_t(W));
    }
    // Bands follow each other without gaps, so row y of the output begins at y * W * mPlanes, the
    // offset GetTile computes.
    Write(SInt64(oy) * W * mPlanes, rowsOut.data(), SInt64(rows) * W * mPlanes);
  }
}

namespace {

// The part of an engine's image, held as planes of its width by its
// height, that a tile of 8-bit samples covers, and how its samples go into
// the tile.
struct HostTileWindow {
  SInt32 left = 0, top = 0, w = 0, h = 0, planes = 0;
  SInt64 rowBytes = 0, col = 0, plane = 0, room = 0;
  bool complement = false;
  unsigned char* dst = nullptr;

  // The window of `tile` over `engine`, whose samples come in `planes`
  // planes; false when the tile takes nothing of it.
  bool Open(const CPixelEngine& engine, SInt32 enginePlanes, CTile* tile) {
    // Only 8-bit tiles with a buffer are served. Otherwise the callers return and leave the tile
    // as it was.
    if (tile == nullptr || tile->buffer() == nullptr || tile->depth() != 8) return false;
    const CRect eb = engine.bounds();
    const CRect tb = tile->bounds();
    const SInt32 W = engine.width(), H = engine.height();
    left = tolong(tb.left - eb.left);
    top = tolong(tb.top - eb.top);
    // A tile whose corner lies outside the image takes nothing. One that begins inside and reaches
    // past the right or bottom edge is cut to the part covered, and the rest keeps its earlier
    // contents.
    if (left < 0 || top < 0 || left >= W || top >= H) return false;
    w = std::min(tile->width(), W - left);
    h = std::min(tile->height(), H - top);
    if (w <= 0 || h <= 0) return false;
    rowBytes = tile->rowBytes();
    col = tile->colBytes();
    plane = tile->planeBytes();
    planes = std::min<SInt32>(enginePlanes, tile->hiPlane() - tile->loPlane() + 1);
    // When tile and engine disagree on which end is white, Put turns each sample over: 200 becomes
    // 55.
    complement = tile->whiteIsZero() != engine.whiteIsZero();
    dst = tile->buffer();
    room = tile->bytes();
    return true;
  }

  // Puts the w samples at `s` into row r of plane p of the tile.
  void Put(SInt32 r, SInt32 p, const unsigned char* s) const {
    // The tile's own strides decide the layout, so interleaved and planar tiles take the same
    // path. With rowBytes 12, colBytes 3 and planeBytes 1, row 1 of plane 2 starts at 12 + 2 = 14.
    const SInt64 at = SInt64(r) * rowBytes + p * plane;
    // Tests the last byte to be written, not just the first: from 14, four samples 3 apart end at
    // 14 + 9 = 23, which a buffer of 24 bytes still holds. A row that does not fit is skipped
    // whole.
    if (at < 0 || at + (SInt64(w) - 1) * col >= room) return;
    unsigned char* d = dst + at;
    if (complement) {
      for (SInt32 x = 0; x < w; ++x) d[x * col] = static_cast<unsigned char>(255 - s[x]);
    } else if (col == 1) {
      std::memcpy(d, s, size_t(w));
    } else {
      for (SInt32 x = 0; x < w; ++x) d[x * col] = s[x];
    }
  }
};

}  // namespace

// Reads the tile's rows from the band file, at full image width, and picks out the tile's columns.
// Tiles may be asked for in any order and more than once, since each read sets its own position.
void CHostRegionPixelEngine::GetTile(CTile* tile) const {
  HostTileWindow t;
  if (!t.Open(*this, mPlanes, tile)) return;
  const SInt32 W = width();
  const SInt64 fileRow = SInt64(W) * mPlanes;
  // An RGB image 3000 wide has file rows of 9000 bytes, so 4 MB (4194304 bytes) hold 466 of them.
  // The clamp gives at least one row and no more than the tile needs.
  const SInt32 chunk = SInt32(std::clamp<SInt64>(kTileReadBytes / fileRow, 1, t.h));
  std::vector<unsigned char> rows(size_t(fileRow * chunk));
  for (SInt32 y = 0; y < t.h; y += chunk) {
    const SInt32 n = std::min(chunk, t.h - y);
    Read(SInt64(t.top + y) * fileRow, rows.data(), SInt64(n) * fileRow);
    for (SInt32 r = 0; r < n; ++r)
      for (SInt32 p = 0; p < t.planes; ++p) t.Put(y + r, p, rows.data() + SInt64(r) * fileRow + SInt64(p) * W + t.left);
  }
}

// ---- A region in the page's inks ------------------------------------------------------

namespace {

// The bytes of samples one band of an ink rendering takes from the host.
constexpr SInt64 kInksBandBytes = SInt64(16) << 20;
// The most samples an ink rendering keeps.
constexpr SInt64 kInksMostBytes = SInt64(1) << 30;

}  // namespace

// Renders the region while constructing and keeps its ink samples in memory as tightly packed
// planes, so GetTile only copies. Unlike CHostRegionPixelEngine it neither reduces the canvas nor
// retries with smaller pieces: a band the host does not deliver ends the construction.
CHostInksPixelEngine::CHostInksPixelEngine(SInt32 box, const fixedrect& region, Fixed scale, SInt32 width,
                                           SInt32 height, PixelMode mode)
    : CPixelEngine(), mPlanes(mode == kImageModeCMYKColor ? 4 : 1) {
  // The limit on samples counts the planes, so CMYK reaches it at a quarter of the pixels: 16384 x
  // 16384 is the largest square. A refused size throws before any memory is taken.
  if ((mode != kImageModeCMYKColor && mode != kImageModeGrayScale) || width < 1 || height < 1 ||
      width > 32767 || height > 32767 || SInt64(width) * height * mPlanes > kInksMostBytes ||
      !(PixelsPerPoint(scale) > 0)) {
    throw CException("CHostInksPixelEngine: region out of range", paramErr);
  }
  const SInt64 plane = SInt64(width) * height;
  mSamples.resize(size_t(plane * mPlanes));
  const bool cmyk = mode == kImageModeCMYKColor;
  // Four bytes a pixel come from the host whatever the mode. At a width of 4000 a row takes 16000
  // bytes, and 16 MB (16777216 bytes) make a band of 1048 rows.
  const SInt32 bandRows = SInt32(std::clamp<SInt64>(kInksBandBytes / (SInt64(width) * 4), 1, height));
  for (SInt32 first = 0; first < height; first += bandRows) {
    const SInt32 rows = std::min(bandRows, height - first);
    SavedPixMapHandle band = RenderRows(box, &region, scale, width, height, first, rows, true, 0, -1,
                                        cmyk ? kQZXImageKindCMYKInks : kQZXImageKindGreyInks);
    if (band == nullptr) {
      throw CLoggingException("CHostInksPixelEngine", "the host did not render the region's inks. Box = 0x%X.",
                              unsigned(box));
    }
    PixMapPtr pm = QZCall<bitmap3_lock>(band, SInt32(0));
    const SInt64 rowBytes = pm != nullptr ? SInt64(UInt16(pm->rowBytes) & kRowBytesMask) : 0;
    if (pm == nullptr || pm->baseAddr == nullptr || rowBytes < SInt64(width) * 4 ||
        SInt64(pm->bounds.bottom) - pm->bounds.top < rows) {
      // The lock may have failed, so the unlock depends on pm, while the band itself has to be
      // disposed of in either case.
      if (pm != nullptr) QZCall<bitmap4_unlock>(band);
      DisposeSavedPixMap(band);
      throw CLoggingException("CHostInksPixelEngine", "the host's rendering of the region's inks is not whole.");
    }
    const unsigned char* base = reinterpret_cast<const unsigned char*>(pm->baseAddr);
    for (SInt32 r = 0; r < rows; ++r) {
      // The host pixel map holds each pixel's four bytes turned by one: the
      // host's C, M, Y, K as K, C, M, Y; its grey, grey, grey, 255 as 255
      // and the grey three times.
      const unsigned char* in = base + SInt64(r) * rowBytes;
      // Where the row begins within a plane, counted over the whole image: first moves the band's
      // row 0 to its place.
      const SInt64 row = SInt64(first + r) * width;
      for (SInt32 x = 0; x < width; ++x) {
        const unsigned char* px = in + 4 * SInt64(x);
        // The index undoes the turn: planes 0, 1 and 2 take bytes 1, 2 and 3, and plane 3, the K,
        // wraps round to byte 0.
        if (cmyk) {
          for (SInt32 p = 0; p < 4; ++p) mSamples[size_t(SInt64(p) * plane + row + x)] = px[(p + 1) & 3];
        } else {
          mSamples[size_t(row + x)] = px[1];
        }
      }
    }
    QZCall<bitmap4_unlock>(band);
    DisposeSavedPixMap(band);
  }
  SPixelInfo d;
  d.dpi = 72.0;
  d.bounds = CRect(0, 0, height, width);
  d.loPlane = 0;
  d.hiPlane = mPlanes - 1;
  d.colBytes = 1;
  d.rowBytes = (width + 15) & ~15;
  // The product fits 32 bits thanks to the size limits above: at most 32768 * 32767 =
  // 1,073,709,056. The padded row length describes the engine only, as mSamples is indexed by the
  // plain width.
  d.planeBytes = d.rowBytes * height;
  d.mode = mode;
  // CMYK samples are ink amounts: no ink, white, is 0.
  d.whiteIsZero = cmyk;
  Initialize(d, 0);
  SetMatrix(CMatrix(width, 0, 0, height, 0, 0));
  SetMaximumTileHeight(height);
}

// Copies from memory with no reads that could fail. The sample of plane p at row y and column x is
// at p * W * height + y * W + x, the order in which the constructor stored them.
void CHostInksPixelEngine::GetTile(CTile* tile) const {
  HostTileWindow t;
  if (!t.Open(*this, mPlanes, tile)) return;
  const SInt32 W = width();
  const SInt64 planeSamples = SInt64(W) * height();
  for (SInt32 r = 0; r < t.h; ++r)
    for (SInt32 p = 0; p < t.planes; ++p)
      t.Put(r, p, mSamples.data() + SInt64(p) * planeSamples + SInt64(t.top + r) * W + t.left);
}
