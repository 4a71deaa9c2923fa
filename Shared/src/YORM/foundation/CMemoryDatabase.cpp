/*
 * Open changes state without touching records, Save and Revert are empty, and Close, also run by
 * the destructor, clears before marking closed.
 */
#include "foundation/CMemoryDatabase.h"

CMemoryDatabase::CMemoryDatabase() : CDatabase(LStream::kHostEndian) {}

CMemoryDatabase::~CMemoryDatabase() { CMemoryDatabase::Close(); }

void CMemoryDatabase::Open(Permission permission) {
  if (mOpen) return;
  mOpen = true;
  mPermission = permission;
}

void CMemoryDatabase::Save() {}

void CMemoryDatabase::Revert() {}

void CMemoryDatabase::Revert(UInt32) {}

void CMemoryDatabase::Close() {
  Clear();
  mOpen = false;
}
