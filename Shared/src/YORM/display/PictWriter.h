// Pixel engines written as QuickDraw PICT pictures: version 2 (version 1
// for 1-bit images at exactly 72 dpi), tile by tile, at 1, 4, 8, 16 or 32
// bits per pixel.  Every multi-byte value is big-endian.
//
// One writer serves both ways of getting the bytes out: into a handle
// sized in advance for the worst case (every write is checked against its
// end, and a shortfall falls back to the growing form), or into a handle
// that grows as the picture is written.  Both give the same bytes.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pixels/CPixelEngine.h"
#include "toolbox/MacTypes.h"

class CRegion;
class CTile;
class PICTParamBlock;
class ColorDither;

namespace display {

// Where picture bytes go.
class PictSink {
public:
  virtual ~PictSink() = default;
  virtual void Put(const void* bytes, SInt32 n) = 0;
  virtual SInt32 Size() const = 0;
  void Byte(UInt32 b) {
    const unsigned char c = static_cast<unsigned char>(b);
    Put(&c, 1);
  }
  void Word(UInt32 w) {
    const unsigned char c[2] = {static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
    Put(c, 2);
  }
  void Long(UInt32 l) {
    Word(l >> 16);
    Word(l & 0xFFFF);
  }
  void Zeros(SInt32 n) {
    for (SInt32 i = 0; i < n; ++i) Byte(0);
  }
};

// Bytes into memory up to a fixed end; a write that would pass the end
// throws PictBufferFull and writes nothing.
struct PictBufferFull {};
class PictBufferSink : public PictSink {
public:
  PictBufferSink(unsigned char* start, SInt32 capacity) : mStart(start), mPos(start), mEnd(start + capacity) {}
  void Put(const void* bytes, SInt32 n) override;
  SInt32 Size() const override { return SInt32(mPos - mStart); }

private:
  unsigned char* mStart;
  unsigned char* mPos;
  unsigned char* mEnd;
};

// Bytes appended to a memory handle that grows as needed; a handle that
// cannot grow throws CException with the Memory Manager's error.
class PictHandleSink : public PictSink {
public:
  explicit PictHandleSink(Handle handle);
  void Put(const void* bytes, SInt32 n) override;
  SInt32 Size() const override { return mSize; }

private:
  Handle mHandle;
  SInt32 mSize;
  SInt32 mCapacity;
};

// What a picture is written as.
struct PictLayout {
  SInt32 width = 0;
  SInt32 height = 0;
  double dpi = 72;
  SInt32 depth = 32;            // 1, 4, 8, 16 or 32
  SInt32 packType = 0;          // 0 indexed; 1, 3 or 4 direct
  SInt32 rowBytes = 0;          // declared row bytes
  bool version1 = false;
  bool indexed = false;
  bool singleChannel = false;
  SInt16 transferMode = 0;
  SInt32 visibleChannels = 0;
  CRegion* maskRegion = nullptr;
  // Plain RGB rows read red from the third plane and blue from the first.
  bool swapRedBlue = false;
};

// Declared row bytes of a pixel map of `width` pixels at `pixelSize` bits.
SInt32 DeclaredRowBytes(SInt32 width, SInt32 pixelSize);

// The writer of one picture of one engine.
class PictWriter {
public:
  PictWriter(const CPixelEngine& engine, const PictLayout& layout, ColorDither* dither);
  ~PictWriter();
  PictWriter(const PictWriter&) = delete;
  PictWriter& operator=(const PictWriter&) = delete;

  // Header, clip, the pixel record up to its rows.
  void WriteHeader(PictSink& sink);
  // The row records of one full-width tile.
  void WriteTile(PictSink& sink, CTile& tile);
  // Pad byte and end opcode.
  void WriteEnd(PictSink& sink);

