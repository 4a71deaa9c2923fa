/*
 * Reads an ICC lookup-table tag into tables of doubles from 0 to 1 and picks the functions that
 * convert between those table values and real colour values. The LUTICCEntity constructor drives
 * the work: it reads the tag, then asks getNormFunc for the input and output conversions, which
 * depend on the tag type just read. Reading checks sizes before it makes the tables, then works
 * out the offsets for stepping through the grid.
 */
#include "colour/ICCLookUp.h"

#include <algorithm>
#include <iterator>

#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LStream.h"

namespace normalisation {

// The factor is 65535 / 32768: a stored word of 32768 is the table value 32768 / 65535 and comes
// out as 1.0.
void Lut_Lut2XYZ(double* out, const double* in) {
  for (int i = 0; i < 3; ++i) out[i] = in[i] * 1.999969482421875;
}
void Lut_XYZ2Lut(double* out, const double* in) {
  for (int i = 0; i < 3; ++i) out[i] = in[i] * 0.5000076295109483;
}
// Byte 128 is the table value 128 / 255 and gives 0 for a or b.
void Lut_Lut2Lab8(double* out, const double* in) {
  out[0] = 100.0 * in[0];
  out[1] = 255.0 * in[1] - 128.0;
  out[2] = 255.0 * in[2] - 128.0;
}
void Lut_Lab2Lut8(double* out, const double* in) {
  out[0] = in[0] / 100.0;
  out[1] = (in[1] + 128.0) / 255.0;
  out[2] = (in[2] + 128.0) / 255.0;
}
// In 16 bits L = 100 is the word 65280, not 65535, and a or b = 0 is the word 32768. The 8-bit
// formulas would therefore be slightly off here.
void Lut_Lut2Lab16(double* out, const double* in) {
  out[0] = 6553500.0 * in[0] / 65280.0;
  out[1] = 16711425.0 * in[1] / 65280.0 - 128.0;
  out[2] = 16711425.0 * in[2] / 65280.0 - 128.0;
}
void Lut_Lab2Lut16(double* out, const double* in) {
  out[0] = in[0] * 65280.0 / 6553500.0;
  out[1] = (in[1] + 128.0) * 65280.0 / 16711425.0;
  out[2] = (in[2] + 128.0) * 65280.0 / 16711425.0;
}
// L fills the whole range, so 65535 means 100, while u and v use 256 steps a unit: word 32768
// gives 0.
void Lut_Lut2Luv(double* out, const double* in) {
  out[0] = 100.0 * in[0];
  out[1] = 65535.0 * in[1] / 256.0 - 128.0;
  out[2] = 65535.0 * in[2] / 256.0 - 128.0;
}
void Lut_Luv2Lut(double* out, const double* in) {
  out[0] = in[0] / 100.0;
  out[1] = (in[1] + 128.0) * 256.0 / 65535.0;
  out[2] = (in[2] + 128.0) * 256.0 / 65535.0;
}
void Lut_N(double* out, const double* in, SInt32 n) {
  for (SInt32 i = 0; i < n; ++i) out[i] = in[i];
}
// The channel count is a template argument so that each copy has the plain two-pointer signature
// the table below needs.
template <int N>
void Lut_Copy(double* out, const double* in) {
  Lut_N(out, in, N);
}

}  // namespace normalisation


namespace {
using normalisation::NormFunc;
// The from functions turn table values into colour values and the to functions go back, each for
// 8-bit and 16-bit tags. A null entry means the space has no such form.
struct NormRow {
  UInt32 space;
  NormFunc from8, from16, to8, to16;
};
#define COPY(n) normalisation::Lut_Copy<n>, normalisation::Lut_Copy<n>, normalisation::Lut_Copy<n>, normalisation::Lut_Copy<n>
const NormRow gColourNormalisationTable[] = {
    {'XYZ ', nullptr, normalisation::Lut_Lut2XYZ, nullptr, normalisation::Lut_XYZ2Lut},
    {'Lab ', normalisation::Lut_Lut2Lab8, normalisation::Lut_Lut2Lab16, normalisation::Lut_Lab2Lut8,
     normalisation::Lut_Lab2Lut16},
    {'Luv ', normalisation::Lut_Lut2Luv, normalisation::Lut_Lut2Luv, normalisation::Lut_Luv2Lut,
     normalisation::Lut_Luv2Lut},
    {'Yxy ', COPY(3)}, {'RGB ', COPY(3)}, {'GRAY', COPY(1)}, {'HSV ', COPY(3)}, {'HLS ', COPY(3)},
    {'CMYK', COPY(4)}, {'CMY ', COPY(3)}, {'MCH6', COPY(6)},
    {'2CLR', COPY(2)}, {'3CLR', COPY(3)}, {'4CLR', COPY(4)}, {'5CLR', COPY(5)}, {'6CLR', COPY(6)},
    {'7CLR', COPY(7)}, {'8CLR', COPY(8)}, {'9CLR', COPY(9)}, {'ACLR', COPY(10)}, {'BCLR', COPY(11)},
    {'CCLR', COPY(12)}, {'DCLR', COPY(13)}, {'ECLR', COPY(14)}, {'FCLR', COPY(15)},
    {0xFFFFFFFFu, nullptr, nullptr, nullptr, nullptr}};
#undef COPY
}  // namespace

