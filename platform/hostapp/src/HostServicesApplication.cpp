// Host services of the application: its state records, resource files,
// error messages and alerts, callback withdrawal, tool and palette ids, tool
// mode, host menus, file references, tabs of host dialogs, result filters,
// the pending error, memory and locks.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "HostState.h"
#include "toolbox/MacRoman.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Resources.h"

namespace hostapp {

namespace {

// The classic Mac OS result for a bad parameter, used by most services here for a null pointer or
// an unknown reference.
constexpr SInt32 kParamErr = -50;
// For a well-formed request whose object does not exist.
constexpr SInt32 kNotFound = -1;

// ---- application, resource -------------------------------------------------

SInt32 EventRecord(QZHost& h, void** event) {
  if (event == nullptr) return kParamErr;
  *event = h.state().eventRecord;
  return 0;
}

SInt32 ShuttingDown(QZHost& h, UInt8* flag) {
  if (flag == nullptr) return kParamErr;
  *flag = h.state().shuttingDown ? 1 : 0;
  return 0;
}

// Hands out the host's own buffer rather than a copy, so all callers share it and a later user may
// overwrite what an earlier one left.
SInt32 Scratch(QZHost& h, unsigned char** scratch) {
  if (scratch == nullptr) return kParamErr;
  *scratch = h.state().scratch;
  return 0;
}

SInt32 MenusFull(QZHost& h) {
  // Alerts are queued in the state rather than shown; number 0 marks one that has no registered
  // message.
  h.state().alerts.push_back(HostAlert{0, "menus full"});
  return 0;
}

// Gives the same resource file as VDataResFile: one file serves both slots.
SInt32 PagoraResFile(QZHost& h, SInt16* refNum) {
  if (refNum == nullptr) return kParamErr;
  *refNum = h.state().hostResFile;
  return 0;
}

SInt32 VDataResFile(QZHost& h, SInt16* refNum) {
  if (refNum == nullptr) return kParamErr;
  *refNum = h.state().hostResFile;
  return 0;
}

// ---- error ------------------------------------------------------------------

SInt16 RegisterMessage(QZHost& h, StringPtr text) {
  // Returns the message's number, or 0 when the text cannot be taken.
  if (text == nullptr) return 0;
  // The block is the module's gift to the host: a length-prefixed text in a
  // non-relocatable block of at least length + 1 bytes.
  const Size size = GetPtrSize(reinterpret_cast<Ptr>(text));
  // The tests run in this order so that the length byte is read only from a block that has at
  // least one byte. A text of length 5 needs a block of 6.
  if (MemError() != noErr || size < 1 || size < Size(text[0]) + 1) return 0;
  QZHost::State& s = h.state();
  const SInt16 number = s.nextErrorNumber++;
  // The block is kept under the message's number, while the text shown later is the UTF-8 copy
  // made on the next line.
  s.errorBlocks[number] = reinterpret_cast<Ptr>(text);
  s.errorMessages.push_back(HostAlert{number, PascalToUTF8(text)});
  return number;
}

// Registered messages are searched first, so a registered number takes precedence over the
// system-error wording. An unknown number of 0 or more queues nothing and is reported as not
// found.
SInt32 ShowMessage(QZHost& h, SInt16 number) {
  for (const HostAlert& m : h.state().errorMessages) {
    if (m.number == number) {
      h.state().alerts.push_back(m);
      return 0;
    }
  }
  // A negative number is a system result code (a file or memory error, as
  // a module hands on a failure): the host has an alert of its own for it.
  if (number < 0) {
    h.state().alerts.push_back(
        HostAlert{number, "The operation could not be completed because of a system error (" +
                              std::to_string(number) + ")."});
    return 0;
  }
  return kNotFound;
}

// ---- orvell, wap, system, palette -----------------------------------------------

SInt32 RemoveOpcode(QZHost& h, SInt32 opcode) {
  auto& entries = h.state().entries;
  const size_t before = entries.size();
  // Removes every entry with this opcode, not just the first; an unchanged size then means there
  // was none.
  entries.erase(std::remove_if(entries.begin(), entries.end(), [opcode](const EntryRequest& e) { return e.opcode == opcode; }),
                entries.end());
  return entries.size() == before ? kNotFound : 0;
}

// Ignores what it is told about the tool: each call uses up a new number, even for the same
// arguments.
SInt32 ToolID(QZHost& h, UInt32, SInt32, SInt16, SInt32) { return h.state().nextToolID++; }

SInt16 NewPaletteID(QZHost& h) { return h.state().nextPaletteID++; }

SInt32 SetToolMode(QZHost& h, SInt32 mode) {
  h.state().toolMode = mode;
  return 0;
}

// Answers 1 for success and 0 for failure, the reverse of the services that return a result code.
SInt16 HostVersion(QZHost& h, UInt32* version) {
  if (version == nullptr) return 0;
  *version = h.Options().hostVersion;
  return 1;
}

SInt32 ToolMode(QZHost& h) { return h.state().toolMode; }

SInt32 ToolWindow(QZHost&, QZWindowRef*) { return kNotFound; }  // no tool palette window

// ---- xerr, utility, memory, xil ----------------------------------------------------

SInt32 SetError(QZHost& h, SInt32 code, SInt32) {
  // Replaces any earlier pending error; a code of 0 clears it.
  h.state().pendingError = code;
  return 0;
}

SInt32 GetError(QZHost& h) { return h.state().pendingError; }

// Queues an alert for a pending error and returns its code. The error stays pending, so another
// call queues a second alert; with no error it returns 0 and queues nothing.
SInt32 SignalError(QZHost& h) {
  const SInt32 code = h.state().pendingError;
  if (code != 0) h.state().alerts.push_back(HostAlert{0, "host error " + std::to_string(code)});
  return code;
}

SInt32 Filter(QZHost&, SInt32 code) { return code; }
// Keeps the low 16 bits: 65537 comes back as 1.
SInt16 Filter16(QZHost&, SInt32 code) { return SInt16(code); }

SInt32 Clear(QZHost&, void* address, SInt32 size) {
  // Takes from 0 to 1048576 bytes; a negative size would turn into a huge one in the cast below.
  if (address == nullptr || size < 0 || size > (1 << 20)) return kParamErr;
  std::memset(address, 0, size_t(size));
  return 0;
}

SInt32 DocLocked(QZHost& h, const QZLockQuery* query, UInt8* locked) {
  if (query == nullptr || locked == nullptr) return kParamErr;
  // Only the document kind is answered; the reference is then read as a document's.
  if (query->kind != kQZLockQueryDocument) return kParamErr;
  Document* d = DocOfRef(h, query->reference);
  if (d == nullptr) return kNotFound;
  *locked = d->locked ? 1 : 0;
  return 0;
}

// ---- xmenu ---------------------------------------------------------------------------

HostMenuItem* FindMenuItem(QZHost& h, QZMenuRef menu, SInt16 item) {
  std::vector<HostMenuItem>* items = h.MenuItems(menu);
  if (items == nullptr) return nullptr;
  // The first item with the number wins, so a later duplicate is out of reach. The pointer
  // returned leads into the menu's vector and must not be kept once items are added to it.
  for (HostMenuItem& i : *items)
    if (i.item == item) return &i;
  return nullptr;
}

SInt32 NewMenuRef(QZHost& h, QZMenuRef* menu) {
  if (menu == nullptr) return kParamErr;
  *menu = h.NewMenu("");
  return 0;
}

SInt32 DisposeMenuRef(QZHost& h, QZMenuRef menu) {
  // Checked first, so a menu already disposed of is refused rather than disposed of twice.
  if (!h.IsMenu(menu)) return kParamErr;
  h.DisposeMenu(menu);
  return 0;
}

SInt32 NewCommandID(QZHost& h, SInt16* item) {
  if (item == nullptr) return kParamErr;
  // Stops before the counter would pass the largest SInt16: 32766 is the last number given out,
  // and after that each call fails without changing the counter.
  if (h.state().nextMenuItem == 32767) return kNotFound;
  *item = h.state().nextMenuItem++;
  return 0;
}

// Appends at the end of the menu under the number given, which is not checked against those
// already there. The title is converted to UTF-8 here, so the caller's string is not needed
// afterwards.
SInt32 AddItem(QZHost& h, QZMenuRef menu, SInt16 item, const unsigned char* title) {
  std::vector<HostMenuItem>* items = h.MenuItems(menu);
  if (items == nullptr || title == nullptr) return kParamErr;
  HostMenuItem entry;
  entry.item = item;
  entry.title = PascalToUTF8(title);
  items->push_back(entry);
  return 0;
}

SInt32 AddSeparator(QZHost& h, QZMenuRef menu, SInt16 item) {
  std::vector<HostMenuItem>* items = h.MenuItems(menu);
  if (items == nullptr) return kParamErr;
  HostMenuItem entry;
  entry.item = item;
  entry.title = "-";
  entry.separator = true;
  // Disabled as well as marked, and ChooseMenuBarItem turns down an item for either reason.
  entry.enabled = false;
  items->push_back(entry);
  return 0;
}

// The title as a module sees it: Mac Roman, cut to 255 bytes, with question marks for characters
// that set lacks. GetItemText and GetItemTextLength both use it, so their lengths agree.
std::string RomanTitle(const HostMenuItem& item) {
  std::string roman;
  unsigned char p[256];
  UTF8ToPascal(item.title, p, sizeof p);
  roman.assign(reinterpret_cast<const char*>(p + 1), p[0]);
  return roman;
}

SInt32 GetItemText(QZHost& h, QZMenuRef menu, SInt16 item, char* buffer, SInt32 size) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  if (buffer == nullptr || size < 1) return kParamErr;
  const std::string roman = RomanTitle(*i);
  // Leaves room for the closing zero. A title too long is cut without an error: "Colour" into 5
  // bytes gives "Colo".
  const size_t n = std::min(roman.size(), size_t(size) - 1);
  std::memcpy(buffer, roman.data(), n);
  buffer[n] = 0;
  return 0;
}

// Counts bytes of Mac Roman, not of the stored UTF-8, and leaves out the closing zero, so a buffer
// for GetItemText needs one byte more.
SInt32 GetItemTextLength(QZHost& h, QZMenuRef menu, SInt16 item, SInt32* length) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  if (length == nullptr) return kParamErr;
  *length = SInt32(RomanTitle(*i).size());
  return 0;
}

