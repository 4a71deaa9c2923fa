// Private to the host stand-in: the state its service functions keep, and
// the machinery that turns a typed service function into a table entry that
// traces its calls and never lets an exception reach the module.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"

// A string of the host's string library.
struct QZStringRec {
  std::u16string text;
};

// A host menu.
struct QZHostMenu {
  std::string title;
  SInt16 id = 0;
  std::vector<hostapp::HostMenuItem> items;
};

namespace hostapp {

struct DialogManagerState;

// What a collection of per-item data or a picture view stands for.
struct RefKey {
  SInt16 doc = -1;
  int kind = 0;       // collections: 0 main, 1 second, 2 page, 4 document, 6 item, 7 picture view
  SInt32 item = 0;    // box id, or page number for kind 2
  bool operator<(const RefKey& o) const { return std::tie(doc, kind, item) < std::tie(o.doc, o.kind, o.item); }
};

enum : int {
  kCollectionMain = 0,
  kCollectionSecond = 1,
  kCollectionPage = 2,
  kCollectionDocument = 4,
  kCollectionItem = 6,
  kCollectionPicture = 7,
};

// A text handle the host gave out: a story's text, or a document's text
// context.
struct TextRef {
  SInt16 doc = -1;
  SInt32 story = 0;   // 0 for a document's text context
};

// The first hook id the host gives out.
constexpr SInt32 kFirstHookID = 5000;

// The id that stands for a selection of several items.
constexpr SInt32 kMultipleSelectionID = 0x3FFF0001;
// Spreads are items too: spread n of a document is this base plus n.
constexpr SInt32 kSpreadItemBase = 0x3FFE0000;

struct QZHost::State {
  // Records the host hands the module.
  zvginforec info{};
  // The host's own resource file, and the file current when the module is
  // activated (the module's own; the activation record points here).
  SInt16 hostResFile = 0;
  SInt16 activationResFile = 0;
  QZActivateRec activation{};
  qzsetuprec setup{};

  RegistrationRecord registration;
  std::vector<EntryRequest> entries;
  std::vector<GroupRequest> groupRequests;
  std::vector<LibraryRequest> libraryRequests;
  std::vector<HostAlert> errorMessages;
  std::vector<HostAlert> alerts;
  std::vector<PublishedFunction> published;

  // Group tables made for the module (disposed when it is unloaded).
  std::vector<Handle> tables;

  // Host strings, menus, references.
  std::map<QZStringRec*, std::unique_ptr<QZStringRec>> strings;
  std::map<QZHostMenu*, std::unique_ptr<QZHostMenu>> menus;
  std::map<std::string, QZHostMenu*> standardMenus;
  std::map<SInt32, RefKey> refs;
  std::map<RefKey, SInt32> refIDs;
  SInt32 nextRef = 0x00C00001;
  std::map<Handle, TextRef> texts;
  // Character attributes by document (id = index + 1) and host font ids.
  std::map<SInt16, std::vector<StyleRun>> attributes;
  std::vector<std::string> fonts;
  // Paragraph formats by document (id = index + 1; id 1 is the default
  // format), and whether the text caret is shown.
  std::map<SInt16, std::vector<ParaFormat>> paraFormats;
  bool caretShown = false;
  // Copies of colour databases the module asked for, by the number given
  // out (HostServicesColourEdits.cpp).
  std::map<SInt32, std::vector<Colour>> colourCopies;
  SInt32 nextColourCopy = 0x00E00001;

  // Registered error message blocks, by number (the host keeps them).
  std::map<SInt16, Ptr> errorBlocks;
  SInt16 nextErrorNumber = 1;

  SInt16 nextMenuItem = 20000;
  SInt16 nextPaletteID = 3000;
  SInt32 nextHookID = kFirstHookID;
  // File references given out to the module (an empty FSSpec name: not yet
  // pointing at a file).
  std::map<SInt32, FSSpec> fileRefs;
  SInt32 nextFileRef = 0x00F00001;
  // Tabs the module added to host dialogs (dialog, hook id, tab object).
  struct DialogTab {
    SInt32 dialog = 0;
    SInt32 hook = 0;
    void* tab = nullptr;
  };
  std::vector<DialogTab> dialogTabs;
  SInt32 nextToolID = 1;
  SInt32 pendingError = 0;
  SInt32 toolMode = 0;
  UInt16 printInfo = 0;
  SInt32 selectAnchor = 0;
  bool shuttingDown = false;
  unsigned char scratch[256] = {0};
  UInt8 eventRecord[64] = {0};
  SInt16 pagoraResFile = 0;
  SInt16 vdataResFile = 0;
  PointD mouse{0, 0};   // the mouse on the current spread, points
  // What the colour, text and host dialog services keep for the loaded
  // module (HostServicesColoursText.cpp); dropped with the module's state.
  std::shared_ptr<void> coloursText;
  // The colour-table copies of the matte services (HostServicesMattes.cpp).
  std::shared_ptr<void> mattes;
  // The toolbox windows of open documents, by document id.
  std::map<SInt16, void*> windows;
  // The module windows of the host's dialog manager and the keyboard focus
  // (HostDialogManager.cpp).
  std::shared_ptr<DialogManagerState> dialogManager;
  // The hooks record handed out by HooksRecord().
  qzhooksrec hooks{};
  // The toolbox menus that show the host menus in the menu bar, with the
  // host menu each shows, and what they showed.
  std::vector<std::pair<MenuRef, QZHostMenu*>> menuBar;
  std::string menuBarSignature;

