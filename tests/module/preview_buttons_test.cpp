// The preview tab's two action buttons show on their faces the icons of the
// layer list's add and save actions: a picture push button shows colour
// icon number + 10000, and the buttons are made with 12100 and 12300.  The
// expected pixels are read from the icons' source pictures by ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "ModuleTestSupport.h"
#include "PageEngineFixture.h"
#include "common/OutsideTools.h"
#include "dialogs/CButtons.h"
#include "foundation/CSession.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LHandleStream.h"
#include "hostapp/DocumentFile.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/ui/PreviewTabDialog.h"
#include "toolbox/MacWindows.h"
#include "toolbox/QDPNG.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

using namespace moduletest;

std::unique_ptr<LStream> WindowStream(WindowRef window) {
  auto stream = std::make_unique<LHandleStream>(LStream::kHostEndian);
  const SInt64 value = static_cast<SInt64>(reinterpret_cast<uintptr_t>(window));
  stream->WriteData(&value, sizeof value);
  stream->SetMarker(0, LStream::kFromStart);
  return stream;
}

class PreviewTab : public PreviewTabDialog {
public:
  explicit PreviewTab(WindowRef window) : PreviewTabDialog(WindowStream(window).get()) {}
};

// An RGBA picture as ImageMagick reads it: 8-bit samples, rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<int> rgba;
};

Picture ReadWithImageMagick(const std::string& path) {
  Picture p;
  int status = 0;
  const std::string dims = testsupport::RunCapture("identify -format '%w %h' '" + path + "'", &status);
  std::istringstream(dims) >> p.width >> p.height;
  if (status != 0 || p.width <= 0 || p.height <= 0 || p.width > 64 || p.height > 64) return Picture{};
  const std::string hex =
      testsupport::RunCapture("convert '" + path + "' -alpha on -depth 8 rgba:- | od -An -v -tu1", &status);
  std::istringstream in(hex);
  int v = 0;
  while (in >> v) p.rgba.push_back(v);
  if (p.rgba.size() != size_t(p.width) * size_t(p.height) * 4) return Picture{};
  return p;
}

class PreviewButtons : public ::testing::Test {
protected:
  static void SetUpTestSuite() { OpenModuleResources(); }
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    tbtest::SetTicks(10000);
    CSession::Instance()->SetLanguageID(0);
    live.Add(hostapp::ReadDocument(testdocs::ExamplePath("poster.json")));
    obj = std::make_unique<KelvaneObj>();
    obj->XPreFlight();
    ASSERT_NE(obj->GetPageItemIEController(), nullptr);
  }
  void TearDown() override {
    obj.reset();
    gPreviewScale = 0;
    gScrollRatio = CPoint();
  }
  hosttest::LiveHost live;
  std::unique_ptr<KelvaneObj> obj;
};

// Each button, drawn, shows its icon's 16 x 16 picture centred on its face:
// an opaque pixel of the picture in its own colour (half way to the face
// grey 0xEE when the button is disabled), a clear one as the face.
TEST_F(PreviewButtons, TheAddAndPlaceButtonsShowTheAddAndSaveIcons) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert") && testsupport::HaveTool("identify"), "ImageMagick");
  obj->GetPageItemIEController()->AddMultipleLayers({kPosterPicture});
  Rect r{60, 60, 320, 300};
  const unsigned char title[] = "\x07Palette";
  WindowRef window = NewCWindow(nullptr, &r, title, true, 0, reinterpret_cast<WindowRef>(-1), false, 0);
  ASSERT_NE(window, nullptr);
  SelectWindow(window);
  HiliteWindow(window, true);
  {
    auto tab = std::make_unique<PreviewTab>(window);
    {
      // The module's resource file is current while the host calls it.
      CSaveResFile resources(static_cast<SInt16>(initialqzresfnum));
      tab->Init();
    }
    tab->Size(240, 260);
    struct Case {
      SInt32 item, iconID;
      const char* picture;
    } cases[] = {{PreviewTabDialog::kAddLayerItem, 12100, "add.png"},
                 {PreviewTabDialog::kPlaceItem, 12300, "save.png"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.picture);
      auto* button = dynamic_cast<CPicturePushButton*>(tab->GetItem(c.item));
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->GetIconID(), c.iconID);
      const Picture pic = ReadWithImageMagick(std::string(KELVANE_TEST_DATA) + "/../../resources/palette/" + c.picture);
      ASSERT_EQ(pic.width, 16);
      ASSERT_EQ(pic.height, 16);
      button->Draw();
      CRect b;
      button->GetBoundsRect(b);
      const SInt32 left = SInt32(b.left) + (SInt32(b.right - b.left) - 16) / 2;
      const SInt32 top = SInt32(b.top) + (SInt32(b.bottom - b.top) - 16) / 2;
      const bool enabled = button->IsEnabled();
      CSavePort port(window);
      int opaque = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const int* p = &pic.rgba[size_t(y * 16 + x) * 4];
          if (p[3] != 255) continue;
          ++opaque;
          RGBColor got;
          GetCPixel(SInt16(left + x), SInt16(top + y), &got);
          for (int k = 0; k < 3; ++k) {
            const int want = enabled ? p[k] : ((p[k] * 257 + 0xEEEE) / 2) >> 8;
            const int have = (k == 0 ? got.red : k == 1 ? got.green : got.blue) >> 8;
            EXPECT_NEAR(have, want, 1) << x << "," << y << " channel " << k;
          }
        }
      EXPECT_GT(opaque, 10);
      if (const char* dir = std::getenv("KELVANE_SHOT_DIR")) {
        const std::string path = std::string(dir) + "/preview-buttons.png";
        EXPECT_EQ(WriteWindowPNG(window, path.c_str()), noErr) << path;
      }
    }
    tab->Destroy();
  }
  DisposeWindow(window);
}

}  // namespace