SInt32 SetCheck(QZHost& h, QZMenuRef menu, SInt16 item, UInt8 checked) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  // Any nonzero value checks the item; GetCheck gives back plain 0 or 1. The menu bar shows the
  // change at its next SyncMenuBar.
  i->checked = checked != 0;
  return 0;
}

SInt32 GetCheck(QZHost& h, QZMenuRef menu, SInt16 item, UInt8* checked) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  if (checked == nullptr) return kParamErr;
  *checked = i->checked ? 1 : 0;
  return 0;
}

SInt32 EnableItem(QZHost& h, QZMenuRef menu, SInt16 item) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  i->enabled = true;
  return 0;
}

SInt32 DisableItem(QZHost& h, QZMenuRef menu, SInt16 item) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  i->enabled = false;
  return 0;
}

SInt32 SetMenuID(QZHost& h, QZMenuRef menu, SInt16 id) {
  if (!h.IsMenu(menu)) return kParamErr;
  // Changes the menu's own id, not its items' numbers; SyncMenuBar numbers the bar's menus
  // separately.
  menu->id = id;
  return 0;
}

SInt32 AttachSubmenu(QZHost& h, QZMenuRef menu, SInt16 item, QZMenuRef submenu) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  // The submenu must be a live host menu, and a menu cannot be put under itself.
  if (!h.IsMenu(submenu) || submenu == menu) return kParamErr;
  i->submenu = submenu;
  return 0;
}

