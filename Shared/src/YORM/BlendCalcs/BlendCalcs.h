// The blend-mode kernels.  Three families share one set of modes:
//  - layer kernels (namespace blendmodes) join a layer's tile to the
//    composite under a transparency mask and the accumulated alpha;
//  - effect-colour kernels (namespace fxblendmodes) paint one flat colour
//    through an effect matte, with the knock-out variants;
//  - inner-effect kernels (fxblendmodes::ovr...) paint one colour over the
//    layer's own content, which counts as opaque.
// Samples are 8-bit planar values stored without premultiplication beside
// the accumulated alpha.  The division tables and the dissolve pattern are
// static data, built before any kernel can read them.
#pragma once

#include "compositing/BlendInfo.h"
#include "toolbox/MacTypes.h"

// ---- Tables and matte noise -------------------------------------------------

// 65,536 bytes each, indexed (value << 8) | alpha.  W[n][a] turns a value
// premultiplied towards 0 back into a colour; B[n][a] a value premultiplied
// towards 255 (laid over white).  Column 0 is 0 and column 255 the identity.
const unsigned char* BlackWorldTable();
const unsigned char* WhiteWorldTable();
// Makes sure both tables exist.  The tables are static data: this never
// fails and may be called any number of times.
void InitCalcs();
// 16,384 signed bytes spread evenly over -128 to 127 in no order.
const signed char* DissolveLookupTable();

// Roughens the rectangle [left, right) x [top, bottom) of an 8-bit matte in
// place by a pattern of the absolute position; `noise` is a percentage
// (negative counts as 0, above 100 as 100).  With `invert` the meaningful
// value is 255 minus the stored byte.
void AddNoiseTo8BitMatte(unsigned char* matte, SInt32 rowBytes, SInt32 top, SInt32 left, SInt32 bottom,
                         SInt32 right, signed char noise, bool invert);
void AddNoiseTo16BitMatte(unsigned short* matte, SInt32 rowBytes, SInt32 top, SInt32 left, SInt32 bottom,
                          SInt32 right, signed char noise, bool invert);
// Index into the dissolve table of the absolute pixel (x, y).
UInt32 DissolveIndex(SInt32 x, SInt32 y);

// ---- Per-byte operators -----------------------------------------------------

unsigned char iadd(unsigned char s, unsigned char b, UInt32 c);
unsigned char isubtract(unsigned char s, unsigned char b, UInt32 c);
unsigned char iexclusion(unsigned char s, unsigned char b, UInt32 c);
unsigned char ihardlight(unsigned char s, unsigned char b, UInt32 c);
unsigned char icolorburn(unsigned char s, unsigned char b, UInt32 c);
unsigned char isyntheticmaskdarken(unsigned char s, unsigned char b, UInt32 c);
unsigned char isyntheticmasklighten(unsigned char s, unsigned char b, UInt32 c);
unsigned char isyntheticmaskscreen(unsigned char s, unsigned char b, UInt32 c);
unsigned char isyntheticmaskadd(unsigned char s, unsigned char b, UInt32 c);
unsigned char isyntheticmasksubtract(unsigned char s, unsigned char b, UInt32 c);

// ---- Layer kernels ------------------------------------------------------------

using LayerBlendProc = void (*)(const BlendInfo& source, const BlendInfo& destination,
                                const unsigned char* transparencyMask, bool update);

