// The host's dialog manager and the dialog toolkit: the callbacks that build
// the module's windows as host-bound dialog bosses and forward the host's
// messages to them, the record each window carries, and what the toolkit
// asks of the host (keyboard focus, windows, the document state its bosses
// follow, the idle callback, closing windows through the host).
#pragma once

#include "host/qz.h"
#include "hostapi/QZRecords.h"
#include "toolbox/MacTypes.h"

class XDialogBoss;

// The record `hzwmain` attaches to each window it builds: the command that
// opened the window and the window's boss (owned by the record until the
// close message).
struct wapDataInfo {
  TCommandID command;
  XDialogBoss* boss = nullptr;
};

// While false, a palette being created does not select the tab of the
// command that opened it.
extern bool gMakeSureTheCurrenTabGetsSet;

// A tab that a module adds to a host dialog: the host's interface of
// fifteen operations.  This module adds none.
class HZWDialogTab {
public:
  virtual ~HZWDialogTab();
  virtual SInt32 GetDialogID() = 0;                                             // set-up
  virtual bool WindowCreated(QZWindowRef window) = 0;                           // 0x80000001
  virtual bool Message20() = 0;                                                 // 20
  virtual bool Message80000002() = 0;                                           // 0x80000002
  virtual bool Message0() = 0;                                                  // 0
  virtual bool Message30000000() = 0;                                           // 0x30000000
  virtual bool Message30000001() = 0;
  virtual bool Message30000002() = 0;
  virtual bool Message30000003() = 0;
  virtual bool Message30000004() = 0;
  virtual bool KeySwitchOut() = 0;                                              // 0x10000000
  virtual bool Message08000001() = 0;                                           // 0x08000001
  virtual bool Message28000010(SInt32 argument) = 0;                            // 0x28000010
  virtual bool Message1(SInt32 item, SInt32 a, SInt32 b, SInt32 c, SInt32 d) = 0;  // 1
  virtual bool Message2(SInt32 a, SInt32 b, SInt32 c) = 0;                      // 2
};

// Installs the toolkit's view of the host (keyboard focus, windows, the
// document state of host-bound bosses) and makes the toolkit's event
// dispatcher; set-up calls it.  Nothing throws out of it.
void InstallDialogToolkitHost();
// Takes them down again (the event dispatcher is deleted).
void RemoveDialogToolkitHost();
