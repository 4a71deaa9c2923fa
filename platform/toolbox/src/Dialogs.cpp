// Dialog Manager stand-in: dialog records over windows, items from item
// lists, the modal loop and alerts.
#include "toolbox/Dialogs.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "toolbox/Appearance.h"
#include "toolbox/Files.h"  // paramErr
#include "toolbox/Icons.h"
#include "toolbox/Memory.h"
#include "toolbox/Menus.h"
#include "toolbox/OSUtils.h"
#include "toolbox/QDPictures.h"
#include "toolbox/QDText.h"
#include "toolbox/ResourceTemplates.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"
#include "ThemeInternal.h"

namespace {

// One entry of a dialog's item list. Edit fields, buttons and resource controls live in control,
// static text lives in text, and icons, pictures and user items have neither and are drawn from
// resourceID or userProc.
struct Item {
  DialogItemType type = 0;  // with the disable bit
  Rect bounds{};
  Handle text = nullptr;      // text items: their text
  ControlRef control = nullptr;
  // Icons and pictures are fetched by this ID each time the item is drawn, so no icon or picture
  // handle is kept here.
  SInt16 resourceID = 0;
  UserItemUPP userProc = nullptr;
  bool hidden = false;
};

}  // namespace

// The record behind a DialogRef. It owns the window and the items' text handles, which
// DisposeDialog releases. The three item fields hold 1-based item numbers, with 0 for none.
struct OpaqueDialogPtr {
  WindowRef window = nullptr;
  std::vector<Item> items;
  // Item 1 answers Return until SetDialogDefaultItem says otherwise; ItemOf covers the case of a
  // dialog without items.
  DialogItemIndex defaultItem = 1;
  DialogItemIndex cancelItem = 0;
  DialogItemIndex focusItem = 0;
  UInt32 flags = 0;
  bool tracksCursor = false;
};

