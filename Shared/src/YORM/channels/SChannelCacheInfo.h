// One channel of the channel store: a rectangle of 1-, 8- or 16-bit samples
// whose bytes are its rows from top to bottom, each Rowbytes() long, packed
// end to end (1-bit samples most significant bit first, 16-bit samples two
// bytes in the order the writers deliver them).
//
// Every channel owns an area of Length() bytes in the store's disk-cache
// file, given when it is made.  It may in addition hold its bytes in a
// memory block of its own (it is then resident); a resident channel whose
// block is newer than its disk area is dirty.  Virtualise moves a resident
// channel out (writing it when dirty), UnVirtualise brings it back.  While a
// caller works on the block's address the channel is pinned (mLocked), so
// that a purge started by an allocation cannot take the block away.
//
// Every change of a channel's bytes passes MarkChanged, which sets the dirty
// flag of a resident channel and drops the store's cached histogram of it.
//
// Memory budget.  The blocks of resident channels, over every store of the
// process, are kept within a budget (ResidentBudget): a channel that can
// live in its disk area is not given a block beyond it (a new channel is
// made on disk, a reader or writer works on the disk area, a resized or
// rescaled channel is built on disk); only an operation that cannot work
// without the bytes in memory (GetChannelHndl) goes beyond it, after the
// image engines were asked to move channels out.  So the memory the store
// holds stays the same however large its images grow.
//
// Threads.  Tiles of an image are rendered on several threads at once, all
// of them reading channels, while an allocation on any thread may start the
// image engines' purge, which moves channels out of memory.  What may run
// on several threads at once, and what may not:
//
// - Reads of a channel's bytes (the rectangle reads, ReadChannelBytes,
//   pixel tests, a channelCache) on any number of threads at once.  A reader
//   pins a resident block for the length of its copy (ResidentBytes); a
//   channel is moved out of memory only while no reader holds it.
// - Residency on any thread at any time: bringing a channel in
//   (UnVirtualise), moving it out (Virtualise, the store's Purge and
//   PurgeSystemHandles) and the facts the purge asks for (IsResident,
//   InSystemMemory, HeldLength).  Each is done in one step under the
//   channel's own lock, and positioned reads and writes of the disk cache
//   under the store's lock of its stream.  A block read from the disk area
//   is installed only when no write reached the area meanwhile (see
//   ResidentBytes and UnVirtualise), so a channel may be brought in while it
//   is written.
// - Writing a channel's bytes (writes, fills, loads, whole-channel
//   procedures) on one thread at a time, and only while no other thread
//   reads that channel: a read beside a write could see a row half old and
//   half new.  Different channels may be written on different threads at
//   once.  The renderer only reads; the engine writes channels between
//   renders, on the thread that asked for the change.
// - Changing a channel's geometry (SetSize in its forms, Resize, scaling,
//   Transform, RecreateFromPath, reading its record) on one thread while no
//   other thread reads or writes that channel; the purge may still come.
//   The change claims the channel first: a block held pinned refuses a
//   change that would free or move it (CLoggingException "lockedInMem"),
//   and readers and writers on other threads are refused while the claim
//   lasts.  The purge leaves a claimed channel alone, and the new block,
//   area and dimensions are put in place in one step under the channel's
//   lock.
// - Creating and deleting channels, and reading a store from a stream,
//   change the store's map of channels: one thread, while no other uses the
//   store.
// The thread tests of the channel store and of the renderer run under
// ThreadSanitizer (scripts/build tsan), which fails on any race.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "channels/TImageEngineError.h"
#include "channels/TPixelBooleanOperation.h"
#include "foundation/CRect.h"
#include "foundation/LStreamable.h"
#include "pixels/LongRect.h"
#include "toolbox/MacTypes.h"

class CMatrix;
class CPath;
class CPixelEngine;
class CTile;
class ChannelHistogram;
class ILayerChannelSource;
class LStream;
class ScratchObj;
class channelCache;
class channelProc;
struct BufferInfo;
struct CTileStatus;
struct ProgressRate;

