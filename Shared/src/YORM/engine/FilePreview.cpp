// The file preview reader: a Photoshop document's composite, point-sampled
// into 128 x 128 in the background.

#include "engine/FilePreview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pixels/CTile.h"
#include "pixels/PixelMode.h"
#include "toolbox/OSUtils.h"
#include "toolbox/PackBits.h"

namespace {

// Both sides of the square canvas. With the five planes below, the service's buffer comes to 5 x
// 128 x 128 = 81920 bytes.
constexpr SInt32 kPreviewSide = 128;
// Four colour planes at most (CMYK) plus one for alpha. ReadLines caps the colour planes at one
// less than this, so alpha has a place even when the file has more channels.
constexpr SInt32 kPreviewPlanes = 5;
// Limits of the document format (version 1): larger values are not a
// document this reader can trust.
constexpr SInt64 kMaxSide = 300000;
constexpr SInt32 kMaxChannels = 56;

// The format stores numbers high byte first. Each byte is widened before its shift, because a
// first byte of 0x80 or more would otherwise shift into the sign bit of an int. Bytes 00 00 01 2C
// give 300.
UInt32 Get32(const UInt8* p) { return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]; }
UInt16 Get16(const UInt8* p) { return UInt16((p[0] << 8) | p[1]); }

std::string Num(SInt64 v) { return std::to_string(v); }

std::string Hex(UInt32 v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

void Log(const std::string& text) { SystemLog(3, text.c_str()); }

}  // namespace

// ---------------------------------------------------------------------------
// CFilePreviewService

CFilePreviewService::CFilePreviewService() = default;
CFilePreviewService::~CFilePreviewService() = default;
SInt32 CFilePreviewService::Init(const CFileSpec&) { return 8; }
// The base service has no background work, so it reports itself complete at once.
SInt32 CFilePreviewService::PercentageComplete() const { return 100; }

// ---------------------------------------------------------------------------
// MFilePreviewReadTask

MFilePreviewReadTask::MFilePreviewReadTask(const FSSpec& file, UInt8* buffer, SInt32 width, SInt32 height,
                                           SInt32 rowBytes, SInt32 channelCount)
    : mSpec(file),
      mRef(),
      mHasRef(FSpMakeFSRef(&file, &mRef) == noErr),
      mForkName(),
      mBuffer(buffer),
      mWidth(width),
      mHeight(height),
      mRowBytes(rowBytes),
      mChannelCount(channelCount) {
  // Looked up when the request is made; ReadFileHeader passes this name to FSOpenFork later, on
  // the task's own thread.
  FSGetDataForkName(&mForkName);
}

// ---------------------------------------------------------------------------
// MFilePreviewThread

MFilePreviewThread::MFilePreviewThread()
    : mFork(0),
      mForkOpen(false),
      mForkSize(0),
      mHead(),
      mHeadSize(0),
      mFirstRow(0),
      mLastRow(1),
      mNextRow(0),
      mHeaderReady(false),
      mFirstColumn(0),
      mLastColumn(0),
      mPreviewWidth(0),
      mPreviewHeight(0),
      mPreviewRowBytes(0),
      mPlaneCount(0),
      mDest(nullptr),
      mDepth(8),
      mFileChannels(0),
      mPrimaryChannels(0),
      mImageWidth(0),
      mImageHeight(0),
      mFileRowBytes(0),
      mScale(1.0),
      mCompression(0),
      mMergedAlpha(false),
      mDataStart(0),
      mPalette() {
  // PreviewBuilder is static and casts its parameter back to this class, so it must be started
  // with a pointer to this object.
  mEntry = &MFilePreviewThread::PreviewBuilder;
}

MFilePreviewThread::~MFilePreviewThread() {
  // The task goes first: it may be reading.
  Close();
  CloseFork();
}

// The task writes the text while other threads may ask for it, so both sides take the lock.
// ErrorText returns a copy, which a later SetError cannot change under its caller.
void MFilePreviewThread::SetError(const std::string& text) {
  std::lock_guard<std::mutex> guard(mErrorLock);
  mErrorText = text;
}

std::string MFilePreviewThread::ErrorText() const {
  std::lock_guard<std::mutex> guard(mErrorLock);
  return mErrorText;
}

// Can be called repeatedly: the flag makes a second call do nothing. ReadFileHeader relies on this
// to drop the previous file's fork before it opens the next.
void MFilePreviewThread::CloseFork() {
  if (mForkOpen) FSCloseFork(mFork);
  mForkOpen = false;
}

// False for the starting range of 0 to 1 with next row 0, so a task that has not yet worked out
// its rows does not count as finished.
bool MFilePreviewThread::RowsDone() const { return mNextRow.load() >= mLastRow.load(); }

