/*
 * Keeps records in memory as byte streams in one map, and tracks separately which keys are listed,
 * dirty or deleted. The database class joins the two: storing serializes an object into a stream,
 * hands it to the cache, then lists the key and marks it dirty. Reads take the stream from the
 * cache, while counting and indexing ask only the journal. The two halves do not know of each
 * other, so code that changes one must keep the other in step.
 */
#include "foundation/CDatabase.h"

#include <iterator>
#include <vector>

#include "foundation/CException.h"
#include "foundation/Utilities.h"

// ---------------------------------------------------------------------------
// CDataCache

CDataCache::CDataCache() = default;

CDataCache::~CDataCache() = default;

void CDataCache::read(LStream&) { throw CException("CDataCache::read() not implemented", 0); }

void CDataCache::write(LStream&) const {
  throw CException("CDataCache::write() not implemented", 0);
}

void CDataCache::Clear() { mRecords.clear(); }

void CDataCache::Clear(UInt32 type) {
  // Keys sort by type, then id, so the smallest possible id finds the start of the type's run.
  // With keys (5,-2), (5,7) and (6,1), clearing type 5 starts at (5,-2) and stops at (6,1).
  auto first = mRecords.lower_bound(TDatabaseKey(type, INT32_MIN));
  auto last = first;
  while (last != mRecords.end() && last->first.first == type) ++last;
  mRecords.erase(first, last);
}

void CDataCache::PutData(const TDatabaseKey& key, LHandleStream* stream) {
  // Ownership is taken before the map is touched, so the stream is still deleted if inserting the
  // key throws.
  std::unique_ptr<LHandleStream> owned(stream);
  mRecords[key] = std::move(owned);
}

bool CDataCache::GetData(const TDatabaseKey& key, LHandleStream** out) const {
  auto it = mRecords.find(key);
  if (it == mRecords.end() || !it->second) return false;
  // Each lookup rewinds the shared stream, so a position left by an earlier reader is lost. A null
  // `out` still gives the answer.
  it->second->SetMarker(0, LStream::kFromStart);
  if (out) *out = it->second.get();
  return true;
}

void CDataCache::DeleteData(const TDatabaseKey& key) { mRecords.erase(key); }

// ---------------------------------------------------------------------------
// CDataJournal

CDataJournal::CDataJournal() = default;

CDataJournal::~CDataJournal() = default;

SInt32 CDataJournal::GetTypeCount() const { return SInt32(mIDs.size()); }

UInt32 CDataJournal::GetNthType(SInt32 n) const {
  // The sign is tested first because a negative n cast to size_t would become a huge index.
  if (n < 0 || size_t(n) >= mIDs.size())
    throw CException("CDataJournal::GetNthType(): index out of range", n);
  return std::next(mIDs.begin(), n)->first;
}

SInt32 CDataJournal::GetIDCount(UInt32 type) const {
  auto it = mIDs.find(type);
  return it == mIDs.end() ? 0 : SInt32(it->second.size());
}

SInt32 CDataJournal::GetNthID(UInt32 type, SInt32 n) const {
  auto it = mIDs.find(type);
  // The 0 given for an absent type can also be a real id; GetIDCount tells the two cases apart.
  if (it == mIDs.end()) return 0;
  if (n < 0 || size_t(n) >= it->second.size())
    throw CException("CDataJournal::GetNthID(): index out of range", n);
  return *std::next(it->second.begin(), n);
}

void CDataJournal::AddEntry(const TDatabaseKey& key) {
  mIDs[key.first].insert(key.second);
  // Listing a key again cancels an earlier deletion, which keeps the listed and deleted sets
  // apart.
  mDirty.erase(key);
  mDeleted.erase(key);
}

void CDataJournal::DeleteEntry(const TDatabaseKey& key) {
  // A key that was never listed leaves no deletion mark.
  if (!Exists(key)) return;
  mDeleted.insert(key);
  mDirty.erase(key);
  auto it = mIDs.find(key.first);
  if (it == mIDs.end()) return;
  it->second.erase(key.second);
  // An empty type must go, or GetTypeCount and GetNthType would still report it.
  if (it->second.empty()) mIDs.erase(it);
}