// Creation flags of a channel; kNewChannelZeroFill (the channel starts as 0
// instead of 0xFF) and kNewChannelWrittenByCaller are interpreted, the rest
// are kept and streamed.
//
// kNewChannelWrittenByCaller is a promise of the creator that it writes
// every byte of the channel before anything reads it: the channel then
// starts as zeros, which cost no pass over its bytes (a resident channel
// keeps the allocator's zeroed block; a disk area drops its storage).  The
// content is defined either way.  The flag applies to the creation only and
// is not kept in Flags().
typedef UInt32 TNewChannelFlags;
enum : UInt32 { kNewChannelZeroFill = 2, kNewChannelWrittenByCaller = 0x40000000 };

// Version of the Photoshop channel export (not used by the export itself).
typedef SInt32 TPhotoShopExportVersion;

// Where the old pixels sit in a resized canvas: 0 to 8, row-major positions
// of a 3 x 3 grid (0 top left ... 8 bottom right); other values act as 8.
typedef SInt32 TCanvasAnchor;

// A work buffer of at most 524,288 bytes from mem::alloc: `size` is capped
// there and halved after each failed allocation; the size obtained is left
// in `size`.  Null (and size 0) when nothing can be had; never throws.  The
// caller frees the buffer with mem::free.
unsigned char* ApplyForMem(SInt32& size);

// Combines `rows` rows of `rowLength` source bytes (each first mapped
// through `table`, skipped when the table is the identity) into the
// destination rows with `op`; an unknown op changes nothing.
void TransferGSPixelsWithOp(SInt32 rowLength, SInt32 rows, const unsigned char* src, const unsigned char* table,
                            unsigned char* dst, SInt32 srcStride, SInt32 dstStride, TPixelBooleanOperation op);

class SChannelCacheInfo : public LStreamable {
public:
  // Flags of UnVirtualise.
  enum : UInt32 {
    kUnVirtualisePurge = 1,         // ask the engines to purge, then try once more
    kUnVirtualiseSystemMemory = 4,  // the block may come from system temporary memory
  };
  // Tag of the channel record.
  static constexpr UInt32 kRecordTag = 'CC03';

  // An empty record of `owner` (width, height, depth 0, no area, flags 1).
  explicit SChannelCacheInfo(ScratchObj* owner);
  SChannelCacheInfo(const SChannelCacheInfo&) = delete;
  // Frees the block (nothing is written back) and the curve, and releases
  // the channel's area in the store.  Never throws.
  ~SChannelCacheInfo() override;

  // ---- Model --------------------------------------------------------------

  // Sets up a new channel: validates the dimensions (CLoggingException
  // "Init": "Illegal width/height/depth on channel dimension"; depths other
  // than 1, 8 and 16 and channels beyond 2 GB are refused too), places it in
  // the cache file, takes a memory block when `inMemory` asks and memory
  // allows, otherwise fills its disk area, and records the area in the store.
  // The content is 0xFF, or 0 with kNewChannelZeroFill; a channel made with
  // kNewChannelWrittenByCaller is 0 until its creator writes it.  A failure to fill
  // the disk area throws; the store then does not register the channel.
  // `scale`, `data`, `x` and `y` are the preview hook's and not used.
  void Init(SInt32 width, SInt32 height, SInt32 depth, LStream* cacheStream, TNewChannelFlags flags,
            bool inMemory, double scale, unsigned char* data, SInt32 x, SInt32 y);
  // Reads a channel record from `stream` (see read) for the cache stream
  // `cache` and records its area in the store.
  void Init(LStream& stream, LStream* cache);

