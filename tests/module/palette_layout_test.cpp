// The layer list tab's row of items above the list (blend-mode pop-up,
// opacity label, opacity field with its menu): they lie apart, an edit field
// counted with the frame it draws 3 pixels around itself, so that drawing
// the label does not wipe out the field's frame.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "PaletteFixture.h"
#include "dialogs/CTextEdit.h"
#include "foundation/CSession.h"
#include "host/QZEntry.h"
#include "hostapp/DocumentFile.h"
#include "module/KelvaneObj.h"
#include "module/ui/CreateTabDialog.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace palette_layout_test {

namespace {

using namespace hostapp;
using namespace moduletest;

class PaletteLayoutTest : public PaletteFixture {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PaletteFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartWithPoster());
    const Rect r{60, 60, 60 + 260, 60 + 240};
    const unsigned char title[] = "\x07Palette";
    window = NewCWindow(nullptr, &r, title, true, 0, reinterpret_cast<WindowRef>(-1), false, 0);
    ASSERT_NE(window, nullptr);
    tab = std::make_unique<CreateTabDialog>(window);
    tab->Init();
  }
  void TearDown() override {
    if (tab != nullptr) tab->Destroy();
    tab.reset();
    if (window != nullptr) DisposeWindow(window);
    PaletteFixture::TearDown();
  }
  WindowRef window = nullptr;
  std::unique_ptr<CreateTabDialog> tab;
};

TEST_F(PaletteLayoutTest, TheItemsAboveTheListLieApart) {
  struct Box {
    SInt32 id;
    double top, left, bottom, right;
  };
  std::vector<Box> boxes;
  for (SInt32 id : {CreateTabDialog::kBlendModeItem, CreateTabDialog::kOpacityLabelItem, CreateTabDialog::kOpacityItem}) {
    CDialogItemRef* item = tab->GetItem(id);
    ASSERT_NE(item, nullptr) << id;
    const CRect r = item->GetBounds();
    const double out = dynamic_cast<CTextEdit*>(item) != nullptr ? 3 : 0;
    boxes.push_back(Box{id, r.top - out, r.left - out, r.bottom + out, r.right + out});
  }
  ASSERT_NE(dynamic_cast<CTextEdit*>(tab->GetItem(CreateTabDialog::kOpacityItem)), nullptr);
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box& a = boxes[i];
      const Box& b = boxes[j];
      const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
      EXPECT_TRUE(apart) << "items " << a.id << " and " << b.id << " overlap";
    }
}

}  // namespace

}  // namespace palette_layout_test