bool CDataJournal::Exists(const TDatabaseKey& key) const { return Exists(key.first, key.second); }

bool CDataJournal::Exists(UInt32 type, SInt32 id) const {
  auto it = mIDs.find(type);
  return it != mIDs.end() && it->second.count(id) != 0;
}

void CDataJournal::SetDirty(const TDatabaseKey& key, bool dirty) {
  if (!Exists(key)) throw CException("CDataJournal::SetDirty() - JournalEntry not found", 0);
  if (dirty)
    mDirty.insert(key);
  else
    mDirty.erase(key);
}

bool CDataJournal::IsDirty(const TDatabaseKey& key) const {
  if (!Exists(key)) throw CException("CDataJournal::IsDirty() - JournalEntry not found", 0);
  return mDirty.count(key) != 0;
}

bool CDataJournal::IsDeleted(const TDatabaseKey& key) const {
  const bool deleted = mDeleted.count(key) != 0;
  if (Exists(key)) {
    // AddEntry and DeleteEntry never leave a key both listed and deleted, so finding both means
    // the journal is inconsistent.
    if (deleted)
      throw CException("CDataJournal::IsDeleted() - JournalEntry should not have been found", 0);
    return false;
  }
  return deleted;
}

void CDataJournal::Clear() {
  mIDs.clear();
  mDirty.clear();
  mDeleted.clear();
}

void CDataJournal::Clear(UInt32 type) {
  // Uses the same ordered range as the cache's Clear by type. Deletion marks of the type are
  // forgotten too, whereas DeleteEntry adds one.
  auto eraseType = [type](std::set<TDatabaseKey>& keys) {
    auto first = keys.lower_bound(TDatabaseKey(type, INT32_MIN));
    auto last = first;
    while (last != keys.end() && last->first == type) ++last;
    keys.erase(first, last);
  };
  eraseType(mDirty);
  eraseType(mDeleted);
  mIDs.erase(type);
}

void CDataJournal::ClearDirty() { mDirty.clear(); }

void CDataJournal::ClearDeleted() { mDeleted.clear(); }

void CDataJournal::GetDirtyEntrySet(std::set<TDatabaseKey>& out) const { out = mDirty; }

void CDataJournal::GetDeletedEntrySet(std::set<TDatabaseKey>& out) const { out = mDeleted; }

// ---------------------------------------------------------------------------
// CDatabase

namespace {
// 'isty' as a plain code (its bytes in memory read y, t, s, i) and as the
// converted code that the database keys records by.
constexpr UInt32 kPlainIsty = 0x69737479;
constexpr UInt32 kConvertedIsty = TSysType(kPlainIsty);
}  // namespace

// Starts read-only, so PutData throws until a derived class changes mPermission.
CDatabase::CDatabase(LStream::Endian format)
    : mOpen(false), mPermission(kReadOnly), mEndian(format) {}

CDatabase::~CDatabase() = default;

void CDatabase::Clear() {
  CDataCache::Clear();
  CDataJournal::Clear();
}

void CDatabase::Clear(UInt32 type) {
  CDataCache::Clear(type);
  CDataJournal::Clear(type);
}

bool CDatabase::IsReadOnly() const { return mPermission == kReadOnly; }

SInt32 CDatabase::GetTypeCount() const { return CDataJournal::GetTypeCount(); }

UInt32 CDatabase::GetNthType(SInt32 n) const { return CDataJournal::GetNthType(n); }

SInt32 CDatabase::GetIDCount(UInt32 type) const { return CDataJournal::GetIDCount(type); }

SInt32 CDatabase::GetNthID(UInt32 type, SInt32 n) const { return CDataJournal::GetNthID(type, n); }

bool CDatabase::Exists(UInt32 type, SInt32 id) const { return CDataJournal::Exists(type, id); }

bool CDatabase::Exists(const TDatabaseKey& key) const { return CDataJournal::Exists(key); }

