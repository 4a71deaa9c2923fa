// The dialog-manager callbacks the base installs at set-up.  The host sends
// them every message of the life of the module's windows and of the tabs a
// module adds to host dialogs.  `hzwmain` builds each window's host-bound
// boss through the class registry at the set-up message, binds it to the
// command that opened the window, gives it the host's window and its saved
// state when the window exists, forwards the host's messages to it, and at
// the close message saves its state and takes it down.  Nothing here throws
// out of a callback.

#include "host/QZDialogCallbacks.h"

#include <cstring>
#include <memory>
#include <set>

#include "dialogs/CDialogRef.h"
#include "dialogs/DialogHost.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/XDialogBoss.h"
#include "dialogs/ZelvoFilterObj.h"
#include "foundation/Alerts.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LHandleStream.h"
#include "foundation/StringUtils.h"
#include "host/QZBoxRecord.h"
#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZControlsHost.h"
#include "host/QZDocuments.h"
#include "host/QZEntry.h"
#include "host/QZHelpers.h"
#include "host/QZPages.h"
#include "host/QZSetup.h"
#include "host/qzObj.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"

using namespace qzslot;

// While true, a window opened by a tab command is switched to that command's tab once its boss is
// initialised.
bool gMakeSureTheCurrenTabGetsSet = true;

HZWDialogTab::~HZWDialogTab() = default;

namespace {

// The records attached to windows and not yet deleted: a boss deleted
// elsewhere is taken out of them, so no message reaches a dead boss.
std::set<wapDataInfo*>& LiveRecords() {
  // Built on first use. The set holds the pointers but does not free them: DeleteRecord does both
  // the removal and the delete.
  static std::set<wapDataInfo*> sRecords;
  return sRecords;
}

constexpr SInt32 kFloatingDialogID = 29900;
constexpr SInt32 kModalDialogDialogID = 29800;

// ---------------------------------------------------------------------------
// What the dialog toolkit asks of the host.

class QZDialogHost : public IDialogHost {
public:
  bool ManagesKeyboardFocus(OpaqueWindowPtr* window) const override {
    return QZCall<info1_focuswindow>(static_cast<QZWindowRef>(window)) == 1;
  }
  bool IsHostDialogWindow(OpaqueWindowPtr* window) const override {
    return QZCall<info2_hostwindow>(static_cast<QZWindowRef>(window)) == 1;
  }
  OpaqueWindowPtr* GetWindowWithKeyboardFocus() const override {
    QZWindowRef window = nullptr;
    QZCall<screen16_focuswindow>(&window);
    return static_cast<OpaqueWindowPtr*>(window);
  }
  void SetWindowWithKeyboardFocus(OpaqueWindowPtr* window) override {
    QZCall<screen17_setfocus>(static_cast<QZWindowRef>(window));
  }
  bool ReleaseHostDialogFocus(OpaqueWindowPtr* focusWindow) override {
    SInt32 dialog = 0;
    // A window that belongs to no dialog, or a dialog that cannot be entered, has nothing to
    // object with, so the focus counts as released.
    if (QZCall<hzcore16_dialogofwindow>(static_cast<QZWindowRef>(focusWindow), 0, &dialog) != 0) return true;
    if (QZCall<hzcore5_begin>(dialog) != 0) return true;
    // Starts as consent, so a host that writes nothing lets the focus go. The question is put
    // between begin and end, which must stay paired.
    SInt32 mayLeave = 1;
    QZCall<hzcore41_mayleave>(-1, 0, &mayLeave);
    QZCall<hzcore6_end>();
    return mayLeave != 0;
  }
  bool MouseDownGoesToToolkit() const override {
    // Without the service the toolkit takes the click; with it, a flag left at 0 gives the click
    // to the host.
    if (!QZHasService<hzdev53_mousedown>()) return true;
    UInt8 flag = 0;
    QZCall<hzdev53_mousedown>(&flag);
    return flag != 0;
  }
  OpaqueWindowPtr* GetFrontmostHostWindow() const override {
    QZWindowRef window = nullptr;
    QZCall<screen6_frontmost>(&window);
    return static_cast<OpaqueWindowPtr*>(window);
  }
  UInt32 GetDeveloperID() const override {
    return qzobj != nullptr ? qzobj->GetDeveloperID() : IDialogHost::GetDeveloperID();
  }
  SInt16 GetModuleResourceFile() const override { return myqzresfnum; }
  UInt32 GetLanguage() const override { return qzobj != nullptr ? UInt32(qzobj->XGetLanguage()) : 0; }
  void SaveTabbedWindowList() override {
    if (qzobj != nullptr) qzobj->SaveTabbedWindowList();
  }
};

// ---------------------------------------------------------------------------
// What host-bound bosses ask of the host.

class QZHostBoundServices : public IHostBoundServices {
public:
  SInt16 GetFrontDocument() override { return qzutil::mygetcurdoc(); }
  SInt32 GetSelectedBox() override {
    SInt32 box = 0;
    qzutil::yorm_qzget_curbox(&box);
    return box;
  }
  bool IsMultipleSelection(SInt32 box) override { return qzutil::ismultselect(box); }
  bool IsGroup(SInt32 box) override { return QZCall<info4_isgroup>(box) != 0; }
  Handle GetBoxesInGroup(SInt32 box) override {
    SInt16 count = 0;
    return boxesingroup(box, &count);
  }
  SInt32 GetDocumentValue() override { return QZCall<doc8_doccount>(); }
  bool HasDocumentWindow() override { return qzutil::GetCurrentDocumentWindowPtr() != nullptr; }
  SInt16 GetToolMode() override { return SInt16(QZCall<system11_toolmode>()); }
  bool InMasterPageMode() override { return qzutil::inmasterpagemode(); }
  SInt16 GetSpread(SInt32 box) override { return qzutil::getspread(box); }
  SInt16 GetItemsOnSpread(SInt16 spread) override { return qzutil::itemsonspread(spread, false, true); }
  bool CanHoldPicture(SInt32 box) override { return QZCall<info7_ispicture>(box) != 0; }
  bool IsEmptyPictureBox(SInt32 box) override { return EMPTYPICTBOX(box) != 0; }
  bool IsOwnImage(SInt32 box) override { return qzobj != nullptr && qzobj->IsQZImage(box); }

