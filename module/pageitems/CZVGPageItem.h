// A page item over a host box id.  It keeps nothing but the id: every
// operation reads the host's box record into the unit's scratch record,
// changes and writes it back when something changed, and releases it; or
// asks one of the host's function groups.
#pragma once

#include "module/pageitems/IGenericPageItem.h"

// Reads and changes one box of the host through its id, handing out doubles, colour names and
// CRects where the host's record keeps Fixed values, colour ids and fixed rectangles. A typical
// getter loads the record and converts one field; a typical setter converts its argument, compares
// it with the stored field and writes back only a difference. Blend settings take another path,
// through a record of their own. No property is cached in the object, so two items with the same
// id show the same state. CPageItem below adds its own destructor and assignments and leaves the
// property code here.
class CZVGPageItem : public IGenericPageItem {
public:
  // The current box of the front document, or 0 when there is none.
  CZVGPageItem();
  // Takes the id as it comes, with no test that such a box exists, so IsValid has to be asked
  // where that is in doubt. Being explicit, it keeps a plain integer from turning into a page item
  // unnoticed in a call.
  explicit CZVGPageItem(SInt32 id) : mID(id) {}
  // Copies the id and not the box: both objects then refer to the same host box, and a change made
  // through one is seen through the other.
  CZVGPageItem(const CZVGPageItem& other) : IGenericPageItem(other), mID(other.mID) {}
  virtual ~CZVGPageItem();
  // Virtual, so that an assignment made through a reference to this class still runs the version
  // of the object's real class.
  virtual CZVGPageItem& operator=(const IGenericPageItem& other);
  // Without this overload the compiler would supply a memberwise copy assignment and prefer it for
  // two CZVGPageItem objects. Forwarding through the base reference sends them to the virtual
  // operator above instead.
  CZVGPageItem& operator=(const CZVGPageItem& other) { return operator=(static_cast<const IGenericPageItem&>(other)); }

