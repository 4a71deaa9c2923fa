// The pixel coding of Photoshop channel data: PackBits rows and the undoing
// of the prediction that ZIP-with-prediction data carries.
#pragma once

#include "toolbox/MacTypes.h"

namespace psd {

// PackBits-decodes one row of `length` input bytes.  The k-th sample
// produced goes to out[map[k]] (to out[k] when map is null); decoding stops
// at `count` samples or when the input is used up.  A header byte n of 0 to
// 127 takes n + 1 literal bytes, -127 to -1 repeats the next byte 1 - n
// times and -128 repeats it 129 times.  A run that would pass `count` is cut
// there and never writes past it; `corrupt` (when given) is set when a run
// was cut or a literal ran past the input.  Answers the samples produced.
SInt32 DecompressRLE(const SInt32* map, const unsigned char* data, SInt32 count, SInt32 length, unsigned char* out,
                     bool* corrupt = nullptr);

// Undoes 8-bit prediction in place: in each row every byte after the first
// becomes itself plus the new value of the byte before it, modulo 256.
void Convert8BitPrediction(unsigned char* rows, SInt32 rowBytes, SInt32 rowCount);

// Undoes 16-bit prediction in place.  Samples are big-endian before and
// after (the order raw and ZIP data have): in each row every sample after
// the first becomes itself plus the sample before it, modulo 65536.  An odd
// last byte of a row is left alone.
void Convert16BitPrediction(unsigned char* rows, SInt32 rowBytes, SInt32 rowCount);

}  // namespace psd
