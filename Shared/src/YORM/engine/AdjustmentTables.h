// The lookup tables of the adjustment layers, built from their settings:
// brightness and contrast, colour balance (with its gamma ramps), channel
// mixer working values, selective-colour plates and posterize.  All
// arithmetic is 32-bit integer arithmetic unless a double is named; values
// that would index outside a table are clamped to 0 to 255.
#pragma once

#include "adjustments/AdjustmentSettings.h"
#include "toolbox/MacTypes.h"

namespace adjtables {

// Brightness B and contrast K: contrast curve (only rebuilt for K > 0),
// contrast table and brightness table.  B and K are clamped to -100 to 100.
void BuildBrightnessContrast(SInt32 brightness, SInt32 contrast, unsigned char* contrastCurve,
                             unsigned char* contrastTable, unsigned char* brightnessTable);

void FillLUT(unsigned char* table, SInt32 first, SInt32 last, unsigned char value);
void WriteGammaTable(unsigned char* table, SInt32 g100);
void FillLutWithLinearValues(unsigned char* table, SInt32 first, SInt32 last, SInt32 low, SInt32 high);
void FillGammaLUT(unsigned char* table, double gamma, SInt32 first, SInt32 last, SInt32 low, SInt32 high);
// Red, green and blue tables of a colour balance (start and end indices
// clamped to 0 to 255).
void BuildColourBalance(const ColourBalance& balance, unsigned char* red, unsigned char* green, unsigned char* blue);

// Percent to 1024ths.
SInt32 MixWeight(SInt32 percent);
// Working records and constant terms of a channel mixer.  A mode other
// than RGB (4) or CMYK (5) throws CLoggingException "BuildLookUpTables"
// ("Currently supports only CMYK and RGB") after record 0 was updated.
void BuildChannelMixer(const mixingValues& values, channelmix* working, SInt32* constants);

void BuildBlackLookUp(SInt32 k, unsigned char* table);
void BuildPlateTable(unsigned char* table, SInt16 method, SInt32 d, SInt32 k);
// 40 plate tables (36 used); nothing for modes other than RGB and CMYK.
void BuildSelectiveColour(const selectiveColour& settings, SInt32 mode, unsigned char (*plates)[256]);

// N levels (2 to 255; lower values are taken as 2).
void BuildPosterize(SInt32 levels, unsigned char* table);

}  // namespace adjtables