  // ---- identity
  SInt32 GetID() const override;
  SInt32 GetParentGroupID() const override;
  // ---- kind tests
  bool IsText() const override;
  bool IsLine() const override;
  bool IsGroup() const override;
  bool IsValid() const override;
  bool IsLocked() const override;
  bool IsBezier() const override;
  bool IsPicture() const override;
  bool HasDropShadow() const override;
  bool IsUserBox() const override;
  bool IsAnchored() const override;
  bool IsTableBox() const override;
  bool IsTableCell() const override;
  bool IsTextOnPath() const override;
  bool IsGraphicBox() const override;
  bool IsTransparent() const override;
  bool IsMultiSelect() const override;
  bool IsLeftOfSpine() const override;
  SInt32 IsPartOfGroup() const override;
  bool IsOnMasterPage() const override;
  bool IsIncompleteBezier() const override;
  // ---- stacking order
  SInt32 GetNextPageItemID(bool skipTableParts) const override;
  SInt32 GetPreviousPageItemID(bool skipTableParts) const override;
  SInt32 GetTopPageItemID(SInt32 spread) const override;
  // ---- angle, visibility, size
  double GetSkew() const override;
  // The setters are const because they change the host's record and leave the object's id alone. A
  // const item is therefore no promise that the box stays as it is.
  SInt16 SetSkew(double degrees, bool redraw) const override;
  double GetAngle() const override;
  SInt16 SetAngle(double degrees, bool redraw) const override;
  bool IsVisible() const override;
  SInt16 SetVisibleState(bool visible, bool redraw) const override;
  double GetWidth() const override;
  SInt16 SetWidth(double width, bool redraw) const override;
  double GetHeight() const override;
  SInt16 SetHeight(double height, bool redraw) const override;
  // ---- frame
  SInt16 GetFrameStyle() const override;
  // A result of 0 can mean that the value was stored already, so it does not prove that a write
  // took place.
  SInt16 SetFrameStyle(SInt16 style, bool redraw) const override;
  std::string GetFrameColor() const override;
  SInt16 SetFrameColor(const std::string& name, bool redraw) const override;
  bool GetFrameColorNone() const override;
  // Touches only the "none" bit. The colour id stays in the record, so turning "none" off again
  // brings the former colour back.
  SInt16 SetFrameColorNone(bool none, bool redraw) const override;
  double GetFrameShade() const override;
  SInt16 SetFrameShade(double shade, bool redraw) const override;
  double GetFrameOpacity() const override;
  // Has no effect, so a value set here can't be read back: the getter keeps answering 1.0.
  SInt16 SetFrameOpacity(double opacity, bool redraw) const override;
  double GetFrameWeight() const override;
  SInt16 SetFrameWeight(double weight, bool redraw) const override;
  std::string GetFrameGapColor() const override;
  SInt16 SetFrameGapColor(const std::string& name, bool redraw) const override;
  bool GetFrameGapColorNone() const override;
  SInt16 SetFrameGapColorNone(bool none, bool redraw) const override;
  double GetFrameGapShade() const override;
  SInt16 SetFrameGapShade(double shade, bool redraw) const override;
  double GetFrameGapOpacity() const override;
  SInt16 SetFrameGapOpacity(double opacity, bool redraw) const override;
  // ---- bounds
  CRect GetBoundingBox(bool page) const override;
  CRect GetClippingBoundingBox(bool page) const override;
  SInt16 SetBoundingBox(const CRect& rect, bool page, bool redraw) const override;
  // ---- shape, flips, printing
  SInt16 GetShape() const override;
  // Answers -1 for the two Bezier kinds and leaves the box unchanged. A box that is Bezier now can
  // be turned into another kind, which gives up its outline.
  SInt16 SetShape(SInt16 kind, bool redraw) const override;
  double GetCornerDiameter() const override;
  SInt16 SetCornerDiameter(double diameter, bool redraw) const override;
  bool GetVerticalFlip() const override;
  // For a picture box this changes the picture's offset together with the flip bit, so code that
  // holds an offset read earlier must read it again.
  SInt16 SetVerticalFlip(bool flip, bool redraw) const override;
  bool GetHorizontalFlip() const override;
  SInt16 SetHorizontalFlip(bool flip, bool redraw) const override;
  bool GetSuppressPrintout() const override;
  SInt16 SetSuppressPrintout(bool suppress, bool redraw) const override;
  // ---- runaround
  SInt16 GetRunaroundMode() const override;
  SInt16 SetRunaroundMode(SInt16 mode, bool redraw) const override;
  // The result doesn't tell success or failure: it is true when the box is a rectangle. The
  // outsets are filled in for other shapes too.
  bool GetRunaroundOutsets(CRect& outsets) const override;
  // Gives no result, so a caller can't learn here whether the write went through.
  void SetRunaroundOutsets(const CRect& outsets, bool redraw) const override;
  bool GetRunRestrictToBox() const override;
  SInt16 SetRunRestrictToBox(bool restrict, bool redraw) const override;
  bool GetRunOutsideEdgeOnly() const override;
  SInt16 SetRunOutsideEdgeOnly(bool outside, bool redraw) const override;
  bool GetRunInvert() const override;
  SInt16 SetRunInvert(bool invert, bool redraw) const override;
  // ---- anchoring
  bool GetAnchoredAlignment() const override;
  SInt16 SetAnchoredAlignment(bool aligned, bool redraw) const override;
  double GetAnchoredBaselineOffset() const override;
  // Takes the offset with the opposite sign to the one the host stores; the getter turns it back.
  SInt16 SetAnchoredBaselineOffset(double offset, bool redraw) const override;
  // ---- position and matrices
  CPoint GetOrigin(bool page) const override;
  SInt16 SetOrigin(const CPoint& point, bool page, bool redraw) const override;
  CPoint GetTopLeft(bool page) const override;
  SInt16 SetTopLeft(const CPoint& point, bool page, bool redraw) const override;
  SInt16 Move(double dx, double dy, bool redraw) const override;
  std::unique_ptr<CMatrix> GetMatrix() const override;
  std::unique_ptr<CMatrix> GetInverseMatrix() const override;
  // ---- views (new objects the caller owns; they borrow this item)
  std::unique_ptr<ITextPageItem> GetITextPageItem() const override;
  std::unique_ptr<ILinePageItem> GetILinePageItem() const override;
  std::unique_ptr<IPicturePageItem> GetIPicturePageItem() const override;
  std::unique_ptr<IDropShadowPageItem> GetIDropShadowPageItem() const override;
  // ---- actions and state
  void Delete() override;
  void Select() const override;
  void Update() const override;
  void Invalidate(bool refreshMenus) const override;
  void Lock(bool locked) const override;
  void Show(bool select, bool force) const override;
  // ---- page and spread
  SInt16 GetPage() const override;
  SInt16 GetSpread() const override;
  // ---- fill and blend
  std::string GetColor() const override;
  // A name the host doesn't know gives 0, just as a colour that is set already does.
  SInt16 SetColor(const std::string& name, bool redraw) const override;
  bool GetColorNone() const override;
  SInt16 SetColorNone(bool none, bool redraw) const override;
  double GetShade() const override;
  SInt16 SetShade(double shade, bool redraw) const override;
  SInt16 GetBlendType() const override;
  // The one blend setter that can start a blend or remove it. It ignores redraw, as the other
  // blend setters do, and answers 0 in each case.
  SInt16 SetBlendType(SInt16 type, bool redraw) const override;
  std::string GetBlendColor() const override;
  // Changes an existing blend only; on a box without one it does nothing, so the blend type has to
  // be set first.
  SInt16 SetBlendColor(const std::string& name, bool redraw) const override;
  double GetBlendShade() const override;
  SInt16 SetBlendShade(double shade, bool redraw) const override;
  double GetBlendAngle() const override;
  SInt16 SetBlendAngle(double degrees, bool redraw) const override;
  double GetBlendOpacity() const override;
  SInt16 SetBlendOpacity(double opacity, bool redraw) const override;
  double GetBoxOpacity() const override;
  SInt16 SetBoxOpacity(double opacity, bool redraw) const override;
  // ---- groups
  std::vector<SInt32> GetBoxesFromGroup() const override;
  std::vector<SInt32> GetAllBoxesFromGroup(bool includeItem, bool sorted, bool keepTableBoxes) const override;
  // ---- id operators
  CZVGPageItem& operator=(SInt32 id) override;
  CZVGPageItem& operator()(SInt32 id) override;
  bool operator<(const IGenericPageItem& other) const override;

  // Whether the box lies wholly inside the document window's contents.
  bool IsOnScreen() const;

protected:
  // The whole state of an item. The attribute setters pass it on to the host and don't change it.
  SInt32 mID;
};

// A page item as the rest of the module stores and copies it.
class CPageItem : public CZVGPageItem {
public:
  // Starts from the base's default constructor, and so from the front document's current box
  // rather than from an empty id.
  CPageItem() = default;
  explicit CPageItem(SInt32 id) : CZVGPageItem(id) {}
  CPageItem(const CPageItem& other) = default;
  ~CPageItem() override;
  CPageItem& operator=(const IGenericPageItem& other) override;
  // Needed again at this level, since the implicit copy assignment of this class would otherwise
  // be picked for two CPageItem objects and pass by the override above.
  CPageItem& operator=(const CPageItem& other) { return operator=(static_cast<const IGenericPageItem&>(other)); }
  // Declaring operator= in this class hides the base's versions, so assigning an id has to be
  // declared here to stay usable on a CPageItem. The narrower return type is allowed for an
  // override and keeps chained assignments at this type.
  CPageItem& operator=(SInt32 id) override;
};
