// tbtest::Reset: puts every knob of the Toolbox stand-in back to its default.
#include "toolbox/testing.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/Menus.h"

namespace tbtest {

void Reset() {
  TBSetProgressWatcher(nullptr, nullptr);
  ResetEventKnobs();
  ResetMemoryKnobs();
  ResetOSKnobs();
  ResetFileKnobs();
  ResetCFKnobs();
  ResetNavKnobs();
  ResetAlertKnobs();
  SetColorProfileRoot("");
  CaptureSystemLog(false);
  ClearCapturedLog();
}

}  // namespace tbtest
