/*
 * Runs one plug-in module inside a host process and keeps the documents, windows and menus that
 * the module is shown. A bundle is loaded first, then activated. Set-up follows and passes the
 * module its hook ids first if they have not been delivered. From then on, messages to the module
 * go through Send, which picks the receivers from the entry requests held in the shared State. The
 * current document is shared state too: several calls switch it for a moment and put it back.
 * Unloading tells the module, drops what it registered and then releases the library. Rendering
 * asks the module, once set up, whether the host should draw a picture.
 */
#include "hostapp/Host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "HostImages.h"
#include "HostState.h"
#include "hostapp/DocumentFile.h"
#include "toolbox/Folders.h"
#include "toolbox/InfoPlist.h"
#include "toolbox/MacRoman.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Resources.h"

namespace hostapp {

namespace {

// One host per process: the constructor throws while this is set, and the destructor clears it.
QZHost* sActive = nullptr;

// Refs and views are a document id added to a base, so document 3 has ref 0x00D00003 and view
// 0x00E00003. Ids go up to 0x7FFF at most, so the two ranges cannot meet and a view is not taken
// for a ref.
constexpr DocRef kDocRefBase = 0x00D00000;
constexpr QZViewRef kViewRefBase = 0x00E00000;
// Document id the host never gives out (the module takes it for the
// clipboard).
constexpr SInt16 kClipboardDocID = 25;

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined gives false.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The executable named by the bundle's Info.plist (white space around it
// dropped), or "".
std::string ExecutableName(const std::string& contents) {
  std::string plist, name;
  if (!infoplist::ReadFile(contents + "/Info.plist", &plist) || !infoplist::String(plist, "CFBundleExecutable", &name))
    return std::string();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(name.begin());
  return name;
}

// The bundle's resource file: <name>.rsrc in its Resources folder, else the
// first .rsrc file there by name; "" for none.
std::string FindResourceFile(const std::string& folder, const std::string& name) {
  if (IsFile(folder + "/" + name + ".rsrc")) return folder + "/" + name + ".rsrc";
  // readdir gives names in no set order, so the smallest name by byte order is kept to make the
  // choice repeatable: of b.rsrc and a.rsrc, a.rsrc wins whichever comes first. The size test
  // leaves out a file called just ".rsrc".
  std::string first;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return first;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.size() > 5 && file.compare(file.size() - 5, 5, ".rsrc") == 0 && IsFile(folder + "/" + file) &&
        (first.empty() || file < first))
      first = file;
  }
  ::closedir(dir);
  return first.empty() ? first : folder + "/" + first;
}

// The module's menus the host sends with the menus callback.
const char* const kStandardMenus[] = {"Utilities", "Style", "View",  "Page",  "Style Sheets", "Text Style",
                                      "Colour",    "Shade", "Size",  "Item",  "Picture Style", "Line Style",
                                      "New",       "Edit",  "File",  "Font",  "Type Size",    "Window",
                                      "Help",      "Export"};

}  // namespace

std::vector<std::string> QZHost::StandardMenuTitles() {
  return std::vector<std::string>(std::begin(kStandardMenus), std::end(kStandardMenus));
}

// ---------------------------------------------------------------------------
// Trace

void QZTrace::Add(const std::string& line) {
  // Lines added while tracing is off are lost, so Matching and Contains cannot find them later.
  if (!mEnabled) return;
  mLines.push_back(line);
  if (mEcho != nullptr) std::fprintf(mEcho, "%s\n", line.c_str());
}