  bool GetPictureSnapshot(SInt32 box, UInt8* snapshot) override {
    CQZBoxRecord record(box);
    // On a failed read the caller's buffer is left untouched.
    if (record.ReadAnswer() == 0) return false;
    const BOX& r = *record;
    // Clears the whole buffer first, because the writes below leave gaps, such as bytes 65 to 75
    // and byte 79, that would otherwise hold leftovers.
    std::memset(snapshot, 0, kPictureSnapshotSize);
    auto put32 = [&](int at, SInt32 v) { std::memcpy(snapshot + at, &v, 4); };
    SInt32 outline[4] = {0, 0, 0, 0};
    // Polygon and Bezier boxes keep their outline in a handle, from which the bounds must be
    // fetched; the other shapes carry them in the record itself.
    if (r.shapekind == kQZShapePolygon || r.shapekind == kQZShapeBezier) {
      OutlineOf(r, outline);
    } else {
      std::memcpy(outline, &r.outline.bounds, sizeof outline);
    }
    // The four bounds fill bytes 0 to 15, and the longs after them continue at 16. The offsets are
    // a fixed layout, so moving one changes the meaning for whoever reads the snapshot.
    for (int i = 0; i < 4; ++i) put32(4 * i, outline[i]);
    put32(16, r.frame.width);
    put32(20, r.angle);
    put32(24, r.skew);
    put32(28, r.picture.angle);
    put32(32, r.picture.skew);
    put32(36, r.picture.offseth);
    put32(40, r.picture.offsetv);
    put32(44, r.picture.scaleh);
    put32(48, r.picture.scalev);
    put32(52, r.picture.shade);
    std::memcpy(snapshot + 56, &r.picture.color, 2);
    // Each flag is reduced to a byte of 0 or 1 so that neighbouring bits do not show: flags38 of
    // 0x80 gives 1 here, and picflags of 0x14 gives 1 in both bytes 61 and 62.
    snapshot[58] = (r.flags38 >> 7) & 1;
    snapshot[59] = r.flags39 & 1;
    snapshot[60] = r.flags & 1;
    snapshot[61] = (r.picflags >> 4) & 1;
    snapshot[62] = (r.picflags >> 2) & 1;
    snapshot[63] = r.picture.extra448;
    snapshot[64] = r.picture.extra449;
    snapshot[76] = r.picture.reserved446[0];
    snapshot[77] = r.picture.reserved446[1];
    snapshot[78] = r.clip.mode;
    snapshot[80] = r.runaround.mode;
    return true;
  }

