// The effect-style store: record ids, order, lookups, renames and deletes
// with the last used name, the special names, the preference file, export
// and import of style files and of the older flat file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "effects/CLayerEffectsCollection.h"
#include "foundation/CException.h"
#include "foundation/CFileDatabase.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/CStringTable.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"
#include "toolbox/testing_files.h"
#include "toolbox/testing_nav.h"

namespace {

using Store = TStyleObj<CEffectSettings>;
using Bytes = std::vector<UInt8>;

constexpr UInt32 kStyleRecord = TSysType(UInt32('ssty'));
// One id serves two databases: the resources hold the default names under it, and the store writes
// its own copy to the preferences, where tests read entry 3 as the last used name.
constexpr SInt32 kNamesID = 26000;

// The default blur of 10 is relied on by the loading test, which tells the first "A" from a
// repeated one with 99.
CEffectSettings Named(const std::string& name, double glowBlur = 10) {
  CEffectSettings s;
  s.SetName(name);
  s.SetOuterGlowBlur(glowBlur);
  return s;
}

// The message of the CException a call throws ("" when none).
template <class F>
std::string Thrown(F&& f) {
  // Only CException is turned into a message; an exception of another type leaves this helper and
  // fails the test.
  try {
    f();
  } catch (const CException& e) {
    return e.what();
  }
  return "";
}

// Each test gets an empty temporary directory acting as the volume "Disk", a resource database
// holding the default names, and an empty preference database. Both databases are fixture members,
// so they outlive any store a test body creates on them.
class StyleStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetNavKnobs();
    // mkdtemp replaces the X's in place, so this must be a writable array, and mDir can be taken
    // from it only after the call.
    char pattern[] = "/tmp/kelvane-styles-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    tbtest::SetVolumeRoot(mDir);
    tbtest::SetVolumeName("Disk");
    mResources.Open(CDatabase::kReadWrite);
    CStringTable names;
    // Position matters here: entries 0 to 3 are the default, no-style, untitled and last used
    // names, entry 6 is the export prompt and entry 8 the file name the export dialog proposes.
    // Inserting a string would shift all that follow.
    for (const char* s : {"Default", "No Style", "Untitled", "Last", "", "", "Export styles as:",
                          "Import styles from:", "Styles", "ssty", "Style Files", "", "All Files"})
      names.append(s);
    mResources.PutData(kCStringTableResType, kNamesID, names);
    mPrefs.Open(CDatabase::kReadWrite);
  }
  void TearDown() override {
    tbtest::ResetNavKnobs();
    tbtest::Reset();
    std::filesystem::remove_all(mDir);
  }

  // The store's destructor reverts unsaved records in the database it was given, so that database
  // has to be open and alive until the store is gone.
  std::unique_ptr<Store> MakeStore(CDatabase& prefs) {
    return std::make_unique<Store>(prefs, mResources, kStyleRecord, kNamesID);
  }
  std::string Posix(const std::string& name) const { return mDir + "/" + name; }
  // The file need not exist yet: the preference file test makes its spec first and lets the
  // database create the file.
  FSSpec Spec(const std::string& name) const {
    FSSpec spec{};
    tbfiles::PathToSpec(Posix(name), &spec);
    return spec;
  }

  std::string mDir;
  CMemoryDatabase mResources;
  CMemoryDatabase mPrefs;
};

TEST_F(StyleStoreTest, RecordIdsStartAt20000AndGapsAreReused) {
  auto store = MakeStore(mPrefs);
  // Asking for an id doesn't reserve it, so the style set next still gets 20000.
  EXPECT_EQ(20000, store->GetUniqueID());
  store->SetStyle(Named("A"));
  EXPECT_EQ(20000, store->GetRecordID("A"));
  EXPECT_TRUE(mPrefs.Exists(kStyleRecord, 20000));
  store->DeleteStyle("A");
  EXPECT_FALSE(mPrefs.Exists(kStyleRecord, 20000));
  store->SetStyle(Named("B"));
  EXPECT_EQ(20000, store->GetRecordID("B"));
  store->SetStyle(Named("C"));
  store->SetStyle(Named("D"));
  EXPECT_EQ(20002, store->GetRecordID("D"));
  // B, C and D hold 20000, 20001 and 20002, so this deletion opens a gap in the middle.
  store->DeleteStyle("C");
  // 20000 and 20002 in use: the gap between them is next.
  EXPECT_EQ(20001, store->GetUniqueID());
  store->SetStyle(Named("E"));
  EXPECT_EQ(20001, store->GetRecordID("E"));
}