namespace {

// The registry of open dialogs, which Live, ItemOf and GetDialogFromWindow search. The vector is
// allocated once and not destroyed, so it can still be used while static objects are torn down at
// exit.
std::vector<DialogRef>& Dialogs() {
  static auto* v = new std::vector<DialogRef>;
  return *v;
}

std::vector<tbtest::AlertRecord>& Shown() {
  static auto* v = new std::vector<tbtest::AlertRecord>;
  return *v;
}

// Compares the pointer with the registry and does not dereference it, so a reference to a dialog
// that has been disposed of can be passed in and gives false.
bool Live(DialogRef d) {
  return d && std::find(Dialogs().begin(), Dialogs().end(), d) != Dialogs().end();
}

// Turns a 1-based item number into a pointer, so number 1 is items[0]; a dead dialog, 0, a
// negative number or one past the end gives null. The pointer refers into the vector and must not
// be kept across a call that adds or removes items.
Item* ItemOf(DialogRef d, DialogItemIndex n) {
  if (!Live(d) || n < 1 || size_t(n) > d->items.size()) return nullptr;
  return &d->items[size_t(n) - 1];
}

// Strips the disable bit, which every comparison with an item kind needs, because the stored type
// keeps it.
DialogItemType Kind(const Item& i) { return DialogItemType(i.type & ~kItemDisableBit); }
bool Enabled(const Item& i) { return !(i.type & kItemDisableBit); }

// Makes a handle of exactly the text's length, with neither length byte nor terminator, which is
// the form TextOf reads back. The caller owns it, and an empty string gives a handle of size zero.
Handle TextHandle(const std::string& s) {
  Handle h = NewHandle(Size(s.size()));
  if (h && !s.empty()) std::memcpy(*h, s.data(), s.size());
  return h;
}

// The handle's size is the text's length. A null handle or an empty master pointer reads as an
// empty string.
std::string TextOf(Handle h) {
  if (!h || !*h) return std::string();
  return std::string(*h, size_t(GetHandleSize(h)));
}

// ^0 to ^3 replaced by the ParamText texts.
std::string Substitute(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A caret that ends the text or is followed by anything but 0 to 3 is copied as it stands.
    // With "Draft" as text 0, "Save ^0?" becomes "Save Draft?". Inserted text is not scanned
    // again, so a caret inside a parameter stays literal.
    if (s[i] == '^' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      Str255 p;
      GetParamText(SInt16(s[i + 1] - '0'), p);
      out.append(reinterpret_cast<const char*>(p + 1), p[0]);
      // Steps over the digit; the loop's own increment steps over the caret.
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Writes a length byte and then the characters, cut at 255 because the length must fit one byte:
// 300 characters are stored as length 255 and the first 255 bytes.
void Pascal(const std::string& s, Str255 out) {
  out[0] = UInt8(std::min<size_t>(s.size(), 255));
  std::memcpy(out + 1, s.data(), out[0]);
}

// Makes the items of an item list (bytes) and appends them; the
// rectangles are moved by (dh, dv).
void AddItems(DialogRef d, const UInt8* data, size_t size, SInt16 dh, SInt16 dv) {
  std::vector<restmpl::DialogItemTemplate> list;
  // The list is parsed into a local vector first, so one that does not parse leaves the dialog's
  // items unchanged.
  if (!restmpl::ParseDITL(data, size, &list)) return;
  for (const auto& t : list) {
    Item item;
    item.type = DialogItemType(t.type);
    item.bounds = t.bounds;
    OffsetRect(&item.bounds, dh, dv);
    item.resourceID = t.resourceID;
    Str255 title;
    Pascal(t.text, title);
    switch (Kind(item)) {
      case kButtonDialogItem:
      case kCheckBoxDialogItem:
      case kRadioButtonDialogItem: {
        const SInt16 proc = Kind(item) == kButtonDialogItem     ? pushButProc
                            : Kind(item) == kCheckBoxDialogItem ? checkBoxProc
                                                                : radioButProc;
        // The value starts at 0 in a range of 0 to 1, so check boxes and radio buttons begin
        // unchecked.
        item.control = NewControl(d->window, &item.bounds, title, true, 0, 0, 1, proc, 0);
        break;
      }
      case kResourceControlDialogItem:
        item.control = GetNewControl(t.resourceID, d->window);
        // The control arrives with the rectangle from its own resource; the item list's rectangle,
        // already offset, replaces it so that drawing and hit testing agree.
        if (item.control) SetControlBounds(item.control, &item.bounds);
        break;
      case kEditTextDialogItem:
        item.control = NewControl(d->window, &item.bounds, nullptr, true, 0, 0, 0, kControlEditTextProc, 0);
        if (item.control)
          SetControlData(item.control, 0, kControlEditTextTextTag, Size(t.text.size()), t.text.data());
        // The first edit field gets the focus. The item is not in the vector yet, so its number is
        // the present size plus one: with two items stored, this one will be item 3.
        if (!d->focusItem) d->focusItem = DialogItemIndex(d->items.size() + 1);
        break;
      case kStaticTextDialogItem:
        // The text is kept with its ^ markers and substituted at drawing time, so a later change
        // of the parameter texts shows at the next redraw.
        item.text = TextHandle(t.text);
        break;
      default:
        break;
    }
    // The item is added even when its control could not be made, because leaving it out would
    // shift the numbers of all items after it.
    d->items.push_back(item);
  }
  // Done after the loop, when the focused item is in the vector and ItemOf can find it. AppendDITL
  // comes through here too, and then the field that already had the focus gets it again.
  if (d->focusItem) {
    Item* f = ItemOf(d, d->focusItem);
    if (f && f->control) SetKeyboardFocus(d->window, f->control, kControlEditTextPart);
  }
}

// Draws one item into the current port, so the caller has to set the dialog's port first, as Draw
// and SetDialogItemText do. Hidden and unknown items are skipped.
void DrawItem(DialogRef d, DialogItemIndex n) {
  Item* i = ItemOf(d, n);
  if (!i || i->hidden) return;
  tbtheme::SavedPortState saved;
  const bool active = IsWindowHilited(d->window);
  switch (Kind(*i)) {
    case kStaticTextDialogItem: {
      tbtheme::UseFont(kThemeSystemFont);
      const std::string text = Substitute(TextOf(i->text));
      CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                              CFIndex(text.size()), kCFStringEncodingMacRoman, false);
      // Without a string object there is nothing to draw or release, and the item stays blank.
      if (s) {
        DrawThemeTextBox(s, kThemeCurrentPortFont, active ? kThemeStateActive : kThemeStateInactive, true,
                         &i->bounds, 0, nullptr);
        CFRelease(s);
      }
      break;
    }
    case kIconDialogItem: {
      // The colour icon is preferred and the black and white one is used when there is none.
      // GetCIcon builds a new icon that has to be disposed of, while GetIcon returns the
      // resource's own handle, which must be left alone.
      CIconHandle ci = GetCIcon(i->resourceID);
      if (ci) {
        PlotCIcon(&i->bounds, ci);
        DisposeCIcon(ci);
      } else if (Handle icon = GetIcon(i->resourceID)) {
        PlotIcon(&i->bounds, icon);
      }
      break;
    }
    case kPictureDialogItem: {
      // The picture handle belongs to the Resource Manager and is not released here.
      Handle pic = GetResource('PICT', i->resourceID);
      if (pic) DrawPicture(reinterpret_cast<PicHandle>(pic), &i->bounds);
      break;
    }
    case kUserDialogItem:
      // A user item is blank until SetDialogItem has stored a procedure for it. The procedure gets
      // the item number, so one procedure can serve several items.
      if (i->userProc) i->userProc(d, n);
      break;
    default:
      if (i->control) Draw1Control(i->control);
      break;
  }
}

// Repaints the whole dialog and then restores the caller's port. The background covers the full
// port and so has to come before the items; they follow in number order, which puts later items on
// top of earlier ones.
void Draw(DialogRef d) {
  CGrafPtr saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort(d->window);
  {
    tbtheme::SavedPortState state;
    RGBColor bg;
    GetThemeBrushAsColor(kThemeBrushDialogBackgroundActive, 32, true, &bg);
    tbtheme::Fill(d->window->portRect, bg);
    RGBBackColor(&bg);
  }
  for (DialogItemIndex n = 1; n <= DialogItemIndex(d->items.size()); ++n) DrawItem(d, n);
  // The default button gets its ring.
  if (Item* def = ItemOf(d, d->defaultItem)) {
    // The kind is checked because the default item may be any number, and only a push button has
    // this flag.
    if (def->control && Kind(*def) == kButtonDialogItem) {
      const UInt8 on = 1;
      SetControlData(def->control, 0, kControlPushButtonDefaultTag, 1, &on);
    }
  }
  SetPort(saved);
}

// The one place where dialogs are created, for templates, alerts and direct calls alike. The
// window is made hidden whatever visible says, so the items exist before it is shown. The result
// is null if the window or the record cannot be made, and in the second case the window is
// disposed of again.
DialogRef Make(const Rect* bounds, ConstStr255Param title, Boolean visible, SInt16 procID, WindowRef behind,
               Boolean goAway, SInt32 refCon, const UInt8* items, size_t itemsSize, UInt32 flags) {
  WindowRef w = NewCWindow(nullptr, bounds, title, false, procID, behind, goAway, refCon);
  if (!w) return nullptr;
  DialogRef d = new (std::nothrow) OpaqueDialogPtr;
  if (!d) {
    DisposeWindow(w);
    return nullptr;
  }
  d->window = w;
  d->flags = flags;
  SetWindowKind(w, kDialogWindowKind);
  // Registration has to come before AddItems: ItemOf answers only for registered dialogs, so
  // otherwise neither the focus field nor the cancel button would be found.
  Dialogs().push_back(d);
  if (items) AddItems(d, items, itemsSize, 0, 0);
  // The cancel item: an item 2 that is a button.
  if (Item* two = ItemOf(d, 2); two && Kind(*two) == kButtonDialogItem) d->cancelItem = 2;
  if (visible) {
    ShowWindow(w);
    SelectWindow(w);
  }
  // Drawn at once, without waiting for an update event.
  Draw(d);
  return d;
}

// Whether the key event's character hits the default or cancel item.
bool StandardKey(DialogRef d, const EventRecord& e, DialogItemIndex* itemHit) {
  if (e.what != keyDown && e.what != autoKey) return false;
  // The character code is the low byte of the message.
  const UInt8 c = UInt8(e.message & charCodeMask);
  // An item qualifies when it exists, is enabled and visible, and has an active control or none at
  // all. Its kind is not tested, so a default item that is not a button can be answered from the
  // keyboard too.
  auto enabledButton = [&](DialogItemIndex n) {
    Item* i = ItemOf(d, n);
    return i && Enabled(*i) && !i->hidden && (!i->control || IsControlActive(i->control));
  };
  // Return (0x0D) and Enter (0x03) both stand for the default item.
  if ((c == 0x0D || c == 0x03) && enabledButton(d->defaultItem)) {
    *itemHit = d->defaultItem;
    return true;
  }
  // Escape or Command-period stands for the cancel item. With cancelItem 0 the lookup fails, and
  // the key goes on to the focused field.
  if ((c == 0x1B || (c == '.' && (e.modifiers & cmdKey))) && enabledButton(d->cancelItem)) {
    *itemHit = d->cancelItem;
    return true;
  }
  return false;
}

// The standard handling of one event in a dialog; true with the item hit.
bool Handle1(DialogRef d, const EventRecord& e, DialogItemIndex* itemHit) {
  switch (e.what) {
    case mouseDown: {
      WindowRef w = nullptr;
      const WindowPartCode part = FindWindow(e.where, &w);
      // Clicks in other windows are left alone, which together with the modal state keeps the
      // dialog in front.
      if (w != d->window) return false;
      if (part == inDrag) {
        const Rect limits{-32000, -32000, 32000, 32000};
        DragWindow(w, e.where, &limits);
        // Moving the window is complete at this point but is not a hit, so a modal loop goes on.
        return false;
      }
      if (part != inContent) return false;
      Point local = e.where;
      CGrafPtr saved = nullptr;
      GetPort(&saved);
      // GlobalToLocal converts for the current port, so the dialog's port is set just for the
      // conversion and the caller's is put back.
      SetPortWindowPort(d->window);
      GlobalToLocal(&local);
      SetPort(saved);
      // Searches from the last item down, the reverse of the drawing order, so where items overlap
      // the one on top gets the click.
      for (DialogItemIndex n = DialogItemIndex(d->items.size()); n >= 1; --n) {
        Item* i = ItemOf(d, n);
        if (i->hidden || !PtInRect(local, &i->bounds)) continue;
        if (i->control) {
          const ControlPartCode hit = TrackControl(i->control, local, kControlActionUseOwn);
          // A click in an edit field moves the focus there, even when the item is disabled and the
          // click goes unreported.
          if (Kind(*i) == kEditTextDialogItem) {
            d->focusItem = n;
            SetKeyboardFocus(d->window, i->control, kControlEditTextPart);
          }
          // Releasing the mouse outside a control cancels the click. Edit fields are exempt: a
          // click in one counts whatever part tracking returns.
          if (hit == kControlNoPart && Kind(*i) != kEditTextDialogItem) return false;
        } else {
          // An item without a control has nothing to track, so this waits for the button to come
          // up and then counts as hit wherever the release was.
          while (StillDown()) {
          }
        }
        // A disabled item still absorbs the click: the search ends here, and items underneath it
        // are not tried.
        if (!Enabled(*i)) return false;
        *itemHit = n;
        return true;
      }
      return false;
    }
    case keyDown:
    case autoKey: {
      // Default and cancel keys are tested before the focused field, so Return does not reach the
      // field while the default item can be hit.
      if (StandardKey(d, e, itemHit)) return true;
      Item* f = ItemOf(d, d->focusItem);
      // The key code is the second byte of the message and the character the lowest: 0x2B2C gives
      // key 0x2B and character 0x2C. The enabled test comes last, so a disabled field still takes
      // the typing and only the report of a hit is dropped.
      if (f && f->control &&
          HandleControlKey(f->control, SInt16((e.message & keyCodeMask) >> 8), SInt16(e.message & charCodeMask),
                           e.modifiers) != kControlNoPart &&
          Enabled(*f)) {
        *itemHit = d->focusItem;
        return true;
      }
      return false;
    }
    case updateEvt:
      if (e.window == d->window) {
        // BeginUpdate empties the update region; without the pair the same update event would keep
        // coming back.
        BeginUpdate(d->window);
        Draw(d);
        EndUpdate(d->window);
      }
      return false;
    default:
      return false;
  }
}

// The modal loop of ModalDialog and the alerts.  `fallback` answers when the
// script has run out.
DialogItemIndex RunModal(DialogRef d, ModalFilterUPP filter, DialogItemIndex fallback) {
  // Has to be matched by the End call below. The loop is left only through break, so each way out
  // passes it.
  BeginAppModalStateForWindow(d->window);
  DialogItemIndex hit = 0;
  for (;;) {
    EventRecord e{};
    // Waits up to 6 ticks, about a tenth of a second, so that the filter also gets regular null
    // events.
    const bool got = WaitNextEvent(everyEvent, &e, 6, nullptr);
    // Updates of other windows are not the dialog's: they are validated so
    // they do not come again.
    if (got && e.what == updateEvt && e.window != d->window && IsValidWindowPtr(static_cast<WindowRef>(e.window))) {
      BeginUpdate(static_cast<WindowRef>(e.window));
      EndUpdate(static_cast<WindowRef>(e.window));
    }
    DialogItemIndex item = 0;
    // The filter sees each event before the standard handling, null events included. It gets the
    // event by pointer, so its changes reach Handle1. Returning true ends the loop with whatever
    // item it wrote, which is 0 if it wrote none.
    if (filter && filter(d, &e, &item)) {
      hit = item;
      break;
    }
    if (got && Handle1(d, e, &item)) {
      hit = item;
      break;
    }
    // With no event waiting and no scripted step left, nothing more would end the loop, so it
    // answers with the fallback.
    if (!got && tbtest::ScriptStepsLeft() == 0) {
      hit = fallback;
      break;
    }
  }
  EndAppModalStateForWindow(d->window);
  return hit;
}

// Returns a copy, so the caller does not depend on the resource handle staying put or loaded. A
// missing resource and one of zero length both come back empty, and callers treat both as not
// found.
std::vector<UInt8> ResourceBytes(ResType type, SInt16 id) {
  Handle h = GetResource(type, id);
  if (!h || !*h) return {};
  return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

void Position(WindowRef w, UInt16 position) {
  // The top two bits are ignored: 0xB80A masks to 0x380A and gets the alert position. With a value
  // not listed here the window stays where its bounds put it.
  switch (position & 0x3FFF) {
    case 0x280A:  // centred on the main screen
    case 0x300A:
      RepositionWindow(w, nullptr, kWindowCenterOnMainScreen);
      break;
    case 0x380A:  // alert position on the main screen
      RepositionWindow(w, nullptr, kWindowAlertPositionOnMainScreen);
      break;
    default:
      break;
  }
}

}  // namespace

// Caller-supplied storage is refused, because records are allocated in Make. The item list is
// copied out of the handle, which stays the caller's to dispose of; a null or empty list gives a
// dialog without items.
DialogRef NewFeaturesDialog(void* inStorage, const Rect* inBoundsRect, ConstStr255Param inTitle,
                            Boolean inIsVisible, SInt16 inProcID, WindowRef inBehind, Boolean inGoAwayFlag,
                            SInt32 inRefCon, Handle inItemListHandle, UInt32 inFlags) {
  if (inStorage || !inBoundsRect) return nullptr;
  std::vector<UInt8> items;
  if (inItemListHandle && *inItemListHandle)
    items.assign(reinterpret_cast<UInt8*>(*inItemListHandle),
                 reinterpret_cast<UInt8*>(*inItemListHandle) + GetHandleSize(inItemListHandle));
  return Make(inBoundsRect, inTitle, inIsVisible, inProcID, inBehind, inGoAwayFlag, inRefCon,
              items.empty() ? nullptr : items.data(), items.size(), inFlags);
}

// NewDialog and NewColorDialog are the same call with no feature flags.
DialogRef NewDialog(void* dStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                    SInt16 procID, WindowRef behind, Boolean goAwayFlag, SInt32 refCon, Handle items) {
  return NewFeaturesDialog(dStorage, boundsRect, title, visible, procID, behind, goAwayFlag, refCon, items, 0);
}

DialogRef NewColorDialog(void* dStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                         SInt16 procID, WindowRef behind, Boolean goAwayFlag, SInt32 refCon, Handle items) {
  return NewDialog(dStorage, boundsRect, title, visible, procID, behind, goAwayFlag, refCon, items);
}

// Builds a dialog from its resources. Nothing is created until both the template and its item list
// have been read, so a failure there leaves no window behind.
DialogRef GetNewDialog(SInt16 dialogID, void* dStorage, WindowRef behind) {
  if (dStorage) return nullptr;
  const std::vector<UInt8> dlog = ResourceBytes('DLOG', dialogID);
  restmpl::DialogTemplate t;
  if (dlog.empty() || !restmpl::ParseDLOG(dlog.data(), dlog.size(), &t)) return nullptr;
  UInt32 flags = 0;
  const std::vector<UInt8> dlgx = ResourceBytes('dlgx', dialogID);
  restmpl::DialogExtension x;
  // The extension is optional: if it is absent or does not parse, the flags stay 0 and the dialog
  // is still made.
  if (!dlgx.empty() && restmpl::ParseDlgx(dlgx.data(), dlgx.size(), &x)) flags = x.flags;
  const std::vector<UInt8> ditl = ResourceBytes('DITL', t.itemsID);
  // This parse only checks the list, since AddItems would quietly produce a dialog without items
  // from a bad one.
  std::vector<restmpl::DialogItemTemplate> check;
  if (ditl.empty() || !restmpl::ParseDITL(ditl.data(), ditl.size(), &check)) return nullptr;
  Str255 title;
  Pascal(t.title, title);
  // Made hidden whatever the template says, so that it can be positioned before it first appears.
  DialogRef d = Make(&t.bounds, title, false, t.procID, behind, t.goAwayFlag, t.refCon, ditl.data(), ditl.size(),
                     flags);
  if (!d) return nullptr;
  if (t.hasPosition) Position(d->window, t.position);
  if (t.visible) {
    ShowWindow(d->window);
    SelectWindow(d->window);
    Draw(d);
  }
  return d;
}

// Unknown dialogs are ignored, so a second call for the same one does nothing. The dialog leaves
// the registry first, and from then on lookups during the teardown no longer find it.
void DisposeDialog(DialogRef theDialog) {
  if (!Live(theDialog)) return;
  Dialogs().erase(std::remove(Dialogs().begin(), Dialogs().end(), theDialog), Dialogs().end());
  for (Item& i : theDialog->items)
    if (i.text) DisposeHandle(i.text);
  DisposeWindow(theDialog->window);  // its controls go with it
  delete theDialog;
}

WindowRef GetDialogWindow(DialogRef dialog) { return Live(dialog) ? dialog->window : nullptr; }
CGrafPtr GetDialogPort(DialogRef dialog) { return Live(dialog) ? GetWindowPort(dialog->window) : nullptr; }

// Returns null for a window that is not a dialog's, and for a null window, because each registered
// dialog has one. The event routines below use this to tell dialog events from others.
DialogRef GetDialogFromWindow(WindowRef window) {
  for (DialogRef d : Dialogs())
    if (d->window == window) return d;
  return nullptr;
}

Boolean IsValidDialog(DialogRef dialog) { return Live(dialog); }

DialogItemIndex CountDITL(DialogRef theDialog) {
  return Live(theDialog) ? DialogItemIndex(theDialog->items.size()) : DialogItemIndex(0);
}

// Each output pointer may be null, and an unknown item gives type 0, a null handle and an empty
// rectangle. The handle may really be a control or a procedure, cast: GetDialogItemText and
// SetDialogItemText accept controls and text handles, but it must not be used as a memory handle
// unless the item is static text.
void GetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType* itemType, Handle* item,
                   Rect* box) {
  Item* i = ItemOf(theDialog, itemNo);
  if (itemType) *itemType = i ? i->type : DialogItemType(0);
  if (item) {
    *item = nullptr;
    if (i) {
      if (i->control)
        *item = reinterpret_cast<Handle>(i->control);
      else if (i->text)
        *item = i->text;
      else if (i->userProc)
        *item = reinterpret_cast<Handle>(i->userProc);
    }
  }
  if (box) *box = i ? i->bounds : Rect{0, 0, 0, 0};
}

void SetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType itemType, Handle item,
                   const Rect* box) {
  Item* i = ItemOf(theDialog, itemNo);
  if (!i) return;
  // Replaces the type as given, disable bit included. No control is made or removed to match a new
  // kind.
  i->type = itemType;
  if (box) {
    i->bounds = *box;
    // Moves the control along with the item, since Handle1 tests the item's rectangle while the
    // control draws in its own.
    if (i->control) SetControlBounds(i->control, box);
  }
  if ((itemType & ~kItemDisableBit) == kUserDialogItem)
    i->userProc = reinterpret_cast<UserItemUPP>(item);
}

