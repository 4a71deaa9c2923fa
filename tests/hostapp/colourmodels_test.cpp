// The colour models, ink kinds and picture contrast of the document model:
// written to a document file and read back unchanged, and refused when out
// of range.

#include <gtest/gtest.h>

#include "TestDocs.h"
#include "hostapp/DocumentFile.h"

namespace colourmodels_test {

using namespace hostapp;

namespace {

TEST(ColourModels, SurviveTheDocumentFile) {
  Document d = testdocs::Blank();
  Colour hsb;
  hsb.id = 20;
  hsb.name = "Hue";
  hsb.model = ColourModel::HSB;
  hsb.components[0] = 1000;
  hsb.components[1] = 30000;
  hsb.components[2] = 40000;
  hsb.inkKind = 2;
  d.colours.push_back(hsb);
  Item box = testdocs::Box(1, ItemKind::Picture, RectD{10, 10, 50, 50});
  box.picture.contrast.resize(256);
  for (size_t k = 0; k < 256; ++k) box.picture.contrast[k] = UInt8(255 - k);
  box.picture.negative = true;
  d.AddItem(box, 1);
  d.Validate();
  const std::string text = FormatDocument(d);
  const Document back = ParseDocument(text, "/tmp/models.json");
  EXPECT_EQ(text, FormatDocument(back));
  const Colour* c = back.FindColour(SInt16(20));
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(ColourModel::HSB, c->model);
  EXPECT_EQ(40000, c->components[2]);
  EXPECT_EQ(2, c->inkKind);
  const Item* item = back.FindItem(1);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(box.picture.contrast, item->picture.contrast);
  EXPECT_TRUE(item->picture.negative);
  // A document without them reads as RGB colours of one ink and pictures
  // without a contrast curve.
  const Colour* black = back.FindColour(SInt16(testdocs::kRed));
  ASSERT_NE(nullptr, black);
  EXPECT_EQ(ColourModel::RGB, black->model);
  EXPECT_EQ(1, black->inkKind);
}

TEST(ColourModels, BadValuesAreRefused) {
  Document d = testdocs::Blank();
  std::string text = FormatDocument(d);
  const std::string bad[] = {
      R"("model": 9)", R"("inkKind": 3)", R"("components": [1, 2])",
  };
  for (const std::string& field : bad) {
    std::string edited = text;
    const size_t at = edited.find("\"spot\"");
    ASSERT_NE(std::string::npos, at);
    edited.insert(at, field + ", ");
    EXPECT_THROW(ParseDocument(edited, "/tmp/bad.json"), std::exception) << field;
  }
}

}  // namespace

}  // namespace colourmodels_test