SInt32 SetItemText(QZHost& h, QZMenuRef menu, SInt16 item, const unsigned char* title) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  if (title == nullptr) return kParamErr;
  // Only the text changes; the item keeps its number, check mark, state and submenu.
  i->title = PascalToUTF8(title);
  return 0;
}

// The host's own menus: the menus it hands out with the menus callback.
template <const char* Title>
SInt32 StandardMenuRef(QZHost& h, QZMenuRef* menu) {
  // The title is a template parameter because the service table takes plain functions: each title
  // makes a function of its own with the signature the slot needs.
  if (menu == nullptr) return kParamErr;
  *menu = h.StandardMenu(Title);
  return *menu != nullptr ? 0 : kNotFound;
}

// Named arrays rather than literals, since a string literal cannot be a template argument.
constexpr char kUtilities[] = "Utilities", kStyle[] = "Style", kView[] = "View", kEdit[] = "Edit",
               kFile[] = "File", kPage[] = "Page", kItem[] = "Item", kPictureStyle[] = "Picture Style",
               kLineStyle[] = "Line Style", kNew[] = "New", kTextStyle[] = "Text Style", kColour[] = "Colour",
               kShade[] = "Shade", kSize[] = "Size";

// A menu handed out with the menus callback is a host menu already; anything
// else (a menu the host never gave out, or none) has no host menu.
SInt32 HostMenuOf(QZHost& h, QZMenuRef system, QZMenuRef* menu) {
  if (menu == nullptr) return kParamErr;
  *menu = nullptr;
  // The result is already null at this point, so a caller that ignores the error is not left with
  // an old reference.
  if (!h.IsMenu(system)) return kNotFound;
  *menu = system;
  return 0;
}

