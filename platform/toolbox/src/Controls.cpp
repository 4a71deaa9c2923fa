// Control Manager stand-in: control records per window, drawing in the
// theme's look, hit testing, tracking against the scripted mouse.
#include "toolbox/Controls.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "toolbox/Appearance.h"
#include "toolbox/Files.h"  // paramErr
#include "toolbox/Icons.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/QDText.h"
#include "toolbox/ResourceTemplates.h"
#include "toolbox/Resources.h"
#include "EventsInternal.h"
#include "ThemeInternal.h"

namespace {

// The drawing, hit testing and data calls switch on this instead of the procID. A new value also
// needs an entry in the table in GetControlKind, whose lookup throws when one is missing.
enum class Kind { Push, Check, Radio, ScrollBar, Bevel, Triangle, Separator, Group, Placard, UserPane,
                  EditText, StaticText, Icon, PopUp, Custom };

// Maps a procID to its kind by ranges of 16, the low bits being variants. In the first range the
// lowest two bits decide: 5 & 3 = 1 is a check box, while 8 & 3 = 0 is a push button. Numbers
// outside the ranges become Custom.
Kind KindOf(SInt16 procID) {
  const SInt32 p = procID;
  if (p >= 0 && p < 16) {
    switch (p & 3) {
      case 1: return Kind::Check;
      case 2: return Kind::Radio;
      default: return Kind::Push;
    }
  }
  if (p >= 16 && p < 32) return Kind::ScrollBar;
  if (p >= 32 && p < 48) return Kind::Bevel;
  if (p >= 64 && p < 80) return Kind::Triangle;
  if (p >= 144 && p < 160) return Kind::Separator;
  if (p >= 160 && p < 176) return Kind::Group;
  if (p >= 224 && p < 240) return Kind::Placard;
  if (p >= 256 && p < 272) return Kind::UserPane;
  if (p >= 272 && p < 288) return Kind::EditText;
  if (p >= 288 && p < 304) return Kind::StaticText;
  if (p >= 320 && p < 336) return Kind::Icon;
  if (p == 368) return Kind::Push;
  if (p == 369 || p == 371 || p == 377 || p == 379) return Kind::Check;
  if (p == 370 || p == 372 || p == 378 || p == 380) return Kind::Radio;
  if (p >= 384 && p < 400) return Kind::ScrollBar;
  if ((p >= 400 && p < 416) || (p >= 1008 && p < 1024)) return Kind::PopUp;
  return Kind::Custom;
}

// KindOf makes 371 and 379 check boxes and 372 and 380 radio buttons. Track changes their value
// itself; for the other check boxes and radio buttons it leaves the value to the caller.
bool AutoToggles(SInt16 procID) { return procID == 371 || procID == 372 || procID == 379 || procID == 380; }

}  // namespace

// One control. Lists() holds it from NewControl until Free, and Live uses that to tell a valid
// reference. The kind is worked out from procID once, when the control is made.
struct OpaqueControlRef {
  WindowRef window = nullptr;
  Rect bounds{};
  std::string title;
  // Held in 32 bits; the 16-bit getters clamp what they return. Outside pop-up menus, viewSize is
  // what makes a scroll bar's thumb proportional.
  SInt32 value = 0, min = 0, max = 0, viewSize = 0;
  // Kept beside the kind because variants still matter later: Track looks here for self-toggling
  // buttons and for live scrolling.
  SInt16 procID = 0;
  Kind kind = Kind::Custom;
  SInt32 refCon = 0;
  // Three separate flags. Usable needs all of them, while GetControlHilite reports active and
  // enabled under different part codes.
  bool visible = true, active = true, enabled = true;
  // The part shown pressed, or 0 for none. HiliteControl turns the inactive and disabled codes
  // into the flags above and does not store them here.
  UInt16 hilite = 0;
  ControlActionUPP action = nullptr;
  ControlRef parent = nullptr;
  // Embedded controls, also listed in their window's entry in Lists(). Free disposes of them along
  // with this control.
  std::vector<ControlRef> children;
  UInt16 size = kControlSizeNormal;
  ControlFontStyleRec font{};
  bool isDefault = false;
  MenuRef menu = nullptr;
  // True when NewControl loaded the menu with GetMenu. Free then disposes of it; a menu found in
  // the menu list or set by a caller is left alone.
  bool ownsMenu = false;
  std::string text;  // static and edit text
  SInt16 iconID = 0;
  // A bevel button's content: its type and the icon (handle or resource
  // number) it shows; a handle stays its caller's.
  ControlButtonContentInfo bevelContent{kControlContentTextOnly, {0}};
  ControlUserPaneDrawProcPtr drawProc = nullptr;
  // What the control last put on the screen (window-local); empty while it
  // shows nothing there.
  Rect drawn{};
};

