// Launching applications (Process Manager).  This system runs no other
// program on a module's behalf: a launch is checked (its block and the
// application's file) and recorded, and tests read the record.
#pragma once

#include <string>
#include <vector>

#include "toolbox/AppleEvents.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

enum : UInt16 { extendedBlock = 0x4C43 };  // 'LC'
enum : UInt32 { extendedBlockLen = 32 };
enum : UInt16 {
  launchContinue = 0x4000,
  launchNoFileFlags = 0x0800,
};

// The parameters handed to a launched application: its first event.
typedef AppleEvent* AppParametersPtr;

struct LaunchParamBlockRec {
  UInt32 reserved1;
  UInt16 reserved2;
  UInt16 launchBlockID;
  UInt32 launchEPBLength;
  UInt16 launchFileFlags;
  UInt16 launchControlFlags;
  FSSpec* launchAppSpec;
  ProcessSerialNumber launchProcessSN;
  UInt32 launchPreferredSize;
  UInt32 launchMinimumSize;
  UInt32 launchAvailableSize;
  AppParametersPtr launchAppParameters;
};
typedef LaunchParamBlockRec* LaunchPBPtr;

// paramErr for a block that is not an extended block or names no
// application, fnfErr when the application's file is not there (as the
// File Manager finds it), else noErr with the launch recorded.
OSErr LaunchApplication(LaunchPBPtr launchParams);

namespace tbtest {

struct LaunchRecord {
  std::string application;  // POSIX path of the application's file
  UInt16 controlFlags;
  bool hasParameters;
  AEEventClass eventClass;  // of the parameters' event (0 without)
  AEEventID eventID;
};
const std::vector<LaunchRecord>& Launches();
void ClearLaunches();

}  // namespace tbtest
