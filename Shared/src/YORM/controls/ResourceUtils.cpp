#include "controls/ResourceUtils.h"

#include <exception>

#include "foundation/COrvellSession.h"
#include "foundation/CSession.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "toolbox/Resources.h"

namespace {

bool FitsResID(SInt32 id) { return id >= -32768 && id <= 32767; }

// The reference number of the session's resource file, 0 when it is not
// open.
SInt16 SessionResourceFile(CSession& session) {
  session.GetSessionResourceFileSpec();  // opens it on first use
  const auto* orvell = dynamic_cast<const COrvellSession*>(&session);
  if (orvell == nullptr || orvell->GetResourceFileDatabase() == nullptr) return 0;
  return orvell->GetResourceFileDatabase()->GetResFileRef();
}

}  // namespace

namespace ResourceUtils {

SInt16 FindLocalizedResourceRefContaining(UInt32 type, SInt32& id) {
  try {
    CSession* session = CSession::Instance();
    if (session == nullptr) return 0;
    // The session learns which localised resources exist while it builds
    // its database for the language.
    CDatabase* database = session->GetSessionDatabase();
    SInt32 used = id;
    const SInt32 language = session->GetLanguageID();
    bool found = false;
    if (language > 0 && id % 100 == 0 && session->LocalizedResourceExists(type, id + language)) {
      used = id + language;
      found = true;
    }
    if (!found && (database == nullptr || !database->Exists(TSysType(type), id))) return 0;
    if (!FitsResID(used)) return 0;
    const SInt16 file = SessionResourceFile(*session);
    if (file == 0) return 0;
    // Looked up in the session's file alone, without reading its data.
    const CSaveResFile restore(file);
    SetResLoad(false);
    Handle resource = Get1Resource(type, SInt16(used));
    SetResLoad(true);
    if (resource == nullptr) return 0;
    id = used;
    return file;
  } catch (const std::exception&) {
    // A session whose files cannot be read holds no resource.
    SetResLoad(true);
    return 0;
  }
}

}  // namespace ResourceUtils

UInt32 GetMacEncoding(UInt32 language) {
  enum : UInt32 { kRoman = 0, kGreek = 6, kCyrillic = 7, kCentralEuropean = 29, kTurkish = 35, kCroatian = 36 };
  switch (language) {
    case 20: return kGreek;
    case 24: return kTurkish;
    case 42: case 43: case 56: case 57: return kCentralEuropean;
    case 49: case 62: case 65: case 72: return kCyrillic;
    case 68: return kCroatian;
    default: return kRoman;
  }
}
