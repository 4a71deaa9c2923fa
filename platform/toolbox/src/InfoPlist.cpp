// Reading a bundle's Info.plist: the file, within a size bound, and the
// string values of its top-level keys.
#include "toolbox/InfoPlist.h"

#include <cstdio>
#include <string>
#include <utility>

namespace infoplist {

// Reads at most 1,048,576 bytes. A larger file gives false with the part read so far left in out;
// a file that can't be opened leaves out unchanged.
bool ReadFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  char buffer[4096];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
    // Tested before appending, so out does not grow past the bound.
    if (out->size() + n > (1u << 20)) {
      ok = false;
      break;
    }
    out->append(buffer, n);
  }
  std::fclose(f);
  return ok;
}

namespace {

// The text of an XML element with its five predefined entities replaced.
std::string DecodeXMLText(const std::string& text) {
  std::string out;
  // The loop header has no step; each path advances i itself. Replaced text is not scanned again,
  // so an escaped ampersand followed by "lt;" stays as that text and does not become a less-than
  // sign.
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      static const std::pair<const char*, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool matched = false;
      for (const auto& e : kEntities) {
        const size_t len = std::char_traits<char>::length(e.first);
        if (text.compare(i, len, e.first) == 0) {
          out.push_back(e.second);
          i += len;
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    // An ampersand that starts none of the five entities is copied as it stands.
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

// Searches the text rather than parsing XML. The first matching key element counts, and only white
// space may stand between it and its string element. On failure value is left unchanged.
bool String(const std::string& plist, const std::string& key, std::string* value) {
  const std::string tag = "<key>" + key + "</key>";
  const size_t at = plist.find(tag);
  if (at == std::string::npos) return false;
  size_t pos = at + tag.size();
  while (pos < plist.size() && (plist[pos] == ' ' || plist[pos] == '\t' || plist[pos] == '\r' ||
                                plist[pos] == '\n'))
    ++pos;
  static const std::string kOpen = "<string>", kClose = "</string>";
  // pos is at most the text's size here, so compare does not throw even when the text ends after
  // the key.
  if (plist.compare(pos, kOpen.size(), kOpen) != 0) return false;
  pos += kOpen.size();
  const size_t end = plist.find(kClose, pos);
  if (end == std::string::npos) return false;
  *value = DecodeXMLText(plist.substr(pos, end - pos));
  return true;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The cast keeps bytes of 0x80 and above, as in UTF-8 names, from looking like control
  // characters where char is signed.
  for (const char c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace infoplist
