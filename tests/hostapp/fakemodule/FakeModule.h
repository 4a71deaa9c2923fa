// A small module bundle for the host stand-in's tests: it records what the
// host gives it, requests a few function groups and library tables, asks for
// callbacks and calls some host services.  The test reads its log and sets
// its behaviour through two exported functions.
#pragma once

#include "hostapi/QZRecords.h"

struct FakeModuleLog {
  SInt32 activations;
  UInt32 hostVersion;          // from the host information record
  SInt16 hostResFile;          // the value the activation record points to
  UInt8 registered;            // the registration's answer
  Handle sharedHandle;         // made by the module at activation
  SInt32 setupAnswer;          // what set-up answered
  SInt32 groupsRequested;      // group requests made
  SInt32 firstGroupFailure;    // the answer that stopped them (0 for none)
  SInt32 librariesRequested;
  SInt32 opcodes[512];         // every callback opcode received, in order
  SInt32 opcodeCount;
  SInt32 idleCount;
  SInt16 docAtIdle;            // doc.10 answer at the last idle
  SInt32 curBoxAtIdle;         // box.20 answer at the last idle
  SInt32 slugWriteAnswer;      // box.51 answer of the last slug write
  SInt32 slugReadAnswer;       // box.52 answer of the last slug read
  SInt32 slugReadSize;         // size of the handle read back (-1 for none)
  SInt32 neutralAnswer;        // what an unimplemented slot answered
  UInt8 pageName[256];         // displayed name of page 2 (length-prefixed), cut to fit
  SInt32 shutdowns;
  UInt16 lastCommand;          // the last menu command received
};

struct FakeModuleBehaviour {
  SInt32 skipPictureBox;       // draw-picture callbacks for this box are refused
  UInt16 handledCommand;       // menu command the module handles
  UInt8 throwFromIdle;         // let an exception leave qzmain at idle
  UInt8 writeSlugAtIdle;       // at idle, write and read 'EFXS' on the current box
  UInt8 slugBytes[8];          // the bytes written
};

extern "C" {
FakeModuleLog* FakeModuleGetLog();
FakeModuleBehaviour* FakeModuleGetBehaviour();
}
