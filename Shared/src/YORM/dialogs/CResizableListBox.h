// The resizable list box and its action bar's cells are declared together
// in CListAction.h; this header names the list box for readers that look
// for it by its own name.
#pragma once

#include "dialogs/CListAction.h"
