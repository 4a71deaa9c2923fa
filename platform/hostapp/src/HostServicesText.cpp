// Host services over text: story handles, characters, style and paragraph
// runs and their attributes; host strings of the string library and their
// conversion to bytes; numbers as text.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "HostState.h"
#include "toolbox/MacRoman.h"

namespace hostapp {

namespace {

// Answers calls that reach text through a handle or a string reference. A text handle is only a
// key: the host state maps it to a document and a story, and calls that need the story look it up
// again through StoryOf. Style runs and paragraph runs go out as id and length pairs; the ids
// index per-document lists, which TextAttributes and ParaAttributes read to return the full
// record. Numbers are 16.16 fixed values that FormatNumber16 writes and StringToValue reads back
// with the same unit tables. AddTextServices ties the functions to their slots.
constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;
// 4194304 units. The limit keeps lengths well inside SInt32, so the casts from size_t to SInt32
// for story and string lengths hold.
constexpr SInt32 kMaxUnits = 1 << 22;


// The story behind a text handle (null for an unknown handle or a document
// text context).
Story* StoryOf(QZHost& h, Handle text, Document** doc = nullptr) {
  // An unknown handle leaves *doc untouched. With a known handle *doc is set even if the story is
  // then not found, so callers must test the returned story and not the document.
  auto it = h.state().texts.find(text);
  if (it == h.state().texts.end()) return nullptr;
  Document* d = h.DocumentByID(it->second.doc);
  if (doc) *doc = d;
  return d ? d->FindStory(it->second.story) : nullptr;
}

// Searches the table first, so asking again for the same document and story gives the same handle.
// The eight zeroed bytes carry nothing; what the handle stands for is in its TextRef. Null means
// that no memory could be had.
Handle TextHandle(QZHost& h, SInt16 doc, SInt32 story) {
  for (const auto& [handle, ref] : h.state().texts)
    if (ref.doc == doc && ref.story == story) return handle;
  Handle handle = NewHandleClear(8);
  if (handle == nullptr) return nullptr;
  h.state().texts[handle] = TextRef{doc, story};
  return handle;
}

// Character attributes are numbered per document, one id for each distinct
// combination of font, size, colour, shade and face.
UInt32 AttributeID(QZHost& h, SInt16 doc, const StyleRun& run) {
  auto& list = h.state().attributes[doc];
  StyleRun copy = run;
  // Length is not an attribute. Clearing it lets two runs that differ only in length compare equal
  // and share one id.
  copy.length = 0;
  // Ids are list positions plus one, so entries may be added at the end but not moved or removed:
  // callers keep the ids they got from StyleRuns. 0 is not a valid id.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == copy) return UInt32(i + 1);
  list.push_back(copy);
  return UInt32(list.size());
}


// ---- getsettext, text, story ----------------------------------------------------

SInt32 StoryOfBox(QZHost& h, SInt32 box, Handle* text, SInt32* selStart, SInt32* selEnd, SInt32* length) {
  // Each output is optional. They are written only after the box proved to be a text item with a
  // story, so a failing call changes none of them.
  Item* item = nullptr;
  SInt16 doc = -1;
  Document* d = DocOfItem(h, box, &item, &doc);
  if (d == nullptr || item->kind != ItemKind::Text) return kNotFound;
  const Story* s = d->FindStory(item->text.story);
  if (s == nullptr) return kNotFound;
  if (text) *text = TextHandle(h, doc, s->id);
  if (selStart) *selStart = s->selStart;
  if (selEnd) *selEnd = s->selEnd;
  if (length) *length = SInt32(s->text.size());
  return 0;
}

// Story 0 in the TextRef marks a handle for the document as a whole. TextAttributes and
// ParaAttributes accept it, because they need only the document.
SInt32 TextContext(QZHost& h, DocRef ref, Handle* text) {
  SInt16 doc = -1;
  if (DocOfRef(h, ref, &doc) == nullptr) return kNotFound;
  if (text == nullptr) return kParamErr;
  *text = TextHandle(h, doc, 0);
  return 0;
}

bool RangeInside(SInt32 offset, SInt32 count, size_t length) {
  // The sum is taken in 64 bits, since an offset of 2147483647 with a count of 1 would overflow
  // SInt32. A count of 0 at the very end is inside.
  return offset >= 0 && count >= 0 && SInt64(offset) + count <= SInt64(length);
}

SInt32 GetChars(QZHost& h, Handle text, SInt32 offset, SInt32 count, UInt16* units) {
  const Story* s = StoryOf(h, text);
  if (s == nullptr) return kNotFound;
  if (!RangeInside(offset, count, s->text.size()) || (count > 0 && units == nullptr)) return kParamErr;
  // Copies exactly count units and adds no terminating zero.
  for (SInt32 i = 0; i < count; ++i) units[i] = s->text[size_t(offset + i)];
  return 0;
}

SInt32 PutChars(QZHost& h, Handle text, SInt32 offset, SInt32 count, const UInt16* units, const globaltxtvars*) {
  Document* d = nullptr;
  Story* s = StoryOf(h, text, &d);
  if (s == nullptr) return kNotFound;
  // Replaces the characters from offset on with count new ones; the text
  // grows when they reach past its end.
  if (offset < 0 || count < 0 || count > kMaxUnits || SInt64(offset) > SInt64(s->text.size()) ||
      (count > 0 && units == nullptr))
    return kParamErr;
  // Only the part that overlaps the existing text is replaced. With 5 characters, offset 3 and
  // count 4, 2 are replaced, the text becomes 7 long and grown is 2.
  const size_t replaced = std::min<size_t>(size_t(count), s->text.size() - size_t(offset));
  if (s->text.size() - replaced + size_t(count) > size_t(kMaxUnits)) return kParamErr;
  s->text.replace(size_t(offset), replaced, std::u16string(units, units + count));
  const SInt32 grown = count - SInt32(replaced);
  if (grown != 0) {
    // The run lengths have to add up to the text length, so the last run takes the extra
    // characters and its attributes. A story without runs first gets a default one to extend.
    if (s->runs.empty()) s->runs.push_back(StyleRun{});
    s->runs.back().length += grown;
  }
  d->MarkChanged(3);
  return 0;
}

// Checks the handle and otherwise ignores its arguments; the story stays as it is.
SInt32 SetCalc(QZHost& h, Handle text, SInt32, SInt32, SInt32, SInt16) {
  return StoryOf(h, text) ? 0 : kNotFound;
}


// Shared by StyleRuns and ParaRuns. Rec must be a plain record of an id followed by a length,
// because the list is copied into the handle as raw bytes.
template <class Rec>
SInt32 FillRuns(QZHost& h, Handle text, UInt32* count, Rec*** runs, bool paragraphs) {
  Document* d = nullptr;
  const Story* s = StoryOf(h, text, &d);
  if (s == nullptr) return kNotFound;
  if (count == nullptr || runs == nullptr) return kParamErr;
  // StoryOf has already found this handle, so the lookup with [] cannot add an entry.
  SInt16 doc = h.state().texts[text].doc;
  std::vector<Rec> list;
  if (paragraphs) {
    // One paragraph run per paragraph, with the id of its format.
    auto formatID = [&](SInt32 index) {
      // A paragraph without an entry has the default format, which ParaFormatID keeps at id 1.
      auto it = s->paragraphs.find(index);
      return it == s->paragraphs.end() ? UInt32(1) : ParaFormatID(h, doc, it->second);
    };
    SInt32 start = 0;
    // A run includes the character that ends its paragraph, and list.size() is the index of the
    // paragraph being closed. "ab\rc" gives lengths 3 and 1.
    for (size_t i = 0; i < s->text.size(); ++i) {
      if (s->text[i] == u'\r' || s->text[i] == u'\n') {
        list.push_back(Rec{formatID(SInt32(list.size())), SInt32(i + 1) - start});
        start = SInt32(i + 1);
      }
    }
    // Adds the last paragraph when no return closes it. Text ending in a return gets no extra run,
    // while an empty story still gets one run of length 0.
    if (start < SInt32(s->text.size()) || list.empty())
      list.push_back(Rec{formatID(SInt32(list.size())), SInt32(s->text.size()) - start});
  } else {
    for (const StyleRun& r : s->runs) list.push_back(Rec{AttributeID(h, doc, r), r.length});
  }
  // A handle passed in through *runs is resized and reused; null asks for a new one, so callers
  // must initialise *runs.
  Handle handle = reinterpret_cast<Handle>(*runs);
  const Size size = Size(list.size() * sizeof(Rec));
  if (handle == nullptr) {
    handle = NewHandle(size);
    if (handle == nullptr) return -108;
  } else {
    if (!IsHandleValid(handle)) return kParamErr;
    // Resizing can move the block, so *handle is read only after this has succeeded.
    SetHandleSize(handle, size);
    if (MemError() != noErr) return MemError();
  }
  // The outputs are set after the copy, so an error return leaves both *runs and *count as they
  // were.
  if (size > 0) std::memcpy(*handle, list.data(), size_t(size));
  *runs = reinterpret_cast<Rec**>(handle);
  *count = UInt32(list.size());
  return 0;
}

SInt32 StyleRuns(QZHost& h, Handle text, UInt32* count, txtrec*** runs) {
  return FillRuns<txtrec>(h, text, count, runs, false);
}

SInt32 ParaRuns(QZHost& h, Handle text, UInt32* count, pararec*** runs) {
  return FillRuns<pararec>(h, text, count, runs, true);
}

SInt32 TextAttributes(QZHost& h, Handle text, UInt32 attrib, txtattrib* out, SInt16* value) {
  auto it = h.state().texts.find(text);
  if (it == h.state().texts.end()) return kNotFound;
  if (out == nullptr) return kParamErr;
  // A document without numbered attributes gets an empty list here, and the range test below then
  // turns down any id.
  const auto& list = h.state().attributes[it->second.doc];
  if (attrib < 1 || attrib > list.size()) return kNotFound;
  const StyleRun r = list[attrib - 1];
  FillTextRecord(h, r, out);
  if (value) *value = 0;
  return 0;
}

SInt32 ParaAttributes(QZHost& h, Handle text, UInt32 attrib, paraattrib* out, SInt16* value) {
  auto it = h.state().texts.find(text);
  if (it == h.state().texts.end()) return kNotFound;
  if (out == nullptr) return kParamErr;
  const SInt16 doc = it->second.doc;
  // ParaRuns can hand out id 1 without creating the list, so the list has to be filled before the
  // id is checked.
  ParaFormatID(h, doc, ParaFormat{});  // the default format is always id 1
  const auto& list = h.state().paraFormats[doc];
  if (attrib < 1 || attrib > list.size()) return kNotFound;
  const ParaFormat format = list[attrib - 1];
  FillParaRecord(format, out);
  if (value) *value = 0;
  return 0;
}

SInt32 ParaValues(QZHost& h, Handle text, SInt32* first, SInt32* second, SInt32) {
  const Story* s = StoryOf(h, text);
  if (s == nullptr) return kNotFound;
  // The two values are the ends of the story's selection, as positions in UTF-16 units.
  if (first) *first = s->selStart;
  if (second) *second = s->selEnd;
  return 0;
}

SInt32 StoryAttribute(QZHost& h, Handle text, SInt16) { return StoryOf(h, text) ? 0 : kNotFound; }

// Only tests that the item belongs to a document; nothing is activated in the state.
SInt32 Activate(QZHost& h, SInt32 box) { return h.DocumentOfItem(box) >= 0 ? 0 : kNotFound; }

SInt32 BlinkCaret(QZHost& h, SInt32) {
  // Each call flips the flag that CaretVisible reports.
  h.state().caretShown = !h.state().caretShown;
  return 0;
}

// ---- host strings ---------------------------------------------------------------

SInt32 MakeString(QZHost& h, const UInt8* bytes, SInt32, SInt32 length, QZStringRef* text) {
  if (text == nullptr || length < 0 || length > kMaxUnits || (length > 0 && bytes == nullptr)) return kParamErr;
  std::u16string units;
  units.reserve(size_t(length));
  // One byte becomes one UTF-16 unit, so the new string has exactly length units.
  for (SInt32 i = 0; i < length; ++i) units.push_back(macroman::ToUnicode(bytes[i]));
  *text = NewHostString(h, units);
  return 0;
}

SInt32 StringLength(QZHost& h, QZStringRef text, SInt32* length) {
  QZStringRec* s = FindHostString(h, text);
  if (s == nullptr || length == nullptr) return kParamErr;
  *length = SInt32(s->text.size());
  return 0;
}

SInt32 StringChars(QZHost& h, QZStringRef text, const UniChar** chars) {
  QZStringRec* s = FindHostString(h, text);
  if (s == nullptr || chars == nullptr) return kParamErr;
  *chars = reinterpret_cast<const UniChar*>(s->text.c_str());
  return 0;
}

SInt32 ReleaseString(QZHost& h, QZStringRef text) {
  if (FindHostString(h, text) == nullptr) return kParamErr;
  h.state().strings.erase(text);
  return 0;
}

SInt32 ToBytes(QZHost&, SInt32 length, const UniChar* chars, SInt32* capacity, char* dest, UInt8* converted,
               SInt32) {
  if (length < 0 || length > kMaxUnits || (length > 0 && chars == nullptr) || capacity == nullptr ||
      *capacity < 1 || dest == nullptr)
    return kParamErr;
  // Never more than the capacity, the terminating zero included; a
  // character without a byte becomes '?'.
  const SInt32 n = std::min(length, *capacity - 1);
  for (SInt32 i = 0; i < n; ++i) {
    const int b = macroman::FromUnicode(chars[i]);
    dest[i] = b < 0 ? '?' : char(b);
  }
  dest[n] = 0;
  *capacity = n;
  if (converted) *converted = 1;
  return 0;
}

// ---- numbers as text ---------------------------------------------------------------

// A unit code without the decimals added to it (4000 per extra decimal).
SInt16 BaseUnit(SInt16 units) { return units >= 4000 ? SInt16(units % 4000) : units; }
// For 8002 the base unit is 2 and two decimals are added.
int ExtraDecimals(SInt16 units) { return units >= 4000 ? units / 4000 : 0; }

// What the host writes after a number of a unit (UTF-16; 0: a plain
// integer, 100 a plain number).
std::u16string UnitSuffix(SInt16 base) {
  switch (base) {
    case 1: return u"pt";
    case 2: return u"\"";
    case 3: return u"mm";
    case 4: return u"cm";
    case 5: return u"p";
    case 101: return u"%";
    case 105: return u"\u00B0";
    default: return u"";
  }
}

// How many of the number's units one shown unit is: points per unit for
// measurements, 1/100 for percentages.
double PerShownUnit(SInt16 base) {
  // 72 points are 25.4 mm, so 144 points divided by 72 / 25.4 show as 50.8. A stored 0.5 divided
  // by 0.01 shows as 50 percent.
  switch (base) {
    case 2: return 72.0;
    case 3: return 72.0 / 25.4;
    case 4: return 72.0 / 2.54;
    case 5: return 12.0;
    case 101: return 0.01;
    default: return 1.0;
  }
}

std::u16string FormatNumber16(SInt32 value, SInt16 units) {
  const SInt16 base = BaseUnit(units);
  char buffer[64];
  // Only unit 0 itself is a raw integer. 4000 also has base 0, but its value is read as fixed and
  // shown with up to four decimals.
  if (base == 0 && units == 0) {
    std::snprintf(buffer, sizeof buffer, "%d", int(value));
    return std::u16string(buffer, buffer + std::strlen(buffer));
  }
  // Plain numbers, percentages and angles show one decimal, measurements
  // three; trailing zeros go.
  const int decimals = std::min(9, ((base == 100 || base == 101 || base == 105) ? 1 : 3) + ExtraDecimals(units));
  const double v = FromFixed(value) / PerShownUnit(base);
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  std::string s = buffer;
  // Zeros may go only behind a decimal point, or 100 would turn into 1. In points, 1.5 is printed
  // as 1.500 and ends as 1.5pt.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value such as -0.0001 rounds to -0.000, which the trimming leaves as -0.
  if (s == "-0") s = "0";
  return std::u16string(s.begin(), s.end()) + UnitSuffix(base);
}

SInt32 ValueToString(QZHost& h, SInt32 value, QZStringRef* text, SInt16 units, UInt8, UInt8* ok) {
  if (text == nullptr) return kParamErr;
  *text = NewHostString(h, FormatNumber16(value, units));
  if (ok) *ok = 1;
  return 0;
}

SInt32 StringToValue(QZHost& h, QZStringRef text, SInt32* value, SInt16 units, SInt16, UInt8, UInt8* ok) {
  QZStringRec* s = FindHostString(h, text);
  if (s == nullptr || value == nullptr) return kParamErr;
  // Text that is no number is not an error: the call returns 0 with *ok at 0 and *value unchanged.
  // Callers have to look at *ok.
  if (ok) *ok = 0;
  const SInt16 base = BaseUnit(units);
  std::u16string t = s->text;
  auto blank = [](char16_t c) { return c == u' ' || c == u'\u00A0'; };
  while (!t.empty() && blank(t.front())) t.erase(t.begin());
  while (!t.empty() && blank(t.back())) t.pop_back();
  // The suffix is optional and must match exactly, including case. Blanks before it go afterwards,
  // so "25.4 mm" leaves 25.4.
  const std::u16string suffix = UnitSuffix(base);
  if (!suffix.empty() && t.size() >= suffix.size() && t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
    t.resize(t.size() - suffix.size());
  while (!t.empty() && blank(t.back())) t.pop_back();
  std::string ascii;
  for (char16_t c : t) {
    if (c > 0x7E) return 0;
    ascii.push_back(char(c));
  }
  if (ascii.empty()) return 0;
  char* end = nullptr;
  const double v = std::strtod(ascii.c_str(), &end);
  // The whole text must have been used, which turns down a foreign unit such as "3 kg". The finite
  // test stops "inf", "nan" and numbers too large for a double.
  if (end == nullptr || *end != 0 || !std::isfinite(v)) return 0;
  // 25.4 with unit 3 becomes 72 points, stored as 4718592. With unit 0 the fraction is dropped, so
  // 3.9 gives 3.
  const double scaled = (base == 0 && units == 0) ? std::trunc(v) : v * PerShownUnit(base) * 65536.0;
  // The range is checked while the number is still a double, because converting one that does not
  // fit would give no defined result.
  if (scaled < -2147483648.0 || scaled > 2147483647.0) return 0;
  *value = SInt32(std::lround(scaled));
  if (ok) *ok = 1;
  return 0;
}

SInt32 PascalCopy(QZHost&, unsigned char* dst, const unsigned char* src) {
  if (dst == nullptr || src == nullptr) return kParamErr;
  // Copies the length byte and the characters after it, at most 256 bytes; dst must have that
  // room. memmove allows the two to overlap.
  std::memmove(dst, src, size_t(src[0]) + 1);
  return 0;
}

SInt32 PascalToC(QZHost&, char* dst, const unsigned char* src) {
  if (dst == nullptr || src == nullptr) return kParamErr;
  // The length is read before anything moves, because with dst equal to src the first character
  // overwrites it. dst needs length + 1 bytes.
  const size_t n = src[0];
  std::memmove(dst, src + 1, n);
  dst[n] = 0;
  return 0;
}

}  // namespace

std::string FormatHostNumber(SInt32 value, SInt16 units) {
  std::string out;
  for (char16_t c : FormatNumber16(value, units)) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      // Two UTF-8 bytes reach up to U+07FF, enough for the degree sign, the one suffix outside
      // ASCII: U+00B0 becomes C2 B0. A suffix beyond that range would need a longer form here.
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Host font ids, from 1000 in the order fonts are first asked for.
SInt16 HostFontID(QZHost& h, const std::string& font) {
  auto& fonts = h.state().fonts;
  auto it = std::find(fonts.begin(), fonts.end(), font);
  if (it == fonts.end()) {
    fonts.push_back(font);
    // push_back may move the list, so the iterator is taken anew. The third font gets id 1002, and
    // SetCharAttribute subtracts 1000 to find it again, so the order must not change.
    it = fonts.end() - 1;
  }
  return SInt16(1000 + (it - fonts.begin()));
}

void FillTextRecord(QZHost& h, const StyleRun& r, txtattrib* out) {
  *out = txtattrib{};
  // Filling a record can add the run's font to the host's font list. Measures go out as 16.16
  // fixed, while face and colour stay plain integers.
  out->font = HostFontID(h, r.font);
  out->face = SInt16(r.face);
  out->size = ToFixed(r.size);
  out->scale = ToFixed(r.scale);
  out->scaleflags = r.scaleVertical ? 1 : 0;
  out->kern = ToFixed(r.kern);
  out->track = ToFixed(r.track);
  out->baseline = ToFixed(r.baseline);
  out->shade = ToFixed(r.paint.shade);
  out->color = r.paint.color;
}

// Pairs each slot constant with the function that answers it. A function not added here is not
// reachable through the table.
void AddTextServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<getsettext1_story, StoryOfBox>();
  t.Add<getsettext43_textcontext, TextContext>();
  t.Add<text73_getchars, GetChars>();
  t.Add<text74_putchars, PutChars>();
  t.Add<text56_activate, Activate>();
  t.Add<getsettext8_setcalc, SetCalc>();
  t.Add<getsettext26_styleruns, StyleRuns>();
  t.Add<getsettext28_pararuns, ParaRuns>();
  t.Add<getsettext29_tattribs, TextAttributes>();
  t.Add<getsettext30_pattribs, ParaAttributes>();
  t.Add<getsettext59_paravalues, ParaValues>();
  t.Add<story2_attribute, StoryAttribute>();
  t.Add<cursor4_blinkcaret, BlinkCaret>();
  t.Add<str19_make, MakeString>();
  t.Add<str13_length, StringLength>();
  t.Add<str15_chars, StringChars>();
  t.Add<str3_release, ReleaseString>();
  t.Add<uconv4_tobytes, ToBytes>();
  t.Add<numstr32_val2str, ValueToString>();
  t.Add<numstr33_str2val, StringToValue>();
  t.Add<numstr5_pcopy, PascalCopy>();
  t.Add<numstr8_p2c, PascalToC>();
}

}  // namespace hostapp