SInt32 MFilePreviewThread::PercentageComplete() const {
  // The three values are loaded one by one while the task may be storing new ones, so they can
  // belong to different files. The clamp below keeps such a mix within 0 to 100.
  const SInt64 first = mFirstRow.load(std::memory_order_acquire);
  const SInt64 last = mLastRow.load(std::memory_order_acquire);
  const SInt64 next = mNextRow.load(std::memory_order_acquire);
  if (last <= first) return 100;
  const SInt64 done = std::clamp<SInt64>(next - first, 0, last - first);
  // Rounded up, so that the first finished row already shows: 1 of 128 rows gives (100 + 127) /
  // 128 = 1 rather than 0.
  return SInt32((done * 100 + (last - first) - 1) / (last - first));
}

// The task's loop. It sleeps without limit while there is nothing to read and uses a short timeout
// while rows remain; each timeout reads one row. A new request or the exit message is therefore
// noticed between rows instead of after the whole image. A failed header or row ends the loop,
// leaving its reason in ErrorText.
OSStatus MFilePreviewThread::PreviewBuilder(void* parameter) {
  auto* self = static_cast<MFilePreviewThread*>(parameter);
  SInt32 wait = kWaitForever;
  for (;;) {
    UInt32 message = 0;
    void* p1 = nullptr;
    void* p2 = nullptr;
    const OSStatus err = self->WaitForMessage(wait, message, p1, p2);
    if (err == kQueueTimeoutErr) {
      if (!self->ReadLines()) return 1;
      if (self->RowsDone()) wait = kWaitForever;
      continue;
    }
    if (err != noErr) {
      // An aborted task is an ordinary way to end and leaves the error text as it was.
      if (err != kTaskAbortedErr) self->SetError("MPWaitOnQueue error " + Num(err));
      return err;
    }
    if (message == kExitMessage) return 0;
    if (message == MFilePreviewReadTask::kID) {
      // p1 is the bare pointer that Init queued; the service keeps the request alive in mRequests.
      // A request that arrives while rows remain replaces the file being read.
      if (!self->ReadFileHeader(static_cast<const MFilePreviewReadTask*>(p1))) return 1;
      // The short wait starts the row reading: the next timeout leads to ReadLines.
      wait = self->RowsDone() ? SInt32(kWaitForever) : SInt32(kRowWaitMilliseconds);
    }
  }
}

// Reads exactly count bytes or fails. A range outside the fork is refused before reading, with the
// caller's text as the error; a failed or short read reports an error number instead.
bool MFilePreviewThread::ReadAt(SInt64 position, void* buffer, SInt64 count, const char* what) {
  // Compares count with the bytes left rather than adding it to position, so a huge length from
  // the file cannot overflow the sum.
  if (position < 0 || count < 0 || position > mForkSize || count > mForkSize - position) {
    SetError(std::string(what));
    return false;
  }
  ByteCount got = 0;
  const OSErr err = FSReadFork(mFork, fsFromStart, position, ByteCount(count), buffer, &got);
  if (err != noErr || SInt64(got) != count) {
    // A short read that came without an error code is reported as end of file.
    SetError("FSReadFork failed. Error " + Num(err != noErr ? err : eofErr));
    return false;
  }
  return true;
}

bool MFilePreviewThread::ReadFileHeader(const MFilePreviewReadTask* task) {
  // Nothing of an earlier file stays visible.
  mHeaderReady.store(false, std::memory_order_release);
  // The range goes back to 0 to 1 with nothing done, so progress reads 0 percent until
  // SetPreviewProportions sets the real rows.
  mNextRow.store(0, std::memory_order_release);
  mFirstRow.store(0, std::memory_order_release);
  mLastRow.store(1, std::memory_order_release);
  CloseFork();
  SetError("");
  if (task == nullptr) {
    SetError("no read task");
    return false;
  }
  FSRef ref = task->mRef;
  // If the reference could not be made when the request was built, it is tried once more here.
  OSErr err = task->mHasRef ? noErr : FSpMakeFSRef(&task->mSpec, &ref);
  if (err == noErr) err = FSOpenFork(&ref, task->mForkName.length, task->mForkName.unicode, fsRdPerm, &mFork);
  if (err != noErr) {
    SetError("FSOpenFork failed. Error " + Num(err));
    return false;
  }
  mForkOpen = true;
  err = FSGetForkSize(mFork, &mForkSize);
  if (err != noErr) {
    SetError("FSGetForkSize failed. Error " + Num(err));
    return false;
  }
  mPreviewWidth = task->mWidth;
  mPreviewHeight = task->mHeight;
  mPreviewRowBytes = task->mRowBytes;
  mPlaneCount = task->mChannelCount;
  mDest = task->mBuffer;
  if (mPreviewHeight <= 0) {
    SetError("mPreviewBufferHeight <= 0 " + Num(mPreviewHeight));
    return false;
  }
  // SampleLine writes up to the preview width in each row, so a row stride smaller than that would
  // let rows run into each other.
  if (mPreviewWidth <= 0 || mPreviewRowBytes < mPreviewWidth || mPlaneCount <= 0 || mDest == nullptr) {
    SetError("bad preview buffer");
    return false;
  }
  // Clears all planes, alpha included. The margins beside a non-square image are not written
  // later, so they stay fully transparent.
  std::memset(mDest, 0, size_t(mPreviewRowBytes) * size_t(mPreviewHeight) * size_t(mPlaneCount));
  // The order matters: ReadHeader finds the row size, compression and data start that the offset
  // table needs, and the proportions need the image size.
  if (!ReadHeader() || !LoadCompositeOffsetTable()) return false;
  SetPreviewProportions();
  // Set last and with release order, so a thread that sees true through an acquire load also sees
  // the finished mode, palette and row range.
  mHeaderReady.store(true, std::memory_order_release);
  return true;
}

