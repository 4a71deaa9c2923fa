// The module's view of one item of the host layout (text box, picture box,
// line, group, table part, user box).  Implemented over a host box id by
// CZVGPageItem; every answer is asked of the host anew.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/CMatrix.h"
#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

// The views are only named here. A caller that receives one in a unique_ptr must include that
// view's header, because destroying the pointer needs the complete type.
class ITextPageItem;
class ILinePageItem;
class IPicturePageItem;
class IDropShadowPageItem;

// An item stands for a box in the host rather than holding its data, which is why nearly all
// setters are const: they change the host's box, not this object. A const reference is therefore
// no promise that the box stays as it is. Only Delete and the two operators that take an id need a
// non-const item.
class IGenericPageItem {
public:
  // ---- identity
  virtual SInt32 GetID() const = 0;
  virtual SInt32 GetParentGroupID() const = 0;
  // ---- kind tests
  virtual bool IsText() const = 0;
  virtual bool IsLine() const = 0;
  virtual bool IsGroup() const = 0;
  virtual bool IsValid() const = 0;
  virtual bool IsLocked() const = 0;
  virtual bool IsBezier() const = 0;
  virtual bool IsPicture() const = 0;
  virtual bool HasDropShadow() const = 0;
  virtual bool IsUserBox() const = 0;
  virtual bool IsAnchored() const = 0;
  virtual bool IsTableBox() const = 0;
  virtual bool IsTableCell() const = 0;
  virtual bool IsTextOnPath() const = 0;
  virtual bool IsGraphicBox() const = 0;
  virtual bool IsTransparent() const = 0;
  virtual bool IsMultiSelect() const = 0;
  virtual bool IsLeftOfSpine() const = 0;
  // Answers an SInt32 and not a bool like the tests around it; an override must keep that return
  // type.
  virtual SInt32 IsPartOfGroup() const = 0;
  virtual bool IsOnMasterPage() const = 0;
  virtual bool IsIncompleteBezier() const = 0;
  // ---- stacking order
  virtual SInt32 GetNextPageItemID(bool skipTableParts) const = 0;
  virtual SInt32 GetPreviousPageItemID(bool skipTableParts) const = 0;
  virtual SInt32 GetTopPageItemID(SInt32 spread) const = 0;
  // ---- angle, visibility, size
  virtual double GetSkew() const = 0;
  virtual SInt16 SetSkew(double degrees, bool redraw) const = 0;
  virtual double GetAngle() const = 0;
  virtual SInt16 SetAngle(double degrees, bool redraw) const = 0;
  virtual bool IsVisible() const = 0;
  // CHiddenAnchors calls this in pairs, hiding boxes in its constructor and showing them in its
  // destructor, with redraw false both times. An implementation must therefore accept a change of
  // state without a redraw.
  virtual SInt16 SetVisibleState(bool visible, bool redraw) const = 0;
  virtual double GetWidth() const = 0;
  virtual SInt16 SetWidth(double width, bool redraw) const = 0;
  virtual double GetHeight() const = 0;
  virtual SInt16 SetHeight(double height, bool redraw) const = 0;
  // ---- frame
  virtual SInt16 GetFrameStyle() const = 0;
  virtual SInt16 SetFrameStyle(SInt16 style, bool redraw) const = 0;
  virtual std::string GetFrameColor() const = 0;
  virtual SInt16 SetFrameColor(const std::string& name, bool redraw) const = 0;
  // None is a flag of its own beside the colour name, so code that copies a frame's look has to
  // carry both. The gap colour and the fill colour are split in the same way.
  virtual bool GetFrameColorNone() const = 0;
  virtual SInt16 SetFrameColorNone(bool none, bool redraw) const = 0;
  virtual double GetFrameShade() const = 0;
  virtual SInt16 SetFrameShade(double shade, bool redraw) const = 0;
  virtual double GetFrameOpacity() const = 0;
  virtual SInt16 SetFrameOpacity(double opacity, bool redraw) const = 0;
  virtual double GetFrameWeight() const = 0;
  virtual SInt16 SetFrameWeight(double weight, bool redraw) const = 0;
  virtual std::string GetFrameGapColor() const = 0;
  virtual SInt16 SetFrameGapColor(const std::string& name, bool redraw) const = 0;
  virtual bool GetFrameGapColorNone() const = 0;
  virtual SInt16 SetFrameGapColorNone(bool none, bool redraw) const = 0;
  virtual double GetFrameGapShade() const = 0;
  virtual SInt16 SetFrameGapShade(double shade, bool redraw) const = 0;
  virtual double GetFrameGapOpacity() const = 0;
  virtual SInt16 SetFrameGapOpacity(double opacity, bool redraw) const = 0;
  // ---- bounds
  virtual CRect GetBoundingBox(bool page) const = 0;
  virtual CRect GetClippingBoundingBox(bool page) const = 0;
  virtual SInt16 SetBoundingBox(const CRect& rect, bool page, bool redraw) const = 0;
  // ---- shape, flips, printing
  virtual SInt16 GetShape() const = 0;
  virtual SInt16 SetShape(SInt16 kind, bool redraw) const = 0;
  virtual double GetCornerDiameter() const = 0;
  virtual SInt16 SetCornerDiameter(double diameter, bool redraw) const = 0;
  virtual bool GetVerticalFlip() const = 0;
  virtual SInt16 SetVerticalFlip(bool flip, bool redraw) const = 0;
  virtual bool GetHorizontalFlip() const = 0;
  virtual SInt16 SetHorizontalFlip(bool flip, bool redraw) const = 0;
  virtual bool GetSuppressPrintout() const = 0;
  virtual SInt16 SetSuppressPrintout(bool suppress, bool redraw) const = 0;
  // ---- runaround
  virtual SInt16 GetRunaroundMode() const = 0;
  virtual SInt16 SetRunaroundMode(SInt16 mode, bool redraw) const = 0;
  // Unlike the other getters, this one delivers its value through a reference and uses the return
  // value for a bool. The matching setter returns nothing, so its caller has no SInt16 result to
  // look at.
  virtual bool GetRunaroundOutsets(CRect& outsets) const = 0;
  virtual void SetRunaroundOutsets(const CRect& outsets, bool redraw) const = 0;
  virtual bool GetRunRestrictToBox() const = 0;
  virtual SInt16 SetRunRestrictToBox(bool restrict, bool redraw) const = 0;
  virtual bool GetRunOutsideEdgeOnly() const = 0;
  virtual SInt16 SetRunOutsideEdgeOnly(bool outside, bool redraw) const = 0;
  virtual bool GetRunInvert() const = 0;
  virtual SInt16 SetRunInvert(bool invert, bool redraw) const = 0;
  // ---- anchoring
  virtual bool GetAnchoredAlignment() const = 0;
  virtual SInt16 SetAnchoredAlignment(bool aligned, bool redraw) const = 0;
  virtual double GetAnchoredBaselineOffset() const = 0;
  virtual SInt16 SetAnchoredBaselineOffset(double offset, bool redraw) const = 0;
  // ---- position and matrices
  virtual CPoint GetOrigin(bool page) const = 0;
  virtual SInt16 SetOrigin(const CPoint& point, bool page, bool redraw) const = 0;
  virtual CPoint GetTopLeft(bool page) const = 0;
  virtual SInt16 SetTopLeft(const CPoint& point, bool page, bool redraw) const = 0;
  virtual SInt16 Move(double dx, double dy, bool redraw) const = 0;
  // Each matrix comes back in a unique_ptr, so the caller owns it and may change it without
  // touching the item. It does not follow the item: after a move or a turn, ask again.
  virtual std::unique_ptr<CMatrix> GetMatrix() const = 0;
  virtual std::unique_ptr<CMatrix> GetInverseMatrix() const = 0;
  // ---- views (new objects the caller owns; they borrow this item)
  virtual std::unique_ptr<ITextPageItem> GetITextPageItem() const = 0;
  // A view keeps a plain pointer to this item, so it must be dropped before the item goes out of
  // scope. Test the returned pointer before use, as GetContentColorsUsedByItem does with the text
  // view after first asking IsText().
  virtual std::unique_ptr<ILinePageItem> GetILinePageItem() const = 0;
  virtual std::unique_ptr<IPicturePageItem> GetIPicturePageItem() const = 0;
  virtual std::unique_ptr<IDropShadowPageItem> GetIDropShadowPageItem() const = 0;
  // ---- actions and state
  virtual void Delete() = 0;
  virtual void Select() const = 0;
  virtual void Update() const = 0;
  virtual void Invalidate(bool refreshMenus) const = 0;
  virtual void Lock(bool locked) const = 0;
  // The one action with a body. It goes through the virtual Lock, so a class that overrides Lock
  // gets a matching UnLock without more work.
  virtual void UnLock() const { Lock(false); }
  virtual void Show(bool select, bool force) const = 0;
  // ---- page and spread
  virtual SInt16 GetPage() const = 0;
  virtual SInt16 GetSpread() const = 0;
  // ---- fill and blend
  virtual std::string GetColor() const = 0;
  virtual SInt16 SetColor(const std::string& name, bool redraw) const = 0;
  virtual bool GetColorNone() const = 0;
  virtual SInt16 SetColorNone(bool none, bool redraw) const = 0;
  virtual double GetShade() const = 0;
  virtual SInt16 SetShade(double shade, bool redraw) const = 0;
  virtual SInt16 GetBlendType() const = 0;
  virtual SInt16 SetBlendType(SInt16 type, bool redraw) const = 0;
  virtual std::string GetBlendColor() const = 0;
  virtual SInt16 SetBlendColor(const std::string& name, bool redraw) const = 0;
  virtual double GetBlendShade() const = 0;
  virtual SInt16 SetBlendShade(double shade, bool redraw) const = 0;
  virtual double GetBlendAngle() const = 0;
  virtual SInt16 SetBlendAngle(double degrees, bool redraw) const = 0;
  virtual double GetBlendOpacity() const = 0;
  virtual SInt16 SetBlendOpacity(double opacity, bool redraw) const = 0;
  virtual double GetBoxOpacity() const = 0;
  virtual SInt16 SetBoxOpacity(double opacity, bool redraw) const = 0;
  // ---- groups
  virtual std::vector<SInt32> GetBoxesFromGroup() const = 0;
  // The three flags are adjacent bools without defaults, so swapped arguments still compile; check
  // their order at each call.
  virtual std::vector<SInt32> GetAllBoxesFromGroup(bool includeItem, bool sorted, bool keepTableBoxes) const = 0;
  // ---- id operators
  virtual operator SInt32() const { return GetID(); }
  // Takes an id, not another item; to point one item at another's box through the interface, write
  // a = b.GetID().
  virtual IGenericPageItem& operator=(SInt32 id) = 0;
  // Returns a reference to an item, so a question can be chained to the call, as in
  // item(id).IsText().
  virtual IGenericPageItem& operator()(SInt32 id) = 0;
  // True when this item lies below `other` in the stacking order.
  virtual bool operator<(const IGenericPageItem& other) const = 0;

protected:
  // Construction and copying are protected, so only derived classes can use them and an item
  // cannot be sliced to its interface part.
  IGenericPageItem() = default;
  IGenericPageItem(const IGenericPageItem&) = default;
  // Being protected, this makes a = b between two interface references a compile error. It is the
  // better match for an item argument, so the call does not fall back to the id conversion and the
  // SInt32 overload.
  IGenericPageItem& operator=(const IGenericPageItem&) = default;
  // Neither public nor virtual: an item cannot be deleted through this interface, and a
  // unique_ptr<IGenericPageItem> will not compile where it has to destroy one. Owners must hold
  // the concrete type.
  ~IGenericPageItem() = default;
};
