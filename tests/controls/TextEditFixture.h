// An edit field (item 10, top 100, left 20, bottom 116, right 140 in the
// window) in a modal dialog made from the test resources, and typing keys
// into it.
#pragma once

#include <gtest/gtest.h>

#include "ControlsFixture.h"
#include "dialogs/CTextEdit.h"

namespace ctltest {

class TextEditFixture : public ResourceTest {
protected:
  void SetUp() override {
    ResourceTest::SetUp();
    mBoss = Open<ModalBoss>();
    mDialog = mBoss->GetDialogRef();
    ASSERT_NE(mDialog, nullptr);
    mField = new CTextEdit(mDialog, CRect(100, 20, 116, 140), "", true);
    mDialog->SetItem(mField, 10);
  }
  // Types one key into the field and answers whether it was handled.
  bool Type(UInt8 c, UInt8 keyCode = 0, EventModifiers modifiers = 0) {
    CTrackerRef t;
    Key(t, c, keyCode, modifiers);
    return mField->Track(t);
  }
  CDialogBoss* mBoss = nullptr;
  CDialogRef* mDialog = nullptr;
  CTextEdit* mField = nullptr;
};

}  // namespace ctltest
