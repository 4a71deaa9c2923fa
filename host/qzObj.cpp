/*
 * Answers the host's callbacks for the module: it requests callback opcodes, sets the language,
 * builds the menus and passes commands, colour requests and dialog tabs on to hooks and registered
 * factories. The shared state is the opcode table, the inherited command registry and menu map,
 * and the list of tabs for host dialogs. qzaddqzhooks has to run before setup, because setup
 * installs the dialog callbacks under the hook ids allocated there. addmenuitems then refills the
 * registry in the current language, and the command handlers look commands up in it.
 */
#include "host/qzObj.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dialogs/CDialogRef.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/XDialogBoss.h"
#include "foundation/CDatabase.h"
#include "foundation/CException.h"
#include "foundation/CSession.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZDialogCallbacks.h"
#include "host/QZEntry.h"
#include "host/QZMoreSlots.h"
#include "host/QZSetup.h"
#include "host/ToolkitStartup.h"
#include "toolbox/Memory.h"

using namespace qzslot;

// Group ids, group handles and callback codes of the optional host modules, written by
// ProbeHostModule during setup. Use them only when the matching mHas flag is true: a probe that
// stops half-way may already have written the earlier ones.
SInt32 gCMFuncGroupID = 0;
QZFuncHandle gCMFuncGroupH = nullptr;
QZFuncHandle gCMOutputSetupFuncGroupH = nullptr;
QZFuncHandle gCMSourceSetupFuncGroupH = nullptr;
QZFuncHandle gCMProfileFuncGroupH = nullptr;
QZFuncHandle gCMProfileListFuncGroupH = nullptr;
SInt32 gCmsBaseCbCode = 0;
SInt32 gDropShadowBaseFuncGrp = 0;
QZFuncHandle gDropShadowFunc1Hndl = nullptr;
SInt32 gDropShadowBaseCBCode = 0;
SInt32 gJPEGBaseFuncGrp = 0;
QZFuncHandle gJPEGFuncHndl = nullptr;
SInt32 gJPEGBaseCBCode = 0;
SInt32 gTableBaseFuncGrp = 0;
QZFuncHandle gTableFuncHndl = nullptr;
SInt32 gTableBaseCBCode = 0;
SInt32 gWebBaseFuncGrp = 0;
QZFuncHandle gWebFunc1Hndl = nullptr;
QZFuncHandle gWebFormFuncH = nullptr;
QZFuncHandle gWebFMFuncH = nullptr;
QZFuncHandle gWebMTFuncH = nullptr;
QZFuncHandle gWebRolloverFuncH = nullptr;
SInt32 gWebBaseCBCode = 0;

// Host state, null or 0 until step 2 of setup passes these addresses to the host.
unsigned char* tmpstr = nullptr;
void* _myevent = nullptr;
QZWindowRef _frontmost = nullptr;
SInt16 vdataresfnum = 0;
SInt16 pagoraresfnum = 0;

namespace {

// Looks up an optional host module, requests its groups (first group id + k
// for each handle given) and its callback code; true only when every call
// answered 0.  Stops at the first refusal.
bool ProbeHostModule(qzsetuprec* rec, UInt32 code, SInt32& firstGroup, QZFuncHandle* const* handles,
                     int count, SInt32& callbackCode) {
  // A set-up record without one of the three entries counts as a module that is not there, so the
  // caller's flag becomes false and set-up goes on.
  if (rec->lookuphostmodule == nullptr || rec->requestgroup == nullptr || rec->hostmodulecode == nullptr)
    return false;
  if (rec->lookuphostmodule(code, &firstGroup) != 0) return false;
  for (int k = 0; k < count; ++k) {
    // The position in the handle array picks the group. With a first group of 500, handles[0] asks
    // for 500 and handles[3] for 503, so reordering a caller's array would bind the handles to the
    // wrong groups.
    const UInt32 id = UInt32(firstGroup) + UInt32(k);
    if (rec->requestgroup(id, handles[k], nullptr, 0) != 0) return false;
  }
  return rec->hostmodulecode(code, &callbackCode) == 0;
}

// The opcodes AddWindowTab accepts; supporting tabs in another host dialog means adding its opcode
// here.
bool IsHostDialogTabOpcode(SInt32 opcode) {
  switch (opcode) {
    case 161:
    case 162:
    case 164:
    case 166:
    case 241:
    case 242:
    case 279:
    case 280:
      return true;
    default:
      return false;
  }
}

}  // namespace