bool MFilePreviewThread::ReadHeader() {
  // A file shorter than the head buffer is read as far as it goes; the check for the 26 header
  // bytes below then decides.
  mHeadSize = SInt32(std::min<SInt64>(mForkSize, kHeaderBytes));
  if (!ReadAt(0, mHead, mHeadSize, "FSReadFork failed. Error -39")) return false;
  if (mHeadSize < 26 || std::memcmp(mHead, "8BPS", 4) != 0) {
    SetError("not a photoshop file");
    return false;
  }
  if (Get16(mHead + 4) != 1) {
    SetError("odd version. " + Hex(mHead[4]) + " " + Hex(mHead[5]));
    return false;
  }
  const SInt32 channels = Get16(mHead + 12);
  // Height comes before width in the file. Both are held in 64 bits, so the products made from
  // them further on do not overflow.
  const SInt64 height = Get32(mHead + 14);
  const SInt64 width = Get32(mHead + 18);
  const SInt32 depth = Get16(mHead + 22);
  const SInt32 colourMode = Get16(mHead + 24);
  if (channels < 1 || channels > kMaxChannels) {
    SetError("odd channel count [" + Num(channels) + "]");
    return false;
  }
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    SetError("odd image size [" + Num(width) + " x " + Num(height) + "]");
    return false;
  }
  if (depth != 1 && depth != 8 && depth != 16) {
    SetError("odd depth [" + Num(depth) + "]");
    return false;
  }
  // The mode says how GetImageRef will colour the planes; primary is the number of colour channels
  // that come before any extra ones. Only grey and RGB get a separate mode for 16-bit files. In
  // multichannel files all channels count as primary, so none is left over for transparency.
  PixelMode mode;
  SInt32 primary;
  switch (colourMode) {
    case 0: mode = kImageModeBitmap; primary = 1; break;
    case 1:
    case 10: mode = depth == 16 ? kImageModeGray16 : kImageModeGrayScale; primary = 1; break;
    case 2: mode = kImageModeIndexedColor; primary = 1; break;
    case 4: mode = kImageModeCMYKColor; primary = 4; break;
    case 5: mode = kImageModeHSLColor; primary = 3; break;
    case 6: mode = kImageModeHSBColor; primary = 3; break;
    case 7: mode = kImageModeMultichannel; primary = channels; break;
    case 8: mode = kImageModeMultitone; primary = 1; break;
    case 9: mode = kImageModeLabColor; primary = 3; break;
    case 3:
    case 11: mode = depth == 16 ? kImageModeRGB48 : kImageModeRGBColor; primary = 3; break;
    default: SetError("odd colorMode [" + Num(colourMode) + "]"); return false;
  }
  // ReadLines reads channels 0 to primary - 1, so all of them must exist in the file.
  if (primary > channels) {
    SetError("odd channel count [" + Num(channels) + "]");
    return false;
  }
  mDepth = depth;
  mFileChannels = channels;
  mPrimaryChannels = primary;
  mImageWidth = width;
  mImageHeight = height;
  // Rounded up to whole bytes: a 1-bit row of 10 pixels takes (10 + 7) / 8 = 2 bytes.
  mFileRowBytes = (SInt64(depth) * width + 7) / 8;
  mPixelInfo.dpi = 72.0;
  mPixelInfo.bounds = CRect(0, 0, double(height), double(width));
  mPixelInfo.mode = mode;
  mPixelInfo.loPlane = 0;
  mPixelInfo.hiPlane = channels - 1;
  mPixelInfo.colBytes = (depth + 7) / 8;
  mPixelInfo.rowBytes = SInt32(mFileRowBytes);
  // A plane can exceed 32 bits: 300000 rows of 600000 bytes are 180 billion, so the value is
  // capped.
  mPixelInfo.planeBytes = SInt32(std::min<SInt64>(mFileRowBytes * height, INT32_MAX));

  // Colour mode data: the palette of an indexed image.
  UInt8 word[10];
  SInt64 position = 26;
  if (!ReadAt(position, word, 4, "Moved file pointer to bad position when reading the colour mode data"))
    return false;
  const SInt64 modeDataLength = Get32(word);
  std::memset(mPalette, 0, sizeof mPalette);
  if (mode == kImageModeIndexedColor) {
    // A palette longer than the buffer is not read and the entries stay zero; position still moves
    // past it by its stated length.
    if (modeDataLength <= kPaletteSize && !ReadAt(position + 4, mPalette, modeDataLength, "FSReadFork failed. Error -39"))
      return false;
  } else if (modeDataLength != 0) {
    SetError("Duotone files not supported");  // noted; the read goes on
  }
  // The 4 is the length word itself. A length that points past the end is caught by the next
  // ReadAt.
  position += 4 + modeDataLength;

  // Image resources, skipped.
  if (!ReadAt(position, word, 4,
              ("Moved file pointer to bad position (" + Num(position) +
               ") when reading weechunk. imageResourceLength = " + Num(modeDataLength)).c_str()))
    return false;
  const SInt64 resourceLength = Get32(word);
  position += 4 + resourceLength;

  // The layer and mask section: a negative layer count says that the
  // composite's first extra channel is its transparency.
  if (!ReadAt(position, word, 10,
              ("Moved file pointer to bad position (" + Num(position) +
               ") when reading weechunk. imageResourceLength = " + Num(resourceLength)).c_str()))
    return false;
  const SInt64 sectionLength = Get32(word);
  const SInt64 layerInfoLength = Get32(word + 4);
  const SInt16 layerCount = SInt16(Get16(word + 8));
  // The ten bytes are read even when the section is empty, and then the later ones belong to the
  // data behind it. The lengths are therefore checked before the layer count is believed. A count
  // stored as FF FF reads as -1 and marks transparency, provided that a channel exists beyond the
  // primary ones.
  mMergedAlpha = sectionLength >= 10 && layerInfoLength >= 2 && layerCount < 0 && mFileChannels > mPrimaryChannels;
  position += 4 + sectionLength;

  if (!ReadAt(position, word, 2, "Moved file pointer to bad position when reading mCompressionFlag")) return false;
  mCompression = Get16(word);
  // 0 means raw rows and 1 means PackBits rows; ReadLines chooses its reader by this value.
  if (mCompression != 0 && mCompression != 1) {
    SetError("odd compression [" + Num(mCompression) + "]");
    return false;
  }
  mDataStart = position + 2;
  return true;
}

