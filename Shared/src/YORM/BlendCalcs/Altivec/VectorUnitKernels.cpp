/*
 * Empty overloads: a call returns at once and writes no plane.
 */
#include "BlendCalcs/Altivec/VectorUnitKernels.h"

void blendmodes::screen(SInt32, SInt32, SInt32, SInt32, const unsigned char**, unsigned char**) {}

void blendmodes::softlight(SInt32, SInt32, SInt32, SInt32, const unsigned char**, unsigned char**) {}
