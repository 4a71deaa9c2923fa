/*
 * Holds named styles in two maps, one from name to object and one from name to record id, and
 * writes changes through to the database's records. The maps hold the same names, so code that has
 * found a name in mStyles can take its id from mStyleIDMap. New styles, whether set or imported,
 * go through AddNew, which picks the id, writes the record and fills both maps. Import first reads
 * the chosen file as a record database and, if that adds nothing, as the older flat file.
 */
#include "module/styles/TStyleObj.h"

#include <sstream>

#include "foundation/CDatabase.h"
#include "foundation/CException.h"
#include "foundation/CFileDatabase.h"
#include "foundation/CFileServices.h"
#include "foundation/CFileSpec.h"
#include "foundation/CSession.h"
#include "foundation/LFileStream.h"
#include "foundation/LHandleStream.h"
#include "module/styles/CEffectSettings.h"
#include "toolbox/Files.h"

namespace {

constexpr UInt32 kStyleCreator = 'ZVG3';
constexpr UInt32 kOlderStyleCreator = 'YORM';

// The record type as the Finder type of a file: the code read back from
// the bytes its database form spells.
UInt32 SwapBack(UInt32 code) {
  // Reverses the four bytes: 'ssty' is 0x73737479 and gives 0x79747373, which is 'ytss'.
  return ((code & 0xFFu) << 24) | ((code & 0xFF00u) << 8) | ((code >> 8) & 0xFF00u) | (code >> 24);
}

[[noreturn]] void Fail(const std::string& text) { throw CException(text, 0); }

}  // namespace

// ---- the older flat style file ---------------------------------------------------

namespace olderstyles {

SInt32 ReadHeader(LStream& in) {
  SInt32 unused = 0, count = 0;
  in >> unused >> count;
  // Each entry takes at least 21 bytes, so the loop over entries ends with
  // the stream whatever the count says.
  return count < 0 ? 0 : count;
}

void ReadEntry(LStream& in, SOlderStyleEntry& entry) {
  SInt32 unused1 = 0, unused2 = 0;
  in >> unused1 >> unused2;
  SInt32 length = 0;
  in >> length;
  const SInt32 left = in.GetLength() - in.GetMarker();
  // The check comes before the string is made, so a damaged length can neither ask for a huge
  // buffer nor read beyond the stream. A length of 1 passes and gives an empty name, which the
  // importer skips.
  if (length < 1 || length > left) Fail("Damaged style file: bad style name length.");
  std::string name(size_t(length), '\0');
  in.ReadData(name.data(), length);
  // The stored name ends with a byte that is not part of it, and names of
  // an even remaining length are followed by a pad byte.
  name.pop_back();
  // A stored length of 5 leaves 4 characters and is followed by a pad byte, 6 bytes in all; a
  // length of 6 leaves 5 characters and has no pad, again 6 bytes.
  if (name.size() % 2 == 0) {
    UInt8 pad = 0;
    in >> pad;
  }
  SInt32 size = 0, unused3 = 0;
  in >> size >> unused3;
  if (size < 0 || size > in.GetLength() - in.GetMarker()) Fail("Damaged style file: bad settings size.");
  entry.name = name;
  entry.settings.resize(size_t(size));
  if (size > 0) in.ReadData(entry.settings.data(), size);
  if (size % 2 != 0) {
    UInt8 pad = 0;
    // The last entry of a file may lack its pad byte.
    if (!in.AtEnd()) in >> pad;
  }
}

}  // namespace olderstyles

// ---- construction ------------------------------------------------------------------

template <class T>
TStyleObj<T>::TStyleObj(CDatabase& db, UInt32 recordType, SInt32 stringListID)
    : TStyleObj(db, *CSession::Instance()->GetSessionDatabase(), recordType, stringListID) {}