  // Width and row bytes; the length is left alone.
  void SetWidth(SInt32 width);
  // New dimensions without the content (both at least 1, else
  // CLoggingException "SetSize": "called with illegal dimensions").  An
  // unpinned resident channel loses its block unsaved.  A longer channel gets
  // a new disk area (the old one stays recorded); answers the result of
  // RepositionChannelOnScratch, else 0.
  SInt32 SetSize(SInt32 width, SInt32 height);
  // Changes the byte capacity of the memory block of a resident channel;
  // when that fails, or for a channel on disk, the channel is moved out and
  // the cache file extended to `length` bytes.  Answers whether the channel
  // had to be moved out.  Length and dimensions are the caller's to set.
  bool Resize(SInt32 length);
  // A curve is copied (256 bytes); null removes the channel's curve.
  void AttachCurve(const unsigned char (*curve)[256]);
  // Writes bytes at a channel offset: into the block of a resident channel
  // (which becomes dirty), else into the disk area.  A range past the
  // channel's end throws CLoggingException "write" ("channel o/flow...");
  // a negative offset or length writes nothing.
  void write(SInt32 offset, SInt32 length, const unsigned char* bytes);
  // Positioned write and read at an absolute offset of the cache file; the
  // stream's marker is kept.  Stream failures (short reads and writes
  // included) pass on.
  void WriteToCache(SInt32 fileOffset, const unsigned char* bytes, SInt32 length) const;
  // Makes `length` bytes of the cache file at `fileOffset` zeros.
  void ZeroCache(SInt32 fileOffset, SInt32 length) const;
  void ReadFromCache(SInt32 fileOffset, unsigned char* bytes, SInt32 length) const;

  SInt32 Width() const { return mWidth; }
  SInt32 Height() const { return mHeight; }
  SInt32 Depth() const { return mDepth; }
  SInt32 GetOffset() const { return mScratchOffset; }
  SInt32 Rowbytes() const { return mRowBytes; }
  SInt32 Length() const { return mChannelLength; }
  TNewChannelFlags Flags() const { return mFlags; }
  const unsigned char* Curve() const { return mCurve; }
  // Residency facts, each read under the channel's lock: another thread
  // may be bringing the channel in or moving it out meanwhile.
  bool IsResident() const;
  bool IsDirty() const;
  bool IsLocked() const;
  bool InSystemMemory() const;
  // Length() when the channel's block is held now (with heapOnly, only a
  // block that is not in system temporary memory), else 0; one locked step.
  SInt32 HeldLength(bool heapOnly) const;
  ScratchObj* Owner() const { return mOwner; }
  LStream* CacheStream() const { return mCacheStream; }

  class ResidentBytes;
  // Brings the channel into memory (UnVirtualise(kUnVirtualisePurge)) and
  // pins its block in the same locked step, for as long as the answer
  // lives: no purge, on this thread or another, can take the block away
  // meanwhile.  Null when the channel could not be brought into memory.
  // The caller may write into the block (through address()), so the
  // channel counts as changed.
  std::unique_ptr<ResidentBytes> GetChannelHndl() const;
  // Sets or clears the pin that keeps the block in memory.
  void lock(bool locked) const;
  // Whether the block is pinned: by lock, by a reader, or by a change of
  // the channel's geometry at work.
  bool IsPinned() const;

  // ---- Memory budget (over every store of the process) -----------------------

  // Bytes of channel blocks held in memory now.
  static SInt64 ResidentBytesEverywhere();
  // The budget: the value set last, else the environment's
  // KELVANE_CHANNEL_MEMORY in MiB (1 to 1048576), else 64 MiB.
  static SInt64 ResidentBudget();
  // Sets the budget; 0 or less goes back to the default.
  static void SetResidentBudget(SInt64 bytes);
  // Whether `bytes` more may be held within the budget.
  static bool WithinBudget(SInt64 bytes);
  // Takes `bytes` of the budget for a block about to be made, or answers
  // false and takes nothing when they do not fit.  The check and the taking
  // are one step, so that readers on several threads cannot all pass the
  // check before the first of them counts its block.  What is taken is
  // handed back with ReturnBudget, or handed to a channel's count when the
  // block becomes its own.
  static bool ReserveBudget(SInt64 bytes);
  static void ReturnBudget(SInt64 bytes);

  // Notes that the channel's bytes changed: a resident channel becomes
  // dirty, and the store forgets its histogram.
  void MarkChanged() const;