bool MFilePreviewThread::LoadCompositeOffsetTable() {
  // PackBits can make a row longer, by one byte per 128 at worst, so that much and 128 spare bytes
  // are added. ReadRLELine uses the resulting size as its limit for a packed row: 300 bytes give
  // 300 + 3 + 128 = 431.
  const SInt64 lineBytes = mFileRowBytes + (mCompression == 1 ? (mFileRowBytes + 127) / 128 + 128 : 0);
  try {
    mLine.assign(size_t(lineBytes), 0);
    // One byte per pixel whatever the depth, since SampleLine reduces each sample to that.
    mSamples.assign(size_t(mImageWidth), 0);
  } catch (const std::bad_alloc&) {
    SetError("MPAllocateAligned could not allocate enough mem for the line buffer");
    return false;
  }
  mRowOffsets.clear();
  if (mCompression != 1) return true;
  // One 16-bit byte count per row of every channel; the table must lie in
  // the file before anything is allocated for it.
  const SInt64 entries = mImageHeight * mFileChannels;
  const SInt64 tableBytes = entries * 2;
  if (tableBytes > mForkSize - mDataStart) {
    SetError("FSReadFork failed to read the offset table. Error " + Num(eofErr));
    return false;
  }
  std::vector<UInt8> table;
  try {
    table.resize(size_t(tableBytes));
    // One entry more than there are rows, so the length of the last row is also the difference of
    // two neighbours.
    mRowOffsets.resize(size_t(entries) + 1);
  } catch (const std::bad_alloc&) {
    SetError("MPAllocateAligned could not allocate enough mem for the mCompositeOffsetTableSize");
    return false;
  }
  if (!ReadAt(mDataStart, table.data(), tableBytes, "FSReadFork failed to read the offset table. Error -39"))
    return false;
  // The table holds lengths, and the running sum turns them into file positions. With data
  // starting at 100 and two rows of 10 and 20 bytes, the table takes 4 bytes and the offsets
  // become 104, 114 and 134.
  SInt64 offset = mDataStart + tableBytes;
  for (SInt64 i = 0; i < entries; ++i) {
    mRowOffsets[size_t(i)] = offset;
    offset += Get16(table.data() + i * 2);
  }
  mRowOffsets[size_t(entries)] = offset;
  return true;
}

