// Deflate (zlib) data inside a larger stream, decompressed on demand: the
// caller names the region (offset and compressed length) and reads the
// decompressed bytes in pieces of any size.  The inflater always puts the
// stream's position back after fetching compressed bytes, so the caller may
// use the stream between reads.
#pragma once

#include <memory>
#include <vector>

#include "toolbox/MacTypes.h"

class LStream;
struct z_stream_s;

class Inflater {
public:
  Inflater(LStream* stream, SInt32 length, SInt32 offset);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Aims the inflater at another region of the same stream.
  void Reset(SInt32 length, SInt32 offset);
  // Delivers up to count decompressed bytes and answers how many; fewer
  // only when no more can come (the data ended, was corrupt, or the region
  // was empty), and then the rest of the destination is zero-filled.
  SInt32 Read(unsigned char* destination, SInt32 count);
  void ReplenishCache();
  void ReplenishUncompressedCache();

  SInt32 GetInputCacheSize() const { return SInt32(mInput.size()); }
  SInt32 GetOutputCacheSize() const { return SInt32(mOutput.size()); }
  // True once no more decompressed bytes can come.
  bool AtEnd() const { return mEnded && mOutputCursor >= mOutputFill; }

private:
  LStream* mStream;
  std::vector<unsigned char> mInput;
  SInt32 mRemaining;
  SInt32 mInputFill;
  SInt32 mPosition;
  SInt32 mInputCursor;
  std::vector<unsigned char> mOutput;
  SInt32 mOutputCursor;
  SInt32 mOutputFill;
  std::unique_ptr<z_stream_s> mZ;
  bool mLive;
  bool mEnded;
};

// The PNG reading stream: a bridge from libpng's read callback to an
// LStream.  Construction reads the signature and the header chunks.
class CPNGStream {
public:
  explicit CPNGStream(LStream& stream);
  ~CPNGStream();
  CPNGStream(const CPNGStream&) = delete;
  CPNGStream& operator=(const CPNGStream&) = delete;
  void ReadData(void* buffer, SInt32 count);
  UInt32 GetWidth() const { return mWidth; }
  UInt32 GetHeight() const { return mHeight; }

private:
  LStream& mStream;
  void* mPNG;
  void* mInfo;
  void* mEndInfo;
  UInt32 mWidth;
  UInt32 mHeight;
};
