/*
 * Keeps a layer's settings, effects and name in data blocks on its page item, and fits effects to
 * an image's scale and colour mode. Writers and readers share one big-endian field order, so a
 * change on one side needs the same change on the other. Settings and effects in earlier forms are
 * looked for before the current one. Direct setslug calls run under a guard that keeps the
 * document's changed state, and verydirty is called separately where a change is to count.
 */
#include "module/controller/PageItemData.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "colour/HostColours.h"
#include "effects/CLayerEffectsCollection.h"
#include "effects/EffectTypes.h"
#include "foundation/LHandleStream.h"
#include "host/QZColours.h"
#include "host/QZEntry.h"
#include "host/QZGuards.h"
#include "host/QZHelpers.h"
#include "host/QZSlugs.h"
#include "host/QZText.h"
#include "host/qzObj.h"
#include "module/styles/CEffectSettings.h"
#include "toolbox/Memory.h"

namespace pageitemdata {

namespace {

constexpr SInt32 kModuleStrings = 20000;
constexpr SInt32 kDefaultLayerNameIndex = 28;
constexpr SInt32 kDefaultGroupNameIndex = 29;
// The host's unit code for a plain number.
constexpr SInt16 kNumberUnit = 100;

// Owns a handle read from the host.
struct HandleOwner {
  explicit HandleOwner(Handle h) : handle(h) {}
  ~HandleOwner() {
    if (handle != nullptr) DisposeHandle(handle);
  }
  // A copy would dispose of the same handle a second time.
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  Handle handle;
};

// Stores the stream's bytes under the code; answers whether the host took
// them.  The host's write leaves the changed state alone.
bool Store(SInt32 box, UInt32 code, const LHandleStream& stream) {
  CQZPreserveDirtyState keep;
  // The block is read back, so true means that it is really on the box.
  return setslug(box, 0, code, stream.GetSysHandle()) == 0 && Has(box, code);
}

std::unique_ptr<LHandleStream> Open(SInt32 box, UInt32 code) {
  return qzutil::GetSlugStream(box, 0, code, LStream::kBigEndian);
}

}  // namespace

bool Has(SInt32 box, UInt32 code) {
  HandleOwner h(getslug(box, 0, code));
  return h.handle != nullptr;
}

// A null handle takes the block off the box. The changed state is kept, so a caller for whom the
// removal counts calls verydirty itself.
void Remove(SInt32 box, UInt32 code) {
  CQZPreserveDirtyState keep;
  setslug(box, 0, code, nullptr);
}

void WriteLayerSettings(SInt32 box, const SLayerSettings& settings) {
  LHandleStream stream(LStream::kBigEndian);
  stream << settings.blendMode << settings.opacity << settings.visible << settings.contentVisible;
  qzutil::SetSlugStream(box, 0, kLayerSettings, stream);
  verydirty();
}

// The old block wins over the current one. It holds a mode and an opacity but no flags, so both
// visibilities become true. A box with neither block gets the defaults.
void ReadLayerSettings(SInt32 box, SLayerSettings& settings) {
  if (std::unique_ptr<LHandleStream> old = Open(box, kOldLayerSettings)) {
    SInt32 mode = 0;
    double opacity = 0;
    *old >> mode >> opacity;
    settings.blendMode = mode;
    settings.opacity = opacity;
    settings.visible = true;
    settings.contentVisible = true;
    Remove(box, kOldLayerSettings);
    return;
  }
  if (std::unique_ptr<LHandleStream> stream = Open(box, kLayerSettings)) {
    // Read into a local first, so that an exception while reading leaves the caller's settings as
    // they were.
    SLayerSettings read;
    *stream >> read.blendMode >> read.opacity >> read.visible >> read.contentVisible;
    settings = read;
    return;
  }
  settings = SLayerSettings();
}

// Answers false when the host refuses the block or an exception is thrown; the document is marked
// changed only after the block is stored.
bool WriteEffects(SInt32 box, const CEffectSettings& settingsAt72) {
  try {
    LHandleStream stream(LStream::kBigEndian);
    stream << settingsAt72;
    if (!Store(box, kEffects, stream)) return false;
    verydirty();
    return true;
  } catch (...) {
    // The box keeps what it had; the layer keeps its effects in memory.
    return false;
  }
}

// Tries the forms from the oldest to the current one and takes the first it finds. A box with none
// of them leaves the caller's settings untouched, unlike ReadLayerSettings, which resets them.
void ReadEffects(SInt32 box, CEffectSettings& settings) {
  if (Handle oldest = getslug(box, 0, kOldestEffects)) {
    // The oldest form is read raw, in the byte order it was written in.
    LByteStream raw;
    raw.SetSysHandle(oldest);
    CEffectSettings converted(raw);
    // The new block first: the old one goes only when its successor is safe.
    if (WriteEffects(box, converted)) Remove(box, kOldestEffects);
    settings = converted;
    return;
  }
  if (std::unique_ptr<LHandleStream> older = Open(box, kOlderEffects)) {
    CEffectSettings read;
    *older >> read;
    settings = read;
    // The older block is read by the same operator as the current one, so its bytes are stored
    // unchanged under the new code. It is removed only once that has succeeded.
    if (Store(box, kEffects, *older)) {
      Remove(box, kOlderEffects);
      verydirty();
    }
    return;
  }
  if (std::unique_ptr<LHandleStream> stream = Open(box, kEffects)) {
    CEffectSettings read;
    *stream >> read;
    settings = read;
  }
}

// The name under kLayerName comes before the foreign one. A block there that opens but cannot be
// read still counts as found: the name is then empty and the block is removed, so a later call can
// go on to the foreign name.
std::string ReadLayerName(SInt32 box, bool& found) {
  found = false;
  std::unique_ptr<LHandleStream> stream;
  try {
    stream = Open(box, kLayerName);
  } catch (...) {
    stream.reset();
  }
  if (stream) {
    found = true;
    std::string name;
    try {
      *stream >> name;
    } catch (...) {
      name.clear();
      Remove(box, kLayerName);
      verydirty();
    }
    return name;
  }
  HandleOwner foreign(getslug(box, 0, kForeignLayerName));
  if (foreign.handle == nullptr) return std::string();
  found = true;
  // A name of one length byte: a longer block is cut at 255 bytes rather
  // than wrapped round.
  const SInt32 size = std::clamp<SInt32>(GetHandleSize(foreign.handle), 0, 255);
  return std::string(*foreign.handle, *foreign.handle + size);
}

void WriteLayerName(SInt32 box, const std::string& name) {
  try {
    LHandleStream stream(LStream::kBigEndian);
    stream << name;
    qzutil::SetSlugStream(box, 0, kLayerName, stream);
    verydirty();
  } catch (...) {
    // The name stays on the layer; the box keeps its former one.
  }
}

// Copies the settings and the newest form of the effects that the member has. Older forms beside
// the copied one are removed from the member, because ReadEffects would take them first and give
// other effects than the group received.
void CarryToGroup(SInt32 member, SInt32 group) {
  CQZPreserveDirtyState keep;
  auto copy = [&](UInt32 from, UInt32 to) {
    HandleOwner h(getslug(member, 0, from));
    if (h.handle == nullptr) return false;
    setslug(group, 0, to, h.handle);
    return true;
  };
  copy(kLayerSettings, kLayerSettings);
  if (copy(kEffects, kEffects)) {
    Remove(member, kOldestEffects);
    Remove(member, kOlderEffects);
  } else if (copy(kOlderEffects, kOlderEffects)) {
    Remove(member, kOldestEffects);
  } else {
    copy(kOldestEffects, kOldestEffects);
  }
}

bool HasEffect(const CEffectSettings* settings) {
  return settings != nullptr && settings->GetLayerEffects() != nullptr && !settings->GetLayerEffects()->AllOff();
}

// Scales the blur and distance of effects that are on and leaves the others alone: with factor 2 a
// blur of 5 becomes 10. Scaling back by 0.5 restores the values only while the same effects are
// on.
void ScaleEffects(CEffectSettings* settings, double factor) {
  if (factor == 1.0 || !HasEffect(settings)) return;
  const CLayerEffectsCollection& set = *settings->GetLayerEffects();
  bool on = false;
  if (set.IsOuterShadowEnabled(on) && on) {
    settings->SetOuterShadowBlur(settings->GetOuterShadowBlur() * factor);
    settings->SetOuterShadowDistance(settings->GetOuterShadowDistance() * factor);
  }
  // Cleared before each question, so that the answer for the effect before cannot stand in for
  // this one's.
  on = false;
  if (set.IsInnerShadowEnabled(on) && on) {
    settings->SetInnerShadowBlur(settings->GetInnerShadowBlur() * factor);
    settings->SetInnerShadowDistance(settings->GetInnerShadowDistance() * factor);
  }
  on = false;
  if (set.IsOuterGlowEnabled(on) && on) settings->SetOuterGlowBlur(settings->GetOuterGlowBlur() * factor);
  on = false;
  if (set.IsInnerGlowEnabled(on) && on) settings->SetInnerGlowBlur(settings->GetInnerGlowBlur() * factor);
  on = false;
  if (set.IsBevelEnabled(on) && on) settings->SetBevelBlur(settings->GetBevelBlur() * factor);
}

void SyncEffectColors(CEffectSettings* settings, PixelMode mode) {
  if (!HasEffect(settings)) return;
  CLayerEffectsCollection& set = *settings->GetLayerEffects();
  // The colour of a name in the front document, or the effect's own colour
  // in the image's mode.
  auto match = [&](const std::string& name, double shade, CColorInfo& colour) {
    SInt16 id = 0;
    unsigned char pascal[256];
    // A Pascal string holds a length byte and at most 255 bytes of text, so a name of 6 bytes
    // fills pascal[0] to pascal[6] and a longer one than 255 is cut.
    const size_t n = std::min<size_t>(name.size(), 255);
    pascal[0] = static_cast<unsigned char>(n);
    std::copy(name.begin(), name.begin() + std::ptrdiff_t(n), pascal + 1);
    // When the name is not found, the effect's own colour is taken at shade 1.0 and the stored
    // shade is not used.
    if (qzutil::getcolorid(pascal, &id)) GetColorInfo(id, shade, &colour, mode);
    else ShadeColorInfo(colour, 1.0, mode);
  };
  struct Effect {
    UInt32 sig;
    std::string name;
    double shade;
  };
  const Effect effects[] = {
      {effectsig::kDropShadow, settings->GetOuterShadowColorName(), settings->GetOuterShadowColorShade()},
      {effectsig::kInnerShadow, settings->GetInnerShadowColorName(), settings->GetInnerShadowColorShade()},
      {effectsig::kOuterGlow, settings->GetOuterGlowColorName(), settings->GetOuterGlowColorShade()},
      {effectsig::kInnerGlow, settings->GetInnerGlowColorName(), settings->GetInnerGlowColorShade()},
  };
  for (const Effect& e : effects) {
    bool on = false;
    if (!set.IsEnabled(e.sig, on) || !on) continue;
    CColorInfo colour;
    set.GetBlendColor(e.sig, colour);
    match(e.name, e.shade, colour);
    set.SetBlendColor(e.sig, colour);
  }
  // The bevel has two colours, highlight and shadow, so it does not fit the table above.
  bool bevel = false;
  if (set.IsBevelEnabled(bevel) && bevel) {
    CColorInfo highlight;
    set.GetBevelHilightBlendColor(highlight);
    match(settings->GetBevelHighlightColorName(), settings->GetBevelHighlightColorShade(), highlight);
    set.SetBevelHilightBlendColor(highlight);
    CColorInfo shadow;
    set.GetBevelShadowBlendColor(shadow);
    match(settings->GetBevelShadowColorName(), settings->GetBevelShadowColorShade(), shadow);
    set.SetBevelShadowBlendColor(shadow);
  }
}

std::string DefaultLayerName(bool group, SInt32 n) {
  std::string name;
  // Without the module object the name is the number alone.
  if (qzobj != nullptr)
    name = qzobj->GetStringByIndex(kModuleStrings, group ? kDefaultGroupNameIndex : kDefaultLayerNameIndex);
  unsigned char text[256] = {};
  // The host formats a 16.16 value; the count is small, so the shift stays in range.
  const SInt32 fixed = SInt32(UInt32(n) << 16);
  // For n = 3 the fixed value is 196608. The text comes back as a Pascal string, with its length
  // in text[0].
  qzutil::value2strbuf(kNumberUnit, fixed, text);
  return name + std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

}  // namespace pageitemdata
