/*
 * Carries out what the effect tabs have in common: moving edits from dialog items to the working
 * settings and on to the layers. A derived tab's InitSelf calls the base first, which finds the
 * controller and the dialog boss or throws; the item handling after it relies on both. Edits reach
 * ApplyEffects, which stores them in the boss and, while preview is on, also sends them to the
 * controller. The boss holds the settings, preview state and canvas flag, so these carry over from
 * tab to tab. Close settles what the layers finally show.
 */
#include "module/ui/EffectsTabDialog.h"

#include <cmath>

#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogItemRef.h"
#include "dialogs/CFrame.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CPreviewItem.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/CTrackerRef.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "module/ui/EffectsDialogBoss.h"
#include "module/ui/Preferences.h"

// The index is the menu item, and the order follows the menu, not the mode numbers: item 4 gives
// mode 7 and item 13 gives mode 1. Items 3, 9, 12 and 17 hold mode 17.
const TBlendMode gBlendMenuMap[22] = {
    TBlendMode(0),  TBlendMode(0),  TBlendMode(9),  TBlendMode(17), TBlendMode(7),  TBlendMode(8),
    TBlendMode(10), TBlendMode(12), TBlendMode(11), TBlendMode(17), TBlendMode(13), TBlendMode(14),
    TBlendMode(17), TBlendMode(1),  TBlendMode(2),  TBlendMode(15), TBlendMode(16), TBlendMode(17),
    TBlendMode(3),  TBlendMode(4),  TBlendMode(5),  TBlendMode(6),
};

namespace {

constexpr UInt32 kModalBossClass = 'xbs1';
constexpr UInt32 kNameStyleDialogClass = 'nstl';
constexpr UInt32 kStylesDialogClass = 'styl';
constexpr SInt32 kNameStyleFieldItem = 4;
// Radians per degree, as the drag computes its offsets.
constexpr double kRadiansPerDegree = 0.01745329252;

// The effect-style store, null when there is none or it cannot be had (no
// preference file to keep it in): the tab then offers no styles.
TStyleObj<CEffectSettings>* Styles() {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  if (obj == nullptr) return nullptr;
  try {
    return obj->GetStyles();
  } catch (const CException&) {
    return nullptr;
  }
}

const Preferences& CurrentPreferences() {
  // Static, so that the returned reference stays valid after the call when there is no main
  // object.
  static const Preferences kDefaults;
  const KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? obj->GetPreferences() : kDefaults;
}

// Raises the dialog's update-canvas-size flag for its lifetime and puts the
// former value back, also when the work in between throws.
class CanvasFlagScope {
public:
  // Scopes may nest: Verify raises the flag, and an Apply inside it may raise it again. The inner
  // scope then restores true and the outer one the value from before both.
  explicit CanvasFlagScope(EffectsDialogBoss* boss) : mBoss(boss) {
    if (mBoss == nullptr) return;
    mSaved = mBoss->GetUpdateCanvasSize();
    mBoss->SetUpdateCanvasSize(true);
  }
  ~CanvasFlagScope() {
    if (mBoss != nullptr) mBoss->SetUpdateCanvasSize(mSaved);
  }
  // A copy would restore the flag a second time, at the end of its own lifetime.
  CanvasFlagScope(const CanvasFlagScope&) = delete;
  CanvasFlagScope& operator=(const CanvasFlagScope&) = delete;

private:
  EffectsDialogBoss* mBoss;
  bool mSaved = false;
};

}  // namespace

EffectsTabDialog::EffectsTabDialog(OpaqueWindowPtr* window) : CDialogRef(window), mDragAnchor(0, 0) {
  SetDialogFont(kYORMApplicationFont);
}

EffectsTabDialog::EffectsTabDialog(LStream* stream) : CDialogRef(stream), mDragAnchor(0, 0) {
  SetDialogFont(kYORMApplicationFont);
}

EffectsTabDialog::~EffectsTabDialog() { ReleaseFlyOutMenu(); }