// Items without a control, such as static text, icons and user items, give an error, as does an
// item number out of range.
OSErr GetDialogItemAsControl(DialogRef inDialog, SInt16 inItemNo, ControlRef* outControl) {
  if (!outControl) return paramErr;
  Item* i = ItemOf(inDialog, inItemNo);
  *outControl = i ? i->control : nullptr;
  return *outControl ? noErr : OSErr(errControlIsNotEmbedder);
}

// Does nothing for an item already hidden. The area is invalidated so that the next update paints
// the background there, while DrawItem skips the item.
void HideDialogItem(DialogRef theDialog, DialogItemIndex itemNo) {
  Item* i = ItemOf(theDialog, itemNo);
  if (!i || i->hidden) return;
  i->hidden = true;
  if (i->control) HideControl(i->control);
  InvalWindowRect(theDialog->window, &i->bounds);
}

void ShowDialogItem(DialogRef theDialog, DialogItemIndex itemNo) {
  Item* i = ItemOf(theDialog, itemNo);
  if (!i || !i->hidden) return;
  i->hidden = false;
  if (i->control) ShowControl(i->control);
  InvalWindowRect(theDialog->window, &i->bounds);
}

void GetDialogItemText(Handle item, Str255 text) {
  if (!text) return;
  text[0] = 0;
  if (!item) return;
  ControlRef c = reinterpret_cast<ControlRef>(item);
  // The handle from GetDialogItem may be a control or plain text, and this test tells them apart
  // before anything is read from it.
  if (IsValidControlHandle(c)) {
    char buffer[256];
    Size n = 0;
    if (GetControlData(c, 0, kControlEditTextTextTag, 255, buffer, &n) == noErr) {
      // The control may report a text longer than the buffer, so the length is limited to the 255
      // bytes requested.
      text[0] = UInt8(std::min<Size>(n, 255));
      std::memcpy(text + 1, buffer, text[0]);
    } else {
      // Controls without edit text, such as buttons, answer with their title.
      GetControlTitle(c, text);
    }
    return;
  }
  Pascal(TextOf(item), text);
}