  const PictLayout& Layout() const { return mLayout; }

private:
  void WriteColourTable(PictSink& sink);
  void WriteProfileComments(PictSink& sink);
  // Row records.
  void PackedRow(PictSink& sink, const unsigned char* bytes, SInt32 n);
  void WordRow(PictSink& sink, const UInt16* words, SInt32 n);
  void DirectRow32(PictSink& sink, const unsigned char* planarRow, SInt32 w);
  void Count(PictSink& sink, SInt32 n);
  // Tile kinds.
  void Write1BitTile(PictSink& sink, const CTile& tile);
  void WriteOneChannelTile(PictSink& sink, CTile& tile);
  void WriteColourTile(PictSink& sink, CTile& tile);
  void WriteSingleChannelRows(PictSink& sink, const CTile& tile, const unsigned char* plane,
                              SInt32 rowBytes, SInt32 colBytes, bool sixteen);
  // Three 8-bit planes (rows `pitch` apart, planes `planeSize` apart) at the
  // picture's depth.
  void WritePlanarRGBRows(PictSink& sink, const CTile& tile, const unsigned char* red, SInt32 pitch,
                          SInt32 planeSize);
  unsigned char IndexOf(unsigned char sample) const;

  const CPixelEngine& mEngine;
  PictLayout mLayout;
  ColorDither* mDither;
  bool mGreyTable;  // the declared table is a white-first grey ramp
  std::vector<unsigned char> mRow;
  std::vector<unsigned char> mPack;
  std::vector<UInt16> mWords;
  std::vector<unsigned char> mConvert;
};

// The depth and row bytes a picture of the engine settles on (see the
// mode table of the writer); a dither is made where 8-bit colour
// pictures need one.
SInt32 CalcOptimalRowbytes(const CPixelEngine& engine, SInt32 visibleChannels, SInt32& depth,
                           TPreferredDepth& preferred, std::unique_ptr<ColorDither>& dither);

// The whole picture of the engine (see GetPicture of the pixel engines):
// into `picture` when given (the same handle is answered), else into a new
// handle; null when none could be made.
Handle GetPicture(CPixelEngine& engine, SInt16 transferMode, Handle picture, TPreferredDepth depth,
                  CRegion* maskRegion);

// The picture writer of the picture pixel engine (installed by
// InstallScreenDrawing).  The block's depth is the requested depth, its
// primary channel count stands for the number of visible channels and its
// flag asks for red and blue swapped; no dither, no mask region.  Width or
// height above 32,767, or a dpi of 0 or less, throws CException
// "CPixelEngine::GetPicture cannot make a QuickDraw picture this wide.".
// Every write is checked against the block's buffer end.  The header
// answers the new write position, or null when the buffer is too short.
// A tile is written only when the buffer has room for the most its rows
// can take (answers 0); otherwise nothing is written and the answer is
// that room.
SInt32 PictureBytes(const CPixelEngine& engine, SInt32 depth);
unsigned char* WritePICTHeaderToBlock(const CPixelEngine& engine, PICTParamBlock& block);
SInt32 WritePICTTileToBlock(const CPixelEngine& engine, PICTParamBlock& block);

// The picture made when memory does not allow the engine's: a white frame
// of the engine's size with the centred text "Insufficient memory to
// render image.".  Answers whether it was appended to `picture`.
bool MakeErrorPicture(const CPixelEngine& engine, Handle picture);

// One worker thread that runs one request at a time for the pipelined
// writer: Request hands it a job, Wait blocks until the job has run and
// passes on what it threw.  The destructor ends the thread after the job
// under way.
class PICTTask {
public:
  PICTTask();
  ~PICTTask();
  PICTTask(const PICTTask&) = delete;
  PICTTask& operator=(const PICTTask&) = delete;

  // A job while another is under way waits for that one first.
  void Request(std::function<void()> job);
  void Wait();

private:
  void Run();

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::function<void()> mJob;
  bool mBusy = false;
  bool mQuit = false;
  std::exception_ptr mError;
  std::thread mThread;
};

// The pipelined form of the fixed-buffer write (nothing in the system
// calls it): a PICTTask writes the header and then each tile's rows while
// the caller fetches the next tile; the caller hands a tile over only after
// the task has finished the one before.  No progress report and no
// cancellation; whatever the task throws reaches the caller after the task
// has stopped.
void WritePictureToBufferMP(CPixelEngine& engine, PictWriter& writer, PictSink& sink);

}  // namespace display
