// The controller's preview drawer is the screen drawing's.
#pragma once

#include "dialogs/CPixelEngineDrawer.h"
