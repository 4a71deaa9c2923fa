/*
 * Encodes pixel bytes for the data section of an EPS file and decodes ASCII85 text back to bytes.
 * CreateEncoder picks the writer for an encoding; the hex writer turns bytes into digits and
 * leaves the line breaks to Flush. DecodeAscii85 and CASCII85Decoder::Init both drive an
 * Ascii85Machine byte by byte and must take the bytes of the call that ends the data too. Init has
 * to run before tiles or rows are read, since it fills the temporary file and sets the geometry
 * that ReadDecoded's callers use.
 */
#include "eps/PSDataCoders.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"

// ---------------------------------------------------------------------------
// Writers

CPSDataWriter::CPSDataWriter(LStream* stream, PixelMode mode, bool flag)
    : mMode(mode), mStream(stream), mBytesWritten(0), mTotalWritten(0), mFlag(flag) {}

void BinaryPSDataWriter::WriteData(const char* data, UInt32 count) {
  if (count == 0) return;
  mStream->WriteData(data, SInt32(count));
  mBytesWritten += count;
}

void HexPSDataWriter::Flush(const char* digits, UInt32 count) {
  // Digits go out in pieces that end at a line end, each line end a single
  // line feed after the 64th digit of a line.
  while (count > 0) {
    // At least 1, because the position returns to 0 on reaching 64, so the loop always advances.
    // From position 60, 64 digits go out as 4, a line feed, then 60.
    const UInt32 room = 64 - mLinePosition;
    const UInt32 n = std::min(room, count);
    mStream->WriteData(digits, SInt32(n));
    digits += n;
    count -= n;
    // mBytesWritten counts digits only, mTotalWritten the line feeds as well: 40 bytes from a
    // fresh writer give 80 and 81.
    mBytesWritten += n;
    mTotalWritten += n;
    mLinePosition += n;
    if (mLinePosition == 64) {
      mStream->WriteData("\n", 1);
      mTotalWritten += 1;
      mLinePosition = 0;
    }
  }
}

void HexPSDataWriter::WriteData(const char* data, UInt32 count) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buffer[64];
  UInt32 held = 0;
  for (UInt32 i = 0; i < count; ++i) {
    // Without the cast, a char above 0x7F could be negative and index before kDigits. Two digits a
    // byte fill the buffer exactly, after 32 bytes.
    const unsigned char b = static_cast<unsigned char>(data[i]);
    buffer[held++] = kDigits[b >> 4];
    buffer[held++] = kDigits[b & 15];
    if (held == sizeof buffer) {
      Flush(buffer, held);
      held = 0;
    }
  }
  Flush(buffer, held);
}

void JPEGDataWriter::WriteData(const char*, UInt32) { LOGPROC("Unimplemented %s", "JPEGDataWriter::WriteData"); }

// kASCII85Encoding has no writer here and falls to the default, so callers must be ready for null.
IPSDataWriter* CreateEncoder(TDataEncoding encoding, LStream* out, PixelMode mode, bool flag) {
  switch (encoding) {
    case kBinaryEncoding: return new BinaryPSDataWriter(out, mode, flag);
    case kHexEncoding: return new HexPSDataWriter(out, mode, flag);
    case kASCII85JPEGEncoding: return new ASCII85JPEGEncodingWriter(out, mode, flag);
    case kJPEGEncoding: return new JPEGDataWriter(out, mode, flag);
    default: LOGPROC("dataencoding [%d] type not supported", int(encoding)); return nullptr;
  }
}

// ---------------------------------------------------------------------------
// ASCII85