// ---- file ---------------------------------------------------------------------------

FSSpec* FileRefSpec(QZHost& h, QZFileRef file) {
  // Gives the stored spec itself, so a caller can change what the reference stands for, as
  // FindFile does.
  auto it = h.state().fileRefs.find(file);
  return it == h.state().fileRefs.end() ? nullptr : &it->second;
}

QZFileRef NewFileRef(QZHost& h, const FSSpec& spec) {
  QZHost::State& s = h.state();
  // The limit counts references held at one time, so releasing one makes room again. Callers turn
  // the 0 into memFullErr.
  if (s.fileRefs.size() >= 4096) return 0;  // a module that never releases
  const QZFileRef ref = s.nextFileRef++;
  s.fileRefs[ref] = spec;
  return ref;
}

SInt32 NewEmptyFileRef(QZHost& h, QZFileRef* file) {
  if (file == nullptr) return kParamErr;
  FSSpec empty;
  // The zeroed name length marks a reference that names no file yet. FindFile can fill it in;
  // until then SetFileInfo and FileRefToSpec answer fnfErr.
  std::memset(&empty, 0, sizeof empty);
  *file = NewFileRef(h, empty);
  return *file != 0 ? 0 : SInt32(memFullErr);
}

SInt32 MakeFileRef(QZHost& h, SInt16 volume, SInt32 directory, const char* name, SInt32, SInt32, SInt32,
                   QZFileRef* file) {
  if (file == nullptr || name == nullptr) return kParamErr;
  *file = 0;
  // Looking at up to 256 characters is enough to tell a name that is too long: one of 300 measures
  // 256 and is refused, and the rest is not read.
  const size_t length = strnlen(name, 256);
  if (length == 0 || length > 255) return SInt32(bdNamErr);
  Str255 pascal;
  pascal[0] = UInt8(length);
  std::memcpy(pascal + 1, name, length);
  FSSpec spec;
  const OSErr err = FSMakeFSSpec(volume, directory, pascal, &spec);
  // Any error ends the call, including the fnfErr that FSMakeFSSpec gives for a file not there
  // yet, so a reference made here names an existing file.
  if (err != noErr) return err;
  *file = NewFileRef(h, spec);
  return *file != 0 ? 0 : SInt32(memFullErr);
}

// Erasing tells whether the reference was known, so releasing it twice gives kParamErr the second
// time.
SInt32 ReleaseFileRef(QZHost& h, QZFileRef file) { return h.state().fileRefs.erase(file) != 0 ? 0 : kParamErr; }

// Classic dates are seconds since 1904 in local time.
time_t PosixTime(UInt32 macSeconds) {
  // Moves the start from 1904 to 1970: 2082844800 becomes 0. The sum is done in 64 bits because
  // earlier dates come out negative.
  time_t t = time_t(SInt64(macSeconds) - SInt64(2082844800));
  struct tm local;
  // The value still counts local time, so the zone's offset east of UTC is taken off: at one hour
  // east, 3600 becomes 0.
  if (localtime_r(&t, &local) != nullptr) t -= local.tm_gmtoff;
  return t;
}

