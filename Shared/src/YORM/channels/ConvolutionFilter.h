// ConvolutionFilter: a square filter of n x n 32-bit weights that the
// channel store applies to a whole channel (ScratchObj::Convolve) and that
// the image engine's emboss builds.
//
// The convolution step itself is a placeholder of the design: it reserves
// its scratch rows and walks the channel's rows without changing a byte, so
// a channel passed through it keeps its values (the store still counts the
// channel as changed).
#pragma once

#include "toolbox/MacTypes.h"

class ConvolutionFilter {
public:
  // n x n weights, not initialised.  A size below 0 is refused with
  // CLoggingException "ConvolutionFilter".
  explicit ConvolutionFilter(SInt32 n);
  ~ConvolutionFilter();
  ConvolutionFilter(const ConvolutionFilter&) = delete;
  ConvolutionFilter& operator=(const ConvolutionFilter&) = delete;

  SInt32 Size() const { return mSize; }
  // Weight of row `row`, column `col` (each below Size()).
  SInt32& Weight(SInt32 row, SInt32 col) { return mWeights[row * mSize + col]; }
  SInt32 Weight(SInt32 row, SInt32 col) const { return mWeights[row * mSize + col]; }
  // Every weight set to `value`.
  void SetAll(SInt32 value);

  // Takes a scratch buffer of ((width x depth) >> 3) x n bytes from
  // temporary memory, steps through the `height` rows and releases the
  // buffer; the data are left as they are.
  void Convolve(unsigned char* data, SInt32 width, SInt32 height, SInt32 depth) const;

private:
  SInt32 mSize;
  SInt32* mWeights;
};

// SymmetricConvolutionKernel: a separable convolution with a symmetric
// kernel of up to twelve coefficients, evaluated through lookup tables.
// Coefficient k weighs the two pixels at distance k from the centre
// (coefficient 0 the centre itself, counted from both sides and therefore
// halved).  The coefficients go in groups of three; each group has a table
// of 256 entries whose three 10-bit lanes hold, for a pixel value v, the
// group's products v x coefficient in fixed point with two fraction bits.
// A negative coefficient's lane holds the product plus 1024 x its
// magnitude, and that offset, counted for both sides, is kept in the bias
// that every sum has taken off.
class SymmetricConvolutionKernel {
public:
  // n coefficients, n from 1 to 12 (others make a kernel of no groups that
  // writes nothing).
  SymmetricConvolutionKernel(const double* weights, SInt32 n);
  ~SymmetricConvolutionKernel();
  SymmetricConvolutionKernel(const SymmetricConvolutionKernel&) = delete;
  SymmetricConvolutionKernel& operator=(const SymmetricConvolutionKernel&) = delete;

  SInt32 Bias() const { return mBias; }
  SInt32 Groups() const { return mGroups; }
  // Entry v of the table of group g.
  UInt32 Entry(SInt32 g, SInt32 v) const { return mTables[g][v]; }
  // Distance from the centre of the outermost tap: 3 x groups - 1.
  SInt32 Reach() const { return 3 * mGroups - 1; }

  // Writes `count` results `step` bytes apart from the line at `line`, whose
  // output x is centred on line[x + Reach()]: the caller supplies Reach()
  // samples before the first and after the last output.  Each result is the
  // table sum less the bias: 0 ... 1023 gives the sum >> 2, more gives 255,
  // less gives 0.  Nothing for a kernel without groups.
  void Convolve(const unsigned char* line, SInt32 count, unsigned char* out, SInt32 step) const;
  // Convolves an 8-bit image in place along its rows and then its columns,
  // the pixels beyond each edge taken equal to the edge pixel.
  void Convolve(unsigned char* image, SInt32 width, SInt32 height, SInt32 rowBytes) const;

private:
  SInt32 mBias;
  SInt32 mGroups;
  UInt32* mStorage;
  UInt32** mTables;
};
