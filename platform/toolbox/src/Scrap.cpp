// Scrap Manager stand-in: scraps by name, kept for the life of the process.
#include "toolbox/Scrap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "toolbox/Files.h"  // paramErr
#include "ThemeInternal.h"

// Keeps named scraps in a process-wide map, each a list of flavors holding a type, flags and
// bytes. A caller gets a ScrapRef by name or through the clipboard entry, then puts or reads
// flavors through it. The flavor calls check the ref against the map before using it. Scraps are
// emptied but never deleted, so a ref stays valid once handed out.
struct OpaqueScrapRef {
  struct Flavor {
    ScrapFlavorType type;
    ScrapFlavorFlags flags;
    std::string data;
  };
  std::vector<Flavor> flavors;
};

namespace {

std::map<std::string, OpaqueScrapRef*>& Scraps() {
  static auto* m = new std::map<std::string, OpaqueScrapRef*>;
  return *m;
}

OpaqueScrapRef* Named(const std::string& name) {
  auto& m = Scraps();
  auto it = m.find(name);
  // An unknown name creates an empty scrap, so lookup by name has no not-found result.
  if (it == m.end()) it = m.emplace(name, new OpaqueScrapRef).first;
  return it->second;
}

// Compares the pointer without dereferencing it, so null or a stray value just gives false.
bool Live(ScrapRef s) {
  for (const auto& [name, ref] : Scraps())
    if (ref == s) return true;
  return false;
}

// The result points into the vector: adding or clearing flavors can invalidate it. The caller must
// have checked s with Live first.
OpaqueScrapRef::Flavor* Find(ScrapRef s, ScrapFlavorType t) {
  for (auto& f : s->flavors)
    if (f.type == t) return &f;
  return nullptr;
}

}  // namespace

OSStatus GetScrapByName(CFStringRef name, OptionBits options, ScrapRef* scrap) {
  if (!name || !scrap) return paramErr;
  *scrap = Named(tbtheme::MacText(name));
  if (options & kScrapClearNamedScrap) (*scrap)->flavors.clear();
  return noErr;
}

OSStatus GetCurrentScrap(ScrapRef* scrap) {
  if (!scrap) return paramErr;
  *scrap = Named("com.apple.scrap.clipboard");
  return noErr;
}

OSStatus ClearCurrentScrap() {
  Named("com.apple.scrap.clipboard")->flavors.clear();
  return noErr;
}

OSStatus ClearScrapIfNotOwner() { return noErr; }

OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flavorFlags,
                        Size flavorSize, const void* flavorData) {
  if (!Live(scrap)) return internalScrapErr;
  if (flavorSize < 0 || (flavorSize > 0 && !flavorData)) return paramErr;
  // A type occurs at most once per scrap; replacing its data means clearing the scrap first.
  if (Find(scrap, flavorType)) return duplicateScrapFlavorErr;
  scrap->flavors.push_back(
      {flavorType, flavorFlags, std::string(static_cast<const char*>(flavorData), size_t(flavorSize))});
  return noErr;
}

OSStatus GetScrapFlavorFlags(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags* flavorFlags) {
  if (!Live(scrap) || !flavorFlags) return paramErr;
  auto* f = Find(scrap, flavorType);
  if (!f) return noTypeErr;
  *flavorFlags = f->flags;
  return noErr;
}

OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount) {
  if (!Live(scrap) || !byteCount) return paramErr;
  auto* f = Find(scrap, flavorType);
  if (!f) return noTypeErr;
  *byteCount = Size(f->data.size());
  return noErr;
}

OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount, void* destination) {
  if (!Live(scrap) || !byteCount || *byteCount < 0 || (*byteCount > 0 && !destination)) return paramErr;
  auto* f = Find(scrap, flavorType);
  if (!f) return noTypeErr;
  // A short buffer gets a truncated copy and still noErr. With 10 stored bytes, a count of 4
  // copies 4; a count of 20 copies 10 and is set to 10.
  const size_t n = std::min<size_t>(size_t(*byteCount), f->data.size());
  if (n) std::memcpy(destination, f->data.data(), n);
  *byteCount = Size(n);
  return noErr;
}

OSStatus GetScrapFlavorCount(ScrapRef scrap, UInt32* infoCount) {
  if (!Live(scrap) || !infoCount) return paramErr;
  *infoCount = UInt32(scrap->flavors.size());
  return noErr;
}

namespace tbtest {

// Only the flavors go; the map entries stay, so refs obtained before the reset still pass Live.
void ResetScrapKnobs() {
  for (auto& [name, ref] : Scraps()) ref->flavors.clear();
}

}  // namespace tbtest