qzObj::qzObj(UInt32 developerID) : qz(), mPriorities{200, 200, 200} {
  // Assigned in the body because the field belongs to the base class, which a derived
  // constructor's initialiser list cannot name.
  mDeveloperID = developerID;
  mWindowTabs.reserve(1);
}

qzObj::~qzObj() {
  // The toolkit forgets the host with the object that installed it.
  RemoveDialogToolkitHost();
}

// ---------------------------------------------------------------------------
// The opcode table.

void qzObj::RequestOpcode(SInt32 opcode, SInt32 priority) { mOpcodes[opcode] = priority; }

// Installs an opcode with the host at once, unlike RequestOpcode, which only writes the table. If
// 161 is in the table at 200, appending it at 200 answers 0 without a host call, while appending
// it at 100 removes the old request first and then makes a new one.
SInt32 qzObj::XAppendOpcode(SInt32 opcode, SInt32 priority) {
  auto it = mOpcodes.find(opcode);
  if (it != mOpcodes.end()) {
    if (it->second == priority) return 0;
    // This erases the entry and so invalidates the iterator, which is why the new priority is
    // stored through the key below.
    XRemoveOpcode(opcode);
  }
  mOpcodes[opcode] = priority;
  if (qzsetupptr == nullptr || qzsetupptr->requestopcode == nullptr) return kQZFailure;
  return qzsetupptr->requestopcode(opcode, qzmain, kQZEntryKind, priority, 0);
}

// An opcode missing from the table is ignored without a host call, so removing one twice is
// harmless.
void qzObj::XRemoveOpcode(SInt32 opcode) {
  auto it = mOpcodes.find(opcode);
  if (it == mOpcodes.end()) return;
  mOpcodes.erase(it);
  QZCall<orvell9_removeopcode>(opcode);
}

void qzObj::XRemoveAllOpcodes() {
  // Calls the host directly instead of XRemoveOpcode, which would erase entries from the map being
  // walked. The shutdown opcode stays installed so that callback still arrives. The entries remain
  // in the table, so XAppendOpcode with an unchanged priority will not reinstall them.
  for (const auto& [opcode, priority] : mOpcodes)
    if (opcode != kQZCBShutdown) QZCall<orvell9_removeopcode>(opcode);
  if (mHasTools) {
    // A module with tools keeps its idle time.  The table still holds the
    // idle opcode, so it is taken out first: appending it unchanged would
    // install nothing.
    const auto idle = mOpcodes.find(kQZCBIdle);
    if (idle != mOpcodes.end()) mOpcodes.erase(idle);
    XAppendOpcode(kQZCBIdle, kQZDefaultPriority);
  }
}

// Records a tab for a host dialog; the tab object is made later, when addtab runs the factory.
// Several tabs may share one opcode, and each gets its own record. An opcode outside the accepted
// set throws before anything is stored.
void qzObj::AddWindowTab(SInt32 opcode, SInt16 tabID, HZWDialogTab* (*factory)()) {
  if (!IsHostDialogTabOpcode(opcode)) throw CException("Trying to add tab to unknown window", 0);
  XAppendOpcode(opcode, kQZDefaultPriority);
  mWindowTabs.push_back(TWindowTabRec{opcode, tabID, nullptr, factory});
}

// The answer wraps the host dialog manager's id of the open window in a TCommandID, so it must not
// be used to look up a command. An unknown command, or one without a window type, gives the null
// id.
TCommandID qzObj::GetPagoraDialogID(const TCommandID& id) const {
  const TCommandRec* rec = FindCommand(id);
  if (rec == nullptr || rec->windowType == 0) return TCommandID();
  return TCommandID(rec->hostDialogID);
}

// ---------------------------------------------------------------------------
// Set-up.

