// The module's application object: the one object that knows the module's
// commands and the host menu items that invoke them, its host menus, its
// localised strings, its preferences and its language.  qzObj (the callback
// receiver) derives from it, and the main object from qzObj; exactly one
// instance exists, reached through qzobj.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/CStringTable.h"
#include "foundation/LStreamable.h"
#include "hostapi/QZRecords.h"
#include "hostapi/QZTypes.h"
#include "toolbox/Icons.h"
#include "toolbox/MacTypes.h"

class XDialogBoss;
class CDialogRef;
enum TNotification : SInt32;

// A command's identity: one signed 32-bit value, -1 (the default) for none.
// A registry filled in the same order in every session gives each command the
// same id in every session (see qz::GetNewCommandSeed).
class TCommandID {
public:
  constexpr TCommandID() = default;
  constexpr explicit TCommandID(SInt32 id) : mID(id) {}

  constexpr bool IsNull() const { return mID == -1; }
  constexpr SInt32 GetValue() const { return mID; }

  friend constexpr bool operator<(TCommandID a, TCommandID b) { return a.mID < b.mID; }
  friend constexpr bool operator==(TCommandID a, TCommandID b) { return a.mID == b.mID; }

private:
  SInt32 mID = -1;
};

// A host menu's identity: one 32-bit value compared whole; GetValue answers
// its low 16 bits, sign-extended.
class ZVGMenuID {
public:
  constexpr explicit ZVGMenuID(SInt32 value) : mValue(UInt32(value)) {}

  constexpr SInt16 GetValue() const { return SInt16(UInt16(mValue & 0xFFFFu)); }
  constexpr bool operator==(const ZVGMenuID& other) const { return mValue == other.mValue; }

private:
  UInt32 mValue;
};

// The constant host menu id N.
template <SInt32 N>
class TZVGMenuID : public ZVGMenuID {
public:
  constexpr TZVGMenuID() : ZVGMenuID(N) {}
};

// The host menus the module uses (each translation unit has its own copy).
constexpr TZVGMenuID<2> kFileMenuID{};
constexpr TZVGMenuID<3> kEditMenuID{};
constexpr TZVGMenuID<4> kStyleMenuID{};
constexpr TZVGMenuID<5> kItemMenuID{};
constexpr TZVGMenuID<6> kPageMenuID{};
constexpr TZVGMenuID<8> kViewMenuID{};
constexpr TZVGMenuID<9> kUtilitiesMenuID{};
constexpr TZVGMenuID<10> kWindowMenuID{};
constexpr TZVGMenuID<11> kPictureStyleMenuID{};
constexpr TZVGMenuID<12> kLineStyleMenuID{};
constexpr TZVGMenuID<33> kColorMenuID{};
constexpr TZVGMenuID<34> kShadeMenuID{};
constexpr TZVGMenuID<35> kTypeSizeMenuID{};
constexpr TZVGMenuID<36> kTypeStyleMenuID{};
constexpr TZVGMenuID<140> kNewMenuID{};
constexpr TZVGMenuID<-16490> kHelpMenuID{};

// Kinds of command.
enum TCommandKind : SInt32 {
  kWindowCommand = 0,
  kActionCommand = 1,
  kToolCommand = 2,
  kPseudoCommand = 3,
  kTabCommand = 4,        // a tab of a floating tabbed palette
  kHierMenuCommand = 5,   // a hierarchical menu
};

// Window types of window and tab commands.
typedef SInt32 TWindowType;
enum : SInt32 {
  kFloatingWindowType = 1,   // a palette
  kModalWindowType = 2,
};

// Boss class of the floating tabbed palette that holds tab commands.
constexpr SInt32 kTabbedPaletteBossClass = 'xbs3';

// A tool the module adds to the host's tool palette; the module's tools
// derive from it.  A tool command owns its tool object.
class toolObj {
public:
  virtual ~toolObj();
};
typedef toolObj* (*TToolFactory)(short iconID);

