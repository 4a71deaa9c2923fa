// The store of named effect styles.  It holds complete settings objects in
// memory, keyed by name, and keeps each one as a record of the preference
// database (record type 'ssty', ids 20000 to 32766).  Four special names
// (the default style, the no-style entry, an untitled style and the last
// used style) and the texts of the export and import dialogs live in a
// string list kept both in the module's resources and, with the last used
// name, in the preference database.
//
// Every change is written into the database in memory at once; only Save()
// writes the preference file, and the destructor and Revert() drop what was
// not saved.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CStringTable.h"
#include "module/styles/CStyle.h"
#include "toolbox/MacTypes.h"

class CDatabase;
class CFileSpec;
class LStream;

template <class T>
class TStyleObj {
public:
  // Record ids of the styles, first and last.
  static constexpr SInt32 kFirstStyleID = 20000;
  static constexpr SInt32 kLastStyleID = 32766;
  // Entries of the names list.
  enum : SInt32 {
    kDefaultNameIndex = 0,
    kNoStyleNameIndex = 1,
    kUntitledNameIndex = 2,
    kLastUsedNameIndex = 3,
    kExportPromptIndex = 6,
    kImportPromptIndex = 7,
    kExportFileNameIndex = 8,
    // The filters' extension and description texts.
    kStyleFilterExtensionIndex = 9,
    kStyleFilterDescriptionIndex = 10,
    kAllFilterExtensionIndex = 11,
    kAllFilterDescriptionIndex = 12,
  };

  // Loads the names list (from the session's resource database) and every
  // style stored in db.
  TStyleObj(CDatabase& db, UInt32 recordType, SInt32 stringListID);
  // As above with the names list read from `resources` instead of the
  // session's resource database.
  TStyleObj(CDatabase& db, CDatabase& resources, UInt32 recordType, SInt32 stringListID);
  TStyleObj(const TStyleObj&) = delete;
  TStyleObj& operator=(const TStyleObj&) = delete;
  // Drops the objects and has the database forget the unsaved changes of
  // the style records and the string lists.
  virtual ~TStyleObj();

  virtual void GetStyleName(SInt32 index, std::string& name) const;
  virtual SInt32 GetStyleIndex(const std::string& name) const;
  virtual T GetStyle(SInt32 index) const;
  virtual T GetStyle(const std::string& name) const;
  // The stored object (not a copy) whose id is `id`, or null.
  virtual T* GetStyleByID(const CStyleID& id) const;
  virtual void SetStyle(const T& style);
  virtual void DeleteAllStyles();
  virtual void DeleteStyle(const std::string& name);
  virtual void RenameStyle(const std::string& oldName, const std::string& newName);
  virtual void Save();
  virtual void Revert();
  // File dialog, then the styles of a style file, else of the older flat
  // file; `names` receives the names added.  True when any was added.
  virtual bool Import(std::vector<std::string>& names);
  // File dialog, then writes the named styles to a new style file.
  virtual void Export(const std::vector<std::string>& names) const;
  virtual bool IsStylePresent(const std::string& name) const;
  virtual bool IsStyleNameValid(const std::string& name) const;
  virtual void GetNoStyleName(std::string& name) const;
  virtual void GetDefaultStyleName(std::string& name) const;
  virtual void GetUntitledStyleName(std::string& name) const;
  virtual void GetLastUsedStyleName(std::string& name) const;
  virtual void SetLastUsedStyleName(const std::string& name);
  virtual void ApplyLocalizedStringTable(const CStringTable& table);
  // The smallest record id from 20000 on that no style has.
  virtual SInt32 GetUniqueID() const;
  // Reads the older flat style file.
  virtual bool Import(const CFileSpec& file, std::vector<std::string>& names);

  SInt32 GetStyleCount() const { return SInt32(mStyles.size()); }

  // The older flat style file from a stream already opened in the file's
  // byte order: entries are added as Import(file, names) adds them; a
  // damaged entry ends the reading and what was added stays.
  void ImportOlderStream(LStream& in, std::vector<std::string>& names);
  // Reads the styles of a style file (a record database) into the store.
  void ImportStyleFile(const CFileSpec& file, std::vector<std::string>& names);
  // Writes the named styles into a new style file at `file`.
  void ExportStyleFile(const CFileSpec& file, const std::vector<std::string>& names) const;

  // Record type and the Finder type of exported files.
  UInt32 GetRecordType() const { return mRecordType; }
  UInt32 GetFileType() const { return mFileType; }
  // The record id a style is stored under (0 when it is not a style).
  SInt32 GetRecordID(const std::string& name) const;

private:
  void LoadStyles();
  void WriteNames();
  // Adds an object the store does not yet hold under a new record id.
  void AddNew(std::unique_ptr<T> style, std::vector<std::string>* names);

  UInt32 mRecordType;
  UInt32 mFileType;
  CDatabase* mDatabase;
  CStringTable mNames;
  SInt32 mStringListID;
  std::map<std::string, SInt32> mStyleIDMap;
  std::map<std::string, std::unique_ptr<T>> mStyles;
};

// One entry of the older flat style file.
struct SOlderStyleEntry {
  std::string name;
  std::vector<UInt8> settings;   // the settings in the older 'EFCT' form
};

// Reads the entries of the older flat style file from `in` (in the byte
// order the stream has) and hands each to `take` as it is read.  The file
// is outside data: a name shorter than one byte, a length or size that is
// negative or reaches beyond the stream, or a count the stream cannot hold
// ends the reading with a CException; the entries handed out before stay.
template <class F>
void ReadOlderStyleFile(LStream& in, F&& take);

// Not a template: the parts of the older reader that do not depend on the
// caller.
namespace olderstyles {
// Reads the header and answers the count of entries, checked against what
// the stream can hold.
SInt32 ReadHeader(LStream& in);
// Reads one entry.
void ReadEntry(LStream& in, SOlderStyleEntry& entry);
}  // namespace olderstyles

template <class F>
void ReadOlderStyleFile(LStream& in, F&& take) {
  const SInt32 count = olderstyles::ReadHeader(in);
  for (SInt32 i = 0; i < count; ++i) {
    SOlderStyleEntry entry;
    olderstyles::ReadEntry(in, entry);
    take(entry);
  }
}

class CEffectSettings;
extern template class TStyleObj<CEffectSettings>;
