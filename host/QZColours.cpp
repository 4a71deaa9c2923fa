/*
 * Walks the host's colour lists and translates between colour ids, names, places in a list and RGB
 * or CMYK values. A walk takes a first colour and then the next one after it until the id is
 * negative, under a step limit. The valid-colour pair narrows the host's list further, and
 * getcolornamefromindex and getcolorindex both run on that pair and count named colours, so their
 * indexes agree. The reader of PostScript comments at the end resolves custom names through the
 * same lookup by name.
 */
#include "host/QZColours.h"

#include <cstring>

#include "foundation/StringUtils.h"
#include "foundation/UString.h"
#include "host/QZCall.h"

using namespace qzslot;

namespace qzutil {

namespace {

// Filters of the host's colour lists: the valid-colour list, and the full
// list counted by index.
constexpr SInt16 kValidColorFilter = 16;
constexpr SInt16 kIndexColorFilter = 4;
// Properties a valid colour has none of.
constexpr SInt32 kValidityProperties[] = {107, 4, 108};

// Four-character codes as passed to the host: the integers whose bytes in
// memory spell them.
constexpr UInt32 kCMYKModel = QZSlugType("ZCMK");
constexpr UInt32 kNoColourSpace = QZSlugType("VNON");
constexpr Fixed kFullShade = 0x10000;

// The process colours of the PostScript comments and the host's ids of them.
struct ProcessColour {
  const char* name;
  SInt16 id;
};
constexpr ProcessColour kCMYK[] = {{"Cyan", 5}, {"Magenta", 6}, {"Yellow", 7}, {"Black", 1}};

// Colour ids are 16-bit, so no list walk takes more steps than this; a host
// that answered ids in a circle ends the walk here.
constexpr SInt32 kMaxColourSteps = 32768;

// The host's own filter is not enough here: one non-zero answer among the listed properties rules
// the colour out.
bool IsValid(colordbrec** db, SInt16 id) {
  for (SInt32 property : kValidityProperties)
    if (QZCall<color66_property>(db, id, property) != 0) return false;
  return true;
}

// The colour's name as text; empty when the host writes none.
bool NameOf(SInt16 id, unsigned char* name) {
  return QZCall<color52_name>(nullptr, id, 0, SInt16(255), name) != 0;
}

bool HasName(SInt16 id) {
  unsigned char name[256];
  // A zero length byte beforehand makes a host that reports success but writes nothing count as no
  // name.
  name[0] = 0;
  return NameOf(id, name) && name[0] != 0;
}

}  // namespace

bool getcolorid(const unsigned char* name, SInt16* id) {
  const SInt32 answer = QZCall<color46_idbyname>(nullptr, name, 0);
  // Compared after narrowing to 16 bits, the width of an id; *id is written only on a match.
  if (SInt16(answer) == kNoColorID) return false;
  if (id != nullptr) *id = SInt16(answer);
  return true;
}

bool GetColorID(const std::string& name, SInt16* id) {
  const UString text(name);
  return getcolorid(text.GetSysString(), id);
}

bool getcolornamefromid(SInt16 id, unsigned char* name) { return NameOf(id, name); }

std::string GetColorNameFromColorID(SInt16 id) {
  unsigned char name[256];
  name[0] = 0;
  if (!NameOf(id, name)) return std::string();
  return UString(name);
}

// Counts along the index-filtered list and not the valid colours, so an index from getcolorindex
// need not mean the same colour here. With ids 0, 5 and 6 listed and 5 unnamed, index 1 answers 6.
bool getcolorid(SInt16 index, SInt16* id) {
  SInt16 count = 0;
  SInt32 steps = 0;
  for (SInt16 c = SInt16(QZCall<color41_first>(nullptr, kIndexColorFilter)); c >= 0 && steps < kMaxColourSteps;
       c = SInt16(QZCall<color44_next>(nullptr, kIndexColorFilter, c)), ++steps) {
    if (!HasName(c)) continue;
    if (count == index) {
      if (id != nullptr) *id = c;
      return true;
    }
    ++count;
  }
  return false;
}

SInt16 GetFirstValidColor(colordbrec** db) {
  const SInt16 first = SInt16(QZCall<color41_first>(db, kValidColorFilter));
  if (first < 0 || IsValid(db, first)) return first;
  return GetNextValidColor(db, first);
}

// A negative id from the host is passed on as it is, so callers test for below zero and not for
// kNoColorID alone.
SInt16 GetNextValidColor(colordbrec** db, SInt16 after) {
  SInt16 c = after;
  for (SInt32 steps = 0; steps < kMaxColourSteps; ++steps) {
    c = SInt16(QZCall<color44_next>(db, kValidColorFilter, c));
    if (c < 0 || IsValid(db, c)) return c;
  }
  return kNoColorID;
}

bool getcolornamefromindex(SInt16 index, unsigned char* name) {
  SInt16 count = 0;
  SInt32 steps = 0;
  for (SInt16 c = GetFirstValidColor(nullptr); c >= 0 && steps < kMaxColourSteps;
       c = GetNextValidColor(nullptr, c), ++steps) {
    if (!HasName(c)) continue;
    if (count == index) return NameOf(c, name);
    ++count;
  }
  return false;
}

bool getcolorindex(const unsigned char* name, SInt16* index) {
  SInt16 id = kNoColorID;
  // A name the host knows can still fail below, when its colour is not among the valid ones.
  if (!getcolorid(name, &id)) return false;
  SInt16 count = 0;
  SInt32 steps = 0;
  for (SInt16 c = GetFirstValidColor(nullptr); c >= 0 && steps < kMaxColourSteps;
       c = GetNextValidColor(nullptr, c), ++steps) {
    // Tested before counting, so the answer is the number of named colours ahead of this one: the
    // third named colour gets 2.
    if (c == id) {
      if (index != nullptr) *index = count;
      return true;
    }
    if (HasName(c)) ++count;
  }
  return false;
}

bool GetColorIndex(const std::string& name, SInt16* index) {
  const UString text(name);
  return getcolorindex(text.GetSysString(), index);
}

bool getrgbfromcolor(SInt16 id, RGBColor* rgb) {
  RGBColor result{0, 0, 0};
  if (QZCall<color60_rgb>(nullptr, id, kFullShade, &result) == 0) return false;
  if (rgb != nullptr) *rgb = result;
  return true;
}

bool getcmykfromcolor(SInt16 id, CMYKC* cmyk) {
  CMYKC fixed{0, 0, 0, 0};
  switch (id) {
    case 0: fixed = CMYKC{0, 0, 0, 0}; break;
    case 1: fixed = CMYKC{0, 0, 0, 0xFFFF}; break;
    case 5: fixed = CMYKC{0xFFFF, 0, 0, 0}; break;
    case 6: fixed = CMYKC{0, 0xFFFF, 0, 0}; break;
    case 7: fixed = CMYKC{0, 0, 0xFFFF, 0}; break;
    case 8: fixed = CMYKC{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}; break;
    default: {
      colordbrec** db = QZCall<color28_curdb>();
      QZColourValues values;
      std::memset(&values, 0, sizeof values);
      // The two host calls report success in opposite ways: the conversion answers 0, the split
      // into components anything but 0. If either fails, *cmyk stays as it was.
      if (QZCall<cx2_convert>(db, id, kCMYKModel, kNoColourSpace, &values, kFullShade, 0) != 0) return false;
      UInt16 result[4] = {0, 0, 0, 0};
      if (QZCall<cc41_components>(kCMYKModel, &values, result) == 0) return false;
      fixed = CMYKC{result[0], result[1], result[2], result[3]};
      break;
    }
  }
  if (cmyk != nullptr) *cmyk = fixed;
  return true;
}

// Only appends: ids already in the vector stay, and a colour found by both searches below goes in
// twice.
void SetColorIDsFromPSComments(std::vector<SInt16>& ids) {
  // The call with a null pointer serves for the length alone; the second call fetches the address,
  // and the text is copied before it is edited.
  const SInt32 length = QZCall<print54_pscomments>(nullptr);
  if (length < 1) return;
  const char* address = nullptr;
  QZCall<print54_pscomments>(&address);
  if (address == nullptr) return;
  std::string comments(address);
  // PostScript escapes parentheses inside a string with a backslash. Without the backslashes "Blue
  // \(dark\)" becomes "Blue (dark)", the form the name lookup needs.
  util::ReplaceAll(comments, "\\", "");

  // Process colours: the words of the process-colour line.
  static const std::string kProcess = "%%DocumentProcessColors: ";
  if (const size_t at = comments.find(kProcess); at != std::string::npos) {
    const size_t start = at + kProcess.size();
    const size_t end = comments.find('\r', start);
    // The added space closes the last word, so the loop needs no special case for it: "Cyan Black"
    // gives 5, then 1.
    std::string line = comments.substr(start, end == std::string::npos ? std::string::npos : end - start) + " ";
    for (size_t space = line.find(' '); space != std::string::npos; space = line.find(' ')) {
      const std::string word = line.substr(0, space);
      line.erase(0, space + 1);
      for (const ProcessColour& p : kCMYK)
        if (word == p.name) ids.push_back(p.id);
    }
  }

  // Custom colours: "(name)" on the custom-colour line and on each
  // continuation line "%%+ (name)".
  static const std::string kCustom = "%%DocumentCustomColors: (";
  static const std::string kMore = "%%+ (";
  if (const size_t at = comments.find(kCustom); at != std::string::npos) {
    std::string rest = comments.substr(at + kCustom.size());
    for (;;) {
      // Searching for the parenthesis together with the line end keeps parentheses within a name:
      // "Blue (dark))" before a return yields "Blue (dark)".
      const size_t close = rest.find(")\r");
      const std::string name = close == std::string::npos ? std::string() : rest.substr(0, close);
      const size_t more = rest.find(kMore);
      // Decided before the erase, so the entry on the last line is still looked up before the loop
      // ends.
      const bool last = more == std::string::npos;
      if (!name.empty()) {
        SInt16 id = kNoColorID;
        if (GetColorID(name, &id)) ids.push_back(id);
      }
      if (last) break;
      rest.erase(0, more + kMore.size());
    }
  }
}

}  // namespace qzutil