// Takes the same two sorts of handle as GetDialogItemText. A control gets the text as edit text
// or, if it does not accept that, as its title.
void SetDialogItemText(Handle item, ConstStr255Param text) {
  if (!item) return;
  const std::string s = text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
  ControlRef c = reinterpret_cast<ControlRef>(item);
  if (IsValidControlHandle(c)) {
    if (SetControlData(c, 0, kControlEditTextTextTag, Size(s.size()), s.data()) != noErr) SetControlTitle(c, text);
    return;
  }
  SetHandleSize(item, Size(s.size()));
  // Copied only if the handle could be resized, as otherwise the block might be too small for the
  // new text.
  if (MemError() == noErr && !s.empty()) std::memcpy(*item, s.data(), s.size());
  // Only the handle is known here, so all dialogs are searched for the item that owns it, which is
  // then repainted at once.
  for (DialogRef d : Dialogs())
    for (DialogItemIndex n = 1; n <= DialogItemIndex(d->items.size()); ++n)
      if (d->items[size_t(n) - 1].text == item) {
        CGrafPtr saved = nullptr;
        GetPort(&saved);
        SetPortWindowPort(d->window);
        {
          tbtheme::SavedPortState state;
          RGBColor bg;
          GetThemeBrushAsColor(kThemeBrushDialogBackgroundActive, 32, true, &bg);
          // The item's rectangle is erased first, or a longer old text would show behind a shorter
          // new one.
          tbtheme::Fill(d->items[size_t(n) - 1].bounds, bg);
        }
        DrawItem(d, n);
        SetPort(saved);
      }
}

