/*
 * Keeps the registry of a module's commands and connects it with the host's menus and tools. The
 * XAdd functions fill a zeroed record and pass it to Register, which stores a copy in mCommands
 * under a new id. Lookups, titles, enabling and check marks start from that id, and calls that
 * change a menu item need the record's menu and item number. Records hold raw pointers to their
 * tool and icon, which ReleaseTool frees when a command is erased or the registry is destroyed.
 * The remaining code gives out menu and palette ids, caches one string list at a time, and passes
 * messages to the host and preferences and language to the session.
 */
#include "host/qz.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/CDatabase.h"
#include "foundation/CException.h"
#include "foundation/CSession.h"
#include "foundation/UString.h"
#include "host/QZCall.h"
#include "host/QZMenus.h"
#include "toolbox/Memory.h"

toolObj::~toolObj() = default;

namespace {

// Counters of new host menu ids and hierarchical menu ids, one for each
// kind, shared by the whole process.
SInt16 sNextMenuID = 10000;
SInt16 sNextHMenuID = 10000;

// Takes the counter's value and moves it on by one, wrapping at the end of
// the 16-bit range.
SInt16 TakeNext(SInt16& counter) {
  const SInt16 value = counter;
  // Counting goes through unsigned arithmetic, so 32767 is followed by -32768. From 10000 a
  // counter gives 55,535 values before it reaches -1, which the callers take as a sign that the
  // ids have run out.
  counter = SInt16(UInt16(UInt16(counter) + 1u));
  return value;
}

// A length-prefixed copy of text (at most 63 characters) for a command title.
void SetTitle(Str63 out, const std::string& text) {
  const UString s(text);
  // One byte of the array is kept for the length, so a title of 70 bytes is stored with length 63
  // and its first 63 bytes. Bytes after a shorter title are not cleared; the length byte alone
  // marks the end.
  const size_t n = std::min<size_t>(s.size(), sizeof(Str63) - 1);
  out[0] = UInt8(n);
  std::memcpy(out + 1, s.data(), n);
}

std::string TitleText(const Str63 title) {
  // A length byte can say up to 255, so it is limited to 63 to keep the read inside the array.
  return std::string(reinterpret_cast<const char*>(title + 1), std::min<size_t>(title[0], sizeof(Str63) - 1));
}

}  // namespace

// The cached list id starts at -1, the value XSetLanguage also sets when it empties the string
// cache, so the first request for any other list reads it from the database.
qz::qz()
    : mDeveloperID(0x2A2A2A2A),
      mToolCounter(0),
      mHasTools(false),
      mShuttingDown(false),
      mFirstLanguage(true),
      mActivated(false),
      mHasColorManagementQZ(false),
      mHasDropShadowQZ(false),
      mHasJPEGQZ(false),
      mHasTableQZ(false),
      mHasWebQZ(false),
      mDialogHookID(-1),
      mTabHookID(-1),
      mFunctionHookID(-1),
      mErrorMessages{0, 0, 0},
      mLanguage(0),
      mParentDialogBoss(nullptr),
      mCachedListID(-1) {
  mReopenList.reserve(8);
}

qz::~qz() {
  // The preference database stays with the session; once the module has
  // been loaded its file is closed with the application object.
  if (mActivated) {
    try {
      CSession::Instance()->GetPreferenceDatabase()->Close();
    } catch (...) {
      // Nothing may leave a destructor; a database that cannot be reached
      // has nothing to close.
    }
  }
  // The records are plain copies with raw pointers and free nothing themselves, so each one's tool
  // and icon must be released here before the map goes.
  for (auto& entry : mCommands) ReleaseTool(entry.second);
}

// Both pointers are set to null after release, so a second call on the same record does nothing.
// The record's boss is not released here.
void qz::ReleaseTool(TCommandRec& rec) {
  delete rec.tool;
  rec.tool = nullptr;
  if (rec.icon != nullptr) DisposeCIcon(rec.icon);
  rec.icon = nullptr;
}

// ---------------------------------------------------------------------------
// Hooks of the main object.

void qz::RebuildPreferences() {}
bool qz::IsQZImage(SInt32) { return false; }


