#include "HostTestSupport.h"

#include <stdexcept>

#include "foundation/CException.h"
#include "toolbox/Resources.h"

namespace hosttest {

bool gInitThrows = false;

void RecordingObj::idle() {
  Note("idle");
  resFileInIdle = CurResFile();
  if (idleThrows) throw std::runtime_error("idle failed");
  if (idleThrowsOther) throw 7;
}

void RecordingObj::XRequestForCommands(SInt32) {
  Note("requestcommands");
  if (registerCommands) registerCommands(*this);
}

std::string BuiltResourceFile() { return KELVANE_RSRC_FILE; }

}  // namespace hosttest

// The main object of the host interface linked into this test program.
qzObj* initqzObj() {
  if (hosttest::gInitThrows) throw CException("initqzObj failed for the test.", 3);
  return new hosttest::RecordingObj;
}
