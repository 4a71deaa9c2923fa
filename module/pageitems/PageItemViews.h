// The kind views of a page item.
#pragma once

#include "module/pageitems/IDropShadowPageItem.h"
#include "module/pageitems/ILinePageItem.h"
#include "module/pageitems/IPicturePageItem.h"
#include "module/pageitems/ITextPageItem.h"