bool qz::XHandleCommand(UInt16) { return false; }
bool qz::XPreNewCommand() { return false; }
bool qz::XPreOpenCommand() { return false; }
bool qz::XPreCutCommand() { return false; }
bool qz::XPreCopyCommand() { return false; }
bool qz::XPrePasteCommand() { return false; }
bool qz::XPreClearCommand() { return false; }
bool qz::XPreUndoCommand() { return false; }
bool qz::XPreRedoCommand() { return false; }
void qz::XPreFlight() {}
void qz::XPostFlight() {}
// This and the other empty hooks leave their arguments untouched, so a caller must give output
// arguments such as the opcode mask or the colour array a value beforehand.
void qz::XRequestForOpcodes(UInt32&) {}
void qz::XRequestForCommands(SInt32) {}
void qz::XRequestForToolBarCommands(SInt32) {}
void qz::XSwitchLanguage(SInt32) {}
void qz::XCloseLanguage(SInt32) {}
bool qz::IsColorUsed(SInt16, SInt32) { return false; }
void qz::GetUsedColors(SInt16**, SInt32) {}
void qz::ReplaceColors(const SInt16*, SInt32) {}
bool qz::CheckHostVersion(const zvginforec*) const { return false; }
QZMenuRef qz::XGetMenuForCommand(const TCommandID&) { return nullptr; }
void qz::ClearXMenuCommands() {}
void qz::DumpAllCommands() {}

// ---------------------------------------------------------------------------
// Registration.

TCommandRec* qz::FindRecord(const TCommandID& id) {
  // The pointer refers to the record inside the map. It stays valid while other commands are added
  // or erased, but not once this one is erased.
  auto it = mCommands.find(id);
  return it == mCommands.end() ? nullptr : &it->second;
}

const TCommandRec* qz::FindCommand(const TCommandID& id) const {
  auto it = mCommands.find(id);
  return it == mCommands.end() ? nullptr : &it->second;
}

std::vector<TCommandID> qz::GetCommandIDs() const {
  std::vector<TCommandID> ids;
  for (const auto& entry : mCommands) ids.push_back(entry.first);
  return ids;
}

// With three records in the registry the seed is 3. The empty records that XSetCommandEnable and
// XGetCommandEnable add for unknown ids count as well.
TCommandID qz::GetNewCommandSeed() const { return TCommandID(SInt32(mCommands.size())); }

UInt16 qz::AllocateXMenuCommandID() {
  // The number stays 0 when the host writes none. It is kept unsigned and cast back to SInt16
  // wherever it is handed to the host again.
  SInt16 item = 0;
  QZCall<qzslot::xmenu3_newcommandid>(&item);
  return UInt16(item);
}

// Fills in the enabled flag and item number in the caller's record, then stores a copy, so later
// changes to the caller's record do not reach the registry. Tool commands get no item number and
// keep the 0 from their zeroed record.
TCommandID qz::Register(TCommandRec& rec) {
  rec.enabled = true;
  if (rec.kind != kToolCommand) rec.itemID = AllocateXMenuCommandID();
  // The seed is the number of commands: when tool commands survived a
  // rebuild of the registry with higher ids, the seed may name one of them,
  // which must not be overwritten; the next free id is taken instead.
  SInt32 value = GetNewCommandSeed().GetValue();
  while (mCommands.count(TCommandID(value)) != 0) ++value;
  const TCommandID id(value);
  // With ids 0 and 2 in use the seed is 2, which is taken, so the new command gets 3. The next
  // seed is then 3, also taken, and the search moves on to 4.
  mCommands[id] = rec;
  return id;
}

void qz::SetMenuFields(TCommandRec& rec, const ZVGMenuID& menu, const std::string& title) {
  // The View menu holds no module commands of its own: they go to the Window
  // menu.
  const ZVGMenuID target = (menu == kViewMenuID) ? ZVGMenuID(kWindowMenuID) : menu;
  // The menu may come back null. The title and menu id are kept all the same, and the functions
  // that work on the host's menu item skip such a record.
  rec.menu = XGetMenu(target);
  rec.menuID = target.GetValue();
  SetTitle(rec.title, title);
}

TCommandID qz::XAddWindowCommand(const ZVGMenuID& menu, const std::string& title, SInt32 bossClass,
                                 SInt32 value, TWindowType type) {
  TCommandRec rec;
  // Zeroing makes every field that is not set below 0 or null, which later tests for a missing
  // menu or boss depend on. The record must therefore stay a plain structure: a member with its
  // own constructor, such as a std::string, would be overwritten here.
  memset(&rec, 0, sizeof rec);
  rec.kind = kWindowCommand;
  SetMenuFields(rec, menu, title);
  rec.bossClass = bossClass;
  rec.classID = value;
  rec.windowType = (type == 0) ? kModalWindowType : type;
  return Register(rec);
}