namespace {

// Controls by window in the order they were made, which is also the back-to-front order for hit
// testing. The map is never freed, so it stays usable while static objects are destroyed at exit.
std::map<WindowRef, std::vector<ControlRef>>& Lists() {
  static auto* m = new std::map<WindowRef, std::vector<ControlRef>>;
  return *m;
}

// The control with keyboard focus in each window; a window without an entry has none.
// RemoveFromLists drops entries for a control that goes, so no stale pointer stays here.
std::map<WindowRef, ControlRef>& Focus() {
  static auto* m = new std::map<WindowRef, ControlRef>;
  return *m;
}

// Looks for the pointer in the windows' lists without following it, so a reference to a control
// already disposed of can be tested. The public calls use this before they touch a field.
bool Live(ControlRef c) {
  if (!c) return false;
  for (const auto& [w, list] : Lists())
    if (std::find(list.begin(), list.end(), c) != list.end()) return true;
  return false;
}

// Follows the pointer, so the caller must have checked Live first. A hidden container or an
// inactive window is not considered here.
bool Usable(ControlRef c) { return c->visible && c->active && c->enabled; }

// A square counts as vertical.
bool Horizontal(ControlRef c) {
  return c->bounds.right - c->bounds.left > c->bounds.bottom - c->bounds.top;
}

// Scroll bar geometry (local): the arrows are squares of the bar's
// thickness at its two ends, the track lies between them, and the thumb is
// a square of the thickness (longer with a view size: track × view / (range
// + view)) placed by the value.
struct BarParts {
  // Without a thumb the page areas stay empty too, so a press on the track hits nothing.
  Rect up{}, down{}, pageUp{}, pageDown{}, thumb{};
  bool hasThumb = false;
};

// A vertical bar 16 wide and 200 high, with range 0 to 100 and value 50, has arrows of 16 and a
// track of 168. The thumb is 16 long and starts 16 + (168 - 16) * 50 / 100 = 92 from the top. With
// a view size of 100 it is 168 * 100 / 200 = 84 long and starts at 58.
BarParts PartsOf(ControlRef c) {
  BarParts p;
  const Rect& r = c->bounds;
  const bool h = Horizontal(c);
  const SInt32 thick = h ? r.bottom - r.top : r.right - r.left;
  const SInt32 length = h ? r.right - r.left : r.bottom - r.top;
  const SInt32 start = h ? r.left : r.top;
  auto span = [&](SInt32 a, SInt32 b) {
    return h ? Rect{r.top, SInt16(a), r.bottom, SInt16(b)} : Rect{SInt16(a), r.left, SInt16(b), r.right};
  };
  // On a bar shorter than two squares the arrows shrink to half the length each, so they never
  // overlap.
  const SInt32 arrow = std::min(thick, length / 2);
  p.up = span(start, start + arrow);
  p.down = span(start + length - arrow, start + length);
  const SInt32 trackStart = start + arrow, trackEnd = start + length - arrow;
  const SInt32 track = trackEnd - trackStart;
  const SInt32 range = c->max - c->min;
  // There is no thumb when the range is empty, which also keeps the division below from dividing
  // by zero, or when the track is too short for the thumb to move.
  if (range > 0 && track > thick) {
    SInt32 thumb = thick;
    if (c->viewSize > 0)
      thumb = std::max<SInt32>(thick, SInt32(SInt64(track) * c->viewSize / (SInt64(range) + c->viewSize)));
    thumb = std::min(thumb, track);
    // The 64-bit product keeps a long track with a large value from overflowing before the
    // division.
    const SInt32 at = trackStart + SInt32(SInt64(track - thumb) * (c->value - c->min) / range);
    p.thumb = span(at, at + thumb);
    p.hasThumb = true;
    p.pageUp = span(trackStart, at);
    p.pageDown = span(at + thumb, trackEnd);
  }
  return p;
}

// Works from the bounds alone. Callers check whether the control may be used, as a disabled button
// still has its part here.
ControlPartCode PartAt(ControlRef c, Point pt) {
  if (!PtInRect(pt, &c->bounds)) return kControlNoPart;
  switch (c->kind) {
    case Kind::Push:
    case Kind::Bevel: return kControlButtonPart;
    case Kind::Check: return kControlCheckBoxPart;
    case Kind::Radio: return kControlRadioButtonPart;
    case Kind::PopUp: return kControlMenuPart;
    case Kind::Triangle: return kControlTrianglePart;
    case Kind::EditText: return kControlEditTextPart;
    case Kind::Icon: return kControlIconPart;
    // These kinds cannot be clicked, so FindControl reports no control when one of them is in
    // front.
    case Kind::StaticText:
    case Kind::Separator:
    case Kind::Group:
    case Kind::Placard: return kControlNoPart;
    case Kind::UserPane:
    // There is no inner structure to tell apart, so any nonzero part will do: it lets the control
    // be found and tracked.
    case Kind::Custom: return 1;
    case Kind::ScrollBar: {
      const BarParts p = PartsOf(c);
      if (PtInRect(pt, &p.up)) return kControlUpButtonPart;
      if (PtInRect(pt, &p.down)) return kControlDownButtonPart;
      // A bar with nothing to scroll still answers on its arrows, but not on its track.
      if (!p.hasThumb) return kControlNoPart;
      if (PtInRect(pt, &p.thumb)) return kControlIndicatorPart;
      if (PtInRect(pt, &p.pageUp)) return kControlPageUpPart;
      if (PtInRect(pt, &p.pageDown)) return kControlPageDownPart;
      return kControlNoPart;
    }
  }
  return kControlNoPart;
}

// Controls in a window that is not highlighted look inactive even though their own flags say
// otherwise, so they change their look when they are redrawn after the window's state changes.
ThemeDrawState StateOf(ControlRef c, bool pressed) {
  if (!c->active || !c->enabled || !IsWindowHilited(c->window)) return kThemeStateInactive;
  return pressed ? kThemeStatePressed : kThemeStateActive;
}

// Changes the font of the current port, so callers set the control's port first. The base font
// comes from the control size, and the style record then overrides font, size and face where its
// flags say so.
void UseControlFont(ControlRef c) {
  tbtheme::UseFont(c->size == kControlSizeSmall ? kThemeSmallSystemFont : kThemeSystemFont);
  if (c->font.flags & kControlUseFontMask) {
    if (c->font.font < 0) {
      const ThemeFontID ids[] = {kThemeSystemFont, kThemeSmallSystemFont, kThemeSmallEmphasizedSystemFont,
                                 kThemeViewsFont, kThemeMiniSystemFont};
      // Negative font numbers select theme fonts: -1 gives index 0, the system font, and -3 gives
      // index 2. A number below -5 keeps the base font.
      const SInt32 i = -c->font.font - 1;
      if (i < 5) tbtheme::UseFont(ids[i]);
    } else {
      TextFont(c->font.font);
    }
  }
  if (c->font.flags & kControlUseSizeMask) TextSize(c->font.size);
  if (c->font.flags & kControlUseFaceMask) TextFace(Style(c->font.style));
}

void DrawScrollBar(ControlRef c, ThemeDrawState state) {
  const BarParts p = PartsOf(c);
  tbtheme::Fill(c->bounds, RGBColor{0xF8F8, 0xF8F8, 0xF8F8});
  tbtheme::Outline(c->bounds, state == kThemeStateInactive ? tbtheme::InactiveFrame() : tbtheme::Frame());
  const bool h = Horizontal(c);
  const RGBColor arrow = state == kThemeStateInactive ? tbtheme::InactiveFrame() : tbtheme::Frame();
  tbtheme::Outline(p.up, arrow);
  tbtheme::Outline(p.down, arrow);
  // The arrows sit in a 7-pixel box (8 on an even 16) centred in their
  // squares, so a small bar's arrows are as plain as a standard bar's.
  const SInt32 thick = h ? SInt32(c->bounds.bottom) - c->bounds.top : SInt32(c->bounds.right) - c->bounds.left;
  // A thickness of 16 gives (16 - 7) / 2 = 4, which leaves 8 pixels; 11 gives 2, which leaves 7.
  // The lower limit of 1 keeps the triangle off the outline on very thin bars.
  const SInt16 inset = SInt16(std::max<SInt32>(1, (thick - 7) / 2));
  Rect a = p.up;
  InsetRect(&a, inset, inset);
  tbtheme::Triangle(a, h ? kThemeArrowLeft : kThemeArrowUp, arrow);
  a = p.down;
  InsetRect(&a, inset, inset);
  tbtheme::Triangle(a, h ? kThemeArrowRight : kThemeArrowDown, arrow);
  // An inactive bar shows no thumb, although PartsOf still gives it one.
  if (p.hasThumb && state != kThemeStateInactive) {
    const bool pressed = c->hilite == kControlIndicatorPart;
    tbtheme::Fill(p.thumb, pressed ? tbtheme::Accent() : tbtheme::Face());
    tbtheme::Outline(p.thumb, tbtheme::Frame());
  }
  if (c->hilite == kControlUpButtonPart || c->hilite == kControlDownButtonPart) {
    Rect r = c->hilite == kControlUpButtonPart ? p.up : p.down;
    InsetRect(&r, 1, 1);
    const RGBColor hi = tbtheme::Accent();
    RGBForeColor(&hi);
    FrameRect(&r);
  }
}

ThemeButtonKind ButtonKindOf(ControlRef c) {
  switch (c->kind) {
    case Kind::Bevel: return kThemeSmallBevelButton;
    case Kind::Check: return c->size == kControlSizeSmall ? kThemeSmallCheckBox : kThemeCheckBox;
    case Kind::Radio: return c->size == kControlSizeSmall ? kThemeSmallRadioButton : kThemeRadioButton;
    default: return kThemePushButton;
  }
}

// A check box or radio button shows values 0 to 2, with anything outside clamped. Push and bevel
// buttons draw with 0 whatever their value.
ThemeButtonDrawInfo ButtonInfoOf(ControlRef c, ThemeButtonKind kind, ThemeDrawState state) {
  ThemeButtonDrawInfo info{state, ThemeButtonValue(std::clamp<SInt32>(c->value, 0, 2)), kThemeAdornmentNone};
  if (kind == kThemePushButton || kind == kThemeSmallBevelButton || kind == kThemeBevelButton) info.value = 0;
  if (c->isDefault) info.adornment = kThemeAdornmentDefault;
  return info;
}

// The area a control covers on the screen, window-local: its bounds, the
// ring of a default push button or of a focused text field around them,
// and a check box's or radio button's title where it runs on past them.
// The window's port is current.
Rect AreaOf(ControlRef c) {
  Rect r = c->bounds;
  switch (c->kind) {
    case Kind::Push:
      // When the button stops being the default, this area shrinks, but `drawn` still covers the
      // old ring and DrawOne erases both.
      if (c->isDefault) InsetRect(&r, -3, -3);
      break;
    case Kind::EditText:
      // The ring's room counts even without focus. That way a redraw after the focus has moved on
      // wipes the old ring.
      InsetRect(&r, -3, -3);
      break;
    case Kind::Check:
    case Kind::Radio: {
      if (c->title.empty()) break;
      const ThemeButtonKind kind = ButtonKindOf(c);
      const ThemeButtonDrawInfo info = ButtonInfoOf(c, kind, kThemeStateActive);
      Rect content;
      GetThemeButtonContentBounds(&c->bounds, kind, &info, &content);
      // Measuring the title changes the port's font, so the port's state is saved for this block.
      tbtheme::SavedPortState saved;
      UseControlFont(c);
      const SInt32 right =
          SInt32(content.left) + TextWidth(c->title.data(), 0, SInt16(std::min<size_t>(c->title.size(), 255)));
      // A title shorter than the control changes nothing, and a long one is held to the largest
      // coordinate a Rect can store.
      if (right > r.right) r.right = SInt16(std::min<SInt32>(right, 32767));
      break;
    }
    default:
      break;
  }
  return r;
}

// Whether drawing the control paints every pixel of its area: the others
// are drawn on their window's background, filled first.  Group boxes and
// placards hold other things; owner-drawn panes paint their own ground.
bool DrawnOnBackground(ControlRef c) {
  switch (c->kind) {
    case Kind::Group:
    case Kind::Placard:
    case Kind::UserPane:
    case Kind::Custom:
    case Kind::ScrollBar:
    case Kind::Icon:
      return false;
    default:
      return true;
  }
}

Rect UnionOf(const Rect& a, const Rect& b) {
  // A control that has not been drawn has an empty `drawn`, which must add nothing. The result is
  // then just the control's present area.
  if (EmptyRect(&a)) return b;
  if (EmptyRect(&b)) return a;
  Rect u;
  UnionRect(&a, &b, &u);
  return u;
}

// Takes what the control shows off its window: the area it last drew and
// the area it covers now are filled with the window's background (its
// port's background colour, which the dialog's theme background sets) and
// wait for the window's next update, as the Control Manager does when a
// control is hidden, moved, sized or disposed of.
void TakeOffScreen(ControlRef c) {
  if (!IsValidWindowPtr(c->window)) return;
  CGrafPtr savedPort = nullptr;
  GetPort(&savedPort);
  SetPortWindowPort(c->window);
  // AreaOf uses the present bounds, so MoveControl and SizeControl call this before they change
  // them. The window's port must be current by now, because AreaOf measures text in it.
  const Rect area = UnionOf(c->drawn, AreaOf(c));
  EraseRect(&area);
  InvalWindowRect(c->window, &area);
  SetPort(savedPort);
  // Nothing of the control is left on the screen, so a later drawing has no old area to erase.
  c->drawn = Rect{};
  for (ControlRef child : c->children)
    if (child->visible) TakeOffScreen(child);
}

// A bevel button's colour icon, centred on the button at its own size and
// clipped to the button's inside; an inactive button shows it half-way to
// the button's face, as the other inactive parts dim.
void DrawBevelIcon(ControlRef c, ThemeDrawState state) {
  const ControlButtonContentInfo& content = c->bevelContent;
  CIconHandle icon = nullptr;
  bool owned = false;
  if (content.contentType == kControlContentCIconHandle) {
    icon = content.u.cIconHandle;
  } else if (content.contentType == kControlContentCIconRes) {
    // An icon read from a resource belongs to this function and is disposed of at the end; an icon
    // passed as a handle is not.
    icon = GetCIcon(content.u.resID);
    owned = true;
  }
  if (!icon || !*icon) return;
  const Rect& b = c->bounds;
  const Rect ib = (**icon).iconPMap.bounds;
  const SInt32 w = SInt32(ib.right) - ib.left, h = SInt32(ib.bottom) - ib.top;
  if (w > 0 && h > 0 && w <= 1024 && h <= 1024) {
    // An icon 32 by 32 on a button 48 wide and 40 high lands 8 from the left and 4 from the top.
    // If the icon is larger than the button the offsets are negative, and the clip below cuts off
    // what sticks out.
    const SInt32 left = b.left + (SInt32(b.right) - b.left - w) / 2;
    const SInt32 top = b.top + (SInt32(b.bottom) - b.top - h) / 2;
    const Rect at{SInt16(top), SInt16(left), SInt16(top + h), SInt16(left + w)};
    Rect inside = b;
    InsetRect(&inside, 1, 1);
    RgnHandle savedClip = NewRgn();
    GetClip(savedClip);
    RgnHandle clip = NewRgn();
    RectRgn(clip, &inside);
    // The button's inside is intersected with the clip already set, so the icon cannot draw where
    // the port was not allowed to draw before.
    SectRgn(clip, savedClip, clip);
    SetClip(clip);
    PlotCIcon(&at, icon);
    if (state == kThemeStateInactive) {
      Rect dim;
      // The dimming covers just the part of the icon that can show. If the icon and the inside do
      // not meet, there is nothing to dim.
      if (SectRect(&at, &inside, &dim)) {
        const RGBColor face = tbtheme::Face();
        for (SInt16 y = dim.top; y < dim.bottom; ++y)
          for (SInt16 x = dim.left; x < dim.right; ++x) {
            RGBColor p;
            GetCPixel(x, y, &p);
            // The average of the pixel and the face: 0 against a face of 0xE000 gives 0x7000. The
            // sum is made in 32 bits because two 16-bit parts can overflow 16.
            p.red = UInt16((UInt32(p.red) + face.red) / 2);
            p.green = UInt16((UInt32(p.green) + face.green) / 2);
            p.blue = UInt16((UInt32(p.blue) + face.blue) / 2);
            SetCPixel(x, y, &p);
          }
      }
    }
    SetClip(savedClip);
    DisposeRgn(clip);
    DisposeRgn(savedClip);
  }
  if (owned) DisposeCIcon(icon);
}

// The button goes first, then a bevel button's icon, then the title, so that the title lies on
// top. The pressed colour is set after UseControlFont and just before the label that uses it.
void DrawButtonLike(ControlRef c, ThemeButtonKind kind, ThemeDrawState state) {
  const ThemeButtonDrawInfo info = ButtonInfoOf(c, kind, state);
  DrawThemeButton(&c->bounds, kind, &info, nullptr, nullptr, nullptr, 0);
  if (c->kind == Kind::Bevel) DrawBevelIcon(c, state);
  Rect content;
  GetThemeButtonContentBounds(&c->bounds, kind, &info, &content);
  UseControlFont(c);
  const bool active = state != kThemeStateInactive;
  if (state == kThemeStatePressed && c->kind != Kind::Check && c->kind != Kind::Radio) {
    // White on the pressed accent face.
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
  }
  // Check box and radio titles, small ones included, start right after the
  // mark; push and bevel button titles are centred.
  const bool markAndTitle = c->kind == Kind::Check || c->kind == Kind::Radio;
  const SInt16 just = markAndTitle || kind == kThemePopupButton ? 0 : 1;
  tbtheme::DrawLabel(c->title, content, just, active);
}

// Draws a control and then its children, so that embedded controls end up on top. A hidden control
// returns at once and takes its children with it, whatever their own flags say. The caller's port
// is put back before the children are drawn.
void DrawOne(ControlRef c) {
  if (!c->visible || !IsValidWindowPtr(c->window)) return;
  CGrafPtr savedPort = nullptr;
  GetPort(&savedPort);
  SetPortWindowPort(c->window);
  {
    // Lives in a block of its own so that it ends while the control's port is still current,
    // before SetPort returns to the caller's.
    tbtheme::SavedPortState saved;
    const Rect area = AreaOf(c);
    if (DrawnOnBackground(c)) {
      // A title drawn before (in another font, another state) goes first,
      // so the control shows once on its window's background.
      const Rect stale = UnionOf(c->drawn, area);
      EraseRect(&stale);
    }
    // Recorded before the drawing itself; TakeOffScreen and the next DrawOne rely on it to remove
    // what is put on the screen now.
    c->drawn = area;
    // Only real part numbers count as pressed. Codes from 254 up stand for disabled and inactive.
    const ThemeDrawState state = StateOf(c, c->hilite != 0 && c->hilite < 254);
    switch (c->kind) {
      case Kind::Push:
      case Kind::Bevel:
      case Kind::Check:
      case Kind::Radio:
        DrawButtonLike(c, ButtonKindOf(c), state);
        break;
      case Kind::PopUp: {
        // The title to the left, the button with the chosen item's text.
        UseControlFont(c);
        Rect button = c->bounds;
        if (!c->title.empty()) {
          const SInt16 w = SInt16(TextWidth(c->title.data(), 0, SInt16(c->title.size())) + 6);
          Rect label{button.top, button.left, button.bottom, SInt16(button.left + w)};
          tbtheme::DrawLabel(c->title, label, 0, state != kThemeStateInactive);
          // The button keeps at least 16 pixels. In bounds from 0 to 100, a label of 126 would
          // push its left edge to 126, so it is placed at 84 instead.
          button.left = SInt16(std::min<SInt32>(button.left + w, button.right - 16));
        }
        ThemeButtonDrawInfo info{state, 0, kThemeAdornmentNone};
        DrawThemeButton(&button, kThemePopupButton, &info, nullptr, nullptr, nullptr, 0);
        Rect content;
        GetThemeButtonContentBounds(&button, kThemePopupButton, &info, &content);
        // Zeroed first, so a pop-up without a menu draws an empty label.
        Str255 text{};
        if (c->menu) GetMenuItemText(c->menu, MenuItemIndex(std::clamp<SInt32>(c->value, 0, 32767)), text);
        tbtheme::DrawLabel(std::string(reinterpret_cast<const char*>(text + 1), text[0]), content, 0,
                           state != kThemeStateInactive);
        break;
      }
      case Kind::ScrollBar:
        DrawScrollBar(c, state);
        break;
      case Kind::Triangle: {
        ThemeButtonDrawInfo info{state, ThemeButtonValue(c->value ? kThemeDisclosureDown : kThemeDisclosureRight),
                                 kThemeAdornmentNone};
        DrawThemeButton(&c->bounds, kThemeDisclosureButton, &info, nullptr, nullptr, nullptr, 0);
        break;
      }
      case Kind::Separator:
        DrawThemeSeparator(&c->bounds, state);
        break;
      case Kind::Group: {
        Rect frame = c->bounds;
        UseControlFont(c);
        FontInfo fi;
        GetFontInfo(&fi);
        // The frame starts half a text line lower so that its top edge runs through the middle of
        // the title. With an ascent of 12 and a descent of 4 that is 8 pixels.
        if (!c->title.empty()) frame.top = SInt16(frame.top + (fi.ascent + fi.descent) / 2);
        DrawThemePrimaryGroup(&frame, state);
        if (!c->title.empty()) {
          const SInt16 w = SInt16(TextWidth(c->title.data(), 0, SInt16(c->title.size())) + 6);
          Rect label{c->bounds.top, SInt16(c->bounds.left + 8), SInt16(c->bounds.top + fi.ascent + fi.descent),
                     SInt16(c->bounds.left + 8 + w)};
          // Wipes a gap in the frame's top edge for the title. The label is 6 wider than the text,
          // which starts 3 in, so 3 pixels stay clear on both sides.
          tbtheme::Fill(label, tbtheme::Window());
          label.left = SInt16(label.left + 3);
          tbtheme::DrawLabel(c->title, label, 0, state != kThemeStateInactive);
        }
        break;
      }
      case Kind::Placard:
        DrawThemePlacard(&c->bounds, state);
        break;
      case Kind::EditText: {
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        tbtheme::Fill(c->bounds, white);
        DrawThemeEditTextFrame(&c->bounds, state);
        UseControlFont(c);
        Rect inner = c->bounds;
        InsetRect(&inner, 3, 1);
        tbtheme::DrawLabel(c->text, inner, 0, state != kThemeStateInactive);
        auto f = Focus().find(c->window);
        // The ring depends on Focus() at the moment of drawing, so SetKeyboardFocus updates that
        // map before it redraws the two fields.
        if (f != Focus().end() && f->second == c) DrawThemeFocusRect(&c->bounds, true);
        break;
      }
      case Kind::StaticText: {
        UseControlFont(c);
        // The theme's text box takes a CFString, while the control keeps its text as MacRoman
        // bytes. The string is made for this drawing and released after it.
        CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c->text.data()),
                                                CFIndex(c->text.size()), kCFStringEncodingMacRoman, false);
        if (s) {
          const SInt16 just = (c->font.flags & kControlUseJustMask) ? c->font.just : SInt16(0);
          DrawThemeTextBox(s, kThemeCurrentPortFont, state, true, &c->bounds, just, nullptr);
          CFRelease(s);
        }
        break;
      }
      case Kind::Icon:
        DrawThemeGenericWell(&c->bounds, state, false);
        break;
      case Kind::UserPane:
        if (c->drawProc) c->drawProc(c, kControlNoPart);
        break;
      case Kind::Custom:
        if (c->drawProc)
          c->drawProc(c, kControlNoPart);
        else
          tbtheme::Outline(c->bounds, state == kThemeStateInactive ? tbtheme::InactiveFrame() : tbtheme::Frame());
        break;
    }
  }
  SetPort(savedPort);
  for (ControlRef child : c->children) DrawOne(child);
}

