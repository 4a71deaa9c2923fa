// The saved state of a dialog ('DBOS' record after its name): the boss's
// part (CDialogBossPrefs::read) and then the container's
// (DialogRefPrefs::read), in the byte order of selector bit 0.  A container
// part that fails to read leaves the defaults; what was read is written,
// reads back the same and writes the same bytes again.  The custom size is
// four doubles kept as stored: a NaN there is kept too, and it compares
// equal to a NaN only.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "dialogs/CDialogPrefs.h"
#include "foundation/CException.h"

namespace {

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool Same(const CRect& a, const CRect& b) {
  return Same(a.top, b.top) && Same(a.left, b.left) && Same(a.bottom, b.bottom) && Same(a.right, b.right);
}

bool Same(const DialogRefPrefs& a, const DialogRefPrefs& b) {
  return a.mTitle == b.mTitle && a.mMinWidth == b.mMinWidth && a.mMaxWidth == b.mMaxWidth &&
         a.mMinHeight == b.mMinHeight && a.mMaxHeight == b.mMaxHeight &&
         a.mHorizontalIncrement == b.mHorizontalIncrement &&
         a.mVerticalIncrement == b.mVerticalIncrement && Same(a.mCustomSize, b.mCustomSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CDialogBossPrefs boss;
  try {
    boss.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  const DialogRefPrefs defaults;
  DialogRefPrefs container;
  try {
    container.read(input.Stream());
  } catch (const CException&) {
    kfuzz::Require(Same(container, defaults), "a container state that failed to read changed");
    return 0;
  }
  const std::vector<uint8_t> written = kfuzz::Written(container, input.Endian());
  DialogRefPrefs again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(Same(again, container), "a written container state reads back differently");
  kfuzz::Require(kfuzz::Written(again, input.Endian()) == written,
                 "a container state read back writes other bytes");
  return 0;
}
