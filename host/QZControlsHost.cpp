/*
 * Carries the controls' requests to the host, converting between std::string and the
 * length-prefixed texts the host's number services take, and builds the colour list from the
 * valid-colour walk.
 */
#include "host/QZControlsHost.h"

#include <algorithm>
#include <cstring>

#include "host/QZCall.h"
#include "host/QZColours.h"
#include "host/QZHelpers.h"

using namespace qzslot;
using namespace qzutil;

namespace {

// The non-breaking space of the host's number texts.
constexpr char kNonBreakingSpace = char(202);
// At most this many colours are walked: a damaged list ends the walk.
constexpr SInt32 kMaxColours = 32767;

}  // namespace

bool QZControlsHost::TextToValue(SInt16 units, const std::string& text, SInt32& fixed) const {
  unsigned char pascal[256];
  // One length byte can describe at most 255 characters, so longer text is cut there.
  const size_t n = std::min<size_t>(text.size(), 255);
  pascal[0] = UInt8(n);
  std::memcpy(pascal + 1, text.data(), n);
  SInt32 value = 0;
  // Only an answer of 1 counts as a number; otherwise `fixed` keeps its old value.
  if (str2valbuf(units, 0, &value, pascal) != 1) return false;
  fixed = value;
  return true;
}

std::string QZControlsHost::ValueToText(SInt16 code, SInt32 fixed) const {
  unsigned char pascal[256] = {0};
  val2strbuf(code, fixed, pascal);
  std::string text(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
  std::replace(text.begin(), text.end(), kNonBreakingSpace, ' ');
  return text;
}

bool QZControlsHost::RangeError(SInt32 value, SInt32 min, SInt32 max, SInt16 units, SInt32 error) const {
  // Prepares the host's check and has to come directly before it.
  QZCall<error2_preparecheck>();
  return QZCall<error6_rangecheck>(value, min, max, units, 0, error, 0) == 1;
}

UInt8 QZControlsHost::ToolTipPreference() const {
  // Stays on if the host writes nothing.
  UInt8 on = 1;
  QZCall<prefs172_tooltips>(&on);
  return on;
}

std::vector<IControlsHost::NamedColor> QZControlsHost::ValidColors() const {
  std::vector<NamedColor> colours;
  SInt32 steps = 0;
  for (SInt16 c = GetFirstValidColor(nullptr); c >= 0 && steps < kMaxColours; c = GetNextValidColor(nullptr, c), ++steps) {
    NamedColor colour;
    colour.name = GetColorNameFromColorID(c);
    // A colour without an RGB value is left out, so positions in this list can differ from those
    // of getcolorindex.
    if (!getrgbfromcolor(c, &colour.rgb)) continue;
    colours.push_back(colour);
  }
  return colours;
}