// The store keeps db as a bare pointer and uses it again in the destructor, so db must outlive it;
// resources is needed only during this call.
template <class T>
TStyleObj<T>::TStyleObj(CDatabase& db, CDatabase& resources, UInt32 recordType, SInt32 stringListID)
    : mRecordType(recordType), mFileType(SwapBack(recordType)), mDatabase(&db), mStringListID(stringListID) {
  resources.GetData(kCStringTableResType, mStringListID, mNames, true, LStream::kHostEndian);
  LoadStyles();
}

template <class T>
TStyleObj<T>::~TStyleObj() {
  mStyles.clear();
  // Changes that were not saved are dropped.
  try {
    // An exception leaving a destructor would end the program, so a failing Revert is swallowed.
    mDatabase->Revert(mRecordType);
    mDatabase->Revert(kCStringTableResType);
  } catch (...) {
  }
}

// Adds to the maps without clearing them, so Revert empties them first; otherwise the old objects
// would win over the records just read. Of two records with the same name, the one that comes
// first in the database is kept.
template <class T>
void TStyleObj<T>::LoadStyles() {
  const SInt32 n = mDatabase->GetIDCount(mRecordType);
  for (SInt32 i = 0; i < n; ++i) {
    const SInt32 id = mDatabase->GetNthID(mRecordType, i);
    auto style = std::make_unique<T>();
    mDatabase->GetData(mRecordType, id, *style);
    const std::string name = style->GetName();
    // A record without a name, or with a name already used, is left in the
    // database and not shown.
    if (name.empty() || mStyles.count(name) != 0) continue;
    mStyleIDMap[name] = id;
    mStyles[name] = std::move(style);
  }
}

// ---- lookups -----------------------------------------------------------------------

template <class T>
bool TStyleObj<T>::IsStylePresent(const std::string& name) const {
  return mStyles.count(name) != 0;
}

template <class T>
bool TStyleObj<T>::IsStyleNameValid(const std::string& name) const {
  return !name.empty();
}

template <class T>
T TStyleObj<T>::GetStyle(const std::string& name) const {
  auto it = mStyles.find(name);
  if (it == mStyles.end()) {
    std::ostringstream text;
    text << "TStyleObj<T>::GetStyle(): Style not found [" << name << "]";
    Fail(text.str());
  }
  return *it->second;
}

// The index is a position in name order, since the map is sorted, and not a record id. It can
// shift when styles are added, renamed or deleted: with styles A and C, C has index 1, and adding
// B moves it to 2.
template <class T>
T TStyleObj<T>::GetStyle(SInt32 index) const {
  if (index < 0 || index >= GetStyleCount()) {
    std::ostringstream text;
    text << "TStyleObj<T>::GetStyle(): index out of range [" << index << "]";
    Fail(text.str());
  }
  auto it = mStyles.begin();
  std::advance(it, index);
  return *it->second;
}

template <class T>
void TStyleObj<T>::GetStyleName(SInt32 index, std::string& name) const {
  if (index < 0 || index >= GetStyleCount()) {
    std::ostringstream text;
    text << "TStyleObj<T>::GetStyleName(): index out of range [" << index << "]";
    Fail(text.str());
  }
  auto it = mStyles.begin();
  std::advance(it, index);
  name = it->first;
}

template <class T>
SInt32 TStyleObj<T>::GetStyleIndex(const std::string& name) const {
  auto it = mStyles.find(name);
  if (it == mStyles.end()) {
    std::ostringstream text;
    text << "TStyleObj<T>::GetStyleIndex(): Style not found [" << name << "]";
    Fail(text.str());
  }
  return SInt32(std::distance(mStyles.begin(), it));
}

// The store still owns the result. DeleteStyle, DeleteAllStyles and Revert destroy the object,
// SetStyle overwrites it in place, and RenameStyle keeps it under its new name.
template <class T>
T* TStyleObj<T>::GetStyleByID(const CStyleID& id) const {
  for (const auto& [name, style] : mStyles)
    if (style->GetID() == id) return style.get();
  return nullptr;
}

template <class T>
SInt32 TStyleObj<T>::GetRecordID(const std::string& name) const {
  auto it = mStyleIDMap.find(name);
  return it == mStyleIDMap.end() ? 0 : it->second;
}

