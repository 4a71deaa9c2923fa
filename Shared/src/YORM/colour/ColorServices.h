// Colour-space conversions of pixel rows and of single colours.  Each row
// conversion goes through a colour transform when one is given (or, for
// some, through a process-wide transform or colour world made on first
// use) and otherwise computes its result with a fixed formula of its own,
// so that colours convert even without colour management.  Buffers are
// addressed by strides in bytes; where a function has no column stride the
// column stride is 1.  16-bit samples are in the platform's byte order and
// narrow to 8 bits by their high byte.  Engine CMYK holds 255 for no ink.
#pragma once

#include "toolbox/MacTypes.h"

class ColorTransform;

class ColorServices {
public:
  // Grey = (4915 R + 9667 G + 1802 B + 8192) >> 14.
  static void RGBToGrayscale(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                             unsigned char* dst, SInt32 dstRowBytes, SInt32 width, SInt32 height);
  static void RGB48ToGrayscale(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes,
                               SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 width,
                               SInt32 height);
  static void RGB48ToRGB(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                         unsigned char* dst, SInt32 dstRowBytes, SInt32 dstColBytes, SInt32 dstPlaneBytes,
                         SInt32 width, SInt32 height);
  // Without a transform: full black generation with complete under-colour
  // removal; a height of 0 or less throws "incoming height illegal".
  static SInt32 RGBToCMYK(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                          unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
                          const ColorTransform* transform);
  static SInt32 RGB48ToCMYK(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                            unsigned char* dst, SInt32 dstColBytes, SInt32 dstRowBytes, SInt32 dstPlaneBytes,
                            SInt32 width, SInt32 height, const ColorTransform* transform);
  // `inverted`: the source planes hold 255 (65535) for no ink.
  static SInt32 CMYKToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                          SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
                          const ColorTransform* transform);
  static SInt32 CMYKToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                                SInt32 height, bool inverted, const ColorTransform* transform);
  static SInt32 CMYK16ToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                            SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
                            const ColorTransform* transform);
  static SInt32 CMYK16ToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                  unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                                  SInt32 height, bool inverted, const ColorTransform* transform);
  // Lab needs a profile: without a transform these throw CException code -1.
  static SInt32 LabToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                               unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                               SInt32 height, const ColorTransform* transform);
  static SInt32 LabToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                         SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
                         const ColorTransform* transform);
  static SInt32 LabToCMYK(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                          SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
                          const ColorTransform* transform);
  // CIE Lab (D65 white, sRGB primaries and curve) of Lab bytes to RGB; a
  // channel whose mask bit (31 L, 30 a, 29 b) is clear reads as 128.
  static void LAB2RGB(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst,
                      SInt32 srcRowBytes, SInt32 srcPlaneBytes, SInt32 srcDepth, SInt32 dstRowBytes,
                      SInt32 dstPlaneBytes, SInt32 dstDepth, UInt32 channelMask);
  static void LAB2RGB(unsigned char L, unsigned char a, unsigned char b, unsigned char* R, unsigned char* G,
                      unsigned char* B);
  // The planar conversions of the blend kernels.
  static SInt32 RGBPlanarBufferToPlanarCMYK(const unsigned char* src, unsigned char* dst, SInt32 width,
                                            SInt32 height, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                            SInt32 dstRowBytes, SInt32 dstPlaneBytes,
                                            const ColorTransform* transform);
  static SInt32 CMYKPlanarBufferToPlanarRGB(const unsigned char* src, unsigned char* dst, SInt32 width,
                                            SInt32 height, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                            SInt32 dstRowBytes, SInt32 dstPlaneBytes, UInt32 channelMask,
                                            SInt32 depth, bool flag, const ColorTransform* transform);
  // The RGB side is packed: rows of width bytes, planes width * height apart.
  static SInt32 LabPlanarBufferToPlanarRGB(const unsigned char* src, unsigned char* dst, SInt32 width,
                                           SInt32 height, SInt32 srcRowBytes, SInt32 srcPlaneBytes, UInt32 mask,
                                           const ColorTransform* transform);
  static SInt32 RGBPlanarBufferToPlanarLab(const unsigned char* src, unsigned char* dst,
                                           const unsigned char* coverage, SInt32 width, SInt32 height,
                                           SInt32 dstRowBytes, SInt32 dstPlaneBytes,
                                           const ColorTransform* transform);

  // Single colours.
  static void RGB2HSL(UInt16 r, UInt16 g, UInt16 b, unsigned char& h, unsigned char& s, unsigned char& l);
  static void RGB2HSL(UInt16 r, UInt16 g, UInt16 b, UInt16& h, UInt16& s, UInt16& l);
  static void HSL2RGB(unsigned char h, unsigned char s, unsigned char l, unsigned char& r, unsigned char& g,
                      unsigned char& b);
  static void HSL2RGB(UInt16 h, UInt16 s, UInt16 l, UInt16& r, UInt16& g, UInt16& b);
  static void RGBtoHSB(SInt16 r, SInt16 g, SInt16 b, double* hsb);
};

// Real-valued HSL, all in 0 to 1 (hue: red 0, green 1/3, blue 2/3).
void rgb2hsl(double r, double g, double b, double& h, double& s, double& l);
void hsl2rgb(double h, double s, double l, double& r, double& g, double& b);
// One component of hsl2rgb; hue in degrees.
double hslval(double m1, double m2, double hue);
// 0 for v <= 0, 255 for v > 1, else v * 255 + 0.5 (the caller truncates).
double clampValTo0To255(double v);
// Hue, saturation and brightness (0 to 1) to 8-bit RGB, truncated.
void HSBtoRGB(double h, double s, double b, unsigned char& r, unsigned char& g, unsigned char& bl);
// Integer HSV.
void rgbtohsv(unsigned char r, unsigned char g, unsigned char b, unsigned char& h, unsigned char& s,
              unsigned char& v);
void hsvtorgb(unsigned char h, unsigned char s, unsigned char v, unsigned char& r, unsigned char& g,
              unsigned char& b);
// Lab bytes (D50 white, no gamma curve) and RGB.
void labtorgb(unsigned char L, unsigned char a, unsigned char b, unsigned char* r, unsigned char* g,
              unsigned char* bl);
void rgbtolab(unsigned char r, unsigned char g, unsigned char b, unsigned char* L, unsigned char* a,
              unsigned char* bl);
