// Host services that a module uses to have the host render page items in
// chosen colours: copies of a document's colour table and the restoring of
// colours from them, a colour's model and value, ink kinds, the making of a
// colour value from components, the EPS information of a picture and the
// contrast curve a picture is shown with.
//
// The stand-in keeps every colour's drawn form in rgb (and cmyk); a colour
// written in another model gets both computed here, with the stand-in's own
// simple conversions.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "HostState.h"
#include "toolbox/Memory.h"

namespace hostapp {
namespace {

using namespace qzslot;

constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;
constexpr SInt32 kNoColour = -4;
constexpr SInt32 kMemFullErr = -108;
// Most copies of colour tables kept at once.
constexpr size_t kMaxCopies = 256;
// The kind of reference that stands for a document's colour table (the
// colour services hand these out, HostServicesColoursText.cpp).
constexpr int kColourDatabaseRef = 8;

struct MattesState {
  std::map<SInt32, std::vector<Colour>> copies;
  SInt32 nextCopy = 0x00C00001;
};

MattesState& StateOf(QZHost& h) {
  std::shared_ptr<void>& slot = h.state().mattes;
  if (!slot) slot = std::make_shared<MattesState>();
  return *static_cast<MattesState*>(slot.get());
}

SInt32 NumberOf(colordbrec** table) { return SInt32(UInt32(reinterpret_cast<uintptr_t>(table))); }

// The colours of a table: a document's (null: the current one) or a copy.
std::vector<Colour>* ColoursOf(QZHost& h, colordbrec** table) {
  if (table == nullptr) {
    Document* d = h.CurrentDocument();
    return d ? &d->colours : nullptr;
  }
  const SInt32 n = NumberOf(table);
  MattesState& s = StateOf(h);
  if (auto it = s.copies.find(n); it != s.copies.end()) return &it->second;
  const RefKey* key = h.state().FindRef(n);
  if (key == nullptr || key->kind != kColourDatabaseRef) return nullptr;
  Document* d = h.DocumentByID(key->doc);
  return d ? &d->colours : nullptr;
}

Colour* FindIn(std::vector<Colour>* colours, SInt16 id) {
  if (colours == nullptr) return nullptr;
  for (Colour& c : *colours)
    if (c.id == id) return &c;
  return nullptr;
}

UInt32 CodeOf(ColourModel m) {
  switch (m) {
    case ColourModel::RGB: return kQZModelRGB;
    case ColourModel::CMYK: return kQZModelCMYK;
    case ColourModel::HSB: return kQZModelHSB;
    case ColourModel::Lab: return kQZModelLab;
    default: return QZSlugType("ZOTH");
  }
}

ColourModel ModelOf(UInt32 code) {
  if (code == kQZModelRGB) return ColourModel::RGB;
  if (code == kQZModelCMYK) return ColourModel::CMYK;
  if (code == kQZModelHSB) return ColourModel::HSB;
  if (code == kQZModelLab) return ColourModel::Lab;
  return ColourModel::Other;
}

UInt16 To16(double v) { return UInt16(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)); }

// rgb from the colour's own definition (0 to 1 each).
void DrawnForm(Colour& c) {
  double r = c.rgb[0] / 65535.0, g = c.rgb[1] / 65535.0, b = c.rgb[2] / 65535.0;
  switch (c.model) {
    case ColourModel::RGB:
      return;
    case ColourModel::CMYK:
      r = (1 - c.cmyk[0] / 65535.0) * (1 - c.cmyk[3] / 65535.0);
      g = (1 - c.cmyk[1] / 65535.0) * (1 - c.cmyk[3] / 65535.0);
      b = (1 - c.cmyk[2] / 65535.0) * (1 - c.cmyk[3] / 65535.0);
      break;
    case ColourModel::HSB: {
      const double hue = c.components[0] / 65536.0 * 6.0, sat = c.components[1] / 65535.0,
                   v = c.components[2] / 65535.0;
      const int sector = int(hue) % 6;
      const double f = hue - std::floor(hue);
      const double p = v * (1 - sat), q = v * (1 - sat * f), t = v * (1 - sat * (1 - f));
      const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
      r = table[sector][0];
      g = table[sector][1];
      b = table[sector][2];
      break;
    }
    case ColourModel::Lab: {
      // L only decides the grey level of the stand-in's drawing when a and b
      // are neutral; otherwise a rough shift towards red/green and
      // yellow/blue.
      const double L = c.components[0] / 65535.0;
      const double a = (c.components[1] - 32768.0) / 32768.0, bb = (c.components[2] - 32768.0) / 32768.0;
      r = L + 0.5 * a;
      g = L - 0.5 * a + 0.25 * bb;
      b = L - 0.5 * bb;
      break;
    }
    case ColourModel::Other:
      return;
  }
  c.rgb[0] = To16(r);
  c.rgb[1] = To16(g);
  c.rgb[2] = To16(b);
}

// ---- colour tables ------------------------------------------------------------

colordbrec** CopyTable(QZHost& h, colordbrec** table) {
  std::vector<Colour>* colours = ColoursOf(h, table);
  MattesState& s = StateOf(h);
  if (colours == nullptr || s.copies.size() >= kMaxCopies) return nullptr;
  const SInt32 n = s.nextCopy++;
  s.copies[n] = *colours;
  return reinterpret_cast<colordbrec**>(uintptr_t(UInt32(n)));
}

SInt32 DisposeTable(QZHost& h, colordbrec** table) {
  MattesState& s = StateOf(h);
  return s.copies.erase(NumberOf(table)) == 1 ? 0 : kParamErr;
}

// Every selector lists the whole table in its order.
SInt32 TableFirst(QZHost& h, colordbrec** table, SInt16) {
  const std::vector<Colour>* colours = ColoursOf(h, table);
  if (colours == nullptr || colours->empty()) return kNoColour;
  return colours->front().id;
}

SInt32 TableNext(QZHost& h, colordbrec** table, SInt16, SInt16 after) {
  const std::vector<Colour>* colours = ColoursOf(h, table);
  if (colours == nullptr) return kNoColour;
  for (size_t i = 0; i < colours->size(); ++i)
    if ((*colours)[i].id == after) return i + 1 < colours->size() ? (*colours)[i + 1].id : kNoColour;
  return kNoColour;
}

SInt32 CopyColour(QZHost& h, colordbrec** from, colordbrec** to, SInt16 id, SInt32, SInt32, SInt32) {
  const Colour* source = FindIn(ColoursOf(h, from), id);
  Colour* target = FindIn(ColoursOf(h, to), id);
  if (source == nullptr || target == nullptr) return kNotFound;
  if (source != target) *target = *source;
  return 0;
}

SInt32 GetValue(QZHost& h, colordbrec** table, SInt16 id, SInt32 index, UInt32* model, QZColourValues* value) {
  const Colour* c = FindIn(ColoursOf(h, table), id);
  if (c == nullptr) return kNotFound;
  if ((index != 1 && index != 2) || model == nullptr || value == nullptr) return kParamErr;
  // Component 1 is the colour in its own model; component 2 its CMYK
  // record.
  *model = index == 2 ? kQZModelCMYK : CodeOf(c->model);
  *value = QZColourValues{};
  value->model = *model;
  value->space = QZSlugType("VNON");
  value->shade = 0x10000;
  if (index == 2) {
    std::copy(c->cmyk, c->cmyk + 4, value->components);
    return 0;
  }
  switch (c->model) {
    case ColourModel::RGB: std::copy(c->rgb, c->rgb + 3, value->components); break;
    case ColourModel::CMYK: std::copy(c->cmyk, c->cmyk + 4, value->components); break;
    default: std::copy(c->components, c->components + 4, value->components); break;
  }
  return 0;
}

SInt32 SetValue(QZHost& h, colordbrec** table, SInt16 id, SInt32 index, UInt32 model, const QZColourValues* value) {
  Colour* c = FindIn(ColoursOf(h, table), id);
  if (c == nullptr) return kNotFound;
  if ((index != 1 && index != 2) || value == nullptr || value->model != model) return kParamErr;
  if (index == 2) {
    // The CMYK record; the colour keeps its model.
    if (model != kQZModelCMYK) return kParamErr;
    std::copy(value->components, value->components + 4, c->cmyk);
    return 0;
  }
  c->model = ModelOf(model);
  switch (c->model) {
    case ColourModel::RGB:
      std::copy(value->components, value->components + 3, c->rgb);
      break;
    case ColourModel::CMYK:
      std::copy(value->components, value->components + 4, c->cmyk);
      break;
    default:
      std::copy(value->components, value->components + 4, c->components);
      break;
  }
  DrawnForm(*c);
  return 0;
}

SInt32 InkKind(QZHost& h, colordbrec** table, SInt16 id) {
  const Colour* c = FindIn(ColoursOf(h, table), id);
  if (c == nullptr) return 0;
  // A colour the document mixes from other colours' inks is a multi-ink
  // colour, whatever kind it was given.
  if (table == nullptr && ColourHasInks(h.CurrentDocument(), id)) return kQZInkKindMulti;
  return c->inkKind;
}

SInt32 SetInkKind(QZHost& h, colordbrec** table, SInt16 id, SInt32 kind) {
  Colour* c = FindIn(ColoursOf(h, table), id);
  if (c == nullptr) return kNotFound;
  if (kind != kQZInkKindSingle && kind != kQZInkKindMulti) return kParamErr;
  c->inkKind = SInt16(kind);
  return 0;
}

// ---- colour conversion ----------------------------------------------------------

SInt32 MakeValue(QZHost&, UInt32 model, const UInt16* components, QZColourValues* value) {
  if (components == nullptr || value == nullptr) return kParamErr;
  *value = QZColourValues{};
  value->model = model;
  value->space = QZSlugType("VNON");
  value->shade = 0x10000;
  const int n = (model == kQZModelCMYK) ? 4 : 3;
  std::copy(components, components + n, value->components);
  return 0;
}

// ---- pictures ---------------------------------------------------------------------

// The stand-in keeps no EPS information for any picture: the module reads
// raster EPS files itself or falls back on the host's rendering.
SInt32 EPSInfo(QZHost& h, SInt32 box, SInt32 request, UInt8* info, SInt32 size) {
  Item* item = nullptr;
  if (DocOfItem(h, box, &item) == nullptr || item == nullptr || item->kind != ItemKind::Picture) return kNotFound;
  if (request != kQZEPSInfoRequest || info == nullptr || size < kQZEPSInfoSize) return kParamErr;
  return kNotFound;
}

SInt32 Contrast(QZHost& h, SInt32 box, Handle* curve, SInt16* unused, SInt16* negative) {
  Item* item = nullptr;
  if (curve != nullptr) *curve = nullptr;
  if (DocOfItem(h, box, &item) == nullptr || item == nullptr || item->kind != ItemKind::Picture) return kNotFound;
  if (curve == nullptr || negative == nullptr) return kParamErr;
  if (unused != nullptr) *unused = 0;
  *negative = item->picture.negative ? 1 : 0;
  if (item->picture.contrast.size() == 256) {
    Handle handle = NewHandle(256);
    if (handle == nullptr) return kMemFullErr;
    std::memcpy(*handle, item->picture.contrast.data(), 256);
    *curve = handle;
  }
  return 0;
}

// ---- text of a box ---------------------------------------------------------------

// The story a text box shows.
Story* StoryOfBox(QZHost& h, SInt32 box, Document** doc) {
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr || item == nullptr || item->kind != ItemKind::Text || item->text.story == 0) return nullptr;
  if (doc != nullptr) *doc = d;
  return d->FindStory(item->text.story);
}