std::vector<std::string> QZTrace::Matching(const std::string& prefix) const {
  std::vector<std::string> out;
  // rfind with position 0 can match at the start of the line and nowhere else, which makes it a
  // prefix test that does not search the rest.
  for (const std::string& l : mLines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

bool QZTrace::Contains(const std::string& text) const {
  for (const std::string& l : mLines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

void QZHost::TraceCall(const std::string& name, const std::string& args, const std::string& answer) {
  // Tested here as well as in Add, so that the line is not put together when nobody will keep it.
  if (!mTrace.Enabled()) return;
  mTrace.Add(name + "(" + args + ") = " + answer);
}

// ---------------------------------------------------------------------------
// Life

QZHost::QZHost() : mState(std::make_unique<State>()) {
  // The test comes before the pointer is set, so a refused second host leaves the first one
  // active.
  if (sActive != nullptr) throw HostError("another host is active in this process");
  sActive = this;
  for (const char* title : kStandardMenus) mState->standardMenus[title] = NewMenu(title);
  // The application starts: the system's temporary items left by programs
  // that ended without cleaning up go now ("Cleanup At Startup" is emptied
  // when no other program uses it; a missing folder is left missing).
  SInt16 volume = 0;
  SInt32 folder = 0;
  (void)FindFolder(kOnSystemDisk, kChewableItemsFolderType, kDontCreateFolder, &volume, &folder);
}

QZHost::~QZHost() {
  // The module is unloaded while this host is still the active one and its windows, menus and
  // texts still exist, because the module may call back during shut-down. The pointer to the
  // active host is cleared last for the same reason.
  try {
    UnloadBundle();
  } catch (...) {
    // Unloading sends shut-down; nothing may leave a destructor.
  }
  ForgetImages(*this);
  DropMenuBar();
  for (auto& entry : mState->windows) DisposeWindow(static_cast<WindowRef>(entry.second));
  mState->windows.clear();
  // Tables requested without a module (tools and tests) go too.
  ResetModuleState();
  for (auto& entry : mState->texts) DisposeHandle(entry.first);
  for (auto& entry : mState->errorBlocks) DisposePtr(entry.second);
  if (sActive == this) sActive = nullptr;
}

QZHost* QZHost::Active() { return sActive; }

// Takes back everything the module registered, but leaves documents and standard menus alone. The
// entries hold function addresses inside the library, so this must run before the library is
// closed. Clearing the flags makes the host act as if no module were set up: CloseDocument sends
// no message, and DrawsPicture turns to the host's own query.
void QZHost::ResetModuleState() {
  State& s = *mState;
  for (Handle h : s.tables) DisposeHandle(h);
  s.tables.clear();
  s.registration = RegistrationRecord{};
  s.entries.clear();
  s.groupRequests.clear();
  s.libraryRequests.clear();
  s.published.clear();
  s.strings.clear();
  s.fileRefs.clear();
  s.dialogTabs.clear();
  s.coloursText.reset();
  DropModuleWindows();
  mSetUpDone = false;
  mHooksSent = false;
  mActivate = nullptr;
}

const RegistrationRecord& QZHost::Registration() const { return mState->registration; }
const std::vector<EntryRequest>& QZHost::Entries() const { return mState->entries; }
const std::vector<GroupRequest>& QZHost::GroupRequests() const { return mState->groupRequests; }
const std::vector<LibraryRequest>& QZHost::LibraryRequests() const { return mState->libraryRequests; }
const std::vector<HostAlert>& QZHost::ErrorMessages() const { return mState->errorMessages; }
const std::vector<HostAlert>& QZHost::Alerts() const { return mState->alerts; }
const std::vector<QZHost::PublishedFunction>& QZHost::PublishedFunctions() const { return mState->published; }

std::vector<std::pair<SInt32, SInt32>> QZHost::RequestedOpcodes() const {
  std::vector<std::pair<SInt32, SInt32>> out;
  // Entries with opcode 0 are the ones installed at activation. They asked for no particular
  // opcode and are left out.
  for (const EntryRequest& e : mState->entries)
    if (e.opcode != 0) out.emplace_back(e.opcode, e.priority);
  return out;
}

// ---------------------------------------------------------------------------
// Documents

SInt16 QZHost::AddDocument(Document doc) {
  // Ids count upwards, skipping the clipboard's id and any still in use: when 25 is next, the
  // document gets 26. The new document becomes the current one. An id above 1000 is refused before
  // anything is stored.
  SInt16 id = mNextDocID;
  while (id == kClipboardDocID || mDocuments.count(id) != 0) ++id;
  if (id < 0 || id > 1000) throw HostError("too many documents");
  mNextDocID = SInt16(id + 1);
  mDocuments[id] = std::make_unique<Document>(std::move(doc));
  mCurrentDoc = id;
  return id;
}

SInt16 QZHost::OpenDocument(const std::string& path) {
  struct stat st;
  // A folder is refused here with a clear message. A path that does not exist passes this test and
  // is left to ReadDocument.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw HostError(path + " is a folder, not a document");
  return AddDocument(ReadDocument(path));
}

void QZHost::SaveDocument(SInt16 id, const std::string& path) {
  Document* doc = DocumentByID(id);
  if (doc == nullptr) throw HostError("no document " + std::to_string(id));
  WriteDocument(*doc, path);
}

// The window is made at the first request and kept in the table, so later calls return the same
// one until the document closes. Null means an unknown id or a window that could not be made.
void* QZHost::DocumentWindow(SInt16 id) {
  Document* d = DocumentByID(id);
  if (d == nullptr) return nullptr;
  auto it = mState->windows.find(id);
  if (it != mState->windows.end()) return it->second;
  // A document window of the screen's size less the menu bar, not shown:
  // the headless host draws nothing on the screen itself.
  const Rect bounds = {40, 0, 768, 1024};
  unsigned char title[256];
  UTF8ToPascal(d->name, title, sizeof title);
  // The Rect is in the order top, left, bottom, right, so the window is 1024 wide and 728 high.
  // The document id goes in as the window's reference value.
  WindowRef w = NewCWindow(nullptr, &bounds, title, false, documentProc, kFirstWindowOfClass, true, id);
  if (w == nullptr) return nullptr;
  mState->windows[id] = w;
  InstallDocumentWindowHandler(w);
  return w;
}

SInt16 QZHost::DocumentOfWindow(const void* window) const {
  if (window == nullptr) return -1;
  // Windows are compared by address, and the document must still be open, so an unknown window
  // gives -1.
  for (const auto& entry : mState->windows)
    if (entry.second == window && mDocuments.count(entry.first) != 0) return entry.first;
  return -1;
}

// The order matters: the module is told first, while the document, its window and its texts still
// exist. Then the window and the texts go, and the document itself last. An unknown id does
// nothing.
void QZHost::CloseDocument(SInt16 id) {
  auto it = mDocuments.find(id);
  if (it == mDocuments.end()) return;
  if (mSetUpDone) {
    // The module hears of the close while the document is still current.
    const SInt16 before = mCurrentDoc;
    // SendOpcode puts the current document's id in the close message, so the closing document has
    // to be current while it is sent, even if the user was working in another one.
    mCurrentDoc = id;
    SendOpcode(kQZCBClose);
    mCurrentDoc = before;
  }
  if (auto w = mState->windows.find(id); w != mState->windows.end()) {
    DisposeWindow(static_cast<WindowRef>(w->second));
    mState->windows.erase(w);
  }
  for (auto t = mState->texts.begin(); t != mState->texts.end();) {
    if (t->second.doc == id) {
      DisposeHandle(t->first);
      // erase returns the next entry. Stepping on from the erased one would use a dead iterator.
      t = mState->texts.erase(t);
    } else {
      ++t;
    }
  }
  mDocuments.erase(it);
  // If the current document was the one closed, the first one left in the table takes over, or -1
  // when none is left.
  if (mCurrentDoc == id) mCurrentDoc = mDocuments.empty() ? -1 : mDocuments.begin()->first;
}

Document* QZHost::DocumentByID(SInt16 id) {
  auto it = mDocuments.find(id);
  return it == mDocuments.end() ? nullptr : it->second.get();
}

Document* QZHost::CurrentDocument() { return DocumentByID(mCurrentDoc); }

void QZHost::SetCurrentDocument(SInt16 id) {
  if (DocumentByID(id) == nullptr) throw HostError("no document " + std::to_string(id));
  mCurrentDoc = id;
}

std::vector<SInt16> QZHost::DocumentIDs() const {
  std::vector<SInt16> ids;
  for (const auto& entry : mDocuments) ids.push_back(entry.first);
  return ids;
}

// Works from the number alone and does not check that the document is open. DocumentOfRef makes
// that check on the way back.
DocRef QZHost::RefOfDocument(SInt16 id) { return id < 0 ? kQZNoDocRef : kDocRefBase + id; }

SInt16 QZHost::DocumentOfRef(DocRef ref) const {
  // The range is tested before the value is narrowed to 16 bits, since a foreign value could
  // otherwise be cut down to a valid id.
  if (ref < kDocRefBase || ref > kDocRefBase + 0x7FFF) return -1;
  const SInt16 id = SInt16(ref - kDocRefBase);
  return mDocuments.count(id) ? id : -1;
}

QZViewRef QZHost::ViewOfDocument(SInt16 id) { return id < 0 ? 0 : kViewRefBase + id; }

SInt16 QZHost::DocumentOfView(QZViewRef view) const {
  if (view < kViewRefBase || view > kViewRefBase + 0x7FFF) return -1;
  const SInt16 id = SInt16(view - kViewRefBase);
  return mDocuments.count(id) ? id : -1;
}

// Finds the document that holds an item. The current document is asked first, because the same
// item id may occur in more than one document. The others follow in table order, and 0 or an
// unknown item gives -1.
SInt16 QZHost::DocumentOfItem(SInt32 item) const {
  if (item == 0) return -1;
  auto holds = [item](const Document& d) {
    // Spreads have item ids counted from 1 above the base: with three spreads, base + 1 to base +
    // 3 are valid and base itself is not.
    if (item > kSpreadItemBase && item <= kSpreadItemBase + SInt32(d.spreads.size())) return true;
    return d.items.count(item) != 0;
  };
  auto cur = mDocuments.find(mCurrentDoc);
  if (cur != mDocuments.end() && holds(*cur->second)) return cur->first;
  for (const auto& [id, doc] : mDocuments)
    if (holds(*doc)) return id;
  return -1;
}

// ---------------------------------------------------------------------------
// The bundle

void QZHost::LoadBundle(const std::string& bundlePath) {
  // One module at a time. The members are set after every check has passed, so a load that throws
  // leaves the host as it was and can be tried again.
  if (mLibrary != nullptr) throw HostError("a module is loaded already");
  std::string path = bundlePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!IsDirectory(path)) throw HostError(path + " is not a bundle folder");
  const std::string contents = path + "/Contents";
  // The executable's name comes from Info.plist, else from the bundle's.
  // A name the list gives must be a plain file name in Contents/MacOS: a
  // path, "..", or a name the system would cut short must never make the
  // host load a library from outside the bundle.
  std::string name = ExecutableName(contents);
  if (!name.empty() && !infoplist::IsPlainFileName(name))
    throw HostError("the bundle's Info.plist names an executable that is not a plain file name");
  if (name.empty()) {
    // Falls back on the last part of the path without its ending, so "/x/Foo.bundle" gives "Foo".
    name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".bundle") == 0) name.resize(name.size() - 7);
  }
  std::string exe = contents + "/MacOS/" + name;
  if (!IsFile(exe) && IsFile(exe + ".so")) exe += ".so";
  if (!IsFile(exe)) throw HostError("no executable " + exe + " in the bundle");
  // RTLD_NOW makes a missing symbol fail here, where it can be reported, and not in the middle of
  // a later call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded after it.
  void* lib = dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* err = dlerror();
    throw HostError(std::string("cannot load ") + exe + ": " + (err ? err : "unknown error"));
  }
  void* activate = dlsym(lib, QZ_ACTIVATE_SYMBOL);
  void* main = dlsym(lib, QZ_MAIN_SYMBOL);
  // Both entry points are needed. The library is closed again before throwing, since mLibrary does
  // not hold it yet.
  if (activate == nullptr || main == nullptr) {
    dlclose(lib);
    throw HostError(exe + " does not export " QZ_ACTIVATE_SYMBOL " and " QZ_MAIN_SYMBOL);
  }
  mLibrary = lib;
  mBundlePath = path;
  mActivate = reinterpret_cast<QZActivateCallbackProc>(activate);
  mResourcePath = FindResourceFile(contents + "/Resources", name.substr(0, name.rfind(".so")));
  mTrace.Add("host.load(" + path + ") = 0" + std::string(mResourcePath.empty() ? " (no resources)" : ""));
}

