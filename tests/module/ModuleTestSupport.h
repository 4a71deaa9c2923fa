// Helpers of the module's tests: byte streams as hex text and back.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/LHandleStream.h"
#include "host/QZEntry.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"
#include "toolbox/testing_files.h"
#include "toolbox/Memory.h"

namespace moduletest {

// The bytes of a handle stream as lower-case hex digits.
inline std::string Hex(const LHandleStream& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  Handle h = s.GetSysHandle();
  const SInt32 n = s.GetLength();
  for (SInt32 i = 0; i < n; ++i) {
    const UInt8 b = UInt8((*h)[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A big-endian stream holding the bytes of the hex text, marker at 0.
inline void FillHex(LHandleStream& s, const std::string& hex) {
  std::vector<UInt8> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(UInt8(std::stoul(hex.substr(i, 2), nullptr, 16)));
  s.SetLength(0);
  if (!bytes.empty()) s.WriteData(bytes.data(), SInt32(bytes.size()));
  s.SetMarker(0, LStream::kFromStart);
}

#ifdef KELVANE_RSRC_FILE
// Opens the module's compiled resources once per process, as the host does
// at activation (dialogs such as the progress dialog come from there); the
// session keeps the file.
inline void OpenModuleResources() {
  if (initialqzresfnum > 0) return;
  FSSpec spec;
  ASSERT_EQ(tbfiles::PathToSpec(KELVANE_RSRC_FILE, &spec), noErr);
  const SInt16 before = CurResFile();
  const SInt16 ref = FSpOpenResFile(&spec, 1);
  ASSERT_GT(ref, 0);
  UseResFile(before);
  initialqzresfnum = ref;
}
#endif

}  // namespace moduletest
