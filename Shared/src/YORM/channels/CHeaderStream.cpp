/*
 * Passes stream operations straight to a memory block, whose positions and length include the
 * opening marker, and gives that block to the store on Save.
 */
#include "channels/CHeaderStream.h"

#include "channels/ScratchObj.h"
#include "foundation/CException.h"

CHeaderStream::CHeaderStream(ScratchObj* store)
    : LStream(LStream::kBigEndian), mBlock(LStream::kBigEndian), mStore(store) {
  mBlock << kHeaderMarker;
}

CHeaderStream::~CHeaderStream() = default;

SInt32 CHeaderStream::GetMarker() const { return mBlock.GetMarker(); }
void CHeaderStream::SetMarker(SInt32 offset, LStream::Offset from) { mBlock.SetMarker(offset, from); }
SInt32 CHeaderStream::GetLength() const { return mBlock.GetLength(); }
void CHeaderStream::SetLength(SInt32 length) { mBlock.SetLength(length); }
void CHeaderStream::ReadData(void* buffer, SInt32 count) { mBlock.ReadData(buffer, count); }
void CHeaderStream::WriteData(const void* buffer, SInt32 count) { mBlock.WriteData(buffer, count); }

void CHeaderStream::Save() {
  // The constructor accepts a null store; it is refused only here, so the stream can still be
  // filled and read without one.
  if (!mStore) throw CLoggingException("Save", "no channel store");
  mStore->SaveHeader(mBlock);
}
