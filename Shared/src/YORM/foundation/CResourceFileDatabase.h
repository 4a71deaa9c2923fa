// A resource file seen as a record database: the record type is the
// resource type (a plain four-character code, as the Resource Manager
// reports it) and the id the resource id.  Opening lists the resources
// without reading them; a record that is asked for and not held in memory is
// read straight from the file; Save writes changed and deleted records back
// into the file.  Records are held in host byte order.
//
// Every operation leaves the process's current resource file and resource
// loading as it found them.
#pragma once

#include "foundation/CDatabase.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"

class CResourceFileDatabase : public CDatabase {
public:
  // Closed and empty; the file is not touched.  With `resourceFork` the
  // file's resource fork is used (and given one when it has none);
  // otherwise a resource file in either fork.
  CResourceFileDatabase(const FSSpec& spec, bool resourceFork);
  // Releases the fields only: the owner calls Close first.
  ~CResourceFileDatabase() override;

  using CDatabase::Clear;
  void Clear() override;
  // Opens the file as a resource file (creating it when missing), read-only
  // (0) or read-write (1), and lists its resources.  A folder is taken as a
  // package: the resource file of the bundle it holds is opened.  Failures
  // throw with the platform's code and leave the database closed.
  void Open(Permission permission) override;
  // Writes the dirty records into the file (adding resources it lacks),
  // removes the deleted ones and updates the file; then drops the cached
  // records and empties the dirty and deleted sets.  A read-only database
  // writes nothing.  A failure throws and keeps the cached records and both
  // sets, so that nothing is lost and the save can be tried again.
  void Save() override;
  // Drops every record (or those of one type) and lists the file again.
  void Revert() override;
  void Revert(UInt32 type) override;
  // Forgets the records and the journal and closes the file, unless it was
  // already open in the process before Open.
  void Close() override;

  bool Exists(UInt32 type, SInt32 id) const override;
  bool Exists(const TDatabaseKey& key) const override;
  // The cached record (see CDatabase).
  LHandleStream& GetData(UInt32 type, SInt32 id) const { return CDatabase::GetData(type, id); }
  // Reads the object from the cached record, or else straight from the
  // resource.  The byte-order arguments have no effect here: a record is
  // read in the order it is held in, resources in host order.
  void GetData(UInt32 type, SInt32 id, ::LStreamable& object, bool forceEndian = false,
               LStream::Endian endian = LStream::kBigEndian) const override;
  // As CDatabase's, falling back to the resource of the index-th id.
  void GetDataByIndex(UInt32 type, SInt32 index, ::LStreamable& object) const override;

  // Lists every resource of the file (or of one type) in the journal
  // without reading any resource data.
  void ConductDatabaseInventory();
  void ConductDatabaseInventory(UInt32 type);

  ResFileRefNum GetResFileRef() const { return mRefNum; }
  bool WasAlreadyOpen() const { return mWasOpen; }

private:
  // The other forms stay as CDatabase has them.
  using CDatabase::GetData;
  void Inventory(bool oneType, UInt32 type);
  // Reads the object from the resource; false when the file has no such
  // resource.
  bool ReadResource(UInt32 type, SInt32 id, ::LStreamable& object) const;
  // Writes the dirty records and removes the deleted ones: noErr or the
  // first error.
  OSErr WriteChanges(const std::set<TDatabaseKey>& dirty, const std::set<TDatabaseKey>& deleted);

  FSSpec mSpec;
  bool mWasOpen;
  ResFileRefNum mRefNum;
  bool mResourceFork;
};
