// The stream into which an image engine writes the copy of its state that
// the channel store saves in its cache file.  It is big-endian, holds its
// bytes in a handle stream that begins with the marker 'CBZA', and hands
// them to the store with Save().
#pragma once

#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "toolbox/MacTypes.h"

class ScratchObj;

class CHeaderStream : public LStream {
public:
  static constexpr UInt32 kHeaderMarker = 'CBZA';

  // Writes the marker.
  explicit CHeaderStream(ScratchObj* store);
  ~CHeaderStream() override;

  SInt32 GetMarker() const override;
  void SetMarker(SInt32 offset, LStream::Offset from) override;
  SInt32 GetLength() const override;
  void SetLength(SInt32 length) override;
  void ReadData(void* buffer, SInt32 count) override;
  void WriteData(const void* buffer, SInt32 count) override;

  // Stores the bytes in the store's cache file (ScratchObj::SaveHeader).
  void Save();
  LHandleStream& GetBlock() { return mBlock; }

private:
  LHandleStream mBlock;
  ScratchObj* mStore;
};
