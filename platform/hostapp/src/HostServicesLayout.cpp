// Host services of pages, spreads, stacking order, groups, text chains and anchored items.

#include "HostState.h"

namespace hostapp {

void AddLayoutServices(ServiceTable&) {}

}  // namespace hostapp