  // Gives out the number standing for key (the same number each time).
  SInt32 RefFor(const RefKey& key) {
    auto it = refIDs.find(key);
    if (it != refIDs.end()) return it->second;
    const SInt32 id = nextRef++;
    refIDs[key] = id;
    refs[id] = key;
    return id;
  }
  const RefKey* FindRef(SInt32 id) const {
    auto it = refs.find(id);
    return it == refs.end() ? nullptr : &it->second;
  }
};

// ---------------------------------------------------------------------------
// Trace formatting of arguments and answers.

template <class T>
void FormatValue(std::string& out, const T& v) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    out += v ? "1" : "0";
  } else if constexpr (std::is_integral_v<U>) {
    out += std::to_string(static_cast<std::conditional_t<std::is_signed_v<U>, long long, unsigned long long>>(v));
  } else if constexpr (std::is_floating_point_v<U>) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    out += text;
  } else if constexpr (std::is_pointer_v<U>) {
    using P = std::remove_cv_t<std::remove_pointer_t<U>>;
    if (v == nullptr) {
      out += "null";
    } else if constexpr (std::is_arithmetic_v<P> && !std::is_const_v<std::remove_pointer_t<U>> &&
                         !std::is_same_v<P, char>) {
      // An output value: shown as it stands after the call (char buffers
      // hold text and are not shown).
      out += "&";
      FormatValue(out, *v);
    } else {
      out += "ptr";
    }
  } else {
    out += "?";
  }
}

template <class... A>
std::string FormatArgs(const A&... args) {
  std::string out;
  bool first = true;
  ((out += first ? "" : ", ", first = false, FormatValue(out, args)), ...);
  return out;
}

template <class S>
std::string SlotName() {
  if constexpr (requires { S::group; }) {
    return std::string(QZGetGroupInfo(S::group).name) + "." + std::to_string(S::slot);
  } else {
    return std::string(QZGetLibraryInfo(S::table).name) + "." + std::to_string(S::slot);
  }
}

// A service function `Impl(QZHost&, args...)` behind slot S: the table entry
// is HostThunk<S, Impl>::Call, of exactly the slot's type.
template <class S, auto Impl, class Sig = typename S::Sig>
struct HostThunk;

template <class S, auto Impl, class R, class... A>
struct HostThunk<S, Impl, R(A...)> {
  static R Call(A... args) noexcept {
    QZHost* host = QZHost::Active();
    if (host == nullptr) {
      if constexpr (std::is_void_v<R>) return;
      else return R();
    }
    try {
      if constexpr (std::is_void_v<R>) {
        Impl(*host, args...);
        if (host->Trace().Enabled()) host->TraceCall(SlotName<S>(), FormatArgs(args...), "-");
      } else {
        R r = Impl(*host, args...);
        if (host->Trace().Enabled()) {
          std::string answer;
          FormatValue(answer, r);
          host->TraceCall(SlotName<S>(), FormatArgs(args...), answer);
        }
        return r;
      }
    } catch (const std::exception& e) {
      host->TraceCall(SlotName<S>(), FormatArgs(args...), std::string("failed: ") + e.what());
    } catch (...) {
      host->TraceCall(SlotName<S>(), FormatArgs(args...), "failed");
    }
    if constexpr (!std::is_void_v<R>) return R();
  }
  static QZHostProc Proc() { return reinterpret_cast<QZHostProc>(&Call); }
};

// The implemented services, by (group, slot) and (library table, slot).
struct ServiceTable {
  std::map<std::pair<int, int>, QZHostProc> groups;
  std::map<std::pair<int, int>, QZHostProc> libraries;

  template <class S, auto Impl>
  void Add() {
    if constexpr (requires { S::group; })
      groups[{int(S::group), int(S::slot)}] = HostThunk<S, Impl>::Proc();
    else
      libraries[{int(S::table), int(S::slot)}] = HostThunk<S, Impl>::Proc();
  }
};

