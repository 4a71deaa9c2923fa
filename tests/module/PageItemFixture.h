// A live host with a small document of every kind of page item, for the
// tests of the page items.
#pragma once

#include <gtest/gtest.h>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"

namespace moduletest {

using namespace hostapp;

enum : SInt32 {
  kPicture = 1,
  kText = 2,
  kLine = 3,
  kMember = 4,
  kBackLine = 5,
  kOther = 6,
  kGroup = 10,
};

// One 300 x 200 pt page: a picture box with a frame, a text box with a
// story of two style runs, a line, a group of one box, a line drawn from
// right to left and a plain box on top.
inline Document PageItemsDoc() {
  Document d = testdocs::Blank();
  Item picture = testdocs::Box(kPicture, ItemKind::Picture, RectD{10, 10, 60, 110}, Paint{testdocs::kRed, 0.5});
  picture.frame.width = 2;
  d.AddItem(picture, 1);
  Item text = testdocs::Box(kText, ItemKind::Text, RectD{70, 10, 120, 210});
  text.text.story = 1;
  text.text.insets[0] = text.text.insets[1] = text.text.insets[2] = text.text.insets[3] = 10;
  d.AddItem(text, 1);
  Item line;
  line.id = kLine;
  line.kind = ItemKind::Line;
  line.shape = Shape::Line;
  line.start = PointD{10, 150};
  line.end = PointD{100, 150};
  line.frame.width = 1;
  d.AddItem(line, 1);
  d.AddItem(testdocs::Box(kMember, ItemKind::Picture, RectD{130, 160, 150, 200}), 1);
  Item group = testdocs::Box(kGroup, ItemKind::Group, RectD{});
  group.members = {kMember};
  d.AddItem(group, 1);
  Item back = line;
  back.id = kBackLine;
  back.start = PointD{200, 20};
  back.end = PointD{150, 70};
  d.AddItem(back, 1);
  d.AddItem(testdocs::Box(kOther, ItemKind::Picture, RectD{150, 220, 190, 290}, Paint{kColorBlack, 1.0}), 1);
  Story story;
  story.id = 1;
  story.text = u"Hello world";
  StyleRun first{5};
  first.size = 12;
  first.paint = Paint{testdocs::kRed, 0.5};
  StyleRun second{6};
  second.size = 18;
  second.paint = Paint{kColorBlack, 1.0};
  story.runs = {first, second};
  story.boxes = {kText};
  d.stories.push_back(story);
  d.Validate();
  return d;
}

class PageItemTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    live.Add(PageItemsDoc());
    live.host.Trace().Clear();
  }
  Item& ItemOf(SInt32 id) { return *live.Doc().FindItem(id); }
  size_t Count(const std::string& service) { return live.Calls(service).size(); }
  // Every read of a box record was released.
  void ExpectReleased() { EXPECT_EQ(Count("qzbox.4"), Count("qzbox.2")); }

  hosttest::LiveHost live;
};

}  // namespace moduletest
