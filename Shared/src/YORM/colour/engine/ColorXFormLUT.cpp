/*
 * Reads ICC lookup tables from a stream, or builds them node by node, and sends 16-bit colours
 * through them. Reading takes the header first, then a size check, the input curves, the grid and
 * the output curves, and ends with the parameters that interpolation needs. A built grid must be
 * allocated before its nodes are filled, because filling relies on the strides and entry count set
 * there. LookUp runs the stages marked in mFlags in the order matrix, input curves, grid, output
 * curves. Curves read as identity lose their flag, so their stage is skipped although the arrays
 * stay allocated.
 */
#include "colour/engine/ColorXFormLUT.h"

#include <cinttypes>

#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LStream.h"

namespace {
// a + (b - a) * w / 65536, rounded, with a signed difference.
inline SInt32 Lerp(SInt32 a, SInt32 b, SInt32 w) { return a + SInt32((SInt64(b - a) * w + 0x8000) >> 16); }

// The position is 16.16 fixed point: the upper bits pick entry i, the lower 16 are the weight
// towards entry i + 1. With lastIndex 255, v = 0x8000 gives t = 0x7F8000, so i is 127 and f is
// 0x8000, halfway to entry 128.
inline UInt16 CurveStep(const L16PARAMS& p, const UInt16* table, UInt16 v) {
  const SInt64 t = SInt64(v) * p.lastIndex;
  const SInt32 i = SInt32(t >> 16);
  // The last entry has no successor to interpolate with.
  if (i >= p.lastIndex) return table[p.lastIndex];
  const SInt64 f = t & 0xFFFF;
  // Signed 64-bit terms allow a falling curve, whose difference is negative, and hold products
  // near 65535 * 65535, which signed 32 bits cannot.
  const SInt64 e0 = table[i];
  return UInt16(e0 + ((f * (SInt64(table[i + 1]) - e0) + 0x8000) >> 16));
}
}  // namespace

ColorXFormLUT::ColorXFormLUT() = default;

ColorXFormLUT::~ColorXFormLUT() {
  delete[] mGrid;
  ClearIOLUTArrays();
}

// Nulling the pointers makes a repeated call harmless and lets LookUp, which tests the first
// curve, see that there are none. The flags stay as they are.
void ColorXFormLUT::ClearIOLUTArrays() {
  for (auto& c : mOutputCurves) {
    delete[] c;
    c = nullptr;
  }
  for (auto& c : mInputCurves) {
    delete[] c;
    c = nullptr;
  }
}

void ColorXFormLUT::ReadLUTHeader(LStream& stream) {
  // Assumes that all three stages are present; the readers clear a curve flag when its curves
  // prove to be identity. The matrix works the other way round and gets its flag below only if it
  // differs from identity.
  mFlags = kInputCurves | kOutputCurves | kGrid;
  UInt8 pad;
  stream >> mInputs >> mOutputs >> mPoints >> pad;
  // The lookups serve one to four inputs and one to four outputs, and
  // interpolate between at least two grid points per dimension.
  if (mInputs < 1 || mInputs > kMaxChannels)
    throw CLoggingException("ReadLUTHeader", "input channel count [%d] not supported", int(mInputs));
  if (mOutputs < 1 || mOutputs > kMaxChannels)
    throw CLoggingException("ReadLUTHeader", "output channel count [%d] not supported", int(mOutputs));
  if (mPoints < 2) throw CLoggingException("ReadLUTHeader", "grid of %d points per dimension", int(mPoints));
  mMatrix.read(stream);
  if (!mMatrix.IsIdentity(0.0001f)) mFlags |= kMatrix;
}

void ColorXFormLUT::CheckGrid(SInt64 bytesPerValue, LStream& stream, SInt64 end, SInt64 curveBytes,
                              SInt64& values) const {
  // For 33 points, 3 inputs and 3 outputs this is 35937 nodes and 107811 values.
  values = SInt64(mOutputs) * SInt64(uipow(mPoints, mInputs));
  // Curves and grid are measured together before the readers allocate either, so a header that
  // claims more than the tag holds ends in an exception and not in a huge allocation.
  const SInt64 needed = curveBytes + values * bytesPerValue;
  if (SInt64(stream.GetMarker()) + needed > end)
    throw CLoggingException("ReadLookUpTable", "table needs %" PRId64 " bytes beyond the tag's end",
                            static_cast<int64_t>(SInt64(stream.GetMarker()) + needed - end));
  stream.CheckReadable(needed, "ReadLookUpTable");
}