void Redraw(ControlRef c) {
  if (c->visible) DrawOne(c);
}

// The common path for a changed value: clamps, stores and redraws. An unchanged value returns
// early, which spares a redraw at each step of a drag that does not move the value.
void SetValue(ControlRef c, SInt32 v) {
  // Ordered here because std::clamp requires its lower limit not to exceed the upper one.
  const SInt32 lo = std::min(c->min, c->max), hi = std::max(c->min, c->max);
  v = std::clamp(v, lo, hi);
  if (v == c->value) return;
  c->value = v;
  Redraw(c);
}

// Settles the limits before the value, since std::clamp needs them in order. Minimum 5, maximum 0
// and value 3 become 5, 5 and 5. Nothing is redrawn.
void Clamp(ControlRef c) {
  if (c->max < c->min) c->max = c->min;
  c->value = std::clamp(c->value, c->min, c->max);
}

std::string FromPascal(ConstStr255Param p) {
  return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

// From here on Live refuses the control. Erasing through the returned iterator keeps the walk over
// the focus map valid.
void RemoveFromLists(ControlRef c) {
  for (auto& [w, list] : Lists()) list.erase(std::remove(list.begin(), list.end(), c), list.end());
  for (auto it = Focus().begin(); it != Focus().end();)
    if (it->second == c)
      it = Focus().erase(it);
    else
      ++it;
}

// Disposes of a control and everything embedded in it without touching the screen; DisposeControl
// does that part first.
void Free(ControlRef c) {
  // Works on a copy. Clearing the child's parent keeps the nested call from searching this
  // control's children for itself.
  for (ControlRef child : std::vector<ControlRef>(c->children)) {
    child->parent = nullptr;
    Free(child);
  }
  if (c->parent) {
    auto& siblings = c->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), c), siblings.end());
  }
  RemoveFromLists(c);
  // Told while the memory is still valid but after the control has left the lists, so Live is
  // already false during this call.
  tbevents::ControlGoing(c);
  if (c->ownsMenu && c->menu) DisposeMenu(c->menu);
  delete c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Making and disposing of

