// The settings records of adjustment and fill layers: levels, curves,
// colour balance, channel mixer, selective colour, gradient, photo filter
// and pattern info.  Each streams itself in the byte layout of the matching
// Photoshop additional-information body, so the same forms serve the
// engine's own stream and the layered-document export.
//
// Records read from outside data are brought into their ranges as they are
// read (never refused for a value out of range): levels into order,
// percentages into their bands, so that later table building cannot
// overflow or divide by zero.
#pragma once

#include <string>
#include <vector>

#include "foundation/IUnknown.h"
#include "foundation/LStreamable.h"
#include "foundation/TUnknown.h"
#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class LStream;

// ---- Levels ------------------------------------------------------------------

struct levelRecord {
  SInt16 inputFloor = 0;
  SInt16 inputCeiling = 255;
  SInt16 outputFloor = 0;
  SInt16 outputCeiling = 255;
  SInt16 gamma = 100;  // hundredths
  bool operator==(const levelRecord&) const = default;
};

class levelRecordArray : public LStreamable {
public:
  enum : SInt32 { kRecords = 29, kBuiltRecords = 27 };
  levelRecordArray() = default;
  levelRecordArray(const levelRecordArray&) = default;
  levelRecordArray& operator=(const levelRecordArray&) = default;
  ~levelRecordArray() override;

  // 292 bytes: the version and the 29 records.  Reading brings each record
  // into order (see ClampIntoOrder).
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // Input floor 0 to 253, ceiling 2 to 255 and above the floor, output
  // values 0 to 255, gamma 10 to 999.
  void ClampIntoOrder();
  // Fills the first 27 input and output tables.
  void BuildLookUpTables(unsigned char (*input)[256], unsigned char (*output)[256]) const;
  bool operator==(const levelRecordArray& other) const;

  SInt16 version = 2;
  levelRecord records[kRecords];
};

// ---- Curves ------------------------------------------------------------------

struct CurvePoint {
  SInt16 output = 0;
  SInt16 input = 0;
  bool operator==(const CurvePoint&) const = default;
};

// Curve points per channel (up to 16 channels, each 2 to 19 points with
// rising inputs) and a 256-entry table per channel built from them.
class CurveMap : public LStreamable {
public:
  enum : SInt32 { kChannels = 16, kMinPoints = 2, kMaxPoints = 19 };
  // Identity curves on the composite channel (channel 0).
  CurveMap();
  CurveMap(const CurveMap&) = default;
  CurveMap& operator=(const CurveMap&) = default;
  ~CurveMap() override;

  // A byte 0 (points, not tables), version 1, the 32-bit channel mapping
  // (bit c for channel c), then for each mapped channel its point count and
  // its (output, input) pairs.  A read refuses point counts outside 2 to 19,
  // a mapping beyond 16 channels and inputs that do not rise (CException);
  // values are clamped to 0 to 255.  Tables are rebuilt after reading.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void BuildLookupfromCurves();
  // Sets the points of a channel (replacing any) and maps it.
  void SetCurve(SInt32 channel, const std::vector<CurvePoint>& points);
  const std::vector<CurvePoint>& GetCurve(SInt32 channel) const { return mCurves[channel]; }
  UInt32 GetMapping() const { return mMapping; }
  const unsigned char* GetTable(SInt32 channel) const { return mTables[channel]; }
  bool operator==(const CurveMap& other) const { return mMapping == other.mMapping && SameCurves(other); }

private:
  bool SameCurves(const CurveMap& other) const;
  UInt32 mMapping = 1;
  std::vector<CurvePoint> mCurves[kChannels];
  unsigned char mTables[kChannels][256];
};

// ---- Colour balance ----------------------------------------------------------

struct ColourBalanceRecord {
  SInt16 cyanRed = 0;
  SInt16 magentaGreen = 0;
  SInt16 yellowBlue = 0;
  SInt16& operator[](SInt32 i) { return i == 0 ? cyanRed : i == 1 ? magentaGreen : yellowBlue; }
  SInt16 operator[](SInt32 i) const { return i == 0 ? cyanRed : i == 1 ? magentaGreen : yellowBlue; }
  bool operator==(const ColourBalanceRecord&) const = default;
};

class ColourBalance : public LStreamable {
public:
  ColourBalance() = default;
  ColourBalance(const ColourBalance&) = default;
  ColourBalance& operator=(const ColourBalance&) = default;
  ~ColourBalance() override;
  // 20 bytes; values read are clamped to -100 to 100.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void Clamp();
  bool operator==(const ColourBalance& o) const {
    return shadows == o.shadows && midtones == o.midtones && highlights == o.highlights &&
           preserveLuminosity == o.preserveLuminosity;
  }

  ColourBalanceRecord shadows;
  ColourBalanceRecord midtones;
  ColourBalanceRecord highlights;
  unsigned char preserveLuminosity = 1;
  unsigned char pad = 0;
};

// ---- Channel mixer -------------------------------------------------------------

