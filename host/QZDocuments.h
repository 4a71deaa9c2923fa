// The module's questions about the host's documents: which document and
// which box are current, which window shows the current document.  A missing
// document is never an error but a neutral answer.
#pragma once

#include "hostapi/QZTypes.h"

namespace qzutil {

// The current document id, -1 for none.
SInt16 mygetcurdoc();
// The window of the current document, null when there is none.
QZWindowRef GetCurrentDocumentWindowPtr();
QZWindowRef GetDocWindowRef();
// Writes the current box into *box (0 for none) and answers 0; answers -1
// when box is null or no document window is open (*box is then 0).
SInt32 yorm_qzget_curbox(SInt32* box);
// Whether the current document is a web document (asked of the host's web
// module, found at set-up); false without a current document or web module.
bool IsWebDoc();

}  // namespace qzutil