// Fits the image to the canvas by its longer side and centres it along the other. An image of 4000
// x 3000 gets scale 0.032 and 3000 * 128 / 4000 = 96 rows, from row 16 up to but not including
// 112. Portrait and square images fill the height and are centred by column.
void MFilePreviewThread::SetPreviewProportions() {
  SInt64 first = 0, last = mPreviewHeight;
  mFirstColumn = 0;
  mLastColumn = mPreviewWidth;
  if (mImageWidth > mImageHeight) {
    mScale = double(mPreviewWidth) / double(mImageWidth);
    // At least one row, however thin the image.
    const SInt64 rows = std::clamp<SInt64>(mImageHeight * mPreviewWidth / mImageWidth, 1, mPreviewHeight);
    first = (mPreviewHeight - rows) / 2;
    last = first + rows;
  } else {
    mScale = double(mPreviewHeight) / double(mImageHeight);
    const SInt64 columns = std::clamp<SInt64>(mImageWidth * mPreviewHeight / mImageHeight, 1, mPreviewWidth);
    mFirstColumn = SInt32((mPreviewWidth - columns) / 2);
    mLastColumn = SInt32(mFirstColumn + columns);
  }
  mFirstRow.store(SInt32(first), std::memory_order_release);
  // Work starts at the first image row; the margin above it needs no reading and does not count
  // towards progress.
  mNextRow.store(SInt32(first), std::memory_order_release);
  mLastRow.store(SInt32(last), std::memory_order_release);
}

bool MFilePreviewThread::ReadRawLine(SInt32 channel, SInt64 fileRow) {
  // Channels are stored one after another, each with all its rows. For channel 1, row 2 of an
  // image 100 rows high, 102 rows come before it.
  const SInt64 position = mDataStart + (SInt64(channel) * mImageHeight + fileRow) * mFileRowBytes;
  if (position > mForkSize || mFileRowBytes > mForkSize - position) {
    SetError("FSReadFork hit eof reading channel " + Num(channel) + " in ReadRawLine");
    return false;
  }
  ByteCount got = 0;
  const OSErr err = FSReadFork(mFork, fsFromStart, position, ByteCount(mFileRowBytes), mLine.data(), &got);
  if (err != noErr) {
    SetError("FSReadFork failed (" + Num(err) + ") in ReadRawLine");
    return false;
  }
  return true;
}

bool MFilePreviewThread::ReadRLELine(SInt32 channel, SInt64 fileRow) {
  // The offset table runs through the rows in the same channel-by-channel order as the data.
  const size_t index = size_t(SInt64(channel) * mImageHeight + fileRow);
  const SInt64 position = mRowOffsets[index];
  const SInt64 count = mRowOffsets[index + 1] - position;
  // An empty row is refused as well as an oversized one, which also bounds the temporary buffer
  // below.
  if (count <= 0 || count > SInt64(mLine.size())) {
    SetError("ReadRLELine bad compression line count (" + Num(count) + "). Channel " + Num(channel));
    return false;
  }
  if (position > mForkSize || count > mForkSize - position) {
    SetError("FSReadFork bad position (" + Num(position) + "). Channel " + Num(channel));
    return false;
  }
  std::vector<UInt8> packed(static_cast<size_t>(count));
  ByteCount got = 0;
  const OSErr err = FSReadFork(mFork, fsFromStart, position, ByteCount(count), packed.data(), &got);
  if (err != noErr) {
    SetError("FSReadFork failed (" + Num(err) + ") in ReadRLELine");
    return false;
  }
  // A row that unpacks short keeps zero for the rest; a run that would go
  // past the row is cut at its end.
  std::fill(mLine.begin(), mLine.end(), 0);
  // The output limit is the true row size, not the size of mLine, which has room for packing
  // overhead.
  packbits::Unpack(packed.data(), packed.size(), mLine.data(), size_t(mFileRowBytes));
  return true;
}

