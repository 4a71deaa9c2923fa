// The colours the text of a page item is drawn in: a text box becomes one
// layer per colour of its text, and an edited host colour rebuilds the
// layers that show it.
#pragma once

#include <set>
#include <utility>

#include "toolbox/MacTypes.h"

class IGenericPageItem;

// A content colour: host colour id and shade in 16.16 (65536 is 100 %).
typedef std::set<std::pair<SInt16, SInt32>> TContentColors;

// Fills the set with the colours of the item's style runs and of the rules
// of its paragraphs; empty for anything but a text box with text.
void GetContentColorsUsedByItem(const IGenericPageItem& item, TContentColors& colors);

// Takes the smallest pair (colour id, then shade) out of the set; false
// when the set is empty (the outputs are then unchanged).
bool GetNextContentColor(TContentColors& colors, SInt16& color, SInt32& shade);
