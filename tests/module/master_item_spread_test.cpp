// The spread of a box on a master page, asked while the master pages are
// not shown: the host's record then gives no spread, so the master pages
// are shown for the moment and the master spread's number is answered; the
// display is left as it was.

#include <gtest/gtest.h>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "host/HostColourValues.h"
#include "module/pageitems/CZVGPageItem.h"

namespace master_item_spread {
namespace {

using namespace hostapp;

enum : SInt32 { kOnMaster = 60, kOnPage = 61 };

TEST(MasterItemSpread, AMasterItemAnswersItsMasterSpreadWhileMastersAreHidden) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  Document d = testdocs::Blank();
  // Two master spreads; the box lies on the second, another on the page.
  d.masters = {Spread{{Page{}}, {}}, Spread{{Page{}}, {}}};
  d.AddItem(testdocs::Box(kOnMaster, ItemKind::Picture, RectD{10, 10, 50, 50}, Paint{testdocs::kRed, 1}), -2);
  d.AddItem(testdocs::Box(kOnPage, ItemKind::Picture, RectD{10, 10, 50, 50}, Paint{testdocs::kRed, 1}), 1);
  live.Add(d);

  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    live.Doc().view.showMaster = shown;
    live.host.Trace().Clear();
    EXPECT_EQ(CPageItem(kOnMaster).GetSpread(), 2);
    EXPECT_EQ(live.Doc().view.showMaster, shown);
    // Hidden, the display is switched on for the question and back off.
    EXPECT_EQ(live.Calls("docdisplay.15").size(), shown ? 0u : 2u);
    EXPECT_TRUE(CPageItem(kOnMaster).IsOnMasterPage());
    EXPECT_EQ(live.Doc().view.showMaster, shown);
    EXPECT_FALSE(CPageItem(kOnPage).IsOnMasterPage());
  }
  live.Doc().view.showMaster = false;
  EXPECT_EQ(CPageItem(kOnPage).GetSpread(), 1);
  EXPECT_FALSE(live.Doc().view.showMaster);
}

}  // namespace
}  // namespace master_item_spread
