// The host application stand-in: it loads a module bundle, activates it,
// runs its set-up, serves its requests for function groups and service
// libraries, sends it callbacks and keeps the documents the module works on.
//
// One QZHost is active in a process at a time (the host functions the module
// calls have no context argument and reach it through QZHost::Active()).
// Everything runs on the thread that made the host.
//
// The toolbox stand-in is one instance shared by host and module: the host
// program exports the toolbox (linked whole, symbols exported), and a bundle
// is linked without it, so its toolbox calls bind to the host's at load time.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/QZGroups.h"
#include "hostapi/QZRecords.h"
#include "hostapi/QZTypes.h"
#include "hostapp/Document.h"
#include "hostapp/Render.h"
#include "toolbox/Menus.h"

struct QZHostMenu;
struct QZStringRec;

namespace hostapp {

// The id of the first host menu in the screen's menu bar (QZHost::SyncMenuBar).
constexpr MenuID kHostMenuBarFirstID = 300;

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& what) : std::runtime_error(what) {}
};

// The log of host calls: one line per call the module makes of the host
// (group and slot, arguments, answer), per set-up request and per callback
// sent.  Output arguments show the value they hold after the call.
class QZTrace {
 public:
  void Enable(bool on) { mEnabled = on; }
  bool Enabled() const { return mEnabled; }
  // Each line is also written to this stream (with a newline); null for none.
  void SetEcho(FILE* echo) { mEcho = echo; }
  void Add(const std::string& line);
  const std::vector<std::string>& Lines() const { return mLines; }
  void Clear() { mLines.clear(); }
  // Lines that begin with prefix.
  std::vector<std::string> Matching(const std::string& prefix) const;
  // Whether some line contains text.
  bool Contains(const std::string& text) const;

 private:
  bool mEnabled = false;
  FILE* mEcho = nullptr;
  std::vector<std::string> mLines;
};

// An optional host module the module may look up at set-up.
struct HostModuleStandIn {
  UInt32 code = 0;            // four-character code, first character most significant
  SInt32 firstGroupID = 0;    // ids firstGroupID ... firstGroupID + groupCount - 1
  SInt32 groupCount = 1;
  SInt32 callbackCode = 0;
  SInt32 groupSlots = 32;     // functions in each of its groups (all neutral)
};

// Choices tests make about how the host answers.
struct HostOptions {
  bool acceptModule = true;          // the registration's answer
  UInt32 refuseGroupTag = 0;         // a request with this tag is refused ...
  SInt32 refuseGroupAnswer = -1;     // ... with this answer
  int refuseLibraryTable = -1;       // QZLibraryTableID refused (-1 none)
  UInt32 hostVersion = 0x06500000;   // version 6.5
  std::vector<HostModuleStandIn> hostModules;
  // Rendering of a box's layout into an image (picture slot 92): a
  // rendering of more than this many pixels fails with renderFailureAnswer
  // (memFullErr: out of memory); 0 for no limit.
  UInt64 renderPixelLimit = 0;
  SInt32 renderFailureAnswer = -108;
  // Every rendering of this box's layout fails with renderFailureAnswer (0:
  // none), as a host that cannot render one item would.
  SInt32 failRenderingOfBox = 0;
  // Host pixel maps (bitmap slot 9) of more than this many pixels cannot be
  // made (null); 0 for no limit.
  UInt64 pixmapPixelLimit = 0;
  // Tile delivery (image-container slot 10): rows per tile, and the number of
  // tiles after which delivery stops with the answer -1 (negative: all).
  SInt32 tileRows = 32;
  SInt32 tileDeliveryLimit = -1;
  // The dialog manager: whether it refuses to let the keyboard focus leave
  // an item of its dialogs, and the tool-tip preference.
  bool refuseFocusLeave = false;
  bool toolTips = true;
};

// One callback entry the module installed.
struct EntryRequest {
  SInt32 opcode = 0;   // 0 for an entry installed at activation (every opcode)
  SInt32 priority = 0;
  QZCallbackProc entry = nullptr;
  SInt32 kind = 0;
};

struct GroupRequest {
  UInt32 tagOrID = 0;
  int group = -1;          // QZGroup, or -1 for a host module's group or an unknown tag
  SInt32 count = 0;        // longs in the list, tag included
  SInt32 answer = 0;
};

struct LibraryRequest {
  UInt32 library = 0;
  SInt32 index = 0;
  SInt32 size = 0;
  SInt32 answer = 0;
};

struct RegistrationRecord {
  bool called = false;
  UInt32 developerID = 0;
  SInt32 major = 0;
  UInt32 version = 0;
  UInt8 answer = 0;
  std::vector<SInt32> priorities;   // given through the set-priority function
};

// A message the module registered, and the alerts it showed.
struct HostAlert {
  SInt16 number = 0;
  std::string text;   // UTF-8
};

// Host menus made and filled by the module.
struct HostMenuItem {
  SInt16 item = 0;
  std::string title;   // UTF-8; "-" for a separator
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  QZHostMenu* submenu = nullptr;
};

class QZHost {
 public:
  QZHost();
  ~QZHost();
  QZHost(const QZHost&) = delete;
  QZHost& operator=(const QZHost&) = delete;