  bool GetBoxGeometry(SInt32 box, SHostBoxGeometry& g) override {
    CQZBoxRecord record(box);
    if (record.ReadAnswer() == 0) return false;
    const BOX& r = *record;
    g.type = r.shapekind;
    g.shapeValue = r.cornerdiameter;
    if (r.shapekind == kQZShapePolygon || r.shapekind == kQZShapeBezier) {
      SInt32 outline[4] = {0, 0, 0, 0};
      OutlineOf(r, outline);
      // The bounds of the outline: its longs 1 to 4.
      std::memcpy(g.bounds, outline, sizeof g.bounds);
      // Bounds alone do not tell two outlines of the same extent apart, so a checksum of the
      // outline data goes with them. Shapes without an outline handle get 0.
      g.shapeChecksum = yorm::CalcCheckSum(reinterpret_cast<char**>(r.outline.shape));
    } else {
      std::memcpy(g.bounds, &r.outline.bounds, sizeof g.bounds);
      g.shapeChecksum = 0;
    }
    return true;
  }

  bool IsIdleCallbackInstalled() override {
    SInt16 installed = 0;
    const SInt32 answer = QZCall<orvell8_hascallback>(kQZCBIdle, &installed);
    // Both answers must agree: the host has to set the flag and must not return its code for no
    // callback.
    return installed != 0 && answer != kQZNoCallbackInstalled;
  }
  void InstallIdleCallback() override {
    // Goes through the request function of the set-up record and names qzmain as the entry, so
    // idle calls arrive there; without that record nothing is installed.
    if (qzsetupptr != nullptr && qzsetupptr->requestopcode != nullptr)
      qzsetupptr->requestopcode(kQZCBIdle, qzmain, kQZEntryKind, kQZDefaultPriority, 0);
  }
  void RemoveIdleCallback() override { QZCall<orvell9_removeopcode>(kQZCBIdle); }

  void OpenChildDialog(XDialogBoss* parent, UInt32 bossClassID, UInt32 dialogRefClassID) override {
    if (qzobj == nullptr) return;
    const TCommandID id = qzobj->GetDialogBossCommandID(SInt32(bossClassID), SInt32(dialogRefClassID));
    // The parent is parked in qzobj because the command carries no reference to it. It must be set
    // before the command runs: WindowCreated picks it up when the child's window exists, and
    // clears it.
    qzobj->SetParentDialogBoss(parent);
    qzobj->XProcessCommand(id);
  }

  void CloseHostWindow(XDialogBoss* boss) override {
    if (qzobj == nullptr) return;
    const TCommandID id = qzobj->GetDialogBossCommandID(boss);
    const TCommandRec* rec = qzobj->FindCommand(id);
    // Stays 0 when the boss has no command record, so rec is never null in the branch below.
    const TWindowType type = rec != nullptr ? rec->windowType : 0;
    if (type != 0) {
      // The close call names no dialog, so a command with a window type first enters its own
      // dialog and leaves it afterwards. In the other case the close acts on whatever dialog is
      // current.
      if (QZCall<hzcore5_begin>(rec->hostDialogID) != 0) return;
      QZCall<hzcore20_close>(0, 0, 0);
      QZCall<hzcore6_end>();
    } else {
      QZCall<hzcore20_close>(0, 0, 0);
    }
  }

  void BossDeleted(XDialogBoss* boss) override {
    // The records keep their place in the set and lose only the boss; HandleMessage then drops
    // messages that arrive for them.
    for (wapDataInfo* info : LiveRecords())
      if (info->boss == boss) info->boss = nullptr;
    if (qzobj != nullptr) qzobj->ForgetDialogBoss(boss);
  }