SInt32 qzObj::setup(qzsetuprec* rec) {
  // The whole set-up runs inside this block so that no exception reaches the host; a string
  // missing from the list, for example, ends as kQZFailure.
  try {
    if (rec == nullptr) return kQZFailure;
    // 1. Optional host modules.
    {
      // The order must follow the module's group numbering, since ProbeHostModule adds the array
      // index to the first group id.
      QZFuncHandle* const handles[] = {&gCMFuncGroupH, &gCMOutputSetupFuncGroupH, &gCMSourceSetupFuncGroupH,
                                       &gCMProfileFuncGroupH, &gCMProfileListFuncGroupH};
      mHasColorManagementQZ =
          ProbeHostModule(rec, kColorManagementQZCode, gCMFuncGroupID, handles, 5, gCmsBaseCbCode);
    }
    {
      QZFuncHandle* const handles[] = {&gDropShadowFunc1Hndl};
      mHasDropShadowQZ =
          ProbeHostModule(rec, kDropShadowQZCode, gDropShadowBaseFuncGrp, handles, 1, gDropShadowBaseCBCode);
    }
    {
      QZFuncHandle* const handles[] = {&gJPEGFuncHndl};
      mHasJPEGQZ = ProbeHostModule(rec, kJPEGQZCode, gJPEGBaseFuncGrp, handles, 1, gJPEGBaseCBCode);
    }
    {
      QZFuncHandle* const handles[] = {&gTableFuncHndl};
      mHasTableQZ = ProbeHostModule(rec, kTableQZCode, gTableBaseFuncGrp, handles, 1, gTableBaseCBCode);
    }
    {
      QZFuncHandle* const handles[] = {&gWebFunc1Hndl, &gWebFormFuncH, &gWebFMFuncH, &gWebMTFuncH,
                                       &gWebRolloverFuncH};
      mHasWebQZ = ProbeHostModule(rec, kWebQZCode, gWebBaseFuncGrp, handles, 5, gWebBaseCBCode);
    }

    // 2. Host state.
    QZCall<application4_tmpstr>(&tmpstr);
    QZCall<application2_event>(&_myevent);
    QZCall<screen6_frontmost>(&_frontmost);
    QZCall<resource2_vdataresfile>(&vdataresfnum);
    QZCall<resource1_pagoraresfile>(&pagoraresfnum);

    // 3. The module's name.
    mModuleName = GetStringByIndex(20000, 0);

    // 4. An empty preference database is seeded by the main object.
    if (CSession::Instance()->GetPreferenceDatabase()->GetTypeCount() == 0) RebuildPreferences();

    // 5. The dialog toolkit's view of the host, and its event dispatcher
    // (kept in gEventDispatcher).  A dispatcher made by someone else is no
    // dispatcher of this module's: making another fails, and so does the
    // set-up.
    InstallDialogToolkitHost();
    if (gEventDispatcher == nullptr) gEventDispatcher = new EventDispatcher();

    // 6 and 7. The callbacks the base handles, then the main object's.
    RequestOpcode(kQZCBIdle, kQZDefaultPriority);
    // These calls only write the table, and the host hears nothing before step 8. A later request
    // for the same opcode, such as one from XRequestForOpcodes, simply replaces the priority.
    RequestOpcode(kQZCBLanguage, kQZDefaultPriority);
    RequestOpcode(kQZCBMenus, kQZMenuPriority);
    RequestOpcode(kQZCBCommand, kQZDefaultPriority);
    RequestOpcode(kQZCBMenuUpdate, kQZDefaultPriority);
    RequestOpcode(kQZCBSwitchIn, kQZDefaultPriority);
    RequestOpcode(kQZCBSwitchOut, kQZDefaultPriority);
    RequestOpcode(kQZCBShutdown, kQZDefaultPriority);
    UInt32 unused = 0;
    XRequestForOpcodes(unused);

    // Steps 8 and 9 call through this pointer directly, so set-up fails here without it.
    if (rec->requestopcode == nullptr) return kQZFailure;
    // 8. Every opcode of the table, in ascending order; answers unchecked.
    for (const auto& [opcode, priority] : mOpcodes) rec->requestopcode(opcode, qzmain, kQZEntryKind, priority, 0);

    // 9. The dialog-manager callbacks under the hook ids of the host-hooks
    // callback.
    rec->requestopcode(mTabHookID, tabhzwmain, kQZEntryKind, kQZDefaultPriority, 0);
    // The host's answer to this last request is the answer of the whole set-up; the one for the
    // tab callback is dropped like those of step 8.
    return rec->requestopcode(mDialogHookID, hzwmain, kQZEntryKind, kQZDefaultPriority, 0);
  } catch (...) {
    return kQZFailure;
  }
}

