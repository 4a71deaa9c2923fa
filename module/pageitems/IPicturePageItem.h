// The view of a picture box: what the picture is and where its file is, its
// bounds, scales, offset and matrices, its colour and shade and the box
// background's, and the picture fields of the box record.
#pragma once

#include <memory>
#include <string>

#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

// Gives callers one abstract view of a picture box and one concrete class that answers it from a
// page item. The concrete class holds nothing but the page item pointer, so the view has no
// picture state that could go stale. Setters are const for the same reason: they leave the view
// object itself unchanged. Each setter takes its new value and a redraw flag and answers an
// SInt16. A few properties are settled inline with fixed answers, and their setters accept a value
// without keeping it.
class IGenericPageItem;

// Where a picture is aligned in its box: 0 top, 1 left, 2 right, 3 bottom,
// 4 and 5 centred by the host.
typedef SInt16 TPicboxAlignment;

// A const on a setter promises only that the view object stays as it is. Holding a const reference
// to this interface is therefore not read-only access to the box.
class IPicturePageItem {
public:
  virtual bool IsEmpty() const = 0;
  // Ownership of the matrix passes to the caller, who may change it without touching the view. The
  // pointer type also allows null, so test it before use.
  virtual std::unique_ptr<CMatrix> GetMatrix() const = 0;
  virtual std::unique_ptr<CMatrix> GetInverseMatrix() const = 0;
  virtual UInt32 GetImageType() const = 0;
  virtual bool GetFileSpec(CFileSpec& spec) const = 0;
  virtual bool IsGrayImage() const = 0;
  virtual bool IsLineArtImage() const = 0;
  virtual CRect GetBoundingBox(bool transformed) const = 0;
  virtual double GetWidth(bool scaled) const = 0;
  virtual double GetHeight(bool scaled) const = 0;
  virtual CPoint GetScale() const = 0;
  // Both directions travel in one CPoint. To change one of them alone, read GetScale, replace that
  // coordinate and pass the other back as it was.
  virtual SInt16 SetScale(const CPoint& scale, bool redraw) const = 0;
  virtual CPoint GetAuxScale() const = 0;
  virtual SInt16 SetAuxScale(const CPoint& scale, bool redraw) const = 0;
  virtual CPoint GetOffset() const = 0;
  virtual SInt16 SetOffset(const CPoint& offset, bool redraw) const = 0;
  virtual std::string GetColor() const = 0;
  virtual SInt16 SetColor(const std::string& name, bool redraw) const = 0;
  virtual double GetShade() const = 0;
  virtual SInt16 SetShade(double shade, bool redraw) const = 0;
  virtual SInt16 GetMaskChannel() const = 0;
  virtual SInt16 SetMaskChannel(SInt16 channel, bool redraw) const = 0;
  virtual double GetOpacity() const = 0;
  virtual SInt16 SetOpacity(double opacity, bool redraw) const = 0;
  virtual std::string GetBackgroundColor() const = 0;
  // The name comes by value, unlike in SetColor, so an override has a string of its own to alter.
  // Both classes must declare it the same way, or `override` no longer compiles.
  virtual SInt16 SetBackgroundColor(std::string name, bool redraw) const = 0;
  virtual double GetBackgroundShade() const = 0;
  virtual SInt16 SetBackgroundShade(double shade, bool redraw) const = 0;
  virtual double GetBackgroundOpacity() const = 0;
  virtual SInt16 SetBackgroundOpacity(double opacity, bool redraw) const = 0;
  virtual bool GetFlipHorizontal() const = 0;
  virtual SInt16 SetFlipHorizontal(bool flip, bool redraw) const = 0;
  virtual bool GetFlipVertical() const = 0;
  virtual SInt16 SetFlipVertical(bool flip, bool redraw) const = 0;
  virtual void FitPictureToBox(bool fit) const = 0;
  virtual double GetSkew() const = 0;
  virtual SInt16 SetSkew(double degrees, bool redraw) const = 0;
  virtual double GetAngle() const = 0;
  virtual SInt16 SetAngle(double degrees, bool redraw) const = 0;
  virtual SInt16 GetClippingMode() const = 0;
  virtual SInt16 SetClippingMode(SInt16 mode, bool redraw) const = 0;
  virtual bool GetClippingOutsets(CRect& outsets) const = 0;
  virtual SInt16 SetClippingOutsets(const CRect& outsets, bool redraw) const = 0;
  virtual bool GetClipRestrictToBox() const = 0;
  virtual SInt16 SetClipRestrictToBox(bool restrict, bool redraw) const = 0;
  virtual bool GetClipOutsideEdgeOnly() const = 0;
  virtual SInt16 SetClipOutsideEdgeOnly(bool outside, bool redraw) const = 0;
  virtual bool GetClipInvert() const = 0;
  virtual SInt16 SetClipInvert(bool invert, bool redraw) const = 0;
  virtual bool GetSuppressPicturePrintout() const = 0;
  virtual SInt16 SetSuppressPicturePrintout(bool suppress, bool redraw) const = 0;
  virtual bool GetGreeked() const = 0;
  virtual SInt16 SetGreeked(bool greeked, bool redraw) const = 0;
  // The alignment type is a plain SInt16, so the compiler accepts numbers outside 0 to 5 as well;
  // keeping to the listed codes is up to the caller.
  virtual CPoint CalcPictureScrollsForAlignment(TPicboxAlignment alignment) const = 0;
  // Lets a view be deleted through a pointer to the interface; without a virtual destructor that
  // would be undefined behaviour.
  virtual ~IPicturePageItem() = default;
};