  // The active host, or null.
  static QZHost* Active();

  HostOptions& Options() { return mOptions; }
  QZTrace& Trace() { return mTrace; }

  // ---- documents ----------------------------------------------------------
  // Opens a document file; it becomes the current document.  Answers its id.
  SInt16 OpenDocument(const std::string& path);
  // Adds a document made in memory; it becomes current.
  SInt16 AddDocument(Document doc);
  void SaveDocument(SInt16 id, const std::string& path);
  void CloseDocument(SInt16 id);
  Document* DocumentByID(SInt16 id);
  Document* CurrentDocument();
  SInt16 CurrentDocumentID() const { return mCurrentDoc; }
  void SetCurrentDocument(SInt16 id);
  std::vector<SInt16> DocumentIDs() const;
  // References the host hands out for a document, and back (-1 when none).
  static DocRef RefOfDocument(SInt16 id);
  SInt16 DocumentOfRef(DocRef ref) const;
  static QZViewRef ViewOfDocument(SInt16 id);
  SInt16 DocumentOfView(QZViewRef view) const;
  // The open document holding an item, -1 for none.
  SInt16 DocumentOfItem(SInt32 item) const;

  // ---- the module ---------------------------------------------------------
  // Loads Name.bundle: Contents/MacOS/<executable>.so named by its
  // Info.plist (or the bundle's name), with RTLD_NOW.  Throws HostError.
  void LoadBundle(const std::string& bundlePath);
  bool BundleLoaded() const { return mLibrary != nullptr; }
  const std::string& BundlePath() const { return mBundlePath; }
  // Sends shut-down when the module is set up, then unloads the bundle,
  // closes the module's resource file and drops everything the module
  // installed.
  void UnloadBundle();
  // Calls QZActivateCallback with the activation record; answers its result.
  // The bundle's resource file (Contents/Resources/<name>.rsrc, else the
  // first .rsrc there) is opened first and kept open while the module is
  // loaded; it is the current resource file during the call, as the module
  // expects, and the host's own is current again afterwards.
  SInt32 Activate();
  // Sends the set-up callback (opcode 2) with the set-up record, preceded by
  // the host-hooks callback (364) when the activated module has not had it.
  SInt32 RunSetup();
  // The module's resource file while it is open (0 when the bundle has none).
  SInt16 ModuleResFile() const { return mResFile; }
  const std::string& ModuleResourcePath() const { return mResourcePath; }
  bool SetUp() const { return mSetUpDone; }
  // Whether a picture box's picture is to be drawn: a set-up module is asked
  // (draw-picture callback); without one, the query given to the host
  // answers (a module's main object living in the host's own process, as
  // in tests), and without that too the picture is drawn.
  bool DrawsPicture(SInt32 box);
  void SetDrawPictureQuery(std::function<bool(SInt32)> query) { mDrawPictureQuery = std::move(query); }
  // The set-up record the host passes with opcode 2 (its functions work
  // without a module: tools and tests may request groups through it).
  const qzsetuprec& SetupRecord();
  // An exported symbol of the loaded bundle, or null.
  void* BundleSymbol(const char* name) const;

  // Sends a callback to every entry installed for its opcode, lowest
  // priority value first; answers the last entry's answer (0 when none).
  // *delivered tells whether any entry received it.
  SInt32 Send(qzvoidrec* rec, bool* delivered = nullptr);
  // A callback without data.
  SInt32 SendOpcode(SInt32 opcode, bool* delivered = nullptr);
  SInt32 SendLanguage(SInt32 language);
  // The menus callback with the host's menus.
  SInt32 SendMenus();
  // A menu command; *handled receives the record's handled byte.
  SInt32 SendCommand(UInt16 command, bool* handled = nullptr);
  // The draw-picture callback for a box: false when the module asked the
  // host not to draw the picture.
  bool SendDrawPicture(SInt32 box);
  // The host-hooks callback (364) through which the module gets hook ids;
  // it reaches the entries installed at activation and any entry asked for
  // it.
  SInt32 SendHooks();

  // What the module asked for.
  const RegistrationRecord& Registration() const;
  const std::vector<EntryRequest>& Entries() const;
  const std::vector<GroupRequest>& GroupRequests() const;
  const std::vector<LibraryRequest>& LibraryRequests() const;
  // Opcodes the module asked for, with their priorities, in order of asking
  // (entries withdrawn since are left out).
  std::vector<std::pair<SInt32, SInt32>> RequestedOpcodes() const;
  // Error messages the module registered, and the ones it showed.
  const std::vector<HostAlert>& ErrorMessages() const;
  const std::vector<HostAlert>& Alerts() const;
  // Published functions the module installed through the host hooks.
  struct PublishedFunction {
    SInt32 hookID = 0;
    Handle function = nullptr;
    SInt16 a = 0, b = 0;
  };
  const std::vector<PublishedFunction>& PublishedFunctions() const;

