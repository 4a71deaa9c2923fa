// A dropped list row: the flavour data a drag brings to a list box's drop
// area and to a drop cell of its action bar.  The data may come from any
// list (or any program) that uses the same flavour, so its size and value
// are not trusted.  Input: byte 0 chooses the row count (1 to 16), byte 1
// the options (bit 0: the drop cell also receives), bytes 2 and 3 the point
// over the list (view coordinates), the rest is the flavour data.  A drop
// never loses, duplicates or invents a row, and the cell announces only
// positions of rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dialogs/CResizableListBox.h"
#include "dialogs/CListBox.h"
#include "dialogs/CListDropArea.h"
#include "dialogs/CDialogRef.h"
#include "foundation/CException.h"
#include "foundation/LListener.h"
#include "toolbox/Drag.h"
#include "toolbox/MacWindows.h"

namespace {

constexpr FlavorType kFlavour = 'LROW';

class DropLog : public LListener {
public:
  explicit DropLog(CDropListAction* cell) : mCell(cell) {}
  void ListenToMessage(SInt32 message, void*) override {
    kfuzz::Require(message == 1101, "a drop cell sent another message");
    kfuzz::Require(mCell->GetLastItemDragged() > 0, "a drop cell announced no row");
    ++count;
  }
  int count = 0;

private:
  CDropListAction* mCell;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  // Edge scrolling pauses 5 ticks: on the virtual clock, not in real time.
  tbtest::SetTicks(600);
  if (size < 4) return 0;
  const int rows = data[0] % 16 + 1;
  const bool toCell = (data[1] & 1) != 0;
  const SInt16 h = data[2];
  const SInt16 v = data[3];

  static WindowRef window = [] {
    const Rect r{100, 100, 400, 500};
    WindowRef w = nullptr;
    CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &w);
    ShowWindow(w);
    return w;
  }();
  if (window == nullptr) return 0;
  CEmptyDialogRef dialog(window);
  {
    CResizableListBox list(&dialog, CRect(0, 0, 250, 200));
    list.KeepInSortedOrder(false, false);
    std::vector<CListEntry*> entries;
    for (int i = 0; i < rows; ++i) {
      entries.push_back(new CListEntry(&list, "row" + std::to_string(i)));
      list.AddEntry(entries.back(), false);
    }
    list.EnableDragAndDrop(true, kFlavour, true);
    auto* cell = new CDropListAction(&list, 20, 0, kFlavour);
    list.AddAction(cell);
    DropLog log(cell);
    cell->AddListener(&log);

    DragRef drag = nullptr;
    if (NewDrag(&drag) != noErr) return 0;
    AddDragItemFlavor(drag, 1, kFlavour, data + 4, Size(size - 4), 0);
    try {
      CListDropArea* area = list.GetDropArea();
      kfuzz::Require(area != nullptr, "no drop area");
      CPoint where(h, v);
      list.LocalToScreenPoint(where);
      area->EnterDropArea(where, drag);
      area->ReceiveDragItem(drag, 1, CRect());
      if (toCell) cell->ReceiveDragItem(drag, 1, CRect());
    } catch (const CException&) {
    }
    DisposeDrag(drag);

    kfuzz::Require(list.GetEntryCount() == rows, "a drop changed the row count");
    std::set<CListEntry*> shown;
    for (SInt32 i = 1; i <= list.GetEntryCount(); ++i) shown.insert(list.GetEntry(i));
    kfuzz::Require(shown == std::set<CListEntry*>(entries.begin(), entries.end()),
                   "a drop lost or invented a row");
  }
  dialog.Destroy();
  return 0;
}
