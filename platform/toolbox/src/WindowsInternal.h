// What the Window Manager's two source files and the screen's drawing share.
#pragma once

#include "toolbox/MacWindows.h"

namespace tbwindows {

// The title bar (global; empty for classes without one) and the boxes of
// the frame (empty where the window's attributes give none).
Rect TitleBarRect(WindowRef w);
Rect CloseBoxOf(WindowRef w);
Rect ZoomBoxOf(WindowRef w);
Rect CollapseBoxOf(WindowRef w);
Rect GrowBoxOf(WindowRef w);
// Drops what the tracking part keeps for a window that goes away.
void Forget(WindowRef w);
// The window becomes the user focus (an activated window takes it).
void TakeUserFocus(WindowRef w);
// The class of the window's group: its own class unless it was put into
// another class's group.
WindowClass GroupClassOf(WindowRef w);
// Moves the window into the layer of the window list its group (or class)
// now belongs to.
void Relayer(WindowRef w);

}  // namespace tbwindows
