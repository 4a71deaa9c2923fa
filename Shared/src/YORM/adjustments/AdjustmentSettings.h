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

#include <memory>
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

// One point of a curve: the output level at an input level.
class ioVals : public LStreamable {
public:
  ioVals() = default;
  ioVals(SInt16 out, SInt16 in) : output(out), input(in) {}
  ioVals(const ioVals&) = default;
  ioVals& operator=(const ioVals&) = default;
  ~ioVals() override;
  // Output level, then input level (2 bytes each).
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // Points are ordered by their input level only.
  bool operator<(const ioVals& o) const { return input < o.input; }
  bool operator==(const ioVals& o) const { return output == o.output && input == o.input; }

  SInt16 output = 0;
  SInt16 input = 0;
};

// The name the engine's callers have used for a curve point.
using CurvePoint = ioVals;

// One curve: its points kept sorted by input level.
class PSCurve : public LStreamable {
public:
  // A curve read from a stream announces at most this many points; a larger
  // count is refused, bounding the sort and the spline built from it.
  enum : SInt32 { kMaxReadPoints = 256 };
  PSCurve() = default;
  explicit PSCurve(LStream* in);
  explicit PSCurve(const PSCurve* other);
  PSCurve(const PSCurve&) = default;
  PSCurve& operator=(const PSCurve&) = default;
  ~PSCurve() override;

  // Point count (short), then the points.  A count of 0 or less reads no
  // point; the points read are sorted by input level.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // Appends a point and sorts the curve by input level again.
  void AddPoint(SInt16 output, SInt16 input);
  const std::vector<ioVals>& GetPoints() const { return mPoints; }
  // Every point has output equal to input (an empty curve is linear).
  bool IsLinear() const;
  SInt32 exportByteCount() const { return 2 + 4 * SInt32(mPoints.size()); }
  // Compares this curve's points with as many leading points of the other.
  bool operator==(const PSCurve& other) const;
  // A 256-entry table through a spline of the points (identity when empty).
  void BuildLookUp(unsigned char* table) const;

private:
  std::vector<ioVals> mPoints;
};

// The curves record of one adjustment: five channel slots, each with a
// 256-entry table and, for the curves kind, the curve the table is built
// from.  Bit i of the channel mask marks slot i present.
class CurveMap : public LStreamable {
public:
  enum : SInt32 { kCurvesKind = 0, kLookupKind = 1, kUndefinedKind = 2 };
  enum : SInt32 { kSlots = 5 };
  CurveMap();
  CurveMap(const CurveMap& other);
  CurveMap& operator=(const CurveMap& other);
  ~CurveMap() override;

  // Kind (1 byte), version (short), mask (32 bits), then for the curves kind
  // one curve per set bit among 0 to 4, for the lookup kind one 256-byte
  // table per set bit of the whole mask (those past slot 4 read and
  // dropped).  Another kind keeps the header and leaves the map undefined.
  void read(LStream& in) override;
  // Kind, version and the optimised mapping, then the non-linear curves; a
  // lookup map writes the tables of its present slots in the form read; an
  // undefined map writes its header with mapping 0.
  void write(LStream& out) const override;

  void clear();
  bool hasCurve(SInt32 i) const { return i >= 0 && i < 32 && (mMask & (UInt32(1) << i)) != 0; }
  UInt32 GetChannelMapping() const { return mMask; }
  // Fails unless the map holds curves and slot i (0 to 4) has one.
  const std::vector<ioVals>& GetPoints(SInt32 i) const;
  void DeleteCurve(SInt32 i);
  // Takes ownership of the curve.
  void ReplaceCurve(SInt32 i, PSCurve* curve);
  // The mask of the present curves that are not linear.
  UInt32 OptimiseChannelMapping() const;
  void BuildLookupfromCurves();
  bool operator==(const CurveMap& other) const;

  SInt32 GetKind() const { return mKind; }
  SInt16 GetVersion() const { return mVersion; }

