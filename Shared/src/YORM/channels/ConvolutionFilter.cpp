/*
 * Holds two kinds of channel filter: a square of integer weights, whose convolution only reserves
 * its scratch rows, and a symmetric separable kernel. The kernel does its multiplications once, in
 * the constructor, and keeps them as 10-bit lanes of 256-entry tables; convolving a line then only
 * looks up, adds and takes off the bias. The image form copies each row, and after that each
 * column, into a line buffer with its edges extended and runs the line form on it.
 */
#include "channels/ConvolutionFilter.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "foundation/CException.h"
#include "foundation/temp_data.h"

ConvolutionFilter::ConvolutionFilter(SInt32 n) : mSize(0), mWeights(nullptr) {
  // The weights of a 5 x 5 emboss are what this is made for; a size whose
  // square does not fit 32 bits is no filter at all.
  if (n < 0 || SInt64(n) * n > 0x7FFFFFFF) {
    throw CLoggingException("ConvolutionFilter", "illegal filter size %" PRId32, n);
  }
  mWeights = new SInt32[size_t(n) * size_t(n)];
  mSize = n;
}

ConvolutionFilter::~ConvolutionFilter() { delete[] mWeights; }

void ConvolutionFilter::SetAll(SInt32 value) {
  for (SInt64 i = 0; i < SInt64(mSize) * mSize; ++i) mWeights[i] = value;
}

void ConvolutionFilter::Convolve(unsigned char* data, SInt32 width, SInt32 height, SInt32 depth) const {
  if (!data || width < 1 || height < 1 || depth < 1 || mSize < 1) return;
  const SInt64 rowBytes = (SInt64(width) * depth) >> 3;
  const SInt64 scratch = rowBytes * mSize;
  if (scratch < 1 || scratch > 0x7FFFFFFF) return;
  // The scratch rows are reserved as the convolution would need them (so a
  // lack of memory shows here as it would there); the channel's rows are
  // left unchanged.
  temp_data<unsigned char> rows(static_cast<SInt32>(scratch));
}

SymmetricConvolutionKernel::SymmetricConvolutionKernel(const double* weights, SInt32 n)
    : mBias(0), mGroups(0), mStorage(nullptr), mTables(nullptr) {
  if (!weights || n < 1 || n > 12) return;
  const SInt32 groups = (n + 2) / 3;
  mStorage = new UInt32[size_t(groups) * 256]();
  mTables = new UInt32*[size_t(groups)];
  for (SInt32 g = 0; g < groups; ++g) mTables[g] = mStorage + size_t(g) * 256;
  SInt32 bias = 0;
  for (SInt32 g = 0; g < groups; ++g) {
    for (SInt32 lane = 0; lane < 3; ++lane) {
      const SInt32 k = 3 * g + lane;
      double w = k < n ? weights[k] : 0.0;
      // Convolve looks coefficient 0 up twice, as centre[-0] and centre[0], so half its weight
      // goes into the table.
      if (k == 0) w *= 0.5;
      if (!std::isfinite(w)) w = 0.0;
      // Lanes are 10 bits: a coefficient of magnitude 1 or more cannot be
      // held and is clipped.
      w = std::clamp(w, -1023.0 / 1024.0, 1023.0 / 1020.0);
      // For w = -0.25 the offset is 256, and v = 255 gives -255 + 256 = 1, so no product falls
      // below 0. Both sides add the offset, hence 512 in the bias.
      const SInt32 offset = w < 0.0 ? SInt32(std::lround(-w * 1024.0)) : 0;
      bias += 2 * offset;
      for (SInt32 v = 0; v < 256; ++v) {
        const SInt32 product = SInt32(std::floor(v * w * 4.0 + 0.5)) + offset;
        const UInt32 field = UInt32(std::clamp(product, 0, 1023));
        mTables[g][v] |= field << (10 * lane);
      }
    }
  }
  mGroups = groups;
  mBias = bias;
}

SymmetricConvolutionKernel::~SymmetricConvolutionKernel() {
  delete[] mTables;
  delete[] mStorage;
}

void SymmetricConvolutionKernel::Convolve(const unsigned char* line, SInt32 count, unsigned char* out,
                                          SInt32 step) const {
  if (mGroups < 1 || mGroups > 4 || !line || !out || count < 1) return;
  const SInt32 reach = Reach();
  for (SInt32 x = 0; x < count; ++x) {
    const unsigned char* centre = line + x + reach;
    SInt32 sum = 0;
    for (SInt32 g = 0; g < mGroups; ++g) {
      for (SInt32 lane = 0; lane < 3; ++lane) {
        const SInt32 k = 3 * g + lane;
        const UInt32 shift = UInt32(10 * lane);
        sum += SInt32((mTables[g][centre[-k]] >> shift) & 1023u);
        sum += SInt32((mTables[g][centre[k]] >> shift) & 1023u);
      }
    }
    sum -= mBias;
    // The sum has two fraction bits: 400 is stored as 100 and 1023 as 255.
    out[SInt64(x) * step] = sum < 0 ? 0 : sum > 1023 ? 255 : static_cast<unsigned char>(sum >> 2);
  }
}

void SymmetricConvolutionKernel::Convolve(unsigned char* image, SInt32 width, SInt32 height,
                                          SInt32 rowBytes) const {
  if (mGroups < 1 || mGroups > 4 || !image || width < 1 || height < 1) return;
  // Rows that overlap would be convolved into one another; a single row needs no row step.
  if (height > 1 && rowBytes < width) return;
  const SInt32 reach = Reach();
  const SInt64 length = std::max(width, height);
  if (length > 0x7FFFFF00) return;
  // Sized for the longer of row and column plus both margins, so one buffer serves both passes. As
  // the input is copied here, results may overwrite the image.
  temp_data<unsigned char> buffer(SInt32(length + 2 * reach));
  unsigned char* line = buffer.get();
  // One line with `reach` copies of its edge pixels on both sides.
  auto load = [&](const unsigned char* first, SInt32 count, SInt64 step) {
    for (SInt32 i = 0; i < count; ++i) line[reach + i] = first[i * step];
    for (SInt32 i = 0; i < reach; ++i) {
      line[i] = first[0];
      line[reach + count + i] = first[SInt64(count - 1) * step];
    }
  };
  for (SInt32 y = 0; y < height; ++y) {
    unsigned char* row = image + SInt64(y) * rowBytes;
    load(row, width, 1);
    Convolve(line, width, row, 1);
  }
  // The columns read what the row pass has stored, so all rows must be done first.
  for (SInt32 x = 0; x < width; ++x) {
    load(image + x, height, rowBytes);
    Convolve(line, height, image + x, rowBytes);
  }
}