void CDatabase::PutData(UInt32 type, SInt32 id, LStreamable& object) {
  if (IsReadOnly()) throw CException("CDatabase::PutData() - DataBase is kReadOnly", 0);
  // The object is written before anything is stored, so that a failing
  // write leaves the database as it was.
  auto stream = std::make_unique<LHandleStream>(mEndian);
  *stream << object;
  stream->SetMarker(0, LStream::kFromStart);
  // A record given under the plain code is stored under the converted one, so lookups must pass
  // the converted code.
  if (type == kPlainIsty) type = kConvertedIsty;
  const TDatabaseKey key(type, id);
  // The qualified name matters: the override in this class for a key and a stream deletes the
  // stream instead of storing it.
  CDataCache::PutData(key, stream.release());
  // AddEntry must precede SetDirty, which throws for an unlisted key; the reverse order would also
  // lose the mark, since AddEntry clears it.
  AddEntry(key);
  SetDirty(key, true);
}

LHandleStream& CDatabase::GetData(UInt32 type, SInt32 id) const {
  LHandleStream* stream = nullptr;
  if (!CDataCache::GetData(TDatabaseKey(type, id), &stream) || !stream)
    throw CException("CDatabase::GetData - The resource was not found in the database.", 0);
  return *stream;
}

void CDatabase::GetData(UInt32 type, SInt32 id, LStreamable& object, bool forceEndian,
                        LStream::Endian endian) const {
  LHandleStream& record = GetData(type, id);
  if (forceEndian) record.SetEndian(endian);
  record >> object;
}

void CDatabase::GetDataByIndex(UInt32 type, SInt32 index, LStreamable& object) const {
  // An absent type yields id 0 here, and the cache lookup then normally fails and throws; a bad
  // index throws inside GetNthID.
  const SInt32 id = GetNthID(type, index);
  LHandleStream* stream = nullptr;
  if (!CDataCache::GetData(TDatabaseKey(type, id), &stream) || !stream)
    throw CException("CDatabase::GetDataByIndex - The resource was not found in the database.", 0);
  *stream >> object;
}

void CDatabase::DeleteData(UInt32 type) {
  // The ids are copied first because each deletion shifts the later indexes. With ids 1, 2, 3,
  // deleting index 0 moves 2 into its place, and going on to index 1 would skip it.
  std::vector<SInt32> ids;
  const SInt32 count = GetIDCount(type);
  ids.reserve(size_t(count));
  for (SInt32 i = 0; i < count; ++i) ids.push_back(GetNthID(type, i));
  for (SInt32 id : ids) DeleteData(type, id);
}

void CDatabase::DeleteData(UInt32 type, SInt32 id) {
  const TDatabaseKey key(type, id);
  CDataCache::DeleteData(key);
  DeleteEntry(key);
}

void CDatabase::ClearDirty() {
  // The streams are dropped while the dirty set still names them. Afterwards GetData(type, id)
  // throws for these keys until a stream is stored again, although Exists still answers true.
  std::set<TDatabaseKey> dirty;
  GetDirtyEntrySet(dirty);
  for (const TDatabaseKey& key : dirty) CDataCache::DeleteData(key);
  CDataJournal::ClearDirty();
}

void CDatabase::ClearDeleted() { CDataJournal::ClearDeleted(); }

// Touches only the cache; the caller must also call AddEntry for the key to be listed.
void CDatabase::CacheStore(const TDatabaseKey& key, std::unique_ptr<LHandleStream> stream) {
  CDataCache::PutData(key, stream.release());
}

bool CDatabase::CacheFind(const TDatabaseKey& key, LHandleStream** out) const {
  return CDataCache::GetData(key, out);
}

void CDatabase::CacheDrop(const TDatabaseKey& key) { CDataCache::DeleteData(key); }

// Qualified so that only the cache is emptied; a plain Clear() would dispatch to the override that
// empties the journal as well.
void CDatabase::CacheClear() { CDataCache::Clear(); }

void CDatabase::PutData(const TDatabaseKey&, LHandleStream* stream) { delete stream; }

bool CDatabase::GetData(const TDatabaseKey&, LHandleStream**) const { return false; }

void CDatabase::DeleteData(const TDatabaseKey&) {}
