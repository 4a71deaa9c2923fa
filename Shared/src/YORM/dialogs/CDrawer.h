// The toolkit's drawing context.  A drawer is bound to one QuickDraw port
// and keeps a stack of saved graphic states: saving makes the port current
// and records port, clip, text settings and the Appearance drawing state;
// restoring puts them all back.  On top it offers the toolkit's drawing
// vocabulary: shapes, framed boxes in frame styles, lines in line styles,
// text in toolkit fonts (aligned, wrapped, shortened with an ellipsis),
// colour icons and pictures by resource id.
#pragma once

#include <string>
#include <vector>

#include "foundation/CPoint.h"
#include "foundation/CRGBColor.h"
#include "foundation/CRect.h"
#include "foundation/CRegion.h"
#include "foundation/CUniString.h"
#include "toolbox/Appearance.h"
#include "toolbox/Icons.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"

// The toolkit's font selector: each value is a theme font.
enum YORMFont : SInt32 {
  kYORMCurrentFont = -1,
  kYORMSystemFont = 0,
  kYORMSmallSystemFont = 1,
  kYORMLabelFont = 2,
  kYORMApplicationFont = 3,
  kYORMSystemItalicFont = 4,
  kYORMApplicationItalicFont = 5,
  kYORMSystemBoldFont = 6,
  kYORMSmallBoldFont = 7,
  kYORMApplicationBoldFont = 8,
  kYORMSystemUnderlineFont = 9,
  kYORMApplicationUnderlineFont = 10,
  kYORMDetailFont = 11,
};

// Line height, ascent, descent, leading and widest character.
struct YORMFontInfo {
  double lineHeight = 0;
  double ascent = 0;
  double descent = 0;
  double leading = 0;
  double widMax = 0;
};

// Looks of Line; line items use these as their control procedure ids.
enum YORMLineStyle : SInt32 {
  kYORMPlainLine = 17000,
  kYORMEtchedLine = 17001,
  kYORMShadowLine = 17002,
  kYORMPatternLine = 17003,
};

// Looks of a framed box; frame items use these as their procedure ids.
enum YORMFrameStyle : SInt32 {
  kYORMFramePlain = 16000,
  kYORMFrameSecondaryGroup = 16001,
  kYORMFramePrimaryGroup = 16002,
  kYORMFrameDisabled = 16003,
  kYORMFramePrimaryGroupAlt = 16004,
  kYORMFrameInset = 16005,
  kYORMFrameEtched = 16006,
  kYORMFrameRaised = 16007,
};

// One saved graphic state.
class IGraphicState {
public:
  virtual ~IGraphicState();
  virtual GrafPtr const* GetGraphicDevice() const = 0;
  virtual void SetGraphicDevice(GrafPtr const& port) = 0;
};

// Saves, on construction, the graphics world and the port's clip, text
// settings and theme drawing state, making the port current; puts them
// back when deleted.
class CGraphicState : public IGraphicState {
public:
  explicit CGraphicState(GrafPtr port);
  ~CGraphicState() override;
  GrafPtr const* GetGraphicDevice() const override { return &mGraphicDevice; }
  void SetGraphicDevice(GrafPtr const& port) override { mGraphicDevice = port; }

  CGraphicState(const CGraphicState&) = delete;
  CGraphicState& operator=(const CGraphicState&) = delete;

private:
  GrafPtr mGraphicDevice;
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
  SInt16 mTextFont = 0;
  Style mTextFace = 0;
  SInt16 mTextSize = 0;
  RgnHandle mClip = nullptr;
  ThemeDrawingState mThemeDrawingState = nullptr;
};

class CDrawer {
public:
  CDrawer();
  explicit CDrawer(GrafPtr port);
  // Restores every state still saved, top first.
  virtual ~CDrawer();

  CDrawer(const CDrawer&) = delete;
  CDrawer& operator=(const CDrawer&) = delete;

