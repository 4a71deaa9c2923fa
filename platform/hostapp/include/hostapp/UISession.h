// Scripted user-interface sessions of the host stand-in: a document shown
// in its window on the virtual screen, a module loaded and set up, and a
// script that plays the user through the toolbox's input script, taking
// screen shots as PNG files.
//
// Script lines (one command a line; '#' starts a comment; coordinates are
// global pixels; MODS are any of shift, cmd, option, control):
//   move H V                  the mouse goes to (H, V)
//   down [MODS] / up          the button goes down / up
//   click H V [MODS]          move, down, up
//   doubleclick H V [MODS]    two clicks
//   drag H1 V1 H2 V2 [STEPS [TICKS]]
//                             press at the first point, move in STEPS steps
//                             (default 4) to the second, release; with
//                             TICKS each step takes that many ticks, and as
//                             many pass before the release
//   key K [MODS]              a key: one character, or return, enter, tab,
//                             escape, delete, space, left, right, up, down
//   type "TEXT"               the text's characters as keys
//   wait SECONDS              the user does nothing (the clock moves on)
//   select ID...              the document's selection becomes these boxes
//   command N                 the module's menu command N
//   answer popup N            the next pop-up or menu answers item N
//   answer alert N            the next alert answers item N
//   answer file PATH | cancel the next file dialog
//   shot NAME [window]        the screen (or the front window) as NAME.png
//   save NAME                 the document as it stands, as NAME.json beside
//                             the shots
// Every step is played by whatever loop reads the input at that moment,
// tracking loops included, so a shot can show an open menu or a drag.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostapp/Host.h"

namespace hostapp {

// A file a session writes: its path, what it is ("the shot", "the saved
// document") and, for a file made for another (a saved document's
// temporary file), what that other is.
struct UISessionOutput {
  std::string role;
  std::string path;
  std::string of;
};

struct UISessionOptions {
  std::string document;  // the document file to open
  std::string script;    // the script's text
  std::string shotsDir;  // where shots are written
  std::string bundle;    // the module bundle ("" runs without a module)
  // Once the script is read, before it plays, the files it will write are
  // shown to `checkOutputs`, which refuses them by throwing.
  std::function<void(const std::vector<UISessionOutput>&)> checkOutputs;
  // Where a saved document's file is written (the path itself when not
  // set); its temporary file lies beside that file.
  std::function<std::string(const std::string&)> writtenAt;
};

// Plays the session; answers the paths of the shots written in order.
// Throws HostError for a script line it cannot read ("line N: ...").  A
// session asked to end by a signal (TBRequestEnd) stops at its next step
// and answers the shots written before it.
std::vector<std::string> RunUISession(QZHost& host, const UISessionOptions& options);

}  // namespace hostapp
