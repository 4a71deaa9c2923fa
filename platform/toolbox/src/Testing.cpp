// tbtest::Reset: puts every knob of the Toolbox stand-in back to its default.
#include "toolbox/testing.h"
#include "toolbox/Dialogs.h"
#include "toolbox/Drag.h"
#include "toolbox/MacHelp.h"
#include "toolbox/Scrap.h"
#include "toolbox/Sound.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/Menus.h"

namespace tbtest {

// Sound channel pointers do not survive this call, because ResetSoundKnobs deletes the channels,
// while scrap refs do, because only their flavors are emptied. Turning log capture off sends later
// SystemLog lines to syslog again; captured lines are then dropped.
void Reset() {
  TBSetProgressWatcher(nullptr, nullptr);
  ClearEndRequest();
  ResetEventKnobs();
  ResetMemoryKnobs();
  ResetOSKnobs();
  ResetFileKnobs();
  ResetCFKnobs();
  ResetNavKnobs();
  ResetAlertKnobs();
  ResetMenuKnobs();
  ResetDialogKnobs();
  ResetDragKnobs();
  ResetScrapKnobs();
  ResetHelpKnobs();
  ResetSoundKnobs();
  ResetEventKnobs();
  ResetCarbonKnobs();
  ResetAppleEventKnobs();
  ResetWindowKnobs();
  ResetFontKnobs();
  SetColorProfileRoot("");
  CaptureSystemLog(false);
  ClearCapturedLog();
}

}  // namespace tbtest