void EffectsTabDialog::ReleaseFlyOutMenu() {
  // The tab made its fly-out menu and owns it.
  CFlyOutPopUp* menu = mFlyOutMenu;
  // The field is cleared before the delete. Destroy and the destructor both come here, and the
  // second call then deletes a null pointer, which does nothing.
  mFlyOutMenu = nullptr;
  delete menu;
}

double EffectsTabDialog::AdjustValueForUI(double value) {
  const Preferences& prefs = CurrentPreferences();
  const double preview = prefs.GetPreviewResolution();
  // A record without a preview resolution shows the value as it is.
  if (!(preview > 0)) return double(tolong(value));
  return double(tolong(double(prefs.GetOutputResolution()) / preview * value));
}

// The way back from the field: at 300 and 72, a typed 42 becomes 42 * 72 / 300 = 10.08 preview
// pixels, which AdjustValueForUI shows as 42 again. The result is not rounded, since rounding it
// to 10 would lose the exact figure typed.
double EffectsTabDialog::NormalizeValue(double value) {
  const Preferences& prefs = CurrentPreferences();
  const double output = prefs.GetOutputResolution();
  // A record without an output resolution leaves the value as it is.
  if (!(output > 0)) return double(tolong(value));
  return double(tolong(value)) * prefs.GetPreviewResolution() / output;
}

// The y axis points down and dx is negated. A drag of (10, 10) gives 135 degrees and a distance of
// 14.14; (0, -5) gives -90, which is brought to 270.
void EffectsTabDialog::DragToAngleAndDistance(double dx, double dy, double& angle, double& distance) {
  // The length of (dx, dy), and the direction the shadow lies in seen from
  // the layer, turned so that 0 points left and 90 down; atan2 also covers
  // a drag straight up or down (dx = 0).
  distance = std::hypot(dx, dy);
  // With no offset there is no direction. Without this return, atan2(0, -0.0) would yield 180
  // degrees instead of 0.
  if (dx == 0 && dy == 0) {
    angle = 0;
    return;
  }
  // Degrees from radians exactly: the effect keeps whole degrees by
  // truncation, so 90 must not come out as 89.9999999.
  double a = std::atan2(dy, -dx) * (180.0 / 3.14159265358979323846);
  a = std::round(a * 1e9) / 1e9;
  if (a < 0) a += 360;
  if (a >= 360) a -= 360;
  angle = a;
}

PixelMode EffectsTabDialog::PreferencesPixelMode() { return CurrentPreferences().GetPixelMode(); }

CLayerEffectsCollection* EffectsTabDialog::GetLayerEffects() const {
  const CEffectSettings* s = GetEffectSettings();
  return s != nullptr ? s->GetLayerEffects() : nullptr;
}

// Derived tabs call this before their own set-up and then use mController without a null test, so
// a missing controller or boss has to throw here.
void EffectsTabDialog::InitSelf() {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  mController = obj != nullptr ? obj->GetPageItemIEController() : nullptr;
  if (mController == nullptr) throw CException("CPageItemIEController is nil (EffectsTabDialog::InitSelf)", 0);
  mEffectsBoss = dynamic_cast<EffectsDialogBoss*>(GetDialogBoss());
  if (mEffectsBoss == nullptr) throw CException("EffectsDialogBoss is nil (EffectsTabDialog::InitSelf)", 0);
  SetFlyOutMenu(new CFlyOutPopUp(this, kFlyOutMenuID));
  mIsDestroyed = false;
  SetDefaultItem(GetItem(kOKItem));
  SetCancelItem(GetItem(kCancelItem));
  mPanelFrame = GetPanelFrame();
  if (CDialogItemRef* item = GetItem(kEnableItem)) item->AddListener(this);
  // The check box takes its state from the boss, because preview may have been switched off while
  // another tab was shown.
  if (CDialogItemRef* item = GetItem(kPreviewItem)) {
    item->AddListener(this);
    item->SetValue(mEffectsBoss->GetPreviewState() ? 1 : 0);
  }
  UpdateFlyOutMenu();
}