ControlRef NewControl(WindowRef owningWindow, const Rect* boundsRect, ConstStr255Param controlTitle,
                      Boolean initiallyVisible, SInt16 initialValue, SInt16 minimumValue,
                      SInt16 maximumValue, SInt16 procID, SInt32 controlReference) {
  // An invalid window or missing bounds gives null and adds nothing. A control needs its window
  // from the start, as its port is used for drawing and measuring.
  if (!IsValidWindowPtr(owningWindow) || !boundsRect) return nullptr;
  ControlRef c = new (std::nothrow) OpaqueControlRef;
  if (!c) return nullptr;
  c->window = owningWindow;
  c->bounds = *boundsRect;
  c->title = FromPascal(controlTitle);
  c->procID = procID;
  c->kind = KindOf(procID);
  c->refCon = controlReference;
  c->visible = initiallyVisible;
  c->min = minimumValue;
  c->max = maximumValue;
  c->value = initialValue;
  if (c->kind == Kind::PopUp) {
    // The menu of the minimum's id: from the menu list, or from 'MENU'.
    c->menu = GetMenuHandle(minimumValue);
    if (!c->menu) {
      c->menu = GetMenu(minimumValue);
      c->ownsMenu = c->menu != nullptr;
    }
    // For a pop-up the minimum passed in was the menu's id, so the range is replaced by the item
    // numbers. A menu of five items gives 1 to 5, and without a menu or items the range is 1 to 1.
    c->min = 1;
    c->max = c->menu ? std::max<SInt32>(1, CountMenuItems(c->menu)) : 1;
    c->value = std::clamp<SInt32>(initialValue, 1, c->max);
  } else if (c->kind == Kind::StaticText) {
    // Static text takes the title as its first text. DrawOne shows the text and not the title, so
    // a later change of title does not alter what is shown.
    c->text = c->title;
  } else {
    Clamp(c);
  }
  // Once it is in this list the control is valid for the other calls, which start by asking Live.
  Lists()[owningWindow].push_back(c);
  tbevents::SetControlWindow(c, owningWindow);
  Redraw(c);
  return c;
}

// Reads the 'CNTL' template and hands its fields to NewControl. The title is turned back into a
// Pascal string, cut at 255 bytes. A missing or malformed resource gives null.
ControlRef GetNewControl(SInt16 resourceID, WindowRef owningWindow) {
  Handle h = GetResource('CNTL', resourceID);
  if (!h || !*h) return nullptr;
  restmpl::ControlTemplate t;
  if (!restmpl::ParseCNTL(reinterpret_cast<const UInt8*>(*h), size_t(GetHandleSize(h)), &t)) return nullptr;
  Str255 title;
  title[0] = UInt8(std::min<size_t>(t.title.size(), 255));
  std::memcpy(title + 1, t.title.data(), title[0]);
  return NewControl(owningWindow, &t.bounds, title, t.visible, t.value, t.min, t.max, t.procID, t.refCon);
}

OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* outControl) {
  if (!outControl) return paramErr;
  *outControl = NewControl(window, boundsRect, nullptr, true, 0, 0, 0, kControlStaticTextProc, 0);
  // NewControl fails without a valid window or bounds, and outControl is then null.
  if (!*outControl) return paramErr;
  if (text) (*outControl)->text = tbtheme::MacText(text);
  if (style) (*outControl)->font = *style;
  // NewControl has already drawn the control without text, so it is drawn again now that text and
  // style are set.
  Redraw(*outControl);
  return noErr;
}

// The order matters: TakeOffScreen reads the control and its children, which Free deletes.
void DisposeControl(ControlRef theControl) {
  if (!Live(theControl)) return;
  // It leaves the screen before it goes.
  if (theControl->visible) TakeOffScreen(theControl);
  Free(theControl);
}

void KillControls(WindowRef theWindow) {
  auto it = Lists().find(theWindow);
  if (it == Lists().end()) return;
  // A copy, because Free takes controls out of the stored list while the loop runs.
  const std::vector<ControlRef> list = it->second;
  // Top-level controls go first-hand and take their children with them. Live is asked before the
  // parent is read, since a child later in the list may already have been deleted with its
  // container.
  for (ControlRef c : list)
    if (Live(c) && !c->parent) Free(c);
  Lists().erase(theWindow);
  Focus().erase(theWindow);
}

Boolean IsValidControlHandle(ControlRef theControl) { return Live(theControl); }

OSStatus GetRootControl(WindowRef inWindow, ControlRef* outControl) {
  if (!outControl) return paramErr;
  *outControl = nullptr;
  auto it = Lists().find(inWindow);
  if (it == Lists().end()) return errNoRootControl;
  // The root has no field of its own. It is recognised as the user pane whose reference is 'root',
  // so that reference must stay unchanged for it to be found.
  for (ControlRef c : it->second)
    if (c->kind == Kind::UserPane && c->procID == kControlUserPaneProc && c->refCon == 'root') {
      *outControl = c;
      return noErr;
    }
  return errNoRootControl;
}

