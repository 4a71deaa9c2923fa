// The older flat style file that the effect-style store still imports
// (TStyleObj<CEffectSettings>::Import(file, names)): the input is written
// to a file and imported into a store over memory databases.  Every name
// added must be a non-empty style of the store, held under a record id of
// the store's range, whose record reads back as the style (the two write
// the same bytes: a shade or blur stored as a NaN double is kept as stored,
// and NaN compares unequal to itself); at most one style can come from each
// 21 bytes of the file.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/CStringTable.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "foundation/Utilities.h"

namespace {

constexpr UInt32 kStyleRecord = TSysType(UInt32('ssty'));

CMemoryDatabase& Resources() {
  static CMemoryDatabase* db = [] {
    auto* made = new CMemoryDatabase;
    made->Open(CDatabase::kReadWrite);
    CStringTable names;
    for (const char* s : {"Default", "No Style", "Untitled", "", "", "", "Export", "Import", "Styles",
                          "ssty", "Style Files", "*", "All Files"})
      names.append(s);
    made->PutData(kCStringTableResType, 26000, names);
    return made;
  }();
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  const FSSpec spec = kfuzz::WriteTempFile("styles", data, size);
  CMemoryDatabase prefs;
  prefs.Open(CDatabase::kReadWrite);
  std::vector<std::string> names;
  {
    TStyleObj<CEffectSettings> store(prefs, Resources(), kStyleRecord, 26000);
    const bool added = store.Import(CFileSpec(spec), names);
    kfuzz::Require(added == !names.empty(), "the answer does not say whether styles were added");
    kfuzz::Require(names.size() <= size / 21, "more styles than the file can hold");
    kfuzz::Require(SInt32(names.size()) == store.GetStyleCount(), "a style added without its name");
    for (const std::string& name : names) {
      kfuzz::Require(!name.empty(), "an empty name was added");
      kfuzz::Require(store.IsStylePresent(name), "a name was added that is not a style");
      const SInt32 id = store.GetRecordID(name);
      kfuzz::Require(id >= 20000 && id <= 32766, "a record id outside the range");
      CEffectSettings stored;
      prefs.GetData(kStyleRecord, id, stored);
      kfuzz::Require(stored.GetName() == name, "the record holds another name");
      kfuzz::Require(kfuzz::Written(stored, LStream::kBigEndian) ==
                         kfuzz::Written(store.GetStyle(name), LStream::kBigEndian),
                     "the record reads back differently");
    }
  }
  kfuzz::RemoveTempFile("styles");
  return 0;
}
