// Host services of colours, text, strings, menus, alerts and host dialog controls.

#include "HostState.h"

namespace hostapp {

void AddColoursTextServices(ServiceTable&) {}

}  // namespace hostapp
