// Dialogs made from item lists written by hand, for the item tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "toolbox/Dialogs.h"
#include "toolbox/Memory.h"

namespace dlgtest {

struct ItemSpec {
  Rect r;
  UInt8 type;
  std::string text;
};

// A 'DITL' item list: the count less one, then per item a reserved long,
// the rectangle, the type and the data (padded to an even length).
inline Handle ItemList(const std::vector<ItemSpec>& items) {
  std::string b;
  auto put16 = [&b](int v) {
    b += char((v >> 8) & 0xFF);
    b += char(v & 0xFF);
  };
  put16(int(items.size()) - 1);
  for (const ItemSpec& it : items) {
    b.append(4, '\0');
    put16(it.r.top);
    put16(it.r.left);
    put16(it.r.bottom);
    put16(it.r.right);
    b += char(it.type);
    b += char(it.text.size());
    b += it.text;
    if (it.text.size() % 2) b += '\0';
  }
  Handle h = NewHandle(SInt32(b.size()));
  std::memcpy(*h, b.data(), b.size());
  return h;
}

inline std::string Text(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// A Pascal string of the text, in a buffer that lives until the next call.
inline const unsigned char* PStr(const char* s) {
  static unsigned char buffer[256];
  buffer[0] = UInt8(std::strlen(s));
  std::memcpy(buffer + 1, s, buffer[0]);
  return buffer;
}

// A visible dialog at (100, 100), 300 x 200, of the items.
inline DialogRef MakeDialog(const std::vector<ItemSpec>& items) {
  Handle list = ItemList(items);
  const Rect bounds{100, 100, 300, 400};
  DialogRef d = NewDialog(nullptr, &bounds, PStr("Test"), true, 5, reinterpret_cast<WindowRef>(-1), false, 0, list);
  DisposeHandle(list);
  return d;
}

}  // namespace dlgtest