  // Copies channel bytes [offset, offset + length) from wherever they are
  // (block or disk area) into `dst`, or the reverse; a range outside the
  // channel throws CLoggingException.  Neither changes residency.
  void ReadChannelBytes(SInt32 offset, SInt32 length, unsigned char* dst) const;
  void WriteChannelBytes(SInt32 offset, SInt32 length, const unsigned char* src) const;
  // Sets channel bytes [offset, offset + length) to `value`.
  void FillChannelBytes(SInt32 offset, SInt32 length, unsigned char value) const;
  // Copies the first min(Length(), source.Length()) bytes of `source` into
  // this channel, wherever either holds its bytes.
  void CopyContentFrom(const SChannelCacheInfo& source) const;

  // What a scope of ResidentBytes does with the channel's bytes.
  enum class Access { kRead, kWrite };

  // Holds the address of a resident channel's block for one scope and pins
  // the channel meanwhile; address() is null when the channel is not
  // resident.  The pin state found at construction is restored.
  //
  // A writer (Access::kWrite) of a resident channel makes it dirty at once,
  // while it holds the block, so that a purge after the scope writes the
  // change out.  A writer of a channel on disk writes its disk area: it is
  // counted as a writer of the area until the scope ends, and a block read
  // from the area by another thread meanwhile is not installed.
  class ResidentBytes {
  public:
    explicit ResidentBytes(const SChannelCacheInfo& channel, Access access = Access::kRead);
    // Brings the channel in first (UnVirtualise with `bringIn`) and pins the
    // block in the same step as it finds it; no address when the channel
    // could not be had in memory.  A writer that gets no address writes
    // nothing through it.
    ResidentBytes(const SChannelCacheInfo& channel, Access access, UInt32 bringIn);
    ~ResidentBytes();
    ResidentBytes(const ResidentBytes&) = delete;
    ResidentBytes& operator=(const ResidentBytes&) = delete;
    unsigned char* address() const { return mAddress; }

  private:
    const SChannelCacheInfo& mChannel;
    unsigned char* mAddress;
    bool mWritesArea;
  };

  // ---- Preview hook (this channel kind keeps no preview) -------------------

  virtual SInt32 PurgePreview();
  virtual SInt32 AppMemHeldInPreviewCache() const;
  virtual SInt32 GetPreviewData(SInt32 x, SInt32 y, SInt32 scale, const CRect* rect, CTile& tile) const;
  virtual double GetPreviewScale() const;
  virtual SInt32 GetPreviewX() const;
  virtual SInt32 GetPreviewY() const;
  virtual void RebuildPreview();
  virtual void SetPreviewScale(double scale);
  virtual void UpdatePreview();
  virtual void Reset();
  // Places the channel in the cache file: a free gap, or new space at the
  // 512-aligned end of the file.  Growth beyond 2 GB throws CLoggingException
  // and leaves the channel unplaced.  The arguments are not used.
  virtual void InitDiskCacheOffset(double scale, unsigned char* data, SInt32 x, SInt32 y);
  virtual void WritePreviewCache(SInt32 offset, SInt32 length, const unsigned char* bytes);
  virtual void SetPreviewOffset(SInt32 x, SInt32 y);

  // ---- Residency ----------------------------------------------------------

