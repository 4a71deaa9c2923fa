// The controller's preview drawer is the screen drawing's.
#pragma once

#include "display/CPixelEngineDrawer.h"