// ---------------------------------------------------------------------------
// Language and menus.

SInt32 qzObj::setlanguage(qzvoidrec* rec) {
  // Lives until the method returns, so the messages and language hooks below all run within its
  // scope.
  CSaveResFile resFile(myqzresfnum);
  const SInt32 language = reinterpret_cast<qzlanguagerec*>(rec)->value;
  XSetLanguage(language);
  // The first call has no earlier language to close.
  if (!mFirstLanguage) XCloseLanguage(language);
  // Registered before the system check because the failing branch shows the third message, entry 6
  // of the list.
  mErrorMessages[0] = XSetErrorMessage(20100, 7, 0);
  mErrorMessages[1] = XSetErrorMessage(20100, 8, 0);
  mErrorMessages[2] = XSetErrorMessage(20100, 6, 0);
  SInt32 answer = kQZNoErr;
  if (gHasSystem7) {
    XSwitchLanguageResources(language);
  } else {
    // A failure here does not return at once: the language hooks below still run, and only then
    // are the opcodes withdrawn.
    QZCall<error14_showmessage>(mErrorMessages[2]);
    answer = kQZFailure;
  }
  if (mFirstLanguage) {
    // Runs only for the first language, ahead of its XSwitchLanguage; the flag is cleared after
    // both, so an exception from either leaves the next call a first one.
    XPreFlight();
    XSwitchLanguage(language);
    mFirstLanguage = false;
  } else {
    XSwitchLanguage(language);
  }
  if (answer != kQZNoErr) XRemoveAllOpcodes();
  return answer;
}

namespace {

// Title is length-prefixed, so only the exact one-character title "-" is a separator; "-x" has
// length 2 and becomes an ordinary item.
bool IsSeparator(const unsigned char* title) { return title[0] == 1 && title[1] == '-'; }

}  // namespace

// Rebuilds the module's menu commands from nothing, then its toolbar commands, then reopens the
// windows on the reopen list. Tool commands survive the rebuild together with their tool objects.
SInt32 qzObj::addmenuitems(qzvoidrec*) {
  for (auto it = mCommands.begin(); it != mCommands.end();) {
    // Taken before the erase, which invalidates the current iterator.
    auto next = std::next(it);
    if (it->second.kind != kToolCommand) EraseCommand(it);
    it = next;
  }
  // Emptied before the hook below runs; otherwise tabs added again there would show up twice in
  // their dialogs.
  mWindowTabs.clear();

  XRequestForCommands(mLanguage);

  // Walks in id order, which matters for submenus: attaching one fills in the menu of its items,
  // so the hierarchical command needs a lower id than they have. An item whose menu is still null
  // when reached is skipped.
  for (auto& [id, rec] : mCommands) {
    Str255 title;
    // Keeps the title a valid empty string should the copy write nothing.
    title[0] = 0;
    QZCall<numstr5_pcopy>(title, rec.title);
    if (rec.menu == nullptr) continue;
    if (IsSeparator(title)) {
      QZCall<xmenu5_addseparator>(rec.menu, SInt16(rec.itemID));
    } else {
      QZCall<xmenu4_additem>(rec.menu, SInt16(rec.itemID), title);
      // The item must already be in its menu, because the submenu is attached to it by item id.
      if (rec.kind == kHierMenuCommand) attachhiermenu(rec);
    }
  }

  XRequestForToolBarCommands(mLanguage);

  // Works on a copy with the member emptied first, since XProcessCommand may put commands on the
  // list again; those wait for the next rebuild.
  const std::vector<TCommandID> reopen = mReopenList;
  mReopenList.clear();
  for (const TCommandID& id : reopen) XProcessCommand(id);
  return 0;
}

