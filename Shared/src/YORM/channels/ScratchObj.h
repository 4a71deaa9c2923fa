// The channel store of an image engine: every pixel channel (layer colours,
// masks, mattes, alpha and spot channels) under a 32-bit key that the store
// chooses, each an SChannelCacheInfo held in memory, in the store's
// disk-cache file, or in both.
//
// The cache file begins with a 516-byte header (scratchHeader) and holds one
// area per channel, each starting at a multiple of 512; areas freed by
// deleted channels are reused, the file never shrinks, and it never grows
// beyond 2,147,483,647 bytes (offsets and lengths are 32-bit in the file's
// records; the limit is computed in 64 bits).  A saved engine block may be
// kept in the file too.
//
// Operations addressed by key answer TImageEngineError codes (an unknown key
// answers kIEUnknownChannel and is neither logged nor thrown); lack of
// memory, impossible dimensions and disk-cache failures are thrown as
// exceptions of the system's family.
#pragma once

#include <map>
#include <mutex>
#include <memory>

#include "channels/CacheableObj.h"
#include "channels/ChannelHistogram.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/TImageEngineError.h"
#include "channels/TPixelBooleanOperation.h"
#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class CFileSpec;
class CMatrix;
class CPath;
class CPixelEngine;
class CTile;
class ConvolutionFilter;
class ILayerChannelSource;
class LHandleStream;
class scratchHeader;
class LStream;
struct BufferInfo;
struct CTileStatus;
struct ProgressRate;

// The rectangle argument of FillChannelRect, in channel pixels.
struct privateRect {
  SInt32 top = 0;
  SInt32 left = 0;
  SInt32 bottom = 0;
  SInt32 right = 0;
};

class ScratchObj : public CacheableObj {
public:
  // Tag of the store stream.
  static constexpr UInt32 kScratchObjVersion = 'SC01';

  // An empty store; the cache file is opened by Initialize.  The system is
  // asked whether it has virtual memory (which only the stream keeps).
  explicit ScratchObj(bool useVirtualMemory);
  // Drops the histograms and every channel, then closes (and, when
  // temporary, deletes) the cache file.  Never throws.
  ~ScratchObj() override;

  virtual bool FetchedFromCache() const { return mFetchedFromCache; }

  // ---- Channels -----------------------------------------------------------------

  // A candidate key: time XOR clock XOR (rand + channel count), in 32 bits.
  SInt32 NewChannelKey() const;
  // Creates a channel and answers its key (the candidate, or the next free
  // integer above it).  `x`, `y` and the last flag are not used.  Invalid
  // dimensions, the 2 GB limit and a failure to fill the channel's disk
  // area throw; the store is then unchanged.
  SInt32 NewChannel(SInt32 width, SInt32 height, SInt32 depth, SInt32 x, SInt32 y, TNewChannelFlags flags,
                    bool inMemory, bool unused) const;
  // A resident copy of a channel under a fresh key; 0 for an unknown key.
  SInt32 DuplicateChannel(SInt32 key);
  // Destroys the channel (unsaved bytes are lost, its area is freed); 0 or 6.
  SInt32 DeleteChannel(SInt32 key);
  void ClearChannels();

  // Channel facts; 0 (or -1 for the position) for an unknown key.
  SInt32 GetChannelSize(SInt32 key) const;
  SInt32 ChannelSize(SInt32 key) const { return GetChannelSize(key); }
  SInt32 GetChannelWidth(SInt32 key) const;
  SInt32 GetChannelHeight(SInt32 key) const;
  SInt32 GetChannelDepth(SInt32 key) const;
  SInt32 GetChannelPositionInStream(SInt32 key) const;
  // The record itself, or null for an unknown key.
  SChannelCacheInfo* FindChannel(SInt32 key) const;
  bool HasChannel(SInt32 key) const { return FindChannel(key) != nullptr; }
  SInt32 ChannelCount() const { return SInt32(mChannels.size()); }

  // SChannelCacheInfo::write at a channel offset; 0 or 6.
  SInt32 WriteToChannel(SInt32 key, SInt32 offset, SInt32 length, const unsigned char* bytes);
  // 0; an unknown key answers 6 on an empty store and otherwise throws a
  // CException listing the stored keys.
  SInt32 AttachCurveToChannel(SInt32 key, const unsigned char (*curve)[256]);
  // The channel brought into memory with its block pinned for as long as
  // the answer lives (SChannelCacheInfo::GetChannelHndl); null when the key
  // is unknown or memory cannot be had.
  std::unique_ptr<SChannelCacheInfo::ResidentBytes> GetChannel(SInt32 key) const;
  SInt32 GetChannel(SInt32 key, CPixelEngine* engine) const;
  SInt32 GetChannelTileStatus(SInt32 key, const CRect& rect, CTileStatus& status);
  SInt32 AdjustChannelDimensions(SInt32 key, SInt32 width, SInt32 height);
  void ClearChannelHistogramCache();
  bool HeaderIsValid() const { return mHeaderLength > 0 && mBlockOffset != -1; }
  // Does nothing.
  void GetPixel(SInt32 x, SInt32 y, unsigned char* out);