// Makes a user pane over the window's whole port rectangle. Controls already in the window are not
// embedded in it, and a window that has a root gets errControlsAlreadyExist.
OSStatus CreateRootControl(WindowRef inWindow, ControlRef* outControl) {
  ControlRef existing = nullptr;
  if (GetRootControl(inWindow, &existing) == noErr) return errControlsAlreadyExist;
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  const Rect all = inWindow->portRect;
  ControlRef root = NewControl(inWindow, &all, nullptr, true, 0, 0, 0, kControlUserPaneProc, 'root');
  if (!root) return memFullErr;
  if (outControl) *outControl = root;
  return noErr;
}

OSStatus EmbedControl(ControlRef inControl, ControlRef inContainer) {
  if (!Live(inControl) || !Live(inContainer) || inControl == inContainer) return paramErr;
  if (inControl->window != inContainer->window) return paramErr;
  // Climbs from the container to the top. If the control is met on the way it would become its own
  // ancestor, and DrawOne and Free would recurse without end.
  for (ControlRef p = inContainer; p; p = p->parent)
    if (p == inControl) return paramErr;  // no cycles
  // A control has at most one container, so it leaves the old one first; otherwise both would draw
  // it.
  if (inControl->parent) {
    auto& s = inControl->parent->children;
    s.erase(std::remove(s.begin(), s.end(), inControl), s.end());
  }
  inControl->parent = inContainer;
  inContainer->children.push_back(inControl);
  return noErr;
}

OSStatus CountSubControls(ControlRef inControl, UInt16* outNumChildren) {
  if (!Live(inControl) || !outNumChildren) return paramErr;
  *outNumChildren = UInt16(inControl->children.size());
  return noErr;
}

OSStatus GetIndexedSubControl(ControlRef inControl, UInt16 inIndex, ControlRef* outSubControl) {
  if (!Live(inControl) || !outSubControl) return paramErr;
  // The index starts at 1, so the first child is children[0] and 0 is refused.
  if (inIndex < 1 || inIndex > inControl->children.size()) return errInvalidPartCode;
  *outSubControl = inControl->children[inIndex - 1];
  return noErr;
}

OSStatus GetSuperControl(ControlRef inControl, ControlRef* outParent) {
  if (!Live(inControl) || !outParent) return paramErr;
  *outParent = inControl->parent;
  // A top-level control is reported with an error as well as a null parent.
  return inControl->parent ? noErr : OSStatus(errControlIsNotEmbedder);
}

WindowRef GetControlOwner(ControlRef control) { return Live(control) ? control->window : nullptr; }

// ---------------------------------------------------------------------------
// Drawing, visibility, state

void Draw1Control(ControlRef theControl) {
  if (Live(theControl)) DrawOne(theControl);
}

void DrawControls(WindowRef theWindow) {
  auto it = Lists().find(theWindow);
  if (it == Lists().end()) return;
  // A draw procedure may make or dispose of controls, so the loop runs over a copy and asks Live
  // again for each one. Embedded controls are skipped here because DrawOne reaches them through
  // their container.
  const std::vector<ControlRef> list = it->second;
  for (ControlRef c : list)
    if (Live(c) && !c->parent) DrawOne(c);
}

void UpdateControls(WindowRef inWindow, RgnHandle inUpdateRegion) {
  (void)inUpdateRegion;
  // The region is not used to choose controls; the window's visible controls are all drawn.
  DrawControls(inWindow);
}

OSStatus DrawControlInCurrentPort(ControlRef inControl) {
  if (!Live(inControl)) return paramErr;
  DrawOne(inControl);
  return noErr;
}

void ShowControl(ControlRef theControl) {
  if (!Live(theControl) || theControl->visible) return;
  theControl->visible = true;
  // Children that are visible themselves appear again with their container.
  DrawOne(theControl);
}

void HideControl(ControlRef theControl) {
  if (!Live(theControl) || !theControl->visible) return;
  theControl->visible = false;
  // Its area shows the window's background and waits for what lies under
  // it to be drawn again.
  TakeOffScreen(theControl);
}

Boolean IsControlVisible(ControlRef inControl) { return Live(inControl) && inControl->visible; }

OSStatus SetControlVisibility(ControlRef inControl, Boolean inIsVisible, Boolean inDoDraw) {
  if (!Live(inControl)) return paramErr;
  // Remembered before the change, because a control that was already hidden has nothing to erase.
  // Without inDoDraw the flag changes and the screen is left alone.
  const bool wasVisible = inControl->visible;
  inControl->visible = inIsVisible;
  if (inDoDraw) {
    if (inIsVisible)
      DrawOne(inControl);
    else if (wasVisible)
      TakeOffScreen(inControl);
  }
  return noErr;
}

OSStatus ActivateControl(ControlRef inControl) {
  if (!Live(inControl)) return paramErr;
  inControl->active = true;
  Redraw(inControl);
  return noErr;
}

OSStatus DeactivateControl(ControlRef inControl) {
  if (!Live(inControl)) return paramErr;
  inControl->active = false;
  Redraw(inControl);
  return noErr;
}

Boolean IsControlActive(ControlRef inControl) { return Live(inControl) && inControl->active; }

OSStatus EnableControl(ControlRef inControl) {
  if (!Live(inControl)) return paramErr;
  inControl->enabled = true;
  Redraw(inControl);
  return noErr;
}

OSStatus DisableControl(ControlRef inControl) {
  if (!Live(inControl)) return paramErr;
  inControl->enabled = false;
  Redraw(inControl);
  return noErr;
}

Boolean IsControlEnabled(ControlRef inControl) { return Live(inControl) && inControl->enabled; }

// One call sets two different things. The inactive and disabled codes clear their own flag and
// keep the stored part, while any other code makes the control active and enabled and stores the
// part to show pressed. A negative code is stored as 0.
void HiliteControl(ControlRef theControl, ControlPartCode hiliteState) {
  if (!Live(theControl)) return;
  if (hiliteState == kControlInactivePart) {
    theControl->active = false;
  } else if (hiliteState == kControlDisabledPart) {
    theControl->enabled = false;
  } else {
    theControl->active = theControl->enabled = true;
    theControl->hilite = UInt16(std::max<SInt16>(hiliteState, 0));
  }
  Redraw(theControl);
}

// The reverse of HiliteControl. Inactive comes before disabled, so a control that is both reports
// kControlInactivePart.
UInt16 GetControlHilite(ControlRef inControl) {
  if (!Live(inControl)) return 0;
  if (!inControl->active) return kControlInactivePart;
  if (!inControl->enabled) return kControlDisabledPart;
  return inControl->hilite;
}

// ---------------------------------------------------------------------------
// Values, titles, reference, bounds

SInt16 GetControlValue(ControlRef c) { return Live(c) ? SInt16(std::clamp<SInt32>(c->value, -32768, 32767)) : 0; }
void SetControlValue(ControlRef c, SInt16 v) {
  if (Live(c)) SetValue(c, v);
}
SInt16 GetControlMinimum(ControlRef c) { return Live(c) ? SInt16(std::clamp<SInt32>(c->min, -32768, 32767)) : 0; }
void SetControlMinimum(ControlRef c, SInt16 v) { SetControl32BitMinimum(c, v); }
SInt16 GetControlMaximum(ControlRef c) { return Live(c) ? SInt16(std::clamp<SInt32>(c->max, -32768, 32767)) : 0; }
void SetControlMaximum(ControlRef c, SInt16 v) { SetControl32BitMaximum(c, v); }
SInt32 GetControl32BitValue(ControlRef c) { return Live(c) ? c->value : 0; }
void SetControl32BitValue(ControlRef c, SInt32 v) {
  if (Live(c)) SetValue(c, v);
}
SInt32 GetControl32BitMinimum(ControlRef c) { return Live(c) ? c->min : 0; }
// A minimum above the maximum pulls the maximum up with it. With range 0 to 10 and value 4, a new
// minimum of 20 gives 20 for all three. SetControlMinimum comes here too.
void SetControl32BitMinimum(ControlRef c, SInt32 v) {
  if (!Live(c)) return;
  c->min = v;
  if (c->max < v) c->max = v;
  c->value = std::clamp(c->value, c->min, c->max);
  Redraw(c);
}
SInt32 GetControl32BitMaximum(ControlRef c) { return Live(c) ? c->max : 0; }
// The mirror of the minimum: with range 0 to 10, a maximum of -5 lowers the minimum to -5 and the
// value follows.
void SetControl32BitMaximum(ControlRef c, SInt32 v) {
  if (!Live(c)) return;
  c->max = v;
  if (c->min > v) c->min = v;
  c->value = std::clamp(c->value, c->min, c->max);
  Redraw(c);
}
SInt32 GetControlViewSize(ControlRef c) { return Live(c) ? c->viewSize : 0; }
void SetControlViewSize(ControlRef c, SInt32 v) {
  if (!Live(c)) return;
  // Zero means no view size, and PartsOf then draws a square thumb. Negative sizes are stored as
  // zero.
  c->viewSize = std::max<SInt32>(v, 0);
  Redraw(c);
}

