// The progress dialog over several tasks is the dialog toolkit's.
#pragma once

#include "dialogs/CThermObj.h"