SInt32 SetFileInfo(QZHost& h, QZFileRef file, const SInt32* created, const SInt32* modified, const FInfo* info) {
  const FSSpec* spec = FileRefSpec(h, file);
  if (spec == nullptr) return kParamErr;
  if (spec->name[0] == 0) return SInt32(fnfErr);
  std::string path;
  OSErr err = tbfiles::SpecToPath(*spec, &path);
  if (err != noErr) return err;
  struct stat st;
  // Only asks whether the file exists; what it reports is not used.
  if (::stat(path.c_str(), &st) != 0) return SInt32(fnfErr);
  if (info != nullptr) {
    err = FSpSetFInfo(spec, info);
    if (err != noErr) return err;
  }
  // The file system keeps no creation date to set; the modification date
  // is the file's.
  (void)created;
  // A null date leaves the file's own. By now any Finder info has been written, and it stays even
  // if setting the date fails.
  if (modified != nullptr) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; the first entry is access, the second modification.
    times[0].tv_nsec = UTIME_OMIT;
    // The cast matters: classic dates from 1972 on exceed the signed 32-bit range and arrive as
    // negative numbers.
    times[1].tv_sec = PosixTime(UInt32(*modified));
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return tbfiles::ErrnoToOSErr(errno);
  }
  return 0;
}

// Finds a file by name and, as asked, opens its data fork, records it in a file reference, or
// both. A null refNum skips the opening, and a file of 0 skips the recording.
SInt32 FindFile(QZHost& h, SInt16 volume, SInt32 directory, const unsigned char* name, SInt16 permission,
                SInt16* refNum, QZFileRef file) {
  if (name == nullptr) return kParamErr;
  FSSpec* target = nullptr;
  if (file != 0) {
    target = FileRefSpec(h, file);
    // An unknown reference is refused before anything is opened, so this failure leaves no file
    // open.
    if (target == nullptr) return kParamErr;
  }
  if (refNum != nullptr) *refNum = 0;
  FSSpec spec;
  OSErr err = FSMakeFSSpec(volume, directory, name, &spec);
  if (err != noErr) return err;
  if (refNum != nullptr) {
    err = FSpOpenDF(&spec, SInt8(permission), refNum);
    if (err != noErr) {
      *refNum = 0;
      return err;
    }
  }
  // Written last, so a failed search or opening leaves the reference as it was.
  if (target != nullptr) *target = spec;
  return 0;
}

SInt32 FileRefToSpec(QZHost& h, QZFileRef file, FSSpec* spec) {
  const FSSpec* held = FileRefSpec(h, file);
  if (held == nullptr || spec == nullptr) return kParamErr;
  // Tells an empty reference, which is valid but names no file, from an unknown one.
  if (held->name[0] == 0) return SInt32(fnfErr);
  *spec = *held;
  return 0;
}

// ---- hzctltab -------------------------------------------------------------------------

// The host keeps no dialogs of its own here: it notes the tab so the module
// may add it, and refuses a tab without an object or a hook id it never gave.
SInt32 AddDialogTab(QZHost& h, SInt32 dialog, SInt32 hook, void* tab, SInt32) {
  QZHost::State& s = h.state();
  // Valid hook ids run from kFirstHookID up to, but not including, nextHookID, the next one to be
  // given out.
  if (tab == nullptr || hook < kFirstHookID || hook >= s.nextHookID) return kParamErr;
  s.dialogTabs.push_back(QZHost::State::DialogTab{dialog, hook, tab});
  return 0;
}

}  // namespace

namespace {

// The host redraws a window of its own: headless, drawing it is taking its
// pending update.
SInt32 UpdateWindow(QZHost& h, QZWindowRef window) {
  WindowRef w = static_cast<WindowRef>(window);
  if (w == nullptr || !IsValidWindowPtr(w)) return -50;
  const std::vector<void*> modules = h.ModuleWindows();
  // The window must show one of the host's documents or be among the module's windows; any other
  // gets the parameter error.
  const bool own = h.DocumentOfWindow(w) >= 0 || std::find(modules.begin(), modules.end(), window) != modules.end();
  if (!own) return -50;
  // BeginUpdate empties the window's update region, so the pair settles the pending update though
  // nothing is drawn between. Each BeginUpdate needs its EndUpdate.
  BeginUpdate(w);
  EndUpdate(w);
  return 0;
}

}  // namespace

