/*
 * Supplies default number conversion, range testing and preferences for dialog controls, and holds
 * the pointer through which an application replaces them. Callers go through ControlsHost(), which
 * picks the installed host or the built-in one on each call, so a reference kept across
 * SetControlsHost may be out of date.
 */
#include "dialogs/ControlsHost.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

IControlsHost gNeutralHost;
IControlsHost* gHost = nullptr;

constexpr double kFixedOne = 65536.0;
constexpr SInt32 kDecimalCodeStep = 4000;
// The unit of a fraction shown as a percentage.
constexpr SInt32 kPercentUnit = 101;

}  // namespace

IControlsHost::~IControlsHost() = default;

bool IControlsHost::TextToValue(SInt16 units, const std::string& text, SInt32& fixed) const {
  size_t i = 0;
  size_t n = text.size();
  // In the percent unit a number may end in its sign: "25%" reads as 0.25,
  // as the host reads it.
  double factor = 1;
  // The remainder strips the decimals part of a code: 4101 and 101 both mean the percent unit.
  if (units % kDecimalCodeStep == kPercentUnit) {
    size_t end = n;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end > 0 && text[end - 1] == '%') {
      n = end - 1;
      factor = 0.01;
    }
  }
  while (i < n && text[i] == ' ') ++i;
  double sign = 1;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  double whole = 0, scale = 1;
  bool digits = false, point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (point) {
        scale /= 10;
        whole += (c - '0') * scale;
      } else {
        whole = whole * 10 + (c - '0');
      }
      // Keeps the value within the 16.16 range; 32767.5 is already refused.
      if (whole > 32767.0) return false;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  while (i < n && text[i] == ' ') ++i;
  // Leftover characters or a lack of digits reject the text, leaving `fixed` untouched.
  if (!digits || i != n) return false;
  // Truncates toward zero: "-1.5" gives -98304 and "0.1" gives 6553.
  fixed = static_cast<SInt32>(std::trunc(sign * whole * factor * kFixedOne));
  return true;
}

std::string IControlsHost::ValueToText(SInt16 code, SInt32 fixed) const {
  const SInt32 extra = code / kDecimalCodeStep;
  // Code 8101 has extra 2 and thus 3 fixed decimals, so 98304 reads "1.500"; code 101 gives "1.5"
  // after trimming.
  const int decimals = extra >= 1 && extra <= 4 ? int(extra) + 1 : 3;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, fixed / kFixedOne);
  std::string text(buffer);
  if (extra < 1 || extra > 4) {
    if (text.find('.') != std::string::npos) {
      while (!text.empty() && text.back() == '0') text.pop_back();
      if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A tiny negative such as -10 prints as "-0.000" and trims to "-0".
    if (text == "-0") text = "0";
  }
  return text;
}

// Equal limits mean that no range is set, so nothing is out of range.
bool IControlsHost::RangeError(SInt32 value, SInt32 min, SInt32 max, SInt16, SInt32) const {
  if (min == max) return false;
  return value < min || value > max;
}

UInt8 IControlsHost::ToolTipPreference() const { return 1; }

std::vector<IControlsHost::NamedColor> IControlsHost::ValidColors() const { return {}; }

IControlsHost& ControlsHost() { return gHost != nullptr ? *gHost : gNeutralHost; }

// The host must outlive its installation, as just the pointer is kept.
void SetControlsHost(IControlsHost* host) { gHost = host; }