template <class T>
SInt32 TStyleObj<T>::GetUniqueID() const {
  // One flag for each of the 12767 ids in the range. A loaded record may have an id outside it,
  // which is passed over because it would index beyond the vector.
  std::vector<bool> taken(size_t(kLastStyleID - kFirstStyleID + 1), false);
  for (const auto& [name, id] : mStyleIDMap)
    if (id >= kFirstStyleID && id <= kLastStyleID) taken[size_t(id - kFirstStyleID)] = true;
  // The lowest free id wins, so ids of deleted styles are used again: with 20000 and 20002 in use,
  // the answer is 20001.
  for (SInt32 id = kFirstStyleID; id <= kLastStyleID; ++id)
    if (!taken[size_t(id - kFirstStyleID)]) return id;
  Fail("TStyleObj<T>::GetUniqueID failed.");
}

// ---- changes -----------------------------------------------------------------------

template <class T>
void TStyleObj<T>::AddNew(std::unique_ptr<T> style, std::vector<std::string>* names) {
  // Callers must have checked that the name is neither empty nor in the store; a second entry of
  // that name would replace the first object and lose its id. The name is copied out before the
  // style is moved away, and the record is written before the maps change, so a PutData that
  // throws leaves both maps as they were.
  const std::string name = style->GetName();
  const SInt32 id = GetUniqueID();
  mDatabase->PutData(mRecordType, id, *style);
  mStyleIDMap[name] = id;
  mStyles[name] = std::move(style);
  if (names != nullptr) names->push_back(name);
}

template <class T>
void TStyleObj<T>::SetStyle(const T& style) {
  // The style's own name decides: a known name overwrites that object and its record under the
  // same id, an unknown one adds a style. Setting a style under a changed name therefore leaves
  // the old one in place.
  const std::string name = style.GetName();
  auto it = mStyles.find(name);
  if (it != mStyles.end()) {
    *it->second = style;
    mDatabase->PutData(mRecordType, mStyleIDMap.at(name), *it->second);
    return;
  }
  if (name.empty()) Fail("TStyleObj<T>::SetStyle() failed.");
  AddNew(std::make_unique<T>(style), nullptr);
}

template <class T>
void TStyleObj<T>::RenameStyle(const std::string& oldName, const std::string& newName) {
  auto it = mStyles.find(oldName);
  if (it == mStyles.end()) Fail("TStyleObj<T>::RenameStyle() failed - Style not found [" + oldName + "]");
  if (newName.empty()) Fail("TStyleObj<T>::RenameStyle() failed - Invalid Style Name [" + newName + "]");
  // Has to come before the test below, which would otherwise refuse the style's own name as taken.
  if (oldName == newName) return;
  // The caller makes sure the new name is not a style already; were it one,
  // the entry there would be lost with its record still in the database, so
  // the store refuses instead.
  if (mStyles.count(newName) != 0)
    Fail("TStyleObj<T>::RenameStyle() failed - Invalid Style Name [" + newName + "]");
  // The id stays the same, so PutData at the end overwrites the old record instead of adding one.
  // The name is the key of both maps, hence the erase and insert; the object only changes hands,
  // and kept still points to it after the move.
  const SInt32 id = mStyleIDMap.at(oldName);
  std::unique_ptr<T> style = std::move(it->second);
  style->SetName(newName);
  mStyles.erase(it);
  mStyleIDMap.erase(oldName);
  T* kept = style.get();
  mStyles[newName] = std::move(style);
  mStyleIDMap[newName] = id;
  std::string lastUsed;
  GetLastUsedStyleName(lastUsed);
  if (lastUsed == oldName) SetLastUsedStyleName(newName);
  mDatabase->PutData(mRecordType, id, *kept);
}