  // Moves a resident, unpinned channel out of memory (writing it first when
  // dirty); answers the bytes freed, or 0.  A failed write leaves it
  // resident and dirty and passes on.
  SInt32 Virtualise();
  // Brings the channel into memory; answers whether it is resident.  Lack
  // of memory answers false; a failed read passes on with nothing changed.
  // The disk area is read outside the channel's lock, and the block is
  // installed only when nothing wrote the area meanwhile (no writer of the
  // area at work, no write-out).  Writes that ended meanwhile have the area
  // read again, a few times.  A writer still at work, or an area that keeps
  // changing, answers false as for lack of memory; with kUnVirtualisePurge
  // the reader instead waits for the writers at work to end and reads the
  // area under the lock (unless its own thread is writing an area: then
  // false).
  bool UnVirtualise(UInt32 flags) const;
  // Virtualise when the channel's block is of the kind asked for (in system
  // temporary memory or not): the look at the block and the move are one
  // locked step.  The bytes freed, or 0.
  SInt32 VirtualiseIfIn(bool systemMemory);
  // A channel held in system temporary memory is written out and freed.
  void PurgeSystemHandle();
  SInt32 Purge() const { return 0; }
  // Copies the rectangle `from` of the channel's block into the memory
  // block `toBlock` at `to` (rows toRowBytes apart); nothing when the
  // channel is not resident.  Whole bytes: column c starts at byte
  // (c * depth) >> 3.  Rectangles that reach outside the channel or the
  // destination block throw CLoggingException.
  void CopyRect(const CRect& from, const CRect& to, SInt32 toRowBytes, void* toBlock) const;
  // The same from the channel's disk area into a plain buffer.
  void CopyRectFromScratch(const CRect& from, const CRect& to, SInt32 toRowBytes, char* toBuffer) const;
  // Gives the channel a new cache area of `length` bytes (the store's
  // RepositionChannel); the old one stays recorded.
  SInt32 RepositionChannelOnScratch(SInt32 length);

  // ---- Record stream and whole-channel transfers -----------------------------

  // Channel record: 'CC03', length, width, height, depth, area offset (32
  // bits each), flags (16 bits), curve length (0 or 256) and the curve.
  // Writing first flushes dirty bytes to the disk area.  Reading checks
  // every value before it is used (CLoggingException "read"); the record
  // does not become resident.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // Photoshop channel data: compression 1 (PackBits), one 16-bit packed
  // length per row, the packed rows; compression 0 alone for a channel
  // without rows, and compression 0 followed by the raw rows when a packed
  // row could pass a 16-bit count.  Answers the bytes written.
  SInt32 ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const;
  // Packs every row into `out`; counts[row] receives its packed length as a
  // big-endian 16-bit value.  A row whose packed length could pass a signed
  // 16-bit count throws CLoggingException "Compress" before anything is
  // written.
  void Compress(SInt16* counts, LStream& out) const;
  // Fills the channel from channel `channelIndex` of the file's current
  // layer.  The data is laid into the channel row by row: exactly Height()
  // rows of Rowbytes() bytes, excess cut off and missing bytes set to 0,
  // never past the channel's disk area.  A resident channel becomes dirty.
  // Answers the file's success flag; a failure becomes CLoggingException
  // "load".
  bool load(ILayerChannelSource& file, SInt32 channelIndex, ProgressRate& progress);

  // ---- Rectangle reads ------------------------------------------------------
  //
  // Rectangles are in channel pixels.  The part of a rectangle that lies
  // outside the channel is not read: the destination bytes that stand for
  // it keep their values.

  // Copies r (top, left, width and height truncated) into dst, rows
  // dstRowBytes apart (0: packed); written := rows * dstRowBytes.  8-bit
  // channels read through their curve.  Unless dontLoad, a channel on disk
  // is first made resident when memory allows.  Answers 0.
  SInt32 GetDataFromRect(unsigned char* dst, const CRect& r, SInt32& written, SInt32 dstRowBytes,
                         bool dontLoad) const;
  // The same through an opacity fade (towards 255, or towards 0 when
  // whiteIsZero) and then the curve.
  SInt32 GetDataFromRectWithOpacity(unsigned char* dst, const CRect& r, SInt32& written,
                                    unsigned char opacity, bool whiteIsZero, SInt32 dstRowBytes,
                                    bool dontLoad) const;
  // One byte per pixel into component `plane` of an interleaved buffer.
  SInt32 GetInterleavedDataFromRect(const BufferInfo& info, SInt32 plane) const;
  SInt32 GetInterleavedDataFromRect(unsigned char* dst, const CRect& r, SInt32 dstRowBytes,
                                    SInt32 dstColBytes) const;
  // Whether pixel (x, y) is set; false outside the channel.
  bool PixelOn(SInt32 x, SInt32 y) const;
  // The byte that holds pixel (x, y); 0 outside the channel.
  unsigned char GetByte(SInt32 x, SInt32 y) const;
  // A walk over the channel in full-width strips sized to the memory that
  // can be had; each strip is a new mem::alloc block owned by the caller,
  // null at the end.
  SInt32 GetChannelTileStatus(const CRect& r, CTileStatus& status);
  unsigned char* GetNextChannelTile(CTileStatus& status);
  // *out := a new read-only stream over r (rows of rowLength bytes), owned
  // by the caller.
  SInt32 GetChannelStream(const CRect& r, LStream** out, SInt32 rowLength, unsigned char option) const;
  SInt32 GetChannel(CPixelEngine* engine) const;
  void LockDownAndUpdatePreview();

