// The callback receiver: one virtual handler per callback opcode the
// dispatch knows, with empty defaults, so that the main object overrides only
// what it needs.  The base itself does the work of set-up (optional host
// modules, callback requests, entry points), language, menus, menu commands,
// host hooks, colour callbacks, colour edits and the tabs a module may add to
// host dialogs, and keeps the table of callback opcodes the module asks for.
#pragma once

#include <map>
#include <vector>

#include "host/qz.h"
#include "hostapi/QZGroups.h"
#include "hostapi/QZRecords.h"

class HZWDialogTab;
class EventDispatcher;

// A tab the module adds to a host dialog.
struct TWindowTabRec {
  SInt32 opcode;                     // the host dialog's callback opcode
  SInt16 tabID;
  HZWDialogTab* tab;                 // null until the host dialog opens
  HZWDialogTab* (*factory)();
};

// ---------------------------------------------------------------------------
// Module-wide state filled at set-up.

// Optional host modules, each looked up by its four-character code.
constexpr UInt32 kColorManagementQZCode = 'ZCMS';
constexpr UInt32 kDropShadowQZCode = 'ZDSH';
constexpr UInt32 kJPEGQZCode = 'ZJPG';
constexpr UInt32 kTableQZCode = 'ZTBL';
constexpr UInt32 kWebQZCode = 'ZWEB';

extern SInt32 gCMFuncGroupID;
extern QZFuncHandle gCMFuncGroupH;
extern QZFuncHandle gCMOutputSetupFuncGroupH;
extern QZFuncHandle gCMSourceSetupFuncGroupH;
extern QZFuncHandle gCMProfileFuncGroupH;
extern QZFuncHandle gCMProfileListFuncGroupH;
extern SInt32 gCmsBaseCbCode;
extern SInt32 gDropShadowBaseFuncGrp;
extern QZFuncHandle gDropShadowFunc1Hndl;
extern SInt32 gDropShadowBaseCBCode;
extern SInt32 gJPEGBaseFuncGrp;
extern QZFuncHandle gJPEGFuncHndl;
extern SInt32 gJPEGBaseCBCode;
extern SInt32 gTableBaseFuncGrp;
extern QZFuncHandle gTableFuncHndl;
extern SInt32 gTableBaseCBCode;
extern SInt32 gWebBaseFuncGrp;
extern QZFuncHandle gWebFunc1Hndl;
extern QZFuncHandle gWebFormFuncH;
extern QZFuncHandle gWebFMFuncH;
extern QZFuncHandle gWebMTFuncH;
extern QZFuncHandle gWebRolloverFuncH;
extern SInt32 gWebBaseCBCode;

// Host state the module reads: its scratch string, its event record, its
// front window and two of its resource files.
extern unsigned char* tmpstr;
extern void* _myevent;
extern QZWindowRef _frontmost;
extern SInt16 vdataresfnum;
extern SInt16 pagoraresfnum;

// The toolkit's event dispatcher (made by the dialog toolkit at set-up).
extern EventDispatcher* gEventDispatcher;

// The dialog-manager callbacks installed at set-up under the hook ids the
// host-hooks callback obtained.
SInt32 hzwmain(qzvoidrec* rec);
SInt32 tabhzwmain(qzvoidrec* rec);

class qzObj : public qz {
public:
  explicit qzObj(UInt32 developerID);
  ~qzObj() override;

  // ---- the opcode table the module asks the host for ----------------------
  // Records (opcode, priority); set-up installs the whole table.  A later
  // request for the same opcode replaces the priority.
  void RequestOpcode(SInt32 opcode, SInt32 priority);
  // Records and installs at once; answers the host's answer.
  SInt32 XAppendOpcode(SInt32 opcode, SInt32 priority);
  void XRemoveOpcode(SInt32 opcode);
  // Withdraws every opcode but shut-down from the host (the table is kept).
  void XRemoveAllOpcodes();
  const std::map<SInt32, SInt32>& GetOpcodeTable() const { return mOpcodes; }