// Derived tabs handle their own items first and then pass the message on to this method. The
// fly-out menu is tested before the two check boxes, and other senders are ignored.
void EffectsTabDialog::ListenToMessage(SInt32 message, void* parameter) {
  if (message != kYORMItemHitMessage || parameter == nullptr) return;
  auto* item = static_cast<CDialogItemRef*>(parameter);
  CFlyOutPopUp* menu = GetFlyOutMenu();
  if (menu != nullptr && item == static_cast<CDialogItemRef*>(menu)) {
    HandleFlyOutMenuItem();
    return;
  }
  if (item == GetItem(kPreviewItem)) ActivatePreview(item->GetValue() == 1);
  else if (item == GetItem(kEnableItem)) ActivateEffect(item->GetValue() == 1);
}

// The flag goes up first, so that a Verify arriving during the teardown returns true at once and
// applies nothing.
void EffectsTabDialog::Destroy() {
  mIsDestroyed = true;
  ReleaseFlyOutMenu();
  CDialogRef::Destroy();
}

bool EffectsTabDialog::Verify() { return Verify(GetTarget()); }

// Checks one edit field and, when its value is good, applies it with the canvas flag raised. A bad
// value shows its message, selects the text of the field named by the error and returns false,
// with nothing applied. Items other than edit fields pass unchecked.
bool EffectsTabDialog::Verify(const CDialogItemRef* item) {
  if (mIsDestroyed) return true;
  CanvasFlagScope flag(mEffectsBoss);
  const auto* field = dynamic_cast<const CTextEdit*>(item);
  if (field == nullptr) return true;
  try {
    field->Verify();
  } catch (const CTextEditError& error) {
    QZCall<qzslot::error14_showmessage>(SInt16(error.GetError()));
    if (auto* bad = dynamic_cast<CTextEdit*>(GetItem(error.GetItemID()))) {
      SetTarget(bad, true);
      bad->SelectAll();
    }
    return false;
  }
  Apply(field->GetItemID());
  return true;
}

// Cancel puts the saved settings back. OK needs to send the working settings only when preview is
// off, because with preview on ApplyEffects has already sent the edits. Both happen before the
// base closes the dialog.
void EffectsTabDialog::Close(bool cancelled) {
  if (mEffectsBoss != nullptr) {
    if (cancelled) {
      mEffectsBoss->ResetEffects();
    } else if (!mEffectsBoss->GetPreviewState() && mController != nullptr) {
      if (const CEffectSettings* s = GetEffectSettings()) mController->SetEffects(*s, true);
    }
  }
  CDialogRef::Close(cancelled);
}

CEffectSettings* EffectsTabDialog::GetEffectSettings() const {
  return mEffectsBoss != nullptr ? mEffectsBoss->GetEffectSettings() : nullptr;
}

void EffectsTabDialog::SetEffectSettings(const CEffectSettings& settings) {
  if (mEffectsBoss != nullptr) mEffectsBoss->SetEffectSettings(settings);
}

// The working copy is updated even with preview off; that is how edits survive until preview
// returns or OK is chosen.
void EffectsTabDialog::ApplyEffects(const CEffectSettings& settings) {
  if (mEffectsBoss != nullptr && mController != nullptr && mEffectsBoss->GetPreviewState())
    mController->SetEffects(settings, mEffectsBoss->GetUpdateCanvasSize());
  SetEffectSettings(settings);
}

void EffectsTabDialog::ApplyWithCanvasFlag(const CEffectSettings& settings) {
  CanvasFlagScope flag(mEffectsBoss);
  ApplyEffects(settings);
}

void EffectsTabDialog::ApplyItemWithCanvasFlag(SInt32 item) {
  CanvasFlagScope flag(mEffectsBoss);
  Apply(item);
}

