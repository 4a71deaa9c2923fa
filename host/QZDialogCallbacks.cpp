// The dialog-manager callbacks the base installs at set-up.  The host sends
// them every message of the life of the module's windows and of the tabs a
// module adds to host dialogs.  The windows are bosses of the dialog
// toolkit, which builds them at the set-up message, binds them to their
// commands and receives the later messages; until the toolkit is part of the
// module no window of the module is ever set up, so every message finds no
// window record and is left unanswered (its result word untouched), as for a
// window whose record is gone.  Nothing here can throw.

#include "host/qzObj.h"

SInt32 hzwmain(qzvoidrec*) { return 0; }

SInt32 tabhzwmain(qzvoidrec*) { return 0; }