  // A tab for one of the host dialogs 161, 162, 164, 166, 241, 242, 279, 280;
  // any other opcode throws.
  void AddWindowTab(SInt32 opcode, SInt16 tabID, HZWDialogTab* (*factory)());

  // Pre-command hooks of a menu command (not virtual).
  void handlecommand(qzhandlecommandrec* rec);
  void privateidle() {}

  TCommandID GetPagoraDialogID(const TCommandID& id) const;
  static UInt32 GetRawDeveloperID(UInt32 id) { return id & 0xFFFFFF00u; }

  SInt16 GetFirstPriority() const { return mPriorities[0]; }
  SInt16 GetSecondPriority() const { return mPriorities[1]; }
  SInt16 GetThirdPriority() const { return mPriorities[2]; }
  SInt32 GetDialogHookID() const { return mDialogHookID; }
  SInt32 GetTabHookID() const { return mTabHookID; }
  SInt32 GetFunctionHookID() const { return mFunctionHookID; }

  // ---- handlers ---------------------------------------------------------------
  virtual SInt32 addmenuitems(qzvoidrec* rec);
  virtual bool handlecommand(UInt16 itemID);
  virtual void freemem();
  virtual void idle();
  virtual void misc_boxcopy(SInt32 a, SInt32 b, SInt16 c, SInt16 d);
  virtual void misc_initbitmapimport(qzvoidrec* rec);
  virtual void misc_deinitbitmapimport();
  virtual bool misc_deleteitem(SInt32 item);
  virtual void colorstuff(qzvoidrec* rec);
  virtual void misc_new();
  virtual void misc_open();
  virtual void misc_opencustomdoctype(qzvoidrec* rec);
  virtual void misc_revert();
  virtual void misc_close();
  virtual void misc_saveprep();
  virtual void misc_savecomplete(qzvoidrec* rec);
  virtual void misc_save(qzvoidrec* rec);
  virtual void misc_downsaveslug(qzvoidrec* rec);
  virtual void qzeditsave(qzeditsaverec* rec);
  virtual void qzcall(qzvoidrec* rec);
  virtual SInt32 setlanguage(qzvoidrec* rec);
  virtual void updatemenuitems();
  virtual void drawbox(SInt32 box, SInt32 a);
  virtual void drawpicture(qz_drawpicturerec* rec);
  virtual void renderpicture(qzvoidrec* rec);
  virtual void renderpicture2pixmap(qzvoidrec* rec);
  virtual bool changeitem(SInt32 item);
  virtual void qzdeletebox(SInt32 box, bool undoable);
  virtual void qzbasicboxdef(qzvoidrec* rec);
  virtual void qzboxtoolclick(qzvoidrec* rec);
  virtual void qzboxupdate(qzvoidrec* rec);
  virtual void qzboxkey(qzvoidrec* rec);
  virtual void qzboxstyle(qzvoidrec* rec);
  virtual void qzboxcolor(qzvoidrec* rec);
  virtual void qzboxshade(qzvoidrec* rec);
  virtual void qzimportpictcolors(qzvoidrec* rec);
  virtual void qzupdatepictcolors(qzvoidrec* rec);
  virtual void qzboxfontinfo(qzvoidrec* rec);
  virtual void qzboxminsize(qzvoidrec* rec);
  virtual void qzboxprintheader(qzvoidrec* rec);
  virtual void qzboxduplicate(qzvoidrec* rec);
  virtual void qzpicusagemoreinfo(qzvoidrec* rec);
  virtual void qzstyleinuse(qzvoidrec* rec);
  virtual void qzsavestylesheet(qzvoidrec* rec);
  virtual void qzitemcompare(qzvoidrec* rec);
  virtual void qzcontentcompare(qzvoidrec* rec);
  virtual void qzprecopyitem(qzvoidrec* rec);
  virtual void qzpiccontentpasted(SInt32 box);
  virtual void qzprepictureimport(qzvoidrec* rec);
  virtual void qzpostpictureimport(qzvoidrec* rec);
  virtual void qzprepicusageupdate(qzvoidrec* rec);
  virtual void qzpostpicusageupdate(qzvoidrec* rec);
  virtual void pagorafinishedreadingtifftags();
  virtual void missingfontupdate(qzvoidrec* rec);
  virtual void launchprint();
  virtual void initprint(qzvoidrec* rec);
  virtual void regtext(qzvoidrec* rec);
  virtual void checkplates();
  virtual void setplate(SInt16& plate);
  virtual void startdoc();
  virtual void startinitialization();
  virtual void startpage(SInt16 page, SInt16 colorID);
  virtual void substartpage(SInt16 page, SInt16 colorID);
  virtual void starttiff(SInt32 value);
  virtual void endtiff(SInt32 value);
  virtual void starteps(SInt32 value);
  virtual void printpagerangecheck(qzvoidrec* rec);
  virtual void subendpage(SInt16 page, SInt16 colorID);
  virtual void endpage(SInt16 page, SInt16 colorID);
  virtual void endinitialization();
  virtual void enddoc();
  virtual void additionalopi();
  virtual void ps_endprocset();
  virtual void ps_procsets();
  virtual void ps_comments(SInt32 value, bool flag);
  virtual bool signature();
  virtual void printjobcxstart(qzvoidrec* rec);
  virtual void printjobcxend();
  virtual bool abortprint();
  virtual void premovepages(qzvoidrec* rec);
  virtual void postmovepages(qzvoidrec* rec);
  virtual void predeletepages(qzvoidrec* rec);
  virtual void preinsertpages(qzvoidrec* rec);
  virtual SInt32 checkfiletype(qzvoidrec* rec);
  virtual void getpictureinfo(qzvoidrec* rec);
  virtual void getpicturethumbnail(qzvoidrec* rec);
  virtual void getpictureprview(qzvoidrec* rec);
  virtual void overridepreviewsharing(qzvoidrec* rec);
  virtual void openguide(qzvoidrec* rec);
  virtual void interceptcursor(qzvoidrec* rec);
  virtual void qzredo(qzvoidrec* rec);
  virtual void qzundo(qzvoidrec* rec);
  virtual void qzclearundo(qzvoidrec* rec);
  virtual void qzcustomredo(qzvoidrec* rec);
  virtual void qzcustomundo(qzvoidrec* rec);
  virtual void prepiccontentdelete(qzvoidrec* rec);
  virtual void preapplymasterpage(qzvoidrec* rec);
  virtual void postapplymasterpage(qzvoidrec* rec);
  virtual void qzitemaction(qzvoidrec* rec);
  virtual void masterpageapplied(qzvoidrec* rec);
  virtual void webdocchange(bool isWebDoc);
  virtual void showingerrormessage(qzvoidrec* rec);
  virtual void allowtransparency(qzvoidrec* rec);
  virtual void docviewcreated(qzvoidrec* rec);
  virtual void channelBoxContentRec(qzvoidrec* rec);
  virtual void DeinitPrintDialog(qzvoidrec* rec);
  virtual bool SkipNestedJobCBs();
  // The base's set-up: optional host modules, host state, module name,
  // preference records, callback requests and the dialog-manager callbacks.
  // Answers 0, or kQZFailure when anything throws.
  virtual SInt32 setup(qzsetuprec* rec);
  virtual void displayusage(qzvoidrec* rec);
  virtual void addtab(SInt32 opcode, SInt32 hostDialog);
  // A handle holding the function the module publishes to other host
  // modules, and its two parameters; answers MemError() when no handle could
  // be made.  The base publishes a zeroed handle.
  virtual SInt16 qzaddfunchandle(Handle& handle, SInt32& a, SInt32& b);
  virtual void unhandle_cbcode(qzvoidrec* rec);
  virtual SInt32 qzaddqzhooks(qzhooksrec* rec);
  virtual void netinit();
  virtual void netreceive();
  virtual void XDoCommand();

protected:
  // Gives a hierarchical menu command its submenu.
  void attachhiermenu(TCommandRec& rec);

  SInt16 mPriorities[3];
  std::vector<TWindowTabRec> mWindowTabs;
  std::map<SInt32, SInt32> mOpcodes;
};
