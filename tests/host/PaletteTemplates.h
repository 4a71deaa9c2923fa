// Palettes on a dialog template of the test's own: a resource file in a
// temporary folder holding a hand-written 'DLOG', made the module's file
// while it is open, tabs that take their window from that template, and the
// floating tabbed palette that loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LiveHost.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/XTabbedDialogBoss.h"
#include "foundation/CMemoryDatabase.h"
#include "host/QZCall.h"
#include "host/QZDialogCallbacks.h"
#include "host/QZEntry.h"
#include "host/qz.h"
#include "hostapi/QZSlots.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace hosttest {

// The id of the test's 'DLOG'.
constexpr SInt32 kPaletteTemplateID = 20100;

// A 'DLOG' of 300 x 200 at (80, 120), written by hand.
inline Handle MakePaletteDLOG() {
  const UInt8 bytes[] = {0, 80, 0, 120, 1, 24, 1, 164,  // top, left, bottom, right
                         0, 4,                          // procID
                         0, 0, 1, 0,                    // invisible, close box
                         0, 0, 0, 0,                    // refCon
                         0, 0,                          // item list
                         1, 'T'};
  Handle h = NewHandle(sizeof bytes);
  std::memcpy(*h, bytes, sizeof bytes);
  return h;
}

// The resource file "dialogs.rsrc" in a folder, with the 'DLOG' above; while
// open it is the current resource file and the module's own.
class PaletteTemplateFile {
public:
  void Open(const std::string& folder) {
    FSSpec spec{};
    tbfiles::PathToSpec(folder + "/dialogs.rsrc", &spec);
    FSpCreateResFile(&spec, 'TEST', 'rsrc', 0);
    mResFile = FSpOpenResFile(&spec, 3);
    ASSERT_GT(mResFile, 0);
    UseResFile(mResFile);
    AddResource(MakePaletteDLOG(), 'DLOG', kPaletteTemplateID, reinterpret_cast<const unsigned char*>("\0"));
    ASSERT_EQ(ResError(), noErr);
    // The callback makes the module's resource file current.
    mSavedModuleFile = myqzresfnum;
    myqzresfnum = mResFile;
  }
  // Gives the module back its file and closes this one.
  void Close() {
    myqzresfnum = mSavedModuleFile;
    if (mResFile > 0) CloseResFile(mResFile);
  }

private:
  SInt16 mResFile = 0;
  SInt16 mSavedModuleFile = 0;
};

// A tab of class ID on the test's template.
template <UInt32 ID>
class TemplateTab : public CDialogRef {
public:
  static constexpr UInt32 kClassID = ID;
  explicit TemplateTab(LStream* stream) : CDialogRef(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kPaletteTemplateID; }
  void InitSelf() override { SetPlatformWindowLimits(200, 100, 600, 400); }
};

// The floating tabbed palette, its templates from the test's file.
class TemplatePalette : public XFloatingTabbedDialogBoss {
public:
  explicit TemplatePalette(LStream* stream) : CDialogBoss(stream), XFloatingTabbedDialogBoss(stream) {}

protected:
  Handle LoadTemplate(UInt32 type, SInt32 id) const override {
    return Get1Resource(type, static_cast<SInt16>(id == kDialogID ? kPaletteTemplateID : id));
  }
};

// Adds the command's item to the host's menu, as the menu callback does.
inline void AddMenuItem(const qz& obj, const TCommandID& id) {
  const TCommandRec* rec = obj.FindCommand(id);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(QZCall<qzslot::xmenu4_additem>(rec->menu, SInt16(rec->itemID), rec->title), 0);
}

// A main object of class Obj on a live host, its dialogs connected, with the
// test's templates as the module's resources.  The test's set-up sets up
// the host and calls Start; the tear-down closes everything.
class TemplatePaletteTest : public ::testing::Test {
protected:
  template <class Obj>
  void Start() {
    ASSERT_NO_FATAL_FAILURE(templates.Open(folder.Path()));
    obj = new Obj;
    qzobj = obj;
    ASSERT_NO_FATAL_FAILURE(live.ConnectDialogs(*obj, database));
  }
  void TearDown() override {
    live.host.CloseModuleWindows();
    delete obj;
    qzobj = nullptr;
    RemoveDialogToolkitHost();
    SetBossStreamDatabase(nullptr);
    templates.Close();
  }

  TempFolder folder;
  LiveHost live;
  RecordingObj* obj = nullptr;
  CMemoryDatabase database;
  PaletteTemplateFile templates;
};

}  // namespace hosttest