// Without a menu the record has no title, and setting its enabled state changes only the stored
// flag. Register still asks the host for an item number.
TCommandID qz::XAddWindowCommand(SInt32 bossClass, SInt32 value, TWindowType type) {
  TCommandRec rec;
  memset(&rec, 0, sizeof rec);
  rec.kind = kWindowCommand;
  rec.bossClass = bossClass;
  rec.classID = value;
  rec.windowType = (type == 3) ? kModalWindowType : type;
  return Register(rec);
}

TCommandID qz::XAddActionCommand(const ZVGMenuID& menu, const std::string& title) {
  TCommandRec rec;
  memset(&rec, 0, sizeof rec);
  rec.kind = kActionCommand;
  SetMenuFields(rec, menu, title);
  return Register(rec);
}

TCommandID qz::XAddToolCommand(short iconID, TToolFactory factory, short* toolID) {
  for (const auto& [id, rec] : mCommands) {
    // A tool's bossClass packs two numbers, the host's tool id in the upper 16 bits and the icon
    // id in the lower 16. An icon that is already registered gives back its existing command and
    // tool id, and the factory passed in is not called.
    if (rec.kind == kToolCommand && SInt16(UInt16(UInt32(rec.bossClass) & 0xFFFFu)) == iconID) {
      if (toolID != nullptr) *toolID = SInt16(UInt16(UInt32(rec.bossClass) >> 16));
      return id;
    }
  }
  // The factory is tested only after the search, so a caller may pass null to find a tool that is
  // already registered.
  if (factory == nullptr) throw CException("XAddToolCommand(): no tool factory.", 0);
  // The tool's colour icon from the module's resources (none is no error).
  std::unique_ptr<CIconPtr, void (*)(CIconHandle)> icon(GetCIcon(iconID), [](CIconHandle h) {
    if (h != nullptr) DisposeCIcon(h);
  });
  // Tool and icon stay in owning pointers until the host has given a tool id, so that the
  // exception below releases both.
  std::unique_ptr<toolObj> tool(factory(iconID));
  // The host is asked for a tool id under the developer id with its low
  // byte replaced by the tool counter, until it gives one.  Its tool ids are
  // 16-bit numbers other than 0, so it holds at most 65,535 tools: once that
  // many requests were refused it has none to give, and asking on would
  // never end.
  SInt32 hostTool = 0;
  for (SInt32 tries = 0; tries < kMaxHostTools && hostTool == 0; ++tries) {
    // The counter moves on before each request and is not reset between calls, so a refused number
    // is not asked for again at once. With the initial developer id 0x2A2A2A2A and a counter of 1
    // the request carries 0x2A2A2A01.
    ++mToolCounter;
    hostTool = QZCall<qzslot::orvell36_toolid>((mDeveloperID & 0xFFFFFF00u) | mToolCounter, 0, iconID, 0);
  }
  if (hostTool == 0) throw CException("XAddToolCommand(): the host gave no tool id.", 0);
  if (toolID != nullptr) *toolID = SInt16(hostTool);
  TCommandRec rec;
  memset(&rec, 0, sizeof rec);
  rec.kind = kToolCommand;
  // For host tool id 0x8001 and icon 200 (0x00C8) this gives 0x800100C8. The casts to UInt16 keep
  // the sign of a negative icon id from spreading into the upper half.
  rec.bossClass = SInt32((UInt32(UInt16(hostTool)) << 16) | UInt16(iconID));
  rec.factory = factory;
  // From here the record owns the tool and the icon. Register copies the pointers into the
  // registry, where ReleaseTool later frees them, so this local record must not release them.
  rec.tool = tool.release();
  rec.icon = icon.release();
  mHasTools = true;
  return Register(rec);
}

// Has neither menu nor class, but takes an item number from the host like every kind except tools.
TCommandID qz::XAddPseudoCommand() {
  TCommandRec rec;
  memset(&rec, 0, sizeof rec);
  rec.kind = kPseudoCommand;
  return Register(rec);
}

TCommandID qz::XAddTabbedPaletteCommand(const ZVGMenuID& menu, const std::string& title, SInt32 tabClass) {
  TCommandRec rec;
  memset(&rec, 0, sizeof rec);
  rec.kind = kTabCommand;
  SetMenuFields(rec, menu, title);
  // All tabbed palettes share one boss class, so only the tab class tells them apart in a lookup.
  rec.bossClass = kTabbedPaletteBossClass;
  rec.classID = tabClass;
  rec.windowType = kFloatingWindowType;
  const TCommandID id = Register(rec);
  // The tab list starts with the palette's first tab and is kept under the command's id, apart
  // from the record. EraseCommand has to remove both.
  mTabLists[id] = std::vector<SInt32>{tabClass};
  return id;
}