TEST_F(StyleStoreTest, AFullRangeRefusesANewStyle) {
  // Records 20000 to 32766 (12767 of them) stored before the store loads.
  for (SInt32 id = 20000; id <= 32766; ++id) {
    // Writing the records directly bypasses the store. Each name contains its record id, so none
    // is skipped as a repeat on loading.
    CEffectSettings e;
    e.SetName("S" + std::to_string(id));
    mPrefs.PutData(kStyleRecord, id, e);
  }
  auto store = MakeStore(mPrefs);
  EXPECT_EQ(12767, store->GetStyleCount());
  EXPECT_EQ("TStyleObj<T>::GetUniqueID failed.", Thrown([&] { store->GetUniqueID(); }));
  // SetStyle lets the id failure through with its own message, and must do so before the style
  // enters the list: the name stays absent and the count stays 12767.
  EXPECT_EQ("TStyleObj<T>::GetUniqueID failed.", Thrown([&] { store->SetStyle(Named("New")); }));
  EXPECT_FALSE(store->IsStylePresent("New"));
  EXPECT_EQ(12767, store->GetStyleCount());
  // 32767 is not a style id: freeing 32766 makes room for exactly one.
  store->DeleteStyle("S32766");
  EXPECT_EQ(32766, store->GetUniqueID());
}

TEST_F(StyleStoreTest, StylesAreListedInByteOrderCapitalsFirst) {
  auto store = MakeStore(mPrefs);
  for (const char* name : {"cherry", "apple", "Banana", "Zebra"}) store->SetStyle(Named(name));
  // Byte values decide: 'B' is 0x42, 'Z' 0x5a, 'a' 0x61 and 'c' 0x63. A comparison ignoring case
  // would put apple first.
  const std::vector<std::string> expected = {"Banana", "Zebra", "apple", "cherry"};
  ASSERT_EQ(4, store->GetStyleCount());
  // Name, index and object lookups have to agree on the same zero-based position, whatever order
  // the styles were set in.
  for (SInt32 i = 0; i < 4; ++i) {
    std::string name;
    store->GetStyleName(i, name);
    EXPECT_EQ(expected[size_t(i)], name);
    EXPECT_EQ(i, store->GetStyleIndex(expected[size_t(i)]));
    EXPECT_EQ(expected[size_t(i)], store->GetStyle(i).GetName());
  }
}

TEST_F(StyleStoreTest, LookupFailuresNameWhatWasAsked) {
  auto store = MakeStore(mPrefs);
  store->SetStyle(Named("A"));
  store->SetStyle(Named("B"));
  // With two styles, 2 is the first index out of range. The brackets carry the argument as it was
  // passed, so an empty new name shows as [].
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { store->GetStyle(-1); }, "TStyleObj<T>::GetStyle(): index out of range [-1]"},
      {[&] { store->GetStyle(2); }, "TStyleObj<T>::GetStyle(): index out of range [2]"},
      {[&] { std::string n; store->GetStyleName(2, n); }, "TStyleObj<T>::GetStyleName(): index out of range [2]"},
      {[&] { store->GetStyle("x"); }, "TStyleObj<T>::GetStyle(): Style not found [x]"},
      {[&] { store->GetStyleIndex("x"); }, "TStyleObj<T>::GetStyleIndex(): Style not found [x]"},
      {[&] { store->DeleteStyle("x"); }, "TStyleObj<T>::DeleteStyle() failed - Style not found [x]"},
      {[&] { store->RenameStyle("x", "y"); }, "TStyleObj<T>::RenameStyle() failed - Style not found [x]"},
      {[&] { store->RenameStyle("A", ""); }, "TStyleObj<T>::RenameStyle() failed - Invalid Style Name []"},
      {[&] { store->SetStyle(Named("")); }, "TStyleObj<T>::SetStyle() failed."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, Thrown(c.call));
  // None of the refused calls may leave a trace: both styles remain under the records they had.
  EXPECT_EQ(2, store->GetStyleCount());
  EXPECT_EQ(20000, store->GetRecordID("A"));
  EXPECT_EQ(20001, store->GetRecordID("B"));
}

