// The host's optional table module, as far as page items use it: which id
// lists a table's boxes, and from which id the walk through the stacking
// order continues past a table.  A table box is a group whose members are
// its cells; the module is there when a test lists 'ZTBL' among the host
// modules (HostOptions::hostModules).

#include "HostState.h"

namespace hostapp {

namespace {

constexpr SInt32 kNotFound = -1;
constexpr SInt32 kParamErr = -50;

// The table box of a table box or cell, 0 for anything else.
SInt32 TableOf(const Document& d, const Item& item) {
  if (item.tablePart == kTableBox) return item.id;
  if (item.tablePart == kTableCell) {
    if (item.table != 0) return item.table;
    return d.GroupOf(item.id);
  }
  return 0;
}

// Slot 1: the id whose group members stand for the table's boxes (the
// table box itself).
SInt32 TableMembers(SInt32 box, SInt32* out) {
  QZHost* h = QZHost::Active();
  if (h == nullptr || out == nullptr) return kParamErr;
  Item* item = nullptr;
  Document* d = DocOfItem(*h, box, &item);
  if (d == nullptr || item->tablePart != kTableBox) return kNotFound;
  *out = item->id;
  h->TraceCall("table.1", FormatArgs(box, out), "0");
  return 0;
}

// Slot 2: the topmost of the table box and its cells in stacking order, so
// that the next item after it lies above the whole table.
SInt32 TableStep(SInt32 box, SInt32* out) {
  QZHost* h = QZHost::Active();
  if (h == nullptr || out == nullptr) return kParamErr;
  Item* item = nullptr;
  Document* d = DocOfItem(*h, box, &item);
  if (d == nullptr) return kNotFound;
  const SInt32 table = TableOf(*d, *item);
  const Item* tableItem = table != 0 ? d->FindItem(table) : nullptr;
  if (tableItem == nullptr) return kNotFound;
  SInt32 top = table;
  for (SInt32 id : d->StackingOrder(d->SpreadOf(table))) {
    if (id == table) top = id;
    const Item* i = d->FindItem(id);
    if (i != nullptr && i->tablePart == kTableCell && TableOf(*d, *i) == table) top = id;
  }
  *out = top;
  h->TraceCall("table.2", FormatArgs(box, out), "0");
  return 0;
}

}  // namespace

QZHostProc TableModuleSlot(int slot) {
  switch (slot) {
    case 1: return reinterpret_cast<QZHostProc>(&TableMembers);
    case 2: return reinterpret_cast<QZHostProc>(&TableStep);
    default: return nullptr;
  }
}

}  // namespace hostapp
