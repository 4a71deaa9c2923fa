// A module bundle built from the host-interface library with a main object of
// its own, for the tests of that library in the host stand-in.  Its menu
// commands make the module do what the tests need done from inside a loaded
// bundle:
//   9001  stores per-item data ('EFXS', kTestSlugBytes) on the current box
//   9002  throws a CException from the handler
//   9003  throws something that is no std::exception

#include "QZTestModule.h"

#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"
#include "host/QZEntry.h"
#include "host/QZSlugs.h"
#include "host/qzObj.h"

namespace {

class TestMainObj : public qzObj {
public:
  TestMainObj() : qzObj(kTestModuleDeveloperID) {}

  bool XHandleCommand(UInt16 command) override {
    switch (command) {
      case kTestCommandWriteSlug: {
        LHandleStream stream(LStream::kBigEndian);
        stream.WriteData(kTestSlugBytes, SInt32(sizeof kTestSlugBytes));
        qzutil::SetSlugStream(0, 0, TSysType(kTestSlugType), stream);
        return true;
      }
      case kTestCommandThrowCException:
        throw CException("QZTestModule: a handler that fails.", 1);
      case kTestCommandThrowOther:
        throw 42;
      default:
        return false;
    }
  }
};

}  // namespace

qzObj* initqzObj() { return new TestMainObj; }
