// Helpers of the resource tests: a temporary folder, length-prefixed
// strings, four-character codes, and a builder of classic resource files
// written byte by byte from the public description of the format (it shares
// no code with the stand-in, so that the two check each other).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace restest {

namespace fs = std::filesystem;

// A length-prefixed string made from bytes.
struct PStr {
  unsigned char b[256];
  explicit PStr(const std::string& s) {
    b[0] = static_cast<unsigned char>(s.size());
    std::memcpy(b + 1, s.data(), s.size());
  }
  operator const unsigned char*() const { return b; }
};

inline std::string FromP(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

inline std::vector<UInt8> Bytes(const std::string& s) { return std::vector<UInt8>(s.begin(), s.end()); }

inline std::vector<UInt8> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<UInt8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The bytes of a handle.
inline std::vector<UInt8> HandleBytes(Handle h) {
  if (h == nullptr || *h == nullptr) return {};
  return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

inline Handle NewHandleWith(const std::vector<UInt8>& bytes) {
  Handle h = NewHandle(Size(bytes.size()));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// One resource of a file the builder makes.
struct Res {
  SInt16 id;
  std::string name;  // empty: no name
  UInt8 attributes;
  std::vector<UInt8> data;
};
struct TypeRes {
  ResType type;
  std::vector<Res> resources;
};

inline void Be(std::vector<UInt8>& v, UInt32 x, int n) {
  for (int i = n - 1; i >= 0; --i) v.push_back(UInt8(x >> (8 * i)));
}

// A classic resource file: 16-byte header, 240 reserved zero bytes, the data
// blocks (type by type, resource by resource), then the map: a copy of the
// header, 6 reserved zero bytes, the file attributes, the type list at 28,
// the reference lists in type order and the names in resource order.
inline std::vector<UInt8> BuildClassic(const std::vector<TypeRes>& types, UInt16 fileAttributes = 0) {
  std::vector<UInt8> data, refs, names, typeList;
  Be(typeList, UInt16(types.size() - 1), 2);
  UInt32 refOffset = UInt32(2 + 8 * types.size());
  for (const TypeRes& t : types) {
    Be(typeList, t.type, 4);
    Be(typeList, UInt16(t.resources.size() - 1), 2);
    Be(typeList, refOffset, 2);
    refOffset += UInt32(12 * t.resources.size());
    for (const Res& r : t.resources) {
      Be(refs, UInt16(r.id), 2);
      if (r.name.empty()) {
        Be(refs, 0xFFFF, 2);
      } else {
        Be(refs, UInt32(names.size()), 2);
        names.push_back(UInt8(r.name.size()));
        names.insert(names.end(), r.name.begin(), r.name.end());
      }
      refs.push_back(r.attributes);
      Be(refs, UInt32(data.size()), 3);
      Be(refs, 0, 4);
      Be(data, UInt32(r.data.size()), 4);
      data.insert(data.end(), r.data.begin(), r.data.end());
    }
  }
  std::vector<UInt8> map;
  const UInt32 nameListOffset = UInt32(28 + typeList.size() + refs.size());
  const UInt32 mapLength = nameListOffset + UInt32(names.size());
  std::vector<UInt8> header;
  Be(header, 256, 4);
  Be(header, UInt32(256 + data.size()), 4);
  Be(header, UInt32(data.size()), 4);
  Be(header, mapLength, 4);
  map = header;
  Be(map, 0, 4);
  Be(map, 0, 2);
  Be(map, fileAttributes, 2);
  Be(map, 28, 2);
  Be(map, nameListOffset, 2);
  map.insert(map.end(), typeList.begin(), typeList.end());
  map.insert(map.end(), refs.begin(), refs.end());
  map.insert(map.end(), names.begin(), names.end());

  std::vector<UInt8> file = header;
  file.resize(256, 0);
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), map.begin(), map.end());
  return file;
}

// Number of files the File Manager has open.
inline int OpenFileCount() {
  int n = 0;
  for (SInt16 i = 1; i < 1000; ++i) {
    FCBPBRec pb;
    std::memset(&pb, 0, sizeof pb);
    pb.ioFCBIndx = i;
    if (PBGetFCBInfoSync(&pb) != noErr) break;
    ++n;
  }
  return n;
}

// A fresh temporary folder per test; files are named by POSIX path and
// opened through FSSpecs of the main volume.
class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    SetResLoad(true);
    UseResFile(kSystemResFile);
    mOpenBefore = OpenFileCount();
    char tmpl[] = "/tmp/kelvane-res-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
  }
  void TearDown() override {
    for (ResFileRefNum r : mOpened) CloseResFile(r);
    SetResLoad(true);
    UseResFile(kSystemResFile);
    std::error_code ec;
    fs::remove_all(mDir, ec);
    EXPECT_EQ(OpenFileCount(), mOpenBefore) << "a test left a file open";
  }

  std::string Path(const std::string& name) const { return mDir + "/" + name; }

  FSSpec Spec(const std::string& name) const {
    FSSpec spec;
    const OSErr err = tbfiles::PathToSpec(Path(name), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << err;
    return spec;
  }

  // Opens a file and closes it again at the end of the test.
  ResFileRefNum Open(const std::string& name, SInt8 permission = fsRdWrPerm) {
    const FSSpec spec = Spec(name);
    const ResFileRefNum ref = FSpOpenResFile(&spec, permission);
    if (ref != kResFileNotOpened) mOpened.push_back(ref);
    return ref;
  }

  // Closes a file that Open opened.
  void Close(ResFileRefNum ref) {
    CloseResFile(ref);
    std::erase(mOpened, ref);
  }

  std::string mDir;
  std::vector<ResFileRefNum> mOpened;
  int mOpenBefore = 0;
};

}  // namespace restest
