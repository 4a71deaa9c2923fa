// A record database kept in one file of its own format.  The whole file is
// read into memory when the database is opened and written in full when it
// is saved.  Every number of the file is big-endian:
//
//   0   4   version (1 when written, ignored when read)
//   4   4   N, the number of records (all types together)
//   8       N records, back to back, each:
//             4  the type's four bytes as they lie in memory ("PREF")
//             4  id
//             4  record version (1 when written, ignored when read)
//             4  byte order in which the record's contents were written
//             4  n, size of the contents
//             n  the contents
//
// Records are written type by type in ascending order of the 32-bit type,
// within a type by ascending id; the reader takes any order.
//
// A save never writes over the file in place: the new contents go to a
// temporary file beside it, which then replaces the old file in one step, so
// that a save that fails (disk full, a crash) leaves the old file whole.
#pragma once

#include <memory>

#include "foundation/CDatabase.h"
#include "foundation/LFileStream.h"
#include "toolbox/Files.h"

class CFileDatabase : public CDatabase {
public:
  // A closed, empty database for the file; the file is not touched.
  explicit CFileDatabase(const FSSpec& spec);
  // A closed, empty database for the same file.
  CFileDatabase(const CFileDatabase& other);
  CFileDatabase& operator=(const CFileDatabase&) = delete;
  // Closes the file if it is open.  Nothing is saved.
  ~CFileDatabase() override;

  // Opens the file (creating an empty one, type and creator '????', when it
  // is missing) read-only (0) or read-write (1) and reads every record.  An
  // open database stays as it is.  A file that cannot be opened leaves the
  // database closed; a file that ends early leaves it open with the records
  // read before the damage.
  void Open(Permission permission) override;
  // Writes every record to the file.  A read-only database writes nothing.
  // The file keeps its Finder type, creator and flags.  A failing save
  // throws and leaves the file as it was; the database keeps its records,
  // and the dirty and deleted sets are left as they were either way.
  void Save() override;
  // Drops every record (or those of one type) and reads the file again.  A
  // read-only database keeps what it holds.
  void Revert() override;
  void Revert(UInt32 type) override;
  // Closes the file; the records and the journal stay in memory.
  void Close() override;

  // Reads every record of the file into the database, or only those of one
  // type.
  void ConductDatabaseInventory();
  void ConductDatabaseInventory(UInt32 type);

  const FSSpec& GetFileSpec() const { return mSpec; }

private:
  void Inventory(bool oneType, UInt32 type);
  // Writes the whole database into an open stream.
  void WriteContents(LStream& out) const;

  FSSpec mSpec;
  std::unique_ptr<LFileStream> mFileStream;
};