void MFilePreviewThread::SampleLine(UInt8* plane, SInt32 previewRow) {
  // The stored row as one byte per pixel: 16-bit samples keep their high
  // byte; 1-bit pixels become indices into black (set bit) and white.
  const SInt64 w = mImageWidth;
  if (mDepth == 8) {
    std::memcpy(mSamples.data(), mLine.data(), size_t(w));
  } else if (mDepth == 16) {
    // Samples are stored high byte first, so the even bytes are the high ones.
    for (SInt64 j = 0; j < w; ++j) mSamples[size_t(j)] = mLine[size_t(j * 2)];
  } else {
    // The leftmost pixel is the top bit of its byte. The final flip turns a set bit into index 0,
    // matching the black and white table in GetImageRef.
    for (SInt64 j = 0; j < w; ++j) mSamples[size_t(j)] = UInt8(((mLine[size_t(j / 8)] >> (7 - j % 8)) & 1) ^ 1);
  }
  // The scale as a 16.16 fixed-point step. At scale 0.032 it is 2097, and adding 32768 rounds to
  // the nearest column: pixel 15 still lands in column 0 and pixel 16 in column 1.
  const SInt64 step = SInt64(mScale * 65536.0);
  UInt8* row = plane + size_t(previewRow) * size_t(mPreviewRowBytes);
  for (SInt64 j = 0; j < w; ++j) {
    const SInt64 column = mFirstColumn + ((j * step + 32768) >> 16);
    // Columns never go down as j grows, so the first one past the edge ends the row. With a width
    // of 4000, pixels from 3985 on round to column 128 and are dropped.
    if (column >= mLastColumn) break;
    // Several pixels may fall on one column, and the last one stays. Nothing is averaged.
    row[column] = mSamples[size_t(j)];
  }
}

// Reads one preview row in all its planes, then publishes it. It also returns true when there is
// nothing to do; false means a read failed, and the row then stays unpublished.
bool MFilePreviewThread::ReadLines() {
  const SInt32 r = mNextRow.load(std::memory_order_relaxed);
  const SInt32 first = mFirstRow.load(std::memory_order_relaxed);
  if (!mHeaderReady.load(std::memory_order_relaxed) || r >= mLastRow.load(std::memory_order_relaxed)) return true;
  // Maps the preview row back to a stored row: with first row 16 and scale 0.032, row 17 gives 1 /
  // 0.032 = 31.25, so stored row 31. The minimum keeps rounding from going past the last row.
  const SInt64 fileRow = std::min<SInt64>(SInt64(std::floor(double(r - first) / mScale)), mImageHeight - 1);
  const size_t planeBytes = size_t(mPreviewRowBytes) * size_t(mPreviewHeight);
  // The buffer holds the colour channels (at most four) and the alpha plane.
  const SInt32 colourPlanes = std::min(mPrimaryChannels, std::min<SInt32>(4, mPlaneCount - 1));
  const SInt32 alphaPlane = colourPlanes;
  const SInt32 planes = colourPlanes + (mMergedAlpha ? 1 : 0);
  for (SInt32 p = 0; p < planes; ++p) {
    // The plane after the colours takes the first extra channel, which the header marked as the
    // composite's transparency.
    const SInt32 channel = p < colourPlanes ? p : mPrimaryChannels;
    const bool ok = mCompression == 1 ? ReadRLELine(channel, fileRow) : ReadRawLine(channel, fileRow);
    if (!ok) return false;
    SampleLine(mDest + planeBytes * size_t(p), r);
  }
  // Without stored transparency the row is made opaque, but just across the image's columns, so
  // the side margins stay clear.
  if (!mMergedAlpha && alphaPlane < mPlaneCount) {
    UInt8* row = mDest + planeBytes * size_t(alphaPlane) + size_t(r) * size_t(mPreviewRowBytes);
    std::memset(row + mFirstColumn, 255, size_t(mLastColumn - mFirstColumn));
  }
  // Stored after the pixels with release order, so a thread that sees the new row number through
  // an acquire load also sees the row's bytes.
  mNextRow.store(r + 1, std::memory_order_release);
  return true;
}

// ---------------------------------------------------------------------------
// MFilePreviewService

MFilePreviewService::MFilePreviewService()
    : mPreviewWidth(kPreviewSide),
      mPreviewHeight(kPreviewSide),
      mBuffer(nullptr),
      mImage(nullptr),
      mBitsPerComponent(8),
      mComponents(0),
      mReadPosition(0),
      mBytesPerRow(-1),
      mInvertInks(false) {}

MFilePreviewService::~MFilePreviewService() {
  mTask.reset();  // ends the task before its buffer and requests go
  std::free(mBuffer);
  mRequests.clear();
  // The image's provider holds a bare pointer to this service, so nobody may draw the image after
  // this point.
  CGImageRelease(mImage);
}