void SelectDialogItemText(DialogRef theDialog, DialogItemIndex itemNo, SInt16 strtSel, SInt16 endSel) {
  (void)strtSel;
  (void)endSel;
  Item* i = ItemOf(theDialog, itemNo);
  // Only edit fields can take the focus this way; other items are left alone.
  if (!i || !i->control || Kind(*i) != kEditTextDialogItem) return;
  theDialog->focusItem = itemNo;
  SetKeyboardFocus(theDialog->window, i->control, kControlEditTextPart);
}

// Callers get -1 when no field has the focus, while the record itself uses 0 for that.
DialogItemIndex GetDialogKeyboardFocusItem(DialogRef dialog) {
  return Live(dialog) && dialog->focusItem ? dialog->focusItem : DialogItemIndex(-1);
}

// Clears the old button's flag before setting the new one, so passing the same item again leaves
// it set. The number is stored unchecked; one without an item simply means that Return hits
// nothing.
OSErr SetDialogDefaultItem(DialogRef theDialog, DialogItemIndex newItem) {
  if (!Live(theDialog)) return paramErr;
  if (Item* old = ItemOf(theDialog, theDialog->defaultItem); old && old->control) {
    const UInt8 off = 0;
    SetControlData(old->control, 0, kControlPushButtonDefaultTag, 1, &off);
  }
  theDialog->defaultItem = newItem;
  if (Item* now = ItemOf(theDialog, newItem); now && now->control) {
    const UInt8 on = 1;
    SetControlData(now->control, 0, kControlPushButtonDefaultTag, 1, &on);
  }
  return noErr;
}

