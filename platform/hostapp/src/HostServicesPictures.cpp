// Host services of fixed-point geometry, box geometry and pictures in boxes.

#include "HostState.h"

namespace hostapp {

void AddPicturesServices(ServiceTable&) {}

}  // namespace hostapp