  // ---- Rectangle writes -----------------------------------------------------
  //
  // The writes never make a channel resident: a resident channel receives the
  // bytes in its block (and becomes dirty), one on disk in its disk area.

  // Rows of r receive lineBytes from src + k * srcRowBytes, complemented
  // when invert.  Answers rows * srcRowBytes, 0 when r lies outside; an area
  // that passes the channel's end throws CLoggingException "SetDataFromRect"
  // ("Internal channel data overflow error").
  SInt32 SetDataFromRect(const unsigned char* src, SInt32 srcRowBytes, const LongRect& r, SInt32 unused,
                         bool invert) const;
  // One byte per pixel from an interleaved buffer; 0, or 19 when the area
  // passes the channel's end.
  SInt32 SetDataFromInterleaveRect(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcColBytes,
                                   const LongRect& r, bool invert) const;
  // Combines a grey tile (through its palette's first table) into the
  // channel with `op`; 0, or 3 when the area passes the channel's end or the
  // tile's buffer.
  SInt32 SetDataFromTile(const CTile& tile, TPixelBooleanOperation op);
  // Sets pixel (x, y) on; nothing outside the channel.  Answers 0.
  SInt32 SetPixel(SInt32 x, SInt32 y) const;

  // ---- Whole-channel procedures, scaling and geometry -------------------------

  void Process(channelProc& proc) const;
  const SChannelCacheInfo& operator=(const SChannelCacheInfo& source) const;
  ChannelHistogram* Histogram() const;
  void Scale(double sx, double sy, double (*filter)(double), double support, const ProgressRate* rate);
  void ScaleX(double s, double (*filter)(double), double support, ProgressRate* rate);
  void ScaleY(double s, double (*filter)(double), double support, ProgressRate* rate);
  void UpScaleX(double s, double (*filter)(double), double support, ProgressRate* rate);
  void UpScaleY(double s, double (*filter)(double), double support, ProgressRate* rate);
  void DownScaleX(double s, ProgressRate* rate);
  void DownScaleY(double s, ProgressRate* rate);
  void SetSize(SInt32 width, SInt32 height, char fill, TCanvasAnchor anchor);
  void SetSize(const CRect& oldRect, const CRect& newRect, unsigned char fill, const ProgressRate* rate);
  void CopyRect(const CRect& from, const CRect& to, SInt32 toRowBytes, LStream& out) const;
  void Transform(const CMatrix& matrix);
  void RecreateFromPath(CPath* path);
  void Blur(double radius);

protected:
  // UnVirtualise that, when it answers true with the block there, also pins
  // the block (into *pinned, as a ResidentBytes does; dirty with forWrite)
  // in the same locked step that found or installed it.
  bool UnVirtualise(UInt32 flags, unsigned char** pinned, bool forWrite) const;
  // Pins the present block into *pinned (nothing for a null pinned); the
  // caller holds mResidency.
  void PinLocked(unsigned char** pinned, bool forWrite) const;

  friend class ScratchObj;
  friend class channelCache;