template <class T>
void TStyleObj<T>::DeleteStyle(const std::string& name) {
  auto it = mStyles.find(name);
  if (it == mStyles.end()) Fail("TStyleObj<T>::DeleteStyle() failed - Style not found [" + name + "]");
  mStyles.erase(it);
  std::string lastUsed;
  GetLastUsedStyleName(lastUsed);
  // The style is already out of mStyles, so begin() is the first of those left in name order. With
  // A, B and C in the store and B last used, deleting B makes A the last used.
  if (lastUsed == name) SetLastUsedStyleName(mStyles.empty() ? std::string() : mStyles.begin()->first);
  auto id = mStyleIDMap.find(name);
  if (id == mStyleIDMap.end())
    Fail("TStyleObj<T>::DeleteStyle() failed. Resource ID not found in mStyleIDMap.");
  mDatabase->DeleteData(mRecordType, id->second);
  mStyleIDMap.erase(id);
}

template <class T>
void TStyleObj<T>::DeleteAllStyles() {
  mStyles.clear();
  mStyleIDMap.clear();
  mDatabase->DeleteData(mRecordType);
}

// ---- special names -----------------------------------------------------------------

template <class T>
void TStyleObj<T>::GetDefaultStyleName(std::string& name) const {
  name = mNames[kDefaultNameIndex];
}

template <class T>
void TStyleObj<T>::GetUntitledStyleName(std::string& name) const {
  name = mNames[kUntitledNameIndex];
}

template <class T>
void TStyleObj<T>::GetLastUsedStyleName(std::string& name) const {
  name = mNames[kLastUsedNameIndex];
}

template <class T>
void TStyleObj<T>::GetNoStyleName(std::string& name) const {
  // A tab at the end: no name the user types can equal it.  The list keeps
  // names of at most 255 bytes, so a full-length name has its last byte
  // replaced.
  name = mNames[kNoStyleNameIndex];
  if (name.size() >= CStringTable::kMaxStringLength) {
    name.resize(CStringTable::kMaxStringLength);
    name[CStringTable::kMaxStringLength - 1] = '\t';
  } else {
    name += '\t';
  }
}

template <class T>
void TStyleObj<T>::WriteNames() {
  mDatabase->PutData(kCStringTableResType, mStringListID, mNames);
}

template <class T>
void TStyleObj<T>::SetLastUsedStyleName(const std::string& name) {
  mNames[kLastUsedNameIndex] = name;
  WriteNames();
}

template <class T>
void TStyleObj<T>::ApplyLocalizedStringTable(const CStringTable& table) {
  // The last used name records what the user did and is no translated text, so it is carried over
  // into the new table.
  const std::string lastUsed = mNames[kLastUsedNameIndex];
  CStringTable next(table);
  next[kLastUsedNameIndex] = lastUsed;
  mNames = next;
  WriteNames();
}

// ---- the preference file -----------------------------------------------------------

template <class T>
void TStyleObj<T>::Save() {
  WriteNames();
  mDatabase->Save();
}

template <class T>
void TStyleObj<T>::Revert() {
  mStyles.clear();
  mStyleIDMap.clear();
  mNames.clear();
  mDatabase->Revert(mRecordType);
  try {
    mDatabase->GetData(kCStringTableResType, mStringListID, mNames);
  } catch (const CException&) {
    // Empties the list again, as the failed read may have left some entries in it.
    mNames.clear();
    CSession::Instance()->GetSessionDatabase()->GetData(kCStringTableResType, mStringListID, mNames, true,
                                                        LStream::kHostEndian);
  }
  LoadStyles();
}

// ---- export and import -------------------------------------------------------------

template <class T>
void TStyleObj<T>::ExportStyleFile(const CFileSpec& file, const std::vector<std::string>& names) const {
  if (file.Exists()) {
    const FSSpec& spec = file;
    FSpDelete(&spec);
  }
  CFileDatabase out(file);
  out.Open(CDatabase::kReadWrite);
  CFileSpec typed(file);
  typed.SetFileType(mFileType);
  typed.SetFileCreator(kStyleCreator);
  for (const std::string& name : names) {
    auto it = mStyles.find(name);
    // Names that are not styles are passed over. The records written keep their ids from this
    // store, but ImportStyleFile does not use them and lets AddNew give new ones.
    if (it == mStyles.end()) continue;
    out.PutData(mRecordType, mStyleIDMap.at(name), *it->second);
  }
  out.Save();
  out.Close();
}