// The first call builds the task and its buffer, and later calls reuse both. Each call only queues
// a request; header and rows are read by the task, and progress and errors are asked for
// separately.
SInt32 MFilePreviewService::Init(const CFileSpec& file) {
  if (!mTask) {
    auto task = std::make_unique<MFilePreviewThread>();
    const OSStatus err = task->Create();
    if (err != noErr) {
      Log("Create returned an error [" + Num(err) + "]");
      return 0;
    }
    SetPreviewCanvasSize(mPreviewWidth, mPreviewHeight);
    mBuffer = static_cast<UInt8*>(
        std::calloc(size_t(kPreviewPlanes) * size_t(mPreviewWidth) * size_t(mPreviewHeight), 1));
    if (mBuffer == nullptr) {
      Log("calloc failed for the preview buffer");
      return 2;
    }
    // Kept only once the buffer exists, so after a failed allocation the next call starts again
    // from the beginning.
    mTask = std::move(task);
  }
  const FSSpec& spec = file;
  auto request = std::make_unique<MFilePreviewReadTask>(spec, mBuffer, mPreviewWidth, mPreviewHeight,
                                                        mPreviewWidth, kPreviewPlanes);
  const OSStatus err = mTask->QueueMessage(MFilePreviewReadTask::kID, request.get(), nullptr);
  if (err != noErr) {
    Log("QueueMessage failed. Error " + Num(err));
    return 2;
  }
  // The task got a bare pointer and may use it at any later time, so the request is held until the
  // destructor has ended the task. Moving the owner does not move the request itself.
  mRequests.push_back(std::move(request));
  return 0;
}

SInt32 MFilePreviewService::PercentageComplete() const {
  return mTask ? mTask->PercentageComplete() : 100;
}

const char* MFilePreviewService::alphaInfoToString(CGImageAlphaInfo info) {
  switch (info) {
    case kCGImageAlphaNone: return "kCGImageAlphaNone";
    case kCGImageAlphaPremultipliedLast: return "kCGImageAlphaPremultipliedLast";
    case kCGImageAlphaPremultipliedFirst: return "kCGImageAlphaPremultipliedFirst";
    case kCGImageAlphaLast: return "kCGImageAlphaLast";
    case kCGImageAlphaFirst: return "kCGImageAlphaFirst";
    case kCGImageAlphaNoneSkipLast: return "kCGImageAlphaNoneSkipLast";
    case kCGImageAlphaNoneSkipFirst: return "kCGImageAlphaNoneSkipFirst";
    case kCGImageAlphaOnly: return "kCGImageAlphaOnly";
  }
  return "unknown";
}

// Builds the image on the first call after the header is ready and returns that same image from
// then on. No pixels are copied here: the callbacks fetch them when the image is drawn, so it can
// be made before the rows are read.
CGImageRef MFilePreviewService::GetImageRef() const {
  if (mImage != nullptr) return mImage;
  if (!mTask || !mTask->HeaderReady()) return nullptr;
  const SInt32 mode = mTask->GetPixelInfo().mode;
  CGColorSpaceRef space = nullptr;
  SInt32 components = 0;
  bool invert = false;
  switch (mode) {
    case kImageModeBitmap: {
      // Index 0 is black and 1 is white, as SampleLine writes them. This is the one mode without
      // an alpha component.
      const unsigned char greys[2] = {0, 255};
      CGColorSpaceRef grey = CGColorSpaceCreateDeviceGray();
      space = CGColorSpaceCreateIndexed(grey, 1, greys);
      CGColorSpaceRelease(grey);
      components = 1;
      break;
    }
    case kImageModeGrayScale:
    case kImageModeGray16: space = CGColorSpaceCreateDeviceGray(); components = 2; break;
    case kImageModeIndexedColor: {
      CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
      space = CGColorSpaceCreateIndexed(rgb, 255, mTask->GetPalette());
      CGColorSpaceRelease(rgb);
      // The count includes alpha: one index plus alpha here, three colours plus alpha for RGB,
      // four inks plus alpha for CMYK.
      components = 2;
      break;
    }
    case kImageModeRGBColor:
    case kImageModeRGB48: space = CGColorSpaceCreateDeviceRGB(); components = 4; break;
    case kImageModeCMYKColor: space = CGColorSpaceCreateDeviceCMYK(); components = 5; invert = true; break;
    // The modes without a colour space return before anything is created, so there is nothing to
    // release.
    case kImageModeHSLColor: Log("Cannot create a colour space for HSL"); return nullptr;
    case kImageModeHSBColor: Log("Cannot create a colour space for HSB"); return nullptr;
    case kImageModeMultichannel: Log("Cannot create a colour space for Multichannel"); return nullptr;
    case kImageModeMultitone: Log("Cannot create a colour space for Multitone"); return nullptr;
    case kImageModeLabColor: Log("Cannot create a colour space for Lab"); return nullptr;
    case kImageModeHexachrome: Log("Cannot create a colour space for Hexachrome"); return nullptr;
    default: Log("Unknown colour mode [" + Num(mode) + "]"); return nullptr;
  }
  if (space == nullptr) return nullptr;
  // The buffer holds one byte per sample whatever the file's depth, so the
  // image has 8 bits per component.
  mBitsPerComponent = 8;
  mComponents = components;
  mInvertInks = invert;
  // The length of an interleaved row as the provider delivers it, not of a row in the buffer: RGB
  // gives 128 * 4 = 512 bytes.
  mBytesPerRow = ((mBitsPerComponent * mPreviewWidth + 7) / 8) * components;
  // Alpha comes last and is not multiplied into the colours, which matches the order of the
  // planes.
  const CGImageAlphaInfo alpha = mode == kImageModeBitmap ? kCGImageAlphaNone : kCGImageAlphaLast;
  static const CGDataProviderCallbacks kCallbacks = {&MFilePreviewService::getBytes, &MFilePreviewService::skipBytes,
                                                     &MFilePreviewService::rewind, &MFilePreviewService::releaseInfo};
  CGDataProviderRef provider = CGDataProviderCreate(const_cast<MFilePreviewService*>(this), &kCallbacks);
  if (provider != nullptr) {
    mImage = CGImageCreate(size_t(mPreviewWidth), size_t(mPreviewHeight), size_t(mBitsPerComponent),
                           size_t(mBitsPerComponent * components), size_t(mBytesPerRow), space, alpha, provider,
                           nullptr, true, kCGRenderingIntentDefault);
  }
  if (mImage == nullptr) {
    char provided[32];
    std::snprintf(provided, sizeof provided, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(provider)));
    Log(std::string("CGImageCreate returned NULL. ") + "w=" + Num(mPreviewWidth) + ",h=" + Num(mPreviewHeight) +
        ",bitspercomponent=" + Num(mBitsPerComponent) + ",bitsperpixel=" + Num(mBitsPerComponent * components) +
        ",bytesPerRow=" + Num(mBytesPerRow) + ",alphaConstant = " + alphaInfoToString(alpha) +
        ",provider = " + provided);
  }
  // The image holds its own references to the provider and the colour space, so the ones made here
  // are given back whether or not it was created.
  CGDataProviderRelease(provider);
  CGColorSpaceRelease(space);
  return mImage;
}