void GetControlTitle(ControlRef theControl, Str255 title) {
  if (!title) return;
  // Set before the check, so an invalid control still gives a valid empty string.
  title[0] = 0;
  if (!Live(theControl)) return;
  title[0] = UInt8(std::min<size_t>(theControl->title.size(), 255));
  std::memcpy(title + 1, theControl->title.data(), title[0]);
}

void SetControlTitle(ControlRef theControl, ConstStr255Param title) {
  if (!Live(theControl)) return;
  theControl->title = FromPascal(title);
  // If the new title is shorter, DrawOne still erases the old one through the area stored in
  // `drawn`.
  Redraw(theControl);
}

OSStatus SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString) {
  if (!Live(inControl)) return paramErr;
  inControl->title = tbtheme::MacText(inString);
  Redraw(inControl);
  return noErr;
}

// The caller owns the new string and must release it.
OSStatus CopyControlTitleAsCFString(ControlRef inControl, CFStringRef* outString) {
  if (!Live(inControl) || !outString) return paramErr;
  *outString = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(inControl->title.data()),
                                       CFIndex(inControl->title.size()), kCFStringEncodingMacRoman, false);
  return *outString ? noErr : OSStatus(memFullErr);
}

SInt32 GetControlReference(ControlRef c) { return Live(c) ? c->refCon : 0; }
void SetControlReference(ControlRef c, SInt32 data) {
  if (Live(c)) c->refCon = data;
}

// Returns the pointer it was given, null included. An invalid control gives an empty rectangle.
Rect* GetControlBounds(ControlRef control, Rect* bounds) {
  if (bounds) *bounds = Live(control) ? control->bounds : Rect{0, 0, 0, 0};
  return bounds;
}

// Changes the bounds without drawing, unlike MoveControl and SizeControl. The area in `drawn`
// still names the old place, so a later drawing of a kind that erases its background clears that
// as well.
void SetControlBounds(ControlRef control, const Rect* bounds) {
  if (!Live(control) || !bounds) return;
  control->bounds = *bounds;
}

void MoveControl(ControlRef theControl, SInt16 h, SInt16 v) {
  if (!Live(theControl)) return;
  // A visible control leaves its old place on the screen.
  if (theControl->visible) TakeOffScreen(theControl);
  // Shifts both edges by the same distance, so the size is kept. This must follow TakeOffScreen,
  // which needs the old bounds.
  OffsetRect(&theControl->bounds, SInt16(h - theControl->bounds.left), SInt16(v - theControl->bounds.top));
  Redraw(theControl);
}

void SizeControl(ControlRef theControl, SInt16 w, SInt16 h) {
  if (!Live(theControl)) return;
  // Erased at the old size first, since a smaller control would otherwise leave its former edge on
  // the screen.
  if (theControl->visible) TakeOffScreen(theControl);
  theControl->bounds.right = SInt16(theControl->bounds.left + w);
  theControl->bounds.bottom = SInt16(theControl->bounds.top + h);
  Redraw(theControl);
}

// The low four bits of the procID: 371 is 368 + 3 and so gives variant 3.
SInt16 GetControlVariant(ControlRef c) { return Live(c) ? SInt16(c->procID & 0x0F) : 0; }
SInt16 GetControlProcID(ControlRef c) { return Live(c) ? c->procID : 0; }

OSStatus GetControlKind(ControlRef inControl, ControlKind* outControlKind) {
  if (!Live(inControl) || !outControlKind) return paramErr;
  // Built on the first call. It has an entry for every Kind, which at() depends on.
  static const std::map<Kind, OSType> kinds = {
      {Kind::Push, kControlKindPushButton},   {Kind::Check, kControlKindCheckBox},
      {Kind::Radio, kControlKindRadioButton}, {Kind::ScrollBar, kControlKindScrollBar},
      {Kind::Bevel, kControlKindBevelButton}, {Kind::Triangle, kControlKindDisclosureTriangle},
      {Kind::Separator, kControlKindSeparator}, {Kind::Group, kControlKindGroupBox},
      {Kind::Placard, kControlKindPlacard},   {Kind::UserPane, kControlKindUserPane},
      {Kind::EditText, kControlKindEditText}, {Kind::StaticText, kControlKindStaticText},
      {Kind::Icon, kControlKindIcon},         {Kind::PopUp, kControlKindPopupButton},
      {Kind::Custom, kControlKindCustom},
  };
  *outControlKind = ControlKind{kControlKindSignatureApple, kinds.at(inControl->kind)};
  return noErr;
}

OSStatus SetControlFontStyle(ControlRef inControl, const ControlFontStyleRec* inStyle) {
  if (!Live(inControl) || !inStyle) return paramErr;
  inControl->font = *inStyle;
  Redraw(inControl);
  return noErr;
}

// Measures the text in the control's own font and adds room for the kind's decoration, keeping the
// top left corner. A push button whose title is 16 wide gets 16 + 28 = 44 by 20. The control
// itself is not changed.
OSStatus GetBestControlRect(ControlRef inControl, Rect* outRect, SInt16* outBaseLineOffset) {
  if (!Live(inControl) || !outRect) return paramErr;
  CGrafPtr saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort(inControl->window);
  SInt16 width = 0;
  FontInfo fi{};
  {
    tbtheme::SavedPortState state;
    UseControlFont(inControl);
    // Static text shows its text, the other kinds their title, so the matching string is measured.
    const std::string& t = inControl->kind == Kind::StaticText ? inControl->text : inControl->title;
    width = TextWidth(t.data(), 0, SInt16(std::min<size_t>(t.size(), 255)));
    GetFontInfo(&fi);
  }
  SetPort(saved);
  SInt16 extra = 0, height = SInt16(fi.ascent + fi.descent);
  switch (inControl->kind) {
    case Kind::Push: extra = 28; height = 20; break;
    case Kind::Check:
    case Kind::Radio: extra = 18; height = std::max<SInt16>(height, 14); break;
    case Kind::PopUp: extra = 40; height = 20; break;
    default: break;
  }
  *outRect = Rect{inControl->bounds.top, inControl->bounds.left, SInt16(inControl->bounds.top + height),
                  SInt16(inControl->bounds.left + width + extra)};
  // Measured upwards from the bottom, so it is negative: a descent of 4 gives -4.
  if (outBaseLineOffset) *outBaseLineOffset = SInt16(-fi.descent);
  return noErr;
}

MenuRef GetControlPopupMenuHandle(ControlRef control) { return Live(control) ? control->menu : nullptr; }

void SetControlPopupMenuHandle(ControlRef control, MenuRef popupMenu) {
  if (!Live(control) || control->kind != Kind::PopUp) return;
  // The old menu is disposed of only if this control loaded it and it is not the very menu being
  // set, which would otherwise be gone before its first use.
  if (control->ownsMenu && control->menu && control->menu != popupMenu) DisposeMenu(control->menu);
  control->menu = popupMenu;
  // The new menu stays its caller's, so Free will not dispose of it.
  control->ownsMenu = false;
  control->max = popupMenu ? std::max<SInt32>(1, CountMenuItems(popupMenu)) : 1;
  control->value = std::clamp(control->value, control->min, control->max);
  Redraw(control);
}

namespace {

template <typename T>
OSStatus PutData(Size inSize, const void* inData, T* field) {
  // The size must match exactly, and on an error the field keeps its old value.
  if (inSize != Size(sizeof(T)) || !inData) return paramErr;
  std::memcpy(field, inData, sizeof(T));
  return noErr;
}

template <typename T>
OSStatus GetData(const T& field, Size inBufferSize, void* inBuffer, Size* outActualSize) {
  // Written before the buffer is looked at, so a caller with no buffer or one that is too small
  // still learns the size it needs.
  if (outActualSize) *outActualSize = Size(sizeof(T));
  if (inBuffer) {
    if (inBufferSize < Size(sizeof(T))) return paramErr;
    std::memcpy(inBuffer, &field, sizeof(T));
  }
  return noErr;
}

bool HasText(ControlRef c) { return c->kind == Kind::StaticText || c->kind == Kind::EditText; }

}  // namespace

