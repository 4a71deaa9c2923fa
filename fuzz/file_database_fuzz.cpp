// The record-database file: the input is written to a temporary file that
// a CFileDatabase opens (read-write, the file exists).  Every record listed
// is fetched by key and by index and read as a string list, the record most
// often kept; then one type is read again from the file.  A damaged file may
// refuse to open, with one of the system's exceptions.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/CFileDatabase.h"
#include "foundation/CStringTable.h"

namespace {

const char kFileName[] = "fuzz.db";

void ReadEveryRecord(CFileDatabase& db) {
  const SInt32 types = db.GetTypeCount();
  kfuzz::Require(types >= 0, "a negative type count");
  for (SInt32 t = 0; t < types; ++t) {
    const UInt32 type = db.GetNthType(t);
    const SInt32 ids = db.GetIDCount(type);
    kfuzz::Require(ids >= 1, "a listed type without records");
    for (SInt32 i = 0; i < ids; ++i) {
      const SInt32 id = db.GetNthID(type, i);
      kfuzz::Require(db.Exists(type, id), "a listed record does not exist");
      LHandleStream& record = db.GetData(type, id);
      kfuzz::Require(record.GetMarker() == 0, "a record is not handed out rewound");
      CStringTable table;
      try {
        db.GetData(type, id, table);
      } catch (const CException&) {
      }
      CStringTable byIndex;
      try {
        db.GetDataByIndex(type, i, byIndex);
      } catch (const CException&) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  const FSSpec spec = kfuzz::WriteTempFile(kFileName, data, size);
  CFileDatabase db(spec);
  try {
    db.Open(CDatabase::kReadWrite);
  } catch (const CException&) {
    db.Close();
    return 0;
  }
  kfuzz::Require(db.IsOpen(), "Open answered without opening");
  ReadEveryRecord(db);
  if (db.GetTypeCount() > 0) {
    try {
      db.Revert(db.GetNthType(0));
    } catch (const CException&) {
      kfuzz::Require(false, "reading again a type that was read once failed");
    }
    ReadEveryRecord(db);
  }
  db.Close();
  return 0;
}
