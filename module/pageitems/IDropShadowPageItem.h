// The view of the host's own drop shadow of an item, kept by the host's
// optional drop-shadow module.  The attribute record belongs to that module
// and is passed on whole.
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

// A forward declaration is enough because the view only stores a pointer to the item; code that
// calls into the item needs the full header.
class IGenericPageItem;

// The drop-shadow module's attribute record; never looked into here.
struct DropShadowAttribRec;

// The setters of single attributes are const because they are not meant to change the view object
// itself; the three operations that set, create or remove a whole shadow are not const, so they
// need a non-const view.
class IDropShadowPageItem {
public:
  virtual SInt16 GetApplyDropShadow() const = 0;
  virtual SInt16 SetApplyDropShadow(SInt16 apply, bool redraw) const = 0;
  virtual double GetAngle() const = 0;
  virtual SInt16 SetAngle(double angle, bool redraw) const = 0;
  virtual double GetDistance() const = 0;
  virtual SInt16 SetDistance(double distance, bool redraw) const = 0;
  virtual double GetBlur() const = 0;
  virtual SInt16 SetBlur(double blur, bool redraw) const = 0;
  virtual double GetScale() const = 0;
  virtual SInt16 SetScale(double scale, bool redraw) const = 0;
  virtual double GetSkew() const = 0;
  virtual SInt16 SetSkew(double skew, bool redraw) const = 0;
  virtual bool GetSynchronizeAngle() const = 0;
  virtual SInt16 SetSynchronizeAngle(bool on, bool redraw) const = 0;
  virtual std::string GetColorName() const = 0;
  // The name is taken by value here, while the colour setters of the item and line views take a
  // const reference; an override must repeat the exact type.
  virtual SInt16 SetColorName(std::string name, bool redraw) const = 0;
  virtual double GetShade() const = 0;
  virtual SInt16 SetShade(double shade, bool redraw) const = 0;
  virtual double GetOpacity() const = 0;
  virtual SInt16 SetOpacity(double opacity, bool redraw) const = 0;
  virtual bool GetInheritItemsOpacity() const = 0;
  virtual SInt16 SetInheritItemsOpacity(bool on, bool redraw) const = 0;
  virtual bool GetItemKnocksOutShadow() const = 0;
  virtual SInt16 SetItemKnocksOutShadow(bool on, bool redraw) const = 0;
  virtual bool GetMultiplyDropShadow() const = 0;
  virtual SInt16 SetMultiplyDropShadow(bool on, bool redraw) const = 0;
  virtual bool GetRunaroundDropShadow() const = 0;
  virtual SInt16 SetRunaroundDropShadow(bool on, bool redraw) const = 0;
  virtual SInt16 GetAttributes(DropShadowAttribRec& rec) const = 0;
  // Takes a non-const reference, so a const record or a temporary cannot be passed, although
  // NewDropShadow accepts both.
  virtual SInt16 SetAttributes(DropShadowAttribRec& rec) = 0;
  virtual SInt16 NewDropShadow(const DropShadowAttribRec& rec) = 0;
  virtual SInt16 RemoveDropShadow() = 0;
  // Public and virtual because IGenericPageItem hands this view out as a unique_ptr to the
  // interface, which deletes the concrete object through this type.
  virtual ~IDropShadowPageItem() = default;
};

// Splits the interface in two: the single attributes are answered inline with constants, while the
// record operations are defined out of line.
class CZVGDropShadowPageItem : public IDropShadowPageItem {
public:
  // Borrows the item without a null test or a copy; the item must outlive the view.
  explicit CZVGDropShadowPageItem(const IGenericPageItem* item) : mPageItem(item) {}
  ~CZVGDropShadowPageItem() override;

  // Answer of the record operations when the host has no drop-shadow module.
  static constexpr SInt16 kNoDropShadowModule = -1;

  // From here to the runaround pair nothing reads mPageItem or asks the host. Numbers answer 0,
  // flags answer true and the colour is "Black", whatever the item looks like. The setters drop
  // their arguments and return 0, so a 0 does not show that a value was kept: after SetAngle(45.0,
  // true), GetAngle() still gives 0.0.
  SInt16 GetApplyDropShadow() const override { return 0; }
  SInt16 SetApplyDropShadow(SInt16, bool) const override { return 0; }
  double GetAngle() const override { return 0.0; }
  SInt16 SetAngle(double, bool) const override { return 0; }
  double GetDistance() const override { return 0.0; }
  SInt16 SetDistance(double, bool) const override { return 0; }
  double GetBlur() const override { return 0.0; }
  SInt16 SetBlur(double, bool) const override { return 0; }
  double GetScale() const override { return 0.0; }
  SInt16 SetScale(double, bool) const override { return 0; }
  double GetSkew() const override { return 0.0; }
  SInt16 SetSkew(double, bool) const override { return 0; }
  bool GetSynchronizeAngle() const override { return true; }
  SInt16 SetSynchronizeAngle(bool, bool) const override { return 0; }
  std::string GetColorName() const override { return "Black"; }
  SInt16 SetColorName(std::string, bool) const override { return 0; }
  double GetShade() const override { return 0.0; }
  SInt16 SetShade(double, bool) const override { return 0; }
  double GetOpacity() const override { return 0.0; }
  SInt16 SetOpacity(double, bool) const override { return 0; }
  bool GetInheritItemsOpacity() const override { return true; }
  SInt16 SetInheritItemsOpacity(bool, bool) const override { return 0; }
  bool GetItemKnocksOutShadow() const override { return true; }
  SInt16 SetItemKnocksOutShadow(bool, bool) const override { return 0; }
  bool GetMultiplyDropShadow() const override { return true; }
  SInt16 SetMultiplyDropShadow(bool, bool) const override { return 0; }
  bool GetRunaroundDropShadow() const override { return true; }
  SInt16 SetRunaroundDropShadow(bool, bool) const override { return 0; }
  // The record type is incomplete in this header, so it can only travel by reference; a caller
  // must get a real record from code that knows its layout.
  SInt16 GetAttributes(DropShadowAttribRec& rec) const override;
  SInt16 SetAttributes(DropShadowAttribRec& rec) override;
  SInt16 NewDropShadow(const DropShadowAttribRec& rec) override;
  SInt16 RemoveDropShadow() override;

private:
  // Not owned, so the view never deletes it. It points to const, which still allows the item's
  // setters because those are const members.
  const IGenericPageItem* mPageItem;
};
