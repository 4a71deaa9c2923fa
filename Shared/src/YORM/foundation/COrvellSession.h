// The module's session.  It finds the module's bundle and the resource file
// inside it, copies the module's resources for the current language into the
// session database, and keeps the preference file in the host's preferences
// folder.
//
// Finding the module.  The host makes the module's resource file current
// when it loads the module; the host interface keeps that file's reference
// in initialqzresfnum.  The module's file is the bundle that holds that
// resource file two folder levels down ("X.bundle/Contents/Resources/X.rsrc");
// when the folder three levels up is not a bundle, the resource file itself
// is the module's file.  When the reference names no open file, the module's
// bundle is looked up by its identifier among the bundles the process has
// open or loaded (kModuleBundleIdentifier, the CFBundleIdentifier of the
// bundle's Info.plist).  The resource file is the bundle's first resource
// with the extension "rsrc".
//
// Byte order of the session database.  Resources are stored big-endian.
// Their copies hold the bytes as stored and are marked host order, except
// that the count of a string list ('STR#') is put into host order, as the
// platform's resource loading does for string lists; so string lists read
// right in their stored order (CStringTable read with the record's own byte
// order), while the module's records of its own ('TBWL', 'DBOS') are read
// with big-endian order forced.
//
// The preference file takes the module file's name with the extension
// ".prf", lies in the preferences folder (FindFolder) and has the Finder
// type 'VDTA' and creator 'ZVG3'.
#pragma once

#include <memory>

#include "foundation/CDatabase.h"
#include "foundation/CFileSpec.h"
#include "foundation/CResourceFileDatabase.h"
#include "foundation/CSession.h"
#include "toolbox/MacTypes.h"

// The resource file that was current in the host when it loaded the module.
// The host interface stores it at loading; 0 (the system file) until then.
extern SInt16 initialqzresfnum;

// The bundle identifier by which the module's bundle is found when the
// host's resource file reference names no open file.
constexpr const char* kModuleBundleIdentifier = "com.zelvo.orvell.Kelvane";

// Finder type and creator of the preference file.
constexpr UInt32 kPreferenceFileType = 'VDTA';
constexpr UInt32 kPreferenceFileCreator = 'ZVG3';

class COrvellSession : public CSession {
public:
  // No databases, an empty preference FSSpec, language 0.
  COrvellSession();
  // Closes and deletes the session database and the resource-file
  // database; the preference database is deleted without being saved.
  ~COrvellSession() override;

  // The module's bundle (or its resource file when that lies in no
  // bundle); an empty FSSpec when the module cannot be found.
  CFileSpec GetSessionFileSpec() const override;
  // The module's resource file.  Its first success also opens the
  // resource-file database over it, read-only.  Throws
  // "COrvellSession::GetSessionResourceFileSpec() does not exist." when
  // there is no such file; failures to open it propagate.
  CFileSpec GetSessionResourceFileSpec() const override;
  const CFileSpec& GetSessionPreferencesFileSpec() const override;
  // Both answer GetSessionFileSpec().
  CFileSpec GetSessionEnglishResourceFileSpec() const override;
  CFileSpec GetSessionLocalizedResourceFileSpec() const override;

  // The module's resources for the current language, built on first use.
  // A build that fails (no resource file, a resource that cannot be read)
  // throws and keeps nothing, so that the next call tries again.
  CDatabase* GetSessionDatabase() override;
  // The preference file, opened read-write (created when missing) on first
  // use.  Without a preferences folder it throws "qzutil::GetZelvo-
  // PreferencesFolderSpec failed in COrvellSession::GetPreferenceDatabase"
  // and keeps nothing.
  CDatabase* GetPreferenceDatabase() override;

  // Stores the language and drops the session database, which is built
  // again for the new language on its next use.
  void SetLanguageID(SInt32 id) override;
  bool LocalizedResourceExists(UInt32 type, SInt32 id) const override;

  // The resource-file database over the module's resource file (null until
  // GetSessionResourceFileSpec has succeeded).
  CResourceFileDatabase* GetResourceFileDatabase() const { return mResourceFileDatabase.get(); }

private:
  // Copies the resources of the resource file into the session database.
  void BuildSessionDatabase();

  CFileSpec mPreferencesFileSpec;
  mutable std::unique_ptr<CResourceFileDatabase> mResourceFileDatabase;
  // The localised resources that stand in for others: (plain type, own id).
  CDataJournal mLocalizedEntries;
};
