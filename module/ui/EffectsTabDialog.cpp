#include "module/ui/EffectsTabDialog.h"

#include "foundation/Utilities.h"
#include "module/KelvaneObj.h"
#include "module/ui/Preferences.h"

double EffectsTabDialog::NormalizeValue(double value) {
  static const Preferences kDefaults;
  const KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  const Preferences& prefs = obj != nullptr ? obj->GetPreferences() : kDefaults;
  const double output = prefs.GetOutputResolution();
  // A record without an output resolution leaves the value as it is.
  if (!(output > 0)) return double(tolong(value));
  return double(tolong(value)) * prefs.GetPreviewResolution() / output;
}
