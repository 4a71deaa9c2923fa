// The effects dialog's five tab titles in German: found through the
// module's localised lookup at the host's language 3 in the built resource
// file, and measured with the toolbox's own text width in the fonts the tab
// strip uses, they fit the dialog's strip side by side without overlapping,
// and each title fits inside its tab.
//
// What fits is worked out here from the strip's layout rules: a tab is 20
// wider than its title in the application font; the strip runs from the
// window's left edge (-1) to the fly-out button at its right, a scroll
// bar's width wide, so it is (dialog width + 1 - scroll-bar width) wide;
// the tabs lie side by side only when all of them together leave the two
// margins of 5 free, and otherwise overlap.  Titles are drawn centred in
// the small system font, so each needs its width plus a pixel on either
// side for the tab's frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/ResourceUtils.h"
#include "foundation/COrvellSession.h"
#include "foundation/CSession.h"
#include "host/QZSetup.h"
#include "HostTestSupport.h"
#include "toolbox/Appearance.h"
#include "toolbox/Files.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace {

// The module's resource file opened as the host does before it loads the
// module, with the session at the host's language `language`.
class ModuleResources {
public:
  explicit ModuleResources(SInt32 language) {
    tbtest::Reset();
    FSSpec spec;
    EXPECT_EQ(tbfiles::PathToSpec(hosttest::BuiltResourceFile(), &spec), noErr);
    mBefore = CurResFile();
    mRef = FSpOpenResFile(&spec, fsRdPerm);
    UseResFile(mBefore);
    initialqzresfnum = mRef;
    CSession::Instance()->SetLanguageID(language);
  }
  ~ModuleResources() {
    CSession::Instance()->SetLanguageID(0);
    initialqzresfnum = 0;
  }
  ModuleResources(const ModuleResources&) = delete;
  ModuleResources& operator=(const ModuleResources&) = delete;
  bool Open() const { return mRef > 0; }

  // Entry `index` (from 0) of the string list `id`, as the localised lookup
  // finds it; empty when there is none.
  std::string String(SInt32 listID, SInt16 index) const {
    SInt32 id = listID;
    const SInt16 file = ResourceUtils::FindLocalizedResourceRefContaining('STR#', id);
    if (file == 0) return std::string();
    Str255 text{};
    const SInt16 saved = CurResFile();
    UseResFile(file);
    GetIndString(text, SInt16(id), SInt16(index + 1));
    UseResFile(saved);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
  }

  // The width of the content of dialog template `dialogID`, or -1.
  SInt32 DialogWidth(SInt32 dialogID) const {
    SInt32 id = dialogID;
    const SInt16 file = ResourceUtils::FindLocalizedResourceRefContaining('DLOG', id);
    if (file == 0) return -1;
    const SInt16 saved = CurResFile();
    UseResFile(file);
    Handle h = Get1Resource('DLOG', SInt16(id));
    UseResFile(saved);
    if (h == nullptr || GetHandleSize(h) < 8) return -1;
    const auto* b = reinterpret_cast<const UInt8*>(*h);
    const auto word = [b](int at) { return SInt32(SInt16(UInt16(b[at] << 8 | b[at + 1]))); };
    const SInt32 width = word(6) - word(2);  // right - left of the bounds
    ReleaseResource(h);
    return width;
  }

private:
  SInt16 mBefore = 0;
  SInt16 mRef = -1;
};

// The width of `text` (bytes in the Mac encoding) in a theme font, by the
// toolbox's TextWidth in a port of its own.
SInt32 WidthIn(ThemeFontID font, const std::string& text) {
  GrafPtr saved = nullptr;
  GetPort(&saved);
  CGrafPtr port = CreateNewPort();
  if (port == nullptr) return -1;
  SetPort(port);
  UseThemeFont(font, smSystemScript);
  const SInt32 width = TextWidth(text.data(), 0, SInt16(text.size()));
  SetPort(saved);
  DisposePort(port);
  return width;
}

struct Measured {
  std::string title;
  SInt32 tab = 0;    // the tab's width: 20 + the title in the application font
  SInt32 drawn = 0;  // the title as the strip draws it, in the small system font
};

// The five effect tabs' titles (entries 2 to 6 of list 20200) at a
// language, measured.
std::vector<Measured> EffectTabTitles(const ModuleResources& resources) {
  std::vector<Measured> out;
  for (SInt16 index = 2; index <= 6; ++index) {
    Measured m;
    m.title = resources.String(20200, index);
    m.tab = 20 + WidthIn(kThemeSystemFontDetail, m.title);
    m.drawn = WidthIn(kThemeSmallSystemFont, m.title);
    out.push_back(m);
  }
  return out;
}

void ExpectTitlesFit(SInt32 language) {
  ModuleResources resources(language);
  ASSERT_TRUE(resources.Open());
  SInt32 scrollBar = 0;
  ASSERT_EQ(GetThemeMetric(kThemeMetricScrollBarWidth, &scrollBar), noErr);
  ASSERT_GT(scrollBar, 0);
  const std::vector<Measured> tabs = EffectTabTitles(resources);
  ASSERT_EQ(tabs.size(), 5u);
  SInt32 total = 0;
  for (const Measured& m : tabs) {
    ASSERT_FALSE(m.title.empty()) << "language " << language;
    // Every title is real text: at least 3 pixels a character.
    EXPECT_GE(m.drawn, SInt32(3 * m.title.size())) << m.title;
    total += m.tab;
    EXPECT_LE(m.drawn + 2, m.tab) << "\"" << m.title << "\" is " << m.drawn << " wide in a tab " << m.tab
                                  << " wide (language " << language << ")";
  }
  // Every tab dialog of the effects dialog gives the window its width.
  for (SInt32 dialog = 21000; dialog <= 21400; dialog += 100) {
    const SInt32 width = resources.DialogWidth(dialog);
    ASSERT_GT(width, 0) << dialog;
    const SInt32 strip = width + 1 - scrollBar;
    EXPECT_LE(total, strip - 5 - 5) << "the five tabs are " << total << " wide together, the strip of dialog "
                                    << dialog << " " << strip << " (language " << language << ")";
  }
}

TEST(EffectTabTitles, GermanTitlesFitTheirTabsSideBySide) { ExpectTitlesFit(3); }

// The base language's titles fit as well.
TEST(EffectTabTitles, EnglishTitlesFitTheirTabsSideBySide) { ExpectTitlesFit(0); }

// The German lookup does find the German list: its effect tab titles are
// not the base list's.
TEST(EffectTabTitles, TheGermanLookupFindsTheGermanList) {
  std::vector<std::string> english, german;
  {
    ModuleResources resources(0);
    ASSERT_TRUE(resources.Open());
    for (SInt16 i = 2; i <= 6; ++i) english.push_back(resources.String(20200, i));
  }
  {
    ModuleResources resources(3);
    ASSERT_TRUE(resources.Open());
    for (SInt16 i = 2; i <= 6; ++i) german.push_back(resources.String(20200, i));
  }
  for (size_t i = 0; i < english.size(); ++i) EXPECT_NE(english[i], german[i]) << i;
}

}  // namespace