template <class T>
void TStyleObj<T>::Export(const std::vector<std::string>& names) const {
  bool any = false;
  for (const std::string& name : names) any = any || IsStylePresent(name);
  if (!any) return;
  CFileServices dialog;
  dialog.AddFileFilter(mFileType, kStyleCreator, mNames[kStyleFilterDescriptionIndex],
                       mNames[kStyleFilterExtensionIndex]);
  CFileSpec file;
  if (!dialog.PutFile(file, mNames[kExportPromptIndex], mNames[kExportFileNameIndex])) return;
  ExportStyleFile(file, names);
}

template <class T>
void TStyleObj<T>::ImportStyleFile(const CFileSpec& file, std::vector<std::string>& names) {
  CFileDatabase in(file);
  try {
    in.Open(CDatabase::kReadOnly);
    const SInt32 n = in.GetIDCount(mRecordType);
    for (SInt32 i = 0; i < n; ++i) {
      auto style = std::make_unique<T>();
      in.GetData(mRecordType, in.GetNthID(mRecordType, i), *style);
      const std::string name = style->GetName();
      if (name.empty() || IsStylePresent(name)) continue;
      AddNew(std::move(style), &names);
    }
  } catch (const std::exception&) {
    // A damaged file ends the reading; what was added stays.
  }
  in.Close();
}

template <class T>
bool TStyleObj<T>::Import(std::vector<std::string>& names) {
  names.clear();
  CFileServices dialog;
  dialog.AddFileFilter(mFileType, kStyleCreator, mNames[kStyleFilterDescriptionIndex],
                       mNames[kStyleFilterExtensionIndex]);
  dialog.AddFileFilter(mFileType, kOlderStyleCreator, mNames[kStyleFilterDescriptionIndex],
                       mNames[kStyleFilterExtensionIndex]);
  dialog.AddFileFilter(0, 0, mNames[kAllFilterDescriptionIndex], mNames[kAllFilterExtensionIndex]);
  CFileSpec file;
  if (!dialog.GetFile(file, mNames[kImportPromptIndex])) return false;
  ImportStyleFile(file, names);
  // An empty list is the sign that the first reader added nothing, which is why names is cleared
  // at the top.
  if (names.empty()) Import(file, names);
  return !names.empty();
}

template <class T>
void TStyleObj<T>::ImportOlderStream(LStream& in, std::vector<std::string>& names) {
  try {
    ReadOlderStyleFile(in, [&](const SOlderStyleEntry& entry) {
      LByteStream raw;
      // An empty block is not written, as its data() may be null. The marker then goes back to the
      // start, so that the constructor reads the settings from their first byte.
      if (!entry.settings.empty()) raw.WriteData(entry.settings.data(), SInt32(entry.settings.size()));
      raw.SetMarker(0, LStream::kFromStart);
      auto style = std::make_unique<T>(raw);
      // This return leaves only the lambda, so the reading goes on with the next entry. The
      // settings were parsed before it, so a CException from them ends the import even for a name
      // that would be skipped.
      if (entry.name.empty() || IsStylePresent(entry.name)) return;
      style->SetName(entry.name);
      AddNew(std::move(style), &names);
    });
  } catch (const CException&) {
    // A damaged entry ends the reading quietly.
  }
}

// The answer looks at the whole list and not at what this call added, so names has to come in
// empty for true to mean that something was added.
template <class T>
bool TStyleObj<T>::Import(const CFileSpec& file, std::vector<std::string>& names) {
  try {
    LFileStream in(file, LStream::kHostEndian);
    in.Open(0);
    ImportOlderStream(in, names);
    in.Close();
  } catch (const CException&) {
  }
  return !names.empty();
}

// The member definitions are in this file and the header declares this instance extern, so a store
// of another type needs its own line here.
template class TStyleObj<CEffectSettings>;
