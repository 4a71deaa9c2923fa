#include "dialogs/ZelvoFilterObj.h"

namespace {

ZelvoFilterObj::WindowUpdater sUpdater = nullptr;

}  // namespace

void ZelvoFilterObj::SetWindowUpdater(WindowUpdater updater) { sUpdater = updater; }

ZelvoFilterObj::ZelvoFilterObj() = default;

ZelvoFilterObj::~ZelvoFilterObj() = default;

bool ZelvoFilterObj::filterSelf(DialogRef dialog, EventRecord& event, short&) {
  if (event.what == updateEvt && sUpdater != nullptr) {
    // The window travels beside the message, which cannot hold a pointer.
    WindowRef window = static_cast<WindowRef>(event.window);
    if (window != nullptr && window != GetDialogWindow(dialog)) sUpdater(window);
  }
  // The base filter still runs.
  return false;
}