void QZHost::OpenModuleResources() {
  // A file already open is kept, so activating again uses the same one. A bundle without a
  // resource file is no error.
  if (mResFile != 0 || mResourcePath.empty()) return;
  FSSpec spec;
  OSErr err = tbfiles::PathToSpec(mResourcePath, &spec);
  SInt16 ref = kResFileNotOpened;
  if (err == noErr) {
    const SInt16 before = CurResFile();
    ref = FSpOpenResFile(&spec, fsRdPerm);
    err = ResError();
    // A file opened anew goes on top of the chain and becomes current; one
    // that was open already keeps its place and belongs to whoever opened it.
    if (ref > 0) mOwnsResFile = ref != before && CurResFile() == ref;
  }
  if (ref > 0) {
    mResFile = ref;
  } else if (err == noErr) {
    // No file was opened although no error was reported. This puts an error in the trace, which
    // would otherwise show 0 as for success.
    err = resFNotFound;
  }
  mTrace.Add("host.openresfile(" + mResourcePath + ") = " + std::to_string(err));
}

void QZHost::CloseModuleResources() {
  // A file that was open before the host asked for it is forgotten but not closed, because its
  // opener still relies on it.
  if (mResFile != 0 && mOwnsResFile) CloseResFile(mResFile);
  mResFile = 0;
  mOwnsResFile = false;
}