OSErr SetDialogCancelItem(DialogRef theDialog, DialogItemIndex newItem) {
  if (!Live(theDialog)) return paramErr;
  // Stored without a check, because StandardKey looks the item up when a key arrives.
  theDialog->cancelItem = newItem;
  return noErr;
}

DialogItemIndex GetDialogDefaultItem(DialogRef dialog) { return Live(dialog) ? dialog->defaultItem : 0; }
DialogItemIndex GetDialogCancelItem(DialogRef dialog) { return Live(dialog) ? dialog->cancelItem : 0; }

OSErr SetDialogTracksCursor(DialogRef theDialog, Boolean tracks) {
  if (!Live(theDialog)) return paramErr;
  theDialog->tracksCursor = tracks;
  return noErr;
}

// With method 0 the new items keep their own coordinates; any other value moves them below the
// lowest item present. If the present bottoms are 40 and 130, a new item with top 10 lands at 140.
void AppendDITL(DialogRef theDialog, Handle theHandle, SInt16 method) {
  if (!Live(theDialog) || !theHandle || !*theHandle) return;
  SInt16 dv = 0;
  if (method != 0) {
    // Below the present items (the stand-in's one appending method).
    for (const Item& i : theDialog->items) dv = std::max(dv, i.bounds.bottom);
  }
  // Works on a copy of the list, because creating controls allocates memory and could move the
  // handle's block.
  const std::vector<UInt8> bytes(reinterpret_cast<UInt8*>(*theHandle),
                                 reinterpret_cast<UInt8*>(*theHandle) + GetHandleSize(theHandle));
  AddItems(theDialog, bytes.data(), bytes.size(), 0, dv);
  Draw(theDialog);
}

