// What the dialog toolkit asks of the application that hosts it: the host's
// keyboard focus among its windows, its dialog manager's consent to let the
// focus go, its frontmost window, the activation of its own windows, the
// module's developer id and resource file.  The host interface installs its
// implementation at set-up; until then (and in programs without a host) the
// neutral answers below apply: the host manages no window and refuses
// nothing.
#pragma once

#include "toolbox/MacTypes.h"

struct OpaqueWindowPtr;
class CDialogBoss;

class IDialogHost {
public:
  virtual ~IDialogHost();

  // Whether the host manages the keyboard focus of the window (its first
  // window query), and its second window query.
  virtual bool ManagesKeyboardFocus(OpaqueWindowPtr* window) const;
  virtual bool IsHostDialogWindow(OpaqueWindowPtr* window) const;
  // The host's keyboard-focus window, and making a window (or none) it.
  virtual OpaqueWindowPtr* GetWindowWithKeyboardFocus() const;
  virtual void SetWindowWithKeyboardFocus(OpaqueWindowPtr* window);
  // Asks the host's dialog manager to let the keyboard focus leave the
  // host dialog of `focusWindow`; false when the host refuses.
  virtual bool ReleaseHostDialogFocus(OpaqueWindowPtr* focusWindow);
  // Whether a mouse-down in a toolkit window goes to the toolkit (true) or
  // to the host's own handling (false).
  virtual bool MouseDownGoesToToolkit() const;
  // The host's frontmost window, or null.
  virtual OpaqueWindowPtr* GetFrontmostHostWindow() const;
  // Tells the host that its window is active or not.
  virtual void SetHostWindowActive(OpaqueWindowPtr* window, bool active);
  // A boss's close box was clicked; a palette tab's menu text goes back to
  // its closed form.  The default does nothing.
  virtual void CloseBoxClicked(CDialogBoss* boss);
  // The class of the close request Apple event.
  virtual UInt32 GetDeveloperID() const;
  // The module's resource file (0: leave the current file as it is).
  virtual SInt16 GetModuleResourceFile() const;
  // The host's current language code.
  virtual UInt32 GetLanguage() const;
  // Writes the palettes' tab lists beside the saved dialog states (after a
  // boss's state was saved).  The default does nothing.
  virtual void SaveTabbedWindowList();
};

// The installed host, never null (the neutral host when none is installed).
IDialogHost& DialogHost();
// Installs a host (not owned); null puts the neutral host back.
void SetDialogHost(IDialogHost* host);
