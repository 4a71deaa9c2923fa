// CRegion: a QuickDraw region with value semantics, and a recorder of paths
// (moves, lines and cubic curves) that turns them into the region's shape.
#pragma once

#include <memory>
#include <vector>

#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "toolbox/Quickdraw.h"

class CRegion {
 public:
  // One recorded step of a path, replayed into the current port by Close.
  class CRegionOpcode {
   public:
    virtual ~CRegionOpcode();
    // Draws the step into the current QuickDraw port (the argument is not used).
    virtual void Execute(OpaqueGrafPtr* port) const = 0;
  };

  class CRegionMoveTo : public CRegionOpcode {
   public:
    CRegionMoveTo(double x, double y) : mX(x), mY(y) {}
    void Execute(OpaqueGrafPtr* port) const override;

   private:
    double mX, mY;
  };

  class CRegionLineTo : public CRegionOpcode {
   public:
    CRegionLineTo(double x, double y) : mX(x), mY(y) {}
    void Execute(OpaqueGrafPtr* port) const override;

   private:
    double mX, mY;
  };

  // A cubic Bezier curve from the pen position, flattened into `steps`
  // lines by forward differencing.
  class CRegionCurveTo : public CRegionOpcode {
   public:
    CRegionCurveTo(SInt32 steps, const CPoint& c1, const CPoint& c2, const CPoint& end)
        : mSteps(steps), mC1(c1), mC2(c2), mEnd(end) {}
    void Execute(OpaqueGrafPtr* port) const override;

   private:
    SInt32 mSteps;
    CPoint mC1, mC2, mEnd;
  };

  CRegion();
  CRegion(OpaqueRgnHandle* const& rgn);  // copies the region; the caller keeps its handle
  CRegion(const CRegion& other);         // copies the region, not the recorded path
  CRegion(const CRect& r);               // the rectangle's QuickDraw view
  virtual ~CRegion();

  CRegion& operator=(const CRegion& other);

  operator OpaqueRgnHandle* const&() const { return mRegion; }
  operator OpaqueRgnHandle* const*() const { return &mRegion; }

  CRegion& operator+=(const CRegion& other);  // union
  CRegion& operator|=(const CRegion& other);  // union
  CRegion& operator-=(const CRegion& other);  // this minus other
  CRegion& operator&=(const CRegion& other);  // intersection
  CRegion& operator^=(const CRegion& other);  // exclusive or

  bool IsEmpty() const;
  bool Contains(const CPoint& p) const;
  bool Intersects(const CRect& r) const;
  void GetBoundsRect(CRect& r) const;
  double Width() const;
  double Height() const;
  // Moves by dx and dy, each truncated toward zero.
  void Offset(double dx, double dy);
  // Maps the region from its bounding box onto r (nothing when they are equal).
  void SetBoundsRect(const CRect& r);

  // Path recording: Open empties the region and the path; MoveTo, LineTo
  // and CurveTo append steps; Close replays them inside OpenRgn/CloseRgn on
  // the current port, so the region becomes the area the outline encloses.
  void Open();
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CurveTo(const CPoint& c1, const CPoint& c2, const CPoint& end, SInt32 steps);
  void Close();

 private:
  void ClearPath();

  OpaqueRgnHandle* mRegion;
  std::vector<std::unique_ptr<CRegionOpcode>> mPath;
};
