// The host stand-in in this process, behind the module's group handles: a
// test makes a LiveHost, adds its documents, and every wrapper of the host
// interface then reaches the stand-in's real services over its document
// model, with the stand-in's trace of what was called.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "HostTestSupport.h"
#include "dialogs/BossStreamDatabase.h"
#include "foundation/CMemoryDatabase.h"
#include "host/QZDialogCallbacks.h"
#include "host/QZEntry.h"
#include "host/QZSetup.h"
#include "host/qzObj.h"
#include "hostapp/Host.h"
#include "toolbox/testing.h"

namespace hosttest {

class LiveHost {
public:
  LiveHost() {
    tbtest::Reset();
    mRecord = host.SetupRecord();
    qzsetupptr = &mRecord;
    mSetUp = initsetuprecord(&mRecord, 5, 182, 0x80B60000) == 0 && RequestHostFunctionGroups() == 0 &&
             RequestHostLibraryTables() == 0;
    host.Trace().Enable(true);
  }
  ~LiveHost() { qzsetupptr = nullptr; }
  LiveHost(const LiveHost&) = delete;
  LiveHost& operator=(const LiveHost&) = delete;

  // Whether every group and library table was handed to the module.
  bool SetUp() const { return mSetUp; }

  // Adds a document; it becomes the current one.  Answers its id.
  SInt16 Add(hostapp::Document doc) { return host.AddDocument(std::move(doc)); }
  hostapp::Document& Doc() { return *host.CurrentDocument(); }

  // Lines of the trace naming a service ("box.20"), since the last Clear.
  std::vector<std::string> Calls(const std::string& service) {
    return host.Trace().Matching(service + "(");
  }

  // Gives the main object the host's hooks, has the host call the dialog
  // entry for it, keeps the dialogs' boss states in `bossStates` and
  // installs the dialog toolkit's host.
  void ConnectDialogs(qzObj& obj, CMemoryDatabase& bossStates) {
    qzhooksrec hooks = host.HooksRecord();
    ASSERT_EQ(obj.qzaddqzhooks(&hooks), 0);
    qzsetupptr->requestopcode(obj.GetDialogHookID(), hzwmain, kQZEntryKind, kQZDefaultPriority, 0);
    bossStates.Open(CDatabase::kReadWrite);
    SetBossStreamDatabase(&bossStates);
    InstallDialogToolkitHost();
  }

  FakeServices emptied;   // empties every group handle when the test ends
  hostapp::QZHost host;

private:
  qzsetuprec mRecord{};
  bool mSetUp = false;
};

}  // namespace hosttest
