// The preference records of the palettes: ('TBWL', 20000), the tab lists
// (count; per list the command id, the tab count and the tab class ids), and
// ('ROPN', 20000), the windows open at quit (count; command ids); 32-bit
// little-endian values.  The readers check every count against the bytes
// left before they use it.
#pragma once

#include <map>
#include <vector>

#include "host/qz.h"

class LHandleStream;

namespace qzutil {

// Reads the tab lists into `lists` (replacing the list of each command
// read).  A count the record cannot hold ends the reading: the lists read
// before it stay.  Answers whether the whole record was read.
bool ReadTabbedWindowList(LHandleStream& record, std::map<TCommandID, std::vector<SInt32>>& lists);
// Reads the command ids of the reopen list; none when the count does not
// fit the record.
bool ReadReopenList(LHandleStream& record, std::vector<TCommandID>& ids);

}  // namespace qzutil
