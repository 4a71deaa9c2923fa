#include "foundation/CReadLine.h"

#include <algorithm>

namespace {

constexpr SInt32 kBufferSize = 65536;

}  // namespace

CReadLine::CReadLine(const CFileSpec& file)
    : mStream(new LFileStream(file, LStream::kHostEndian)), mBufferCount(0), mFileRemaining(0), mPosition(0) {
  mStream->Open(0);
  mFileRemaining = mStream->GetLength();
  mBuffer.reset(new unsigned char[size_t(std::min(kBufferSize, std::max<SInt32>(mFileRemaining, 1)))]);
  FillDataBuffer();
}

CReadLine::~CReadLine() = default;

bool CReadLine::FillDataBuffer() {
  if (mPosition < mBufferCount || mFileRemaining <= 0) return false;
  const SInt32 count = std::min(kBufferSize, mFileRemaining);
  mStream->ReadData(mBuffer.get(), count);
  mFileRemaining -= count;
  mBufferCount = count;
  mPosition = 0;
  return true;
}

bool CReadLine::GetNextLine(std::string& line) {
  line.clear();
  if (mPosition >= mBufferCount && !FillDataBuffer()) return false;
  for (;;) {
    if (mPosition >= mBufferCount && !FillDataBuffer()) return true;  // the last line
    const unsigned char* start = mBuffer.get() + mPosition;
    const unsigned char* end = mBuffer.get() + mBufferCount;
    const unsigned char* stop = std::find_if(start, end, [](unsigned char c) { return c == '\r' || c == '\n'; });
    line.append(reinterpret_cast<const char*>(start), size_t(stop - start));
    mPosition += SInt32(stop - start);
    if (stop == end) continue;  // the line goes on in the next fill
    const unsigned char lineEnd = *stop;
    ++mPosition;
    if (lineEnd == '\r') {
      // A line feed right after the carriage return belongs to the same
      // line end, also when it starts the next fill.
      if (mPosition >= mBufferCount) FillDataBuffer();
      if (mPosition < mBufferCount && mBuffer[size_t(mPosition)] == '\n') ++mPosition;
    }
    return true;
  }
}