// Derived tabs fill their items first and call this last, since it sends the working settings to
// the layers. A target is chosen only if the effect is on and none is set, so a reload does not
// move the user out of a field.
void EffectsTabDialog::InitSettings() {
  CDialogItemRef* enable = GetItem(kEnableItem);
  if (enable != nullptr && enable->GetValue() == 1 && GetTarget() == nullptr) {
    CDialogItemRef* next = GetNextTarget();
    SetTarget(next, true);
    if (auto* field = dynamic_cast<CTextEdit*>(next)) field->SelectAll();
  }
  if (CEffectSettings* s = GetEffectSettings()) ApplyWithCanvasFlag(*s);
}

void EffectsTabDialog::ActivatePreview(bool on) {
  if (mEffectsBoss == nullptr) return;
  mEffectsBoss->SetPreviewState(on);
  if (mController == nullptr) return;
  if (on) {
    if (const CEffectSettings* s = GetEffectSettings()) mController->SetEffects(*s, true);
  } else {
    // The layers show no effects while preview is off; the working settings
    // keep the edits.
    mController->SetEffects(CEffectSettings(), false);
  }
}

// Derived Apply methods ask this before touching the settings. The base accepts each item; an
// override can refuse some.
bool EffectsTabDialog::IsEditItemInRange(SInt32) const { return true; }

void EffectsTabDialog::EnablePanelItem(SInt32 id, bool on) {
  if (CDialogItemRef* item = GetItem(id)) item->Enable(on ? 1 : 0);
}

// The loop stops short of the last item, the panel frame: with 30 items it covers 6 to 29. It goes
// through the virtual EnablePanelItem, so that a tab can decide for single items.
void EffectsTabDialog::EnablePanelItems(bool on) {
  const SInt32 n = GetItemCount();
  for (SInt32 id = kFirstPanelItem; id < n; ++id) {
    EnablePanelItem(id, on);
    if (CDialogItemRef* item = GetItem(id)) item->Invalidate(0);
  }
}

// For tabs whose effect has no angle. The false makes EffectTracking skip the apply, so a drag in
// the preview changes nothing there.
bool EffectsTabDialog::SetAngleAndDistance(CEffectSettings&, double, double) { return false; }

void EffectsTabDialog::GetAngleAndDistance(const CEffectSettings&, double& angle, double& distance) const {
  angle = 0;
  distance = 0;
}

void EffectsTabDialog::KnockOutApplyItem() const {
  if (mPanelFrame != nullptr) mPanelFrame->SetAlternateControlTitle(kEnableItem);
}

void EffectsTabDialog::UpdateFlyOutMenu() {
  CFlyOutPopUp* menu = GetFlyOutMenu();
  if (menu == nullptr) return;
  // Removal runs from the end, because taking out an item moves up those behind it. Only the two
  // fixed items remain; the separator then becomes item 3 and the first style item 4, as
  // HandleFlyOutMenuItem expects. Without styles no separator is added.
  for (SInt32 i = menu->CountItems(); i > kEditStylesMenuItem; --i) menu->RemoveItem(i);
  TStyleObj<CEffectSettings>* styles = Styles();
  if (styles == nullptr) return;
  for (SInt32 i = 0; i < styles->GetStyleCount(); ++i) {
    if (i == 0) menu->AppendSeparatorItem();
    menu->AppendItem(styles->GetStyle(i).GetName());
  }
}

