// The byte streams' readers of counted data: strings, wide strings and
// handles (new and existing), and the streamed forms of data and handle
// streams.  The input is a stream in either byte order; each read is chosen
// by the next byte of the stream, until the stream ends or a read fails
// with the stream's exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Memory.h"

namespace {

// Reads one counted item chosen by `op`.
void ReadOne(LStream& in, uint8_t op, Handle& kept) {
  switch (op % 7) {
    case 0: {
      std::string s;
      in >> s;
      break;
    }
    case 1: {
      std::wstring s;
      in >> s;
      break;
    }
    case 2: {
      Handle h = nullptr;
      try {
        in >> h;
      } catch (...) {
        kfuzz::Require(h == nullptr, "a failed read handed out a new handle");
        throw;
      }
      kfuzz::Require(h != nullptr, "a read handle is null");
      DisposeHandle(h);
      break;
    }
    case 3: {
      // An existing handle is resized by the read.
      in >> kept;
      kfuzz::Require(kept != nullptr, "an existing handle was lost by a read");
      break;
    }
    case 4: {
      LDataStream s(in.GetEndian());
      s.read(in);
      break;
    }
    case 5: {
      LHandleStream s(in.GetEndian());
      s.read(in);
      break;
    }
    default: {
      // Byte order changes take effect for the reads that follow.
      in.SetEndian(in.GetEndian() == LStream::kBigEndian ? LStream::kLittleEndian : LStream::kBigEndian);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  LStream& in = input.Stream();
  Handle kept = NewHandle(3);
  kfuzz::Require(kept != nullptr, "no memory for a small handle");
  try {
    while (!in.AtEnd()) {
      uint8_t op = 0;
      in >> op;
      ReadOne(in, op, kept);
    }
  } catch (const CException&) {
  }
  kfuzz::Require(in.GetMarker() <= in.GetLength(), "the marker ran past the end of the stream");
  DisposeHandle(kept);
  return 0;
}