TCommandID qz::XAddHierMenu(const ZVGMenuID& menu, const std::string& title, SInt32 localID,
                            ZVGMenuID& submenu) {
  // Adding the same local id again gives the same host id, because XGetNewHMenuID remembers it.
  // The record keeps the host id as bossClass and the local id, cut to 16 bits, as classID.
  const SInt16 hostID = XGetNewHMenuID(SInt16(localID));
  TCommandRec rec;
  memset(&rec, 0, sizeof rec);
  rec.kind = kHierMenuCommand;
  SetMenuFields(rec, menu, title);
  rec.bossClass = hostID;
  rec.classID = SInt16(localID);
  submenu = ZVGMenuID(hostID);
  return Register(rec);
}

// The map entry goes last, since the steps before it still read its record and key. The caller's
// iterator is invalid afterwards.
void qz::EraseCommand(std::map<TCommandID, TCommandRec>::iterator it) {
  ReleaseTool(it->second);
  mTabLists.erase(it->first);
  mCommands.erase(it);
}

// ---------------------------------------------------------------------------
// Lookups.

TCommandID qz::GetCommandID(SInt32 classID) const {
  // The search runs in id order and the first match wins. Class 0 also matches commands that have
  // no class, such as action and pseudo commands.
  for (const auto& [id, rec] : mCommands)
    if (rec.classID == classID) return id;
  return TCommandID();
}

TCommandID qz::GetDialogBossCommandID(const XDialogBoss* boss) const {
  // The null test keeps a search for a null boss from matching the first command without one.
  for (const auto& [id, rec] : mCommands)
    if (rec.boss != nullptr && rec.boss == boss) return id;
  return TCommandID();
}

TCommandID qz::GetDialogBossCommandID(SInt32 bossClass, SInt32 classID) const {
  for (const auto& [id, rec] : mCommands)
    if (rec.bossClass == bossClass && rec.classID == classID) return id;
  return TCommandID();
}

XDialogBoss* qz::GetDialogBoss(SInt32 classID) const {
  // The first command of the class decides, even when its boss is null, so a null answer can mean
  // either no such command or no boss.
  for (const auto& [id, rec] : mCommands)
    if (rec.classID == classID) return rec.boss;
  return nullptr;
}

XDialogBoss* qz::GetDialogBoss(const TCommandID& id) const {
  const TCommandRec* rec = FindCommand(id);
  return rec ? rec->boss : nullptr;
}


// An unknown id gives 0 here, whereas GetClassID throws. For a tool the value is the packed tool
// and icon id, and for a hierarchical menu it is the host's menu id.
SInt32 qz::GetBossID(const TCommandID& id) const {
  const TCommandRec* rec = FindCommand(id);
  return rec ? rec->bossClass : 0;
}

SInt32 qz::GetClassID(const TCommandID& id) const {
  const TCommandRec* rec = FindCommand(id);
  if (rec == nullptr) throw CException("GetClassID(): TCommandID not found.", 0);
  return rec->classID;
}

// Reads the same field as GetClassID; only the text of the exception differs.
SInt32 qz::GetDialogRefClassID(const TCommandID& id) const {
  const TCommandRec* rec = FindCommand(id);
  if (rec == nullptr) throw CException("GetDialogRefClassID(): TCommandID not found.", 0);
  return rec->classID;
}

SInt32 qz::GetCommandType(const TCommandID& id) const {
  const TCommandRec* rec = FindCommand(id);
  if (rec == nullptr) throw CException("GetCommandType(): TCommandID not found.", 0);
  return rec->kind;
}

TWindowType qz::GetWindowType(const TCommandID& id) const {
  const TCommandRec* rec = FindCommand(id);
  if (rec == nullptr) throw CException("GetWindowType(): TCommandID not found.", 0);
  return rec->windowType;
}