  // Claims the channel for a change of its geometry for one scope (see
  // Threads above).  With refusePinned, a block held pinned (by lock or by a
  // reader) refuses the claim with CLoggingException `where`: "lockedInMem".
  // While the claim lasts the purge leaves the channel alone, and reads and
  // writes on other threads are refused (CLoggingException).  Claims nest
  // on one thread; a claim while another thread holds one is refused too.
  class GeometryChange {
  public:
    GeometryChange(const SChannelCacheInfo& channel, const char* where, bool refusePinned = true);
    ~GeometryChange();
    GeometryChange(const GeometryChange&) = delete;
    GeometryChange& operator=(const GeometryChange&) = delete;

  private:
    const SChannelCacheInfo& mChannel;
  };
  friend class GeometryChange;

  // Whether the block is pinned; the caller holds mResidency.
  bool PinnedLocked() const { return mLocked || mPins.load() > 0 || mChanging > 0; }
  // Refuses a reader or writer on a thread other than the one changing the
  // channel's geometry; the caller holds mResidency.
  void CheckNotChangingElsewhereLocked(const char* where) const;
  // Puts new dimensions in place (width, row bytes, height, length); the
  // caller holds mResidency.
  void SetDimensionsLocked(SInt32 width, SInt32 height, SInt32 length);

  // Frees the memory block (nothing written back).
  void DropBlock() const;
  // Writes a dirty block to the disk area (the block stays, clean); a failed
  // write leaves it dirty and passes on.  WriteOutLocked is for a caller
  // that holds mResidency.
  void WriteOut() const;
  void WriteOutLocked() const;
  // Brings the budget's count of this channel's block up to date; every
  // change of the block is followed by it.
  void Recount() const;
  // The bytes of the block held now (0 when not resident).
  SInt64 HeldBytes() const;
  // Makes sure the channel's disk area can hold `length` bytes: a larger
  // area is taken when needed, the first min(Length(), length) bytes of the
  // old one copied into it and the old one released.
  void EnsureAreaCapacity(SInt32 length);

  LStream* mCacheStream;
  mutable void* mHandle;
  SInt32 mChannelLength;
  mutable bool mDirty;
  mutable bool mLocked;
  mutable bool mInSystemMemory;
  TNewChannelFlags mFlags;
  unsigned char* mCurve;
  ScratchObj* mOwner;
  SInt32 mWidth;
  SInt32 mHeight;
  SInt32 mDepth;
  SInt32 mScratchOffset;
  SInt32 mRowBytes;
  // Whether the area at mScratchOffset was entered in the store's map (and
  // so is to be released by this record).
  bool mAreaRecorded;
  // Guards the block's coming and going against readers on other threads.
  mutable std::mutex mResidency;
  // Readers holding the block's address.
  mutable std::atomic<SInt32> mPins{0};
  // Writers at work on the disk area (they found no block), and the writes
  // of the area so far (those of such writers and the write-outs of a dirty
  // block); both guarded by mResidency.  UnVirtualise installs a block read from the
  // area only when no writer is at work and the count is unchanged since
  // before the read.
  mutable SInt32 mAreaWriters = 0;
  mutable UInt64 mAreaWrites = 0;
  // Signalled when the last writer of the area ends.
  mutable std::condition_variable mAreaWritersDone;
  // Claims of a change of the channel's geometry at work, and the thread
  // that holds them (both under mResidency): the purge leaves the channel
  // alone meanwhile.
  mutable SInt32 mChanging = 0;
  mutable std::thread::id mChanger;
  // The bytes of this channel's block in the budget's count.
  mutable SInt64 mCounted = 0;
};

// A new record of `owner` set up by Init with the remaining arguments; the
// record is destroyed when Init throws.
SChannelCacheInfo* CreateChannelInfo(ScratchObj* owner, SInt32 width, SInt32 height, SInt32 depth,
                                     LStream* stream, TNewChannelFlags flags, bool inMemory, double scale,
                                     unsigned char* data, SInt32 x, SInt32 y);
// A new record of `owner` read from a store stream; destroyed when reading
// fails.  The last argument is not used.
SChannelCacheInfo* CreateChannelInfo(ScratchObj* owner, LStream& stream, LStream* cache, unsigned char*);
