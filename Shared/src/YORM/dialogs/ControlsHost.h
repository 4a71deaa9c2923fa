// What the controls ask of the application that hosts them: its number
// services (text to a 16.16 value in a measurement unit and back), its
// error service's range test, the tool-tip preference and the named colours
// of the current document.  The host interface installs its implementation
// at set-up; until then (and in programs without a host) the neutral
// answers below apply.
#pragma once

#include <string>
#include <vector>

#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

class IControlsHost {
public:
  virtual ~IControlsHost();

  // Text to a 16.16 number in the unit `units`; false when the text is not
  // a number.  The neutral host reads an optional sign, digits and one
  // decimal point, with spaces around them; in the percent unit (101) a
  // closing '%' makes the number hundredths, as the host reads it.
  virtual bool TextToValue(SInt16 units, const std::string& text, SInt32& fixed) const;
  // A 16.16 number as text in the unit format `code` (the unit plus 4000
  // per extra decimal from 2 to 5 decimals), with non-breaking spaces
  // (character 202) turned into spaces.  The neutral host writes the
  // number with up to three decimals, trailing zeros dropped, or with 2 to
  // 5 decimals for the codes that ask for them.
  virtual std::string ValueToText(SInt16 code, SInt32 fixed) const;
  // The error service's range test, all values 16.16: true when `value`
  // lies outside the range (the host then shows error `error`).  The
  // neutral host tests a set range (min differing from max) inclusively.
  virtual bool RangeError(SInt32 value, SInt32 min, SInt32 max, SInt16 units, SInt32 error) const;
  // The host's tool-tip preference byte; 0 turns tool tips off.
  virtual UInt8 ToolTipPreference() const;

  // One valid colour of the document's colour list: its name (empty when
  // the host gives none) and its RGB at full shade.
  struct NamedColor {
    std::string name;
    RGBColor rgb{0, 0, 0};
  };
  // The valid colours in the host's order; none by default.
  virtual std::vector<NamedColor> ValidColors() const;
};

// The installed host, never null (the neutral host when none is installed).
IControlsHost& ControlsHost();
// Installs a host (not owned); null puts the neutral host back.
void SetControlsHost(IControlsHost* host);