// Does nothing without a library, so the destructor can call it at any time. Windows close and
// shut-down is sent while the entries still exist, then the entries are dropped, and after that
// the code they point to is released.
void QZHost::UnloadBundle() {
  if (mLibrary == nullptr) return;
  // The module's windows close first, as when the host quits.
  const bool wasShuttingDown = mState->shuttingDown;
  mState->shuttingDown = true;
  CloseModuleWindows();
  mState->shuttingDown = wasShuttingDown;
  // A module whose set-up failed or was not run gets no shut-down message.
  if (mSetUpDone) SendOpcode(kQZCBShutdown);
  ResetModuleState();
  dlclose(mLibrary);
  mLibrary = nullptr;
  mBundlePath.clear();
  // After the module's own teardown, which may still release resources of
  // its file.
  CloseModuleResources();
  mResourcePath.clear();
  mTrace.Add("host.unload() = 0");
}

// ---------------------------------------------------------------------------
// Callbacks

SInt32 QZHost::Send(qzvoidrec* rec, bool* delivered) {
  // Delivers one record to each entry that should hear it and returns the answer of the last one
  // called. Without a module or a record the answer is 0, so a caller that must know whether
  // anybody heard it should pass delivered.
  if (delivered) *delivered = false;
  if (rec == nullptr || mLibrary == nullptr) return 0;
  // Entries for the opcode, lowest priority value first; set-up goes to the
  // entries installed at activation.
  std::vector<EntryRequest> targets;
  for (const EntryRequest& e : mState->entries) {
    // Entries installed at activation hear set-up and the host hooks
    // without asking; every other opcode only the entries asked for it.
    const bool general = e.opcode == 0 && (rec->opcode == kQZCBSetup || rec->opcode == kQZCBAddHooks);
    if (general || (e.opcode != 0 && e.opcode == rec->opcode)) {
      bool seen = false;
      // An entry function that asked for the same opcode twice is called once, with the priority
      // of its first request. The receivers are copied to a list of their own, so entries added or
      // removed by the module during a call do not disturb the loop.
      for (const EntryRequest& t : targets) seen = seen || t.entry == e.entry;
      if (!seen) targets.push_back(e);
    }
  }
  // The sort is stable, so entries of equal priority are called in the order they were installed.
  std::stable_sort(targets.begin(), targets.end(),
                   [](const EntryRequest& a, const EntryRequest& b) { return a.priority < b.priority; });
  SInt32 answer = 0;
  // Kept apart for the trace, because the entries receive the record itself and may write to it.
  const SInt32 opcode = rec->opcode;
  for (const EntryRequest& e : targets) {
    if (delivered) *delivered = true;
    try {
      answer = e.entry(rec);
    } catch (...) {
      // The module must catch everything at its entry; the host survives a
      // module that does not and reports it.
      mTrace.Add("send " + std::to_string(opcode) + " = exception escaped the module");
      mState->alerts.push_back(HostAlert{0, "exception escaped the module"});
      // The failed entry counts as answering 0, and the entries after it are still called.
      answer = 0;
      continue;
    }
    std::string line = "send " + std::to_string(opcode) + " = " + std::to_string(answer);
    if (rec->result != 0) line += " result " + std::to_string(rec->result);
    mTrace.Add(line);
  }
  return answer;
}

