// Test knobs of the Navigation Services stand-in: the queue of scripted
// replies that answer the file dialogs, the library version, and a record of
// every dialog that ran (what the caller asked for and what the callbacks
// did), so a test can check both sides.
#pragma once

#include <string>
#include <vector>

#include "toolbox/MacTypes.h"

namespace tbtest {

// Empties the reply queue and the dialog record and puts the library version
// back to 3.0.  Called by tbtest::Reset().
void ResetNavKnobs();

// One scripted answer of a file dialog.  Paths are POSIX paths (UTF-8,
// absolute or from the working directory) on a mapped volume.
struct NavScriptedReply {
  bool cancel = false;
  // Open dialog: the items chosen, in order (only the first unless the
  // dialog allows several).  Choose-folder dialog: the folder.  Save dialog:
  // the folder the file goes in.
  std::vector<std::string> paths;
  // Save dialog: the name typed into the name field (UTF-8); empty keeps
  // the name the field holds.
  std::string fileName;
  // Save dialog: the format-menu item (from 1) chosen after the name was
  // typed; 0 leaves the menu as the dialog opened.
  SInt32 formatItem = 0;
  // Open dialog: descriptor type of the chosen items in the reply; 0 gives
  // the dialog's own ('fsrf').  Any other type delivers the path's bytes.
  OSType itemType = 0;
};

// Queues replies; each dialog takes the oldest.  With none queued a dialog
// is cancelled.  A person can only choose what is there and shown: items
// that do not exist, or that the open dialog's type list or the caller's
// filter hides, are left out of the reply, and a dialog left with nothing to
// answer is cancelled, as is a choose-folder reply that names no folder and
// a save reply whose folder does not exist or whose name is empty.
void QueueNavReply(const NavScriptedReply& reply);
void QueueNavChoice(const std::string& path);
void QueueNavChoices(const std::vector<std::string>& paths);
void QueueNavSave(const std::string& folder, const std::string& fileName, SInt32 formatItem = 0);
void QueueNavCancel();
// Queues a reply written as on a command line:
//   cancel
//   open:<path>[|<path>...]        an open or choose-folder reply
//   save:<folder>|<name>[|<item>]  a save reply (item: format-menu item)
// Answers false, queueing nothing, for anything else.
bool QueueNavReplyFromText(const std::string& text);
SInt32 QueuedNavReplies();

// What NavLibraryVersion answers (default 0x03008000, version 3.0).
void SetNavLibraryVersion(UInt32 version);

// One dialog that ran.
struct NavDialogRecord {
  enum Kind { kGetFile, kPutFile, kChooseFolder };
  Kind kind = kGetFile;
  UInt32 flags = 0;                 // the option flags given
  std::string message;              // UTF-8
  std::string savedFileName;        // save dialog: the name field as it opened
  std::string defaultLocation;      // POSIX path, empty when none was given
  OSType fileType = 0;              // save dialog
  OSType fileCreator = 0;           // save dialog
  bool hasTypeList = false;         // open dialog
  struct MenuItem {
    OSType type;
    OSType creator;
    std::string name;               // UTF-8
  };
  std::vector<MenuItem> formatMenu;     // save dialog: the format menu, empty when none
  std::vector<SInt32> menuSelections;   // items (from 1) reported to the callback, in order
  SInt32 selectedFormatItem = 0;        // item selected when the dialog closed (0: none)
  std::string editFileName;             // save dialog: the name field when it closed
  SInt16 editSelStart = -1;             // last selection set in the name field
  SInt16 editSelEnd = -1;
  std::vector<std::string> shownItems;  // open dialog: names (UTF-8) the filter let through
  std::vector<SInt32> callbackMessages; // event-callback messages, in order
  bool cancelled = false;
};
const std::vector<NavDialogRecord>& NavDialogLog();
void ClearNavDialogLog();

}  // namespace tbtest
