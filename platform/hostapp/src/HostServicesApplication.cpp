// Host services of the application: its state records, resource files,
// error messages and alerts, callback withdrawal, tool and palette ids, tool
// mode, host menus, result filters, the pending error, memory and locks.

#include <algorithm>
#include <cstring>

#include "HostState.h"
#include "toolbox/MacRoman.h"
#include "toolbox/Resources.h"

namespace hostapp {

namespace {

constexpr SInt32 kParamErr = -50;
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

SInt32 Scratch(QZHost& h, unsigned char** scratch) {
  if (scratch == nullptr) return kParamErr;
  *scratch = h.state().scratch;
  return 0;
}

SInt32 MenusFull(QZHost& h) {
  h.state().alerts.push_back(HostAlert{0, "menus full"});
  return 0;
}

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
  if (text == nullptr) return 0;
  // The block is the module's gift to the host: a length-prefixed text in a
  // non-relocatable block of at least length + 1 bytes.
  const Size size = GetPtrSize(reinterpret_cast<Ptr>(text));
  if (MemError() != noErr || size < 1 || size < Size(text[0]) + 1) return 0;
  QZHost::State& s = h.state();
  const SInt16 number = s.nextErrorNumber++;
  s.errorBlocks[number] = reinterpret_cast<Ptr>(text);
  s.errorMessages.push_back(HostAlert{number, PascalToUTF8(text)});
  return number;
}

SInt32 ShowMessage(QZHost& h, SInt16 number) {
  for (const HostAlert& m : h.state().errorMessages) {
    if (m.number == number) {
      h.state().alerts.push_back(m);
      return 0;
    }
  }
  return kNotFound;
}

// ---- orvell, wap, system, palette -----------------------------------------------

SInt32 RemoveOpcode(QZHost& h, SInt32 opcode) {
  auto& entries = h.state().entries;
  const size_t before = entries.size();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [opcode](const EntryRequest& e) { return e.opcode == opcode; }),
                entries.end());
  return entries.size() == before ? kNotFound : 0;
}

SInt32 ToolID(QZHost& h, UInt32, SInt32, SInt16, SInt32) { return h.state().nextToolID++; }

SInt16 NewPaletteID(QZHost& h) { return h.state().nextPaletteID++; }

SInt32 SetToolMode(QZHost& h, SInt32 mode) {
  h.state().toolMode = mode;
  return 0;
}

SInt16 HostVersion(QZHost& h, UInt32* version) {
  if (version == nullptr) return 0;
  *version = h.Options().hostVersion;
  return 1;
}

SInt32 ToolMode(QZHost& h) { return h.state().toolMode; }

SInt32 ToolWindow(QZHost&, QZWindowRef*) { return kNotFound; }  // no tool palette window

// ---- xerr, utility, memory, xil ----------------------------------------------------

SInt32 SetError(QZHost& h, SInt32 code, SInt32) {
  h.state().pendingError = code;
  return 0;
}

SInt32 GetError(QZHost& h) { return h.state().pendingError; }

SInt32 SignalError(QZHost& h) {
  const SInt32 code = h.state().pendingError;
  if (code != 0) h.state().alerts.push_back(HostAlert{0, "host error " + std::to_string(code)});
  return code;
}

SInt32 Filter(QZHost&, SInt32 code) { return code; }
SInt16 Filter16(QZHost&, SInt32 code) { return SInt16(code); }

SInt32 Clear(QZHost&, void* address, SInt32 size) {
  if (address == nullptr || size < 0 || size > (1 << 20)) return kParamErr;
  std::memset(address, 0, size_t(size));
  return 0;
}

SInt32 DocLocked(QZHost& h, const QZLockQuery* query, UInt8* locked) {
  if (query == nullptr || locked == nullptr) return kParamErr;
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
  if (!h.IsMenu(menu)) return kParamErr;
  h.DisposeMenu(menu);
  return 0;
}

SInt32 NewCommandID(QZHost& h, SInt16* item) {
  if (item == nullptr) return kParamErr;
  if (h.state().nextMenuItem == 32767) return kNotFound;
  *item = h.state().nextMenuItem++;
  return 0;
}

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
  entry.enabled = false;
  items->push_back(entry);
  return 0;
}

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
  const size_t n = std::min(roman.size(), size_t(size) - 1);
  std::memcpy(buffer, roman.data(), n);
  buffer[n] = 0;
  return 0;
}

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

SInt32 AttachSubmenu(QZHost& h, QZMenuRef menu, SInt16 item, QZMenuRef submenu) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  if (!h.IsMenu(submenu) || submenu == menu) return kParamErr;
  i->submenu = submenu;
  return 0;
}

SInt32 SetItemText(QZHost& h, QZMenuRef menu, SInt16 item, const unsigned char* title) {
  HostMenuItem* i = FindMenuItem(h, menu, item);
  if (i == nullptr) return kNotFound;
  if (title == nullptr) return kParamErr;
  i->title = PascalToUTF8(title);
  return 0;
}

}  // namespace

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
  t.Add<xmenu14_attachsub, AttachSubmenu>();
  t.Add<xmenu30_settext, SetItemText>();
}

}  // namespace hostapp
