/*
 * Runs the composite preview tab: it shows the controller's image in a preview item, with scroll
 * bars, a scale field, two buttons and a fly-out menu around it. User actions, host notifications
 * and controller messages arrive in ListenToMessage, which passes them to small handlers; mouse
 * events go through Track instead. The handlers meet in UpdatePreview, ScaleImage and
 * AdjustScrollbars, which keep the preview's scale and offset, the scale field and the scroll bars
 * in agreement. The field shows an on-screen scale while the preview item works in image scale, so
 * values are converted between them. Scale and scroll position outlive the tab in two globals,
 * saved by DestroySelf and taken up at the first Size call.
 */
#include "module/ui/PreviewTabDialog.h"

#include <algorithm>
#include <cmath>

#include "dialogs/CScrollbar.h"
#include "dialogs/ResourceUtils.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CTabbedDialogBoss.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/XDialogBoss.h"
#include "dialogs/CPixelEngineDrawer.h"
#include "foundation/DrawingGuards.h"
#include "foundation/StringUtils.h"
#include "foundation/UCursor.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/ui/EffectsDialogBoss.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"

// Image scale kept from one tab to the next; 0 stands for fit to window, both here and as an
// argument of ScaleImage.
double gPreviewScale = 0;
// Scroll positions as fractions of each bar's maximum, because the maximum itself changes with the
// tab's size and the image.
CPoint gScrollRatio;

