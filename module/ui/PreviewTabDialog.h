// The preview tab of the module's palette as the main object sees it: the
// tab's item container, class 'ptab'.  The main object hands it the mouse
// events of a drag in the preview (Track, from CDialogRef) while the effects
// dialog is open; the tab itself belongs to the effects user interface.
#pragma once

#include "dialogs/CDialogRef.h"

class PreviewTabDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = 0x70746162;  // 'ptab'

  explicit PreviewTabDialog(OpaqueWindowPtr* window) : CDialogRef(window) {}
  UInt32 GetClassID() const override { return kClassID; }
};
