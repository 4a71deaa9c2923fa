// A read-only stream over a rectangle of one channel, as the image layers
// hand channel pixels to the file writers.  Its content is the rectangle's
// rows from top to bottom, each `rowBytes` bytes long, starting at the byte
// that holds the rectangle's left column; bytes that stand for pixels
// outside the channel read as 0.  The stream's length is rows * rowBytes:
// reads stop at the rectangle's bottom like those of any other stream.
//
// The stream reads the channel when asked, so the channel must outlive it.
#pragma once

#include "foundation/CRect.h"
#include "foundation/LStream.h"
#include "toolbox/MacTypes.h"

class SChannelCacheInfo;

class SChannelCacheStream : public LStream {
public:
  // The rectangle's edges are rounded half away from zero.  A rowBytes of 0
  // or less stands for the rectangle's own packed row length.
  SChannelCacheStream(const SChannelCacheInfo* channel, const CRect& rect, SInt32 rowBytes, unsigned char option);
  ~SChannelCacheStream() override;

  // Reads at the marker; fewer bytes left than asked throws ReadDataException.
  void ReadData(void* buffer, SInt32 count) override;
  // Throws WriteDataException "This stream is write-protected".
  void WriteData(const void* buffer, SInt32 count) override;
  // The content is the rectangle's: its length cannot be changed.
  void SetLength(SInt32 length) override;

  unsigned char GetOption() const { return mOption; }
  const CRect& GetRect() const { return mRect; }
  SInt32 GetRowBytes() const { return mRowBytes; }

private:
  const SChannelCacheInfo* mChannel;
  unsigned char mOption;
  CRect mRect;
  SInt32 mTop;
  SInt32 mLeft;
  SInt32 mBottom;
  SInt32 mRight;
  SInt32 mRowBytes;
};