// Reads all channels in one go and widens them by 256, so 255 becomes 0xFF00; the grid bytes in
// ReadLUT8 are multiplied by 257 instead. Identity is judged on the bytes, entry i being i, and a
// single deviating entry keeps the stage for all channels.
void ColorXFormLUT::ReadCurves8(LStream& stream, SInt32 channels, UInt16** curves, bool& allIdentity) {
  if (channels > kMaxChannels)
    throw CLoggingException("ReadChannelLookupTables", "channelCount[%d] > than we can handle", int(channels));
  std::vector<UInt8> bytes(size_t(channels) * 256);
  stream.ReadData(bytes.data(), SInt32(bytes.size()));
  allIdentity = true;
  for (SInt32 c = 0; c < channels; ++c) {
    // Goes straight into the table's own array, so the destructor frees it if a later step throws.
    curves[c] = new UInt16[256];
    for (int i = 0; i < 256; ++i) {
      const UInt8 b = bytes[size_t(c) * 256 + size_t(i)];
      curves[c][i] = UInt16(b * 256);
      if (b != i) allIdentity = false;
    }
  }
}

void ColorXFormLUT::ReadCurves16(LStream& stream, SInt32 channels, UInt16** curves, SInt32 entries,
                                 bool& allIdentity) {
  allIdentity = true;
  for (SInt32 c = 0; c < channels; ++c) {
    curves[c] = new UInt16[size_t(entries)];
    for (SInt32 i = 0; i < entries; ++i) stream >> curves[c][i];
    // One curve that is not linear is enough to keep the stage for all channels.
    if (!cmsIsLinear(curves[c], entries)) allIdentity = false;
  }
}

void ColorXFormLUT::ReadLUT8(LStream& stream, SInt64 end) {
  ReadLUTHeader(stream);
  // An 8-bit table stores no entry counts; its curves have 256 entries each.
  mInputEntries = mOutputEntries = 256;
  SInt64 values = 0;
  CheckGrid(1, stream, end, SInt64(mInputs + mOutputs) * 256, values);
  bool identity = false;
  ReadCurves8(stream, mInputs, mInputCurves, identity);
  if (identity) mFlags &= ~UInt32(kInputCurves);
  AllocateClut(SInt32(values));
  {
    std::vector<UInt8> bytes(static_cast<size_t>(values));
    stream.ReadData(bytes.data(), SInt32(values));
    // 257 is 65535 / 255, so byte 255 becomes full scale and byte 0 stays 0.
    for (SInt64 i = 0; i < values; ++i) mGrid[i] = UInt16(bytes[size_t(i)] * 257);
  }
  // The output curves follow the grid in the tag, so this read cannot move ahead of it.
  ReadCurves8(stream, mOutputs, mOutputCurves, identity);
  if (identity) mFlags &= ~UInt32(kOutputCurves);
  mInputParams.cmsCalcL16Params(mInputEntries);
  mOutputParams.cmsCalcL16Params(mOutputEntries);
  mGridParams.cmsCalcCLUT16Params(mPoints, mInputs, mOutputs);
}

void ColorXFormLUT::ReadLUT16(LStream& stream, SInt64 end) {
  ReadLUTHeader(stream);
  // Only the 16-bit table has these counts after its matrix, which is why ReadLUTHeader does not
  // read them.
  stream >> mInputEntries >> mOutputEntries;
  // Curves interpolate between at least two entries; the format allows 4096.
  if (mInputEntries < 2 || mInputEntries > 4096 || mOutputEntries < 2 || mOutputEntries > 4096)
    throw CLoggingException("ReadLUT16", "curve entry counts %d, %d not supported", int(mInputEntries),
                            int(mOutputEntries));
  SInt64 values = 0;
  // Curve entries and grid values take two bytes each: 256-entry curves for 3 inputs and 3 outputs
  // need 3072 bytes.
  CheckGrid(2, stream, end, 2 * (SInt64(mInputs) * mInputEntries + SInt64(mOutputs) * mOutputEntries), values);
  bool identity = false;
  ReadCurves16(stream, mInputs, mInputCurves, mInputEntries, identity);
  if (identity) mFlags &= ~UInt32(kInputCurves);
  AllocateClut(SInt32(values));
  for (SInt64 i = 0; i < values; ++i) stream >> mGrid[i];
  ReadCurves16(stream, mOutputs, mOutputCurves, mOutputEntries, identity);
  if (identity) mFlags &= ~UInt32(kOutputCurves);
  mInputParams.cmsCalcL16Params(mInputEntries);
  mOutputParams.cmsCalcL16Params(mOutputEntries);
  mGridParams.cmsCalcCLUT16Params(mPoints, mInputs, mOutputs);
}

