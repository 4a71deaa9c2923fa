/*
 * Stands in for launching an application: the request is checked and recorded in a list that tests
 * read and clear, and no process is started.
 */
#include "toolbox/Processes.h"

namespace {

std::vector<tbtest::LaunchRecord>& Records() {
  static std::vector<tbtest::LaunchRecord> sRecords;
  return sRecords;
}

// The class and id of an Apple event (0 when it has none).
void EventCodes(const AppleEvent* event, AEEventClass* eventClass, AEEventID* eventID) {
  *eventClass = 0;
  *eventID = 0;
  if (event == nullptr) return;
  DescType type = 0;
  Size size = 0;
  AEGetAttributePtr(event, keyEventClassAttr, typeTypeDesc, &type, eventClass, sizeof *eventClass, &size);
  AEGetAttributePtr(event, keyEventIDAttr, typeTypeDesc, &type, eventID, sizeof *eventID, &size);
}

}  // namespace

OSErr LaunchApplication(LaunchPBPtr params) {
  if (params == nullptr || params->launchBlockID != extendedBlock || params->launchAppSpec == nullptr)
    return paramErr;
  // The lookup serves only to confirm the file; if it fails, its error is returned and nothing is
  // recorded.
  FInfo info{};
  if (const OSErr err = FSpGetFInfo(params->launchAppSpec, &info); err != noErr) return err;
  tbtest::LaunchRecord record{};
  std::string path;
  tbfiles::SpecToPath(*params->launchAppSpec, &path);
  record.application = path;
  record.controlFlags = params->launchControlFlags;
  record.hasParameters = params->launchAppParameters != nullptr;
  EventCodes(params->launchAppParameters, &record.eventClass, &record.eventID);
  Records().push_back(record);
  // No process exists, so both halves of the serial number are zero.
  params->launchProcessSN = ProcessSerialNumber{0, 0};
  return noErr;
}

namespace tbtest {

// The reference is to the live list, so later launches and ClearLaunches change what the caller
// sees.
const std::vector<LaunchRecord>& Launches() { return Records(); }
void ClearLaunches() { Records().clear(); }

}  // namespace tbtest
