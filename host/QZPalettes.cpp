// Opening, closing and bringing forward the module's windows through the
// host's dialog manager; the tab lists that say which tabs share a floating
// palette; the menu check marks and show/hide titles that follow the
// windows; the windows and tab lists kept in the preference database from
// one run to the next.

#include <algorithm>
#include <vector>

#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/XDialogBoss.h"
#include "foundation/CDatabase.h"
#include "foundation/CException.h"
#include "foundation/CSession.h"
#include "foundation/LHandleStream.h"
#include "foundation/StringUtils.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZDialogCallbacks.h"
#include "host/QZEntry.h"
#include "host/QZPaletteRecords.h"
#include "host/qz.h"
#include "host/qzObj.h"
#include "toolbox/MacWindows.h"

using namespace qzslot;

namespace {

// A record is named by its type together with its id, so both lists can use the id 20000. With
// another type or id, the records written by earlier runs are no longer found.
constexpr UInt32 kTabbedWindowListType = TSysType(UInt32('TBWL'));
constexpr UInt32 kReopenListType = TSysType(UInt32('ROPN'));
constexpr SInt32 kWindowListID = 20000;
constexpr SInt32 kMenuTextListID = 20000;

// The records live beside the saved states of the windows.
CDatabase* Preferences() { return GetBossStreamDatabase(); }


// Writes the low byte first whatever the byte order of the machine, which is the order
// RecordReader::Read puts back together. For example 20000 (0x4E20) becomes the bytes 20 4E 00 00.
void WriteLE(LByteStream& stream, SInt32 value) {
  const UInt32 v = UInt32(value);
  const UInt8 b[4] = {UInt8(v), UInt8(v >> 8), UInt8(v >> 16), UInt8(v >> 24)};
  stream.WriteData(b, 4);
}

// The title is a length byte followed by the text, without a closing zero, so the length has to
// come from title[0].
std::string StoredTitle(const TCommandRec& rec) {
  return std::string(reinterpret_cast<const char*>(rec.title + 1), rec.title[0]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Live bosses and check marks

void qz::SetDialogBoss(const TCommandID& id, XDialogBoss* boss) {
  TCommandRec* rec = FindRecord(id);
  if (rec == nullptr) return;
  // Only the change from a window to none clears the mark: a second call with null finds rec->boss
  // already null and leaves the menu alone. This has to come before the assignment below, which
  // overwrites the old boss.
  if (boss == nullptr && rec->windowType == kFloatingWindowType && rec->boss != nullptr)
    AdjustMenuCheckMark(id, false);
  rec->boss = boss;
}

// The tabs of a palette share one boss, so several commands can hold it, and all of them are
// cleared. Their ids are gathered first and looked up again one by one, so that the menu calls do
// not run inside a walk over mCommands.
void qz::ForgetDialogBoss(const XDialogBoss* boss) {
  if (boss == nullptr) return;
  std::vector<TCommandID> holders;
  for (const auto& [id, rec] : mCommands)
    if (rec.boss == boss) holders.push_back(id);
  for (const TCommandID& id : holders) {
    TCommandRec* rec = FindRecord(id);
    if (rec == nullptr) continue;
    // The check mark goes with the boss.
    if (rec->kind == kTabCommand || rec->windowType == kFloatingWindowType) XSetCommandChecked(id, false);
    rec->boss = nullptr;
  }
  if (mParentDialogBoss == boss) mParentDialogBoss = nullptr;
}

// Takes the first command of each class in map order. Once classB's command has the boss of
// classA's, XProcessCommand finds its palette open and changes the tab instead of opening a
// window. If no command has classA, nothing changes.
void qz::SetSharedAttributes(SInt32 classA, SInt32 classB) {
  const TCommandRec* from = nullptr;
  for (const auto& [id, rec] : mCommands)
    if (rec.classID == classA) {
      from = &rec;
      break;
    }
  if (from == nullptr) return;
  for (auto& [id, rec] : mCommands)
    if (rec.classID == classB) {
      rec.boss = from->boss;
      rec.hostDialogID = from->hostDialogID;
      return;
    }
}

// For a tab the whole list is set, not just the one item. With the list {A, B, C} and the command
// of B, checked = true marks B and clears A and C, while checked = false clears all three. A tab
// command without a list changes nothing.
void qz::AdjustMenuCheckMark(const TCommandID& id, bool checked) {
  if (GetCommandType(id) != kTabCommand) {
    XSetCommandChecked(id, checked);
    return;
  }
  const SInt32 own = GetClassID(id);
  const auto list = mTabLists.find(id);
  if (list == mTabLists.end()) return;
  // The loop walks a copy, so a change to mTabLists during the calls cannot invalidate it.
  const std::vector<SInt32> tabs = list->second;
  for (SInt32 tab : tabs) XSetCommandChecked(GetCommandID(tab), checked && tab == own);
}

// Entry 2 of the string list is put before the title of a shown window, entry 1 before that of a
// hidden one. Among the tabs of one list only the command's own tab can get entry 2; its
// neighbours get entry 1 even when shown is true, since they are behind it.
void qz::AdjustHideShowMenuText(const TCommandID& id, bool shown) {
  const std::string hide = GetStringByIndex(kMenuTextListID, 2);
  const std::string show = GetStringByIndex(kMenuTextListID, 1);
  if (GetCommandType(id) != kTabCommand) {
    if (const TCommandRec* rec = FindCommand(id)) XSetCommandTitle(id, (shown ? hide : show) + StoredTitle(*rec));
    return;
  }
  const SInt32 own = GetClassID(id);
  const auto list = mTabLists.find(id);
  if (list == mTabLists.end()) return;
  const std::vector<SInt32> tabs = list->second;
  for (SInt32 tab : tabs) {
    const TCommandID tabID = GetCommandID(tab);
    const TCommandRec* rec = FindCommand(tabID);
    if (rec == nullptr) continue;
    XSetCommandTitle(tabID, (shown && tab == own ? hide : show) + StoredTitle(*rec));
  }
}

// ---------------------------------------------------------------------------
// Opening and closing windows

void qz::XProcessCommand(const TCommandID& id) {
  const TCommandRec* found = FindCommand(id);
  if (found == nullptr) return;
  // The choices below rest on this copy, the state before the host was called. Whatever is needed
  // after a host call is read by looking the record up again.
  TCommandRec rec = *found;
  TCommandID command = id;

  if (rec.kind == kWindowCommand) {
    // A window command works as a switch: with a live boss it closes the window and is done,
    // without one it goes on to open it.
    if (rec.boss != nullptr) {
      if (CDialogRef* dialog = rec.boss->GetDialogRef()) dialog->Close(true);
      return;
    }
    // The host is handed the address of hostDialogID inside the record itself, so the record must
    // stay in mCommands for the length of the call. A window that is neither floating nor modal
    // passes null, and no host dialog id is kept for it.
    TCommandRec* live = FindRecord(id);
    SInt32* hostDialog = live != nullptr ? &live->hostDialogID : nullptr;
    if (rec.windowType == kFloatingWindowType) {
      QZCall<hzcore2_openwindow>(mDialogHookID, static_cast<void*>(&command), hostDialog);
      AdjustMenuCheckMark(id, true);
    } else if (rec.windowType == kModalWindowType) {
      QZCall<hzcore4_openmodal>(mDialogHookID, static_cast<void*>(&command), hostDialog);
    } else {
      QZCall<hzcore3_opendialog>(mDialogHookID, static_cast<void*>(&command), nullptr);
    }
    // A modal dialog that has ended leaves its boss without a window.
    if (TCommandRec* after = FindRecord(id)) {
      XDialogBoss* boss = after->boss;
      if (boss != nullptr && (boss->GetWindowRef() == nullptr || !IsValidWindowPtr(boss->GetWindowRef()))) {
        // The pointer is cleared before the delete, so code that runs during the destruction
        // cannot reach the dying boss through this record. A boss whose window is still valid is
        // left alone.
        after->boss = nullptr;
        delete boss;
      }
    }
    return;
  }

  if (rec.kind != kTabCommand) return;
  const SInt32 tab = rec.classID;
  // Only the first tab command of this class counts. If it has a palette, the work ends inside the
  // loop; if not, the break leads on to the opening below.
  for (const auto& [otherID, other] : mCommands) {
    if (other.kind != kTabCommand || other.classID != tab) continue;
    if (other.boss != nullptr && other.boss->IsPalette()) {
      XDialogBoss* palette = other.boss;
      if (palette->GetCurrentTabClassID() == tab) {
        if (CDialogRef* dialog = palette->GetDialogRef()) dialog->Close(true);
      } else {
        if (palette->GetWindowRef() != nullptr) BringToFront(palette->GetWindowRef());
        palette->ChangeTabByClassID(tab);
      }
      AdjustMenuCheckMark(id, true);
      return;
    }
    break;
  }

  TCommandRec* live = FindRecord(id);
  QZCall<hzcore2_openwindow>(mDialogHookID, static_cast<void*>(&command),
                             live != nullptr ? &live->hostDialogID : nullptr);
  // The record is looked up afresh, because the boss to work with is the one it holds after the
  // host call. Without a palette there, no tabs are shared out and no mark is set.
  live = FindRecord(id);
  if (live == nullptr || live->boss == nullptr || !live->boss->IsPalette()) return;
  XDialogBoss* palette = live->boss;
  const SInt32 hostDialog = live->hostDialogID;
  if (palette->GetWindowRef() != nullptr) BringToFront(palette->GetWindowRef());
  std::vector<SInt32> tabs;
  for (SInt32 i = 0; i < palette->GetTabCount(); ++i) tabs.push_back(palette->GetTabClassID(i));
  // One window now shows all these tabs, so each of their commands gets the same boss and host
  // dialog id. Without this, choosing a second tab of the palette would ask the host for another
  // window.
  for (auto& [otherID, other] : mCommands)
    if (other.kind == kTabCommand && std::find(tabs.begin(), tabs.end(), other.classID) != tabs.end()) {
      other.boss = palette;
      other.hostDialogID = hostDialog;
    }
  // The tab in front need not be the one that was asked for, so the mark follows the palette's
  // current tab. The id is null when no command shows that tab.
  const TCommandID current = GetCommandID(palette->GetCurrentTabClassID());
  if (!current.IsNull()) AdjustMenuCheckMark(current, true);
}

void qz::SetDialogBossToReOpen(const XDialogBoss* boss) {
  const TCommandID id = GetDialogBossCommandID(boss);
  if (!id.IsNull()) mReopenList.push_back(id);
}

void qz::switchout() {
  for (const auto& [id, rec] : mCommands)
    if ((rec.kind == kWindowCommand || rec.kind == kTabCommand) && rec.boss != nullptr) rec.boss->SwitchOut();
}

void qz::switchin() {
  for (const auto& [id, rec] : mCommands)
    if ((rec.kind == kWindowCommand || rec.kind == kTabCommand) && rec.boss != nullptr) rec.boss->SwitchIn();
}

void qz::XSwitchLanguageResources(SInt32) {
  if (mFirstLanguage) return;
  // The ids are gathered before anything is closed, since closing a window can clear bosses in the
  // records this loop reads.
  std::vector<TCommandID> open;
  for (const auto& [id, rec] : mCommands)
    if ((rec.kind == kWindowCommand || rec.kind == kTabCommand) && rec.windowType == kFloatingWindowType &&
        rec.boss != nullptr)
      open.push_back(id);
  for (const TCommandID& id : open) {
    const TCommandRec* rec = FindCommand(id);
    if (rec == nullptr) continue;
    // The id is queued whether or not the host finds the dialog. deinit writes this list to the
    // database, and openpalettes opens the windows from that record.
    mReopenList.push_back(id);
    if (QZCall<hzcore5_begin>(rec->hostDialogID) == 0) {
      QZCall<hzcore20_close>(0, 0, 0);
      QZCall<hzcore6_end>();
    }
  }
}

// ---------------------------------------------------------------------------
// Tabs of palettes

void qz::AddTab(const XDialogBoss* palette, SInt32 tabClass) {
  const TCommandID c = GetCommandID(tabClass);
  // The new tab's command takes over the boss before the lists are handed out, because the last
  // loop picks its commands by boss and so reaches the new tab too.
  for (const auto& [id, rec] : mCommands)
    if (rec.boss == palette) {
      if (TCommandRec* target = FindRecord(c)) {
        target->boss = rec.boss;
        target->hostDialogID = rec.hostDialogID;
      }
      break;
    }
  const TCommandID leading = GetCommandID(palette->GetTabClassID(0));
  auto list = mTabLists.find(leading);
  if (list == mTabLists.end()) throw CException("qz::AddTab(): Current tab list not found.", 0);
  list->second.push_back(tabClass);
  // Each command of the palette keeps its own full copy of the list. Adding C to {A, B} therefore
  // stores {A, B, C} under A, B and C alike, and any of them can serve as the key later.
  const std::vector<SInt32> tabs = list->second;
  for (const auto& [id, rec] : mCommands)
    if (rec.boss == palette) mTabLists[id] = tabs;
  AdjustMenuCheckMark(c, true);
}

void qz::RemoveTab(const XDialogBoss* palette, SInt32 tabClass) {
  const TCommandID c = GetCommandID(tabClass);
  // With the last tab gone, a substitute command keeps the palette reachable. It is made by
  // copying a record that still has this boss, so it must be made before such a record lets go of
  // it.
  if (palette->GetTabCount() == 0) AddDoomedTabbedWindowCommand(palette);
  auto list = mTabLists.find(c);
  if (list == mTabLists.end()) throw CException("qz::AddTab(): Current tab list not found.", 0);
  auto& tabs = list->second;
  const auto at = std::find(tabs.begin(), tabs.end(), tabClass);
  if (at != tabs.end()) tabs.erase(at);
  const std::vector<SInt32> rest = tabs;
  // Taking B out of {A, B, C} leaves {A, C} for A and C, and B gets the list {B}. The lists are
  // split before the marks are set, so marking B no longer clears A or C.
  for (const auto& [id, rec] : mCommands)
    if (rec.boss == palette && !(id == c)) mTabLists[id] = rest;
  mTabLists[c] = std::vector<SInt32>{tabClass};
  AdjustMenuCheckMark(c, true);
  if (palette->GetTabCount() > 0) {
    const TCommandID current = GetCommandID(palette->GetCurrentTabClassID());
    if (!current.IsNull()) AdjustMenuCheckMark(current, true);
  }
}

// A tab that no command shows (a tab of a modal tabbed dialog, say) has no
// check mark to move.
void qz::ChangeTab(const XDialogBoss*, SInt32 tabClass) {
  const TCommandID id = GetCommandID(tabClass);
  if (!id.IsNull()) AdjustMenuCheckMark(id, true);
}

void qz::AddDoomedTabbedWindowCommand(const XDialogBoss* palette) {
  for (const auto& [id, rec] : mCommands) {
    if (rec.boss != palette) continue;
    TCommandRec copy = rec;
    // The copy owns no tool and has no menu item of its own.
    copy.tool = nullptr;
    copy.icon = nullptr;
    const std::string title = "Doomed Window";
    copy.title[0] = UInt8(title.size());
    std::copy(title.begin(), title.end(), copy.title + 1);
    const TCommandID doomed = GetNewCommandSeed();
    // Inserting into mCommands inside the walk is followed at once by the return, so the walk
    // never meets the new entry. The copy keeps the boss and the host dialog id of the palette.
    mCommands[doomed] = copy;
    mDoomedTabbedWindowCommand = doomed;
    return;
  }
}

bool qz::GetDoomedTabbedWindowCommand(TCommandID& out) const {
  if (mDoomedTabbedWindowCommand.IsNull()) return false;
  out = mDoomedTabbedWindowCommand;
  return true;
}

void qz::RemoveDoomedTabbedWindowCommand() {
  if (mDoomedTabbedWindowCommand.IsNull()) return;
  auto it = mCommands.find(mDoomedTabbedWindowCommand);
  if (it != mCommands.end()) {
    // The tab list goes first, because its key is read from the command entry that the next line
    // destroys.
    mTabLists.erase(it->first);
    mCommands.erase(it);
  }
  mDoomedTabbedWindowCommand = TCommandID();
}

std::string qz::GetBossStreamResourceName(const XDialogBoss* palette) const {
  TCommandID command;
  for (const auto& [id, rec] : mCommands)
    if (rec.boss == palette) {
      command = id;
      break;
    }
  // Before any command holds this palette as its boss, the class of its dialog leads to the
  // command.
  if (command.IsNull()) command = GetCommandID(SInt32(palette->GetDialogRefClassID()));
  const auto list = mTabLists.find(command);
  if (list == mTabLists.end() || list->second.empty())
    throw CException("qz::GetBossStreamResourceName(): Current tab list not found.", 0);
  // The first class of the tab list is part of the name, so the saved state follows the leading
  // tab. AddTab appends at the end and leaves the name as it was, while taking out the first tab
  // changes it.
  return util::ResTypeToString(palette->GetClassID()) + "-" + util::ResTypeToString(UInt32(list->second.front()));
}

// ---------------------------------------------------------------------------
// Saved window state

void qz::SaveTabbedWindowList() {
  CDatabase* db = Preferences();
  if (db == nullptr) return;
  db->DeleteData(kTabbedWindowListType, kWindowListID);
  LByteStream stream;
  // The layout is the one ReadTabbedWindowList expects. Two lists of three and one tabs take 4 +
  // (8 + 12) + (8 + 4) = 36 bytes.
  WriteLE(stream, SInt32(mTabLists.size()));
  for (const auto& [id, tabs] : mTabLists) {
    WriteLE(stream, id.GetValue());
    WriteLE(stream, SInt32(tabs.size()));
    for (SInt32 tab : tabs) WriteLE(stream, tab);
  }
  stream.SetMarker(0, LStream::kFromStart);
  db->PutData(kTabbedWindowListType, kWindowListID, stream);
}

void qz::deinit() {
  XPostFlight();
  for (auto& entry : mCommands) {
    if (entry.second.kind == kToolCommand) ReleaseTool(entry.second);
  }
  if (CDatabase* db = Preferences()) {
    try {
      // An empty list is written too, as the single count 0, so that windows from an earlier run
      // are not opened again.
      db->DeleteData(kReopenListType, kWindowListID);
      LByteStream stream;
      WriteLE(stream, SInt32(mReopenList.size()));
      for (const TCommandID& id : mReopenList) WriteLE(stream, id.GetValue());
      stream.SetMarker(0, LStream::kFromStart);
      db->PutData(kReopenListType, kWindowListID, stream);
      db->Save();
    } catch (const CException&) {
      // A preference database that cannot be written loses the list only.
    }
  }
  mReopenList.clear();
  // Hierarchical menus go back to the host.
  for (const auto& [localID, hostID] : mHierMenuIDs) {
    auto it = mMenus.find(hostID);
    if (it != mMenus.end() && it->second != nullptr) {
      QZCall<xmenu2_disposemenu>(it->second);
      // Clearing the entry keeps a second local id that maps to the same host menu from disposing
      // of it twice.
      it->second = nullptr;
    }
  }
}

void qz::openpalettes() {
  CDatabase* db = Preferences();
  if (db == nullptr) return;
  // 1. The tab lists; a damaged record keeps the lists read before the damage.
  try {
    // The lists must be in place before any window is opened, since setting the marks of a tab
    // command looks them up in mTabLists.
    if (db->Exists(kTabbedWindowListType, kWindowListID))
      qzutil::ReadTabbedWindowList(db->GetData(kTabbedWindowListType, kWindowListID), mTabLists);
  } catch (...) {
    // Reading the saved lists is a courtesy: a failure ends it quietly.
  }
  // 2. The windows open at the last quit.
  try {
    if (!db->Exists(kReopenListType, kWindowListID)) return;
    std::vector<TCommandID> ids;
    if (!qzutil::ReadReopenList(db->GetData(kReopenListType, kWindowListID), ids)) return;
    for (const TCommandID& id : ids) {
      // The flag is off only while one window opens. The destructor of Restore turns it on again
      // even if XProcessCommand throws, which also ends the opening of the windows after it.
      gMakeSureTheCurrenTabGetsSet = false;
      struct Restore {
        ~Restore() { gMakeSureTheCurrenTabGetsSet = true; }
      } restore;
      XProcessCommand(id);
    }
  } catch (...) {
    // Reopening what was open is a courtesy: a failure ends it quietly.
  }
}


// ---------------------------------------------------------------------------
// Notifications

void qz::RequestNotification(const CDialogRef* container, TNotification kind) {
  if (container == nullptr) return;
  // A boss of another class makes the cast give null, and the request is dropped.
  if (auto* boss = dynamic_cast<XDialogBoss*>(container->GetDialogBoss())) boss->RequestNotification(container, kind);
}

void qz::RemoveNotification(const CDialogRef* container, TNotification kind) {
  if (container == nullptr) return;
  if (auto* boss = dynamic_cast<XDialogBoss*>(container->GetDialogBoss())) boss->RemoveNotification(container, kind);
}