TEST_F(StyleStoreTest, SetStyleReplacesKeepingTheRecordAndFindsById) {
  auto store = MakeStore(mPrefs);
  store->SetStyle(Named("A", 10));
  store->SetStyle(Named("B", 11));
  // The same name makes this a replacement and not a third style, so record 20000 is written again
  // and no new id is taken.
  const CEffectSettings replacement = Named("A", 42);
  store->SetStyle(replacement);
  EXPECT_EQ(2, store->GetStyleCount());
  EXPECT_EQ(20000, store->GetRecordID("A"));
  EXPECT_EQ(42.0, store->GetStyle("A").GetOuterGlowBlur());
  // Reading the record straight from the database shows that SetStyle writes through at once,
  // without waiting for Save.
  CEffectSettings stored;
  mPrefs.GetData(kStyleRecord, 20000, stored);
  EXPECT_EQ(42.0, stored.GetOuterGlowBlur());
  // The stored object itself, found by the id the settings carry.
  CEffectSettings* found = store->GetStyleByID(replacement.GetID());
  ASSERT_NE(nullptr, found);
  EXPECT_EQ("A", found->GetName());
  // An unknown id answers null, unlike lookups by name or index, which throw.
  EXPECT_EQ(nullptr, store->GetStyleByID(CStyleID(12345)));
}

TEST_F(StyleStoreTest, RenameAndDeleteCarryTheLastUsedName) {
  auto store = MakeStore(mPrefs);
  // The records are b 20000, c 20001 and d 20002. Renaming c to a moves it to the front of the
  // list but leaves it in record 20001.
  for (const char* name : {"b", "c", "d"}) store->SetStyle(Named(name));
  store->SetLastUsedStyleName("c");
  store->RenameStyle("c", "a");
  std::string last;
  store->GetLastUsedStyleName(last);
  EXPECT_EQ("a", last);
  EXPECT_EQ(20001, store->GetRecordID("a"));
  EXPECT_FALSE(store->IsStylePresent("c"));
  CEffectSettings stored;
  mPrefs.GetData(kStyleRecord, 20001, stored);
  EXPECT_EQ("a", stored.GetName());
  // The names list in the database follows.
  CStringTable names;
  mPrefs.GetData(kCStringTableResType, kNamesID, names);
  EXPECT_EQ("a", names[3]);

  // Deleting the last used style moves the name to the first remaining one.
  store->SetLastUsedStyleName("d");
  // The remaining styles are a and b, so the last used name becomes "a".
  store->DeleteStyle("d");
  store->GetLastUsedStyleName(last);
  EXPECT_EQ("a", last);
  store->SetLastUsedStyleName("b");
  // Deleting a style that isn't the last used one leaves that name alone. Deleting "b" afterwards
  // empties the store, and with no style to move to, the name becomes empty.
  store->DeleteStyle("a");
  store->DeleteStyle("b");
  store->GetLastUsedStyleName(last);
  EXPECT_EQ("", last);
  EXPECT_EQ(0, mPrefs.GetIDCount(kStyleRecord));
}