// Null for a command without a tab list. The pointer refers to the stored list and is valid until
// the command is erased.
const std::vector<SInt32>* qz::GetTabList(const TCommandID& id) const {
  auto it = mTabLists.find(id);
  return it == mTabLists.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Titles, enabling and check marks.

void qz::XGetMenuTitle(const TCommandID& id, std::string& out) {
  // An unknown id leaves the caller's string as it was.
  if (const TCommandRec* rec = FindCommand(id)) out = TitleText(rec->title);
}

// Changes only the title in the record, cut to 63 bytes; the item in the host's menu keeps its
// text.
void qz::XSetMenuTitle(const TCommandID& id, const std::string& title) {
  if (TCommandRec* rec = FindRecord(id)) SetTitle(rec->title, title);
}

// Changes only the host's menu item, so XGetMenuTitle goes on answering the title kept in the
// record.
void qz::XSetCommandTitle(const TCommandID& id, const std::string& title) {
  const TCommandRec* rec = FindCommand(id);
  if (rec == nullptr || rec->menu == nullptr) return;
  const UString text(title);
  QZCall<qzslot::xmenu30_settext>(rec->menu, SInt16(rec->itemID), text.p_str());
}

bool qz::XGetCommandTitle(const TCommandID& id, std::string& out) {
  const TCommandRec* rec = FindCommand(id);
  if (rec == nullptr || rec->menu == nullptr) return false;
  SInt32 length = 0;
  QZCall<qzslot::xmenu7_gettextlength>(rec->menu, SInt16(rec->itemID), &length);
  // The host's length is trusted only as far as a menu item's text can go.
  length = std::clamp<SInt32>(length, 0, 32767);
  // One byte more than the reported length is allocated for the terminator, so a length of 5 gives
  // a buffer of 6.
  std::vector<char> buffer(size_t(length) + 1, '\0');
  QZCall<qzslot::xmenu6_gettext>(rec->menu, SInt16(rec->itemID), buffer.data(), SInt32(buffer.size()));
  // The last byte is set to zero whatever the host wrote, so that building the string below cannot
  // run past the buffer.
  buffer.back() = '\0';
  out = std::string(buffer.data());
  return true;
}

void qz::XSetCommandEnable(const TCommandID& id, bool enable) {
  auto it = mCommands.find(id);
  if (it == mCommands.end()) {
    // An unknown id keeps the flag in a new, otherwise empty record.
    TCommandRec rec;
    memset(&rec, 0, sizeof rec);
    rec.enabled = enable;
    // The new record takes up this id, so Register will step over it when it looks for a free one.
    mCommands[id] = rec;
    return;
  }
  // The flag is stored before the menu is tested, so a command without a menu remembers its state
  // too.
  it->second.enabled = enable;
  if (it->second.menu == nullptr) return;
  if (enable)
    QZCall<qzslot::xmenu10_enable>(it->second.menu, SInt16(it->second.itemID));
  else
    QZCall<qzslot::xmenu11_disable>(it->second.menu, SInt16(it->second.itemID));
}

bool qz::XGetCommandEnable(const TCommandID& id) {
  auto it = mCommands.find(id);
  if (it == mCommands.end()) {
    TCommandRec rec;
    memset(&rec, 0, sizeof rec);
    // Merely asking about an unknown id adds a disabled, empty record, which GetCommandIDs then
    // lists and the next seed counts.
    mCommands[id] = rec;
    return false;
  }
  return it->second.enabled;
}

void qz::XSetCommandChecked(const TCommandID& id, bool checked) {
  const TCommandRec* rec = FindCommand(id);
  if (rec == nullptr || rec->menu == nullptr) return;
  QZCall<qzslot::xmenu8_setcheck>(rec->menu, SInt16(rec->itemID), UInt8(checked ? 1 : 0));
}

// The check mark is kept by the host and not in the record, so it is asked for each time. Without
// a menu the answer is false.
bool qz::XGetCommandChecked(const TCommandID& id) {
  const TCommandRec* rec = FindCommand(id);
  if (rec == nullptr || rec->menu == nullptr) return false;
  UInt8 checked = 0;
  QZCall<qzslot::xmenu9_getcheck>(rec->menu, SInt16(rec->itemID), &checked);
  return checked != 0;
}

// ---------------------------------------------------------------------------
// Host menus.

SInt16 qz::XGetNewMenuID(SInt16 localID) {
  auto it = mMenuIDs.find(localID);
  if (it != mMenuIDs.end()) return SInt16(it->second);
  const SInt16 value = TakeNext(sNextMenuID);
  // The value -1 is reported and returned but not stored, so the local id does not stay tied to
  // it.
  if (value == -1) {
    const SInt16 message = XSetErrorMessage(mModuleName + " was unable to install all of it's menus.");
    QZCall<qzslot::error14_showmessage>(message);
    QZCall<qzslot::application29_menusfull>();
    return -1;
  }
  mMenuIDs[localID] = value;
  return value;
}

// Works as XGetNewMenuID does, but with its own counter and map, so the same local id can stand
// for a menu and a hierarchical menu at once.
SInt16 qz::XGetNewHMenuID(SInt16 localID) {
  auto it = mHierMenuIDs.find(localID);
  if (it != mHierMenuIDs.end()) return SInt16(it->second);
  const SInt16 value = TakeNext(sNextHMenuID);
  if (value == -1) {
    const SInt16 message = XSetErrorMessage(mModuleName + " was unable to install all of it's menus.");
    QZCall<qzslot::error14_showmessage>(message);
    QZCall<qzslot::application29_menusfull>();
    return -1;
  }
  mHierMenuIDs[localID] = value;
  return value;
}

SInt16 qz::XGetNewPaletteID(SInt16 localID) {
  auto it = mPaletteIDs.find(localID);
  if (it != mPaletteIDs.end()) return SInt16(it->second);
  // Palette ids come from the host rather than from a counter here. Each local id asks once and is
  // answered from the map afterwards.
  const SInt16 value = QZCall<qzslot::wap1_newpaletteid>();
  mPaletteIDs[localID] = value;
  return value;
}

QZMenuRef qz::XGetMenu(const ZVGMenuID& id) {
  try {
    // The host is asked first and an exception from it counts as not found. Looking up an id that
    // the module does not have either adds an empty entry to mMenus.
    return qzutil::GetMenu(id);
  } catch (...) {
    // A menu the host does not name is one the module made itself.
    return mMenus[id.GetValue()];
  }
}

// ---------------------------------------------------------------------------
// Strings, errors, preferences and language.

std::string qz::GetStringByIndex(SInt32 listID, SInt32 index) {
  // Only one list is held at a time, so calls that alternate between two lists read the database
  // on each change.
  if (listID != mCachedListID) {
    mStringCache.clear();
    mCachedListID = listID;
    CSession::Instance()->GetSessionDatabase()->GetData(kCStringTableResType, listID, mStringCache, true,
                                                        LStream::kHostEndian);
  }
  return mStringCache[index];
}

SInt16 qz::XSetErrorMessage(const std::string& text) {
  // The host keeps the block: a length-prefixed copy of the text.
  const UString s(text);
  // A length byte cannot express more than 255, so a text of 300 bytes is cut to 255 and takes a
  // block of 256.
  const size_t n = std::min<size_t>(s.size(), 255);
  Ptr block = NewPtr(Size(n + 1));
  if (block == nullptr) throw CException("XSetErrorMessage(): no memory for the message.", MemError());
  block[0] = char(UInt8(n));
  std::memcpy(block + 1, s.data(), n);
  const SInt16 number = QZCall<qzslot::error18_register>(reinterpret_cast<StringPtr>(block));
  // A message the host did not take (number 0) leaves the block with us.
  if (number == 0) DisposePtr(block);
  return number;
}

SInt16 qz::XSetErrorMessage(SInt16 listID, SInt16 index, SInt16 index2) {
  std::string text = GetStringByIndex(listID, index);
  // An index2 of 0 means there is no second string, so the string at index 0 can only be used as
  // the first part.
  if (index2 != 0) text += GetStringByIndex(listID, index2);
  return XSetErrorMessage(text);
}

SInt32 qz::GetPreference(UInt32 type, SInt32 id, LStreamable& object) {
  CSession::Instance()->GetPreferenceDatabase()->GetData(type, id, object, true, LStream::kHostEndian);
  return 0;
}

SInt32 qz::SetPreference(UInt32 type, SInt32 id, LStreamable& object) {
  CSession::Instance()->GetPreferenceDatabase()->PutData(type, id, object);
  return 0;
}

void qz::XSetLanguage(SInt32 language) {
  mStringCache.clear();
  // Resetting the list id is as necessary as emptying the cache: with the old id kept,
  // GetStringByIndex would take the empty cache for the loaded list and not read the strings
  // again.
  mCachedListID = -1;
  mLanguage = language;
  CSession::Instance()->SetLanguageID(language);
}

bool qz::GetShuttingDown() {
  // Once the host has reported that it is shutting down, the answer stays true and the host is not
  // asked again. Until then every call asks anew.
  if (mShuttingDown) return true;
  UInt8 flag = 0;
  QZCall<qzslot::application3_shuttingdown>(&flag);
  mShuttingDown = flag != 0;
  return mShuttingDown;
}