  // Opens the cache file (a new temporary one, or the given file), validates
  // or writes its header and empties the store.
  void Initialize();
  void Initialize(const CFileSpec& spec);

  // ---- Residency ------------------------------------------------------------------

  // Virtualise of that channel; the bytes freed, 0 for an unknown key.
  SInt32 VirtualiseChannel(SInt32 key);
  void UnVirtualiseAll(bool purge);
  void PurgeSystemHandles();
  // Frees at least `need` bytes if it can: channels in key order, heap
  // blocks first, then (unless heapOnly) blocks in system temporary memory;
  // stops once `need` is reached.  Answers the bytes freed.
  SInt32 Purge(SInt32 need, bool heapOnly);
  SInt32 BytesInHeap() const;
  SInt32 BytesInMemory() const;

  // ---- Cache file -------------------------------------------------------------------

  // Validates the header of a file of 516 bytes or more (CLoggingException
  // "Bless" for an unknown tag), or writes a new header into a shorter one.
  void Bless();
  // Reads the header, takes its block offset and length, answers whether
  // its tag is valid (false when it cannot be read).
  bool IsCacheBlessed();
  void SetBlessedCacheStreamLength(UInt32 length);
  // Stores a saved engine block in the file and updates the header.
  void SaveHeader(LHandleStream& block);
  // Reads the saved engine block; false when there is none or it cannot be
  // read whole.
  bool GetHeader(LHandleStream& block);
  // Offset of a free gap for `length` bytes, or -1.
  SInt64 FindSlotInCacheFile(SInt64 length) const;
  // Records an area; one that shares a byte with a recorded area throws
  // CException "overlap!!!!" (-1).
  void RecordScratchArea(SInt64 offset, SInt64 length) const;
  // 0, or 24 when nothing is recorded, 23 when no area starts at `offset`.
  SInt32 ReleaseScratchArea(SInt64 offset) const;
  // A new area for `length` bytes (a gap, or the end of the file); answers 0.
  SInt32 RepositionChannel(LStream* stream, SInt32& offset, SInt32 length) const;
  void AttemptingToReleaseUnknownScratchArea(SInt64 offset) const;
  void AttemptAttemptingtoReleaseScratchAreaFromEmptyCollection(SInt64 offset) const;
  // The areas in use, offset to length.
  const std::map<SInt64, SInt64>& ScratchAreas() const { return mScratchAreas; }

  // ---- Store stream, export and loading ---------------------------------------------

  // 'SC01', two flags, the channel count and, in key order, each key and its
  // record; dirty channels are flushed to their areas first.
  void write(LStream& out) const;
  // Empties the store and reads a store stream; every value is checked.
  void read(LStream& in);
  // The channel's Photoshop channel data; an unknown key throws
  // CLoggingException "ExportChannelToPhotoShop".
  SInt32 ExportChannelToPhotoShop(SInt32 key, LStream& out, TPhotoShopExportVersion version) const;
  SInt32 CompressChannel(SInt32 key, SInt16* counts, LStream& out);
  // Loads a channel from a layered file; an unknown key answers true.
  bool LoadChannel(ILayerChannelSource& file, SInt32 key, SInt32 channelIndex, ProgressRate& progress);
  // *out := a new read-only stream over `rect` of the channel; 0 or 6.
  SInt32 GetChannelData(const CRect& rect, SInt32 key, LStream** out, SInt32 rowBytes,
                        unsigned char option) const;

  // ---- Rectangle reads ---------------------------------------------------------------

