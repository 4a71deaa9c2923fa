// Host services of colours, text, strings, menus, alerts and host dialog controls:
//
// - the colour group over the document's colour list (ids, names, RGB, CMYK
//   and the properties that make a colour unfit for the module's lists);
// - the PostScript comments of the current output (the document colour
//   lines of the current document) and PostScript texts posted to it;
// - the line records of a text box and the characters of host strings;
// - the host's alert, which shows the ParamText texts and answers the item
//   the user picks (scripted through the toolbox's alert answers);
// - the host dialog manager in its least form: dialogs made of lists,
//   picture buttons, static icons and check boxes, with meta lists as the
//   content of list rows and icon controls.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostState.h"
#include "hostapp/Render.h"
#include "toolbox/MacRoman.h"
#include "toolbox/Memory.h"
#include "toolbox/Menus.h"

namespace hostapp {

namespace {

constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;
constexpr SInt32 kMemFullErr = -108;
// The host's colour id for none and for the end of a colour list.
constexpr SInt32 kNoColour = -4;
// Kind of reference that stands for a document's colour database.
constexpr int kColourDatabaseRef = 8;
// Colour properties (color group slot 66).
constexpr SInt32 kPropertyRegistration = 107;
constexpr SInt32 kPropertyUnnamed = 4;
constexpr SInt32 kPropertyNotListed = 108;
// Most rows a host list keeps, and most entries of a meta list.
constexpr SInt32 kMaxRows = 1 << 16;
constexpr size_t kMaxEntries = 1 << 12;

// Four-character codes as the module passes them: bytes in memory spell them.
constexpr UInt32 kCMYKModel = QZSlugType("ZCMK");
constexpr UInt32 kRGBModel = QZSlugType("ZRGB");
constexpr UInt32 kNoColourSpace = QZSlugType("VNON");

// ---- what these services keep for a host ----------------------------------------

struct MetaList {
  std::vector<QZMetaListEntry> entries;
};

struct ListRow {
  SInt32 kind = kQZListRowText;
  QZMetaListRef meta = 0;
  bool selected = false;
};

struct Control {
  QZHostControlInfo info{};
  std::vector<ListRow> rows;   // lists
};

struct Dialog {
  SInt16 resourceID = 0;
  std::vector<SInt32> controls;
};

struct ColoursTextState {
  std::map<QZMetaListRef, MetaList> metaLists;
  QZMetaListRef nextMetaList = 0x00E00001;
  std::map<SInt32, Dialog> dialogs;
  std::vector<SInt32> dialogOrder;   // back to front
  SInt32 nextDialog = 0x00D00001;
  std::map<SInt32, Control> controls;
  SInt32 nextControl = 0x00D80001;
  std::string comments;              // the comments last handed out
};

// The state of this host (made when first needed, dropped with the
// module's state when the module goes).
ColoursTextState& StateOf(QZHost& h) {
  std::shared_ptr<void>& slot = h.state().coloursText;
  if (!slot) slot = std::make_shared<ColoursTextState>();
  return *static_cast<ColoursTextState*>(slot.get());
}

// ---- colours -------------------------------------------------------------------

// The document of a colour database: null stands for the current document.
Document* DocOfDatabase(QZHost& h, colordbrec** db) {
  if (db == nullptr) return h.CurrentDocument();
  const RefKey* key = h.state().FindRef(SInt32(reinterpret_cast<uintptr_t>(db)));
  if (key == nullptr || key->kind != kColourDatabaseRef) return nullptr;
  return h.DocumentByID(key->doc);
}

const Colour* ColourOf(QZHost& h, colordbrec** db, SInt16 id) {
  // A copy of a database keeps the colours it was made with.
  if (db != nullptr) {
    auto copy = h.state().colourCopies.find(SInt32(reinterpret_cast<uintptr_t>(db)));
    if (copy != h.state().colourCopies.end()) {
      for (const Colour& c : copy->second)
        if (c.id == id) return &c;
      return nullptr;
    }
  }
  const Document* d = DocOfDatabase(h, db);
  return d ? d->FindColour(id) : nullptr;
}

colordbrec** CurrentDatabase(QZHost& h) {
  const SInt16 doc = h.CurrentDocumentID();
  if (h.DocumentByID(doc) == nullptr) return nullptr;
  const SInt32 ref = h.state().RefFor(RefKey{doc, kColourDatabaseRef, 0});
  return reinterpret_cast<colordbrec**>(uintptr_t(UInt32(ref)));
}

// The stand-in's colour list has one kind of colour: every filter lists the
// whole list in its order; the module's own tests (properties) sort out the
// colours it does not want.
SInt32 FirstColour(QZHost& h, colordbrec** db, SInt16) {
  const Document* d = DocOfDatabase(h, db);
  if (d == nullptr || d->colours.empty()) return kNoColour;
  return d->colours.front().id;
}

SInt32 NextColour(QZHost& h, colordbrec** db, SInt16, SInt16 after) {
  const Document* d = DocOfDatabase(h, db);
  if (d == nullptr) return kNoColour;
  for (size_t i = 0; i < d->colours.size(); ++i)
    if (d->colours[i].id == after) return i + 1 < d->colours.size() ? d->colours[i + 1].id : kNoColour;
  return kNoColour;
}

SInt32 ColourByName(QZHost& h, colordbrec** db, const unsigned char* name, SInt32) {
  const Document* d = DocOfDatabase(h, db);
  if (d == nullptr || name == nullptr || name[0] == 0) return kNoColour;
  const Colour* c = d->FindColour(PascalToUTF8(name));
  return c ? c->id : kNoColour;
}

SInt32 ColourName(QZHost& h, colordbrec** db, SInt16 id, SInt32, SInt16 capacity, unsigned char* name) {
  const Colour* c = ColourOf(h, db, id);
  if (c == nullptr || name == nullptr || capacity < 0) return 0;
  UTF8ToPascal(c->name, name, size_t(std::min<SInt16>(capacity, 255)) + 1);
  return 1;
}

double ShadeOf(Fixed shade) { return std::clamp(FromFixed(shade), 0.0, 1.0); }

SInt32 ColourRGB(QZHost& h, colordbrec** db, SInt16 id, Fixed shade, RGBColor* rgb) {
  const Colour* c = ColourOf(h, db, id);
  if (c == nullptr || rgb == nullptr) return 0;
  // A tint lies between white and the colour.
  const double s = ShadeOf(shade);
  auto tint = [&](UInt16 v) { return UInt16(std::lround(65535.0 - (65535.0 - v) * s)); };
  *rgb = RGBColor{tint(c->rgb[0]), tint(c->rgb[1]), tint(c->rgb[2])};
  return 1;
}

bool IsRegistration(const Colour& c) {
  return c.cmyk[0] == 65535 && c.cmyk[1] == 65535 && c.cmyk[2] == 65535 && c.cmyk[3] == 65535;
}

SInt32 ColourProperty(QZHost& h, colordbrec** db, SInt16 id, SInt32 property) {
  const Colour* c = ColourOf(h, db, id);
  if (c == nullptr) return 1;
  switch (property) {
    case kPropertyRegistration: return IsRegistration(*c) ? 1 : 0;
    case kPropertyUnnamed: return c->name.empty() ? 1 : 0;
    case kPropertyNotListed: return 0;
    case kQZColourAttributeSpot: return c->spot ? 1 : 0;
    default: return 0;
  }
}

SInt32 ConvertColour(QZHost& h, colordbrec** db, SInt16 id, UInt32 model, UInt32 space, QZColourValues* values,
                     Fixed shade, SInt32) {
  const Colour* c = ColourOf(h, db, id);
  if (c == nullptr) return kNotFound;
  if (values == nullptr || (model != kCMYKModel && model != kRGBModel) || space != kNoColourSpace)
    return kParamErr;
  const double s = ShadeOf(shade);
  *values = QZColourValues{};
  values->model = model;
  values->space = space;
  values->shade = shade;
  if (model == kRGBModel) {
    // A tint lies between white and the colour.
    for (int i = 0; i < 3; ++i) values->components[i] = UInt16(std::lround(65535.0 - (65535.0 - c->rgb[i]) * s));
  } else {
    for (int i = 0; i < 4; ++i) values->components[i] = UInt16(std::lround(c->cmyk[i] * s));
  }
  return 0;
}

SInt32 Components(QZHost&, UInt32 model, const QZColourValues* values, UInt16* components) {
  if (values == nullptr || components == nullptr || values->model != model) return 0;
  std::memcpy(components, values->components, sizeof values->components);
  return 1;
}

// ---- the current output ------------------------------------------------------------

// The colours the document paints with: backgrounds, frames and their gaps,
// grey and line-art pictures, and text.
std::vector<SInt16> ColoursInUse(const Document& d) {
  std::vector<SInt16> used;
  auto add = [&](const Paint& p) {
    if (p.color >= 0 && std::find(used.begin(), used.end(), p.color) == used.end()) used.push_back(p.color);
  };
  for (const auto& [id, item] : d.items) {
    add(item.background);
    if (item.frame.width > 0) {
      add(item.frame.paint);
      add(item.frame.gap);
    }
    if (item.kind == ItemKind::Picture && !item.picture.file.empty() && item.picture.imageKind != 0)
      add(item.picture.paint);
  }
  for (const Story& s : d.stories)
    for (const StyleRun& r : s.runs)
      if (r.length > 0) add(r.paint);
  return used;
}

// A colour name as a PostScript string's text: parentheses and backslashes
// escaped.
std::string PostScriptName(const std::string& name) {
  std::string roman;
  unsigned char p[256];
  UTF8ToPascal(name, p, sizeof p);
  for (size_t i = 1; i <= p[0]; ++i) {
    const char c = char(p[i]);
    if (c == '(' || c == ')' || c == '\\') roman.push_back('\\');
    roman.push_back(c);
  }
  return roman;
}

// The document colour comments of the current document: the process inks
// its process colours use, then its spot colours, lines ended by Return.
std::string DocumentColourComments(QZHost& h) {
  const Document* d = h.CurrentDocument();
  if (d == nullptr) return std::string();
  bool inks[4] = {false, false, false, false};
  std::vector<std::string> custom;
  for (SInt16 id : ColoursInUse(*d)) {
    const Colour* c = d->FindColour(id);
    if (c == nullptr || IsRegistration(*c)) continue;
    if (c->spot) {
      custom.push_back(PostScriptName(c->name));
    } else {
      for (int i = 0; i < 4; ++i) inks[i] = inks[i] || c->cmyk[i] != 0;
    }
  }
  static const char* const kInkNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  std::string out;
  std::string process;
  for (int i = 0; i < 4; ++i) {
    if (!inks[i]) continue;
    if (!process.empty()) process += " ";
    process += kInkNames[i];
  }
  if (!process.empty()) out += "%%DocumentProcessColors: " + process + "\r";
  for (size_t i = 0; i < custom.size(); ++i)
    out += (i == 0 ? "%%DocumentCustomColors: (" : "%%+ (") + custom[i] + ")\r";
  return out;
}

SInt32 PostScriptComments(QZHost& h, const char** comments) {
  ColoursTextState& s = StateOf(h);
  s.comments = DocumentColourComments(h);
  if (comments != nullptr) *comments = s.comments.c_str();
  return SInt32(s.comments.size());
}

// A PostScript text added to the current output: the stand-in has no
// output stream, so it records the text in its trace.
SInt32 PostScript(QZHost& h, const unsigned char* text) {
  if (text == nullptr) return kParamErr;
  std::string quoted = "\"";
  for (size_t i = 1; i <= text[0]; ++i) {
    const unsigned char c = text[i];
    if (c == '"' || c == '\\') quoted.push_back('\\');
    if (c < 0x20 || c > 0x7E) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", unsigned(c));
      quoted += esc;
    } else {
      quoted.push_back(char(c));
    }
  }
  quoted += "\"";
  h.TraceCall("postscript", quoted, "0");
  return 0;
}

// ---- alerts ------------------------------------------------------------------------

SInt16 ShowAlert(QZHost& h, SInt32, SInt16 id, ProcPtr) {
  std::string text;
  for (SInt16 i = 0; i < 4; ++i) {
    Str255 param;
    GetParamText(i, param);
    if (i > 0) text += "\n";
    text += PascalToUTF8(param);
  }
  h.state().alerts.push_back(HostAlert{id, text});
  return tbtest::NextAlertAnswer();
}

// ---- text: line records, string characters ------------------------------------------

// The lines of a text box from the first character it shows (with c == 0)
// or from the line holding *first (otherwise): one record for each
// paragraph of the box's text (the stand-in does not break lines itself),
// each as tall as its first character's size.  *first receives the offset of
// the first line; `lines` is the address of the caller's line handle, made
// when it is null.
SInt16 GetLines(QZHost& h, SInt32* box, SInt32* first, UInt8 c, fixedpoint*, Handle lines) {
  if (box == nullptr || first == nullptr) return SInt16(kParamErr);
  Item* item = nullptr;
  Document* d = DocOfItem(h, *box, &item);
  if (d == nullptr || item->kind != ItemKind::Text) return SInt16(kNotFound);
  const Story* story = d->FindStory(item->text.story);
  if (story == nullptr) return SInt16(kNotFound);
  Renderer renderer(*d);
  SInt32 spanFirst = -1;
  SInt32 spanEnd = -1;
  for (const Renderer::TextSpan& span : renderer.FlowStory(story->id)) {
    if (span.box == *box) {
      spanFirst = span.first;
      spanEnd = span.end;
    }
  }
  if (spanFirst < 0) return SInt16(kNotFound);
  const std::u16string& text = story->text;
  auto isBreak = [&](SInt32 i) { return text[size_t(i)] == u'\r' || text[size_t(i)] == u'\n'; };
  SInt32 start = spanFirst;
  if (c != 0) {
    start = std::clamp(*first, spanFirst, spanEnd);
    while (start > spanFirst && !isBreak(start - 1)) --start;
  }
  std::vector<losrec> records;
  double top = 0;
  for (SInt32 pos = start; pos < spanEnd;) {
    SInt32 end = pos;
    while (end < spanEnd && !isBreak(end)) ++end;
    if (end < spanEnd) ++end;  // the break ends its line
    double size = 12;
    SInt32 runStart = 0;
    for (const StyleRun& r : story->runs) {
      if (pos < runStart + r.length) {
        size = r.size;
        break;
      }
      runStart += r.length;
    }
    losrec rec{};
    rec.start = pos;
    rec.length = end - pos;
    rec.top = ToFixed(top);
    rec.height = ToFixed(size * 1.2);
    rec.width = ToFixed(std::max(0.0, item->bounds.Width()));
    rec.baseline = ToFixed(top + size);
    records.push_back(rec);
    top += size * 1.2;
    pos = end;
  }
  if (lines != nullptr) {
    losrec*** where = reinterpret_cast<losrec***>(lines);
    Handle handle = reinterpret_cast<Handle>(*where);
    const Size size = Size(records.size() * sizeof(losrec));
    if (handle == nullptr) {
      handle = NewHandle(size);
      if (handle == nullptr) return SInt16(kMemFullErr);
    } else {
      if (!IsHandleValid(handle)) return SInt16(kParamErr);
      SetHandleSize(handle, size);
      if (MemError() != noErr) return SInt16(MemError());
    }
    if (size > 0) std::memcpy(*handle, records.data(), size_t(size));
    *where = reinterpret_cast<losrec**>(handle);
  }
  *first = start;
  return 0;
}

SInt32 StringUnits(QZHost& h, QZStringRef text, SInt32 first, SInt32 count, UniChar* units, SInt32) {
  const QZStringRec* s = FindHostString(h, text);
  if (s == nullptr || first < 0 || count < 0 || SInt64(first) + count > SInt64(s->text.size()) ||
      (count > 0 && units == nullptr))
    return kParamErr;
  for (SInt32 i = 0; i < count; ++i) units[i] = s->text[size_t(first + i)];
  return 0;
}

// ---- host dialog manager ------------------------------------------------------------

Control* FindControl(QZHost& h, SInt32 control, SInt32 kind = 0) {
  auto& controls = StateOf(h).controls;
  auto it = controls.find(control);
  if (it == controls.end() || (kind != 0 && it->second.info.kind != kind)) return nullptr;
  return &it->second;
}

MetaList* FindMetaList(QZHost& h, QZMetaListRef meta) {
  auto& lists = StateOf(h).metaLists;
  auto it = lists.find(meta);
  return it == lists.end() ? nullptr : &it->second;
}

QZMetaListRef NewMetaListRef(QZHost& h) {
  ColoursTextState& s = StateOf(h);
  const QZMetaListRef ref = s.nextMetaList++;
  s.metaLists[ref] = MetaList{};
  return ref;
}

void DropMetaList(QZHost& h, QZMetaListRef meta) {
  if (meta != 0) StateOf(h).metaLists.erase(meta);
}

SInt32 NewDialog(QZHost& h, SInt16 resourceID, SInt32* dialog) {
  if (dialog == nullptr) return kParamErr;
  ColoursTextState& s = StateOf(h);
  const SInt32 id = s.nextDialog++;
  s.dialogs[id] = Dialog{resourceID, {}};
  s.dialogOrder.push_back(id);
  *dialog = id;
  return 0;
}

SInt32 DisposeDialog(QZHost& h, SInt32 dialog) {
  ColoursTextState& s = StateOf(h);
  auto it = s.dialogs.find(dialog);
  if (it == s.dialogs.end()) return kNotFound;
  for (SInt32 control : it->second.controls) {
    auto c = s.controls.find(control);
    if (c == s.controls.end()) continue;
    DropMetaList(h, c->second.info.content);
    for (const ListRow& row : c->second.rows) DropMetaList(h, row.meta);
    s.controls.erase(c);
  }
  s.dialogs.erase(it);
  s.dialogOrder.erase(std::remove(s.dialogOrder.begin(), s.dialogOrder.end(), dialog), s.dialogOrder.end());
  return 0;
}

SInt32 NewControl(QZHost& h, SInt32 dialog, SInt16 item, SInt32 kind, const Rect* bounds, SInt32* control) {
  ColoursTextState& s = StateOf(h);
  auto d = s.dialogs.find(dialog);
  if (d == s.dialogs.end()) return kNotFound;
  if (control == nullptr || kind < kQZControlList || kind > kQZControlCheckBox) return kParamErr;
  Control c;
  c.info.dialog = dialog;
  c.info.kind = kind;
  c.info.item = item;
  if (bounds != nullptr) c.info.bounds = *bounds;
  const SInt32 id = s.nextControl++;
  s.controls[id] = c;
  d->second.controls.push_back(id);
  *control = id;
  return 0;
}

SInt32 ControlInfo(QZHost& h, SInt32 control, QZHostControlInfo* info) {
  const Control* c = FindControl(h, control);
  if (c == nullptr) return kNotFound;
  if (info == nullptr) return kParamErr;
  *info = c->info;
  return 0;
}

SInt32 SetIconSize(QZHost& h, SInt32 control, SInt16 size) {
  Control* c = FindControl(h, control);
  if (c == nullptr) return kNotFound;
  if (size != kQZControlIconSmall && size != kQZControlIconLarge) return kParamErr;
  c->info.iconSize = size;
  return 0;
}

SInt32 Redraw(QZHost& h, SInt32 control) {
  Control* c = FindControl(h, control);
  if (c == nullptr) return kNotFound;
  ++c->info.redraws;
  return 0;
}

// Items of the front dialog (the newest one still open).
SInt32 ItemRect(QZHost& h, SInt16 item, Rect* rect) {
  ColoursTextState& s = StateOf(h);
  if (s.dialogOrder.empty()) return kNotFound;
  const Dialog& d = s.dialogs[s.dialogOrder.back()];
  for (SInt32 control : d.controls) {
    const Control* c = FindControl(h, control);
    if (c != nullptr && c->info.item == item) {
      if (rect == nullptr) return kParamErr;
      *rect = c->info.bounds;
      return 0;
    }
  }
  return kNotFound;
}

SInt32 SetCheckValue(QZHost& h, SInt32 control, SInt16 value) {
  Control* c = FindControl(h, control, kQZControlCheckBox);
  if (c == nullptr) return kNotFound;
  c->info.value = value != 0 ? 1 : 0;
  return 0;
}

SInt32 CheckValue(QZHost& h, SInt32 control, SInt16* value) {
  const Control* c = FindControl(h, control, kQZControlCheckBox);
  if (c == nullptr) return kNotFound;
  if (value == nullptr) return kParamErr;
  *value = c->info.value;
  return 0;
}

Control* FindList(QZHost& h, SInt32 list) { return FindControl(h, list, kQZControlList); }

bool RowInside(const Control& c, SInt32 row) { return row >= 0 && row < SInt32(c.rows.size()); }

SInt32 RowCount(QZHost& h, SInt32 list, SInt32* count) {
  const Control* c = FindList(h, list);
  if (c == nullptr) return kNotFound;
  if (count == nullptr) return kParamErr;
  *count = SInt32(c->rows.size());
  return 0;
}

SInt32 InsertRow(QZHost& h, SInt32 list, SInt32 row, SInt32 kind) {
  Control* c = FindList(h, list);
  if (c == nullptr) return kNotFound;
  if (row < 0 || row > SInt32(c->rows.size()) || SInt32(c->rows.size()) >= kMaxRows ||
      (kind != kQZListRowSeparator && kind != kQZListRowText))
    return kParamErr;
  ListRow r;
  r.kind = kind;
  r.meta = NewMetaListRef(h);
  c->rows.insert(c->rows.begin() + row, r);
  return 0;
}

SInt32 RemoveRow(QZHost& h, SInt32 list, SInt32 row) {
  Control* c = FindList(h, list);
  if (c == nullptr) return kNotFound;
  if (!RowInside(*c, row)) return kParamErr;
  DropMetaList(h, c->rows[size_t(row)].meta);
  c->rows.erase(c->rows.begin() + row);
  return 0;
}

// The first text entry of a meta list, or null.
const QZMetaListEntry* FirstText(const MetaList* m, SInt32 index = 0) {
  if (m == nullptr || index < 0) return nullptr;
  SInt32 seen = 0;
  for (const QZMetaListEntry& e : m->entries) {
    if (e.kind != kQZMetaEntryText) continue;
    if (seen++ == index) return &e;
  }
  return nullptr;
}

void CopyCut(const unsigned char* from, SInt32 capacity, unsigned char* to) {
  const size_t n = std::min<size_t>(from[0], size_t(std::clamp<SInt32>(capacity, 0, 255)));
  to[0] = UInt8(n);
  std::memcpy(to + 1, from + 1, n);
}

SInt32 RowText(QZHost& h, SInt32 list, SInt32 row, SInt32 capacity, unsigned char* text) {
  Control* c = FindList(h, list);
  if (c == nullptr) return kNotFound;
  if (!RowInside(*c, row) || text == nullptr) return kParamErr;
  const ListRow& r = c->rows[size_t(row)];
  const QZMetaListEntry* e = r.kind == kQZListRowText ? FirstText(FindMetaList(h, r.meta)) : nullptr;
  static const unsigned char kEmpty[1] = {0};
  CopyCut(e ? e->text : kEmpty, capacity, text);
  return 0;
}

SInt32 RowMetaList(QZHost& h, SInt32 list, SInt32 row, QZMetaListRef* meta) {
  Control* c = FindList(h, list);
  if (c == nullptr) return kNotFound;
  if (!RowInside(*c, row) || meta == nullptr) return kParamErr;
  *meta = c->rows[size_t(row)].meta;
  return 0;
}

SInt32 SelectRow(QZHost& h, SInt32 list, SInt32 row, UInt8 selected) {
  Control* c = FindList(h, list);
  if (c == nullptr) return kNotFound;
  if (!RowInside(*c, row)) return kParamErr;
  c->rows[size_t(row)].selected = selected != 0;
  return 0;
}

SInt32 NextSelected(const Control& c, SInt32 after) {
  for (SInt32 row = std::max<SInt32>(after + 1, 0); row < SInt32(c.rows.size()); ++row)
    if (c.rows[size_t(row)].selected) return row;
  return -1;
}

SInt32 FirstSelected(QZHost& h, SInt32 list, SInt32* row) {
  const Control* c = FindList(h, list);
  if (c == nullptr) return kNotFound;
  if (row == nullptr) return kParamErr;
  *row = NextSelected(*c, -1);
  return 0;
}

SInt32 NextSelectedRow(QZHost& h, SInt32 list, SInt32 after, SInt32* row) {
  const Control* c = FindList(h, list);
  if (c == nullptr) return kNotFound;
  if (row == nullptr) return kParamErr;
  *row = NextSelected(*c, after);
  return 0;
}

// Icon controls keep the meta list they are given; the one they had goes.
SInt32 SetContent(QZHost& h, SInt32 control, QZMetaListRef meta, SInt32 kind) {
  Control* c = FindControl(h, control, kind);
  if (c == nullptr) return kNotFound;
  if (meta != 0 && FindMetaList(h, meta) == nullptr) return kParamErr;
  if (c->info.content != meta) DropMetaList(h, c->info.content);
  c->info.content = meta;
  return 0;
}

SInt32 PictureButtonContent(QZHost& h, SInt32 control, QZMetaListRef meta, SInt32) {
  return SetContent(h, control, meta, kQZControlPictureButton);
}

SInt32 StaticIconContent(QZHost& h, SInt32 control, QZMetaListRef meta) {
  return SetContent(h, control, meta, kQZControlStaticIcon);
}

SInt32 NewMetaList(QZHost& h, QZMetaListRef* meta) {
  if (meta == nullptr) return kParamErr;
  *meta = NewMetaListRef(h);
  return 0;
}

SInt32 MetaListCount(QZHost& h, QZMetaListRef meta, SInt32* count) {
  const MetaList* m = FindMetaList(h, meta);
  if (m == nullptr) return kNotFound;
  if (count == nullptr) return kParamErr;
  *count = SInt32(m->entries.size());
  return 0;
}

SInt32 MetaListEntry(QZHost& h, QZMetaListRef meta, SInt32 index, QZMetaListEntry* entry) {
  const MetaList* m = FindMetaList(h, meta);
  if (m == nullptr) return kNotFound;
  if (entry == nullptr || index < 0 || index >= SInt32(m->entries.size())) return kParamErr;
  *entry = m->entries[size_t(index)];
  return 0;
}

SInt32 EmptyMetaList(QZHost& h, QZMetaListRef meta) {
  MetaList* m = FindMetaList(h, meta);
  if (m == nullptr) return kNotFound;
  m->entries.clear();
  return 0;
}

SInt32 AddIcon(QZHost& h, QZMetaListRef meta, UInt32 flags, SInt32 kind, SInt16 icon) {
  MetaList* m = FindMetaList(h, meta);
  if (m == nullptr) return kNotFound;
  if (kind != kQZMetaEntryColorIcon || m->entries.size() >= kMaxEntries) return kParamErr;
  QZMetaListEntry e{};
  e.flags = flags;
  e.kind = kind;
  e.icon = icon;
  m->entries.push_back(e);
  return 0;
}

SInt32 AddText(QZHost& h, QZMetaListRef meta, UInt32 flags, SInt32, SInt32 style, SInt32,
               const unsigned char* text) {
  MetaList* m = FindMetaList(h, meta);
  if (m == nullptr) return kNotFound;
  if (text == nullptr || m->entries.size() >= kMaxEntries) return kParamErr;
  QZMetaListEntry e{};
  e.flags = flags;
  e.kind = kQZMetaEntryText;
  e.style = style;
  CopyCut(text, 255, e.text);
  m->entries.push_back(e);
  return 0;
}

SInt32 ReadEntry(QZHost& h, QZMetaListRef meta, SInt32 index, SInt32 capacity, SInt32* style, unsigned char* text) {
  const MetaList* m = FindMetaList(h, meta);
  if (m == nullptr) return kNotFound;
  const QZMetaListEntry* e = FirstText(m, index);
  if (e == nullptr) return kNotFound;
  if (style != nullptr) *style = e->style;
  if (text != nullptr) CopyCut(e->text, capacity, text);
  return 0;
}

}  // namespace

void AddColoursTextServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<color28_curdb, CurrentDatabase>();
  t.Add<color41_first, FirstColour>();
  t.Add<color44_next, NextColour>();
  t.Add<color46_idbyname, ColourByName>();
  t.Add<color52_name, ColourName>();
  t.Add<color60_rgb, ColourRGB>();
  t.Add<color66_property, ColourProperty>();
  t.Add<cx2_convert, ConvertColour>();
  t.Add<cc41_components, Components>();
  t.Add<print54_pscomments, PostScriptComments>();
  t.Add<utility5_postscript, PostScript>();
  t.Add<error1_alert, ShowAlert>();
  t.Add<getsettext23_getlos, GetLines>();
  t.Add<str12_getchars, StringUnits>();
  t.Add<hzcore1_newdialog, NewDialog>();
  t.Add<hzcore7_disposedialog, DisposeDialog>();
  t.Add<hzcore8_newcontrol, NewControl>();
  t.Add<hzcore9_controlinfo, ControlInfo>();
  t.Add<hzcore48_setsize, SetIconSize>();
  t.Add<hzdev11_redraw, Redraw>();
  t.Add<hzdev41_itemrect, ItemRect>();
  t.Add<hzctlbtn8_setvalue, SetCheckValue>();
  t.Add<hzctlbtn9_value, CheckValue>();
  t.Add<hzctllst10_count, RowCount>();
  t.Add<hzctllst13_insertrow, InsertRow>();
  t.Add<hzctllst14_removerow, RemoveRow>();
  t.Add<hzctllst16_rowtext, RowText>();
  t.Add<hzctllst18_rowmetalist, RowMetaList>();
  t.Add<hzctllst23_select, SelectRow>();
  t.Add<hzctllst24_firstselected, FirstSelected>();
  t.Add<hzctllst25_nextselected, NextSelectedRow>();
  t.Add<hzctlpcb10_setcontent, PictureButtonContent>();
  t.Add<hzctlssi2_setcontent, StaticIconContent>();
  t.Add<xmetalist1_new, NewMetaList>();
  t.Add<xmetalist3_count, MetaListCount>();
  t.Add<xmetalist4_entry, MetaListEntry>();
  t.Add<xmetalist12_empty, EmptyMetaList>();
  t.Add<xmetalist22_addicon, AddIcon>();
  t.Add<xmetalist23_addtext, AddText>();
  t.Add<xmetalist30_first, ReadEntry>();
}

}  // namespace hostapp