// A command record: cleared to zero before it is filled and copied whole
// into the registry.
struct TCommandRec {
  SInt32 kind;              // TCommandKind
  bool enabled;
  QZMenuRef menu;           // the host menu holding the item; null without a menu item
  SInt16 menuID;            // GetValue of the host menu id given at registration
  UInt16 itemID;            // the menu command id the host allocated for the item
  Str63 title;              // length-prefixed
  // Window and tab commands: the boss class id; hierarchical menus: the
  // submenu's host menu id; tool commands: icon id (low 16 bits) and the
  // host's tool id (high 16 bits).
  SInt32 bossClass;
  // Window commands: the dialog-reference class id or host dialog resource
  // id; tab commands: the tab's dialog-reference class id; hierarchical
  // menus: the local menu id.
  SInt32 classID;
  toolObj* tool;            // tool commands: the tool object (owned)
  CIconHandle icon;         // tool commands: the tool's colour icon (owned), null without one
  TWindowType windowType;   // 1 floating window, 2 modal dialog
  TToolFactory factory;     // tool commands: the tool factory
  XDialogBoss* boss;        // the live boss while the command's window is open
  SInt32 hostDialogID;      // the host dialog manager's id of the open window
};

class qz {
public:
  qz();
  virtual ~qz();
  qz(const qz&) = delete;
  qz& operator=(const qz&) = delete;

  // ---- hooks the main object overrides (the base does nothing or answers
  // false / 0) --------------------------------------------------------------
  virtual void RebuildPreferences();
  virtual bool IsQZImage(SInt32 box);
  virtual void SetDialogBossToReOpen(const XDialogBoss* boss);
  virtual void XProcessCommand(const TCommandID& id);
  virtual void deinit();
  virtual void switchin();
  virtual void switchout();
  virtual void openpalettes();
  virtual bool XHandleCommand(UInt16 command);
  virtual bool XPreNewCommand();
  virtual bool XPreOpenCommand();
  virtual bool XPreCutCommand();
  virtual bool XPreCopyCommand();
  virtual bool XPrePasteCommand();
  virtual bool XPreClearCommand();
  virtual bool XPreUndoCommand();
  virtual bool XPreRedoCommand();

  // ---- titles, enabling and check marks ---------------------------------------
  virtual void XSetMenuTitle(const TCommandID& id, const std::string& title);
  virtual void XGetMenuTitle(const TCommandID& id, std::string& out);
  virtual void XSetCommandTitle(const TCommandID& id, const std::string& title);
  virtual bool XGetCommandTitle(const TCommandID& id, std::string& out);
  virtual void XSetCommandEnable(const TCommandID& id, bool enable);
  virtual bool XGetCommandEnable(const TCommandID& id);
  virtual void XSetCommandChecked(const TCommandID& id, bool checked);
  virtual bool XGetCommandChecked(const TCommandID& id);

  virtual void XPreFlight();
  virtual void XPostFlight();
  virtual void XRequestForOpcodes(UInt32& unused);
  virtual void XRequestForCommands(SInt32 language);
  virtual void XRequestForToolBarCommands(SInt32 language);
  virtual void XSwitchLanguage(SInt32 language);
  virtual void XCloseLanguage(SInt32 language);
  virtual void XSwitchLanguageResources(SInt32 language);
  virtual bool IsColorUsed(SInt16 color, SInt32 document);
  virtual void GetUsedColors(SInt16** colors, SInt32 document);
  virtual void ReplaceColors(const SInt16* colors, SInt32 document);
  // False accepts the host.
  virtual bool CheckHostVersion(const zvginforec* info) const;
  virtual QZMenuRef XGetMenuForCommand(const TCommandID& id);