TEST_F(StyleStoreTest, RenameOntoAnExistingStyleIsRefused) {
  auto store = MakeStore(mPrefs);
  store->SetStyle(Named("a", 1));
  store->SetStyle(Named("b", 2));
  // Only the refusal is checked here, not its wording. Both styles must keep their settings, blur
  // 1 and 2, and their records, so the target can't be overwritten before the check.
  EXPECT_NE("", Thrown([&] { store->RenameStyle("a", "b"); }));
  EXPECT_EQ(2, store->GetStyleCount());
  EXPECT_EQ(1.0, store->GetStyle("a").GetOuterGlowBlur());
  EXPECT_EQ(2.0, store->GetStyle("b").GetOuterGlowBlur());
  EXPECT_EQ(2, mPrefs.GetIDCount(kStyleRecord));
  // Renaming to the same name changes nothing.
  store->RenameStyle("a", "a");
  EXPECT_EQ(20000, store->GetRecordID("a"));
}

TEST_F(StyleStoreTest, DeleteAllStylesLeavesTheSpecialNames) {
  auto store = MakeStore(mPrefs);
  store->SetStyle(Named("a"));
  store->SetStyle(Named("b"));
  store->SetLastUsedStyleName("a");
  // Unlike DeleteStyle, which moves the last used name to a remaining style, this leaves it as it
  // was, even though "a" is gone.
  store->DeleteAllStyles();
  EXPECT_EQ(0, store->GetStyleCount());
  EXPECT_EQ(0, mPrefs.GetIDCount(kStyleRecord));
  std::string last;
  store->GetLastUsedStyleName(last);
  EXPECT_EQ("a", last);
  store->SetStyle(Named("c"));
  // With every record removed, numbering starts again at 20000.
  EXPECT_EQ(20000, store->GetRecordID("c"));
}

TEST_F(StyleStoreTest, SpecialNames) {
  auto store = MakeStore(mPrefs);
  std::string name;
  store->GetDefaultStyleName(name);
  EXPECT_EQ("Default", name);
  store->GetUntitledStyleName(name);
  EXPECT_EQ("Untitled", name);
  store->GetLastUsedStyleName(name);
  EXPECT_EQ("Last", name);
  store->GetNoStyleName(name);
  // The resource holds "No Style" without a tab; the store adds it.
  EXPECT_EQ("No Style\t", name);
  EXPECT_FALSE(store->IsStyleNameValid(""));
  // Only the empty name is refused here; a single blank counts as a name.
  EXPECT_TRUE(store->IsStyleNameValid(" "));

  // A full-length no-style name keeps 255 bytes, its last a tab.
  CStringTable table;
  // At 255 bytes there is no room to append the tab, so it takes the place of the last letter: 254
  // n's and a tab.
  const std::string full(255, 'n');
  for (const std::string& s : {std::string("Standard"), full, std::string("Neu"), std::string("ignored")})
    table.append(s);
  // Set before the table is applied, this name must survive: the table's fourth entry, "ignored",
  // doesn't replace it, either in memory or in the written copy.
  store->SetLastUsedStyleName("kept");
  store->ApplyLocalizedStringTable(table);
  store->GetNoStyleName(name);
  ASSERT_EQ(255u, name.size());
  EXPECT_EQ('\t', name[254]);
  EXPECT_EQ(std::string(254, 'n'), name.substr(0, 254));
  store->GetDefaultStyleName(name);
  EXPECT_EQ("Standard", name);
  store->GetLastUsedStyleName(name);
  EXPECT_EQ("kept", name);
  CStringTable written;
  mPrefs.GetData(kCStringTableResType, kNamesID, written);
  EXPECT_EQ(4, written.count());
  EXPECT_EQ("kept", written[3]);
  // A table of fewer than four entries is refused.
  CStringTable shortTable;
  shortTable.append("x");
  EXPECT_THROW(store->ApplyLocalizedStringTable(shortTable), CException);
}