class channelmix : public LStreamable {
public:
  enum : SInt16 { kMaxPercent = 200 };
  channelmix() = default;
  channelmix(const channelmix&) = default;
  channelmix& operator=(const channelmix&) = default;
  ~channelmix() override;
  // Five 16-bit values; read values are clamped to -200 to 200 percent.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool operator==(const channelmix& o) const {
    return coefficients[0] == o.coefficients[0] && coefficients[1] == o.coefficients[1] &&
           coefficients[2] == o.coefficients[2] && coefficients[3] == o.coefficients[3] && constant == o.constant;
  }

  SInt16 coefficients[4] = {0, 0, 0, 0};
  SInt16 constant = 0;
};

class mixingValues : public LStreamable {
public:
  // RGB settings: output channel c takes 100 % of input channel c.
  mixingValues();
  explicit mixingValues(SInt32 pixelMode);
  mixingValues(const mixingValues&) = default;
  mixingValues& operator=(const mixingValues&) = default;
  ~mixingValues() override;
  // 44 bytes: version, monochrome flag and four records; reading with the
  // monochrome flag 1 copies record 0 over all four.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool operator==(const mixingValues& o) const;

  SInt16 version = 1;
  SInt16 monochrome = 0;
  SInt32 mode = 4;  // not streamed
  channelmix records[4];
};

// ---- Selective colour ----------------------------------------------------------

class selectiveColour : public LStreamable {
public:
  enum : SInt16 { kRelative = 0, kAbsolute = 1 };
  selectiveColour() = default;
  selectiveColour(const selectiveColour&) = default;
  selectiveColour& operator=(const selectiveColour&) = default;
  ~selectiveColour() override;
  // 84 bytes: version, method, ten plates of four values.  Read values are
  // clamped to -100 to 100 and the method to 0 or 1.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool operator==(const selectiveColour& o) const;

  SInt16 method = kRelative;
  SInt16 version = 1;
  SInt16 plates[10][4] = {};
};

// ---- Gradient fill -------------------------------------------------------------

struct GradientColourStop {
  SInt32 location = 0;  // 0 to 4096
  SInt32 midpoint = 50;
  Ink colour;
};
struct GradientOpacityStop {
  SInt32 location = 0;
  SInt32 midpoint = 50;
  UInt16 opacity = 255;
};

class PSGradientInfo : public LStreamable {
public:
  enum : SInt32 { kMaxStops = 32 };
  // Black to white, linear, 90 degrees, scale 100 %.
  PSGradientInfo();
  PSGradientInfo(const PSGradientInfo&) = default;
  PSGradientInfo& operator=(const PSGradientInfo&) = default;
  ~PSGradientInfo() override;
  // 'GRD1', the colour stops (count, then location, midpoint and ink), the
  // opacity stops (count, location, midpoint, opacity), type, angle, scale
  // and flags.  More than 32 stops of either kind are refused (CException).
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool operator==(const PSGradientInfo& o) const;

  std::vector<GradientColourStop> colourStops;
  std::vector<GradientOpacityStop> opacityStops;
  SInt16 type = 0;
  double angle = 90.0;
  double scale = 100.0;
  UInt32 flags = 0;
};

// ---- Photo filter --------------------------------------------------------------

// The shared record of a photo-filter layer: a colour (CIE XYZ, 16.16
// values), a density in percent and the preserve-luminosity flag.
class IPhotoFilter : public IUnknown, public LStreamable {};

class PhotoFilter : public TUnknown<IPhotoFilter> {
public:
  PhotoFilter() = default;
  PhotoFilter(const PhotoFilter& other) = default;
  // 20 bytes: version 3, X, Y, Z (32 bits each), the density as two 16-bit
  // halves (high first), the flag byte and a pad byte.  A version other than
  // 3 is refused (CException); the density is clamped to 1 to 100.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool operator==(const PhotoFilter& o) const {
    return x == o.x && y == o.y && z == o.z && density == o.density && preserveLuminosity == o.preserveLuminosity;
  }

  // Component i (0 to 2) as the low 16 bits of its stored value, signed;
  // another index throws CLoggingException "GetVal".
  SInt16 GetVal(SInt32 i) const;

  SInt16 version = 3;
  SInt32 x = 0;
  SInt32 y = 0;
  SInt32 z = 0;
  SInt32 density = 25;
  unsigned char preserveLuminosity = 1;

protected:
  ~PhotoFilter() override = default;
};

// ---- Pattern info --------------------------------------------------------------

// One 32-bit value that a pattern layer carries unchanged.
class PSPatternInfo : public LStreamable {
public:
  PSPatternInfo() = default;
  PSPatternInfo(const PSPatternInfo&) = default;
  PSPatternInfo& operator=(const PSPatternInfo&) = default;
  ~PSPatternInfo() override;
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool operator==(const PSPatternInfo& o) const { return value == o.value; }
  SInt32 value = 0;
};

// ---- Photoshop fill blocks -----------------------------------------------------

// The layered file's writers of these blocks, under the names the
// engine's code has used (CLayeredImageFile::ExportSolidColorToPhotoshop and
// ExportPatternToPhotoshop).
namespace psfill {
void ExportSolidColorToPhotoshop(LStream& out, const Ink& ink);
void ExportPatternToPhotoshop(LStream& out, const std::wstring& name, const std::string& id, double scale);
}  // namespace psfill
