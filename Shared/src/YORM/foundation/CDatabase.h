// The record database: records keyed by (type, id), each a byte stream
// holding one streamable object.  CDatabase keeps the records in memory (its
// record cache) together with a journal of the ids present for each type and
// of the keys changed or deleted since the backing store was last written.
// Where the records live besides memory is decided by the kinds derived from
// it (memory only, one file of its own format, a resource file).
//
// A type is a 32-bit four-character code, normally passed through TSysType
// so that its bytes in memory spell the code; types are ordered as unsigned
// 32-bit values.  An id is a signed 32-bit value.
//
// The cache and the journal are private bases: in a class derived from
// CDatabase the name LStreamable is written ::LStreamable, because the
// private base's own name for it is out of reach there.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

// A record's key: (type, id), compared by type first, then by id.
typedef std::pair<UInt32, SInt32> TDatabaseKey;

// The records in memory: one owned byte stream per key.
class CDataCache : public LStreamable {
public:
  CDataCache();
  CDataCache(const CDataCache&) = delete;
  CDataCache& operator=(const CDataCache&) = delete;
  // Deletes every record stream.
  ~CDataCache() override;

  // A cache has no streamed form: both throw.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // Deletes every record stream, or those of one type.
  virtual void Clear();
  virtual void Clear(UInt32 type);
  // Stores `stream` under the key (the cache owns it from now on), deleting
  // the stream stored there before.
  virtual void PutData(const TDatabaseKey& key, LHandleStream* stream);
  // When the key has a stream: rewinds it, hands it out (still owned by the
  // cache) and answers true; otherwise answers false.
  virtual bool GetData(const TDatabaseKey& key, LHandleStream** out) const;
  // Deletes the stream under the key, if any.
  virtual void DeleteData(const TDatabaseKey& key);

private:
  std::map<TDatabaseKey, std::unique_ptr<LHandleStream>> mRecords;
};

// Which ids exist for each type, and which keys were written or deleted
// since the backing store last saw them.
class CDataJournal {
public:
  CDataJournal();
  virtual ~CDataJournal();

  // Listing: types in ascending order, ids of a type in ascending order.
  virtual SInt32 GetTypeCount() const;
  // The n-th type (from 0); out of range throws with code n.
  virtual UInt32 GetNthType(SInt32 n) const;
  // Number of ids of a type (0 for an absent type).
  virtual SInt32 GetIDCount(UInt32 type) const;
  // The n-th id (from 0) of a type; an absent type answers 0, an index out
  // of range throws with code n.
  virtual SInt32 GetNthID(UInt32 type, SInt32 n) const;

  // Lists the key; it is then neither dirty nor deleted.
  virtual void AddEntry(const TDatabaseKey& key);
  // For a listed key: marks it deleted (not dirty) and takes it off the
  // list (and its type, when that was its last id).  An absent key changes
  // nothing.
  virtual void DeleteEntry(const TDatabaseKey& key);
  virtual bool Exists(const TDatabaseKey& key) const;
  virtual bool Exists(UInt32 type, SInt32 id) const;
  // Dirty state of a listed key; an absent key throws.
  virtual void SetDirty(const TDatabaseKey& key, bool dirty);
  virtual bool IsDirty(const TDatabaseKey& key) const;
  // Whether an absent key was deleted; a listed key answers false (and
  // throws if it is also marked deleted, which would be an inconsistency).
  virtual bool IsDeleted(const TDatabaseKey& key) const;
  // Empties the list and both sets, or forgets one type in all three.
  virtual void Clear();
  virtual void Clear(UInt32 type);
  virtual void ClearDirty();
  virtual void ClearDeleted();
  virtual void GetDirtyEntrySet(std::set<TDatabaseKey>& out) const;
  virtual void GetDeletedEntrySet(std::set<TDatabaseKey>& out) const;

private:
  std::map<UInt32, std::set<SInt32>> mIDs;
  std::set<TDatabaseKey> mDirty;
  std::set<TDatabaseKey> mDeleted;
};

class CDatabase : private CDataCache, private CDataJournal {
public:
  enum Permission : SInt32 { kReadOnly = 0, kReadWrite = 1 };

  // An empty, closed database (permission read-only) whose new records are
  // written in `format`.
  explicit CDatabase(LStream::Endian format);
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;
  ~CDatabase() override;

  // Empties the cache and the journal, or forgets one type in both.
  void Clear() override;
  void Clear(UInt32 type) override;

  // Defined by each kind of database.
  virtual void Open(Permission permission) = 0;
  virtual void Save() = 0;
  virtual void Revert() = 0;
  virtual void Revert(UInt32 type) = 0;
  virtual void Close() = 0;

  virtual bool IsReadOnly() const;
  SInt32 GetTypeCount() const override;
  UInt32 GetNthType(SInt32 n) const override;
  SInt32 GetIDCount(UInt32 type) const override;
  SInt32 GetNthID(UInt32 type, SInt32 n) const override;
  bool Exists(UInt32 type, SInt32 id) const override;

  // Writes `object` into a new record in the database's byte order and
  // stores it under (type, id), replacing the record there; the key becomes
  // listed and dirty.  A read-only database throws.
  virtual void PutData(UInt32 type, SInt32 id, LStreamable& object);
  // The stored record itself (still owned by the database), rewound; a
  // missing record throws.
  LHandleStream& GetData(UInt32 type, SInt32 id) const;
  // Reads `object` from the start of the record.  With `forceEndian` the
  // record is first given the byte order `endian` (and keeps it).
  virtual void GetData(UInt32 type, SInt32 id, LStreamable& object, bool forceEndian = false,
                       LStream::Endian endian = LStream::kBigEndian) const;
  // Reads `object` from the record of the index-th id of the type, in its
  // stored byte order.
  virtual void GetDataByIndex(UInt32 type, SInt32 index, LStreamable& object) const;
  // Deletes every record of a type, or one record (whatever the permission).
  virtual void DeleteData(UInt32 type);
  virtual void DeleteData(UInt32 type, SInt32 id);
  // Drops the cached records of every dirty key (the backing store has the
  // stored form) and empties the dirty set; the ids stay listed.
  void ClearDirty() override;
  void ClearDeleted() override;

  // The journal's view of one key.
  bool Exists(const TDatabaseKey& key) const override;
  using CDataJournal::GetDeletedEntrySet;
  using CDataJournal::GetDirtyEntrySet;
  using CDataJournal::IsDeleted;
  using CDataJournal::IsDirty;

  bool IsOpen() const { return mOpen; }
  Permission GetPermission() const { return mPermission; }
  LStream::Endian GetEndian() const { return mEndian; }

protected:
  // The journal, for the kinds of database.
  using CDataJournal::AddEntry;
  using CDataJournal::DeleteEntry;
  using CDataJournal::SetDirty;
  // The cache, for the kinds of database (the cache's own virtual record
  // operations are closed off below, so these reach it by name).
  void CacheStore(const TDatabaseKey& key, std::unique_ptr<LHandleStream> stream);
  bool CacheFind(const TDatabaseKey& key, LHandleStream** out) const;
  void CacheDrop(const TDatabaseKey& key);
  void CacheClear();

  bool mOpen;
  Permission mPermission;
  LStream::Endian mEndian;

  // The cache's own record operations are not part of the database's
  // interface (it reaches its cache directly): these do nothing, except that
  // a stream handed in is deleted, as the cache would own it.
  void PutData(const TDatabaseKey& key, LHandleStream* stream) override;
  bool GetData(const TDatabaseKey& key, LHandleStream** out) const override;
  void DeleteData(const TDatabaseKey& key) override;
};
