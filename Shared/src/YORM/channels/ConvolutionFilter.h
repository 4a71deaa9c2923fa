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
