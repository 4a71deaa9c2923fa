// Localised resources among the module's resource files.
#pragma once

#include "toolbox/MacTypes.h"

namespace ResourceUtils {

// The reference number of the module's resource file that holds the
// resource (type, id), or 0 with `id` unchanged.  With a session language L
// above 0 and an id that is a multiple of 100, the localised resource
// id + L is taken when the session reports it; otherwise the session
// database must hold (type, id).  The resource is then looked up in the
// session's resource file without being loaded; when it is there `id`
// receives the id used.  The current resource file is the same after.
// Never throws: a session that cannot be read answers 0.
SInt16 FindLocalizedResourceRefContaining(UInt32 type, SInt32& id);

}  // namespace ResourceUtils

// The Mac text encoding in which texts of the host language `language` are
// handed to the system: Greek, Turkish, Central European, Cyrillic,
// Croatian, or Roman for every other language.
UInt32 GetMacEncoding(UInt32 language);