SInt32 QZHost::SendOpcode(SInt32 opcode, bool* delivered) {
  qzlongrec rec{};
  rec.opcode = opcode;
  // Close and revert concern one document, so they carry its id. Other opcodes sent this way have
  // value 0.
  if (opcode == kQZCBClose || opcode == kQZCBRevert) rec.value = mCurrentDoc;
  return Send(reinterpret_cast<qzvoidrec*>(&rec), delivered);
}

SInt32 QZHost::SendLanguage(SInt32 language) {
  qzlongrec rec{};
  rec.opcode = kQZCBLanguage;
  rec.value = language;
  return Send(reinterpret_cast<qzvoidrec*>(&rec));
}

SInt32 QZHost::SendMenus() {
  qzmenusrec rec{};
  rec.opcode = kQZCBMenus;
  // at throws for an unknown title, so each title here must be spelled as in kStandardMenus. Mind
  // that "Style" fills textface, while "Style Sheets" fills style.
  auto menu = [this](const char* t) { return mState->standardMenus.at(t); };
  rec.utilities = menu("Utilities");
  rec.textface = menu("Style");
  rec.view = menu("View");
  rec.page = menu("Page");
  rec.style = menu("Style Sheets");
  rec.textstyle = menu("Text Style");
  rec.color = menu("Colour");
  rec.shade = menu("Shade");
  rec.typesize = menu("Size");
  rec.item = menu("Item");
  rec.picturestyle = menu("Picture Style");
  rec.linestyle = menu("Line Style");
  rec.newmenu = menu("New");
  rec.edit = menu("Edit");
  rec.file = menu("File");
  rec.font = menu("Font");
  rec.size = menu("Type Size");
  rec.window = menu("Window");
  rec.help = menu("Help");
  rec.exportmenu = menu("Export");
  const SInt32 answer = Send(reinterpret_cast<qzvoidrec*>(&rec));
  // Runs after the send, when the module has had its chance to change the menus.
  SyncMenuBar();
  return answer;
}

