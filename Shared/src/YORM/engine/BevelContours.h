// Contours of the layer effects as curves, lookup tables and graphs, and
// the streamable list of contours of a contour file ('8BFS').
#pragma once

#include <memory>
#include <vector>

#include "effects/PSContour.h"
#include "foundation/LStreamable.h"
#include "pixels/CPixelEngine.h"

// The curve through a contour's points.  Unlike the general spline it never
// snaps a new point onto a neighbour within a tolerance: only a point of
// exactly the same x is changed.
class PSContourSpline : public Spline {
public:
  PSContourSpline() = default;
  ~PSContourSpline() override = default;
  // Inserts (x, y) in ascending x, or replaces the y of the point with the
  // same x (slopes then stay until the next insertion).  Answers the
  // point's index and keeps it as the current index.
  SInt32 AddSplinePoint(double x, double y) override;
};

// A pixel engine showing the graph of a contour, with the contour's
// 256-entry lookup table (input level to output level).
class PSContourPixelEngine : public CPixelEngine, public PSContour {
public:
  PSContourPixelEngine(const SPixelInfo& info, const PSContour& contour);
  ~PSContourPixelEngine() override;

  using CPixelEngine::GetTile;
  // The engine streams as its contour.
  void read(LStream& in) override { PSContour::read(in); }
  void write(LStream& out) const override { PSContour::write(out); }

  // Rebuilds the lookup table from the contour's points.
  void reset();
  // Takes the points and name of another contour and rebuilds the table.
  void switchContour(const PSContour& contour);
  const unsigned char* GetLookupTable() const { return mTable; }

  // Fills the tile with the graph: in RGB all three planes 255 above the
  // curve and 128 on and below it; in CMYK planes 0 to 2 are 255 and plane
  // 3 follows the RGB rule; in greyscale 128 above the curve and 0 below.
  // Any other mode (or a tile that is not one byte per sample) throws
  // CLoggingException "GetTile" ("does not yet support this mode") before
  // anything is written.  An engine without width or height draws nothing.
  void GetTile(CTile* tile) const override;
  // The graph is not editable: nothing happens.
  void SetTileContent(CTile& tile) override;

private:
  unsigned char mTable[256];
};

// A contour file's list of contours: '8BFS', version 1, the contour count,
// then each contour in its own stream form.  The list owns its contours.
class CBevelContourList : public LStreamable {
public:
  static constexpr UInt32 kSignature = 0x38424653;  // '8BFS'

  // An empty list that reads itself from the stream.
  explicit CBevelContourList(LStream& in);
  ~CBevelContourList() override;
  CBevelContourList(const CBevelContourList&) = delete;
  CBevelContourList& operator=(const CBevelContourList&) = delete;

  // Appends the stream's contours to the list.  A signature other than
  // '8BFS' stops after 4 bytes and a version other than 1 after 6, the
  // list unchanged; a count that the stream cannot hold, or a contour that
  // fails to read, throws (contours read before stay in the list).
  void read(LStream& in) override;
  void write(LStream& out) const override;

  SInt32 ContourCount() const { return SInt32(mContours.size()); }
  const PSContour& GetContour(SInt32 index) const;
  SInt16 GetVersion() const { return mVersion; }
  // Deletes every contour.
  void clear() { mContours.clear(); }

private:
  SInt16 mVersion = 1;
  std::vector<std::unique_ptr<PSContour>> mContours;
};