SInt32 AnchoredBoxes(QZHost& h, SInt32 box, SInt32 capacity, SInt32* ids, SInt32* count) {
  Document* d = nullptr;
  Story* story = StoryOfBox(h, box, &d);
  if (count != nullptr) *count = 0;
  if (story == nullptr) return kNotFound;
  if (count == nullptr || capacity < 0 || (capacity > 0 && ids == nullptr)) return kParamErr;
  const SInt32 first = story->boxes.empty() ? 0 : story->boxes.front();
  SInt32 n = 0;
  for (const Anchor& a : story->anchors) {
    const SInt32 shownIn = (a.box == 0) ? first : a.box;
    const Item* anchored = d->FindItem(a.item);
    if (shownIn != box || anchored == nullptr || anchored->note) continue;
    if (n < capacity) ids[n] = a.item;
    ++n;
  }
  *count = n;
  return 0;
}

SInt32 SetTextShade(QZHost& h, SInt32 box, SInt32 start, SInt32 end, Fixed shade) {
  Story* story = StoryOfBox(h, box, nullptr);
  if (story == nullptr) return kNotFound;
  const SInt32 length = SInt32(story->text.size());
  start = std::clamp<SInt32>(start, 0, length);
  end = std::clamp<SInt32>(end, start, length);
  if (start == end) return 0;
  const double s = std::clamp(shade / 65536.0, 0.0, 1.0);
  // Split the runs at start and end, then shade the runs between.
  std::vector<StyleRun> out;
  SInt32 p = 0;
  for (const StyleRun& r : story->runs) {
    const SInt32 a = p, b = p + r.length;
    p = b;
    const SInt32 cuts[4] = {a, std::clamp(start, a, b), std::clamp(end, a, b), b};
    for (int i = 0; i < 3; ++i) {
      if (cuts[i + 1] <= cuts[i]) continue;
      StyleRun piece = r;
      piece.length = cuts[i + 1] - cuts[i];
      if (i == 1) piece.paint.shade = s;
      if (!out.empty() && out.back().font == piece.font && out.back().size == piece.size &&
          out.back().paint == piece.paint && out.back().face == piece.face)
        out.back().length += piece.length;
      else
        out.push_back(piece);
    }
  }
  story->runs = out;
  return 0;
}

// The stand-in's paragraphs carry no rules.
SInt32 SetRuleShade(QZHost& h, SInt32 box, SInt32, SInt32, SInt16, Fixed) {
  return StoryOfBox(h, box, nullptr) == nullptr ? kNotFound : kParamErr;
}

}  // namespace

void AddMattesServices(ServiceTable& t) {
  t.Add<color29_copytable, CopyTable>();
  t.Add<color30_disposetable, DisposeTable>();
  t.Add<color31_tablefirst, TableFirst>();
  t.Add<color32_tablenext, TableNext>();
  t.Add<color33_copycolor, CopyColour>();
  t.Add<color55_getvalue, GetValue>();
  t.Add<color56_setvalue, SetValue>();
  t.Add<color72_inkkind, InkKind>();
  t.Add<color73_setinkkind, SetInkKind>();
  t.Add<cc40_makevalue, MakeValue>();
  t.Add<eps2_info, EPSInfo>();
  t.Add<picture150_contrast, Contrast>();
  t.Add<getsettext63_anchoredboxes, AnchoredBoxes>();
  t.Add<getsettext64_settextshade, SetTextShade>();
  t.Add<getsettext65_setruleshade, SetRuleShade>();
}

}  // namespace hostapp