// Flags 0 and 2 decode, 1 and 3 encode. For example 'Lab ' with 'mft2' and flag 1 gives
// Lut_Lab2Lut16. An unlisted space or another tag type gives null, as does 'XYZ ' with 'mft1', so
// callers must allow for it.
NormFunc ICCLookUpEntity::getNormFunc(icColorSpaceSignature space, icTagTypeSignature type, icmNormFlag flag) {
  if (type != 'mft1' && type != 'mft2') return nullptr;
  for (const NormRow* r = gColourNormalisationTable; r->space != 0xFFFFFFFFu; ++r) {
    if (r->space != space) continue;
    switch (flag) {
      case 0:
      case 2: return type == 'mft1' ? r->from8 : r->from16;
      case 1:
      case 3: return type == 'mft1' ? r->to8 : r->to16;
      default: return nullptr;
    }
  }
  return nullptr;
}

LUTICCEntity::LUTICCEntity(icColorSpaceSignature in, icColorSpaceSignature out, const XYZNumber& a,
                           const XYZNumber& b, const XYZNumber& c, icRenderingIntent intent, icmLookupFunc function,
                           LStream& stream, SInt32 length) {
  mLookupKind = 4;
  // Set before read, which looks at it to decide whether the matrix applies.
  mInSpace = SInt32(in);
  read(stream, length);
  // These need mType, which read sets.
  mInNorm = getNormFunc(in, mType, 1);
  mOutNorm = getNormFunc(out, mType, 2);
  mXYZ[1] = a;
  mXYZ[2] = b;
  mXYZ[0] = c;
  mIntent = intent;
  mFunction = function;
  mInSpace2 = SInt32(in);
  mOutSpace = SInt32(out);
}

// An 'mft1' tag with 3 inputs, 3 outputs, 2 grid points and 256-entry tables has 768 + 3 x (8 +
// 256) = 1560 values, so 1608 bytes with its 48-byte header. An 'mft2' value takes two bytes.
UInt32 LUTICCEntity::size() const {
  const UInt64 d = UInt64(mInputChannels) * UInt64(mInputEntries > 0 ? mInputEntries : 0) +
                   UInt64(mOutputChannels) *
                       (UInt64(uipow(mGridPoints, mInputChannels)) + UInt64(mOutputEntries > 0 ? mOutputEntries : 0));
  return mType == 'mft2' ? UInt32(2 * d + 52) : UInt32(d + 48);
}

