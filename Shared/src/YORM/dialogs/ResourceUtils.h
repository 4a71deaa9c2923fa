// Localised resources among the module's resource files.
#pragma once

#include "toolbox/Files.h"
#include "toolbox/Icons.h"
#include "toolbox/MacTypes.h"
#include "toolbox/QDPictures.h"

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

// The 'PICT' resource `id` of the module's resource file (localised as
// above), or null.  Release it with DisposePictureRef.
PicHandle GetPictureRef(SInt32 id);
void DisposePictureRef(PicHandle picture);
// The colour icon 'cicn' `id` of the module's resource file; when the file
// has none and `id` is 2 or less, the system's icon of that id (stop, note,
// caution and the negative system ids); else null.  The caller owns it:
// DisposeIconRef.
CIconHandle GetIconRef(SInt32 id);
void DisposeIconRef(CIconHandle icon);

}  // namespace ResourceUtils

// Sets *reference to 0, then to the reference number of the access path
// already open to the file of `spec` (0 when the file is not open).
// Answers the catalog lookup's error when the file cannot be found.
OSErr ReferenceFromFSSpec(const FSSpec* spec, SInt16* reference);

// The Mac text encoding in which texts of the host language `language` are
// handed to the system: Greek, Turkish, Central European, Cyrillic,
// Croatian, or Roman for every other language.
UInt32 GetMacEncoding(UInt32 language);

// The Mac text encoding of the host's current language (the session holds
// the language the host chose).
UInt32 GetCurrentApplicationTextEncoding();