void ColorXFormLUT::AllocateClut(SInt32 count) {
  // The old grid is dropped and its pointer nulled before anything can throw, so the destructor
  // never frees it a second time.
  delete[] mGrid;
  mGrid = nullptr;
  mGridCount = 0;
  if (count < 0) throw CLoggingException("AllocateClut", "negative entry count %d", int(count));
  // The 1024 spare values are zeroed but lie beyond mGridCount, so the bounds tests of the fill
  // and patch routines do not admit them.
  const size_t n = size_t(count) + 1024;
  mGrid = new UInt16[n];
  memset(mGrid, 0, n * sizeof(UInt16));
  mGridCount = count;
}

void ColorXFormLUT::Allocate3DGrid(UInt8 points, UInt8 inputs, UInt8 outputs) {
  if (points < 2 || inputs < 3 || inputs > kMaxChannels || outputs < 1 || outputs > kMaxChannels)
    throw CLoggingException("Allocate3DGrid", "grid of %d points, %d inputs, %d outputs not supported",
                            int(points), int(inputs), int(outputs));
  mPoints = points;
  mInputs = inputs;
  mOutputs = outputs;
  mFlags |= kGrid;
  // The count is doubled, which matters to the index + 3 test in FillNode. With 33 points, 3
  // inputs and 3 outputs the nodes take 107811 values and the last one starts at 107808; 107808 +
  // 3 would fail against the undoubled count.
  AllocateClut(SInt32(SInt64(outputs) * uipow(points, inputs) * 2));
  mGridParams.cmsCalcCLUT16Params(points, inputs, outputs);
}

// The first input moves slowest: i uses strides[2] and k uses strides[0]. With strides 3, 99 and
// 3267 (33 points, three outputs), node (1, 2, 3) starts at 3267 + 198 + 9 = 3474.
void ColorXFormLUT::FillNode(SInt32 i, SInt32 j, SInt32 k, UInt16 a, UInt16 b, UInt16 c) {
  const SInt64 index =
      SInt64(i) * mGridParams.strides[2] + SInt64(j) * mGridParams.strides[1] + SInt64(k) * mGridParams.strides[0];
  if (index < 0 || index + 3 >= mGridCount || mGrid == nullptr)
    throw CLoggingException("FillNode", "index[%" PRId64 "] out of range[%d]", static_cast<int64_t>(index),
                            int(mGridCount));
  mGrid[index] = a;
  mGrid[index + 1] = b;
  mGrid[index + 2] = c;
}

// For grids allocated with four outputs; in a three-output grid, d would land on the first value
// of the next node.
void ColorXFormLUT::FillNode(SInt32 i, SInt32 j, SInt32 k, UInt16 a, UInt16 b, UInt16 c, UInt16 d) {
  const SInt64 index =
      SInt64(i) * mGridParams.strides[2] + SInt64(j) * mGridParams.strides[1] + SInt64(k) * mGridParams.strides[0];
  if (index < 0 || index + 3 >= mGridCount || mGrid == nullptr)
    throw CLoggingException("FillNode", "index[%" PRId64 "] out of range[%d]", static_cast<int64_t>(index),
                            int(mGridCount));
  mGrid[index] = a;
  mGrid[index + 1] = b;
  mGrid[index + 2] = c;
  mGrid[index + 3] = d;
}