TEST_F(StyleStoreTest, LoadingSkipsEmptyAndRepeatedNames) {
  CEffectSettings a = Named("A");
  // The three records are written past the store, since SetStyle would refuse the empty name and
  // replace the repeated one. On loading, the first "A" wins, with blur 10 from record 20005
  // rather than 99 from 20007.
  mPrefs.PutData(kStyleRecord, 20005, a);
  CEffectSettings empty = Named("");
  mPrefs.PutData(kStyleRecord, 20006, empty);
  CEffectSettings again = Named("A", 99);
  mPrefs.PutData(kStyleRecord, 20007, again);
  auto store = MakeStore(mPrefs);
  EXPECT_EQ(1, store->GetStyleCount());
  EXPECT_EQ(20005, store->GetRecordID("A"));
  EXPECT_EQ(10.0, store->GetStyle("A").GetOuterGlowBlur());
  // The skipped records stay, and their ids are not handed out.
  EXPECT_EQ(3, mPrefs.GetIDCount(kStyleRecord));
  // The search for a free id begins at 20000, not after the highest stored record.
  EXPECT_EQ(20000, store->GetUniqueID());
}

TEST_F(StyleStoreTest, UnsavedChangesAreDroppedWithTheStore) {
  const FSSpec prefsSpec = Spec("Kelvane.prf");
  {
    CFileDatabase prefs(prefsSpec);
    prefs.Open(CDatabase::kReadWrite);
    {
      // The inner scope ends this store before the next one opens on the same database, so its
      // revert is finished when the second store loads.
      auto store = MakeStore(prefs);
      store->SetStyle(Named("Saved"));
      store->Save();
      store->SetStyle(Named("Unsaved"));
      // This name is never saved, so after reopening, the last used name is the resource default
      // "Last".
      store->SetLastUsedStyleName("Unsaved");
    }
    // Still the same database: the destructor reverted the records.
    auto store = MakeStore(prefs);
    EXPECT_TRUE(store->IsStylePresent("Saved"));
    EXPECT_FALSE(store->IsStylePresent("Unsaved"));
  }
  CFileDatabase reopened(prefsSpec);
  reopened.Open(CDatabase::kReadWrite);
  auto store = MakeStore(reopened);
  EXPECT_EQ(1, store->GetStyleCount());
  EXPECT_TRUE(store->IsStylePresent("Saved"));
  store->SetStyle(Named("Later"));
  // Revert drops the style from the store's own list as well as from the database, so the same
  // store object no longer finds "Later".
  store->Revert();
  EXPECT_FALSE(store->IsStylePresent("Later"));
  std::string last;
  store->GetLastUsedStyleName(last);
  EXPECT_EQ("Last", last);
}