SInt32 QZHost::SendCommand(UInt16 command, bool* handled) {
  qzhandlecommandrec rec{};
  rec.opcode = kQZCBCommand;
  rec.command = command;
  const SInt32 answer = Send(reinterpret_cast<qzvoidrec*>(&rec));
  // Whether the command was taken is read from the record. The return value is the entry's answer,
  // which is a separate thing.
  if (handled) *handled = rec.handled != 0;
  return answer;
}

bool QZHost::DrawsPicture(SInt32 box) {
  // Once set up, the module decides. Before that the host's own query does, and without a query
  // the picture is drawn.
  if (mSetUpDone) return SendDrawPicture(box);
  return !mDrawPictureQuery || mDrawPictureQuery(box);
}

bool QZHost::SendDrawPicture(SInt32 box) {
  qz_drawpicturerec rec{};
  rec.opcode = kQZCBDrawPicture;
  rec.box = box;
  rec.spread = 0;
  if (Document* doc = CurrentDocument()) rec.spread = doc->SpreadOf(box);
  Send(reinterpret_cast<qzvoidrec*>(&rec));
  // The module can decline the host's drawing in two ways, by the result code or by the skip flag,
  // and either is enough.
  return !(rec.result == kQZDontDrawPicture || rec.skip != 0);
}

const qzsetuprec& QZHost::SetupRecord() {
  // Cleared and filled afresh each time, so nothing from an earlier set-up remains. The returned
  // reference is to this one record, which the next call overwrites.
  mState->setup = qzsetuprec{};
  FillSetupRecord(mState->setup);
  return mState->setup;
}

void* QZHost::BundleSymbol(const char* name) const {
  return (mLibrary != nullptr && name != nullptr) ? dlsym(mLibrary, name) : nullptr;
}

SInt32 QZHost::RunSetup() {
  State& s = *mState;
  // The module learns its hook ids before set-up, which installs callbacks
  // under them.
  if (!mHooksSent) SendHooks();
  SetupRecord();
  const SInt32 answer = Send(reinterpret_cast<qzvoidrec*>(&s.setup));
  // An answer of 0 is success. This flag decides whether the module later gets close and shut-down
  // messages and is asked about pictures.
  mSetUpDone = answer == 0;
  return answer;
}