// Needs a grid of four inputs, as i is scaled by strides[3].
void ColorXFormLUT::FillCMYKNode(SInt32 i, SInt32 j, SInt32 k, SInt32 l, UInt16 a, UInt16 b, UInt16 c) {
  const SInt64 index = SInt64(i) * mGridParams.strides[3] + SInt64(j) * mGridParams.strides[2] +
                       SInt64(k) * mGridParams.strides[1] + SInt64(l) * mGridParams.strides[0];
  if (index < 0 || index + 3 >= mGridCount || mGrid == nullptr)
    throw CLoggingException("FillCMYKNode", "index[%" PRId64 "] out of range[%d]", static_cast<int64_t>(index),
                            int(mGridCount));
  mGrid[index] = a;
  mGrid[index + 1] = b;
  mGrid[index + 2] = c;
}

// Overwrites one node of an existing grid. It can be const because the constness covers the
// pointer mGrid and not the values behind it.
void ColorXFormLUT::PatchLUT(const UInt16* in, const UInt16* out, SInt32 outputs, SInt32 inputs) const {
  if (mGrid == nullptr) return;  // "m3DClut == nil"
  const SInt32 last = mGridParams.lastIndex;
  SInt64 p[4];
  // Rounds down to a node: with a last index of 32, input 65535 gives node 32, 32768 gives 16 and
  // 32767 gives 15.
  for (int k = 0; k < 4; ++k) p[k] = (k < inputs) ? (SInt64(in[k]) * last) / 65535 : 0;
  const SInt32* s = mGridParams.strides;
  const SInt64 index = (inputs == 4) ? p[0] * s[3] + p[1] * s[2] + p[2] * s[1] + p[3] * s[0]
                                     : p[0] * s[2] + p[1] * s[1] + p[2] * s[0];
  // An index outside the grid is ignored here, where FillNode throws.
  if (index < 0 || index + outputs >= mGridCount) return;  // "(index + nChannelsOut) >= m3DClutEntryCount"
  for (SInt32 k = 0; k < outputs; ++k) mGrid[index + k] = out[k];
}

// Installs input curves for which = 1 and output curves for which = 2. The channel counts must
// already be set, and curves must hold one table per channel. The first curve's size is used for
// all of them.
void ColorXFormLUT::cmsAllocLinearTable(CMSGammaTable** curves, SInt32 which) {
  if (which != 1 && which != 2)
    throw CLoggingException("cmsAllocLinearTable", "does not know how to allocate more than 2 tables");
  const SInt32 n = curves[0]->size();
  if (n < 2 || n > 0xFFFF) throw CLoggingException("cmsAllocLinearTable", "curve of %d entries", int(n));
  const SInt32 channels = (which == 1) ? mInputs : mOutputs;
  UInt16** dst = (which == 1) ? mInputCurves : mOutputCurves;
  L16PARAMS& p = (which == 1) ? mInputParams : mOutputParams;
  mFlags |= (which == 1) ? kInputCurves : kOutputCurves;
  p.cmsCalcL16Params(n);
  ((which == 1) ? mInputEntries : mOutputEntries) = UInt16(n);
  for (SInt32 c = 0; c < channels && c < 16; ++c) {
    delete[] dst[c];
    dst[c] = new UInt16[size_t(n)];
    curves[c]->CopyGammaTable(dst[c], n);
  }
}