  virtual void Paint(const CRect& r);
  virtual void Paint(const CRegion& rgn);
  virtual void Erase(const CRect& r);
  virtual void Erase(const CRegion& rgn);
  virtual void Frame(const CRect& r);
  virtual void Frame(const CRegion& rgn);
  virtual void Frame(const CRect& r, YORMFrameStyle style, bool active);
  virtual void Invert(const CRect& r);
  virtual void Invert(const CRegion& rgn);
  virtual void Hilite(const CRect& r, bool on);
  virtual void Hilite(const CRegion& rgn, bool on);
  virtual void Dim(const CRect& r) const;
  virtual void Dim(const CRegion& rgn) const;
  virtual CRegion GetClip() const;
  virtual void SetClip(const CRegion& rgn, bool replace);

  virtual void DrawTextLeft(const std::string& text, const CPoint& at);
  virtual void DrawTextLeft(const std::string& text, const CRect& box);
  virtual void DrawTextLeft(const CUniString& text, const CPoint& at);
  virtual void DrawTextLeft(const CUniString& text, const CRect& box);
  virtual void DrawTextCentered(const std::string& text, const CPoint& at);
  virtual void DrawTextCentered(const std::string& text, const CRect& box);
  virtual void DrawTextCentered(const CUniString& text, const CPoint& at);
  virtual void DrawTextCentered(const CUniString& text, const CRect& box);
  virtual void DrawTextRight(const std::string& text, const CPoint& at);
  virtual void DrawTextRight(const std::string& text, const CRect& box);
  virtual void DrawTextRight(const CUniString& text, const CPoint& at);
  virtual void DrawTextRight(const CUniString& text, const CRect& box);

  virtual void DrawIcon(const CRect& r, SInt32 id, bool enabled) const;
  virtual void DrawIcon(const CPoint& at, SInt32 id, bool enabled) const;
  virtual void DrawIcon(const CRect& r, CIconHandle icon, bool enabled) const;
  virtual void DrawIconCentered(const CRect& r, SInt32 id, bool enabled) const;
  virtual void DrawShadowedIcon(const CPoint& at, SInt32 id, bool enabled) const;
  virtual void DrawPicture(const CRect& r, SInt32 id, bool enabled) const;
  virtual void DrawPicture(const CPoint& at, SInt32 id, bool enabled) const;
  virtual void DrawPicture(const CRect& r, PicHandle picture, bool enabled) const;

  virtual void SaveGraphicState();
  virtual void RestoreGraphicState();
  virtual void SetGraphicDevice(GrafPtr port);

  IGraphicState* GetGraphicState();
  GrafPtr GetGraphicDevice() const;
  size_t GetSavedStateCount() const { return mStateStack.size(); }

  void MoveTo(SInt32 h, SInt32 v);
  void LineTo(SInt32 h, SInt32 v);
  void Line(const CPoint& from, const CPoint& to, YORMLineStyle style);
  SInt32 GetPenWidth() const;
  void SetPenWidth(SInt32 w);

  void GetRGBColor(CRGBColor& c) const;
  void GetRGBBackColor(CRGBColor& c) const;
  void SetRGBColor(const CRGBColor& c);
  void SetRGBBackColor(const CRGBColor& c);

  void SetFont(YORMFont font);
  bool SetFont(const std::string& name);
  void SetFontSize(SInt32 size);
  YORMFont GetFont() const;
  void GetFontInfo(YORMFontInfo* info) const;

  SInt32 GetTextWidth(const CUniString& text) const;
  SInt32 GetTextWidth(const std::string& text) const;
  void DrawText(const CUniString& text, const CRect& box, SInt32 justification);
  void DrawText(const CUniString& text, const CPoint& at);
  void DrawText(const std::string& text, const CPoint& at);
  void DrawText(const std::string& text, const CRect& box, SInt32 justification);
  // The text shortened with "..." in its middle to less than `width`.
  std::string StringDot(const std::string& text, SInt32 width) const;

  // Text of the toolkit, in the encoding texts are handed to the system in.
  static CUniString ToUniString(const std::string& text);

protected:
  GrafPtr mGraphicDevice = nullptr;
  std::vector<IGraphicState*> mStateStack;
};

// Saves the drawer's graphic state for the scope; a null drawer does nothing.
class CSaveGraphicState {
public:
  explicit CSaveGraphicState(CDrawer* drawer);
  ~CSaveGraphicState();

  CSaveGraphicState(const CSaveGraphicState&) = delete;
  CSaveGraphicState& operator=(const CSaveGraphicState&) = delete;

private:
  CDrawer* mDrawer;
};