// Calls the module's activation function, which comes before RunSetup. The records live in State
// and not on the stack, so the addresses handed to the module stay good after this call returns.
SInt32 QZHost::Activate() {
  if (mActivate == nullptr) throw HostError("no module loaded");
  State& s = *mState;
  s.info = zvginforec{};
  s.info.hostversion = mOptions.hostVersion;
  s.info.interfacemajor = kQZInterfaceMajor;
  s.info.interfaceversion = kQZInterfaceVersion;
  const char* name = "ZelvoPagora";
  // A Pascal string: the first byte is the length, here 11, and the letters follow without a
  // closing zero.
  s.info.hostname[0] = UInt8(std::strlen(name));
  std::memcpy(&s.info.hostname[1], name, std::strlen(name));
  // The module's resource file is open and current while it is activated;
  // the host's own file is current again afterwards.
  const SInt16 before = CurResFile();
  s.hostResFile = before;
  OpenModuleResources();
  if (mResFile != 0) UseResFile(mResFile);
  s.activationResFile = CurResFile();
  s.activation = QZActivateRec{};
  FillActivationRecord(s.activation, &s.info, &s.activationResFile);
  // A new activation may install other entries, so the hook ids have to be sent again.
  mHooksSent = false;
  SInt32 answer = 0;
  try {
    answer = mActivate(&s.activation);
  } catch (...) {
    // The earlier resource file is made current on this path too, or later resource calls of the
    // host would look in the module's file first.
    UseResFile(before);
    mTrace.Add("send activate = exception escaped the module");
    mState->alerts.push_back(HostAlert{0, "exception escaped the module"});
    return kQZFailure;
  }
  UseResFile(before);
  mTrace.Add("send activate = " + std::to_string(answer));
  return answer;
}

SInt32 QZHost::SendHooks() {
  qzhooksrec rec{};
  rec.opcode = kQZCBAddHooks;
  FillHooksRecord(rec);
  bool delivered = false;
  const SInt32 answer = Send(reinterpret_cast<qzvoidrec*>(&rec), &delivered);
  // Set when an entry really received the ids. If none was there to hear them, the next RunSetup
  // tries again.
  mHooksSent = mHooksSent || delivered;
  return answer;
}

// ---------------------------------------------------------------------------
// Rendering

PixelMap QZHost::RenderItem(SInt16 docID, SInt32 item, double dpi, int bands,
                            const std::function<void(int, int)>& progress) {
  Document* doc = DocumentByID(docID);
  if (doc == nullptr) throw HostError("no document " + std::to_string(docID));
  // Written as a negated range so that a value that is not a number is refused too, since every
  // comparison with it is false.
  if (!(dpi >= 1 && dpi <= 7200)) throw HostError("resolution out of range");
  Renderer renderer(*doc);
  RenderOptions options;
  options.drawPicture = [this](SInt32 box) { return DrawsPicture(box); };
  const SInt16 before = mCurrentDoc;
  // The picture question sent during rendering looks up the spread in the current document, so the
  // document being drawn has to be current. It is put back afterwards, also when the renderer
  // throws.
  mCurrentDoc = docID;
  PixelMap map;
  try {
    // Points are 1/72 inch, so 144 dpi gives a scale of 2.
    map = renderer.RenderItemBanded(item, dpi / 72.0, bands, options, progress);
  } catch (...) {
    mCurrentDoc = before;
    throw;
  }
  mCurrentDoc = before;
  mLastPictureErrors = renderer.PictureErrors();
  for (const auto& [path, message] : mLastPictureErrors) {
    mTrace.Add("host.picture(" + path + ") = " + message);
    // Keeps the latest message for each path over many renderings, while mLastPictureErrors is
    // replaced by each one.
    mPictureErrorsSeen[path] = message;
  }
  return map;
}

