/*
 * Detects colours edited in the host by comparing a saved copy of the colour database with the
 * live one, and brings the image and the preferences back into agreement after a document change.
 * HandleCommand must have stored a copy before EditSave can report anything; EditSave consumes it,
 * so one copy serves one comparison. DocumentChanged works independently of that copy and goes
 * through RebuildImage when resolution, pixel mode or profile differ.
 */
#include "module/CDocumentChanges.h"

#include "foundation/DrawingGuards.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZGuards.h"

namespace {

constexpr UInt32 kRGBModel = 'ZRGB';
constexpr UInt32 kCMYKModel = 'ZCMK';
constexpr UInt32 kNoColourSpace = 'VNON';
constexpr SInt32 kEndOfColours = -4;
// Colour ids are 16-bit: no walk of a colour list is longer.
constexpr SInt32 kMostColours = 65536;

// Codes as the host reads them: the bytes in memory spell the code.
UInt32 MemoryCode(UInt32 code) {
  // Reverses the four bytes: 'ZRGB' is 0x5A524742 and becomes 0x4247525A, which a little-endian
  // machine stores as 5A 52 47 42, the letters in reading order.
  return ((code & 0xFFu) << 24) | ((code & 0xFF00u) << 8) | ((code >> 8) & 0xFF00u) | (code >> 24);
}

bool CurrentDocumentExists() {
  // Starts at -1 so that a call which leaves the variable alone reads as no document.
  SInt16 doc = -1;
  QZCall<qzslot::doc10_curdoc>(&doc);
  return doc >= 0;
}

// The colour's components in a model, from a database; false when the host
// has no answer.
bool Components(colordbrec** db, SInt16 id, UInt32 model, UInt16 out[4]) {
  QZColourValues values{};
  out[0] = out[1] = out[2] = out[3] = 0;
  // The two calls signal success in opposite ways: this one answers 0, the next one nonzero. The
  // components were zeroed above, so a failed conversion leaves zeros, not leftovers, for callers
  // that ignore the answer.
  if (QZCall<qzslot::cx2_convert>(db, id, MemoryCode(model), MemoryCode(kNoColourSpace), &values, Fixed(0x10000),
                                  SInt32(0)) != 0)
    return false;
  return QZCall<qzslot::cc41_components>(MemoryCode(model), &values, out) != 0;
}

}  // namespace

CDocumentChanges::CDocumentChanges() : mSnapshot(nullptr) {}

CDocumentChanges::~CDocumentChanges() { DisposeSnapshot(); }

void CDocumentChanges::DisposeSnapshot() {
  if (mSnapshot == nullptr) return;
  QZCall<qzslot::color34_dispose>(mSnapshot);
  mSnapshot = nullptr;
}

void CDocumentChanges::HandleCommand(UInt16 command) {
  if (command != kColourCommand || !CurrentDocumentExists()) return;
  DisposeSnapshot();
  colordbrec** copy = nullptr;
  // If duplication fails, the copy stays null and the later EditSave reports nothing.
  if (QZCall<qzslot::color35_duplicate>(QZCall<qzslot::color28_curdb>(), SInt32(0), &copy) == 0) mSnapshot = copy;
}

std::set<SInt16> CDocumentChanges::EditSave(const qzlongrec* record, IDocumentChangeController* controller) {
  std::set<SInt16> changed;
  // These exits keep the copy, so saving some other kind of edit does not use it up.
  if (controller == nullptr || record == nullptr || record->value != kColourDialogKind || !CurrentDocumentExists() ||
      mSnapshot == nullptr)
    return changed;
  CQZWatchCursor watch;
  SInt32 zero = 0;
  QZCall<qzslot::om3_prepare>(&zero);
  colordbrec** current = QZCall<qzslot::color28_curdb>();
  SInt32 id = QZCall<qzslot::color41_first>(static_cast<colordbrec**>(nullptr), SInt16(16));
  for (SInt32 steps = 0; id != kEndOfColours && steps < kMostColours; ++steps) {
    const SInt16 colour = SInt16(id);
    UInt16 now[4], before[4];
    Components(current, colour, kRGBModel, now);
    Components(mSnapshot, colour, kRGBModel, before);
    bool differs = now[0] != before[0] || now[1] != before[1] || now[2] != before[2];
    // Different CMYK mixes can give the same RGB, so equal RGB values are not yet proof of an
    // unchanged colour.
    if (!differs) {
      Components(current, colour, kCMYKModel, now);
      Components(mSnapshot, colour, kCMYKModel, before);
      differs = now[0] != before[0] || now[1] != before[1] || now[2] != before[2] || now[3] != before[3];
    }
    if (differs) changed.insert(colour);
    const SInt32 next = QZCall<qzslot::color44_next>(static_cast<colordbrec**>(nullptr), SInt16(16), colour);
    // A list that names a colour again would walk for ever.
    if (next == id) break;
    id = next;
  }
  // Disposal comes before the callbacks, so the copy is released even if ColorChanged throws.
  DisposeSnapshot();
  for (SInt16 colour : changed) controller->ColorChanged(colour);
  return changed;
}

void CDocumentChanges::DocumentChanged(IDocumentChangeController* controller, IImageSettings& settings,
                                       const std::string& progressText) {
  if (controller == nullptr) return;
  controller->DocumentChanged();
  if (!controller->HasImage()) return;
  const double dpi = controller->GetDPI();
  // An unordered comparison (a NaN) counts as different.
  if (dpi == double(settings.GetPreviewResolution()) && controller->GetPixelMode() == settings.GetPixelMode() &&
      controller->GetProfileName() == settings.GetProfileName())
    return;
  if (RebuildImage(controller, settings, progressText)) return;
  // No rebuild: the preferences take the image's settings, so both agree.
  settings.SetPixelMode(controller->GetPixelMode());
  // Converting a NaN or an out-of-range double to an integer is undefined, so those become 0;
  // other values lose their fraction, 299.6 giving 299.
  settings.SetPreviewResolution(dpi == dpi && dpi > -2147483648.0 && dpi < 2147483648.0 ? SInt32(dpi) : 0);
  settings.SetProfileName(controller->GetProfileName());
}

bool CDocumentChanges::RebuildImage(IDocumentChangeController* controller, const IImageSettings& settings,
                                    const std::string& progressText) {
  if (controller == nullptr) return false;
  CSavePort savePort;
  qzutil::SelectCurrentDocument();
  controller->StartProgressBar(progressText, 1);
  bool result = false;
  try {
    // With automatic updating off, idle time applies no pending updates, so they are applied here,
    // without waiting for the delay, before the rebuild.
    if (!settings.GetAutoUpdateState()) controller->DoPendingUpdates(false);
    result = controller->Rebuild();
  } catch (...) {
    controller->EndProgressBar();
    throw;
  }
  controller->EndProgressBar();
  return result;
}
