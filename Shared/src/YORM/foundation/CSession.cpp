#include "foundation/CSession.h"

CSession* CSession::mSession = nullptr;

CSession* CSession::Instance() {
  // Made once and never deleted: the session lives as long as the process.
  if (mSession == nullptr) mSession = CreateSessionFactory().release();
  return mSession;
}

CSession::CSession() : mLanguageID(0) {}

CSession::~CSession() {
  if (mSessionDatabase) mSessionDatabase->Close();
  mSessionDatabase.reset();
  // Deleting the preference database closes its file without writing it.
  mPreferenceDatabase.reset();
}

SInt32 CSession::GetLanguageID() const { return mLanguageID; }

void CSession::SetLanguageID(SInt32 id) { mLanguageID = id; }
