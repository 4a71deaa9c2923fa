// Host services of shapes, documents, windows, view, tool modes, cursor and undo.

#include "HostState.h"

namespace hostapp {

void AddShapesServices(ServiceTable&) {}

}  // namespace hostapp