// Ties each slot to the function that serves it. Both are template arguments, so the pairs are
// fixed when the program is built and the host arrives with each call.
void AddApplicationServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<application2_event, EventRecord>();
  t.Add<application3_shuttingdown, ShuttingDown>();
  t.Add<application4_tmpstr, Scratch>();
  t.Add<application29_menusfull, MenusFull>();
  t.Add<resource1_pagoraresfile, PagoraResFile>();
  t.Add<resource2_vdataresfile, VDataResFile>();
  t.Add<error18_register, RegisterMessage>();
  t.Add<error14_showmessage, ShowMessage>();
  t.Add<orvell9_removeopcode, RemoveOpcode>();
  t.Add<orvell36_toolid, ToolID>();
  t.Add<wap1_newpaletteid, NewPaletteID>();
  t.Add<wap19_updatewindow, UpdateWindow>();
  t.Add<system6_settoolmode, SetToolMode>();
  t.Add<system7_hostversion, HostVersion>();
  t.Add<system11_toolmode, ToolMode>();
  t.Add<palette6_toolwindow, ToolWindow>();
  t.Add<xerr1_seterror, SetError>();
  t.Add<xerr2_geterror, GetError>();
  t.Add<xerr3_signal, SignalError>();
  t.Add<utility21_filter, Filter>();
  t.Add<utility23_filter16, Filter16>();
  t.Add<memory3_clear, Clear>();
  t.Add<xil1_doclocked, DocLocked>();
  t.Add<xmenu1_newmenu, NewMenuRef>();
  t.Add<xmenu2_disposemenu, DisposeMenuRef>();
  t.Add<xmenu3_newcommandid, NewCommandID>();
  t.Add<xmenu4_additem, AddItem>();
  t.Add<xmenu5_addseparator, AddSeparator>();
  t.Add<xmenu6_gettext, GetItemText>();
  t.Add<xmenu7_gettextlength, GetItemTextLength>();
  t.Add<xmenu8_setcheck, SetCheck>();
  t.Add<xmenu9_getcheck, GetCheck>();
  t.Add<xmenu10_enable, EnableItem>();
  t.Add<xmenu11_disable, DisableItem>();
  t.Add<xmenu12_setmenuid, SetMenuID>();
  t.Add<xmenu14_attachsub, AttachSubmenu>();
  t.Add<xmenu30_settext, SetItemText>();
  // Each of these slots gets its own instance of one template, differing only in the title looked
  // up.
  t.Add<xmenu15_utilities, StandardMenuRef<kUtilities>>();
  t.Add<xmenu16_style, StandardMenuRef<kStyle>>();
  t.Add<xmenu17_view, StandardMenuRef<kView>>();
  t.Add<xmenu18_edit, StandardMenuRef<kEdit>>();
  t.Add<xmenu19_file, StandardMenuRef<kFile>>();
  t.Add<xmenu20_page, StandardMenuRef<kPage>>();
  t.Add<xmenu21_item, StandardMenuRef<kItem>>();
  t.Add<xmenu22_picturestyle, StandardMenuRef<kPictureStyle>>();
  t.Add<xmenu23_linestyle, StandardMenuRef<kLineStyle>>();
  t.Add<xmenu24_new, StandardMenuRef<kNew>>();
  t.Add<xmenu25_typestyle, StandardMenuRef<kTextStyle>>();
  t.Add<xmenu26_color, StandardMenuRef<kColour>>();
  t.Add<xmenu27_shade, StandardMenuRef<kShade>>();
  t.Add<xmenu28_typesize, StandardMenuRef<kSize>>();
  t.Add<menu14_hostmenu, HostMenuOf>();
  // References from this slot start empty, while those of the next are made from a volume,
  // directory and name.
  t.Add<file44_newref, NewEmptyFileRef>();
  t.Add<file43_makeref, MakeFileRef>();
  t.Add<file45_release, ReleaseFileRef>();
  t.Add<file3_setinfo, SetFileInfo>();
  t.Add<file22_find, FindFile>();
  t.Add<file52_tospec, FileRefToSpec>();
  t.Add<hzctltab6_addtab, AddDialogTab>();
}

}  // namespace hostapp