bool Ascii85Machine::Feed(unsigned char c, unsigned char out[4], SInt32& produced) {
  // Cleared on every call, so a caller can append produced bytes without first looking at the
  // answer.
  produced = 0;
  if (mEnded) return false;
  if (c >= '!' && c <= 'u') {
    // Digits arrive highest first and the four bytes leave in the same order: 9jqo^ has the digits
    // 24, 73, 80, 78, 61, which make 0x4D616E20, the text "Man" and a space.
    mValue = mValue * 85u + UInt32(c - '!');
    if (++mDigits == 5) {
      out[0] = static_cast<unsigned char>(mValue >> 24);
      out[1] = static_cast<unsigned char>(mValue >> 16);
      out[2] = static_cast<unsigned char>(mValue >> 8);
      out[3] = static_cast<unsigned char>(mValue);
      produced = 4;
      mValue = 0;
      mDigits = 0;
    }
    return true;
  }
  if (c == 'z') {
    if (mDigits == 0) {
      std::memset(out, 0, 4);
      produced = 4;
      return true;
    }
    mEnded = true;  // "z" inside a group: the data ends, the group is dropped
    return false;
  }
  if (c == '~') {
    mEnded = true;
    // For /c the digits 14 and 66 are filled up with three 84s to 771955124, whose top byte is 46,
    // a full stop. A single leftover digit cannot fill a byte and is dropped.
    if (mDigits >= 2) {
      // Complete the group with the highest digit; it gives its first
      // digits - 1 bytes.
      const SInt32 n = mDigits - 1;
      for (SInt32 d = mDigits; d < 5; ++d) mValue = mValue * 85u + 84u;
      for (SInt32 i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(mValue >> (24 - 8 * i));
      produced = n;
    }
    mDigits = 0;
    return false;
  }
  return true;  // white space and any other byte are skipped
}

// Appends before testing more, because the call that meets "~" may still deliver up to 3 bytes.
// Without a "~", an incomplete last group is lost.
void DecodeAscii85(std::string& out, const unsigned char* text, SInt32 length) {
  if (text == nullptr || length <= 0) return;
  Ascii85Machine machine;
  unsigned char bytes[4];
  SInt32 produced = 0;
  for (SInt32 i = 0; i < length; ++i) {
    const bool more = machine.Feed(text[i], bytes, produced);
    out.append(reinterpret_cast<const char*>(bytes), size_t(produced));
    if (!more) break;
  }
}

CASCII85Decoder::CASCII85Decoder()
    : mFile(std::tmpfile()), mDecodedLength(0), mChannels(0), mWidth(0), mBlockSize(0), mRowSize(0) {}

CASCII85Decoder::~CASCII85Decoder() {
  if (mFile) std::fclose(mFile);
}

void CASCII85Decoder::Init(LStream* stream, SInt32 dataOffset, SInt32 width, SInt32, SInt32 channels, SInt32,
                           SInt32 blockSize) {
  mWidth = width;
  mChannels = channels;
  mBlockSize = blockSize;
  mRowSize = SInt64(channels) * SInt64(blockSize);
  if (mFile == nullptr || stream == nullptr) return;
  const SInt32 length = stream->GetLength();
  if (dataOffset < 0 || dataOffset > length) return;
  stream->SetMarker(dataOffset, LStream::kFromStart);
  // The text is read in pieces, so that no buffer grows with the file.
  Ascii85Machine machine;
  std::vector<unsigned char> text(8192);
  std::vector<unsigned char> decoded;
  decoded.reserve(8192);
  SInt32 left = length - dataOffset;
  bool more = true;
  // The machine outlives each piece, so a group split between two reads is still joined. Reading
  // stops at the end mark, and whatever follows it in the stream is ignored.
  while (more && left > 0) {
    const SInt32 n = std::min<SInt32>(left, SInt32(text.size()));
    stream->ReadData(text.data(), n);
    left -= n;
    unsigned char bytes[4];
    SInt32 produced = 0;
    for (SInt32 i = 0; i < n && more; ++i) {
      more = machine.Feed(text[size_t(i)], bytes, produced);
      decoded.insert(decoded.end(), bytes, bytes + produced);
    }
    if (!decoded.empty()) {
      if (std::fwrite(decoded.data(), 1, decoded.size(), mFile) != decoded.size())
        throw CException("CASCII85Decoder::Init could not write its temporary file", -34);
      decoded.clear();
    }
  }
  std::fflush(mFile);
  mDecodedLength = SInt64(std::ftell(mFile));
}

// Zeroing first covers every early return and short read: with 1000 bytes decoded, 100 wanted from
// offset 960 give 40 bytes and 60 zeros. Though const, it moves the shared file position, so calls
// must not overlap.
void CASCII85Decoder::ReadDecoded(SInt64 offset, unsigned char* out, SInt64 count) const {
  std::memset(out, 0, size_t(count));
  if (mFile == nullptr || offset < 0 || offset >= mDecodedLength) return;
  const SInt64 n = std::min(count, mDecodedLength - offset);
  if (::fseeko(mFile, off_t(offset), SEEK_SET) != 0) return;
  const size_t got = std::fread(out, 1, size_t(n), mFile);
  (void)got;  // a short read leaves zeros
}

void CASCII85Decoder::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  unsigned char* buffer = tile->buffer();
  const SInt32 rows = tile->height();
  const SInt32 cols = tile->width();
  if (mFile == nullptr || mRowSize <= 0) {
    std::memset(buffer, 0, size_t(tile->bytes()));
    return;
  }
  std::vector<unsigned char> row(static_cast<size_t>(mRowSize));
  const SInt32 top = tolong(tile->bounds().top);
  const SInt32 left = tolong(tile->bounds().left);
  const SInt32 planes = tile->planes();
  const SInt32 firstPlane = tile->loPlane();
  for (SInt32 y = 0; y < rows; ++y) {
    ReadDecoded(SInt64(top + y) * mRowSize, row.data(), mRowSize);
    for (SInt32 p = 0; p < planes; ++p) {
      // Each plane has its own block within a row: with 100 bytes a block, column 10 of plane 1
      // starts at byte 110.
      const SInt64 start = SInt64(firstPlane + p) * mBlockSize + left;
      unsigned char* out = buffer + SInt64(y) * tile->rowBytes() + SInt64(p) * tile->planeBytes();
      for (SInt32 x = 0; x < cols; ++x) {
        const SInt64 at = start + x;
        out[SInt64(x) * tile->colBytes()] = (at >= 0 && at < mRowSize && x < mBlockSize) ? row[size_t(at)] : 0;
      }
    }
  }
}

void CASCII85Decoder::ReadInterleavedRows(char* buffer, SInt32 rowBytes, SInt32 colBytes, SInt32 top,
                                          SInt32 bottom, SInt32 firstPlane, SInt32 lastPlane) const {
  // mRowSize does not fit here: with block size 1 it is only the channel count. In a row of 100
  // pixels and 3 channels, 300 bytes long, sample 2 of pixel 5 is byte 17.
  const SInt64 rowSize = SInt64(mWidth) * mChannels;
  std::vector<unsigned char> row(static_cast<size_t>(std::max<SInt64>(rowSize, 1)));
  for (SInt32 y = top; y < bottom; ++y) {
    ReadDecoded(SInt64(y) * rowSize, row.data(), rowSize);
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer) + SInt64(y - top) * rowBytes;
    for (SInt32 x = 0; x < mWidth; ++x)
      for (SInt32 p = firstPlane; p <= lastPlane && p < mChannels; ++p)
        out[SInt64(x) * colBytes + (p - firstPlane)] = row[size_t(SInt64(x) * mChannels + p)];
  }
}
