// The dialog toolkit's start-up queries and the file reference look-up that
// the loading entry needs, from the toolkit's own libraries.
#pragma once

#include "dialogs/ResourceUtils.h"
#include "dialogs/SystemUtils.h"