void lutInterp(const UInt16* in, UInt16* out, const UInt16* grid, const L16PARAMS* p) {
  // A grid of fewer than three inputs has its inputs last (the caller puts
  // 0 in front of them): the missing leading dimensions have one node, so
  // their upper neighbour is the node itself.
  const SInt32 missing = p->inputChannels < 3 ? 3 - p->inputChannels : 0;
  const SInt32 last = p->lastIndex;
  // After the conversion the upper bits are the node below the input and the low 16 bits the
  // weight towards the next one.
  const SInt64 tx = ToFixedDomain(SInt64(in[0]) * last);
  const SInt64 ty = ToFixedDomain(SInt64(in[1]) * last);
  const SInt64 tz = ToFixedDomain(SInt64(in[2]) * last);
  const SInt32 wx = SInt32(tx & 0xFFFF), wy = SInt32(ty & 0xFFFF), wz = SInt32(tz & 0xFFFF);
  const SInt32 X0 = SInt32(tx >> 16) * p->strides[2];
  const SInt32 Y0 = SInt32(ty >> 16) * p->strides[1];
  const SInt32 Z0 = SInt32(tz >> 16) * p->strides[0];
  // At 0xFFFF the input sits on the last node, and one stride further would leave the grid.
  const SInt32 X1 = X0 + (in[0] == 0xFFFF || missing >= 1 ? 0 : p->strides[2]);
  const SInt32 Y1 = Y0 + (in[1] == 0xFFFF || missing >= 2 ? 0 : p->strides[1]);
  const SInt32 Z1 = Z0 + (in[2] == 0xFFFF ? 0 : p->strides[0]);
  const SInt32 n = p->outputChannels;
  // The results keep their 16 bits: rounding them to 8 here would cost the
  // tables of a profile up to half a step of every output.
  for (SInt32 o = 0; o < n; ++o) {
    const UInt16* g = grid + o;
    // The eight corners of the cell shrink to four along the first input, then to two along the
    // second and to one along the third.
    const SInt32 dx00 = Lerp(g[X0 + Y0 + Z0], g[X1 + Y0 + Z0], wx);
    const SInt32 dx01 = Lerp(g[X0 + Y0 + Z1], g[X1 + Y0 + Z1], wx);
    const SInt32 dx10 = Lerp(g[X0 + Y1 + Z0], g[X1 + Y1 + Z0], wx);
    const SInt32 dx11 = Lerp(g[X0 + Y1 + Z1], g[X1 + Y1 + Z1], wx);
    const SInt32 dxy0 = Lerp(dx00, dx10, wy);
    const SInt32 dxy1 = Lerp(dx01, dx11, wy);
    out[o] = UInt16(Lerp(dxy0, dxy1, wz));
  }
}

// The same interpolation as lutInterp for grids with three real inputs; it does not allow for
// missing dimensions.
void ColorXFormLUT::cmsTrilinearInterp16(const UInt16* in, UInt16* out, const UInt16* grid, const L16PARAMS* p) {
  const SInt32 last = p->lastIndex;
  const SInt64 tx = ToFixedDomain(SInt64(in[0]) * last);
  const SInt64 ty = ToFixedDomain(SInt64(in[1]) * last);
  const SInt64 tz = ToFixedDomain(SInt64(in[2]) * last);
  const SInt32 wx = SInt32(tx & 0xFFFF), wy = SInt32(ty & 0xFFFF), wz = SInt32(tz & 0xFFFF);
  const SInt32 X0 = SInt32(tx >> 16) * p->strides[2];
  const SInt32 Y0 = SInt32(ty >> 16) * p->strides[1];
  const SInt32 Z0 = SInt32(tz >> 16) * p->strides[0];
  const SInt32 X1 = X0 + (in[0] == 0xFFFF ? 0 : p->strides[2]);
  const SInt32 Y1 = Y0 + (in[1] == 0xFFFF ? 0 : p->strides[1]);
  const SInt32 Z1 = Z0 + (in[2] == 0xFFFF ? 0 : p->strides[0]);
  for (SInt32 o = 0; o < p->outputChannels; ++o) {
    const UInt16* g = grid + o;
    const SInt32 dx00 = Lerp(g[X0 + Y0 + Z0], g[X1 + Y0 + Z0], wx);
    const SInt32 dx01 = Lerp(g[X0 + Y0 + Z1], g[X1 + Y0 + Z1], wx);
    const SInt32 dx10 = Lerp(g[X0 + Y1 + Z0], g[X1 + Y1 + Z0], wx);
    const SInt32 dx11 = Lerp(g[X0 + Y1 + Z1], g[X1 + Y1 + Z1], wx);
    out[o] = UInt16(Lerp(Lerp(dx00, dx10, wy), Lerp(dx01, dx11, wy), wz));
  }
}