// Overrides every pure virtual method of the interface, so it can be created directly; a method
// added there must be added here too. Copying is left enabled, and a copy refers to the same page
// item.
class CZVGPicturePageItem : public IPicturePageItem {
public:
  // Only stores the pointer, without testing it or calling through it. The item must stay valid
  // for as long as methods of the view use it.
  explicit CZVGPicturePageItem(const IGenericPageItem* item) : mPageItem(item) {}
  ~CZVGPicturePageItem() override;

  bool IsEmpty() const override;
  std::unique_ptr<CMatrix> GetMatrix() const override;
  std::unique_ptr<CMatrix> GetInverseMatrix() const override;
  UInt32 GetImageType() const override;
  bool GetFileSpec(CFileSpec& spec) const override;
  bool IsGrayImage() const override;
  bool IsLineArtImage() const override;
  CRect GetBoundingBox(bool transformed) const override;
  double GetWidth(bool scaled) const override;
  double GetHeight(bool scaled) const override;
  CPoint GetScale() const override;
  SInt16 SetScale(const CPoint& scale, bool redraw) const override;
  CPoint GetAuxScale() const override;
  SInt16 SetAuxScale(const CPoint& scale, bool redraw) const override;
  CPoint GetOffset() const override;
  SInt16 SetOffset(const CPoint& offset, bool redraw) const override;
  std::string GetColor() const override;
  SInt16 SetColor(const std::string& name, bool redraw) const override;
  double GetShade() const override;
  SInt16 SetShade(double shade, bool redraw) const override;
  SInt16 GetMaskChannel() const override { return 1; }
  // Ignores both arguments: after SetMaskChannel(3, true) answers 0, GetMaskChannel still answers
  // 1. A result of 0 is thus no proof that anything changed.
  SInt16 SetMaskChannel(SInt16, bool) const override { return 0; }
  // Fixed at fully opaque: SetOpacity(0.5, true) answers 0 and this still answers 1.0. The
  // background's opacity is separate and has no fixed answer here.
  double GetOpacity() const override { return 1.0; }
  SInt16 SetOpacity(double, bool) const override { return 0; }
  std::string GetBackgroundColor() const override;
  SInt16 SetBackgroundColor(std::string name, bool redraw) const override;
  double GetBackgroundShade() const override;
  SInt16 SetBackgroundShade(double shade, bool redraw) const override;
  double GetBackgroundOpacity() const override;
  SInt16 SetBackgroundOpacity(double opacity, bool redraw) const override;
  // The flips of a picture box are the box's (IGenericPageItem).
  bool GetFlipHorizontal() const override { return false; }
  SInt16 SetFlipHorizontal(bool, bool) const override { return 0; }
  bool GetFlipVertical() const override { return false; }
  SInt16 SetFlipVertical(bool, bool) const override { return 0; }
  void FitPictureToBox(bool fit) const override;
  double GetSkew() const override;
  SInt16 SetSkew(double degrees, bool redraw) const override;
  double GetAngle() const override;
  SInt16 SetAngle(double degrees, bool redraw) const override;
  SInt16 GetClippingMode() const override;
  SInt16 SetClippingMode(SInt16 mode, bool redraw) const override;
  bool GetClippingOutsets(CRect& outsets) const override;
  SInt16 SetClippingOutsets(const CRect& outsets, bool redraw) const override;
  bool GetClipRestrictToBox() const override;
  SInt16 SetClipRestrictToBox(bool restrict, bool redraw) const override;
  bool GetClipOutsideEdgeOnly() const override;
  SInt16 SetClipOutsideEdgeOnly(bool outside, bool redraw) const override;
  bool GetClipInvert() const override;
  SInt16 SetClipInvert(bool invert, bool redraw) const override;
  bool GetSuppressPicturePrintout() const override;
  SInt16 SetSuppressPicturePrintout(bool suppress, bool redraw) const override;
  bool GetGreeked() const override;
  SInt16 SetGreeked(bool greeked, bool redraw) const override;
  CPoint CalcPictureScrollsForAlignment(TPicboxAlignment alignment) const override;

  // How far the host's picture matrix moves the picture beyond the
  // placement rebuilt from the box record, in points.
  CPoint GetXYTranslation() const;

private:
  // Points to a const item, so only the item's const methods can be called through it. No method
  // declared here takes another item, so a different box calls for a new view.
  const IGenericPageItem* mPageItem;
};
