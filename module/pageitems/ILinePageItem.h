// The view of a line: its two end points, angle and length, and its look
// (most of which are the frame fields of the box record).
#pragma once

#include <string>

#include "foundation/CPoint.h"
#include "toolbox/MacTypes.h"

// Only a pointer to the item is kept here, so the full class is not needed to include this header.
class IGenericPageItem;

// Setters of the look are const, but those of the end points, angle, length and weight are not, so
// code that changes these needs a non-const view.
class ILinePageItem {
public:
  virtual CPoint GetStartPoint(bool page) const = 0;
  // Has a fourth argument, reorder, that SetEndPoint lacks; the two calls are not interchangeable
  // when both ends are set in a loop.
  virtual SInt16 SetStartPoint(const CPoint& point, bool page, bool redraw, bool reorder) = 0;
  virtual CPoint GetEndPoint(bool page) const = 0;
  virtual SInt16 SetEndPoint(const CPoint& point, bool page, bool redraw) = 0;
  // Takes start, angle and length as arguments and writes the result to end, so it can be asked
  // about a line that has not been set yet. GetLineAngleLength goes the other way, from two points
  // to angle and length.
  virtual void GetNewEndPoint(const CPoint& start, double angle, double length, CPoint& end) const = 0;
  virtual void GetLineAngleLength(const CPoint& p1, const CPoint& p2, double& angle, double& length) const = 0;
  virtual SInt16 GetStyle() const = 0;
  virtual SInt16 SetStyle(SInt16 style, bool redraw) const = 0;
  virtual SInt16 GetEndCaps() const = 0;
  virtual SInt16 SetEndCaps(SInt16 caps, bool redraw) const = 0;
  // The item has a GetColor too, listed there with fill and blend. The same names on the view and
  // on the item need not mean the same field, so keep to one of them when reading and writing
  // back.
  virtual std::string GetColor() const = 0;
  virtual SInt16 SetColor(const std::string& name, bool redraw) const = 0;
  virtual bool GetColorNone() const = 0;
  virtual SInt16 SetColorNone(bool none, bool redraw) const = 0;
  virtual double GetShade() const = 0;
  virtual SInt16 SetShade(double shade, bool redraw) const = 0;
  virtual double GetOpacity() const = 0;
  virtual SInt16 SetOpacity(double opacity, bool redraw) const = 0;
  virtual std::string GetGapColor() const = 0;
  virtual SInt16 SetGapColor(const std::string& name, bool redraw) const = 0;
  virtual bool GetGapColorNone() const = 0;
  // Takes no redraw flag, unlike the other setters of the look, so a caller cannot ask for a
  // redraw here.
  virtual SInt16 SetGapColorNone(bool none) const = 0;
  virtual double GetGapShade() const = 0;
  virtual SInt16 SetGapShade(double shade, bool redraw) const = 0;
  virtual double GetGapOpacity() const = 0;
  virtual SInt16 SetGapOpacity(double opacity, bool redraw) const = 0;
  virtual double GetAngle() const = 0;
  // Angle and length are fixed by the two end points, so a new angle or length moves at least one
  // of them. Points read before the call are out of date after it.
  virtual SInt16 SetAngle(double angle, bool redraw) = 0;
  virtual double GetLength() const = 0;
  virtual SInt16 SetLength(double length, bool redraw) = 0;
  virtual double GetWeight() const = 0;
  virtual SInt16 SetWeight(double weight, bool redraw) = 0;
  virtual bool GetSuppressPrintout() const = 0;
  virtual SInt16 SetSuppressPrintout(bool suppress, bool redraw) const = 0;
  // Lets the unique_ptr from GetILinePageItem destroy the concrete view through this interface.
  virtual ~ILinePageItem() = default;
};

// The borrowed item is its only data, so nothing about the line is cached: two views of one item
// cannot disagree through stored values, and copying a view copies just the pointer.
class CZVGLinePageItem : public ILinePageItem {
public:
  // Borrows the page item, which must outlive the view.
  explicit CZVGLinePageItem(const IGenericPageItem* item) : mPageItem(item) {}
  ~CZVGLinePageItem() override;

  CPoint GetStartPoint(bool page) const override;
  SInt16 SetStartPoint(const CPoint& point, bool page, bool redraw, bool reorder) override;
  CPoint GetEndPoint(bool page) const override;
  SInt16 SetEndPoint(const CPoint& point, bool page, bool redraw) override;
  void GetNewEndPoint(const CPoint& start, double angle, double length, CPoint& end) const override;
  void GetLineAngleLength(const CPoint& p1, const CPoint& p2, double& angle, double& length) const override;
  SInt16 GetStyle() const override;
  SInt16 SetStyle(SInt16 style, bool redraw) const override;
  SInt16 GetEndCaps() const override;
  SInt16 SetEndCaps(SInt16 caps, bool redraw) const override;
  std::string GetColor() const override;
  SInt16 SetColor(const std::string& name, bool redraw) const override;
  bool GetColorNone() const override;
  SInt16 SetColorNone(bool none, bool redraw) const override;
  double GetShade() const override;
  SInt16 SetShade(double shade, bool redraw) const override;
  double GetOpacity() const override;
  SInt16 SetOpacity(double opacity, bool redraw) const override;
  std::string GetGapColor() const override;
  SInt16 SetGapColor(const std::string& name, bool redraw) const override;
  bool GetGapColorNone() const override;
  // Must keep the single parameter of the base; adding a redraw flag on this side alone would make
  // override fail to compile.
  SInt16 SetGapColorNone(bool none) const override;
  double GetGapShade() const override;
  SInt16 SetGapShade(double shade, bool redraw) const override;
  double GetGapOpacity() const override;
  SInt16 SetGapOpacity(double opacity, bool redraw) const override;
  double GetAngle() const override;
  SInt16 SetAngle(double angle, bool redraw) override;
  double GetLength() const override;
  SInt16 SetLength(double length, bool redraw) override;
  double GetWeight() const override;
  SInt16 SetWeight(double weight, bool redraw) override;
  bool GetSuppressPrintout() const override;
  SInt16 SetSuppressPrintout(bool suppress, bool redraw) const override;

private:
  // Points to const, yet the item's const setters can still be called through it; deleting the box
  // or giving the item another id cannot.
  const IGenericPageItem* mPageItem;
};