// Removes items from the end, so the numbers of the remaining ones do not change. Asking for more
// than there are empties the dialog.
void ShortenDITL(DialogRef theDialog, DialogItemIndex numberItems) {
  if (!Live(theDialog)) return;
  for (DialogItemIndex k = 0; k < numberItems && !theDialog->items.empty(); ++k) {
    Item& i = theDialog->items.back();
    if (i.control) DisposeControl(i.control);
    if (i.text) DisposeHandle(i.text);
    // Must come before pop_back, which ends the life of the item that i refers to.
    InvalWindowRect(theDialog->window, &i.bounds);
    theDialog->items.pop_back();
  }
  // Drops a focus that pointed at a removed item: with five items, the focus on 4 and two removed,
  // three remain and the focus becomes 0.
  if (size_t(theDialog->focusItem) > theDialog->items.size()) theDialog->focusItem = 0;
}

Handle GetDialogTextEditHandle(DialogRef dialog) {
  Item* f = dialog ? ItemOf(dialog, dialog->focusItem) : nullptr;
  return f && f->control ? reinterpret_cast<Handle>(f->control) : nullptr;
}

void DrawDialog(DialogRef theDialog) {
  if (Live(theDialog)) Draw(theDialog);
}

// Redraws the whole dialog, whatever the region.
void UpdateDialog(DialogRef theDialog, RgnHandle updateRgn) {
  (void)updateRgn;
  DrawDialog(theDialog);
}

// The dialog is found by the event's window for updates and activations, by the mouse position for
// clicks, and by the front non-floating window for everything else, keys among them.
Boolean IsDialogEvent(const EventRecord* theEvent) {
  if (!theEvent) return false;
  switch (theEvent->what) {
    case updateEvt:
    case activateEvt:
      return GetDialogFromWindow(static_cast<WindowRef>(theEvent->window)) != nullptr;
    case mouseDown: {
      WindowRef w = nullptr;
      FindWindow(theEvent->where, &w);
      return GetDialogFromWindow(w) != nullptr;
    }
    default:
      return GetDialogFromWindow(FrontNonFloatingWindow()) != nullptr;
  }
}

// Routes the event as IsDialogEvent does. theDialog is filled in as soon as a dialog is found,
// even if the result is false; itemHit is written only when an item was hit.
Boolean DialogSelect(const EventRecord* theEvent, DialogRef* theDialog, DialogItemIndex* itemHit) {
  if (!theEvent) return false;
  DialogRef d = nullptr;
  if (theEvent->what == updateEvt || theEvent->what == activateEvt) {
    d = GetDialogFromWindow(static_cast<WindowRef>(theEvent->window));
  } else if (theEvent->what == mouseDown) {
    WindowRef w = nullptr;
    FindWindow(theEvent->where, &w);
    d = GetDialogFromWindow(w);
  } else {
    d = GetDialogFromWindow(FrontNonFloatingWindow());
  }
  if (!d) return false;
  if (theDialog) *theDialog = d;
  DialogItemIndex item = 0;
  if (!Handle1(d, *theEvent, &item)) return false;
  if (itemHit) *itemHit = item;
  return true;
}

void ModalDialog(ModalFilterUPP modalFilter, DialogItemIndex* itemHit) {
  DialogRef d = GetDialogFromWindow(FrontNonFloatingWindow());
  if (!d) {
    if (itemHit) *itemHit = 0;
    return;
  }
  // The answer when the script runs out: the cancel item if there is one, otherwise the default
  // item.
  const DialogItemIndex fallback = d->cancelItem ? d->cancelItem : d->defaultItem;
  const DialogItemIndex hit = RunModal(d, modalFilter, fallback);
  if (itemHit) *itemHit = hit;
}

// Handles only the default and cancel keys, so a caller's own filter can call it for those and add
// its own cases.
Boolean StdFilterProc(DialogRef theDialog, EventRecord* event, DialogItemIndex* itemHit) {
  if (!Live(theDialog) || !event || !itemHit) return false;
  return StandardKey(theDialog, *event, itemHit);
}

OSErr GetStdFilterProc(ModalFilterUPP* theProc) {
  if (!theProc) return paramErr;
  *theProc = StdFilterProc;
  return noErr;
}

namespace {

// Runs an alert from its resources and returns the item hit, or -1 if the alert or its items
// cannot be read or the dialog cannot be made.
DialogItemIndex RunAlert(SInt16 alertID, ModalFilterUPP filter) {
  const std::vector<UInt8> alrt = ResourceBytes('ALRT', alertID);
  restmpl::AlertTemplate t;
  if (alrt.empty() || !restmpl::ParseALRT(alrt.data(), alrt.size(), &t)) return -1;
  const std::vector<UInt8> ditl = ResourceBytes('DITL', t.itemsID);
  std::vector<restmpl::DialogItemTemplate> items;
  if (ditl.empty() || !restmpl::ParseDITL(ditl.data(), ditl.size(), &items)) return -1;
  // A behind value of -1 means in front of all other windows.
  DialogRef d = Make(&t.bounds, nullptr, true, movableDBoxProc, reinterpret_cast<WindowRef>(-1), false, 0,
                     ditl.data(), ditl.size(), 0);
  if (!d) return -1;
  Position(d->window, t.hasPosition ? t.position : 0x380A);
  Draw(d);
  tbtest::AlertRecord rec{alertID, {}, 0};
  // The texts are recorded before the loop runs, with the parameter texts as they are at this
  // moment.
  for (const Item& i : d->items)
    if (Kind(i) == kStaticTextDialogItem) rec.texts.push_back(Substitute(TextOf(i.text)));
  DialogItemIndex hit = RunModal(d, filter, 0);
  // No alert item has number 0, so 0 means that the loop ended without a choice, and the prepared
  // answer is taken instead.
  if (hit == 0) hit = tbtest::NextAlertAnswer();
  rec.answer = hit;
  Shown().push_back(rec);
  DisposeDialog(d);
  return hit;
}

}  // namespace

