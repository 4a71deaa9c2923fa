// A record database kept in memory only.  Its records are written in host
// byte order (little-endian here); it forgets everything when it is closed.
#pragma once

#include "foundation/CDatabase.h"

class CMemoryDatabase : public CDatabase {
public:
  CMemoryDatabase();
  // Closes the database.
  ~CMemoryDatabase() override;

  // Marks a closed database open with the permission; an open one keeps
  // the permission it has.
  void Open(Permission permission) override;
  // Nothing to write or read again: these do nothing.
  void Save() override;
  void Revert() override;
  void Revert(UInt32 type) override;
  // Forgets every record and the journal, and marks the database closed.
  void Close() override;
};
