// Colour edits and document changes against the host stand-in's colour
// list and trace, with a controller and preferences of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PageItemFixture.h"
#include "hostapi/QZRecords.h"
#include "module/CDocumentChanges.h"

namespace moduletest {
namespace {

// Stands in for the page-item controller. Each action appends its name to calls, so a test can
// compare the whole sequence at once; the const queries answer from the public fields and leave no
// entry, which keeps the expected lists down to actions.
struct FakeController : IDocumentChangeController {
  std::vector<std::string> calls;
  std::vector<SInt16> colours;
  bool hasImage = true;
  double dpi = 72;
  PixelMode mode = kImageModeRGBColor;
  std::string profile = "sRGB";
  bool rebuilds = true;

  // The id goes into a vector rather than a set, so that both a repeated report and a wrong order
  // would show.
  void ColorChanged(SInt16 c) override {
    calls.push_back("ColorChanged");
    colours.push_back(c);
  }
  void DocumentChanged() override { calls.push_back("DocumentChanged"); }
  bool HasImage() const override { return hasImage; }
  double GetDPI() const override { return dpi; }
  PixelMode GetPixelMode() const override { return mode; }
  std::string GetProfileName() const override { return profile; }
  void StartProgressBar(const std::string& text, SInt32 tasks) override {
    calls.push_back("Start " + text + " " + std::to_string(tasks));
  }
  void DoPendingUpdates(bool respectDelay) override {
    calls.push_back(std::string("DoPendingUpdates ") + (respectDelay ? "1" : "0"));
  }
  // The call is logged before the answer, so a failed rebuild appears in calls just as a
  // successful one does.
  bool Rebuild() override {
    calls.push_back("Rebuild");
    return rebuilds;
  }
  void EndProgressBar() override { calls.push_back("End"); }
};

// Preferences held in plain fields. The defaults match those of FakeController, so a test sees a
// difference only where it sets one. The resolution is a whole number here but a double in the
// controller.
struct FakeSettings : IImageSettings {
  SInt32 dpi = 72;
  PixelMode mode = kImageModeRGBColor;
  std::string profile = "sRGB";
  bool autoUpdate = true;
  SInt32 GetPreviewResolution() const override { return dpi; }
  void SetPreviewResolution(SInt32 d) override { dpi = d; }
  PixelMode GetPixelMode() const override { return mode; }
  void SetPixelMode(PixelMode m) override { mode = m; }
  std::string GetProfileName() const override { return profile; }
  void SetProfileName(const std::string& p) override { profile = p; }
  bool GetAutoUpdateState() const override { return autoUpdate; }
};

// Builds an edit-save record with opcode 54 and the given kind, all other fields zero. In these
// tests kind 3 makes EditSave compare colours, while kind 2 leaves the snapshot untouched.
qzlongrec EditSaveRecord(SInt32 kind) {
  qzlongrec r{};
  r.opcode = 54;
  r.value = kind;
  return r;
}

class DocumentChangesTest : public PageItemTest {
protected:
  void SetUp() override {
    PageItemTest::SetUp();
    // Two more colours, listed out of id order.
    live.Doc().colours.push_back(Colour{30, "Thirty", {1000, 2000, 3000}, {100, 200, 300, 400}, false});
    // 12 comes after 30 in the list, so reporting in list order would give 30 before 12 and fail
    // the ascending check.
    live.Doc().colours.push_back(Colour{12, "Twelve", {5000, 6000, 7000}, {500, 600, 700, 800}, false});
  }
  // Returns a reference into the live document's own list, so an assignment through it is an edit
  // the host reports from then on. An unknown id throws, which ends the test instead of editing
  // nothing.
  Colour& ColourOf(SInt16 id) {
    for (Colour& c : live.Doc().colours)
      if (c.id == id) return c;
    throw std::runtime_error("no colour");
  }
};

TEST_F(DocumentChangesTest, EditedColoursAreReportedOnceEachInAscendingOrder) {
  CDocumentChanges changes;
  FakeController controller;
  // The snapshot has to be taken before the edits below, since EditSave reports what differs from
  // it.
  changes.HandleCommand(CDocumentChanges::kColourCommand);
  ASSERT_TRUE(changes.HasSnapshot());
  // RGB changed: 30 and the test red.  CMYK alone changed: 12.  Black as it
  // was.
  ColourOf(30).rgb[0] = 1001;
  ColourOf(testdocs::kRed).rgb[2] = 100;
  // Red now differs in both RGB and CMYK, yet it must be reported once.
  ColourOf(testdocs::kRed).cmyk[0] = 1;
  ColourOf(12).cmyk[3] = 801;
  const qzlongrec record = EditSaveRecord(3);
  const std::set<SInt16> reported = changes.EditSave(&record, &controller);
  EXPECT_EQ((std::vector<SInt16>{testdocs::kRed, 12, 30}), controller.colours);
  EXPECT_EQ((std::set<SInt16>{testdocs::kRed, 12, 30}), reported);
  // The copy is gone; a second edit-save finds none.
  EXPECT_FALSE(changes.HasSnapshot());
  // color.35 takes the copy and color.34 disposes of it; one of each shows that EditSave released
  // what the command had taken.
  EXPECT_EQ(1u, live.Calls("color.35").size());
  EXPECT_EQ(1u, live.Calls("color.34").size());
  controller.colours.clear();
  changes.EditSave(&record, &controller);
  EXPECT_TRUE(controller.colours.empty());
}

TEST_F(DocumentChangesTest, RgbChangesAreReportedWithoutACmykComparison) {
  CDocumentChanges changes;
  FakeController controller;
  changes.HandleCommand(CDocumentChanges::kColourCommand);
  ColourOf(30).rgb[1] = 0;
  // Clearing after the snapshot leaves only the calls made by EditSave to be counted.
  live.host.Trace().Clear();
  const qzlongrec record = EditSaveRecord(3);
  changes.EditSave(&record, &controller);
  EXPECT_EQ((std::vector<SInt16>{30}), controller.colours);
  // Two RGB conversions for every colour, two CMYK conversions for every
  // colour but the one whose RGB values changed.
  const size_t colours = live.Doc().colours.size();
  // With 5 colours, for example, that is 10 RGB and 8 CMYK conversions, 18 in all.
  EXPECT_EQ(2 * colours + 2 * (colours - 1), live.Calls("cx.2").size());
  // The call before the comparison is made once.
  EXPECT_EQ(1u, live.Calls("om.3").size());
}

TEST_F(DocumentChangesTest, WhatKeepsOrTakesNoSnapshot) {
  CDocumentChanges changes;
  FakeController controller;
  // Another command takes none.
  changes.HandleCommand(216);
  EXPECT_FALSE(changes.HasSnapshot());
  changes.HandleCommand(CDocumentChanges::kColourCommand);
  ASSERT_TRUE(changes.HasSnapshot());
  // Edited while the snapshot is held, so the report of 30 at the last EditSave shows that the
  // copy from before this edit survived both calls between.
  ColourOf(30).rgb[0] = 0;
  // Another edit-save kind, and no controller: the snapshot stays for later.
  const qzlongrec other = EditSaveRecord(2);
  changes.EditSave(&other, &controller);
  const qzlongrec colourKind = EditSaveRecord(3);
  changes.EditSave(&colourKind, nullptr);
  EXPECT_TRUE(changes.HasSnapshot());
  EXPECT_TRUE(controller.colours.empty());
  changes.EditSave(&colourKind, &controller);
  EXPECT_EQ((std::vector<SInt16>{30}), controller.colours);

  // A second command replaces the copy: the first is disposed of.
  live.host.Trace().Clear();
  changes.HandleCommand(CDocumentChanges::kColourCommand);
  changes.HandleCommand(CDocumentChanges::kColourCommand);
  // The earlier snapshot was used up by EditSave, so the first command has nothing to dispose of:
  // two copies taken, one released.
  EXPECT_EQ(2u, live.Calls("color.35").size());
  EXPECT_EQ(1u, live.Calls("color.34").size());

  // Without a current document no copy is taken.
  CDocumentChanges none;
  // A fresh object is used because changes still holds a snapshot from the commands above.
  live.host.CloseDocument(live.host.CurrentDocumentID());
  ASSERT_LT(live.host.CurrentDocumentID(), 0);
  none.HandleCommand(CDocumentChanges::kColourCommand);
  EXPECT_FALSE(none.HasSnapshot());
}

TEST_F(DocumentChangesTest, DocumentChangesRebuildOnlyWhenSettingsDiffer) {
  CDocumentChanges changes;
  // The field calls is the complete expected sequence, and dpiAfter the preferences' resolution
  // afterwards, which starts at 72. NaN compares unequal to every number, so it counts as a
  // difference and leads to a rebuild.
  struct Case {
    const char* what;
    double dpi;
    PixelMode mode;
    const char* profile;
    bool hasImage;
    bool rebuilds;
    std::vector<std::string> calls;
    SInt32 dpiAfter;
  } cases[] = {
      {"equal", 72, kImageModeRGBColor, "sRGB", true, true, {"DocumentChanged"}, 72},
      {"no image", 300, kImageModeRGBColor, "sRGB", false, true, {"DocumentChanged"}, 72},
      {"dpi differs", 216, kImageModeRGBColor, "sRGB", true, true,
       {"DocumentChanged", "Start Rebuilding 1", "Rebuild", "End"}, 72},
      {"NaN dpi", std::numeric_limits<double>::quiet_NaN(), kImageModeRGBColor, "sRGB", true, true,
       {"DocumentChanged", "Start Rebuilding 1", "Rebuild", "End"}, 72},
      {"profile differs, rebuild fails", 216.9, kImageModeCMYKColor, "Other", true, false,
       {"DocumentChanged", "Start Rebuilding 1", "Rebuild", "End"}, 216},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeController controller;
    controller.dpi = c.dpi;
    controller.mode = c.mode;
    controller.profile = c.profile;
    controller.hasImage = c.hasImage;
    controller.rebuilds = c.rebuilds;
    FakeSettings settings;
    changes.DocumentChanged(&controller, settings, "Rebuilding");
    EXPECT_EQ(c.calls, controller.calls);
    // A successful rebuild leaves the preferences at 72 even when the image had 216. After a
    // failed one the image's 216.9 is stored as 216, the fraction being cut off rather than
    // rounded.
    EXPECT_EQ(c.dpiAfter, settings.dpi);
    if (!c.rebuilds) {
      // A failed rebuild: the preferences take the image's settings.
      EXPECT_EQ(c.mode, settings.mode);
      EXPECT_EQ(c.profile, settings.profile);
    } else {
      EXPECT_EQ(kImageModeRGBColor, settings.mode);
    }
  }
  FakeSettings settings;
  // A null controller is accepted: DocumentChanged does nothing that needs one, and RebuildImage
  // answers false.
  changes.DocumentChanged(nullptr, settings, "Rebuilding");
  EXPECT_FALSE(changes.RebuildImage(nullptr, settings, "Rebuilding"));
}

TEST_F(DocumentChangesTest, RebuildWithoutAutoUpdateDoesThePendingUpdatesFirst) {
  CDocumentChanges changes;
  FakeController controller;
  FakeSettings settings;
  settings.autoUpdate = false;
  // RebuildImage itself does not compare settings: the defaults are equal here and it still
  // rebuilds.
  EXPECT_TRUE(changes.RebuildImage(&controller, settings, "Rebuilding"));
  // The 0 means that the pending updates run without respecting the delay. They come inside the
  // progress bar but are not counted as a task, so the total stays 1.
  EXPECT_EQ((std::vector<std::string>{"Start Rebuilding 1", "DoPendingUpdates 0", "Rebuild", "End"}),
            controller.calls);
  controller.calls.clear();
  controller.rebuilds = false;
  settings.autoUpdate = true;
  EXPECT_FALSE(changes.RebuildImage(&controller, settings, "Rebuilding"));
  // The progress bar is ended after a failed rebuild too, and with auto update on no pending
  // updates are run first.
  EXPECT_EQ((std::vector<std::string>{"Start Rebuilding 1", "Rebuild", "End"}), controller.calls);
}

}  // namespace
}  // namespace moduletest