void LUTICCEntity::read(LStream& stream, SInt32 length) {
  if (length < 0) throw CException("LUTICCEntity::read: Tag too small to be legal", -1);
  stream.CheckReadable(length, "LUTICCEntity::read");
  // One spare byte keeps the buffer from being empty when length is 0; the type read that follows
  // then has to fail on its own check.
  std::vector<unsigned char> bytes(size_t(length) + 1);
  stream.ReadData(bytes.data(), length);
  LDataStream in(bytes.data(), length, LStream::kBigEndian);
  UInt32 type = 0, reserved = 0;
  in.CheckReadable(4, "LUTICCEntity::read");
  in >> type;
  mType = type;
  if (type == 'mft1') {
    if (length < 48) throw CException("LUTICCEntity::read: Tag too small to be legal", -1);
  } else if (type == 'mft2') {
    if (length < 52) throw CException("LUTICCEntity::read: Tag too small to be legal", -1);
  } else {
    throw CException("LUTICCEntity::read: Wrong tag type for icmLut", -1);
  }
  UInt8 pad = 0;
  in >> reserved >> mInputChannels >> mOutputChannels >> mGridPoints >> pad;
  // The increments and corner offsets are 16-bit: 1 to 15 input channels.
  if (mInputChannels == 0 || mInputChannels > 15 || mOutputChannels == 0)
    throw CException("LUTICCEntity::read: channel counts out of range", -1);
  // Each element is signed 16.16 fixed point, so 0x00010000 reads as 1.0.
  for (double& m : mMatrix) {
    SInt32 v = 0;
    in >> v;
    m = v / 65536.0;
  }
  // The matrix counts only for XYZ input, and an identity is skipped because it changes nothing.
  // The exact comparison works because 0 and 1 have exact fixed-point forms.
  if (UInt32(mInSpace) == 'XYZ ') {
    bool identity = true;
    for (int i = 0; i < 9; ++i) identity = identity && mMatrix[i] == ((i % 4 == 0) ? 1.0 : 0.0);
    mUseMatrix = !identity;
  }
  if (type == 'mft1') {
    mInputEntries = mOutputEntries = 256;
  } else {
    in >> mInputEntries >> mOutputEntries;
  }
  // Every size below in 64 bits, against the tag's length, before any table
  // is made.
  UInt64 grid = 1;
  // Testing after each factor stops the product before it could pass 64 bits.
  for (SInt32 j = 0; j < mInputChannels; ++j) {
    grid *= mGridPoints;
    if (grid > 0xFFFFFFFFull) throw CException("icmLut_read: Tag too small for contents", -1);
  }
  const UInt64 inEntries = mInputEntries > 0 ? UInt64(mInputEntries) : 0;
  const UInt64 outEntries = mOutputEntries > 0 ? UInt64(mOutputEntries) : 0;
  const UInt64 d = mInputChannels * inEntries + mOutputChannels * (grid + outEntries);
  const UInt64 needed = type == 'mft2' ? 2 * d + 52 : d + 48;
  // A tag longer than its contents is accepted; only a shorter one is refused.
  if (UInt64(length) < needed) throw CException("icmLut_read: Tag too small for contents", -1);
  auto readTable = [&](std::vector<double>& table, UInt64 n) {
    table.assign(size_t(n), 0.0);
    for (double& v : table) {
      if (type == 'mft1') {
        UInt8 b = 0;
        in >> b;
        v = b / 255.0;
      } else {
        UInt16 w = 0;
        in >> w;
        v = w / 65535.0;
      }
    }
  };
  // The three tables follow one another in the stream, so these calls must keep this order.
  readTable(mInputTables, mInputChannels * inEntries);
  readTable(mGrid, mOutputChannels * grid);
  readTable(mOutputTables, mOutputChannels * outEntries);
  // The first input channel varies slowest through the grid.
  const SInt32 n = mInputChannels;
  // The far corner of a cell is the sum of all increments: it must fit in 16 bits.
  UInt64 step = mOutputChannels, far = 0;
  // With 3 inputs, 3 outputs and 33 grid points the sum is 3 + 99 + 3267 = 3369, well within the
  // limit. Passing this test is what keeps the SInt16 casts below from losing bits.
  for (SInt32 j = 0; j < n; ++j, step *= mGridPoints) far += step;
  if (far > 32767) throw CException("LUTICCEntity::read: grid too large for its increments", -1);
  std::fill(std::begin(mIncrements), std::end(mIncrements), SInt16(0));
  mIncrements[n - 1] = SInt16(mOutputChannels);
  for (SInt32 j = n - 2; j >= 0; --j) mIncrements[j] = SInt16(mIncrements[j + 1] * mGridPoints);
  // Bit j of a corner's index means one step along channel j. With 2 inputs, 3 outputs and 2 grid
  // points the increments are 6 and 3, and the corners are 0, 6, 3 and 9.
  mCorners.assign(size_t(1) << n, 0);
  size_t g = 1;
  for (SInt32 j = 0; j < n; ++j) {
    // Each pass copies the corners made so far, moved by one increment, which doubles their
    // number.
    for (size_t i = 0; i < g; ++i) mCorners[g + i] = SInt16(mCorners[i] + mIncrements[j]);
    g *= 2;
  }
}