// Stores one tagged value and redraws on success. The result starts as errDataNotSupported, so a
// tag that does not fit the control's kind just leaves the switch and returns that.
OSStatus SetControlData(ControlRef c, ControlPartCode inPart, OSType inTagName, Size inSize, const void* inData) {
  (void)inPart;
  if (!Live(c) || inSize < 0) return paramErr;
  OSStatus err = errDataNotSupported;
  switch (inTagName) {
    case kControlSizeTag:
      err = PutData(inSize, inData, &c->size);
      break;
    case kControlFontStyleTag:
      err = PutData(inSize, inData, &c->font);
      break;
    case kControlPushButtonDefaultTag:
      if (c->kind != Kind::Push) break;
      if (inSize != 1 || !inData) return paramErr;
      c->isDefault = *static_cast<const UInt8*>(inData) != 0;
      err = noErr;
      break;
    case kControlPopupButtonMenuHandleTag: {
      if (c->kind != Kind::PopUp) break;
      MenuRef m = nullptr;
      err = PutData(inSize, inData, &m);
      if (err == noErr) SetControlPopupMenuHandle(c, m);
      // Returns directly because SetControlPopupMenuHandle has already redrawn the control.
      return err;
    }
    case kControlStaticTextTextTag:  // also kControlEditTextTextTag
      if (!HasText(c)) break;
      if (inSize > 0 && !inData) return paramErr;
      // The size gives the length, so no closing zero is needed or looked for.
      c->text.assign(static_cast<const char*>(inData), size_t(inSize));
      err = noErr;
      break;
    case kControlStaticTextCFStringTag: {
      if (!HasText(c)) break;
      CFStringRef s = nullptr;
      err = PutData(inSize, inData, &s);
      // The text is converted to bytes at once, so the control keeps no reference to the caller's
      // string.
      if (err == noErr) c->text = tbtheme::MacText(s);
      break;
    }
    case kControlIconResourceIDTag:
      if (c->kind != Kind::Icon) break;
      err = PutData(inSize, inData, &c->iconID);
      break;
    case kControlBevelButtonContentTag:
      // The whole content record; two bytes set the type alone.
      if (c->kind != Kind::Bevel) break;
      if (!inData) return paramErr;
      if (inSize == Size(sizeof(ControlButtonContentInfo))) {
        std::memcpy(&c->bevelContent, inData, sizeof(ControlButtonContentInfo));
      } else if (inSize == 2) {
        // The rest of the record is cleared first, so an icon from the earlier content does not
        // stay behind under the new type.
        c->bevelContent = ControlButtonContentInfo{kControlContentTextOnly, {0}};
        std::memcpy(&c->bevelContent.contentType, inData, 2);
      } else {
        return paramErr;
      }
      err = noErr;
      break;
    case kControlUserItemDrawProcTag:
      if (c->kind != Kind::UserPane && c->kind != Kind::Custom) break;
      err = PutData(inSize, inData, &c->drawProc);
      break;
    default:
      break;
  }
  if (err == noErr) Redraw(c);
  return err;
}

// With a null buffer the supported tags report just their size, which is how GetControlDataSize
// uses this.
OSStatus GetControlData(ControlRef c, ControlPartCode inPart, OSType inTagName, Size inBufferSize,
                        void* inBuffer, Size* outActualSize) {
  (void)inPart;
  if (!Live(c)) return paramErr;
  switch (inTagName) {
    case kControlSizeTag: return GetData(c->size, inBufferSize, inBuffer, outActualSize);
    case kControlFontStyleTag: return GetData(c->font, inBufferSize, inBuffer, outActualSize);
    case kControlPushButtonDefaultTag: {
      if (c->kind != Kind::Push) return errDataNotSupported;
      const UInt8 flag = c->isDefault ? 1 : 0;
      return GetData(flag, inBufferSize, inBuffer, outActualSize);
    }
    case kControlPopupButtonMenuHandleTag:
      if (c->kind != Kind::PopUp) return errDataNotSupported;
      return GetData(c->menu, inBufferSize, inBuffer, outActualSize);
    case kControlPopupButtonMenuIDTag: {
      if (c->kind != Kind::PopUp) return errDataNotSupported;
      const SInt16 id = c->menu ? GetMenuID(c->menu) : SInt16(0);
      return GetData(id, inBufferSize, inBuffer, outActualSize);
    }
    case kControlStaticTextTextTag:
      if (!HasText(c)) return errDataNotSupported;
      // Reports the full length even when less fits: "Hello" into a buffer of 3 bytes copies "Hel"
      // and reports 5. No closing zero is added.
      if (outActualSize) *outActualSize = Size(c->text.size());
      if (inBuffer && inBufferSize > 0)
        std::memcpy(inBuffer, c->text.data(), std::min<size_t>(size_t(inBufferSize), c->text.size()));
      return noErr;
    case kControlStaticTextCFStringTag: {
      if (!HasText(c)) return errDataNotSupported;
      if (outActualSize) *outActualSize = Size(sizeof(CFStringRef));
      if (!inBuffer) return noErr;
      if (inBufferSize < Size(sizeof(CFStringRef))) return paramErr;
      // Each read makes a new string, which passes to the caller to release. It is made after the
      // size check, so a refused call creates nothing.
      CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c->text.data()),
                                              CFIndex(c->text.size()), kCFStringEncodingMacRoman, false);
      std::memcpy(inBuffer, &s, sizeof s);
      return noErr;
    }
    case kControlIconResourceIDTag:
      if (c->kind != Kind::Icon) return errDataNotSupported;
      return GetData(c->iconID, inBufferSize, inBuffer, outActualSize);
    case kControlBevelButtonContentTag:
      if (c->kind != Kind::Bevel) return errDataNotSupported;
      // A two-byte buffer asks for the content type alone, matching the short form that
      // SetControlData accepts.
      if (inBuffer && inBufferSize == 2) {
        if (outActualSize) *outActualSize = 2;
        std::memcpy(inBuffer, &c->bevelContent.contentType, 2);
        return noErr;
      }
      return GetData(c->bevelContent, inBufferSize, inBuffer, outActualSize);
    default:
      return errDataNotSupported;
  }
}

OSStatus GetControlDataSize(ControlRef inControl, ControlPartCode inPart, OSType inTagName, Size* outMaxSize) {
  return GetControlData(inControl, inPart, inTagName, 0, nullptr, outMaxSize);
}

// ---------------------------------------------------------------------------
// Hit testing and tracking

ControlPartCode TestControl(ControlRef theControl, Point testPoint) {
  // A hidden, inactive or disabled control has no part, wherever the point lies.
  if (!Live(theControl) || !Usable(theControl)) return kControlNoPart;
  return PartAt(theControl, testPoint);
}

ControlRef FindControlUnderMouse(Point inWhere, WindowRef inWindow, ControlPartCode* outPart) {
  if (outPart) *outPart = kControlNoPart;
  auto it = Lists().find(inWindow);
  if (it == Lists().end()) return nullptr;
  // The last made (and embedded deepest) is in front.
  const auto& list = it->second;
  ControlRef best = nullptr;
  SInt32 bestDepth = -1;
  // Goes from the newest control to the oldest. The strict comparison of depths lets the newest
  // win among equals, while a deeper control wins even if it is older: a button in a group box, at
  // depth 1, beats the box at depth 0.
  for (auto c = list.rbegin(); c != list.rend(); ++c) {
    if (!(*c)->visible || !PtInRect(inWhere, &(*c)->bounds)) continue;
    bool shown = true;
    SInt32 depth = 0;
    // Counts the containers for the depth and at the same time rules out a control whose container
    // is hidden.
    for (ControlRef p = (*c)->parent; p; p = p->parent, ++depth)
      if (!p->visible) shown = false;
    if (!shown) continue;
    if (depth > bestDepth) {
      best = *c;
      bestDepth = depth;
    }
  }
  // A control that cannot be used is still returned, but without a part, so it covers whatever
  // lies behind it.
  if (best && outPart) *outPart = Usable(best) ? PartAt(best, inWhere) : ControlPartCode(kControlNoPart);
  return best;
}

ControlPartCode FindControl(Point testPoint, WindowRef theWindow, ControlRef* theControl) {
  ControlPartCode part = kControlNoPart;
  ControlRef c = FindControlUnderMouse(testPoint, theWindow, &part);
  // The root pane covers the whole window, so a hit on it means that no real control is there.
  if (c && (c->kind == Kind::UserPane && c->refCon == 'root')) c = nullptr;
  // Without a part the caller gets no control either, so the control and the part returned always
  // agree.
  if (theControl) *theControl = part ? c : nullptr;
  return c ? part : ControlPartCode(kControlNoPart);
}

