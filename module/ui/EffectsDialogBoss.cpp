/*
 * Runs one editing session on the chosen layers' effects, from the opening of the window to its
 * closing. The constructors meet in SetUp, which tells the controller that editing begins, loads
 * the working settings and then copies each active layer's settings into a map; the destructor
 * ends the session. The tabs read and write the one working copy held here. ResetEffects sends the
 * saved map back through the controller and reloads the working copy from it. ChangeTab confines
 * the drawing to the part of the window above the shared buttons.
 */
#include "module/ui/EffectsDialogBoss.h"

#include "dialogs/CDialogItemRef.h"
#include "dialogs/CTabStrip.h"
#include "dialogs/URegistrar.h"
#include "foundation/CRect.h"
#include "foundation/DrawingGuards.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/ui/EffectTabs.h"
#include "module/ui/EffectsTabDialog.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"

namespace {

std::string WindowTitle() {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? obj->GetStringByIndex(EffectsDialogBoss::kTitleStrings, EffectsDialogBoss::kTitleIndex)
                        : std::string();
}

CPageItemIEController* Controller() {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? obj->GetPageItemIEController() : nullptr;
}

}  // namespace

LHandleStream* EffectsDialogBoss::GetBossStream() {
  auto* s = new LHandleStream(LStream::kHostEndian);
  *s << UInt32(OuterShadowTabDialog::kClassID) << WindowTitle() << SInt32(4) << UInt32(InnerShadowTabDialog::kClassID)
     << UInt32(OuterGlowTabDialog::kClassID) << UInt32(InnerGlowTabDialog::kClassID)
     << UInt32(BevelEmbossTabDialog::kClassID);
  // The constructors read this stream from its beginning, so the marker must go back after the
  // writes have moved it to the end.
  s->SetMarker(0, LStream::kFromStart);
  return s;
}

// Among the dialog bosses and the host-bound bosses only: its tabs cannot
// be torn off, so no palette is ever made from this class as a tabbed boss.
void EffectsDialogBoss::RegisterClass() { TXDialogBossRegistrar<EffectsDialogBoss>::Register(); }

EffectsDialogBoss::EffectsDialogBoss(LStream*) : EffectsDialogBoss(std::unique_ptr<LHandleStream>(GetBossStream())) {}

// The stream is held by the parameter, which outlives both base initialisers. The two bases read
// the same stream one after the other, so the order in which they are built decides what each of
// them finds.
EffectsDialogBoss::EffectsDialogBoss(std::unique_ptr<LHandleStream> bossStream)
    : CDialogBoss(bossStream.get()), XModalTabbedDialogBoss(bossStream.get()) {
  SetUp();
}

EffectsDialogBoss::EffectsDialogBoss(LHandleStream& bossStream, bool)
    : CDialogBoss(&bossStream), XModalTabbedDialogBoss(&bossStream) {
  SetUp();
}

void EffectsDialogBoss::SetUp() {
  mPreviewState = true;
  mUpdateCanvasSize = false;
  mEffectSettings = std::make_unique<CEffectSettings>();
  mController = Controller();
  // Without a controller the session is never begun, and the working settings stay as
  // default-constructed. The titles and tab classes are still set up before the early return
  // below.
  if (mController != nullptr) mController->BeginEditingEffects();
  TRegistrar<OuterShadowTabDialog>::Register();
  TRegistrar<InnerShadowTabDialog>::Register();
  TRegistrar<OuterGlowTabDialog>::Register();
  TRegistrar<InnerGlowTabDialog>::Register();
  TRegistrar<BevelEmbossTabDialog>::Register();
  CDialogBoss::SetTitle(WindowTitle());
  if (mController == nullptr) return;
  SetEffectSettings(mController->GetEffects());
  // The map holds copies, so live edits to the layers cannot change them. A layer for which the
  // controller returns null gets no entry, and ResetEffects then passes nothing for it.
  for (const CLayerID& id : mController->GetActiveLayers())
    if (const CEffectSettings* s = mController->GetEffects(id)) mOriginalEffects.emplace(id, *s);
}

EffectsDialogBoss::~EffectsDialogBoss() {
  if (mController != nullptr) mController->EndEditingEffects();
}

void EffectsDialogBoss::Init(LStream& stream) {
  XModalTabbedDialogBoss::Init(stream);
  if (CTabDock* dock = GetTabDock()) dock->AllowTearOffTabs(false);
}

void EffectsDialogBoss::Init() {
  LHandleStream empty(LStream::kHostEndian);
  Init(empty);
}

// Tabs often edit the object that GetEffectSettings returned and hand the same object back. The
// address test skips that copy onto itself.
void EffectsDialogBoss::SetEffectSettings(const CEffectSettings& settings) {
  if (mEffectSettings.get() != &settings) *mEffectSettings = settings;
}

void EffectsDialogBoss::ResetEffects() {
  if (mController == nullptr) return;
  // The second argument is the one that live applies fill from the update-canvas-size flag, so
  // true lets the canvas follow the restored effects.
  mController->SetEffects(mOriginalEffects, true);
  SetEffectSettings(mController->GetEffects());
}

void EffectsDialogBoss::ChangeTab(SInt32 index) {
  // This is the outgoing tab, and its bounds must be read before the change. After the change only
  // the rectangles are used, not the tab. With an edge at 300 in a tab 400 high, r covers 0 to 300
  // and below covers 300 to 400.
  auto* tab = dynamic_cast<EffectsTabDialog*>(GetDialogRef());
  CDialogItemRef* edge = tab != nullptr ? tab->GetItem(EffectsTabDialog::kRedrawEdgeItem) : nullptr;
  if (tab == nullptr || edge == nullptr) {
    XModalTabbedDialogBoss::ChangeTab(index);
    return;
  }
  // Only the part of the window above item 4 (the tabs' shared buttons lie
  // below it) is drawn while the tabs change.
  CRect r, edgeBounds;
  tab->GetLocalRect(r);
  edge->GetBoundsRect(edgeBounds);
  CRect below = r;
  below.top = edgeBounds.top;
  r.bottom = edgeBounds.top;
  {
    CSavePort port(GetWindowRef());
    CSaveClip clip(static_cast<const Rect&>(r));
    XModalTabbedDialogBoss::ChangeTab(index);
  }
  // What lies below stays as it is drawn: it is not left to the update
  // that the change asked for.
  if (GetWindowRef() != nullptr && !below.IsEmpty()) ValidWindowRect(GetWindowRef(), below);
}

bool EffectsDialogBoss::EffectTracking(CTrackerRef& tracker, const CPreviewItem* preview) {
  auto* tab = dynamic_cast<EffectsTabDialog*>(GetDialogRef());
  return tab != nullptr && tab->EffectTracking(tracker, preview);
}
