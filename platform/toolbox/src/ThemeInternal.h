// Helpers of the look shared by the theme drawing, the controls, the menus
// and the dialogs.
#pragma once

#include <string>
#include <vector>

#include "toolbox/Appearance.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"

namespace tbtheme {

// Saves the current port's pen, colours and text settings; puts them back.
class SavedPortState {
 public:
  SavedPortState();
  ~SavedPortState();
  SavedPortState(const SavedPortState&) = delete;
  SavedPortState& operator=(const SavedPortState&) = delete;

 private:
  PenState mPen{};
  RGBColor mFore{}, mBack{};
  CGrafPtr mPort = nullptr;
  SInt16 mFont = 0, mSize = 0;
  Style mFace = 0;
};

void Fill(const Rect& r, const RGBColor& c);
void Outline(const Rect& r, const RGBColor& c);
bool FontOf(ThemeFontID id, SInt16* font, SInt16* size, Style* face);
// Makes the theme font the port's.
void UseFont(ThemeFontID id);
std::string MacText(CFStringRef s);
std::vector<std::string> Wrap(const std::string& text, SInt32 width);
// One line of text in the box, vertically centred; just as DrawThemeTextBox.
void DrawLabel(const std::string& text, const Rect& box, SInt16 just, bool active);
void Triangle(const Rect& r, ThemeArrowOrientation o, const RGBColor& c);

}  // namespace tbtheme
