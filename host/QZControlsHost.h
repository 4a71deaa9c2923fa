// The controls' view of the host: number texts through the host's number
// services, its range test and alert, its tool-tip preference and the
// valid colours of the current document.  Installed at set-up with the
// rest of the dialog toolkit's host.
#pragma once

#include "dialogs/ControlsHost.h"

class QZControlsHost : public IControlsHost {
public:
  bool TextToValue(SInt16 units, const std::string& text, SInt32& fixed) const override;
  std::string ValueToText(SInt16 code, SInt32 fixed) const override;
  bool RangeError(SInt32 value, SInt32 min, SInt32 max, SInt16 units, SInt32 error) const override;
  UInt8 ToolTipPreference() const override;
  std::vector<NamedColor> ValidColors() const override;
};