// Each group of services adds itself (HostServices*.cpp).
void AddDocumentServices(ServiceTable& table);
void AddItemServices(ServiceTable& table);
void AddTextServices(ServiceTable& table);
void AddApplicationServices(ServiceTable& table);
void AddShapesServices(ServiceTable& table);
void AddLayoutServices(ServiceTable& table);
void AddPicturesServices(ServiceTable& table);
void AddColoursTextServices(ServiceTable& table);
void AddRenderServices(ServiceTable& table);
void AddTIFFServices(ServiceTable& table);
void AddMattesServices(ServiceTable& table);
void AddPageItemServices(ServiceTable& table);
void AddColourListServices(ServiceTable& table);
// Whether a colour of a document is mixed from inks of other colours.
bool ColourHasInks(const Document* d, SInt16 colour);
void AddTextAttributeServices(ServiceTable& table);
void AddColourEditServices(ServiceTable& table);
void AddDialogManagerServices(ServiceTable& table);
// Gives a document window the host's mouse-down handler (keyboard focus).
void InstallDocumentWindowHandler(void* window);
// Called by the input script just before the user presses the button: while
// the host runs a modal dialog, the event loop playing the script ends its
// turn, so the host's modal loop reads the press itself before the toolbox
// dispatches it (HostDialogManager.cpp).
void EndTurnBeforePress(QZHost& host);
// A number as the host writes it in a unit (HostServicesText.cpp): units 0
// an integer; 1 to 5 a 16.16 measurement in points, inches, millimetres,
// centimetres or picas; 100 a plain 16.16 number, 101 a 16.16 fraction as a
// percentage, 105 a 16.16 angle in degrees; each 4000 added to a unit code
// shows one more decimal.
std::string FormatHostNumber(SInt32 value, SInt16 units);
const ServiceTable& Services();

// A neutral entry for a slot no service implements: answers 0 and traces
// the call.
QZHostProc NeutralSlot(int group, int slot);
QZHostProc NeutralLibrarySlot(int table, int slot);
QZHostProc NeutralModuleSlot(int slot);
// The host's table module ('ZTBL', HostServicesTables.cpp): its services by
// slot (1 the members, 2 the step past a table), null for the others.
constexpr UInt32 kTableModuleCode = 0x5A54424C;  // 'ZTBL'
QZHostProc TableModuleSlot(int slot);

// The host functions of the activation, set-up and hooks records.
void FillActivationRecord(QZActivateRec& rec, const zvginforec* info, SInt16* resFile);
void FillSetupRecord(qzsetuprec& rec);
void FillHooksRecord(qzhooksrec& rec);

// Helpers the service functions share.
// Points as 16.16 fixed, rounded and kept within +-32767 points (no number
// gives 0), and back.
inline Fixed ToFixed(double v) {
  if (!(v == v)) return 0;
  return Fixed(std::lround(std::clamp(v, -32767.0, 32767.0) * 65536.0));
}
inline double FromFixed(Fixed f) { return f / 65536.0; }
// The picture-information handle a box record carries for a picture (@390):
// the file type as four bytes in reading order at 0 ("TIFF", "BMP\0",
// "PDF ", "PICT", "EPSF", "JPEG"), the colour model at 32 ("ZRGB", "ZCMK",
// "ZGRY"); null when it cannot be made.
Handle NewPictureInfo(QZHost& host, const Document& doc, const Picture& picture);
Document* DocOfRef(QZHost& host, DocRef ref, SInt16* id = nullptr);
Document* DocOfView(QZHost& host, QZViewRef view, SInt16* id = nullptr);
// The document and item of a box id (spread items excluded).
Document* DocOfItem(QZHost& host, SInt32 box, Item** item, SInt16* id = nullptr);
// A length-prefixed Mac Roman text as UTF-8, and back (cut to 255 bytes).
std::string PascalToUTF8(const unsigned char* p);
void UTF8ToPascal(const std::string& text, unsigned char* out, size_t capacity);
// A new host string; the module releases it.
QZStringRef NewHostString(QZHost& host, const std::u16string& text);
QZStringRec* FindHostString(QZHost& host, QZStringRef ref);
// Text attributes (HostServicesText.cpp, HostServicesTextAttributes.cpp):
// host font ids (from 1000 in the order fonts are first asked for), the
// character record of a run, the id of a paragraph format in a document and
// the paragraph record of a format.
SInt16 HostFontID(QZHost& host, const std::string& font);
void FillTextRecord(QZHost& host, const StyleRun& run, txtattrib* out);
UInt32 ParaFormatID(QZHost& host, SInt16 doc, const ParaFormat& format);
void FillParaRecord(const ParaFormat& format, paraattrib* out);

}  // namespace hostapp
