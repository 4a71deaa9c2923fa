// Host services of rendering of a box's layout into images delivered tile by tile, and host pixel maps.

#include "HostState.h"

namespace hostapp {

void AddRenderServices(ServiceTable&) {}

}  // namespace hostapp