// Turns the separate planes into interleaved pixels, continuing at mReadPosition. For RGB, byte
// 1030 is pixel 257, component 2, in row 2, and comes from mBuffer[2 * 16384 + 257]. Returns 0 at
// the end of the image or when there is nothing to read from.
size_t MFilePreviewService::ProvideImageData(unsigned char* buffer, size_t count) {
  if (buffer == nullptr || mComponents <= 0 || mBuffer == nullptr || !mTask) return 0;
  const size_t comps = size_t(mComponents);
  const size_t total = size_t(mPreviewHeight) * size_t(mBytesPerRow);
  if (mReadPosition >= total) return 0;
  const size_t n = std::min(count, total - mReadPosition);
  // Only rows the task has published are read; the others give zero.
  const size_t firstRow = size_t(std::max<SInt32>(0, mTask->FirstRow()));
  const size_t endRow = size_t(std::max<SInt32>(0, mTask->PublishedEndRow()));
  const size_t planeBytes = size_t(mPreviewWidth) * size_t(mPreviewHeight);
  for (size_t i = 0; i < n; ++i) {
    const size_t p = mReadPosition + i;
    const size_t pixel = p / comps;
    const size_t k = p % comps;
    const size_t row = pixel / size_t(mPreviewWidth);
    UInt8 v = 0;
    if (row >= firstRow && row < endRow) v = mBuffer[k * planeBytes + pixel];
    // CMYK is stored as the light left (255 no ink); the image wants ink.
    if (mInvertInks && k + 1 < comps) v = UInt8(255 - v);
    buffer[i] = v;
  }
  mReadPosition += n;
  return n;
}

void MFilePreviewService::Skip(size_t count) {
  const size_t total = mBytesPerRow > 0 ? size_t(mPreviewHeight) * size_t(mBytesPerRow) : 0;
  // The count is limited before it is added, so a very large skip cannot wrap around; the position
  // stops at the end of the image.
  mReadPosition = std::min(total, mReadPosition + std::min(count, total));
}

void MFilePreviewService::Reset() { mReadPosition = 0; }

// The info pointer is the service that GetImageRef gave to the provider; these static functions
// pass each call on to it.
size_t MFilePreviewService::getBytes(void* info, void* buffer, size_t count) {
  return static_cast<MFilePreviewService*>(info)->ProvideImageData(static_cast<unsigned char*>(buffer), count);
}
void MFilePreviewService::skipBytes(void* info, size_t count) { static_cast<MFilePreviewService*>(info)->Skip(count); }
void MFilePreviewService::rewind(void* info) { static_cast<MFilePreviewService*>(info)->Reset(); }
// Nothing to free: the service owns the buffer, and the provider merely borrows it.
void MFilePreviewService::releaseInfo(void*) {}
