// The host interface links against the module's main-object factory; these
// tests never load a module, so the factory makes none.
#include "host/QZEntry.h"

qzObj* initqzObj() { return nullptr; }