namespace blendmodes {
void normal(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void darken(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void lighten(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void hue(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void saturation(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void colour(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void luminosity(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void multiply(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void screen(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void dissolve(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void overlay(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void hardlight(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void softlight(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void colordodge(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void colorburn(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void difference(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void exclusion(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void add(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void subtract(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void linearlight(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void pinlight(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void vividlight(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void linearburn(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void lineardodge(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void hardmix(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
// Normal for 16-bit engines: 16-bit samples and alpha, 8-bit mask.
void normal16(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);

// The worker of hue, saturation, colour and luminosity.
enum Thslc : SInt32 { kHue = 0, kSaturation = 1, kLuminosity = 2, kColour = 3 };
void hslc(Thslc selector, const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
}  // namespace blendmodes

// The kernel of a TBlendMode index (0 to 26) for an 8-bit layer: index 17
// holds normal a second time and index 20 is empty (null).
LayerBlendProc LayerBlendProcFor(SInt32 mode);

// Specialised layer kernels.  Arguments after width and height: source,
// destination, mask, accumulated alpha, the locked black-world table, source
// and destination row bytes, source and destination plane bytes.
void normal1channelUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                               const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                               SInt32 sourceRowBytes, SInt32 destinationRowBytes);
void normal3channelsUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                                const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                                SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                                SInt32 destinationPlaneBytes);
void normal4channels(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                     const unsigned char* mask, const unsigned char* alpha, const unsigned char* table,
                     SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                     SInt32 destinationPlaneBytes);
// The sixteen-pixel kernels: a body over each whole group of 16 pixels of a
// row and a remainder for the rest, with the roundings each is defined by.
void normal3channels(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                     const unsigned char* mask, const unsigned char* alpha, const unsigned char* table,
                     SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                     SInt32 destinationPlaneBytes);
void normal3channels_sU_dA(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                           const unsigned char* mask, const unsigned char* alpha, const unsigned char* table,
                           SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                           SInt32 destinationPlaneBytes);
void normal4channelsUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                                const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                                SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                                SInt32 destinationPlaneBytes);
void darken4channelsUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                                const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                                SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                                SInt32 destinationPlaneBytes);
void lighten4channelsUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                                 const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                                 SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                                 SInt32 destinationPlaneBytes);

// Synthetic-mask blends: layer signature; no table selects them.
void SyntheticMaskBlendNormal(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void SyntheticMaskBlendDarken(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void SyntheticMaskBlendLighten(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void SyntheticMaskBlendReplace(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void SyntheticMaskBlendScreen(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void SyntheticMaskBlendAdd(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void SyntheticMaskBlendSubtract(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);
void SyntheticMaskBlendDifference(const BlendInfo&, const BlendInfo&, const unsigned char*, bool);

// ---- Effect-colour and inner-effect kernels ---------------------------------

// Flag bits of the effect-colour kernels.
enum : UInt32 { kEffectKnockOut = 1, kEffectGradedKnockOut = 2 };

#define KELVANE_FX_ARGS                                                                                  \
  SInt32 width, SInt32 height, const unsigned char *matte, SInt32 matteRowBytes, unsigned char *destination, \
      SInt32 destinationRowBytes, SInt32 destinationPlaneBytes, SInt32 opacity, SInt32 channelCount,         \
      unsigned char *colour, unsigned char *accumulatedAlpha, const unsigned char *transparencyMask,         \
      SInt32 maskRowBytes
#define KELVANE_FX_MODE(name)                            \
  void name(KELVANE_FX_ARGS, UInt32 flags);              \
  void ovr##name(KELVANE_FX_ARGS, bool invertMatte);

using EffectBlendProc = void (*)(KELVANE_FX_ARGS, UInt32 flags);
using InnerEffectBlendProc = void (*)(KELVANE_FX_ARGS, bool invertMatte);

namespace fxblendmodes {
KELVANE_FX_MODE(normal)
KELVANE_FX_MODE(darken)
KELVANE_FX_MODE(lighten)
KELVANE_FX_MODE(hue)
KELVANE_FX_MODE(saturation)
KELVANE_FX_MODE(colour)
KELVANE_FX_MODE(luminosity)
KELVANE_FX_MODE(multiply)
KELVANE_FX_MODE(screen)
KELVANE_FX_MODE(overlay)
KELVANE_FX_MODE(hardlight)
KELVANE_FX_MODE(softlight)
KELVANE_FX_MODE(colordodge)
KELVANE_FX_MODE(colorburn)
KELVANE_FX_MODE(difference)
KELVANE_FX_MODE(exclusion)
KELVANE_FX_MODE(linearburn)
KELVANE_FX_MODE(lineardodge)
KELVANE_FX_MODE(linearlight)
KELVANE_FX_MODE(pinlight)
KELVANE_FX_MODE(vividlight)

void hslc(blendmodes::Thslc selector, KELVANE_FX_ARGS, UInt32 flags);
void ovrhslc(blendmodes::Thslc selector, KELVANE_FX_ARGS, bool invertMatte);

// Dissolve takes an absolute rectangle in place of width and height.
void dissolve(SInt32 left, SInt32 top, SInt32 right, SInt32 bottom, const unsigned char* matte, SInt32 matteRowBytes,
              unsigned char* destination, SInt32 destinationRowBytes, SInt32 destinationPlaneBytes, SInt32 opacity,
              SInt32 channelCount, unsigned char* colour, unsigned char* accumulatedAlpha,
              const unsigned char* transparencyMask, SInt32 maskRowBytes, UInt32 flags);
void ovrdissolve(SInt32 left, SInt32 top, SInt32 right, SInt32 bottom, const unsigned char* matte,
                 SInt32 matteRowBytes, unsigned char* destination, SInt32 destinationRowBytes,
                 SInt32 destinationPlaneBytes, SInt32 opacity, SInt32 channelCount, unsigned char* colour,
                 unsigned char* accumulatedAlpha, const unsigned char* transparencyMask, SInt32 maskRowBytes,
                 bool invertMatte);
}  // namespace fxblendmodes

// The named kernels of linear burn, linear dodge, linear light, pin light and
// vivid light in the two effect families, to which the mode's entry passes
// its arguments by channel count and variant: graded knock-out (ChanKO),
// knock-out (ChanKOSansShadowMap), matte (Chan) and no matte
// (ChanSansShadowMap).  The one-channel kernels take no plane bytes, and
// the one-channel inner kernels the colour's single byte.
#define KELVANE_VARIANT_ARGS                                                                                  \
  SInt32 width, SInt32 height, const unsigned char *matte, SInt32 matteRowBytes, unsigned char *destination, \
      SInt32 destinationRowBytes, SInt32 destinationPlaneBytes, SInt32 opacity, const unsigned char *colour,  \
      unsigned char *accumulatedAlpha, const unsigned char *transparencyMask, SInt32 maskRowBytes
#define KELVANE_VARIANT_ARGS_1                                                                                \
  SInt32 width, SInt32 height, const unsigned char *matte, SInt32 matteRowBytes, unsigned char *destination, \
      SInt32 destinationRowBytes, SInt32 opacity, const unsigned char *colour, unsigned char *accumulatedAlpha, \
      const unsigned char *transparencyMask, SInt32 maskRowBytes
#define KELVANE_INNER_ARGS                                                                                    \
  SInt32 width, SInt32 height, const unsigned char *matte, SInt32 matteRowBytes, unsigned char *destination, \
      SInt32 destinationRowBytes, SInt32 destinationPlaneBytes, SInt32 opacity, const unsigned char *colour,  \
      unsigned char *accumulatedAlpha, const unsigned char *transparencyMask, SInt32 maskRowBytes, bool invertMatte
#define KELVANE_INNER_ARGS_1                                                                                  \
  SInt32 width, SInt32 height, const unsigned char *matte, SInt32 matteRowBytes, unsigned char *destination, \
      SInt32 destinationRowBytes, SInt32 opacity, unsigned char colour, unsigned char *accumulatedAlpha,      \
      const unsigned char *transparencyMask, SInt32 maskRowBytes, bool invertMatte
#define KELVANE_VARIANT_KERNELS(Name, inner)                                                                  \
  void Name##4ChanKO(KELVANE_VARIANT_ARGS);                                                                  \
  void Name##4ChanKOSansShadowMap(KELVANE_VARIANT_ARGS);                                                     \
  void Name##4Chan(KELVANE_VARIANT_ARGS);                                                                    \
  void Name##4ChanSansShadowMap(KELVANE_VARIANT_ARGS);                                                       \
  void Name##3ChanKO(KELVANE_VARIANT_ARGS);                                                                  \
  void Name##3ChanKOSansShadowMap(KELVANE_VARIANT_ARGS);                                                     \
  void Name##3Chan(KELVANE_VARIANT_ARGS);                                                                    \
  void Name##3ChanSansShadowMap(KELVANE_VARIANT_ARGS);                                                       \
  void Name##1ChanKO(KELVANE_VARIANT_ARGS_1);                                                                \
  void Name##1ChanKOSansShadowMap(KELVANE_VARIANT_ARGS_1);                                                   \
  void Name##1Chan(KELVANE_VARIANT_ARGS_1);                                                                  \
  void Name##1ChanSansShadowMap(KELVANE_VARIANT_ARGS_1);                                                     \
  void inner##4(KELVANE_INNER_ARGS);                                                                         \
  void inner##3(KELVANE_INNER_ARGS);                                                                         \
  void inner##1(KELVANE_INNER_ARGS_1);
KELVANE_VARIANT_KERNELS(linearburn, ovrlinearburn)
KELVANE_VARIANT_KERNELS(lineardodge, ovrlineardodge)
KELVANE_VARIANT_KERNELS(linearLight, ovrlinearlight)
KELVANE_VARIANT_KERNELS(pinLight, ovrpinlight)
KELVANE_VARIANT_KERNELS(vividLight, ovrvividlight)

// The inner kernels of normal by channel count: the invert byte (255 or 0)
// is XORed into each matte byte; the table is the locked black table, read
// at column 255.
void overnormal1channel(SInt32 width, SInt32 height, const unsigned char* matte, SInt32 matteRowBytes,
                        unsigned char* destination, SInt32 destinationRowBytes, const unsigned char* mask,
                        SInt32 maskRowBytes, SInt32 opacity, unsigned char invert, unsigned char colour,
                        const unsigned char* table);
void overnormal3channels(SInt32 width, SInt32 height, const unsigned char* matte, SInt32 matteRowBytes,
                         unsigned char* destination, SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                         const unsigned char* mask, SInt32 maskRowBytes, SInt32 opacity, unsigned char invert,
                         const unsigned char* colour, const unsigned char* table);
void overnormal4channels(SInt32 width, SInt32 height, const unsigned char* matte, SInt32 matteRowBytes,
                         unsigned char* destination, SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                         const unsigned char* mask, SInt32 maskRowBytes, SInt32 opacity, unsigned char invert,
                         const unsigned char* colour, const unsigned char* table);

// The effect callers' choice of kernel by TBlendMode: 1 to 16 select their
// own mode (dissolve, 9, has its own signature and answers null here), every
// other value normal.
EffectBlendProc EffectBlendProcFor(SInt32 mode);
InnerEffectBlendProc InnerEffectBlendProcFor(SInt32 mode);