// Creates the submenu of a hierarchical command and gives it to the commands that belong in it.
// For this kind of command bossClass holds the submenu's host menu id.
void qzObj::attachhiermenu(TCommandRec& rec) {
  const SInt32 submenuID = rec.bossClass;
  auto old = mMenus.find(submenuID);
  // A menu left from an earlier build is disposed of and its entry nulled before a new one takes
  // the same id.
  if (old != mMenus.end() && old->second != nullptr) {
    QZCall<xmenu2_disposemenu>(old->second);
    old->second = nullptr;
  }
  QZMenuRef menu = nullptr;
  QZCall<xmenu1_newmenu>(&menu);
  QZCall<xmenu12_setmenuid>(menu, SInt16(submenuID));
  QZCall<xmenu14_attachsub>(rec.menu, SInt16(rec.itemID), menu);
  mMenus[submenuID] = menu;
  // Matches on the menu id given at registration. With submenu id 20001, records whose menuID is
  // 20001 get the new menu, while the hierarchical command itself keeps its parent menu.
  for (auto& [id, other] : mCommands)
    if (other.menuID == submenuID) other.menu = menu;
}

// ---------------------------------------------------------------------------
// Commands.

void qzObj::handlecommand(qzhandlecommandrec* rec) {
  // Offers one of the host's own commands to the module before the host acts. Known numbers go to
  // their XPre hook, with 101 and 2701 sharing one, and the rest to XHandleCommand. The record is
  // written only when a hook answers true, so otherwise the host's value of handled stands.
  const UInt16 command = rec->command;
  bool handled = false;
  switch (command) {
    case 101:
    case 2701:
      handled = XPreNewCommand();
      break;
    case 102:
      handled = XPreOpenCommand();
      break;
    case 201:
      handled = XPreUndoCommand();
      break;
    case 202:
      handled = XPreRedoCommand();
      break;
    case 204:
      handled = XPreCutCommand();
      break;
    case 205:
      handled = XPreCopyCommand();
      break;
    case 206:
      handled = XPrePasteCommand();
      break;
    case 208:
      handled = XPreClearCommand();
      break;
    default:
      handled = XHandleCommand(command);
      break;
  }
  if (handled) rec->handled = 1;
}