namespace {

// The control must be live, as its window is read. With the content at left 100 and top 50 and the
// port starting at 0, a mouse at h 130, v 70 becomes h 30, v 20. The current port is neither used
// nor changed.
Point LocalMouse(ControlRef c) {
  Point p;
  GetGlobalMouse(&p);
  const Point d{c->window->contentRect.top, c->window->contentRect.left};
  p.h = SInt16(p.h - d.h + c->window->portRect.left);
  p.v = SInt16(p.v - d.v + c->window->portRect.top);
  return p;
}

// The value a thumb at the mouse (moved by `delta` from where it was
// grabbed) stands for.
SInt32 ThumbValue(ControlRef c, const Rect& thumb0, SInt32 delta) {
  const BarParts p = PartsOf(c);
  const bool h = Horizontal(c);
  const Rect& r = c->bounds;
  const SInt32 length = h ? r.right - r.left : r.bottom - r.top;
  const SInt32 thick = h ? r.bottom - r.top : r.right - r.left;
  const SInt32 arrow = std::min(thick, length / 2);
  const SInt32 thumbLen = h ? thumb0.right - thumb0.left : thumb0.bottom - thumb0.top;
  // The distance the thumb can travel. Without any, the value stays as it is, which also avoids a
  // division by zero.
  const SInt32 track = length - 2 * arrow - thumbLen;
  if (track <= 0) return c->value;
  const SInt32 start = (h ? thumb0.left - r.left : thumb0.top - r.top) - arrow + delta;
  const SInt32 pos = std::clamp<SInt32>(start, 0, track);
  (void)p;
  // The inverse of the placing in PartsOf, rounded to the nearest value. In a track of 152 with
  // range 0 to 3, value 1 sits at 50, and (50 * 3 + 76) / 152 gives 1 again. Without the added
  // half it would give 0, and grabbing the thumb would change the value.
  return c->min + SInt32((SInt64(pos) * (c->max - c->min) + track / 2) / track);
}

// Runs the whole press, from the button going down to its release, and returns the part that was
// hit, or none if the mouse left the part. Pop-ups, thumbs and the other parts each have their own
// course.
ControlPartCode Track(ControlRef c, Point start, ControlActionUPP action) {
  if (action == kControlActionUseOwn) action = c->action;
  const ControlPartCode part = PartAt(c, start);
  if (part == kControlNoPart || !Usable(c)) {
    // Waits for the release even though nothing was hit, so the press is used up when this
    // returns.
    while (StillDown()) {
    }
    return kControlNoPart;
  }
  if (c->kind == Kind::PopUp) {
    // The menu opens at the control's top left corner. That point is local to the window, so the
    // window's port must be current for the conversion.
    Point global{c->bounds.top, c->bounds.left};
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(c->window);
    LocalToGlobal(&global);
    SetPort(saved);
    c->hilite = kControlMenuPart;
    Redraw(c);
    const SInt32 chosen = c->menu ? PopUpMenuSelect(c->menu, global.v, global.h, SInt16(c->value)) : 0;
    c->hilite = 0;
    Redraw(c);
    if (chosen == 0) return kControlNoPart;
    // The result holds the menu id in the high word and the item in the low one: 0x00800003 means
    // item 3, which becomes the value.
    SetValue(c, chosen & 0xFFFF);
    return kControlMenuPart;
  }
  if (c->kind == Kind::ScrollBar && part == kControlIndicatorPart) {
    // Kept as it was when grabbed. Each step measures from this and from the starting point, not
    // from the step before, so rounding errors do not add up.
    const Rect thumb0 = PartsOf(c).thumb;
    const bool live = c->procID == kControlScrollBarLiveProc;
    c->hilite = kControlIndicatorPart;
    Redraw(c);
    const bool h = Horizontal(c);
    while (StillDown()) {
      const Point p = LocalMouse(c);
      const SInt32 delta = h ? p.h - start.h : p.v - start.v;
      const SInt32 v = ThumbValue(c, thumb0, delta);
      if (v != c->value) {
        SetValue(c, v);
        // Run only for the live variant, and only when the value has really changed.
        if (live && action) action(c, kControlIndicatorPart);
      }
    }
    // Read once more after the release, as the mouse may have moved since the last step.
    const Point p = LocalMouse(c);
    SetValue(c, ThumbValue(c, thumb0, h ? p.h - start.h : p.v - start.v));
    c->hilite = 0;
    Redraw(c);
    return kControlIndicatorPart;
  }
  // Arrows, pages and buttons: highlighted while the mouse is in the part
  // the press started in; the action runs at the start and for every step
  // the button stays down there.
  const bool repeats = c->kind == Kind::ScrollBar;
  bool inside = true;
  c->hilite = UInt16(part);
  Redraw(c);
  // Called before the loop so that even a press too short for one pass of it scrolls once.
  if (repeats && action) action(c, part);
  while (StillDown()) {
    const bool now = PartAt(c, LocalMouse(c)) == part;
    if (now != inside) {
      inside = now;
      c->hilite = inside ? UInt16(part) : 0;
      Redraw(c);
    }
    if (inside && action) action(c, part);
  }
  // Decided afresh by where the mouse is at the release; letting go outside cancels the click.
  inside = PartAt(c, LocalMouse(c)) == part;
  c->hilite = 0;
  Redraw(c);
  if (!inside) return kControlNoPart;
  // A radio button is only ever switched on, and a check box flips, with 2 going to 0. SetValue
  // still clamps, so a control whose maximum is 0 stays at 0.
  if ((c->kind == Kind::Check || c->kind == Kind::Radio) && AutoToggles(c->procID))
    SetValue(c, c->kind == Kind::Radio ? 1 : (c->value ? 0 : 1));
  if (c->kind == Kind::Triangle) SetValue(c, c->value ? 0 : 1);
  if (c->kind == Kind::EditText) SetKeyboardFocus(c->window, c, kControlEditTextPart);
  return part;
}

}  // namespace

ControlPartCode TrackControl(ControlRef theControl, Point startPoint, ControlActionUPP actionProc) {
  if (!Live(theControl)) return kControlNoPart;
  // Null means the same as kControlActionUseOwn here: the action set with SetControlAction, which
  // may itself be null.
  return Track(theControl, startPoint, actionProc ? actionProc : kControlActionUseOwn);
}

ControlPartCode HandleControlClick(ControlRef inControl, Point inWhere, EventModifiers inModifiers,
                                   ControlActionUPP inAction) {
  (void)inModifiers;
  return TrackControl(inControl, inWhere, inAction);
}

void SetControlAction(ControlRef theControl, ControlActionUPP actionProc) {
  if (Live(theControl)) theControl->action = actionProc;
}

ControlActionUPP GetControlAction(ControlRef theControl) {
  return Live(theControl) ? theControl->action : nullptr;
}

// ---------------------------------------------------------------------------
// Keyboard focus

OSStatus SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlPartCode inPart) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  // Read before the map changes, because the old field must be drawn again without its ring.
  ControlRef old = Focus().count(inWindow) ? Focus()[inWindow] : nullptr;
  if (inPart == kControlNoPart || !inControl) {
    Focus().erase(inWindow);
  } else {
    // Checked before anything is stored, so a refused control leaves the focus where it was.
    if (!Live(inControl) || inControl->window != inWindow) return paramErr;
    Focus()[inWindow] = inControl;
  }
  if (old && Live(old)) Redraw(old);
  if (inControl && Live(inControl)) Redraw(inControl);
  return noErr;
}

OSStatus GetKeyboardFocus(WindowRef inWindow, ControlRef* outControl) {
  if (!outControl) return paramErr;
  // Having no focus is not an error: the result is noErr with a null control.
  auto it = Focus().find(inWindow);
  *outControl = it == Focus().end() ? nullptr : it->second;
  return noErr;
}

OSStatus ClearKeyboardFocus(WindowRef inWindow) { return SetKeyboardFocus(inWindow, nullptr, kControlNoPart); }

// Edits at the end of the text only, as there is no insertion point. A return of kControlNoPart
// tells the caller that the key was not used, as for command keys and control characters.
ControlPartCode HandleControlKey(ControlRef inControl, SInt16 inKeyCode, SInt16 inCharCode,
                                 EventModifiers inModifiers) {
  (void)inKeyCode;
  if (!Live(inControl) || inControl->kind != Kind::EditText || !Usable(inControl)) return kControlNoPart;
  if (inModifiers & cmdKey) return kControlNoPart;
  const UInt8 ch = UInt8(inCharCode);
  if (ch == 0x08) {
    if (!inControl->text.empty()) inControl->text.pop_back();
  } else if (ch >= 0x20 && ch != 0x7F) {
    // Past 255 bytes the character is dropped, but the key still counts as handled.
    if (inControl->text.size() < 255) inControl->text.push_back(char(ch));
  } else {
    return kControlNoPart;
  }
  Redraw(inControl);
  return kControlEditTextPart;
}

void IdleControls(WindowRef inWindow) { (void)inWindow; }

// ---------------------------------------------------------------------------
// The standard window handler's content clicks

namespace tbevents {

// Finds the control under a click, tracks it and, after a hit, sends a control event to the
// control's target. Returns false when no usable part was there, so the click can be handled
// elsewhere.
bool ClickControls(WindowRef w, Point globalWhere, OpaqueEventRef* event) {
  Point local = globalWhere;
  CGrafPtr saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort(w);
  GlobalToLocal(&local);
  SetPort(saved);
  ControlPartCode part = kControlNoPart;
  ControlRef c = FindControlUnderMouse(local, w, &part);
  if (!c || part == kControlNoPart) return false;
  // Stays 0 if the event carries no modifiers.
  UInt32 mods = 0;
  GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof mods, nullptr, &mods);
  const ControlPartCode hit = HandleControlClick(c, local, EventModifiers(mods), kControlActionUseOwn);
  // Tracking runs the control's action, which may dispose of the control, so Live is asked again
  // before the event names it.
  if (hit != kControlNoPart && Live(c)) {
    EventRef e = nullptr;
    if (CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, 0, &e) == noErr) {
      SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
      SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof hit, &hit);
      SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof mods, &mods);
      SendEventToEventTarget(e, GetControlEventTarget(c));
      ReleaseEvent(e);
    }
  }
  // True even if the mouse was released outside, because the tracking has used up the press.
  return true;
}

}  // namespace tbevents
