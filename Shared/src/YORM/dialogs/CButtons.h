// The toolkit's plain items: the text push button, the check box, the icon
// push button (a bevel button), and the static text, picture and icon.
// Buttons and the picture and icon statics broadcast 1000 with themselves
// when the user presses them; the icon push button also broadcasts 1002
// while its control is held down.
#pragma once

#include <string>

#include "dialogs/CDialogItemRef.h"
#include "toolbox/Icons.h"
#include "toolbox/QDPictures.h"

// Held down: the picture push button repeats this while its control is held.
enum : SInt32 { kYORMItemHeldMessage = 1002 };

class CTextPushButton : public CDialogItemRef {
public:
  CTextPushButton(CDialogRef* dialog, const CRect& bounds, const std::string& text,
                  bool useWindowFont);
  ~CTextPushButton() override;
  void Hit() override;
  bool Track(CTrackerRef& tracker) override;
};

class CTextCheckBox : public CDialogItemRef {
public:
  CTextCheckBox(CDialogRef* dialog, const CRect& bounds, const std::string& text,
                bool useWindowFont);
  ~CTextCheckBox() override;
  void Hit() override;
  bool Track(CTrackerRef& tracker) override;
};

class CPicturePushButton : public CDialogItemRef {
public:
  CPicturePushButton(CDialogRef* dialog, const CRect& bounds, SInt32 iconID, bool useWindowFont);
  ~CPicturePushButton() override;
  void SetValue(SInt32 value) override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;

  virtual void SetIconID(SInt32 id);
  virtual SInt32 GetIconID() const { return mIconID; }
  virtual void AlignTextLeft(SInt32 offset);
  virtual void AlignTextCenter(SInt32 offset);
  virtual void AlignTextRight(SInt32 offset);
  virtual void AlignIconLeft(SInt32 h);
  virtual void AlignIconCenter(SInt32 h);
  virtual void AlignIconRight(SInt32 h);
  virtual void AlignIconTopLeft(SInt32 h, SInt32 v);

  // Icon ids of the pop-ups that draw themselves: no control is made.
  static bool DrawsItself(SInt32 iconID) {
    return iconID == -16481 || iconID == -16480 || iconID == 17136;
  }

private:
  static void ActionProc(ControlRef control, ControlPartCode part);

  SInt32 mIconID = 0;
  ControlActionUPP mActionUPP = nullptr;
  // The colour icon the control shows; the button owns it (the control
  // only points at it).
  CIconHandle mIcon = nullptr;
};

class CTextStatic : public CDialogItemRef {
public:
  // controlFlag -1: no control, the item draws itself.
  CTextStatic(CDialogRef* dialog, const CRect& bounds, const std::string& text, SInt32 controlFlag);
  ~CTextStatic() override;
  void Hide() override;
  void SetText(const std::string& text) override;
  void SetValue(SInt32 justification) override;
  void Draw() override;
  void SetTransparent(bool transparent) { mTransparent = transparent; }
  void SetTextEllipsis(bool ellipsis) { mTextEllipsis = ellipsis; }

private:
  bool mTextEllipsis = false;
  bool mTransparent = false;
};

class CPictureStatic : public CDialogItemRef {
public:
  CPictureStatic(CDialogRef* dialog, const CRect& bounds, SInt32 pictureID);
  ~CPictureStatic() override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;
  void SetPicture(SInt32 id);

private:
  PicHandle mPicture = nullptr;
};

class CIconStatic : public CDialogItemRef {
public:
  CIconStatic(CDialogRef* dialog, const CRect& bounds, SInt32 iconID);
  ~CIconStatic() override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;
  virtual void SetIcon(SInt32 id);
  virtual void GetIconBounds(CRect& r);

private:
  CIconHandle mIcon = nullptr;
};