// Runs the module command behind a menu item. An unknown item answers false silently, a disabled
// one beeps and answers false.
bool qzObj::handlecommand(UInt16 itemID) {
  for (const auto& [id, rec] : mCommands) {
    if (rec.itemID != itemID) continue;
    if (!rec.enabled) {
      Beep();
      return false;
    }
    XProcessCommand(id);
    // Returning straight after the call matters, as the command may change the registry and the
    // loop must not step on.
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Host hooks, colours, tabs.

SInt16 qzObj::qzaddfunchandle(Handle& handle, SInt32& a, SInt32& b) {
  // Makes a zeroed 4-byte handle and zeroes both numbers; when memory runs out the Memory
  // Manager's error is the answer.
  handle = NewHandleClear(4);
  a = 0;
  b = 0;
  if (handle == nullptr) return MemError();
  return 0;
}

// Allocates the three hook ids, stopping at the first refusal and answering its code. setup uses
// the tab and dialog ids, and addtab passes the tab id to the host with each new tab.
SInt32 qzObj::qzaddqzhooks(qzhooksrec* rec) {
  if (rec->allochook == nullptr || rec->allocfunctionhook == nullptr || rec->installfunction == nullptr)
    return paramErr;
  SInt32 answer = rec->allochook(kQZHookKindDialog, &mTabHookID);
  if (answer != 0) return answer;
  answer = rec->allochook(kQZHookKindDialog, &mDialogHookID);
  if (answer != 0) return answer;
  answer = rec->allocfunctionhook(kQZHookKindFunction, &mFunctionHookID);
  if (answer != 0) return answer;
  Handle function = nullptr;
  SInt32 a = 0;
  SInt32 b = 0;
  answer = qzaddfunchandle(function, a, b);
  if (answer != 0) return answer;
  rec->installfunction(mFunctionHookID, function, SInt16(a), SInt16(b));
  return 0;
}

void qzObj::colorstuff(qzvoidrec* rec) {
  qzlongrec* r = reinterpret_cast<qzlongrec*>(rec);
  UInt8* bytes = reinterpret_cast<UInt8*>(rec);
  // The value field selects the operation: 0 asks whether a colour is used, 1 collects the used
  // colours, 2 replaces colours. Other values leave the record untouched.
  switch (r->value) {
    case 0:
      // The answer overwrites the selector, so the record cannot be dispatched a second time as it
      // stands.
      r->value = IsColorUsed(r->half1, r->value2) ? 1 : 0;
      break;
    case 1:
      // Here the bytes at offset 16 are a slot for a pointer to the colours; for the replace
      // request below, the colour values themselves start there.
      GetUsedColors(reinterpret_cast<SInt16**>(bytes + 16), r->value2);
      break;
    case 2:
      ReplaceColors(reinterpret_cast<const SInt16*>(bytes + 16), r->value2);
      break;
    default:
      break;
  }
}

// Makes a new tab object for every record with this opcode, in the order they were added. Two
// records for 161 give that dialog two tabs.
void qzObj::addtab(SInt32 opcode, SInt32 hostDialog) {
  for (TWindowTabRec& tab : mWindowTabs) {
    if (tab.opcode != opcode || tab.factory == nullptr) continue;
    tab.tab = tab.factory();
    QZCall<qzmoreslots::hzctltab6_addtab>(hostDialog, mTabHookID, static_cast<void*>(tab.tab), 0);
  }
}

void qzObj::qzeditsave(qzeditsaverec* rec) {
  // A colour edit (3) reaches the open floating windows and palette tabs,
  // each container once.
  if (rec == nullptr || rec->value != 3) return;
  // Collected first and told afterwards, because a container's reaction may open or close windows
  // and so change the registry during the walk.
  std::vector<CDialogRef*> containers;
  for (const auto& [id, command] : mCommands) {
    // Only a command whose window is open has a boss.
    if (command.boss == nullptr) continue;
    CDialogRef* dialog = nullptr;
    if (command.kind == kTabCommand)
      dialog = command.boss->GetTabDialogRef(command.classID);
    else if (command.kind == kWindowCommand && command.windowType == kFloatingWindowType)
      dialog = command.boss->GetDialogRef();
    // Commands can share one boss, as after SetSharedAttributes, so the same container may turn up
    // more than once.
    if (dialog != nullptr && std::find(containers.begin(), containers.end(), dialog) == containers.end())
      containers.push_back(dialog);
  }
  for (CDialogRef* dialog : containers) dialog->ListenToMessage(9031, nullptr);
}

// Sets the flag whatever the record holds.
void qzObj::qzpicusagemoreinfo(qzvoidrec* rec) { reinterpret_cast<qzpicusagerec*>(rec)->moreinfo = 1; }

// ---------------------------------------------------------------------------
// Defaults: nothing to do, false or 0.

void qzObj::freemem() {}
void qzObj::idle() {}
void qzObj::misc_boxcopy(SInt32, SInt32, SInt16, SInt16) {}
void qzObj::misc_initbitmapimport(qzvoidrec*) {}
void qzObj::misc_deinitbitmapimport() {}
bool qzObj::misc_deleteitem(SInt32) { return false; }
void qzObj::misc_new() {}
void qzObj::misc_open() {}
void qzObj::misc_opencustomdoctype(qzvoidrec*) {}
void qzObj::misc_revert() {}
void qzObj::misc_close() {}
void qzObj::misc_saveprep() {}
void qzObj::misc_savecomplete(qzvoidrec*) {}
void qzObj::misc_save(qzvoidrec*) {}
void qzObj::misc_downsaveslug(qzvoidrec*) {}
void qzObj::qzcall(qzvoidrec*) {}
void qzObj::updatemenuitems() {}
void qzObj::drawbox(SInt32, SInt32) {}
void qzObj::drawpicture(qz_drawpicturerec*) {}
void qzObj::renderpicture(qzvoidrec*) {}
void qzObj::renderpicture2pixmap(qzvoidrec*) {}
bool qzObj::changeitem(SInt32) { return false; }
void qzObj::qzdeletebox(SInt32, bool) {}
void qzObj::qzbasicboxdef(qzvoidrec*) {}
void qzObj::qzboxtoolclick(qzvoidrec*) {}
void qzObj::qzboxupdate(qzvoidrec*) {}
void qzObj::qzboxkey(qzvoidrec*) {}
void qzObj::qzboxstyle(qzvoidrec*) {}
void qzObj::qzboxcolor(qzvoidrec*) {}
void qzObj::qzboxshade(qzvoidrec*) {}
void qzObj::qzimportpictcolors(qzvoidrec*) {}
void qzObj::qzupdatepictcolors(qzvoidrec*) {}
void qzObj::qzboxfontinfo(qzvoidrec*) {}
void qzObj::qzboxminsize(qzvoidrec*) {}
void qzObj::qzboxprintheader(qzvoidrec*) {}
void qzObj::qzboxduplicate(qzvoidrec*) {}
void qzObj::qzstyleinuse(qzvoidrec*) {}
void qzObj::qzsavestylesheet(qzvoidrec*) {}
void qzObj::qzitemcompare(qzvoidrec*) {}
void qzObj::qzcontentcompare(qzvoidrec*) {}
void qzObj::qzprecopyitem(qzvoidrec*) {}
void qzObj::qzpiccontentpasted(SInt32) {}
void qzObj::qzprepictureimport(qzvoidrec*) {}
void qzObj::qzpostpictureimport(qzvoidrec*) {}
void qzObj::qzprepicusageupdate(qzvoidrec*) {}
void qzObj::qzpostpicusageupdate(qzvoidrec*) {}
void qzObj::pagorafinishedreadingtifftags() {}
void qzObj::missingfontupdate(qzvoidrec*) {}
void qzObj::launchprint() {}
void qzObj::initprint(qzvoidrec*) {}
void qzObj::regtext(qzvoidrec*) {}
void qzObj::checkplates() {}
// Leaves the caller's plate number as it was passed in.
void qzObj::setplate(SInt16&) {}
void qzObj::startdoc() {}
void qzObj::startinitialization() {}
void qzObj::startpage(SInt16, SInt16) {}
void qzObj::substartpage(SInt16, SInt16) {}
void qzObj::starttiff(SInt32) {}
void qzObj::endtiff(SInt32) {}
void qzObj::starteps(SInt32) {}
void qzObj::printpagerangecheck(qzvoidrec*) {}
void qzObj::subendpage(SInt16, SInt16) {}
void qzObj::endpage(SInt16, SInt16) {}
void qzObj::endinitialization() {}
void qzObj::enddoc() {}
void qzObj::additionalopi() {}
void qzObj::ps_endprocset() {}
void qzObj::ps_procsets() {}
void qzObj::ps_comments(SInt32, bool) {}
bool qzObj::signature() { return false; }
void qzObj::printjobcxstart(qzvoidrec*) {}
void qzObj::printjobcxend() {}
bool qzObj::abortprint() { return false; }
void qzObj::premovepages(qzvoidrec*) {}
void qzObj::postmovepages(qzvoidrec*) {}
void qzObj::predeletepages(qzvoidrec*) {}
void qzObj::preinsertpages(qzvoidrec*) {}
// Answers 0 without reading the record.
SInt32 qzObj::checkfiletype(qzvoidrec*) { return 0; }
void qzObj::getpictureinfo(qzvoidrec*) {}
void qzObj::getpicturethumbnail(qzvoidrec*) {}
void qzObj::getpictureprview(qzvoidrec*) {}
void qzObj::overridepreviewsharing(qzvoidrec*) {}
void qzObj::openguide(qzvoidrec*) {}
void qzObj::interceptcursor(qzvoidrec*) {}
void qzObj::qzredo(qzvoidrec*) {}
void qzObj::qzundo(qzvoidrec*) {}
void qzObj::qzclearundo(qzvoidrec*) {}
void qzObj::qzcustomredo(qzvoidrec*) {}
void qzObj::qzcustomundo(qzvoidrec*) {}
void qzObj::prepiccontentdelete(qzvoidrec*) {}
void qzObj::preapplymasterpage(qzvoidrec*) {}
void qzObj::postapplymasterpage(qzvoidrec*) {}
void qzObj::qzitemaction(qzvoidrec*) {}
void qzObj::masterpageapplied(qzvoidrec*) {}
void qzObj::webdocchange(bool) {}
void qzObj::showingerrormessage(qzvoidrec*) {}
void qzObj::allowtransparency(qzvoidrec*) {}
void qzObj::docviewcreated(qzvoidrec*) {}
void qzObj::channelBoxContentRec(qzvoidrec*) {}
void qzObj::DeinitPrintDialog(qzvoidrec*) {}
bool qzObj::SkipNestedJobCBs() { return false; }
void qzObj::displayusage(qzvoidrec*) {}
void qzObj::unhandle_cbcode(qzvoidrec*) {}
void qzObj::netinit() {}
void qzObj::netreceive() {}
void qzObj::XDoCommand() {}