TEST_F(StyleStoreTest, ExportAndImportRoundTrip) {
  auto store = MakeStore(mPrefs);
  // Glow gets fields beyond name and blur, so that the round trip also shows the color name
  // surviving.
  CEffectSettings glow = Named("Glow", 17);
  glow.SetOuterGlowColorName("Cyan");
  glow.SetOuterGlowColorShade(0.25);
  store->SetStyle(glow);
  store->SetStyle(Named("Shadow", 5));
  store->SetStyle(Named("Unexported", 6));
  std::filesystem::create_directory(Posix("Out"));
  // The reply has to be queued before Export, which puts up the dialog and takes it from there.
  // The directory must exist by then.
  tbtest::QueueNavSave(Posix("Out"), "My Styles");
  // "Missing" is skipped without an error, and the other two are still written. Glow and Shadow
  // hold records 20000 and 20001 here, and the file keeps those ids.
  store->Export({"Shadow", "Missing", "Glow"});
  ASSERT_TRUE(std::filesystem::exists(Posix("Out/My Styles")));
  CFileSpec file{Spec("Out/My Styles")};
  UInt32 type = 0, creator = 0;
  file.GetFileType(type);
  file.GetFileCreator(creator);
  EXPECT_EQ(UInt32('ssty'), type);
  EXPECT_EQ(UInt32('ZVG3'), creator);
  ASSERT_FALSE(tbtest::NavDialogLog().empty());
  EXPECT_EQ("Export styles as:", tbtest::NavDialogLog().back().message);
  EXPECT_EQ("Styles", tbtest::NavDialogLog().back().savedFileName);
  {
    // The file holds the two styles under their record ids.
    CFileDatabase exported(file);
    exported.Open(CDatabase::kReadOnly);
    EXPECT_EQ(2, exported.GetIDCount(kStyleRecord));
    EXPECT_TRUE(exported.Exists(kStyleRecord, 20000));
    EXPECT_TRUE(exported.Exists(kStyleRecord, 20001));
  }

  // Exporting nothing that is a style shows no dialog.
  const size_t dialogs = tbtest::NavDialogLog().size();
  store->Export({"Missing"});
  EXPECT_EQ(dialogs, tbtest::NavDialogLog().size());

  CMemoryDatabase otherPrefs;
  otherPrefs.Open(CDatabase::kReadWrite);
  auto other = MakeStore(otherPrefs);
  // "Aaa" occupies 20000, the id Glow has in the file, so the import can't reuse the file's ids:
  // Glow and Shadow move to 20001 and 20002.
  other->SetStyle(Named("Aaa"));
  tbtest::QueueNavChoice(Posix("Out/My Styles"));
  // The list is output only: Import must discard what is in it, and the refused import below
  // empties it too.
  std::vector<std::string> names = {"stale"};
  ASSERT_TRUE(other->Import(names));
  EXPECT_EQ((std::vector<std::string>{"Glow", "Shadow"}), names);
  const CEffectSettings back = other->GetStyle("Glow");
  EXPECT_TRUE(back == glow);
  // The style's own id travels with the settings, while the record id belongs to the store holding
  // it.
  EXPECT_EQ(glow.GetID(), back.GetID());
  EXPECT_EQ("Cyan", back.GetOuterGlowColorName());
  EXPECT_EQ(17.0, back.GetOuterGlowBlur());
  // New record ids in the importing store.
  EXPECT_EQ(20001, other->GetRecordID("Glow"));
  EXPECT_EQ(20002, other->GetRecordID("Shadow"));
  EXPECT_TRUE(otherPrefs.Exists(kStyleRecord, 20002));

  // A second import adds nothing (every name exists), tries the older form
  // on the same file, and answers false.
  tbtest::QueueNavChoice(Posix("Out/My Styles"));
  EXPECT_FALSE(other->Import(names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(3, other->GetStyleCount());
  // A cancelled dialog answers false.
  tbtest::QueueNavCancel();
  EXPECT_FALSE(other->Import(names));
}

// ---- the older flat style file -------------------------------------------------

void PutLE(Bytes& b, SInt32 v) {
  // Shifting an unsigned copy keeps negative values well defined: 5 gives 05 00 00 00 and -5 gives
  // fb ff ff ff.
  const UInt32 u = UInt32(v);
  for (int i = 0; i < 4; ++i) b.push_back(UInt8(u >> (8 * i)));
}

// An old 'EFCT' entry of the effect settings (the fuzz corpus's seed
// without its selector byte).
Bytes OldSettings() {
  std::ifstream in(std::string(EXAMPLES_DIR) + "/../fuzz/corpus/effect_settings/efct_v1", std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // ASSERT_GT can't be used in a function returning a value, so a missing file is reported here
  // and the code goes on; the test for emptiness keeps erase off an empty vector.
  EXPECT_GT(b.size(), 1u);
  if (!b.empty()) b.erase(b.begin());
  return b;
}

// One entry as the older writer laid it out: the name with one more byte
// (dropped by the reader) and a pad when the name's length is even, then
// the size, an unused long, the settings and a pad when the size is odd.
void PutEntry(Bytes& b, const std::string& name, const Bytes& settings,
              std::optional<SInt32> nameLength = std::nullopt, std::optional<SInt32> size = std::nullopt) {
  PutLE(b, 0);
  PutLE(b, 0);
  // "Glow" is stored with length 5 and takes 6 bytes with its pad; "Red" has length 4 and needs
  // none. An override changes only the stored number, never the bytes after it, so a test can make
  // the two disagree.
  PutLE(b, nameLength.value_or(SInt32(name.size() + 1)));
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(0);
  if (name.size() % 2 == 0) b.push_back(0);
  PutLE(b, size.value_or(SInt32(settings.size())));
  PutLE(b, 0);
  b.insert(b.end(), settings.begin(), settings.end());
  if (settings.size() % 2 != 0) b.push_back(0);
}

// The count is only declared here; the caller has to append that many entries.
Bytes FlatFile(SInt32 count) {
  Bytes b;
  PutLE(b, 0);
  PutLE(b, count);
  return b;
}

TEST_F(StyleStoreTest, OlderFlatFileImport) {
  const Bytes settings = OldSettings();
  LByteStream raw;
  raw.WriteData(settings.data(), SInt32(settings.size()));
  // Writing leaves the marker at the end, so the settings can be read only after going back to the
  // start.
  raw.SetMarker(0, LStream::kFromStart);
  // Decoding the same bytes without a store gives the value the imported "Glow" is compared with.
  const CEffectSettings direct(raw);

  Bytes odd = settings;
  odd.push_back(0x55);
  // The count covers all four entries, including the two the store will drop; only the accepted
  // names are reported.
  Bytes file = FlatFile(4);
  PutEntry(file, "Glow", settings);      // even name: pad byte
  PutEntry(file, "Red", odd);            // odd name, odd size: pad after the settings
  PutEntry(file, "", settings);          // empty name: dropped
  PutEntry(file, "Glow", settings);      // a style already: dropped
  {
    std::ofstream out(Posix("old styles"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  auto store = MakeStore(mPrefs);
  std::vector<std::string> names;
  // This form takes the file itself, so no dialog reply is queued for it.
  ASSERT_TRUE(store->Import(CFileSpec(Spec("old styles")), names));
  EXPECT_EQ((std::vector<std::string>{"Glow", "Red"}), names);
  EXPECT_EQ(2, store->GetStyleCount());
  EXPECT_TRUE(store->GetStyle("Glow") == direct);
  EXPECT_EQ(20000, store->GetRecordID("Glow"));
  EXPECT_EQ(20001, store->GetRecordID("Red"));

  // Through the import dialog: not a record database, so the older form.
  CMemoryDatabase otherPrefs;
  otherPrefs.Open(CDatabase::kReadWrite);
  auto other = MakeStore(otherPrefs);
  tbtest::QueueNavChoice(Posix("old styles"));
  // The names vector still holds the result of the first import, and must be replaced rather than
  // extended.
  ASSERT_TRUE(other->Import(names));
  EXPECT_EQ((std::vector<std::string>{"Glow", "Red"}), names);
}

TEST_F(StyleStoreTest, OlderFlatFileRefusesBadNamesAndSizes) {
  const Bytes settings = OldSettings();
  struct Case {
    const char* what;
    SInt32 nameLength;
    SInt32 size;
  } cases[] = {
      {"name length 0", 0, SInt32(settings.size())},
      {"negative name length", -5, SInt32(settings.size())},
      {"name beyond the file", 1 << 30, SInt32(settings.size())},
      {"negative size", 4, -4},
      {"size beyond the file", 4, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count stays 3 in every case, so it is the damaged entry that ends the reading and not
    // the count.
    Bytes file = FlatFile(3);
    PutEntry(file, "Good", settings);
    PutEntry(file, "Bad", settings, c.nameLength, c.size);
    // This entry is intact, yet must not be imported: after a bad length or size the reader can't
    // know where the next entry starts.
    PutEntry(file, "After", settings);
    LByteStream in;
    // PutLE writes the lowest byte first, so host order reads these numbers correctly on a
    // little-endian machine.
    in.SetEndian(LStream::kHostEndian);
    in.WriteData(file.data(), SInt32(file.size()));
    in.SetMarker(0, LStream::kFromStart);
    // Every case needs an empty store; otherwise "Good" from the case before would count as a
    // known style and be dropped.
    CMemoryDatabase prefs;
    prefs.Open(CDatabase::kReadWrite);
    auto store = MakeStore(prefs);
    std::vector<std::string> names;
    store->ImportOlderStream(in, names);
    // The entry before the damage stays; reading ends at the damage.
    EXPECT_EQ((std::vector<std::string>{"Good"}), names);
    EXPECT_EQ(1, store->GetStyleCount());
  }
}

}  // namespace