  void TabJoined(XDialogBoss* palette, SInt32 classID) override {
    if (qzobj != nullptr) qzobj->AddTab(palette, classID);
  }
  void TabLeft(XDialogBoss* palette, SInt32 classID) override {
    if (qzobj != nullptr) qzobj->RemoveTab(palette, classID);
  }
  void TabBecameCurrent(XDialogBoss* palette, SInt32 classID) override {
    if (qzobj != nullptr) qzobj->ChangeTab(palette, classID);
  }
  bool HandOverTornOffTab(SInt32 classID) override {
    if (qzobj == nullptr) return false;
    const TCommandID id = qzobj->GetCommandID(classID);
    // A class without a command cannot open a palette of its own; false tells the caller that
    // nothing was handed over.
    if (id.IsNull()) return false;
    // The tab's command no longer belongs to the palette it left: choosing
    // it opens a palette of its own from the state just saved.
    qzobj->SetDialogBoss(id, nullptr);
    qzobj->XProcessCommand(id);
    return true;
  }
  std::string GetPaletteStreamName(const XDialogBoss* palette) override {
    if (qzobj == nullptr) return std::string();
    // A palette whose name cannot be worked out answers an empty name, the same as when there is
    // no qzobj.
    try {
      return qzobj->GetBossStreamResourceName(palette);
    } catch (const CException&) {
      return std::string();
    }
  }
  void PaletteSaved() override {
    if (qzobj != nullptr) qzobj->SaveTabbedWindowList();
  }

private:
  // The four longs after the first of an outline handle (its bounds); zero
  // when the handle is null or too short.
  static void OutlineOf(const BOX& r, SInt32 out[4]) {
    Handle h = reinterpret_cast<Handle>(r.outline.shape);
    // Needs 20 bytes: the first long, which is skipped, and the 16 bytes copied. On an early
    // return `out` is not written, so callers must zero it beforehand.
    if (h == nullptr || *h == nullptr || GetHandleSize(h) < 20) return;
    std::memcpy(out, *h + 4, 16);
  }
};

QZDialogHost sDialogHost;
QZHostBoundServices sHostBoundServices;

// The host redraws its window while a module alert is up.
void UpdateHostWindow(WindowRef window) { QZCall<wap19_updatewindow>(static_cast<QZWindowRef>(window)); }

// ---------------------------------------------------------------------------
// hzwmain's messages

wapDataInfo* FetchRecord() {
  // Answers the record the host keeps for the current dialog. The pointer is looked up by address
  // in the live set before anything reads through it, so a stale or foreign one gives null.
  void* record = nullptr;
  if (QZCall<hzcore24_getrecord>(&record) != 0) return nullptr;
  auto* info = static_cast<wapDataInfo*>(record);
  // Only records made here are taken.
  return LiveRecords().count(info) != 0 ? info : nullptr;
}

void DeleteRecord(wapDataInfo* info) {
  // Out of the set first, so that FetchRecord cannot match a freed address.
  LiveRecords().erase(info);
  delete info;
}

void SetUpWindow(qzdialogmsgrec* rec) {
  // At set-up arg20 points to the command that opens the window, and arg16 to the place where the
  // host expects the dialog id.
  auto* command = reinterpret_cast<const TCommandID*>(rec->arg20);
  auto* dialogOut = reinterpret_cast<SInt32*>(rec->arg16);
  if (command == nullptr || qzobj == nullptr) {
    rec->answer = kQZDialogRefused;
    return;
  }
  // Held by the unique_ptr until the boss is accepted, so the refusals below free the record by
  // themselves.
  auto owned = std::make_unique<wapDataInfo>();
  wapDataInfo* info = owned.get();
  info->command = *command;
  const UInt32 bossClass = UInt32(qzobj->GetBossID(info->command));
  const UInt32 dialogRefClass = UInt32(qzobj->GetDialogRefClassID(info->command));

  // The boss is created from a stream: its dialog-reference class first, then a text. The marker
  // goes back to the start because writing has left it at the end.
  LHandleStream stream(LStream::kHostEndian);
  stream << dialogRefClass << std::string("HZW Orvell");
  stream.SetMarker(0, LStream::kFromStart);
  XDialogBoss* boss = CreateXDialogBoss(bossClass, &stream);
  if (boss == nullptr) {
    // Set before the throw, since hzwmain catches the exception and the host learns of the refusal
    // only through this field.
    rec->answer = kQZDialogRefused;
    throw CException("CDialogBoss could not create classID '" + util::ResTypeToString(bossClass) +
                         "'... did you forget to register it in InitDialogs?",
                     0);
  }
  const SInt32 dialogID = boss->GetDialogID();
  if (dialogID != kFloatingDialogID && dialogID != kModalDialogDialogID) {
    // The host makes no window for the boss: nothing stays bound to it.
    delete boss;
    rec->answer = kQZDialogRefused;
    throw CException(
        "HZW_DIALOGSETUP -- Invalid dialog id! Try kFloatingDialogID, kModalDialogDialogID, "
        "kCloseableModalDialogID or kTriButtonModalDialogID.",
        0);
  }
  // From here on the record is reachable: it joins the live set and is given to the host, so that
  // later messages find the boss. Both must happen, as FetchRecord accepts only a pointer known to
  // each side.
  info->boss = boss;
  LiveRecords().insert(owned.release());
  QZCall<hzcore25_setrecord>(static_cast<void*>(info));
  qzobj->SetDialogBoss(info->command, boss);
  if (dialogOut != nullptr) *dialogOut = dialogID;
  rec->answer = kQZDialogHandled;
}

void WindowCreated(qzdialogmsgrec* rec, wapDataInfo* info) {
  try {
    XDialogBoss* boss = info->boss;
    QZWindowRef window = nullptr;
    QZCall<hzdev12_window>(&window);
    // Comes before Init, so the boss already has its window while it restores its state.
    boss->SetWindowRef(static_cast<OpaqueWindowPtr*>(window));
    if (XDialogBoss* parent = qzobj != nullptr ? qzobj->GetParentDialogBoss() : nullptr) {
      boss->SetParentDialogBoss(parent);
      // Cleared once taken, or the next window to open would get the same parent.
      qzobj->SetParentDialogBoss(nullptr);
    }
    // Without a saved state the stream is null and the boss starts with its defaults.
    std::unique_ptr<LDataStream> state(RestoreBossStream(boss));
    if (state)
      boss->Init(*state);
    else
      boss->Init();
    // Runs after Init, so the tab the user's command names wins over whichever tab Init made
    // current.
    if (gMakeSureTheCurrenTabGetsSet && qzobj != nullptr &&
        qzobj->GetCommandType(info->command) == kTabCommand)
      boss->ChangeTabByClassID(qzobj->GetClassID(info->command));
  } catch (...) {
    // Refuses the window to the host, then lets the exception travel on to hzwmain, which shows
    // the alert.
    rec->answer = kQZDialogRefused;
    throw;
  }
}

void KeySwitchOut(qzdialogmsgrec* rec, XDialogBoss* boss) {
  CDialogRef* dialog = boss->GetCurrentDialogRef();
  // Leaves the answer as the caller set it: with no dialog there is no field to ask.
  if (dialog == nullptr) return;
  // The boss may object, for example over the field being edited, and is therefore asked before
  // the target is cleared; a refusal keeps the target in place.
  if (boss->keyswitchout()) {
    dialog->SetTarget(nullptr, true);
    rec->answer = kQZDialogHandled;
  } else {
    rec->answer = kQZDialogRefused;
  }
}

void CloseWindow(qzdialogmsgrec* rec, wapDataInfo* info) {
  XDialogBoss* boss = info->boss;
  // Counterpart of the modal state begun at kQZDialogModalState. It has to end while the boss
  // still has its window, hence before Destroy.
  if (dynamic_cast<CModalDialog*>(boss) != nullptr && boss->GetWindowRef() != nullptr)
    EndAppModalStateForWindow(boss->GetWindowRef());
  TCommandID doomed;
  // If a command is marked as doomed, it replaces the record's own, so the clearing further down
  // detaches that command from the boss.
  if (qzobj->GetDoomedTabbedWindowCommand(doomed)) info->command = doomed;
  // Noted while the boss still exists, and only for floating windows closed by the shutdown.
  if (qzobj->GetShuttingDown() && dynamic_cast<CFloatingDialog*>(boss) != nullptr)
    qzobj->SetDialogBossToReOpen(boss);
  // Read before it is reset, because it decides the rest: a close the boss asked for itself
  // neither saves the state nor deletes the boss here.
  const bool requested = boss->IsCloseRequested();
  boss->SetCloseRequested(false);
  // Must precede Destroy, which takes down what the stream is written from.
  if (!requested) SaveBossStream(boss);
  boss->Destroy();
  if (!requested) {
    delete boss;  // which takes it out of the record and every command
    info->boss = nullptr;
  }
  // Needed in both cases: when the close was requested the boss is not deleted here, so no
  // BossDeleted call has detached it from its command.
  qzobj->SetDialogBoss(info->command, nullptr);
  qzobj->RemoveDoomedTabbedWindowCommand();
  // The host's pointer goes before the record does, so a late message fetches nothing and not
  // freed memory.
  QZCall<hzcore25_setrecord>(nullptr);
  DeleteRecord(info);
  rec->answer = kQZDialogNotHandled;
}

void HandleMessage(qzdialogmsgrec* rec) {
  // Handled ahead of the lookup, since this message is the one that creates the record.
  if (rec->message == kQZDialogSetUp) {
    SetUpWindow(rec);
    return;
  }
  wapDataInfo* info = FetchRecord();
  // Messages for a window whose boss is gone end here with rec->answer unchanged.
  if (info == nullptr || info->boss == nullptr || qzobj == nullptr) return;
  XDialogBoss* boss = info->boss;
  // The default for the messages below; WindowCreated, KeySwitchOut and CloseWindow may replace
  // it.
  rec->answer = kQZDialogNotHandled;
  switch (rec->message) {
    case kQZDialogCreated:
      WindowCreated(rec, info);
      break;
    case kQZDialogQuery:
      // A query counts as a key switch-out only with exactly these three arguments; other queries
      // stay unhandled.
      if (rec->arg12 == 20000 && rec->arg16 == 0 && rec->arg20 == 0) KeySwitchOut(rec, boss);
      break;
    case kQZDialogPosition:
      boss->PositionWindow();
      break;
    case kQZDialogModalState:
      if (CDialogRef* dialog = boss->GetDialogRef()) dialog->Invalidate();
      // Begun only for modal bosses that have a window, the same test CloseWindow uses to end it,
      // so the two stay balanced.
      if (dynamic_cast<CModalDialog*>(boss) != nullptr && boss->GetWindowRef() != nullptr)
        BeginAppModalStateForWindow(boss->GetWindowRef());
      break;
    case kQZDialogActivate:
      boss->Activate();
      break;
    case kQZDialogDeactivate:
      boss->DeActivate();
      break;
    case kQZDialogDocumentCheck:
      boss->chgdocstat();
      break;
    case kQZDialogFocusLost:
      boss->lostfocus();
      break;
    case kQZDialogKeySwitchOut:
      KeySwitchOut(rec, boss);
      break;
    case kQZDialogClose:
      // Frees info and possibly the boss, so nothing after the switch may use either.
      CloseWindow(rec, info);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// tabhzwmain's messages

void HandleTabMessage(qzdialogmsgrec* rec) {
  if (rec->message == kQZDialogSetUp) {
    // Here arg20 is a finished tab object, not a command: it becomes the dialog's record itself
    // and is deleted at the close message.
    auto* tab = reinterpret_cast<HZWDialogTab*>(rec->arg20);
    if (tab == nullptr) {
      rec->answer = 0;
      return;
    }
    if (auto* dialogOut = reinterpret_cast<SInt32*>(rec->arg16)) *dialogOut = tab->GetDialogID();
    QZCall<hzcore25_setrecord>(static_cast<void*>(tab));
    rec->answer = 1;
    return;
  }
  void* record = nullptr;
  QZCall<hzcore24_getrecord>(&record);
  auto* tab = static_cast<HZWDialogTab*>(record);
  if (tab == nullptr) {
    rec->answer = 0;
    return;
  }
  // Most tab messages answer 1 for yes and 0 for no; the key switch-out is the exception.
  auto answer = [&](bool yes) { rec->answer = yes ? 1 : 0; };
  switch (rec->message) {
    case kQZDialogCreated: {
      QZWindowRef window = nullptr;
      QZCall<hzdev12_window>(&window);
      answer(tab->WindowCreated(window));
      break;
    }
    case 0x80000002u: answer(tab->Message80000002()); break;
    case 0u: answer(tab->Message0()); break;
    case 1u: {
      const auto* words = reinterpret_cast<const SInt32*>(rec->arg20);
      // The second pair of longs is passed before the first: for {10, 20, 30, 40} the tab receives
      // 30, 40, 10, 20 after arg12.
      if (rec->arg16 == 1 && words != nullptr)
        answer(tab->Message1(rec->arg12, words[2], words[3], words[0], words[1]));
      else
        rec->answer = 0;
      break;
    }
    case 2u: answer(tab->Message2(rec->arg12, SInt32(rec->arg16), SInt32(rec->arg20))); break;
    case 20u: answer(tab->Message20()); break;
    case 0x08000001u: answer(tab->Message08000001()); break;
    // Answers 2 and not 0 when the tab refuses to let go.
    case kQZDialogKeySwitchOut: rec->answer = tab->KeySwitchOut() ? 1 : 2; break;
    case 0x28000010u: answer(tab->Message28000010(SInt32(rec->arg16))); break;
    case 0x30000000u: answer(tab->Message30000000()); break;
    case 0x30000001u: answer(tab->Message30000001()); break;
    case 0x30000002u: answer(tab->Message30000002()); break;
    case 0x30000003u: answer(tab->Message30000003()); break;
    case 0x30000004u: answer(tab->Message30000004()); break;
    case kQZDialogClose:
      // The host forgets the tab before it is deleted, so a later message finds a null record and
      // is answered 0.
      QZCall<hzcore25_setrecord>(nullptr);
      delete tab;
      rec->answer = 1;
      break;
    default:
      rec->answer = 0;
      break;
  }
}

}  // namespace

SInt32 hzwmain(qzvoidrec* voidRec) {
  auto* rec = reinterpret_cast<qzdialogmsgrec*>(voidRec);
  if (rec == nullptr) return 0;
  try {
    // Made outside the inner try, so it outlasts the alerts; if making it throws, the outer catch
    // takes that, as it does an exception from an alert.
    CSaveResFile resFile(myqzresfnum);
    try {
      HandleMessage(rec);
    } catch (const std::exception& e) {
      util::ErrorAlert(e.what());
    } catch (...) {
      util::ErrorAlert("Unknown exception caught in hzwmain.");
    }
  } catch (...) {
    // Nothing leaves a host callback.
  }
  // The return value is always 0; the outcome reaches the host through rec->answer.
  return 0;
}

SInt32 tabhzwmain(qzvoidrec* voidRec) {
  auto* rec = reinterpret_cast<qzdialogmsgrec*>(voidRec);
  if (rec == nullptr) return 0;
  try {
    // The same double guard as in hzwmain, without the resource-file object.
    try {
      HandleTabMessage(rec);
    } catch (const std::exception& e) {
      util::ErrorAlert(e.what());
    } catch (...) {
      util::ErrorAlert("Unknown exception caught in tabhzwmain.");
    }
  } catch (...) {
    // Nothing leaves a host callback.
  }
  return 0;
}

// ---------------------------------------------------------------------------

void InstallDialogToolkitHost() {
  // Static, because the toolkit keeps the address after this function returns.
  static QZControlsHost sControlsHost;
  SetControlsHost(&sControlsHost);
  SetDialogHost(&sDialogHost);
  SetHostBoundServices(&sHostBoundServices);
  ZelvoFilterObj::SetWindowUpdater(&UpdateHostWindow);
  // A dispatcher that cannot be made fails the caller (set-up answers the
  // host its failure): without it no dialog of the module can work.
  if (gEventDispatcher == nullptr && EventDispatcher::Instance() == nullptr) gEventDispatcher = new EventDispatcher();
}

void RemoveDialogToolkitHost() {
  // Undoes the installation in reverse: the dispatcher goes first, while the host services it
  // might call on are still registered.
  delete gEventDispatcher;
  gEventDispatcher = nullptr;
  ZelvoFilterObj::SetWindowUpdater(nullptr);
  SetHostBoundServices(nullptr);
  SetDialogHost(nullptr);
  SetControlsHost(nullptr);
}
