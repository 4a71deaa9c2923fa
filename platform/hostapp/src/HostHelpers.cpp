/*
 * Turns the references and box numbers that callers pass into the documents, items and strings
 * behind them, and converts text between UTF-8 and length-prefixed Mac Roman. The lookups answer
 * null for what the host does not know. New strings belong to the host's state and are found again
 * by their address.
 */
#include <algorithm>
#include <cstring>

#include "HostState.h"
#include "toolbox/MacRoman.h"

namespace hostapp {

Document* DocOfRef(QZHost& host, DocRef ref, SInt16* id) {
  const SInt16 doc = host.DocumentOfRef(ref);
  if (id) *id = doc;
  // A negative number means no document; the caller's id has received it all the same.
  return doc < 0 ? nullptr : host.DocumentByID(doc);
}

Document* DocOfView(QZHost& host, QZViewRef view, SInt16* id) {
  const SInt16 doc = host.DocumentOfView(view);
  if (id) *id = doc;
  return doc < 0 ? nullptr : host.DocumentByID(doc);
}

Document* DocOfItem(QZHost& host, SInt32 box, Item** item, SInt16* id) {
  // Cleared first, so that each failure below leaves the caller a null item.
  if (item) *item = nullptr;
  const SInt16 doc = host.DocumentOfItem(box);
  if (id) *id = doc;
  if (doc < 0) return nullptr;
  Document* d = host.DocumentByID(doc);
  Item* found = d ? d->FindItem(box) : nullptr;
  if (found == nullptr) return nullptr;
  if (item) *item = found;
  return d;
}

std::string PascalToUTF8(const unsigned char* p) {
  if (p == nullptr) return std::string();
  return macroman::ToUTF8(p + 1, p[0]);
}

void UTF8ToPascal(const std::string& text, unsigned char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  std::string roman;
  if (!macroman::FromUTF8(text, &roman)) {
    // Characters Mac Roman lacks become question marks.
    std::u16string units;
    macroman::UTF8ToUTF16(text, &units, 4096);
    roman.clear();
    for (char16_t u : units) {
      const int b = macroman::FromUnicode(u);
      roman.push_back(b < 0 ? '?' : char(b));
    }
  }
  // One byte of the buffer goes to the length, which holds 255 at most: 300 characters into 32
  // bytes keep 31.
  const size_t n = std::min({roman.size(), capacity - 1, size_t(255)});
  out[0] = UInt8(n);
  std::memcpy(out + 1, roman.data(), n);
}

QZStringRef NewHostString(QZHost& host, const std::u16string& text) {
  auto rec = std::make_unique<QZStringRec>();
  rec->text = text;
  QZStringRec* raw = rec.get();
  host.state().strings[raw] = std::move(rec);
  return raw;
}

QZStringRec* FindHostString(QZHost& host, QZStringRef ref) {
  auto& strings = host.state().strings;
  // The reference is only compared as a key, never followed.
  return (ref != nullptr && strings.count(ref) != 0) ? ref : nullptr;
}

}  // namespace hostapp