// All four entry points run the same alert; the kind changes neither its look nor its answer.
DialogItemIndex Alert(SInt16 alertID, ModalFilterUPP modalFilter) { return RunAlert(alertID, modalFilter); }
DialogItemIndex StopAlert(SInt16 alertID, ModalFilterUPP modalFilter) { return RunAlert(alertID, modalFilter); }
DialogItemIndex NoteAlert(SInt16 alertID, ModalFilterUPP modalFilter) { return RunAlert(alertID, modalFilter); }
DialogItemIndex CautionAlert(SInt16 alertID, ModalFilterUPP modalFilter) {
  return RunAlert(alertID, modalFilter);
}

// Builds an item list in memory in the resource format, so that the items are made by the same
// code as those of a resource alert.
OSErr StandardAlert(AlertType inAlertType, ConstStr255Param inError, ConstStr255Param inExplanation,
                    const AlertStdAlertParamRec* inAlertParam, SInt16* outItemHit) {
  (void)inAlertType;
  if (!outItemHit) return paramErr;
  auto str = [](ConstStr255Param p) {
    return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
  };
  // An item list built here: the texts and the buttons, right to left.
  std::vector<UInt8> ditl;
  // Appends a 16-bit value with the high byte first, as resources store it: 130 becomes 0x00 0x82.
  auto word = [&](SInt32 v) {
    ditl.push_back(UInt8((v >> 8) & 0xFF));
    ditl.push_back(UInt8(v & 0xFF));
  };
  struct Spec {
    Rect r;
    UInt8 type;
    std::string text;
  };
  // The order here fixes the item numbers callers get back: the default button is 1 and a cancel
  // button, when given, is 2. The texts come last so they do not shift the buttons.
  std::vector<Spec> specs;
  const std::string okText = inAlertParam && inAlertParam->defaultText ? str(inAlertParam->defaultText) : "OK";
  specs.push_back({Rect{110, 290, 130, 370}, kButtonDialogItem, okText});
  if (inAlertParam && inAlertParam->cancelText)
    specs.push_back({Rect{110, 200, 130, 280}, kButtonDialogItem, str(inAlertParam->cancelText)});
  if (inAlertParam && inAlertParam->otherText)
    specs.push_back({Rect{110, 20, 130, 100}, kButtonDialogItem, str(inAlertParam->otherText)});
  // The disable bit keeps a click on the text from ending the alert.
  specs.push_back({Rect{10, 70, 40, 370}, UInt8(kStaticTextDialogItem | kItemDisableBit), str(inError)});
  specs.push_back({Rect{45, 70, 100, 370}, UInt8(kStaticTextDialogItem | kItemDisableBit), str(inExplanation)});
  // The list starts with the number of items minus one, so two buttons and two texts are written
  // as 3.
  word(SInt32(specs.size()) - 1);
  for (const Spec& s : specs) {
    // Four bytes the format reserves for a handle, zero in stored data.
    for (int k = 0; k < 4; ++k) ditl.push_back(0);
    word(s.r.top);
    word(s.r.left);
    word(s.r.bottom);
    word(s.r.right);
    ditl.push_back(s.type);
    const size_t n = std::min<size_t>(s.text.size(), 255);
    ditl.push_back(UInt8(n));
    ditl.insert(ditl.end(), s.text.begin(), s.text.begin() + std::ptrdiff_t(n));
    // Each item has to start at an even offset. A first item reading "Yes" runs from offset 2 to
    // 19 and gets one pad byte; "OK" ends at 18 and needs none.
    if (ditl.size() & 1) ditl.push_back(0);
  }
  const Rect bounds{0, 0, 140, 390};
  DialogRef d = Make(&bounds, nullptr, true, movableDBoxProc, reinterpret_cast<WindowRef>(-1), false, 0,
                     ditl.data(), ditl.size(), 0);
  if (!d) return memFullErr;
  RepositionWindow(d->window, nullptr, kWindowAlertPositionOnMainScreen);
  if (inAlertParam && inAlertParam->cancelText) d->cancelItem = 2;
  Draw(d);
  DialogItemIndex hit = RunModal(d, inAlertParam ? inAlertParam->filterProc : nullptr, 0);
  if (hit == 0) hit = tbtest::NextAlertAnswer();
  // Recorded under alert ID 0, as there is no resource behind it.
  Shown().push_back({0, {str(inError), str(inExplanation)}, hit});
  DisposeDialog(d);
  *outItemHit = hit;
  return noErr;
}

namespace tbtest {

// Refers to the live list, which grows with each alert and is emptied by ResetDialogKnobs.
const std::vector<AlertRecord>& AlertsShown() { return Shown(); }

void ResetDialogKnobs() {
  Shown().clear();
  // Loops over a copy, because DisposeDialog removes entries from the registry during the loop.
  for (DialogRef d : std::vector<DialogRef>(Dialogs())) DisposeDialog(d);
}

}  // namespace tbtest
