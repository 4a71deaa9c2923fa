// Decoration items without a control: a group box with an optional title
// set into its top edge, and a horizontal or vertical rule.
#pragma once

#include <string>

#include "dialogs/CDialogItemRef.h"

class CFrame : public CDialogItemRef {
public:
  CFrame(CDialogRef* dialog, const CRect& bounds, YORMFrameStyle style, const std::string& title);
  ~CFrame() override;
  void Enable(SInt32 state) override;
  void Move(SInt32 dx, SInt32 dy) override;
  void Erase(const CRect& r) override;
  using CDialogItemRef::Erase;
  void Invalidate(SInt32 inset) const override;
  using CDialogItemRef::Invalidate;
  void Draw() override;

  virtual CRect GetTitleArea() const { return mTitleArea; }
  virtual void SetTitleArea(const CRect& r) { mTitleArea = r; }
  virtual void SetAlternateControlTitle(SInt32 itemID) { mAlternateControlTitle = itemID; }
  virtual YORMFrameStyle GetFrameStyle() const { return mFrameStyle; }
  virtual void SetFrameStyle(const YORMFrameStyle& style) { mFrameStyle = style; }
  // The part of the top edge the title takes.
  virtual void GetKnockOutArea(CRect& out) const;

private:
  CRect mTitleArea;
  YORMFrameStyle mFrameStyle;
  SInt32 mAlternateControlTitle = 0;
};

class CLine : public CDialogItemRef {
public:
  CLine(CDialogRef* dialog, const CRect& bounds, YORMLineStyle style);
  ~CLine() override;
  void Erase(SInt32 inset) override;
  using CDialogItemRef::Erase;
  void Invalidate(SInt32 inset) const override;
  using CDialogItemRef::Invalidate;
  void Draw() override;
  YORMLineStyle GetLineStyle() const { return mLineStyle; }
  virtual void SetLineStyle(const YORMLineStyle& style) { mLineStyle = style; }

protected:
  YORMLineStyle mLineStyle;
};

// An etched rule exactly one unit high.
class CSeparatorLine : public CLine {
public:
  // Bounds of another height throw.
  CSeparatorLine(CDialogRef* dialog, const CRect& bounds);
  ~CSeparatorLine() override;
  // A separator keeps its etched look.
  void SetLineStyle(const YORMLineStyle&) override {}
};
