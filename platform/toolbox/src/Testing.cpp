// tbtest::Reset: puts every knob of the Toolbox stand-in back to its default.
#include "toolbox/testing.h"

namespace tbtest {

void Reset() {
  ResetMemoryKnobs();
  ResetOSKnobs();
  ResetFileKnobs();
  ResetCFKnobs();
  ResetNavKnobs();
  CaptureSystemLog(false);
  ClearCapturedLog();
}

}  // namespace tbtest
