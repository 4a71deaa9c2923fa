// Host services over a document's colour list: naming a colour, setting its
// attributes and component values, multi-ink colours and their inks, packing
// colour records, and the host's own conversion of RGB to CMYK.
#include <algorithm>
#include <cstring>

#include "HostState.h"

namespace hostapp {

namespace {

constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;
// Kinds of reference: a document's colour database (as the colour services
// hand it out), and one ink of a multi-ink colour.
constexpr int kColourDatabaseRef = 8;
constexpr int kInkEntryRef = 21;


// The document of a colour database (null: the current document) and its id.
Document* DocOf(QZHost& h, colordbrec** db, SInt16* docID = nullptr) {
  SInt16 doc = h.CurrentDocumentID();
  if (db != nullptr) {
    const RefKey* key = h.state().FindRef(SInt32(reinterpret_cast<uintptr_t>(db)));
    if (key == nullptr || key->kind != kColourDatabaseRef) return nullptr;
    doc = key->doc;
  }
  if (docID != nullptr) *docID = doc;
  return h.DocumentByID(doc);
}

Colour* ColourOf(QZHost& h, colordbrec** db, SInt16 id) {
  Document* d = DocOf(h, db);
  if (d == nullptr) return nullptr;
  for (Colour& c : d->colours)
    if (c.id == id) return &c;
  return nullptr;
}

// An ink entry stands for (document, colour id, ink index).
SInt32 InkEntry(QZHost& h, SInt16 doc, SInt16 colour, size_t index) {
  return h.state().RefFor(RefKey{doc, kInkEntryRef, SInt32((UInt32(UInt16(colour)) << 16) | UInt32(index))});
}

// The inks of a colour (null for a plain or unknown colour).
const std::vector<ColourInk>* InksOf(const Document* d, SInt16 colour) {
  if (d == nullptr || d->FindColour(colour) == nullptr) return nullptr;
  auto it = d->multiInks.find(colour);
  return it == d->multiInks.end() || it->second.empty() ? nullptr : &it->second;
}

const ColourInk* InkOf(QZHost& h, SInt32 entry, SInt16* doc, SInt16* colour, size_t* index) {
  const RefKey* key = h.state().FindRef(entry);
  if (key == nullptr || key->kind != kInkEntryRef) return nullptr;
  *doc = key->doc;
  *colour = SInt16(UInt16(UInt32(key->item) >> 16));
  *index = size_t(UInt32(key->item) & 0xFFFF);
  const std::vector<ColourInk>* inks = InksOf(h.DocumentByID(key->doc), *colour);
  if (inks == nullptr || *index >= inks->size()) return nullptr;
  return &(*inks)[*index];
}

// The host's RGB to CMYK: the complements, with their common part moved
// to black.
SInt32 RGBToCMYK(QZHost&, const RGBColor* rgb, UInt16* cmyk) {
  if (rgb == nullptr || cmyk == nullptr) return kParamErr;
  const UInt16 c = UInt16(65535 - rgb->red), m = UInt16(65535 - rgb->green), y = UInt16(65535 - rgb->blue);
  const UInt16 k = std::min({c, m, y});
  cmyk[0] = UInt16(c - k), cmyk[1] = UInt16(m - k), cmyk[2] = UInt16(y - k), cmyk[3] = k;
  return 0;
}

SInt32 SetName(QZHost& h, colordbrec** db, SInt16 id, SInt32, const unsigned char* name) {
  Colour* c = ColourOf(h, db, id);
  if (c == nullptr) return kNotFound;
  if (name == nullptr) return kParamErr;
  c->name = PascalToUTF8(name);
  if (Document* d = DocOf(h, db)) d->MarkChanged(1);
  return 0;
}



SInt32 SetAttribute(QZHost& h, colordbrec** db, SInt16 id, SInt32 attribute, SInt32 value) {
  Colour* c = ColourOf(h, db, id);
  if (c == nullptr) return kNotFound;
  if (attribute == kQZColourAttributeSpot) c->spot = value != 0;
  else DocOf(h, db)->colourAttributes[id][attribute] = value;
  return 0;
}


SInt32 PrepareInks(QZHost& h, colordbrec** db, SInt16 id) { return ColourOf(h, db, id) ? 0 : kNotFound; }

SInt32 FirstInk(QZHost& h, colordbrec** db, SInt16 id) {
  SInt16 doc = 0;
  if (InksOf(DocOf(h, db, &doc), id) == nullptr) return 0;
  return InkEntry(h, doc, id, 0);
}

SInt32 NextInk(QZHost& h, colordbrec**, SInt32 entry) {
  SInt16 doc = 0, colour = 0;
  size_t index = 0;
  if (InkOf(h, entry, &doc, &colour, &index) == nullptr) return 0;
  const std::vector<ColourInk>* inks = InksOf(h.DocumentByID(doc), colour);
  return index + 1 < inks->size() ? InkEntry(h, doc, colour, index + 1) : 0;
}

SInt32 InkRecord(QZHost& h, colordbrec**, SInt32 entry, QZInkRecord* record) {
  SInt16 doc = 0, colour = 0;
  size_t index = 0;
  const ColourInk* ink = InkOf(h, entry, &doc, &colour, &index);
  if (ink == nullptr) return kNotFound;
  if (record == nullptr) return kParamErr;
  *record = QZInkRecord{0, ink->colour, ink->shade};
  return 0;
}


}  // namespace

void AddColourListServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<color2_rgb2cmyk, RGBToCMYK>();
  t.Add<color54_setname, SetName>();
  t.Add<color67_setattribute, SetAttribute>();
  t.Add<color74_firstink, FirstInk>();
  t.Add<color75_nextink, NextInk>();
  t.Add<color77_ink, InkRecord>();
  t.Add<color82_prepareinks, PrepareInks>();
}

bool ColourHasInks(const Document* d, SInt16 colour) { return InksOf(d, colour) != nullptr; }

}  // namespace hostapp
