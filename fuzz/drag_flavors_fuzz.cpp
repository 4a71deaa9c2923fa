// Flavours of a drag that another application started: items and flavours
// of any type, size and data, read by the drop areas' helpers.  The input
// is a list of flavours: item reference (1 byte), type (4 bytes), size
// (1 byte) and that many data bytes.  CDragTask::GetDragTask never finds a
// task in a drag no task started, CopyDataFromDrag copies exactly when the
// size is that of its value, CreateDataHandleFromDrag answers exactly the
// flavour's bytes, and the shared handlers take the drag over a drop area
// that accepts what it carries without ever answering a foreign exception.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "dialogs/CDragTask.h"
#include "dialogs/CDropArea.h"
#include "toolbox/Drag.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"

namespace {

// Accepts items that carry 'TEXT' and counts what it receives.
class TextArea : public CDropArea {
public:
  explicit TextArea(WindowRef w) : CDropArea(w) {}
  bool ItemIsAcceptable(DragRef drag, DragItemRef item) override { return FlavorIsInDrag(drag, item, 'TEXT'); }
  bool ReceiveDragItem(DragRef drag, DragItemRef item, const CRect&) override {
    Handle h = CreateDataHandleFromDrag(drag, item, 'TEXT');
    if (h) DisposeHandle(h);
    ++received;
    return true;
  }
  int received = 0;
};

WindowRef Window() {
  static WindowRef w = [] {
    const Rect r{100, 100, 300, 400};
    const unsigned char title[] = {1, 'F'};
    return NewCWindow(nullptr, &r, title, true, 2, reinterpret_cast<WindowRef>(-1), false, 0);
  }();
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  DragRef drag = nullptr;
  kfuzz::Require(NewDrag(&drag) == noErr, "no drag could be made");
  struct Added {
    DragItemRef item;
    FlavorType type;
    std::vector<uint8_t> bytes;
  };
  std::vector<Added> added;
  size_t at = 0;
  while (at + 6 <= size && added.size() < 64) {
    const DragItemRef item = data[at];
    FlavorType type = 0;
    for (int i = 0; i < 4; ++i) type = (type << 8) | data[at + 1 + size_t(i)];
    const size_t n = std::min<size_t>(data[at + 5], size - (at + 6));
    std::vector<uint8_t> bytes(data + at + 6, data + at + 6 + n);
    at += 6 + n;
    if (AddDragItemFlavor(drag, item, type, n ? bytes.data() : nullptr, Size(n), 0) == noErr)
      added.push_back({item, type, bytes});
  }
  kfuzz::Require(CDragTask::GetDragTask(drag) == nullptr, "a foreign drag names a drag task");
  for (const Added& a : added) {
    if (a.bytes.empty()) continue;  // a promised flavour that nobody keeps
    SInt32 value = -1;
    const bool copied = CDropArea::CopyDataFromDrag(drag, a.item, a.type, value);
    Size have = 0;
    GetFlavorDataSize(drag, a.item, a.type, &have);
    kfuzz::Require(copied == (have == 4), "a flavour copied into a value of another size");
    Handle h = CDropArea::CreateDataHandleFromDrag(drag, a.item, a.type);
    if (have > 0) {
      kfuzz::Require(h != nullptr && GetHandleSize(h) == have, "a data handle not of the flavour's size");
    } else {
      kfuzz::Require(h == nullptr, "a data handle for an empty flavour");
    }
    if (h) DisposeHandle(h);
  }
  {
    TextArea area(Window());
    const OSErr tracked = CDropArea::HandleDragTracking(kDragTrackingInWindow, Window(), nullptr, drag);
    kfuzz::Require(tracked == noErr, "tracking a drag failed");
    const OSErr received = CDropArea::HandleDragReceive(Window(), nullptr, drag);
    kfuzz::Require(received == noErr || received == dragNotAcceptedErr, "a receive answered an odd code");
    CDropArea::HandleDragTracking(kDragTrackingLeaveWindow, Window(), nullptr, drag);
  }
  DisposeDrag(drag);
  return 0;
}