  // ---- rendering through the host ------------------------------------------
  // Renders an item of a document at dpi, in `bands` bands; when a module is
  // set up, it is asked before each picture is drawn (draw-picture callback).
  PixelMap RenderItem(SInt16 doc, SInt32 item, double dpi, int bands = 1,
                      const std::function<void(int, int)>& progress = nullptr);
  // Renders a whole page (absolute number, from 1) likewise; with `area`
  // (in points from the page's top-left corner), only that part of it, its
  // top-left corner at pixel (0, 0) and as many pixels as its size covers
  // at dpi, rounded to the nearest (a part may reach past the page's edge).
  PixelMap RenderPage(SInt16 doc, SInt16 page, double dpi, int bands = 1,
                      const std::function<void(int, int)>& progress = nullptr, const RectD* area = nullptr);
  // The pictures the last of those renderings could not draw (each drawn
  // as the crossed placeholder), by path, with the reason.
  const std::map<std::string, std::string>& LastPictureErrors() const { return mLastPictureErrors; }
  // The pictures any rendering of the host could not draw, by path, with
  // the reason the last such rendering gave.
  const std::map<std::string, std::string>& PictureErrorsSeen() const { return mPictureErrorsSeen; }

  // ---- document windows ----------------------------------------------------
  // The toolbox window that shows an open document (made when first asked
  // for, disposed when the document closes); null for no such document.
  void* DocumentWindow(SInt16 id);
  // The open document a window shows, -1 for none.
  SInt16 DocumentOfWindow(const void* window) const;

  // ---- module windows (the host's dialog manager) ---------------------------
  // The hooks record the host passes with opcode 364 (its functions work
  // without a module: tests get dialog hook ids through it).
  const qzhooksrec& HooksRecord();
  // Host idle time: the idle callback (opcode 10) to a set-up module, then a
  // document check to every open module window.
  void Idle();
  // The toolbox windows of the open module windows, in opening order.
  std::vector<void*> ModuleWindows() const;
  // Closes a module window as the host does for its close box: the module
  // hears the close message.  False when the window is not a module window.
  bool CloseModuleWindow(void* window);
  // Closes every module window (front first), as at quitting.
  void CloseModuleWindows();
  // The host's keyboard-focus window (null for none).
  void* KeyboardFocusWindow();
  // The user turns to `window` (null: to no window): a module window that
  // holds the keyboard focus is asked to let it go (key switch-out) and
  // hears that it lost it.  False when it refused.
  bool TakeKeyboardFocus(void* window);

  // ---- host menus ---------------------------------------------------------
  QZHostMenu* NewMenu(const std::string& title);
  bool IsMenu(const QZHostMenu* menu) const;
  std::vector<HostMenuItem>* MenuItems(QZHostMenu* menu);
  const std::string& MenuTitle(const QZHostMenu* menu) const;
  // The menu id the module gave the menu (0 until it gave one).
  SInt16 HostMenuID(const QZHostMenu* menu) const;
  void DisposeMenu(QZHostMenu* menu);
  // The menus sent with the menus callback (utilities, view, item ...).
  QZHostMenu* StandardMenu(const std::string& title);
  static std::vector<std::string> StandardMenuTitles();

  // ---- the screen's menu bar -------------------------------------------------
  // Shows every host menu that holds items as a menu of the toolbox's menu
  // bar (ids from kHostMenuBarFirstID, in the order of StandardMenuTitles),
  // with separators, disabled items and check marks; rebuilt only when the
  // host menus changed.  The host idles through it.
  void SyncMenuBar();
  // The item chosen in the bar's menu `menu`: the module hears its menu
  // command.  False for no item, a separator or a disabled item.
  bool ChooseMenuBarItem(MenuID menu, MenuItemIndex item);
  // Clicks in the menu bar track the bar's menus and choose their items
  // (an application handler; scripted sessions install it).
  void InstallMenuBarHandler();

  // ---- state the service functions keep (private to the stand-in) ---------
  struct State;
  State& state() { return *mState; }
  const State& state() const { return *mState; }

  // Adds a line to the trace when it is on.
  void TraceCall(const std::string& name, const std::string& args, const std::string& answer);

 private:
  void ResetModuleState();
  // Forgets the module windows without a message (the module is gone).
  void DropModuleWindows();
  // Takes the host menus out of the menu bar.
  void DropMenuBar();
  void OpenModuleResources();
  void CloseModuleResources();

  HostOptions mOptions;
  QZTrace mTrace;
  std::map<std::string, std::string> mLastPictureErrors;
  std::map<std::string, std::string> mPictureErrorsSeen;
  std::map<SInt16, std::unique_ptr<Document>> mDocuments;
  SInt16 mCurrentDoc = -1;
  SInt16 mNextDocID = 0;

  void* mLibrary = nullptr;
  std::string mBundlePath;
  QZActivateCallbackProc mActivate = nullptr;
  bool mSetUpDone = false;
  std::function<bool(SInt32)> mDrawPictureQuery;
  bool mHooksSent = false;
  std::string mResourcePath;   // the bundle's resource file, "" for none
  SInt16 mResFile = 0;         // its reference number while open
  bool mOwnsResFile = false;   // whether the host opened it (and closes it)

  std::unique_ptr<State> mState;
};

}  // namespace hostapp
