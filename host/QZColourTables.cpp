/*
 * Wraps the host's colour table, colour value, picture and shade services in plain functions that
 * keep no state of their own. A caller walks a table by passing the id from FirstTableColor to
 * NextTableColor, and each answer on to the next call, until kNoColorID comes back. Shades arrive
 * as fractions and go to the host as 16.16 values.
 */
#include "host/QZColourTables.h"

#include <algorithm>

#include "host/QZCall.h"
#include "host/QZColours.h"
#include "toolbox/Memory.h"

namespace qzutil {

using namespace qzslot;

colordbrec** GetCurrentColorTable() { return QZCall<color28_curdb>(); }

colordbrec** CopyColorTable(colordbrec** table) { return QZCall<color29_copytable>(table); }

void DisposeColorTable(colordbrec** table) {
  if (table != nullptr) QZCall<color30_disposetable>(table);
}

// An answer outside the 16-bit ids ends an enumeration.
static SInt16 ColourIdOf(SInt32 answer) {
  // Testing before the cast matters: 40000 would otherwise wrap to -25536 and name a different
  // colour.
  return (answer < -32768 || answer > 32767) ? kNoColorID : SInt16(answer);
}

SInt16 FirstTableColor(colordbrec** table, SInt16 selector) {
  // Without this test an absent service would answer 0, which passes the range check as an id.
  if (!QZHasService<color31_tablefirst>()) return kNoColorID;
  return ColourIdOf(QZCall<color31_tablefirst>(table, selector));
}

SInt16 NextTableColor(colordbrec** table, SInt16 selector, SInt16 after) {
  if (!QZHasService<color32_tablenext>()) return kNoColorID;
  return ColourIdOf(QZCall<color32_tablenext>(table, selector, after));
}

bool ColorHasAttribute(SInt16 id, SInt32 attribute) {
  return QZCall<color66_property>(static_cast<colordbrec**>(nullptr), id, attribute) != 0;
}

SInt32 CopyTableColor(colordbrec** from, colordbrec** to, SInt16 id) {
  return QZCall<color33_copycolor>(from, to, id, SInt32(2), SInt32(0), SInt32(0));
}

SInt32 GetColorInkKind(SInt16 id) { return QZCall<color72_inkkind>(static_cast<colordbrec**>(nullptr), id); }

SInt32 SetColorInkKind(SInt16 id, SInt32 kind) {
  return QZCall<color73_setinkkind>(static_cast<colordbrec**>(nullptr), id, kind);
}

SInt32 GetColorModelValue(SInt16 id, UInt32& model, QZColourValues& value) {
  // The -1 keeps an absent service apart from a host answer of 0, with model and value left
  // untouched.
  if (!QZHasService<color55_getvalue>()) return -1;
  return QZCall<color55_getvalue>(static_cast<colordbrec**>(nullptr), id, SInt32(1), &model, &value);
}

SInt32 SetColorModelValue(SInt16 id, UInt32 model, const QZColourValues& value) {
  if (!QZHasService<color56_setvalue>()) return -1;
  return QZCall<color56_setvalue>(static_cast<colordbrec**>(nullptr), id, SInt32(1), model, &value);
}

SInt32 MakeColorValue(UInt32 model, const UInt16* components, QZColourValues& value) {
  if (!QZHasService<cc40_makevalue>()) return -1;
  return QZCall<cc40_makevalue>(model, components, &value);
}

SInt32 GetEPSInfo(SInt32 box, UInt8* info, SInt32 size) {
  if (!QZHasService<eps2_info>()) return -1;
  return QZCall<eps2_info>(box, kQZEPSInfoRequest, info, size);
}

SInt32 GetPictureContrast(SInt32 box, Handle* curve, bool* negative) {
  Handle h = nullptr;
  SInt16 unused = 0, neg = 0;
  // Both outputs are reset first, so every failing return leaves null and false.
  if (curve != nullptr) *curve = nullptr;
  if (negative != nullptr) *negative = false;
  if (!QZHasService<picture150_contrast>()) return -1;
  const SInt32 err = QZCall<picture150_contrast>(box, &h, &unused, &neg);
  if (err != 0) return err;
  // The caller owns the curve handle it receives; when it asks for none, the handle is disposed of
  // here.
  if (curve != nullptr)
    *curve = h;
  else if (h != nullptr)
    DisposeHandle(h);
  if (negative != nullptr) *negative = neg != 0;
  return 0;
}

std::vector<SInt32> GetVisibleAnchoredBoxes(SInt32 box) {
  std::vector<SInt32> ids;
  SInt32 count = 0;
  // With no buffer this call only fetches the count; an absent service leaves it 0, giving an
  // empty list.
  if (QZCall<getsettext63_anchoredboxes>(box, SInt32(0), static_cast<SInt32*>(nullptr), &count) != 0) return ids;
  // The host's count is checked before anything is made of that size.
  if (count <= 0 || count > 100000) return ids;
  ids.resize(size_t(count));
  SInt32 written = 0;
  if (QZCall<getsettext63_anchoredboxes>(box, count, ids.data(), &written) != 0) return {};
  // The second call may report another number: with room for 5, 3 written trims to 3 and 9 stays
  // 5.
  ids.resize(size_t(std::clamp<SInt32>(written, 0, count)));
  return ids;
}

static Fixed FixedShade(double shade) {
  // Only NaN differs from itself; clamp would let it through to an undefined integer conversion.
  if (shade != shade) shade = 0;
  // For example 0.5 becomes 32768, and 1.7 is held to 65536.
  return Fixed(std::clamp(shade, 0.0, 1.0) * 65536.0);
}

SInt32 SetTextRangeShade(SInt32 box, SInt32 start, SInt32 end, double shade) {
  if (!QZHasService<getsettext64_settextshade>()) return -1;
  return QZCall<getsettext64_settextshade>(box, start, end, FixedShade(shade));
}

SInt32 SetRuleRangeShade(SInt32 box, SInt32 start, SInt32 end, SInt16 which, double shade) {
  if (!QZHasService<getsettext65_setruleshade>()) return -1;
  return QZCall<getsettext65_setruleshade>(box, start, end, which, FixedShade(shade));
}

}  // namespace qzutil
