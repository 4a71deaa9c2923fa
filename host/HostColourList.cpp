/*
 * Passes colour queries and changes to the host and sorts blocks of colour-list entries. A new
 * colour is obtained from the host and then filled by the same routine that overwrites an existing
 * one, so both take name, attributes and component values from an entry in the same way. Sorting
 * builds a second handle and copies it back at the end, so running out of memory on the way leaves
 * the caller's block untouched.
 */
#include "host/HostColourList.h"

#include <algorithm>
#include <cstring>

#include "host/QZCall.h"
#include "host/QZHelpers.h"
#include "toolbox/Memory.h"
#include "toolbox/TextUtils.h"

using namespace qzslot;

namespace {

constexpr UInt32 kRGBModel = QZSlugType("ZRGB");
constexpr UInt32 kCMYKModel = QZSlugType("ZCMK");
constexpr SInt16 kNoColour = -4;
// A colour has fewer inks than the list has colours; a host that answered
// its ink entries in a circle ends the walk here.
constexpr SInt32 kMostInks = 32768;

// The entry's name as the host's text service gives it, upper-cased.  The
// text is taken within the entry: its length byte and at most one character.
void NameOf(const celistelem& entry, Str255 text) {
  // A stored length of 7 is cut to 1, so the copy has no reason to read past the entry's last
  // byte.
  unsigned char bounded[2] = {std::min<unsigned char>(entry.name[0], 1), entry.name[1]};
  text[0] = 0;
  QZCall<numstr5_pcopy>(text, bounded);
  UpperString(text, true);
}

}  // namespace

bool IsMultiInk(SInt16 id) { return QZCall<color72_inkkind>(nullptr, id) == kQZInkKindMulti; }

bool IsSpotColor(SInt16 id) { return UInt8(QZCall<color66_property>(nullptr, id, kQZColourAttributeSpot)) != 0; }

void GetColorsInInk(SInt16 id, std::vector<SMultiInkInfo>& inks) {
  QZCall<color82_prepareinks>(nullptr, id);
  SInt32 entry = QZCall<color74_firstink>(nullptr, id);
  // Entry 0 ends the list. The record is zeroed on each round, so values of the previous ink
  // cannot carry over.
  for (SInt32 steps = 0; entry != 0 && steps < kMostInks; ++steps) {
    QZInkRecord record{0, 0, 0};
    QZCall<color77_ink>(nullptr, entry, &record);
    SMultiInkInfo ink;
    ink.mColorID = record.colour;
    ink.mShade = UInt16(record.shade);
    MakeInkRamp(record.shade, ink.mRamp);
    inks.push_back(ink);
    entry = QZCall<color75_nextink>(nullptr, entry);
  }
}

bool addcolor(tmpcelistelem* entry, const unsigned char* name) {
  if (entry == nullptr) return false;
  const SInt32 id = color_new(nullptr, 0);
  if (id == kNoColour) return false;
  // The field holds 8 bits: id 300 is stored as 44, while the full id is passed on in the next
  // call.
  entry->id = UInt8(id);
  return yorm_setcolorbyid(SInt16(id), entry, name);
}

bool yorm_setcolorbyid(SInt16 id, tmpcelistelem* entry, const unsigned char* name) {
  if (entry == nullptr) return false;
  static const unsigned char kNoName[1] = {0};
  QZCall<color54_setname>(nullptr, id, 0, name ? name : kNoName);
  // The entry's flag has the opposite sense: process 0 sets the spot attribute to 1.
  QZCall<color67_setattribute>(nullptr, id, kQZColourAttributeSpot, entry->process == 0 ? 1 : 0);
  QZCall<color67_setattribute>(nullptr, id, kQZColourAttribute104, SInt32(entry->attribute104));
  QZCall<color67_setattribute>(nullptr, id, kQZColourAttribute101, entry->without101 == 0 ? 1 : 0);
  for (SInt16 component = 1; component <= 2; ++component) {
    UInt32 model = 0;
    QZColourValues value{};
    QZCall<color55_getvalue>(nullptr, id, SInt32(component), &model, &value);
    // A component that the host reports as CMYK stays CMYK. Other answers, including a model left
    // at 0, are written as RGB.
    const UInt32 used = model == kCMYKModel ? kCMYKModel : kRGBModel;
    const UInt16 rgb[3] = {entry->rgb.red, entry->rgb.green, entry->rgb.blue};
    QZCall<cc40_makevalue>(used, used == kCMYKModel ? entry->cmyk : rgb, &value);
    QZCall<color56_setvalue>(nullptr, id, SInt32(component), used, &value);
  }
  return true;
}

void sortcolorlist(celistelem** list) {
  Handle block = reinterpret_cast<Handle>(list);
  if (block == nullptr || *block == nullptr) return;
  const Size count = GetHandleSize(block) / Size(sizeof(celistelem));
  if (count <= 0) return;
  // The raw pointer into the block is used across calls that allocate, so the block must not move
  // until the loop ends.
  HLock(block);
  Handle sorted = NewHandle(Size(sizeof(celistelem)));
  if (sorted == nullptr) {
    HUnlock(block);
    return;
  }
  const celistelem* entries = reinterpret_cast<const celistelem*>(*block);
  std::memcpy(*sorted, &entries[0], sizeof(celistelem));
  // Insertion sort: with B, D sorted and C next, C stops at D (index 1), D moves to 2 and C takes
  // 1. Equal names end up in the reverse of their order in the block.
  for (Size i = 1; i < count; ++i) {
    Str255 name;
    NameOf(entries[i], name);
    const Size placed = i;
    Size at = placed;
    for (Size k = 0; k < placed; ++k) {
      Str255 other;
      NameOf(reinterpret_cast<const celistelem*>(*sorted)[k], other);
      if (CompareString(name, other, nullptr) <= 0) {
        at = k;
        break;
      }
    }
    SetHandleSize(sorted, (placed + 1) * Size(sizeof(celistelem)));
    if (MemError() != noErr) {
      // Out of memory: the list stays as it was.
      DisposeHandle(sorted);
      HUnlock(block);
      return;
    }
    // Resizing may have moved the handle, so its address is taken afresh.
    celistelem* out = reinterpret_cast<celistelem*>(*sorted);
    std::memmove(out + at + 1, out + at, size_t(placed - at) * sizeof(celistelem));
    std::memcpy(out + at, &entries[i], sizeof(celistelem));
  }
  HUnlock(block);
  QZCall<memory1_copyhandle>(sorted, block);
  DisposeHandle(sorted);
}