  // The engine's own helpers: set the points of slot 0 to 4 (2 to 19 points,
  // 0 to 255, rising inputs; CException otherwise), read a slot's points
  // (empty where the slot has no curve), the mask and a slot's table.
  void SetCurve(SInt32 channel, const std::vector<ioVals>& points);
  const std::vector<ioVals>& GetCurve(SInt32 channel) const;
  UInt32 GetMapping() const { return mMask; }
  const unsigned char* GetTable(SInt32 channel) const { return mTables[channel]; }

protected:
  void CopyFrom(const CurveMap& other);
  SInt32 mKind = kUndefinedKind;
  SInt16 mVersion = 1;
  unsigned char mTables[kSlots][256];
  std::unique_ptr<PSCurve> mCurves[kSlots];
  UInt32 mMask = 0;
};

// The curves record in the layout of a stand-alone curves file.
class ExportCurveMap : public CurveMap {
public:
  ExportCurveMap() = default;
  ~ExportCurveMap() override;
  // Version, curve count, then the curves into slots 0 onward; a curve that
  // is the two-point identity leaves its slot absent.
  void read(LStream& in) override;
  // Curves kind: version, 5, the five curves (identity where absent).
  // Lookup kind: five 256-byte tables.
  void write(LStream& out) const override;
  // Up to five 256-byte tables from the stream's whole length.
  void ImportMap(LStream& in);
};

// A counted list of curves.
class PSCurves : public LStreamable {
public:
  PSCurves() = default;
  PSCurves(const PSCurves&) = delete;
  PSCurves& operator=(const PSCurves&) = delete;
  ~PSCurves() override;
  void read(LStream& in) override;
  void write(LStream& out) const override;
  SInt32 exportByteCount() const;
  SInt32 CountCurves() const { return SInt32(mCurves.size()); }
  const PSCurve& GetCurve(SInt32 i) const { return *mCurves.at(size_t(i)); }

private:
  std::vector<std::unique_ptr<PSCurve>> mCurves;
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

// One plate of the selective-colour record: the corrections of the four
// process inks.
class selectionPlate : public LStreamable {
public:
  selectionPlate() = default;
  selectionPlate(const selectionPlate&) = default;
  selectionPlate& operator=(const selectionPlate&) = default;
  ~selectionPlate() override;
  // The four values (8 bytes).
  void read(LStream& in) override;
  void write(LStream& out) const override;
  SInt16& operator[](SInt32 i) { return values[i]; }
  SInt16 operator[](SInt32 i) const { return values[i]; }
  bool operator!=(const selectionPlate& o) const {
    return values[0] != o.values[0] || values[1] != o.values[1] || values[2] != o.values[2] || values[3] != o.values[3];
  }
  bool operator==(const selectionPlate& o) const { return !(*this != o); }

  SInt16 values[4] = {0, 0, 0, 0};
};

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
  selectionPlate plates[10];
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
  // The gradient's type, in the order of Photoshop's gradient types.
  enum : SInt16 { kLinear = 0, kRadial = 1, kAngle = 2, kReflected = 3, kDiamond = 4 };
  // Flag bits: the stops run from the end to the start, the gradient is
  // dithered, it is laid out over the layer's bounds (not the canvas).
  enum : UInt32 { kReverse = 1, kDither = 2, kAlignWithLayer = 4 };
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

  // Locations from 0 to 4096, midpoints in percent; opacities 0 to 255.
  std::vector<GradientColourStop> colourStops;
  std::vector<GradientOpacityStop> opacityStops;
  SInt16 type = kLinear;
  double angle = 90.0;   // degrees
  double scale = 100.0;  // percent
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
  // 20 bytes: the mode, X, Y, Z (32 bits each), the density as two 16-bit
  // halves (high first), the flag byte and a pad byte.  The density is
  // clamped to 1 to 100.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool operator==(const PhotoFilter& o) const {
    return mode == o.mode && x == o.x && y == o.y && z == o.z && density == o.density &&
           preserveLuminosity == o.preserveLuminosity;
  }

  // Component i (0 to 2) as the low 16 bits of its stored value, signed;
  // another index throws CLoggingException "GetVal".
  SInt16 GetVal(SInt32 i) const;
  // The first short of the body.
  SInt16 GetMode() const { return mode; }
  // The density in percent (the low half of the stored density).
  SInt16 GetDensity() const { return SInt16(UInt16(UInt32(density) & 0xFFFF)); }
  bool RespectLuminance() const { return preserveLuminosity != 0; }
  // The record's own version, never streamed.
  SInt16 GetVersion() const { return -1; }

  SInt16 mode = 3;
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
