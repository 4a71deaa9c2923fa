// The session: the one process-wide object that knows where the module lives
// and hands every part of the system its two databases.
//
//   session database     a memory database holding the module's own
//                        resources for the current language, keyed by
//                        TSysType(resource type) and resource id; for a
//                        language L from 1 to 99 the resource 100n + L of a
//                        type stands in for the resource 100n of that type.
//   preference database  the module's preference file, a record database
//                        file in the host's preferences folder.
//
// CSession is the abstract session with the process-wide instance; the
// module's own session is COrvellSession, made by CreateSessionFactory.
// The session keeps owning the databases it hands out.
#pragma once

#include <memory>

#include "foundation/CFileDatabase.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMemoryDatabase.h"
#include "toolbox/MacTypes.h"

class CDatabase;

class CSession {
public:
  // The process-wide session, made by CreateSessionFactory on first use.
  // It lives until the process ends.
  static CSession* Instance();

  CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;
  // Closes and deletes the session database.  The preference database is
  // deleted without being saved (saving it is its users' business).
  virtual ~CSession();

  // The module's own file.
  virtual CFileSpec GetSessionFileSpec() const = 0;
  // The module's resource file.
  virtual CFileSpec GetSessionResourceFileSpec() const = 0;
  // The preference file (empty until the preference database is made).
  virtual const CFileSpec& GetSessionPreferencesFileSpec() const = 0;
  virtual CFileSpec GetSessionEnglishResourceFileSpec() const = 0;
  virtual CFileSpec GetSessionLocalizedResourceFileSpec() const = 0;
  // Each database is made on first use and kept from then on.
  virtual CDatabase* GetSessionDatabase() = 0;
  virtual CDatabase* GetPreferenceDatabase() = 0;

  // The host language chosen for the module's resources: 1 to 99 select
  // localised resources, anything else none.
  virtual SInt32 GetLanguageID() const;
  virtual void SetLanguageID(SInt32 id);
  // Whether the module's resource file has a localised resource of this
  // plain resource type and id that stands in for another in the session
  // database of the current language.
  virtual bool LocalizedResourceExists(UInt32 type, SInt32 id) const = 0;

protected:
  std::unique_ptr<CMemoryDatabase> mSessionDatabase;
  std::unique_ptr<CFileDatabase> mPreferenceDatabase;
  SInt32 mLanguageID;

private:
  static CSession* mSession;
};

// Makes the module's session (a COrvellSession); the caller owns it.
std::unique_ptr<CSession> CreateSessionFactory();