void EffectsTabDialog::HandleFlyOutMenuItem() {
  CFlyOutPopUp* menu = GetFlyOutMenu();
  // Verifying first commits the field being edited, so that a new style includes it. A bad value
  // stops the command.
  if (menu == nullptr || !Verify()) return;
  const SInt32 v = menu->GetValue();
  menu->CheckItem(v, false);
  if (v == kNewStyleMenuItem) {
    OpenChildDialogBoss(kModalBossClass, kNameStyleDialogClass);
    return;
  }
  if (v == kEditStylesMenuItem) {
    OpenChildDialogBoss(kModalBossClass, kStylesDialogClass);
    return;
  }
  TStyleObj<CEffectSettings>* styles = Styles();
  // Item 4 gives index 0 and item 6 gives index 2, while the separator at 3 gives -1.
  const SInt32 index = v - kFirstStyleMenuItem;
  // The separator, or a style the store no longer has: nothing to load.
  if (styles == nullptr || index < 0 || index >= styles->GetStyleCount()) return;
  const CEffectSettings s = styles->GetStyle(index);
  // The style must be in the working copy before InitSettings runs, as the items are filled from
  // there.
  SetEffectSettings(s);
  InitSettings();
  ApplyWithCanvasFlag(s);
}

void EffectsTabDialog::ChildDialogBossIsClosing(CDialogBoss* child) {
  CDialogRef* ref = child != nullptr ? child->GetDialogRef() : nullptr;
  // A child without a dialog gets kind 0, which matches neither branch, so ref is not null where
  // it is used below.
  const UInt32 kind = ref != nullptr ? ref->GetClassID() : 0;
  if (kind == kNameStyleDialogClass) {
    TStyleObj<CEffectSettings>* styles = Styles();
    auto* field = dynamic_cast<CTextEdit*>(ref->GetItem(kNameStyleFieldItem));
    const CEffectSettings* working = GetEffectSettings();
    if (field != nullptr && styles != nullptr && working != nullptr) {
      // The name and the unscaling are put on a copy, so the working settings being edited keep
      // their own name and scale.
      CEffectSettings s(*working);
      s.SetName(field->GetText());
      if (mController != nullptr) mController->UnScaleEffects(&s);
      styles->SetStyle(s);
      styles->Save();
    }
  } else if (kind == kStylesDialogClass) {
    InitSettings();
  }
  UpdateFlyOutMenu();
}

// Turns a drag in the preview into an angle and distance. The press records the anchor and the
// starting offset, each move is measured from those two, and the release applies once more with
// the canvas flag raised. Since moves do not change the anchor or the offset, rounding does not
// build up during the drag.
bool EffectsTabDialog::EffectTracking(CTrackerRef& tracker, const CPreviewItem* preview) {
  if (preview == nullptr) return false;
  CPoint p;
  tracker.GetPoint(p);
  // The point goes from screen to dialog coordinates and then to the preview's content, so that
  // anchor and moves are compared in the same space.
  if (CDialogRef* dialog = preview->GetDialogRef()) dialog->ScreenToLocalPoint(p);
  p = preview->GetContentPoint(p);
  CEffectSettings* s = GetEffectSettings();
  if (s == nullptr) return false;
  if (tracker.DidButtonGoDown()) {
    mDragAnchor = p;
    double a = 0, d = 0;
    GetAngleAndDistance(*s, a, d);
    // The inverse of DragToAngleAndDistance, cut to whole pixels: 135 degrees at distance 100
    // gives (70, 70). Moving the mouse 10 to the right then makes (80, 70), which is about 138.8
    // degrees at distance 106.3. Starting from the present offset keeps the shadow from jumping to
    // the mouse.
    mDragOffsetX = tolong(std::trunc(-std::cos(a * kRadiansPerDegree) * d));
    mDragOffsetY = tolong(std::trunc(std::sin(a * kRadiansPerDegree) * d));
  } else if (tracker.DidMouseMoveWhileDown()) {
    const double dx = double(mDragOffsetX) + (p.x - mDragAnchor.x);
    const double dy = double(mDragOffsetY) + (p.y - mDragAnchor.y);
    double angle = 0, distance = 0;
    DragToAngleAndDistance(dx, dy, angle, distance);
    if (SetAngleAndDistance(*s, angle, distance)) ApplyEffects(*s);
  } else if (tracker.DidButtonGoUp()) {
    ApplyWithCanvasFlag(*s);
  }
  return false;
}