  // ---- registration (each answers the new command's id) -----------------------
  TCommandID XAddWindowCommand(const ZVGMenuID& menu, const std::string& title, SInt32 bossClass,
                               SInt32 value, TWindowType type);
  TCommandID XAddWindowCommand(SInt32 bossClass, SInt32 value, TWindowType type);
  TCommandID XAddActionCommand(const ZVGMenuID& menu, const std::string& title);
  TCommandID XAddToolCommand(short iconID, TToolFactory factory, short* toolID);
  TCommandID XAddPseudoCommand();
  TCommandID XAddTabbedPaletteCommand(const ZVGMenuID& menu, const std::string& title,
                                      SInt32 tabClass);
  TCommandID XAddHierMenu(const ZVGMenuID& menu, const std::string& title, SInt32 localID,
                          ZVGMenuID& submenu);

  // ---- lookups (none creates a record) ---------------------------------------------
  TCommandID GetCommandID(SInt32 classID) const;
  TCommandID GetDialogBossCommandID(const XDialogBoss* boss) const;
  TCommandID GetDialogBossCommandID(SInt32 bossClass, SInt32 classID) const;
  XDialogBoss* GetDialogBoss(SInt32 classID) const;
  XDialogBoss* GetDialogBoss(const TCommandID& id) const;
  SInt32 GetBossID(const TCommandID& id) const;
  // An unknown id throws CException (code 0).
  SInt32 GetClassID(const TCommandID& id) const;
  SInt32 GetDialogRefClassID(const TCommandID& id) const;
  SInt32 GetCommandType(const TCommandID& id) const;
  TWindowType GetWindowType(const TCommandID& id) const;
  // Number of registered commands: the id the next command gets.
  TCommandID GetNewCommandSeed() const;
  // The command's record, or null (for the palette and dialog parts).
  const TCommandRec* FindCommand(const TCommandID& id) const;
  // Every registered command id, in id order.
  std::vector<TCommandID> GetCommandIDs() const;
  // The live boss of a command (the dialog-manager callbacks set it).
  void SetDialogBoss(const TCommandID& id, XDialogBoss* boss);

  // ---- host menus -------------------------------------------------------------------
  SInt16 XGetNewMenuID(SInt16 localID);
  SInt16 XGetNewHMenuID(SInt16 localID);
  SInt16 XGetNewPaletteID(SInt16 localID);
  QZMenuRef XGetMenu(const ZVGMenuID& id);

  // ---- strings, errors, preferences, language ---------------------------------
  // Entry `index` of string list `listID` of the session database; the
  // last list read is cached.  An index out of range throws.
  std::string GetStringByIndex(SInt32 listID, SInt32 index);
  // Registers the text as a host error message; answers its number.
  SInt16 XSetErrorMessage(const std::string& text);
  SInt16 XSetErrorMessage(SInt16 listID, SInt16 index, SInt16 index2);
  SInt32 GetPreference(UInt32 type, SInt32 id, LStreamable& object);
  SInt32 SetPreference(UInt32 type, SInt32 id, LStreamable& object);
  void XSetLanguage(SInt32 language);
  SInt32 XGetLanguage() const { return mLanguage; }

  // ---- other operations -----------------------------------------------------------
  bool GetShuttingDown();
  void SetShuttingDown(bool shuttingDown) { mShuttingDown = shuttingDown; }
  UInt32 GetDeveloperID() const { return mDeveloperID; }
  void SetParentDialogBoss(XDialogBoss* boss) { mParentDialogBoss = boss; }
  XDialogBoss* GetParentDialogBoss() const { return mParentDialogBoss; }
  bool HasZelvoJPEGQZ() const { return mHasJPEGQZ; }
  bool HasZelvoWEBQZ() const { return mHasWebQZ; }
  const std::string& GetModuleName() const { return mModuleName; }
  bool IsActivated() const { return mActivated; }
  void SetActivated(bool activated) { mActivated = activated; }
  // The tab list of a palette command (its tab class ids).
  const std::vector<SInt32>* GetTabList(const TCommandID& id) const;

