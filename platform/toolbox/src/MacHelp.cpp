// Help Manager stand-in: one tag window at a time.
#include "toolbox/MacHelp.h"

#include <algorithm>

#include "toolbox/Files.h"  // paramErr
#include "toolbox/MacWindows.h"
#include "toolbox/QDText.h"
#include "ThemeInternal.h"

namespace {

// State shared by the calls below. The tag window belongs to this record: HMDisplayTag stores it
// and HMHideTag disposes it. The shown list collects texts until ResetHelpKnobs, including those
// requested while tags are turned off.
struct HelpState {
  WindowRef tag = nullptr;
  std::vector<std::string> shown;
  SInt32 delay = 30;
  bool displayed = true;
};

HelpState& State() {
  static auto* s = new HelpState;
  return *s;
}

}  // namespace

OSStatus HMDisplayTag(const HMHelpContentRec* inContent) {
  if (!inContent) return paramErr;
  const HMHelpContent& c = inContent->content[kHMMinimumContentIndex];
  std::string text;
  switch (c.contentType) {
    case kHMPascalStrContent:
      // A Pascal string starts with its length byte, so the text begins one byte later.
      text.assign(reinterpret_cast<const char*>(c.u.tagString + 1), c.u.tagString[0]);
      break;
    case kHMCFStringContent:
    case kHMCFStringLocalizedContent:
      text = tbtheme::MacText(c.u.tagCFString);
      break;
    default:
      // Returns before HMHideTag, so a tag already on screen stays.
      return paramErr;
  }
  HMHideTag();
  // Recorded before the displayed test, so suppressed tags are listed too.
  State().shown.push_back(text);
  if (!State().displayed) return noErr;
  // A yellow box below the hot rectangle (right of it for the right sides).
  SInt16 width = 0;
  {
    tbtheme::SavedPortState saved;
    tbtheme::UseFont(kThemeSmallSystemFont);
    // The extra 10 pixels leave 5 on each side, matching the label's inset below.
    width = SInt16(TextWidth(text.data(), 0, SInt16(std::min<size_t>(text.size(), 255))) + 10);
  }
  const Rect& hot = inContent->absHotRect;
  // The box is 18 pixels high: a hot rectangle ending at 50 puts it from 54 to 72.
  Rect r{SInt16(hot.bottom + 4), hot.left, SInt16(hot.bottom + 22), SInt16(hot.left + width)};
  if (inContent->tagSide == kHMOutsideRightCenterAligned || inContent->tagSide == kHMInsideRightCenterAligned) {
    // Centred on the hot rectangle's height: 40 to 60 gives 41 to 59.
    const SInt16 mid = SInt16((hot.top + hot.bottom) / 2);
    r = Rect{SInt16(mid - 9), SInt16(hot.right + 4), SInt16(mid + 9), SInt16(hot.right + 4 + width)};
  }
  WindowRef w = nullptr;
  // Failing to open the window is not reported as an error; the text is already recorded.
  if (CreateNewWindow(kHelpWindowClass, kWindowNoAttributes, &r, &w) != noErr) return noErr;
  ShowWindow(w);
  BringToFront(w);
  CGrafPtr savedPort = nullptr;
  GetPort(&savedPort);
  SetPortWindowPort(w);
  {
    // The inner block ends the saved state's lifetime while the tag's port is still current,
    // before SetPort goes back to the caller's port.
    tbtheme::SavedPortState saved;
    const Rect all = w->portRect;
    tbtheme::Fill(all, RGBColor{0xFFFF, 0xFFFF, 0xCCCC});
    tbtheme::Outline(all, tbtheme::Frame());
    tbtheme::UseFont(kThemeSmallSystemFont);
    Rect label = all;
    label.left = SInt16(label.left + 5);
    tbtheme::DrawLabel(text, label, 0, true);
  }
  SetPort(savedPort);
  State().tag = w;
  return noErr;
}

// Clearing the pointer keeps the window from being disposed twice. Having no tag is not an error.
OSStatus HMHideTag() {
  if (State().tag) {
    DisposeWindow(State().tag);
    State().tag = nullptr;
  }
  return noErr;
}

OSStatus HMSetTagDelay(SInt32 inDelay) {
  // Negative delays become 0.
  State().delay = std::max<SInt32>(inDelay, 0);
  return noErr;
}

OSStatus HMGetTagDelay(SInt32* outDelay) {
  if (!outDelay) return paramErr;
  *outDelay = State().delay;
  return noErr;
}

Boolean HMAreHelpTagsDisplayed() { return State().displayed; }

OSStatus HMSetHelpTagsDisplayed(Boolean inDisplayTags) {
  State().displayed = inDisplayTags;
  // Turning tags off also removes the one on screen.
  if (!inDisplayTags) HMHideTag();
  return noErr;
}

namespace tbtest {

const std::vector<std::string>& HelpTagsShown() { return State().shown; }
// The window may have been disposed elsewhere, so the stored pointer is checked with the window
// manager first.
bool HelpTagVisible() { return State().tag && IsValidWindowPtr(State().tag); }

void ResetHelpKnobs() {
  if (State().tag && IsValidWindowPtr(State().tag)) DisposeWindow(State().tag);
  // The window is disposed first, since this assignment drops the pointer. It also empties the
  // list and restores a delay of 30 with tags turned on.
  State() = HelpState{};
}

}  // namespace tbtest