namespace {

constexpr SInt32 kModuleStrings = 20000;
constexpr SInt32 kTabTitles = 20200;
constexpr SInt32 kTabTitleIndex = 1;
constexpr SInt32 kAddTip = 33;
constexpr SInt32 kScaleTip = 35;
constexpr SInt32 kPlaceTip = 36;
constexpr SInt32 kAddIcon = 12100;
constexpr SInt32 kPlaceIcon = 12300;
constexpr TextEditUnits kFractionPercentUnits = 101;
constexpr WindowAttributes kZoomAttributes = 6;
// The host's zoom tool.
constexpr SInt32 kZoomToolMode = 3;
// Effects dialog: boss class and dialog id of its window command.
constexpr SInt32 kEffectsBoss = 'ebos';
constexpr SInt32 kEffectsDialogID = 29800;
// Messages of the preview item.
enum : SInt32 {
  kPanBegins = 111000,
  kPanned = 111001,
  kZoomedIn = 111003,
  kZoomedOut = 111004,
  kZoomMarqueeBegins = 111005,
  kZoomMarqueeDragged = 111006,
  kZoomMarqueeEnds = 111007,
};

KelvaneObj* Obj() { return KelvaneObj::GetKelvaneObj(); }

// Gives an empty string without a main object, so InitSelf can set the title and tool tips without
// a test of its own.
std::string ModuleString(SInt32 list, SInt32 index) {
  KelvaneObj* obj = Obj();
  return obj != nullptr ? obj->GetStringByIndex(list, index) : std::string();
}

SInt32 ScrollBarWidth() {
  // The width the layout falls back on if the theme metric call leaves the variable untouched.
  SInt32 m = 15;
  GetThemeMetric(kThemeMetricScrollBarWidth, &m);
  return m;
}

// Draws the bevel active and unpressed whatever state its owner is in; the scale menu and the
// action buttons share it.
void DrawSmallBevel(const CRect& r) {
  const Rect q = r;
  ThemeButtonDrawInfo info{};
  info.state = kThemeStateActive;
  info.value = kThemeButtonOff;
  info.adornment = kThemeAdornmentNone;
  DrawThemeButton(&q, kThemeSmallBevelButton, &info, nullptr, nullptr, nullptr, 0);
}

// The value over the maximum of a scroll bar, 0 without one.
double Ratio(const CScrollbar* bar) {
  // A bar at 30 with a maximum of 120 gives 0.25. A maximum of 0, as when nothing can be scrolled,
  // gives 0 instead of a division by zero.
  if (bar == nullptr) return 0;
  const SInt32 maximum = bar->GetMaxValue();
  return maximum != 0 ? double(bar->GetValue()) / maximum : 0;
}

// Null also when the controller's drawer is of another kind, so callers must test the result
// before they use it.
CPixelEngineDrawer* PixelEngineDrawer(const CPageItemIEController* c) {
  return c != nullptr ? dynamic_cast<CPixelEngineDrawer*>(c->GetPreviewDrawer()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// KelvanePreviewItem

KelvanePreviewItem::KelvanePreviewItem(CDialogRef* dialog, const CRect& bounds) : CPreviewItem(dialog, bounds) {}

KelvanePreviewItem::~KelvanePreviewItem() = default;

void KelvanePreviewItem::Draw() { CPreviewItem::Draw(); }

// ---------------------------------------------------------------------------
// CScaleMenu

PreviewTabDialog::CScaleMenu::CScaleMenu(CDialogRef* dialog, const CRect& bounds)
    : CEditableListPopUp(dialog, bounds, kScaleMenuID, "", 0) {
  mFramed = false;
  mDrawFocusState = false;
  // The text record is reached through a handle, so both the handle and the pointer it holds are
  // tested before the line metrics are changed.
  if (mTE != nullptr && *mTE != nullptr) {
    (**mTE).lineHeight = 11;
    (**mTE).fontAscent = 9;
  }
  SetFontAttribute(kYORMSmallSystemFont);
  // Starts on the first list item, the one text that Verify accepts without a number check.
  SetValue(1);
}

PreviewTabDialog::CScaleMenu::~CScaleMenu() = default;

// Draws a bevel around the list menu after the base class has drawn. The clip is a ring one pixel
// wide, the outer rectangle less the inner one, so the bevel call paints the edge and leaves the
// menu's inside as it was.
void PreviewTabDialog::CScaleMenu::Draw() {
  CEditableListPopUp::Draw();
  CEditableListMenu* menu = GetListMenu();
  if (menu == nullptr) return;
  bool flag = false;
  CDrawer* drawer = CreateDrawer(flag);
  if (drawer == nullptr) return;
  {
    // The saved state lives in its own block so that it is restored while the drawer still exists;
    // DestroyDrawer comes after the block.
    CSaveGraphicState save(drawer);
    CRect outer;
    menu->GetBoundsRect(outer);
    CRect inner(outer);
    inner.Inset(1, 1);
    CRegion ring(outer);
    ring -= CRegion(inner);
    drawer->SetClip(ring, true);
    DrawSmallBevel(outer);
  }
  DestroyDrawer(drawer, flag);
}

// The text holds an on-screen scale, but callers get an image scale: with a 144 dpi image, a text
// value of 1 is returned as 0.5. While Verify runs, the number is returned unconverted, because
// the range set in InitSelf is in on-screen units.
bool PreviewTabDialog::CScaleMenu::GetTextValue(double& value) const {
  if (!CTextEdit::GetTextValue(value)) return false;
  if (!mVerifying)
    if (auto* tab = dynamic_cast<const PreviewTabDialog*>(GetDialogRef())) value = tab->Screen2ImageScale(value);
  return true;
}

// Takes an image scale and shows the on-screen one. A value outside the on-screen limits is
// clamped, and the preview itself is then rescaled to match, so this call can change more than the
// text.
void PreviewTabDialog::CScaleMenu::SetTextValue(double imageScale) {
  auto* tab = dynamic_cast<PreviewTabDialog*>(GetDialogRef());
  if (tab == nullptr) {
    CTextEdit::SetTextValue(imageScale);
    return;
  }
  const double s = tab->Image2ScreenScale(imageScale);
  if (s >= kMinScreenScale && s <= kMaxScreenScale) {
    CTextEdit::SetTextValue(s);
    return;
  }
  const double clamped = s < kMinScreenScale ? kMinScreenScale : kMaxScreenScale;
  // The text is written before ScaleImage runs, because ScaleImage reads the field back and
  // rewrites it when it differs from the preview's scale.
  CTextEdit::SetTextValue(clamped);
  tab->ScaleImage(tab->Screen2ImageScale(clamped));
}

// Text equal to the first list item, ignoring case, passes without a check; other text must pass
// the base class's check, which throws on failure.
void PreviewTabDialog::CScaleMenu::Verify() const {
  mVerifying = true;
  try {
    if (!util::NoCaseEq(GetText(), GetItemText(1))) CTextEdit::Verify();
  } catch (...) {
    // The flag has to be cleared on the way out of a failed check too, or later GetTextValue calls
    // would hand on-screen scales to code that expects image scales.
    mVerifying = false;
    throw;
  }
  mVerifying = false;
}

// ---------------------------------------------------------------------------
// CActionButton

PreviewTabDialog::CActionButton::CActionButton(CDialogRef* dialog, const CRect& bounds, SInt32 iconID)
    : CPicturePushButton(dialog, bounds, iconID, iconID != 0) {}

PreviewTabDialog::CActionButton::~CActionButton() = default;

// Draws the bevel first, then clips to one pixel inside it so that what is drawn next cannot cover
// the edge.
bool PreviewTabDialog::CActionButton::PreDrawControl(CDrawer* drawer) {
  CRect b;
  GetBoundsRect(b);
  DrawSmallBevel(b);
  if (drawer != nullptr) {
    CRect inner(b);
    inner.Inset(1, 1);
    drawer->SetClip(CRegion(inner), true);
  }
  return true;
}

// ---------------------------------------------------------------------------
// PreviewTabDialog

PreviewTabDialog::PreviewTabDialog(LStream* stream) : KelvanePalette(stream) {}

PreviewTabDialog::PreviewTabDialog(OpaqueWindowPtr* window) : KelvanePalette(window) {}

PreviewTabDialog::~PreviewTabDialog() = default;

// On-screen scale 1 means one image inch on 72 screen pixels: at 216 dpi it becomes an image scale
// of 72 / 216, about 0.333. Without a controller or a valid preview there is no resolution to go
// by and the scale comes back unchanged, as it does for a dpi of 0 or less.
double PreviewTabDialog::Screen2ImageScale(double scale) const {
  if (mPreviewItem == nullptr || !mPreviewItem->IsValid() || mController == nullptr) return scale;
  const double dpi = mController->GetDPI();
  return dpi > 0 ? scale * 72.0 / dpi : scale;
}

// The reverse of Screen2ImageScale: an image scale of 0.5 at 216 dpi is shown as 1.5.
double PreviewTabDialog::Image2ScreenScale(double scale) const {
  if (mPreviewItem == nullptr || !mPreviewItem->IsValid() || mController == nullptr) return scale;
  return scale * mController->GetDPI() / 72.0;
}

// Builds the tab from the dialog's placeholder items: each one's bounds are read, then a working
// item of the same id takes its place. The base class must come first, since it sets mController
// or throws; the code below relies on the controller without a test.
void PreviewTabDialog::InitSelf() {
  KelvanePalette::InitSelf();
  // The tab's pan and zoom cursors are the module's own 'CURS' resources:
  // the cursor utility finds them through the toolkit's localised lookup.
  UCursor::SetLocalizedResourceFinder(&ResourceUtils::FindLocalizedResourceRefContaining);
  // The palette owns this menu and deletes it in ReleaseFlyOutMenu, so nothing here may delete it.
  SetFlyOutMenu(new CFlyOutMenu(this, kFlyOutMenuID));
  SetTitle(ModuleString(kTabTitles, kTabTitleIndex));
  if (mWindow != nullptr) ChangeWindowAttributes(mWindow, kZoomAttributes, 0);
  mFitToWindow = 0;
  mPreviewItem = nullptr;
  mTrackingEffectsDialog = nullptr;
  mZoomDrag = false;
  mEffectEditing = false;

  CRect r;
  if (CDialogItemRef* place = GetItem(kPreviewItem)) place->GetBoundsRect(r);
  r.top += 1;
  r.left += 1;
  mPreviewItem = new KelvanePreviewItem(this, r);
  SetItem(mPreviewItem, kPreviewItem);
  mPreviewItem->SetDragEnabled(true);
  mPreviewItem->SetZoomEnabled(true);
  // These limits depend on the image's resolution. HandleImageChangedMsg sets them again whenever
  // an image change leaves a valid preview.
  mPreviewItem->SetMinScale(Screen2ImageScale(kMinScreenScale));
  mPreviewItem->SetMaxScale(Screen2ImageScale(kMaxScreenScale));
  mPreviewItem->SetZoomStep(Screen2ImageScale(kZoomScreenStep));

  if (CDialogItemRef* bar = GetItem(kVerticalScrollItem)) bar->SetValue(0);
  if (CDialogItemRef* bar = GetItem(kHorizontalScrollItem)) bar->SetValue(0);

  CRect s;
  if (CDialogItemRef* place = GetItem(kScaleItem)) place->GetBoundsRect(s);
  s.Inset(3, 2);
  auto* scale = new CScaleMenu(this, s);
  scale->Enable(0);
  scale->SetPrecision(1);
  scale->SetRange(kMinScreenScale, kMaxScreenScale);
  scale->SetUnits(kFractionPercentUnits);
  SetItem(scale, kScaleItem);
  AddToolTip(scale, ModuleString(kModuleStrings, kScaleTip));

  CRect b;
  if (CDialogItemRef* place = GetItem(kAddLayerItem)) place->GetBoundsRect(b);
  auto* add = new CActionButton(this, b, kAddIcon);
  add->Enable(0);
  SetItem(add, kAddLayerItem);
  AddToolTip(add, ModuleString(kModuleStrings, kAddTip));
  if (CDialogItemRef* place = GetItem(kPlaceItem)) place->GetBoundsRect(b);
  auto* placeButton = new CActionButton(this, b, kPlaceIcon);
  placeButton->Enable(0);
  SetItem(placeButton, kPlaceItem);
  AddToolTip(placeButton, ModuleString(kModuleStrings, kPlaceTip));

  // Listening starts only after the replacements are in place; GetItem now finds the new items,
  // not the placeholders they replaced.
  mPreviewItem->AddListener(this);
  for (SInt32 id : {kHorizontalScrollItem, kVerticalScrollItem, kScaleItem, kAddLayerItem, kPlaceItem})
    if (CDialogItemRef* item = GetItem(id)) item->AddListener(this);

  if (KelvaneObj* obj = Obj()) {
    obj->RequestNotification(this, kCurdocNotification);
    obj->RequestNotification(this, kCurboxNotification);
    obj->RequestNotification(this, kDocumentNotification);
  }
  // KelvanePalette::DestroySelf takes this listener off again, while the three host notifications
  // are removed by this class's own DestroySelf.
  mController->AddListener(this);
  mController->ResetUpdateDelay();
  if (auto* boss = dynamic_cast<XDialogBoss*>(GetDialogBoss())) boss->chgdocstat();
  // Shows an image the controller may already hold, without waiting for its next message.
  HandleImageChangedMsg();
}

void PreviewTabDialog::DestroySelf() {
  // Before the first Size call the saved scale and scroll ratios have not been applied yet, so
  // saving now would overwrite them with starting values.
  if (!IsFirstSizeCall() && mPreviewItem != nullptr) {
    gPreviewScale = mFitToWindow != 0 ? 0 : mPreviewItem->GetScale();
    gScrollRatio.y = Ratio(dynamic_cast<CScrollbar*>(GetItem(kVerticalScrollItem)));
    gScrollRatio.x = Ratio(dynamic_cast<CScrollbar*>(GetItem(kHorizontalScrollItem)));
  }
  CPixelEngineDrawer* drawer = PixelEngineDrawer(mController);
  // The preview drawer belongs to the controller and may be drawing in another window; it is
  // stopped only when it draws in this one.
  if (drawer != nullptr && mWindow != nullptr && drawer->GetWindow() == mWindow) mController->StopPreviewDrawer();
  KelvanePalette::DestroySelf();
  if (KelvaneObj* obj = Obj()) {
    obj->RemoveNotification(this, kCurdocNotification);
    obj->RemoveNotification(this, kCurboxNotification);
    obj->RemoveNotification(this, kDocumentNotification);
  }
}

// The type behind data depends on the message: a dialog item for item hits, a TNotificationRec for
// host changes, a bool to fill in for a focus change. Codes not listed here go to the base class,
// which handles the busy indicator and the tool-tip preference.
void PreviewTabDialog::ListenToMessage(SInt32 message, void* data) {
  CSavePort savePort(mWindow);
  switch (message) {
    case kYORMItemHitMessage: {
      // The fly-out menu is recognised by its address before the item id is looked at, as its
      // choices are handled by menu value instead.
      if (IsFlyOutMenu(data)) {
        HandleFlyOutMenuItem();
        break;
      }
      auto* item = static_cast<CDialogItemRef*>(data);
      if (item == nullptr) break;
      switch (item->GetItemID()) {
        case kScaleItem:
          HandleScaleEditItem();
          break;
        case kAddLayerItem:
          HandleAddLayerItem();
          break;
        case kPlaceItem:
          HandlePlaceItem();
          break;
        case kVerticalScrollItem:
          HandleVerticalScrollBar();
          break;
        case kHorizontalScrollItem:
          HandleHorizontalScrollBar();
          break;
        default:
          break;
      }
      break;
    }
    case kHostChangedMessage: {
      // A hidden tab skips host changes altogether; they are not queued for when it is shown.
      if (!IsWindowShown() || data == nullptr) break;
      switch (static_cast<const TNotificationRec*>(data)->kind) {
        case kCurdocNotification:
          CurdocHasChanged();
          break;
        case kCurboxNotification:
          CurboxHasChanged();
          break;
        case kDocumentNotification:
          DocumentHasChanged();
          break;
        default:
          break;
      }
      break;
    }
    case kMayFocusLeaveMessage:
      // The answer goes back through data: false asks for the focus to stay on the field whose
      // text failed.
      if (data != nullptr) *static_cast<bool*>(data) = Verify(GetTarget());
      break;
    case CPageItemIEController::kLayersAdded:
    case CPageItemIEController::kLayersRemoved:
    case CPageItemIEController::kLayersChanged:
    case CPageItemIEController::kOpacityOrBlendChanged:
    case CPageItemIEController::kVisibilityChanged:
    case CPageItemIEController::kContentVisibilityChanged:
      AdjustScrollbars();
      UpdatePreview();
      break;
    case CPageItemIEController::kEffectsChanged:
      HandleImageChangedMsg();
      // Draws at once, where kImageChanged leaves the preview marked dirty to be drawn later.
      if (mPreviewItem != nullptr) mPreviewItem->Draw();
      break;
    case CPageItemIEController::kImageChanged:
      HandleImageChangedMsg();
      break;
    case CPageItemIEController::kImageRemoved:
      HandleImageDeletedMsg();
      break;
    case CPageItemIEController::kEditingEffectsBegins:
      HandleBeginEffectEditingMsg();
      break;
    case CPageItemIEController::kEditingEffectsEnds:
      HandleEndEffectEditingMsg();
      break;
    case CPageItemIEController::kLayerPreviewDrawn:
      break;
    case kPanBegins:
      UCursor::SetCursor(kPanCursor);
      break;
    case kPanned:
      AdjustScrollbars();
      break;
    case kZoomedIn:
    case kZoomedOut:
    case kZoomMarqueeEnds:
      AdjustScrollbars();
      // Zooming by hand ends fit to window; otherwise the next Size call would refit the image and
      // lose the chosen scale.
      mFitToWindow = 0;
      if (auto* scale = dynamic_cast<CScaleMenu*>(GetItem(kScaleItem)); scale != nullptr && mPreviewItem != nullptr)
        scale->SetTextValue(mPreviewItem->GetScale());
      mZoomDrag = false;
      break;
    case kZoomMarqueeBegins: {
      CTrackerRef tracker;
      EventDispatcher::GetTrackerRef(tracker);
      if (mPreviewItem != nullptr) UCursor::SetCursor(ZoomCursor(*mPreviewItem, tracker.IsMacOptionKeyDown()));
      // From here Track gives its events straight to the preview item, until one of the zoom
      // messages above clears the flag.
      mZoomDrag = true;
      break;
    }
    case kZoomMarqueeDragged:
      UCursor::SetCursor(kZoomInCursor);
      AdjustScrollbars();
      break;
    default:
      KelvanePalette::ListenToMessage(message, data);
      break;
  }
}

// At the scale limit in the asked direction the cursor shows that no further zoom is possible.
SInt32 PreviewTabDialog::ZoomCursor(const CPreviewItem& preview, bool zoomOut) {
  if (zoomOut) return preview.GetScale() > preview.GetMinScale() ? kZoomOutCursor : kNoZoomCursor;
  return preview.GetScale() < preview.GetMaxScale() ? kZoomInCursor : kNoZoomCursor;
}

// Items that are not text fields pass. A scale that passes is also applied here, so leaving the
// field has the same effect as confirming it. On failure the host shows the error, the failing
// field takes the focus with its text selected, and false is returned.
bool PreviewTabDialog::Verify(const CDialogItemRef* item) {
  auto* edit = dynamic_cast<const CTextEdit*>(item);
  if (edit == nullptr) return true;
  try {
    edit->Verify();
    if (item->GetItemID() == kScaleItem) HandleScaleEditItem();
    return true;
  } catch (const CTextEditError& error) {
    QZCall<qzslot::error14_showmessage>(SInt16(error.GetError()));
    if (auto* failing = dynamic_cast<CTextEdit*>(GetItem(error.GetItemID()))) {
      SetTarget(failing, true);
      failing->SelectAll();
    }
    return false;
  }
}

// Lays out from the outside in: the preview fills the tab less the scroll bar width, the scale
// field sits under it, and the buttons and horizontal bar follow to the right of the field. With a
// width of 15 and a local rectangle ending at 300 across and 400 down, the preview ends at 285 and
// 386.
void PreviewTabDialog::Size(SInt32 width, SInt32 height) {
  KelvanePalette::Size(width, height);
  CRect L;
  GetLocalRect(L);
  const SInt32 m = ScrollBarWidth();
  CRect P;
  if (mPreviewItem != nullptr) {
    mPreviewItem->GetBoundsRect(P);
    CRect wanted(P);
    wanted.bottom = L.bottom - m + 1;
    wanted.right = L.right - m;
    if (wanted.top != P.top || wanted.left != P.left || wanted.bottom != P.bottom || wanted.right != P.right) {
      mPreviewItem->SetBoundsRect(wanted);
      // P is read back because the scale field, buttons and horizontal bar below are all placed
      // from it.
      mPreviewItem->GetBoundsRect(P);
    }
  }
  if (CDialogItemRef* bar = GetItem(kVerticalScrollItem)) {
    double top = L.top;
    if (auto* tabbed = dynamic_cast<CTabbedDialogBoss*>(GetDialogBoss())) {
      CRect dock;
      tabbed->GetDockBoundsRect(dock);
      // In a tabbed boss the bar starts at the bottom of the dock: the 1 taken off here is added
      // again when the rectangle is made.
      top = dock.bottom - 1;
    }
    bar->SetBoundsRect(CRect(top + 1, L.right - m, L.bottom - m + 1, L.right + 1));
  }
  CRect S;
  if (auto* scale = dynamic_cast<CEditableListPopUp*>(GetItem(kScaleItem))) {
    scale->GetBoundsRect(S);
    scale->Move(SInt32(P.left + 2 - S.left), SInt32(P.bottom + 2 - S.top));
    scale->GetBoundsRect(S);
  }
  // The buttons are 19 wide and overlap by one pixel, from S.right + 2 to + 21 and from + 20 to +
  // 39, so their edges meet in a single line. The horizontal bar begins where the second one ends.
  if (CDialogItemRef* add = GetItem(kAddLayerItem))
    add->SetBoundsRect(CRect(P.bottom - 1, S.right + 2, P.bottom + m, S.right + 21));
  if (CDialogItemRef* place = GetItem(kPlaceItem))
    place->SetBoundsRect(CRect(P.bottom - 1, S.right + 20, P.bottom + m, S.right + 39));
  if (CDialogItemRef* bar = GetItem(kHorizontalScrollItem))
    bar->SetBoundsRect(CRect(P.bottom, S.right + 39, P.bottom + m + 1, P.right));
  if (auto* grow = dynamic_cast<CResizeItem*>(GetItem(kGrowItem))) grow->PositionGrowIcon(width + 1, height + 1);

  // The first call restores the saved view. Scale comes first, since the bars' maximums depend on
  // it; then the saved ratios become bar values, so 0.25 of a maximum of 120 gives 30; the offset
  // is taken from the bars last.
  if (IsFirstSizeCall()) {
    if (mPreviewItem != nullptr) {
      if (gPreviewScale == 0) {
        mFitToWindow = 1;
        mPreviewItem->SetScale(Screen2ImageScale(1));
      } else {
        mFitToWindow = 0;
        mPreviewItem->SetScale(gPreviewScale);
        // UpdatePreview below takes its scale from this field, so the saved scale must be in it by
        // then.
        if (auto* scale = dynamic_cast<CScaleMenu*>(GetItem(kScaleItem))) scale->SetTextValue(gPreviewScale);
      }
    }
    UpdatePreview();
    AdjustScrollbars();
    auto* vertical = dynamic_cast<CScrollbar*>(GetItem(kVerticalScrollItem));
    auto* horizontal = dynamic_cast<CScrollbar*>(GetItem(kHorizontalScrollItem));
    if (vertical != nullptr) vertical->SetValue(tolong(vertical->GetMaxValue() * gScrollRatio.y));
    if (horizontal != nullptr) horizontal->SetValue(tolong(horizontal->GetMaxValue() * gScrollRatio.x));
    SetOffsetFromScrollbars();
  } else if (mFitToWindow != 0) {
    // In fit mode a new tab size means a new scale, so the image is fitted again.
    ScaleImage(0);
  } else {
    AdjustScrollbars();
  }
}

// Bar values count in steps from 1: value 1 gives offset 0, and value 5 moves the content by minus
// four steps. Both axes are overwritten, so the offset ends up on whole steps.
void PreviewTabDialog::SetOffsetFromScrollbars() const {
  if (mPreviewItem == nullptr) return;
  CPoint offset = mPreviewItem->GetOffset();
  if (CDialogItemRef* bar = GetItem(kHorizontalScrollItem)) offset.x = double(1 - bar->GetValue()) * kScrollStep;
  if (CDialogItemRef* bar = GetItem(kVerticalScrollItem)) offset.y = double(1 - bar->GetValue()) * kScrollStep;
  mPreviewItem->SetOffset(offset);
}

// Sets each bar's range, increments and value from the preview's present offset. With a view of
// 300, content of 800 and an offset of -125, the content is a quarter of the way along its 500 of
// travel, so a bar with a maximum of 40 is set to 10.
void PreviewTabDialog::AdjustScrollbars() const {
  if (mPreviewItem == nullptr) return;
  const CPoint O = mPreviewItem->GetOffset();
  CRect V, C;
  mPreviewItem->GetBoundsRect(V);
  mPreviewItem->GetContentRect(C);
  struct Axis {
    SInt32 item;
    double view;
    double content;
    double offset;
  };
  const Axis axes[2] = {{kHorizontalScrollItem, V.Width(), C.Width(), O.x},
                        {kVerticalScrollItem, V.Height(), C.Height(), O.y}};
  for (const Axis& a : axes) {
    auto* bar = dynamic_cast<CScrollbar*>(GetItem(a.item));
    if (bar == nullptr) continue;
    // Content no larger than the view has nothing to scroll (and would
    // divide by zero below when both are as large).
    if (a.view >= a.content) {
      bar->SetNumberOfItems(0, 0);
    } else {
      const double w = a.content / kScrollStep;
      // One step less than the view, so that a page scroll keeps a strip of the old content in
      // sight.
      const double n = a.view / kScrollStep - 1;
      bar->SetNumberOfItems(SInt32(std::trunc(w)), SInt32(std::trunc(n)));
      // The floor of 1 keeps an arrow or page click moving when the content or view spans only a
      // few steps.
      bar->SetSmallIncrement(std::max<SInt32>(1, tolong(w / 10)));
      bar->SetLargeIncrement(std::max<SInt32>(1, tolong(n)));
      bar->SetValue(SInt32(std::trunc(bar->GetMaxValue() * -a.offset / (a.content - a.view))));
    }
    bar->Invalidate(-1);
  }
}

// Scales about the middle of the preview's bounds.
void PreviewTabDialog::ScaleImage(double scale) const {
  if (mPreviewItem == nullptr) return;
  CRect b;
  mPreviewItem->GetBoundsRect(b);
  ScaleImage(scale, CPoint((b.left + b.right) * 0.5, (b.top + b.bottom) * 0.5));
}

// A scale of 0 asks for fit to window and is remembered in mFitToWindow; any other value ends that
// mode. The field is filled from the preview's resulting scale, not from the argument, which may
// be 0 or have been altered by the item.
void PreviewTabDialog::ScaleImage(double scale, const CPoint& point) const {
  if (mPreviewItem == nullptr) return;
  mPreviewItem->SetScale(scale, point);
  mPreviewItem->SetDirty();
  AdjustScrollbars();
  mFitToWindow = scale == 0 ? 1 : 0;
  if (auto* field = dynamic_cast<CEditableListPopUp*>(GetItem(kScaleItem))) {
    const double current = mPreviewItem->GetScale();
    double v = 0;
    // Text that does not read as a number is left as it is, and an equal value is not rewritten,
    // which also stops SetTextValue and this method from calling each other over and over.
    if (field->GetTextValue(v) && v != current) {
      field->SetTextValue(current);
      field->Invalidate(0);
      if (field->IsTarget()) field->SelectAll();
    }
  }
}

// The drawer is attached first, because the preview's validity and the scale conversions are
// judged after it. Outside fit mode the scale is taken from the field; v starts at 0, which asks
// for a fit if no number can be read.
void PreviewTabDialog::UpdatePreview() const {
  if (mPreviewItem == nullptr) return;
  mPreviewItem->AttachPreviewDrawer(mController != nullptr ? mController->GetPreviewDrawer() : nullptr);
  if (mPreviewItem->IsValid()) {
    if (mFitToWindow != 0) {
      ScaleImage(0);
    } else {
      double v = 0;
      if (auto* field = dynamic_cast<CEditableListPopUp*>(GetItem(kScaleItem))) field->GetTextValue(v);
      ScaleImage(v);
    }
  }
  if (CDialogItemRef* field = GetItem(kScaleItem)) field->Enable(mPreviewItem->IsValid() ? 1 : 0);
  mPreviewItem->SetDirty();
  // Has the last word on whether the scale field is enabled when there is a controller: it goes by
  // HasImage.
  UpdatePanel();
}

// Both buttons stay disabled while effects are being edited, whatever the controller would allow.
void PreviewTabDialog::UpdatePanel() const {
  if (mController == nullptr) return;
  if (CDialogItemRef* field = GetItem(kScaleItem)) field->Enable(mController->HasImage() ? 1 : 0);
  if (CDialogItemRef* add = GetItem(kAddLayerItem))
    add->Enable(mController->CanAddLayer(CPageItem()) && !mEffectEditing ? 1 : 0);
  if (CDialogItemRef* place = GetItem(kPlaceItem))
    place->Enable(!mEffectEditing && mController->CanPlaceImage() ? 1 : 0);
}

void PreviewTabDialog::HandleImageChangedMsg() {
  auto* vertical = dynamic_cast<CScrollbar*>(GetItem(kVerticalScrollItem));
  auto* horizontal = dynamic_cast<CScrollbar*>(GetItem(kHorizontalScrollItem));
  // The ratios are taken before UpdatePreview, which resets the bars through ScaleImage.
  // Afterwards they are applied to the new maximums: a bar at 30 of 120 goes to 50 if the maximum
  // is now 200.
  const double rv = Ratio(vertical);
  const double rh = Ratio(horizontal);
  UpdatePreview();
  if (mPreviewItem != nullptr && mPreviewItem->IsValid()) {
    if (vertical != nullptr) vertical->SetValue(tolong(vertical->GetMaxValue() * rv));
    if (horizontal != nullptr) horizontal->SetValue(tolong(horizontal->GetMaxValue() * rh));
    SetOffsetFromScrollbars();
    // The new image may have another resolution, so the same on-screen limits become other image
    // scales: from 72 to 144 dpi they are halved.
    mPreviewItem->SetMinScale(Screen2ImageScale(kMinScreenScale));
    mPreviewItem->SetMaxScale(Screen2ImageScale(kMaxScreenScale));
    mPreviewItem->SetZoomStep(Screen2ImageScale(kZoomScreenStep));
  } else {
    AdjustScrollbars();
  }
}

void PreviewTabDialog::HandleImageDeletedMsg() {
  UpdatePreview();
  AdjustScrollbars();
}

void PreviewTabDialog::HandleBeginEffectEditingMsg() {
  mEffectEditing = true;
  UpdatePanel();
}

void PreviewTabDialog::HandleEndEffectEditingMsg() {
  mEffectEditing = false;
  UpdatePanel();
}

// Only marks updates as pending with the controller; no drawing is done here.
void PreviewTabDialog::DocumentHasChanged() { mController->SetPendingUpdates(true); }

void PreviewTabDialog::CurboxHasChanged() {
  mController->SetPendingUpdates(true);
  UpdatePanel();
}

void PreviewTabDialog::CurdocHasChanged() {
  if (KelvaneObj* obj = Obj()) obj->DocumentChanged();
  UpdatePanel();
}

void PreviewTabDialog::HandleScaleEditItem() {
  auto* field = dynamic_cast<CScaleMenu*>(GetItem(kScaleItem));
  // Nothing is scaled while the user is still typing, so a half-entered number does not make the
  // preview jump.
  if (field == nullptr || field->IsUserTyping()) return;
  double v = 0;
  (void)field->GetTextValue(v);
  // Text that is no number, such as a named first item, leaves the starting 0 and so fits the
  // image to the window.
  ScaleImage(v);
}

void PreviewTabDialog::HandleAddLayerItem() {
  mController->AddLayer(CPageItem());
  if (CDialogItemRef* preview = GetItem(kPreviewItem)) preview->Invalidate(0);
  if (CDialogItemRef* field = GetItem(kScaleItem)) field->Invalidate(-3);
}

void PreviewTabDialog::HandlePlaceItem() {
  if (KelvaneObj* obj = Obj()) obj->Save();
}

void PreviewTabDialog::DrawAfterScroll() const {
  if (mPreviewItem == nullptr) return;
  CTrackerRef tracker;
  EventDispatcher::GetTrackerRef(tracker);
  // The host has no preference for drawing the whole preview at once while
  // scrolling here; Option asks for it.
  const bool atOnce = tracker.IsMacOptionKeyDown();
  CPixelEngineDrawer* drawer = PixelEngineDrawer(mController);
  if (atOnce && drawer != nullptr) {
    // The drawer's mode is put back as it was found, as later drawing depends on it.
    const bool async = drawer->GetAsynchronousState();
    drawer->SetAsynchronousState(false);
    mPreviewItem->Draw();
    drawer->SetAsynchronousState(async);
  } else {
    mPreviewItem->Draw();
  }
}

// Changes only the horizontal offset. The vertical one is kept exactly, where
// SetOffsetFromScrollbars would round it to the other bar's whole step.
void PreviewTabDialog::HandleHorizontalScrollBar() {
  if (mPreviewItem == nullptr) return;
  CPoint offset = mPreviewItem->GetOffset();
  if (CDialogItemRef* bar = GetItem(kHorizontalScrollItem)) offset.x = double(1 - bar->GetValue()) * kScrollStep;
  mPreviewItem->SetOffset(offset);
  DrawAfterScroll();
}

void PreviewTabDialog::HandleVerticalScrollBar() {
  if (mPreviewItem == nullptr) return;
  CPoint offset = mPreviewItem->GetOffset();
  if (CDialogItemRef* bar = GetItem(kVerticalScrollItem)) offset.y = double(1 - bar->GetValue()) * kScrollStep;
  mPreviewItem->SetOffset(offset);
  DrawAfterScroll();
}

// Item numbers here must match the cases in HandleFlyOutMenuItem. Item 3 copies the state of the
// place button, so it follows UpdatePanel's rules, and item 5, the update by hand, is available
// only while automatic update (item 6) is off.
void PreviewTabDialog::UpdateFlyoutMenu(CFlyOutPopUp* menu) {
  if (menu == nullptr) return;
  menu->UnCheckAll();
  menu->EnableItem(1, mController->CanAddLayer(CPageItem()));
  CDialogItemRef* place = GetItem(kPlaceItem);
  menu->EnableItem(3, place != nullptr && place->IsEnabled());
  KelvaneObj* obj = Obj();
  const bool autoUpdate = obj != nullptr && obj->GetPreferences().GetAutoUpdateState();
  menu->CheckItem(6, autoUpdate);
  menu->EnableItem(5, !autoUpdate);
}

void PreviewTabDialog::HandleFlyOutMenuItem() {
  CFlyOutPopUp* menu = GetFlyOutMenu();
  KelvaneObj* obj = Obj();
  // Without a menu the value 0 matches no case, and only the panel is refreshed.
  switch (menu != nullptr ? menu->GetValue() : 0) {
    case 1:
      mController->AddLayer(CPageItem());
      break;
    case 3:
      if (obj != nullptr) obj->Save();
      break;
    case 5:
      mController->DoPendingUpdates(false);
      break;
    case 6:
      // Toggles the setting in the main object's own preferences record; UpdateFlyoutMenu reads it
      // back for the check mark.
      if (obj != nullptr) obj->GetPreferences().SetAutoUpdateState(!obj->GetPreferences().GetAutoUpdateState());
      UpdatePanel();
      break;
    case 8:
      OpenPreferenceDialog();
      break;
    default:
      break;
  }
  UpdatePanel();
}

void PreviewTabDialog::OpenPreferenceDialog() { OpenChildDialogBoss('xbs1', 'pref'); }

void PreviewTabDialog::BeginDrawHilitedWindow(bool) const {
  // Drawing is made synchronous for the duration of the hilited window drawing;
  // EndDrawHilitedWindow turns the asynchronous mode on.
  if (CPixelEngineDrawer* drawer = PixelEngineDrawer(mController)) drawer->SetAsynchronousState(false);
}

void PreviewTabDialog::EndDrawHilitedWindow(bool) const {
  if (CPixelEngineDrawer* drawer = PixelEngineDrawer(mController)) drawer->SetAsynchronousState(true);
}

// Null without a main object or when the boss found is not an EffectsDialogBoss; Track takes null
// to mean that no effects dialog wants the drag.
EffectsDialogBoss* PreviewTabDialog::OpenEffectsDialog() {
  KelvaneObj* obj = Obj();
  if (obj == nullptr) return nullptr;
  return dynamic_cast<EffectsDialogBoss*>(obj->GetDialogBoss(obj->GetDialogBossCommandID(kEffectsBoss, kEffectsDialogID)));
}

bool PreviewTabDialog::Track(CTrackerRef& tracker) {
  // A zoom drag in progress comes before everything else, so that its moves and release are not
  // taken for a layer drag.
  if (mZoomDrag && mPreviewItem != nullptr) return mPreviewItem->Track(tracker);
  if (mController == nullptr || !mController->HasImage() || mPreviewItem == nullptr) return CDialogRef::Track(tracker);
  CPoint pt;
  tracker.GetPoint(pt);
  ScreenToLocalPoint(pt);
  CRect bounds;
  mPreviewItem->GetBoundsRect(bounds);
  bool handled = false;
  if (tracker.DidButtonGoDown()) {
    // Forgets the target of an earlier drag, in case its button-up never came through here.
    mTrackingEffectsDialog = nullptr;
    if (mPreviewItem->IsEnabled() && bounds.Contains(pt)) {
      EffectsDialogBoss* effects = OpenEffectsDialog();
      const bool zoomMode =
          (QZCall<qzslot::system11_toolmode>() == kZoomToolMode && effects == nullptr) || tracker.IsMacControlKeyDown();
      // An effects dialog wins over zooming even with Control down, and zooming wins over dragging
      // a layer. With Option down none of the layer code runs and the event goes on to the base
      // class.
      if (effects != nullptr) {
        // The open effects dialog turns the drag into its effect's angle and
        // distance.
        mTrackingEffectsDialog = effects;
        effects->EffectTracking(tracker, mPreviewItem);
        handled = true;
      } else if (zoomMode) {
        mPreviewItem->BeginZoomDrag(pt);
        handled = true;
      } else if (!tracker.IsMacOptionKeyDown()) {
        handled = mController->StartDragLayer(mPreviewItem->GetContentPoint(pt));
      }
    }
  } else if (tracker.DidMouseMoveWhileDown()) {
    // The target chosen at button-down keeps the whole drag; the bounds are not tested again, so
    // the pointer may leave the preview.
    if (mTrackingEffectsDialog != nullptr) {
      mTrackingEffectsDialog->EffectTracking(tracker, mPreviewItem);
      handled = true;
    } else if (mController->DragLayer(mPreviewItem->GetContentPoint(pt))) {
      mPreviewItem->Draw();
      handled = true;
    }
  } else if (tracker.DidButtonGoUp()) {
    if (mTrackingEffectsDialog != nullptr) {
      // The dialog gets the release as well, before its pointer is dropped below.
      mTrackingEffectsDialog->EffectTracking(tracker, mPreviewItem);
      handled = true;
    } else if (mController->EndDragLayer()) {
      mPreviewItem->Draw();
      handled = true;
    }
    mTrackingEffectsDialog = nullptr;
  }
  // What was not handled goes to the base class, so clicks outside the preview still reach the
  // other items.
  return handled ? true : CDialogRef::Track(tracker);
}

bool PreviewTabDialog::AdjustCursor(CTrackerRef& tracker) {
  if (mController == nullptr || !mController->HasImage() || mPreviewItem == nullptr || !mPreviewItem->IsEnabled())
    return CDialogRef::AdjustCursor(tracker);
  CPoint pt;
  tracker.GetPoint(pt);
  ScreenToLocalPoint(pt);
  CRect bounds;
  mPreviewItem->GetBoundsRect(bounds);
  if (!bounds.Contains(pt)) return CDialogRef::AdjustCursor(tracker);
  // Follows the test in Track, but goes by the dialog that is tracking a drag instead of asking
  // for the effects dialog again.
  const bool zoomMode =
      (QZCall<qzslot::system11_toolmode>() == kZoomToolMode && mTrackingEffectsDialog == nullptr) ||
      tracker.IsMacControlKeyDown();
  if (zoomMode) {
    UCursor::SetCursor(ZoomCursor(*mPreviewItem, tracker.IsMacOptionKeyDown()));
    return true;
  }
  // Must come before the test for Option alone, which would also match and show the pan cursor.
  if (tracker.IsMenuKeyDown() && tracker.IsMacOptionKeyDown()) {
    UCursor::SetArrow();
    return true;
  }
  if (tracker.IsMacOptionKeyDown()) {
    UCursor::SetCursor(kPanCursor);
    return true;
  }
  return CDialogRef::AdjustCursor(tracker);
}
