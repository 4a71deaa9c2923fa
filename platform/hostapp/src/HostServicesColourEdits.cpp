// Host services behind colour edits: a copy of a document's colour database
// (kept until the module disposes of it, so that the colours can be
// compared with the edited ones), and the call made before the comparison.

#include "HostState.h"

namespace hostapp {

namespace {

constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;
// Copies held at once; a module that never disposes of them is refused
// more rather than let the host grow without end.
constexpr size_t kMostCopies = 64;

SInt32 DuplicateColours(QZHost& h, colordbrec** source, SInt32, colordbrec*** destination) {
  if (destination == nullptr) return kParamErr;
  *destination = nullptr;
  const Document* d = nullptr;
  if (source == nullptr) {
    d = h.CurrentDocument();
  } else {
    const RefKey* key = h.state().FindRef(SInt32(reinterpret_cast<uintptr_t>(source)));
    if (key != nullptr) d = h.DocumentByID(key->doc);
  }
  if (d == nullptr) return kNotFound;
  auto& copies = h.state().colourCopies;
  if (copies.size() >= kMostCopies) return -108;
  const SInt32 id = h.state().nextColourCopy++;
  copies[id] = d->colours;
  *destination = reinterpret_cast<colordbrec**>(uintptr_t(UInt32(id)));
  return 0;
}

SInt32 DisposeColours(QZHost& h, colordbrec** db) {
  return h.state().colourCopies.erase(SInt32(reinterpret_cast<uintptr_t>(db))) == 1 ? 0 : kParamErr;
}

SInt32 PrepareComparison(QZHost&, SInt32*) { return 0; }

}  // namespace

void AddColourEditServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<color35_duplicate, DuplicateColours>();
  t.Add<color34_dispose, DisposeColours>();
  t.Add<om3_prepare, PrepareComparison>();
}

}  // namespace hostapp