  // ---- palettes, tabs and saved window state -----------------------------------
  // The first command of class classB takes the live boss and host dialog
  // of the first command of class classA.
  void SetSharedAttributes(SInt32 classA, SInt32 classB);
  // Told by a palette after tab `tabClass` joined it, left it or became
  // its current tab.
  void AddTab(const XDialogBoss* palette, SInt32 tabClass);
  void RemoveTab(const XDialogBoss* palette, SInt32 tabClass);
  void ChangeTab(const XDialogBoss* palette, SInt32 tabClass);
  // The temporary command of a palette that lost its last tab.
  void AddDoomedTabbedWindowCommand(const XDialogBoss* palette);
  bool GetDoomedTabbedWindowCommand(TCommandID& out) const;
  void RemoveDoomedTabbedWindowCommand();
  // Check marks and show/hide titles of window and tab commands.  An
  // unknown id throws.
  void AdjustMenuCheckMark(const TCommandID& id, bool checked);
  void AdjustHideShowMenuText(const TCommandID& id, bool shown);
  // The saved-state name of a palette: its class and its first tab's class.
  std::string GetBossStreamResourceName(const XDialogBoss* palette) const;
  // Writes ('TBWL', 20000): the tab lists of the palettes.
  void SaveTabbedWindowList();
  // A boss about to be deleted: no command keeps it (check marks cleared).
  void ForgetDialogBoss(const XDialogBoss* boss);
  const std::vector<TCommandID>& GetReopenList() const { return mReopenList; }
  void SetTabList(const TCommandID& id, const std::vector<SInt32>& tabs) { mTabLists[id] = tabs; }

  // Subscriptions of an item container to changes of the host, kept by the
  // host-bound boss that holds the container.
  void RequestNotification(const CDialogRef* container, TNotification kind);
  void RemoveNotification(const CDialogRef* container, TNotification kind);

  virtual void ClearXMenuCommands();
  virtual void DumpAllCommands();

protected:
  // Stores the record under a new id: cleared, marked enabled, and given a
  // menu item id unless it is a tool command.
  TCommandID Register(TCommandRec& rec);
  // Fills a record's menu fields for a command with a menu item (commands of
  // the View menu go to the Window menu).
  void SetMenuFields(TCommandRec& rec, const ZVGMenuID& menu, const std::string& title);
  // The menu command id the host allocates for a new item.
  UInt16 AllocateXMenuCommandID();
  // Erases a command, deleting its tool object.
  void EraseCommand(std::map<TCommandID, TCommandRec>::iterator it);
  // Deletes a tool command's tool object and colour icon.
  static void ReleaseTool(TCommandRec& rec);
  // Refused tool id requests after which the host has none to give: its
  // tool ids are 16-bit numbers other than 0.
  static constexpr SInt32 kMaxHostTools = 65535;
  TCommandRec* FindRecord(const TCommandID& id);

  std::string mModuleName;
  UInt32 mDeveloperID;
  UInt8 mToolCounter;
  bool mHasTools;
  bool mShuttingDown;
  bool mFirstLanguage;
  bool mActivated;
  bool mHasColorManagementQZ;
  bool mHasDropShadowQZ;
  bool mHasJPEGQZ;
  bool mHasTableQZ;
  bool mHasWebQZ;
  SInt32 mDialogHookID;
  SInt32 mTabHookID;
  SInt32 mFunctionHookID;
  SInt16 mErrorMessages[3];
  std::map<SInt32, SInt32> mMenuIDs;
  std::map<SInt32, SInt32> mHierMenuIDs;
  std::map<SInt32, SInt32> mPaletteIDs;
  std::map<SInt32, QZMenuRef> mMenus;
  std::map<TCommandID, TCommandRec> mCommands;
  std::vector<TCommandID> mReopenList;
  std::map<TCommandID, std::vector<SInt32>> mTabLists;
  SInt32 mLanguage;
  XDialogBoss* mParentDialogBoss;
  TCommandID mDoomedTabbedWindowCommand;
  CStringTable mStringCache;
  std::string mScratch1;
  std::string mScratch2;
  SInt32 mCachedListID;
};