PixelMap QZHost::RenderPage(SInt16 docID, SInt16 page, double dpi, int bands,
                            const std::function<void(int, int)>& progress, const RectD* part) {
  Document* doc = DocumentByID(docID);
  if (doc == nullptr) throw HostError("no document " + std::to_string(docID));
  if (!(dpi >= 1 && dpi <= 7200)) throw HostError("resolution out of range");
  int spread = 0, place = 0;
  if (!doc->PageLocation(page, &spread, &place)) throw HostError("no page " + std::to_string(page));
  // Pages lie side by side in a spread. With pages 612 points wide, the page at place 1 covers 612
  // to 1224 across. The order is top, left, bottom, right.
  RectD area{0, place * doc->pageWidth, doc->pageHeight, (place + 1) * doc->pageWidth};
  // Part of a pixel counts as a whole one: 595 points at 100 dpi is 826.4 and gives 827. The small
  // amount taken off keeps a rounding error on an exact size from adding a pixel, so 612 points
  // stays 850.
  double w = std::ceil(doc->pageWidth * dpi / 72 - 1e-9), h = std::ceil(doc->pageHeight * dpi / 72 - 1e-9);
  if (part != nullptr) {
    if (!(part->right > part->left) || !(part->bottom > part->top) || !std::isfinite(part->left) ||
        !std::isfinite(part->top) || !std::isfinite(part->right) || !std::isfinite(part->bottom))
      throw HostError("the area to draw is empty");
    // The part is given in points from the page's own corner, so just its left and right are moved
    // by the page's place in the spread.
    area = RectD{part->top, area.left + part->left, part->bottom, area.left + part->right};
    w = std::max(1.0, std::round((part->right - part->left) * dpi / 72));
    h = std::max(1.0, std::round((part->bottom - part->top) * dpi / 72));
  }
  // Tested while the sizes are still floating-point, before they are turned into integers.
  if (w > 32767 || h > 32767) throw HostError("page too large at this resolution");
  const SInt32 width = SInt32(w), height = SInt32(h);
  // The area exactly as many points as the pixels cover.
  const RectD exact{area.top, area.left, area.top + height * 72 / dpi, area.left + width * 72 / dpi};
  Renderer renderer(*doc);
  RenderOptions options;
  options.drawPicture = [this](SInt32 box) { return DrawsPicture(box); };
  // At least one band and at most one per pixel row, so no band is empty.
  bands = std::clamp(bands, 1, int(height));
  const SInt32 bandHeight = height / bands;
  std::vector<PixelMap> parts;
  for (int b = 0; b < bands; ++b) {
    const SInt32 first = b * bandHeight;
    // The last band takes the rows left over by the division: 1000 rows in 3 bands gives 333, 333
    // and 334.
    const SInt32 rows = (b + 1 == bands) ? height - first : bandHeight;
    parts.push_back(renderer.RenderArea(spread, exact, width, height, options, first, rows));
    if (progress) progress(b + 1, bands);
  }
  mLastPictureErrors = renderer.PictureErrors();
  for (const auto& [path, message] : mLastPictureErrors) {
    mTrace.Add("host.picture(" + path + ") = " + message);
    mPictureErrorsSeen[path] = message;
  }
  return StackBands(parts);
}

// ---------------------------------------------------------------------------
// Menus

QZHostMenu* QZHost::NewMenu(const std::string& title) {
  auto menu = std::make_unique<QZHostMenu>();
  menu->title = title;
  // The address is taken before the menu moves into the table. The table owns the menu, and
  // callers hold a bare pointer that is good until DisposeMenu.
  QZHostMenu* raw = menu.get();
  mState->menus[raw] = std::move(menu);
  return raw;
}

bool QZHost::IsMenu(const QZHostMenu* menu) const {
  // Looks the address up without reading through it, so a pointer to a menu already disposed of
  // can be tested. The other menu calls rely on this check.
  return menu != nullptr && mState->menus.count(const_cast<QZHostMenu*>(menu)) != 0;
}

std::vector<HostMenuItem>* QZHost::MenuItems(QZHostMenu* menu) { return IsMenu(menu) ? &menu->items : nullptr; }

const std::string& QZHost::MenuTitle(const QZHostMenu* menu) const {
  static const std::string kNone;
  return IsMenu(menu) ? menu->title : kNone;
}

SInt16 QZHost::HostMenuID(const QZHostMenu* menu) const { return IsMenu(menu) ? menu->id : 0; }

void QZHost::DisposeMenu(QZHostMenu* menu) {
  if (!IsMenu(menu)) return;
  for (auto& [title, m] : mState->standardMenus)
    if (m == menu) return;  // the host's own menus stay
  // Other menus may show this one as a submenu. Those links are cleared before the menu is freed,
  // or they would point at released memory.
  for (auto& entry : mState->menus)
    for (HostMenuItem& item : entry.second->items)
      if (item.submenu == menu) item.submenu = nullptr;
  mState->menus.erase(menu);
}

QZHostMenu* QZHost::StandardMenu(const std::string& title) {
  auto it = mState->standardMenus.find(title);
  return it == mState->standardMenus.end() ? nullptr : it->second;
}

}  // namespace hostapp
