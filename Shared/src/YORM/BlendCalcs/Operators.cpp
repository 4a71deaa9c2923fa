// The per-byte operators: s is the layer's value, b the destination's value
// as the calling kernel prepared it, c the weight 0 to 255.
#include "BlendCalcs/BlendOperators.h"

// Exposes ten byte blend operators as plain global functions, each forwarding its arguments
// unchanged to the blendops function of the same name. No arithmetic, state or range check lives
// here, so a weight above 255 is passed on as it is.
unsigned char iadd(unsigned char s, unsigned char b, UInt32 c) { return blendops::iadd(s, b, c); }
unsigned char isubtract(unsigned char s, unsigned char b, UInt32 c) { return blendops::isubtract(s, b, c); }
unsigned char iexclusion(unsigned char s, unsigned char b, UInt32 c) { return blendops::iexclusion(s, b, c); }
// The blendops qualifier matters: the bare name would find this wrapper itself and recurse.
unsigned char ihardlight(unsigned char s, unsigned char b, UInt32 c) { return blendops::ihardlight(s, b, c); }
unsigned char icolorburn(unsigned char s, unsigned char b, UInt32 c) { return blendops::icolorburn(s, b, c); }
// These wrappers share one signature, so forwarding to the wrong operator, or swapping s and b,
// would still compile.
unsigned char isyntheticmaskdarken(unsigned char s, unsigned char b, UInt32 c) { return blendops::isyntheticmaskdarken(s, b, c); }
unsigned char isyntheticmasklighten(unsigned char s, unsigned char b, UInt32 c) { return blendops::isyntheticmasklighten(s, b, c); }
unsigned char isyntheticmaskscreen(unsigned char s, unsigned char b, UInt32 c) { return blendops::isyntheticmaskscreen(s, b, c); }
unsigned char isyntheticmaskadd(unsigned char s, unsigned char b, UInt32 c) { return blendops::isyntheticmaskadd(s, b, c); }
unsigned char isyntheticmasksubtract(unsigned char s, unsigned char b, UInt32 c) { return blendops::isyntheticmasksubtract(s, b, c); }
