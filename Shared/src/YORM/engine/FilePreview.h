// A 128 x 128 preview of a Photoshop document's composite image, read in the
// background: a task reads the file's header, then one preview row at a time
// of the composite channels, point-sampled into a five-plane buffer; the
// result is handed to Core Graphics as an image over a sequential data
// provider.
//
// The task publishes its rows through an atomic count: the data provider
// gives the rows that are done and zero for the others, so the main thread
// can look at the preview while it grows.  Everything the task reads from the
// file is checked against the file's size before it is used.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ScaledPreview.h"
#include "foundation/CFileSpec.h"
#include "foundation/CPreemptiveThread.h"
#include "pixels/CPixelInfo.h"
#include "toolbox/CoreGraphics.h"
#include "toolbox/FileForks.h"

// A preview service whose source is a file.
class CFilePreviewService : private CPreviewService {
public:
  CFilePreviewService();
  ~CFilePreviewService() override;

  // Starts making the preview of the file: 0 when started.
  virtual SInt32 Init(const CFileSpec& file);
  // How much of the preview is done, 0 to 100.
  virtual SInt32 PercentageComplete() const;

protected:
  using CPreviewService::GetPreviewCanvasHeight;
  using CPreviewService::GetPreviewCanvasWidth;
  using CPreviewService::SetPreviewCanvasSize;
};

// The request sent to the task: which file, and where the preview goes.
class MFilePreviewReadTask : public IPreemptiveTask {
public:
  enum : UInt32 { kID = 0x72656164 /* 'read' */ };

  MFilePreviewReadTask(const FSSpec& file, UInt8* buffer, SInt32 width, SInt32 height, SInt32 rowBytes,
                       SInt32 channelCount);
  UInt32 ID() const override { return kID; }

  FSSpec mSpec;
  FSRef mRef;
  bool mHasRef;
  HFSUniStr255 mForkName;
  UInt8* mBuffer;
  SInt32 mWidth;
  SInt32 mHeight;
  SInt32 mRowBytes;
  SInt32 mChannelCount;
};

// The task that reads one file at a time.  ReadFileHeader and ReadLines are
// the steps the task runs; they may also be called directly (without a
// running task) to read a preview on the calling thread.
class MFilePreviewThread : public CPreemptiveThread {
public:
  enum : UInt32 { kExitMessage = 0x65786974 /* 'exit' */ };
  enum : SInt32 { kPaletteSize = 768, kHeaderBytes = 4096, kRowWaitMilliseconds = 10 };

  MFilePreviewThread();
  ~MFilePreviewThread() override;

  // Opens the file of the request and reads its header and offset table.
  // False (with the error text) when the file cannot be previewed.
  bool ReadFileHeader(const MFilePreviewReadTask* task);
  // Reads the next preview row.  False (with the error text) on a failure;
  // true also when every row is done.
  bool ReadLines();
  bool RowsDone() const;

  SInt32 PercentageComplete() const;
  // Preview rows that are complete, from the first preview row on.
  SInt32 FirstRow() const { return mFirstRow.load(std::memory_order_acquire); }
  SInt32 PublishedEndRow() const { return mNextRow.load(std::memory_order_acquire); }
  // True once the header of the current file is read (the accessors below
  // describe it from then on).
  bool HeaderReady() const { return mHeaderReady.load(std::memory_order_acquire); }

  SInt32 GetDepth() const { return mDepth; }
  SInt32 GetPaletteSize() const { return kPaletteSize; }
  const UInt8* GetPalette() const { return mPalette; }
  const SPixelInfo& GetPixelInfo() const { return mPixelInfo; }
  SInt32 GetPrimaryChannelCount() const { return mPrimaryChannels; }
  bool HasMergedAlpha() const { return mMergedAlpha; }
  SInt32 GetCompression() const { return mCompression; }
  std::string ErrorText() const;

private:
  static OSStatus PreviewBuilder(void* parameter);
  void SetError(const std::string& text);
  void CloseFork();
  bool ReadAt(SInt64 position, void* buffer, SInt64 count, const char* what);
  bool ReadHeader();
  bool LoadCompositeOffsetTable();
  void SetPreviewProportions();
  bool ReadRawLine(SInt32 channel, SInt64 fileRow);
  bool ReadRLELine(SInt32 channel, SInt64 fileRow);
  void SampleLine(UInt8* plane, SInt32 previewRow);

  FSIORefNum mFork;
  bool mForkOpen;
  SInt64 mForkSize;
  UInt8 mHead[kHeaderBytes];
  SInt32 mHeadSize;
  mutable std::mutex mErrorLock;
  std::string mErrorText;

  // Preview geometry.
  std::atomic<SInt32> mFirstRow;
  std::atomic<SInt32> mLastRow;
  std::atomic<SInt32> mNextRow;  // published: rows before it are complete
  std::atomic<bool> mHeaderReady;
  SInt32 mFirstColumn;
  SInt32 mLastColumn;
  SInt32 mPreviewWidth;
  SInt32 mPreviewHeight;
  SInt32 mPreviewRowBytes;
  SInt32 mPlaneCount;
  UInt8* mDest;

  // The file's image.
  SPixelInfo mPixelInfo;
  SInt32 mDepth;           // bits per sample
  SInt32 mFileChannels;    // channels of the composite data
  SInt32 mPrimaryChannels;
  SInt64 mImageWidth;
  SInt64 mImageHeight;
  SInt64 mFileRowBytes;
  double mScale;
  SInt32 mCompression;     // 0 raw, 1 PackBits
  bool mMergedAlpha;
  SInt64 mDataStart;       // the first row of the composite data
  std::vector<SInt64> mRowOffsets;  // PackBits: file offset of every row, plus the end
  std::vector<UInt8> mLine;         // one file row as stored
  std::vector<UInt8> mSamples;      // one file row as bytes per pixel
  UInt8 mPalette[kPaletteSize];
};

class MFilePreviewService : public CFilePreviewService {
public:
  MFilePreviewService();
  ~MFilePreviewService() override;

  SInt32 Init(const CFileSpec& file) override;
  SInt32 PercentageComplete() const override;
  // The preview as a Core Graphics image (the service keeps it; null while
  // the file's header is not read yet, or for modes without a colour space).
  CGImageRef GetImageRef() const;

  // The data provider's operations over the preview buffer.
  size_t ProvideImageData(unsigned char* buffer, size_t count);
  void Skip(size_t count);
  void Reset();

  static size_t getBytes(void* info, void* buffer, size_t count);
  static void skipBytes(void* info, size_t count);
  static void rewind(void* info);
  static void releaseInfo(void* info);

  // The task, or null before Init or when it could not be started.
  MFilePreviewThread* Thread() const { return mTask.get(); }
  const UInt8* PreviewBuffer() const { return mBuffer; }

  static const char* alphaInfoToString(CGImageAlphaInfo info);

private:
  SInt32 mPreviewWidth;
  SInt32 mPreviewHeight;
  std::vector<std::unique_ptr<MFilePreviewReadTask>> mRequests;
  UInt8* mBuffer;
  std::unique_ptr<MFilePreviewThread> mTask;
  mutable CGImageRef mImage;
  mutable SInt32 mBitsPerComponent;
  mutable SInt32 mComponents;
  size_t mReadPosition;
  mutable SInt32 mBytesPerRow;
  mutable bool mInvertInks;
};