// Handles four inputs as two three-input lookups: in[0] picks neighbouring sub-grids strides[3]
// apart, and the other inputs interpolate inside each. All four outputs are written, with 0 for
// channels the grid does not have.
void ColorXFormLUT::Interp4(const UInt16* in, UInt16* out) const {
  const SInt32 last = mGridParams.lastIndex;
  const SInt64 p = ToFixedDomain(SInt64(in[0]) * last);
  const SInt32 s = SInt32(p >> 16);
  const SInt32 f = SInt32(p & 0xFFFF);
  UInt16 r0[4] = {0, 0, 0, 0};
  lutInterp(in + 1, r0, mGrid + SInt64(s) * mGridParams.strides[3], &mGridParams);
  // Exactly on a node the second sub-grid would have weight 0, so its lookup is saved.
  if (f == 0) {
    for (int k = 0; k < 4; ++k) out[k] = r0[k];
    return;
  }
  const SInt32 next = (in[0] == 0xFFFF) ? s : s + 1;
  UInt16 r1[4] = {0, 0, 0, 0};
  lutInterp(in + 1, r1, mGrid + SInt64(next) * mGridParams.strides[3], &mGridParams);
  // No rounding term is added here: halfway between 100 and 101 gives 100, where Lerp would give
  // 101.
  for (int k = 0; k < 4; ++k) out[k] = UInt16(SInt32(r0[k]) + SInt32((SInt64(SInt32(r1[k]) - SInt32(r0[k])) * f) >> 16));
}

// Reads three inputs even if the table has fewer, so in must hold at least three values, and four
// for a table of four inputs.
void ColorXFormLUT::LookUp(const UInt16* in, UInt16* out, bool precalculating) const {
  UInt16 v[4] = {in[0], in[1], in[2], mInputs > 3 ? in[3] : UInt16(0)};
  if (mLabInput8)
    for (int k = 0; k < 3; ++k) {
      // Maps 0xFF00 to 65535 and clips what lies above. The largest product plus the rounding term
      // still fits in 32 unsigned bits.
      const UInt32 w = (UInt32(v[k]) * 65535u + 32640u) / 65280u;
      v[k] = UInt16(w > 65535 ? 65535 : w);
    }
  // The matrix works on fractions of full scale; its results are clamped before they are narrowed
  // to 16 bits.
  if ((mFlags & kMatrix) && mInputs >= 3) {
    const vec3 r = mMatrix.Transform(vec3(float(v[0]) / 65535.0f, float(v[1]) / 65535.0f, float(v[2]) / 65535.0f));
    v[0] = UInt16(Clamp_RGB(r.x * 65535.0f));
    v[1] = UInt16(Clamp_RGB(r.y * 65535.0f));
    v[2] = UInt16(Clamp_RGB(r.z * 65535.0f));
  }
  if ((mFlags & kInputCurves) && mInputCurves[0]) {
    const SInt32 n = mInputs > 3 ? 4 : 3;
    for (SInt32 k = 0; k < n && k < mInputs; ++k) v[k] = CurveStep(mInputParams, mInputCurves[k], v[k]);
  }
  // Without a grid these values go on to the output stage unchanged.
  UInt16 r[4] = {v[0], v[1], v[2], v[3]};
  if ((mFlags & kGrid) && mGrid) {
    r[0] = r[1] = r[2] = r[3] = 0;
    if (mInputs < 3) {
      // One or two inputs go last, after nodes of one point.
      const UInt16 shifted[3] = {0, mInputs == 2 ? v[0] : UInt16(0), mInputs == 2 ? v[1] : v[0]};
      lutInterp(shifted, r, mGrid, &mGridParams);
    } else if (mInputs == 3) {
      lutInterp(v, r, mGrid, &mGridParams);
    } else if (!precalculating && v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) {
      // Blank input: the white marker, which the output curves must not
      // turn into a colour.
      out[0] = out[1] = out[2] = out[3] = 65535;
      // Leaves before the output curves and the Lab scaling. While a table is being precalculated
      // this branch is off, so the zero node receives its interpolated colour and not the marker.
      return;
    } else {
      Interp4(v, r);
    }
  }
  if ((mFlags & kOutputCurves) && mOutputCurves[0]) {
    // Writes only mOutputs values, while the branch without curves writes four.
    for (SInt32 k = 0; k < mOutputs; ++k) out[k] = mOutputParams.cmsLinearInterpLUT16(r[k], mOutputCurves[k]);
  } else {
    for (int k = 0; k < 4; ++k) out[k] = r[k];
  }
  if (mLabOutput8)
    for (SInt32 k = 0; k < 3 && k < mOutputs; ++k) out[k] = UInt16((UInt32(out[k]) * 65280u + 32767u) / 65535u);
}
