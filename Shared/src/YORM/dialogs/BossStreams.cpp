// The boss streams: one 'DBOS' record of the preference database per
// dialog kind, named after the boss's and the container's class ids.
#include <memory>
#include <set>

#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/DialogHost.h"
#include "foundation/CDatabase.h"
#include "foundation/CException.h"
#include "foundation/CSession.h"
#include "foundation/LHandleStream.h"
#include "foundation/StringUtils.h"
#include "foundation/Utilities.h"

namespace {

CDatabase* sOverride = nullptr;
// The ids the name table gives out, kept beside it for the search of a free id.
std::set<SInt32> sUsedIDs;

constexpr UInt32 kRecordType = TSysType(UInt32(kBossStreamType));

CDatabase* Preferences() {
  if (sOverride != nullptr) return sOverride;
  CSession* session = CSession::Instance();
  return session != nullptr ? session->GetPreferenceDatabase() : nullptr;
}

// The record's bytes in their own byte order, with its name read.
std::unique_ptr<LByteStream> ReadRecord(const CDatabase& db, SInt32 id, std::string& name) {
  auto stream = std::make_unique<LByteStream>();
  db.GetData(kRecordType, id, *stream, false);
  stream->SetMarker(0, LStream::kFromStart);
  *stream >> name;
  return stream;
}

}  // namespace

CDatabase* GetBossStreamDatabase() {
  try {
    return Preferences();
  } catch (const CException&) {
    // A session without a preference file has no database to give.
    return nullptr;
  }
}

void SetBossStreamDatabase(CDatabase* database) {
  sOverride = database;
  CDialogBoss::ResetResourceHashMap();
}

void CDialogBoss::ResetResourceHashMap() {
  mResourceHashMap.clear();
  sUsedIDs.clear();
}

std::string CDialogBoss::GetBossStreamResourceName(const CDialogBoss* boss) {
  const CDialogBoss* named = boss != nullptr ? boss : this;
  return util::ResTypeToString(named->GetClassID()) + "-" +
         util::ResTypeToString(named->GetDialogRefClassID());
}

SInt32 CDialogBoss::GetBossStreamResourceID(const std::string& name) const {
  if (mResourceHashMap.empty()) {
    if (CDatabase* db = Preferences()) {
      const SInt32 count = db->GetIDCount(kRecordType);
      for (SInt32 i = 0; i < count; ++i) {
        const SInt32 id = db->GetNthID(kRecordType, i);
        try {
          std::string recordName;
          ReadRecord(*db, id, recordName);
          mResourceHashMap[recordName] = id;
          sUsedIDs.insert(id);
        } catch (const CException&) {
          // A record whose name cannot be read keeps its id taken.
          mResourceHashMap["\x01unreadable-" + std::to_string(id)] = id;
          sUsedIDs.insert(id);
        }
      }
    }
  }
  auto it = mResourceHashMap.find(name);
  if (it != mResourceHashMap.end()) return it->second;
  // The smallest id from 20000 up that no mapped name uses.
  SInt32 candidate = kFirstBossStreamID;
  for (auto it = sUsedIDs.lower_bound(kFirstBossStreamID); it != sUsedIDs.end() && *it == candidate; ++it)
    ++candidate;
  if (candidate > kLastBossStreamID)
    throw CException("CDialogBoss::GetBossStreamResourceID() failed.", 0);
  mResourceHashMap[name] = candidate;
  sUsedIDs.insert(candidate);
  return candidate;
}

void SaveBossStream(CDialogBoss* boss) {
  if (boss == nullptr) return;
  CDatabase* db = Preferences();
  if (db == nullptr) throw CException("SaveBossStream: no preference database", 0);
  LByteStream stream;
  stream.SetMarker(0, LStream::kFromStart);
  const std::string name = boss->GetBossStreamResourceName(boss);
  stream << name;
  boss->Save(stream);
  const SInt32 id = boss->GetBossStreamResourceID(name);
  stream.SetMarker(0, LStream::kFromStart);
  db->PutData(kRecordType, id, stream);
  // The tab lists go with every saved state, so that a tab closed since
  // the last palette save is not reopened from them.
  DialogHost().SaveTabbedWindowList();
  db->Save();
}

LDataStream* RestoreBossStream(CDialogBoss* boss) {
  if (boss == nullptr) return nullptr;
  try {
    CDatabase* db = Preferences();
    if (db == nullptr) return nullptr;
    const std::string name = boss->GetBossStreamResourceName(boss);
    const SInt32 count = db->GetIDCount(kRecordType);
    for (SInt32 i = 0; i < count; ++i) {
      const SInt32 id = db->GetNthID(kRecordType, i);
      std::string recordName;
      std::unique_ptr<LByteStream> record;
      try {
        record = ReadRecord(*db, id, recordName);
      } catch (const CException&) {
        continue;
      }
      if (recordName != name) continue;
      const SInt32 left = record->GetLength() - record->GetMarker();
      auto* state = new LDataStream(left, record->GetEndian());
      if (left > 0) record->ReadData(state->GetBuffer(), left);
      state->SetMarker(0, LStream::kFromStart);
      return state;
    }
  } catch (...) {
  }
  return nullptr;
}

void DeleteBossStream(CDialogBoss* boss) {
  if (boss == nullptr) return;
  CDatabase* db = Preferences();
  if (db == nullptr) return;
  const std::string name = boss->GetBossStreamResourceName(boss);
  const SInt32 count = db->GetIDCount(kRecordType);
  for (SInt32 i = 0; i < count; ++i) {
    const SInt32 id = db->GetNthID(kRecordType, i);
    std::string recordName;
    try {
      ReadRecord(*db, id, recordName);
    } catch (const CException&) {
      continue;
    }
    if (recordName == name) {
      db->DeleteData(kRecordType, id);
      break;
    }
  }
  db->Save();
}
