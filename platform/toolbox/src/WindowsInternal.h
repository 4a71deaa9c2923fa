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
// Gives the window another class, and with it the layer of the window
// list that class belongs to.
void ChangeClass(WindowRef w, WindowClass windowClass);

}  // namespace tbwindows