  SInt32 GetChannelFromRect(unsigned char* dst, SInt32 dstSize, const CRect& r, SInt32 dstRowBytes,
                            SInt32 key) const;
  SInt32 GetChannelFromRect(unsigned char* dst, const CRect& r, SInt32 dstRowBytes, SInt32 key,
                            bool whiteIsZero, unsigned char opacity) const;
  void GetChannelsFromRect(unsigned char* dst, const CRect& r, SInt32 firstKey, SInt32 lastKey,
                           SInt32 dstRowBytes, bool dontLoad) const;
  SInt32 GetInterleavedChannelFromRect(const BufferInfo& info, SInt32 plane, SInt32 key) const;
  unsigned char GetChannelByte(SInt32 key, SInt32 x, SInt32 y) const;
  // One byte of every channel at (x, y), in key order, shifted in at the
  // low end of the result.
  SInt32 GetPixel(SInt32 x, SInt32 y) const;
  bool PixelOn(SInt32 key, SInt32 x, SInt32 y) const;
  unsigned char* GetNextChannelTile(SInt32 key, CTileStatus& status) const;

  // ---- Rectangle writes ---------------------------------------------------------------

  SInt32 SetChannelFromRect(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcSize, const CRect& r,
                            SInt32 key, bool invert) const;
  SInt32 SetChannelFromInterleaveRect(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcColBytes,
                                      const CRect& r, SInt32 key, bool invert) const;
  SInt32 SetChannelFromTile(const CTile& tile, SInt32 key, TPixelBooleanOperation op) const;
  void SetPixel(SInt32 key, SInt32 x, SInt32 y) const;

  // ---- Whole-channel procedures, scaling, geometry, blur and seed fill -----------------

  SInt32 InvertChannel(SInt32 key) const;
  void InvertScratch(SInt32 first, SInt32 last);
  SInt32 ShadeChannel(SInt32 key, double shade) const;
  // Maps every byte of the channel through the curve; 0 or 6.
  virtual SInt32 ApplyCurveToScratchChannel(SInt32 key, unsigned char (*curve)[256]) const;
  SInt32 FillChannelRect(SInt32 key, const privateRect& r, UInt16 value) const;
  SInt32 CopyChannel(SInt32 from, SInt32 to) const;
  SInt32 ClipChannel(SInt32 key, SInt32 maskKey, bool whiteIsZero) const;
  ChannelHistogram* GetChannelHistogram(SInt32 key) const;
  SInt32 ScaleChannel(SInt32 key, double sx, double sy, double (*filter)(double), double support,
                      const ProgressRate* rate);
  SInt32 SetChannelSize(SInt32 key, SInt32 width, SInt32 height, char fill, TCanvasAnchor anchor) const;
  SInt32 SetChannelSize(SInt32 key, const CRect& oldRect, const CRect& newRect, unsigned char fill,
                        const ProgressRate* rate);
  SInt32 TransformChannel(SInt32 key, const CMatrix& matrix);
  SInt32 RecreateChannelFromPath(SInt32 key, CPath* path);
  SInt32 BlurChannel(SInt32 key, double radius);
  SInt32 Convolve(SInt32 key, const ConvolutionFilter& filter) const;
  SInt32 SeedFill(const CRect& window, SInt32 sourceKey, SInt32 maskKey, SInt32 x, SInt32 y,
                  unsigned char tolerance);

  // Forgets the cached histogram of a key, or of the channel a record
  // belongs to; any thread.
  void ForgetHistogram(SInt32 key) const;
  void ForgetHistogram(const SChannelCacheInfo* channel) const;

  // Held around every positioned read or write of the cache stream, so that
  // channels read on several threads at once keep the stream's marker to
  // themselves.
  std::mutex& CacheStreamLock() const { return mCacheStreamLock; }

protected:
  void SetFetchedFromCache(bool fetched) { mFetchedFromCache = fetched; }
  // Takes the saved block's position and length from a header when they
  // describe bytes inside the file; otherwise there is no block.  Answers
  // whether there is one.
  bool TakeHeaderBlock(const scratchHeader& header);
  // SaveHeader's work, which may raise exceptions of any kind.
  void SaveHeaderBlock(LHandleStream& block);

  mutable std::map<SInt64, SInt64> mScratchAreas;
  mutable std::map<SInt32, std::unique_ptr<ChannelHistogram>> mHistogramCache;
  mutable std::map<SInt32, std::unique_ptr<SChannelCacheInfo>> mChannels;
  bool mFetchedFromCache;
  SInt32 mHeaderLength;
  SInt32 mBlockOffset;
  bool mVMAttributesKnown;
  bool mUseVirtualMemory;
  mutable std::mutex mCacheStreamLock;
  // Guards mHistogramCache: writers of different channels forget their
  // histograms on their own threads.
  mutable std::mutex mHistogramLock;
};

// The answer for a key the store does not hold: kIEUnknownChannel, nothing
// logged or thrown.
SInt32 ChannelUnknown(SInt32 key, const char* where);
