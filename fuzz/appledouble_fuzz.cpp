// AppleDouble companions: the input is the companion "._fuzz" of a small
// data file.  appledouble::Parse must agree with the File Manager, which
// reads the Finder information and the resource fork from it and opens the
// fork as a resource file.  A companion that parses is laid out again the
// same (Serialize, Parse); a fork that grows by a write keeps every other
// entry and reads back its old bytes followed by the new ones; a companion
// that does not parse is never written over.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzSupport.h"
#include "toolbox/AppleDouble.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SameEntries(const appledouble::File& a, const appledouble::File& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (const appledouble::Entry& e : a.entries) {
    const appledouble::Entry* other = b.Find(e.id);
    if (other == nullptr || other->bytes != e.bytes) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  SetResLoad(true);
  UseResFile(kSystemResFile);

  appledouble::File parsed;
  const OSErr err = appledouble::Parse(data, size, &parsed);
  kfuzz::Require(err == noErr || err == eofErr || err == ioErr, "Parse answered an undocumented code");
  if (err == noErr) {
    std::vector<UInt8> laid;
    appledouble::Layout layout;
    kfuzz::Require(appledouble::Serialize(parsed, &laid, &layout), "a parsed companion could not be laid out");
    appledouble::File again;
    kfuzz::Require(appledouble::Parse(laid.data(), laid.size(), &again) == noErr, "a laid-out companion does not parse");
    kfuzz::Require(SameEntries(parsed, again), "laying out changed an entry");
    const appledouble::Entry* fork = again.Find(appledouble::kResourceForkID);
    if (fork != nullptr)
      kfuzz::Require(layout.resourceForkOffset + fork->bytes.size() == laid.size(), "the fork does not end the file");
  }

  static const uint8_t kData[] = {'d', 'a', 't', 'a'};
  const FSSpec spec = kfuzz::WriteTempFile("fuzz", kData, sizeof kData);
  kfuzz::WriteTempFile("._fuzz", data, size);
  const std::string companion = kfuzz::TempFolder() + "/._fuzz";

  FInfo info{};
  kfuzz::Require(FSpGetFInfo(&spec, &info) == noErr, "the Finder information of an existing file");
  const appledouble::Entry* finder = err == noErr ? parsed.Find(appledouble::kFinderInfoID) : nullptr;
  if (finder != nullptr && finder->bytes.size() >= 16) {
    const appledouble::FinderFields f = appledouble::ReadFinderFields(finder->bytes.data());
    kfuzz::Require(info.fdType == f.type && info.fdCreator == f.creator && info.fdFlags == f.flags,
                   "the Finder information differs from the companion's");
  }

  const appledouble::Entry* fork = err == noErr ? parsed.Find(appledouble::kResourceForkID) : nullptr;
  SInt16 ref = 0;
  const OSErr opened = FSpOpenRF(&spec, fsRdPerm, &ref);
  kfuzz::Require((opened == noErr) == (err == noErr), "the fork opened exactly when the companion parses");
  if (opened == noErr) {
    std::vector<UInt8> bytes(size + 1);
    SInt32 count = SInt32(bytes.size());
    const OSErr read = FSRead(ref, &count, bytes.data());
    kfuzz::Require(read == eofErr || (read == noErr && count == 0), "a read past the fork's end");
    bytes.resize(size_t(count));
    kfuzz::Require(fork != nullptr ? bytes == fork->bytes : bytes.empty(), "the fork read differs from its entry");
    FSClose(ref);

    // Opened as a resource file: a fork that holds one, or the data fork.
    const ResFileRefNum res = FSpOpenResFile(&spec, fsRdPerm);
    if (res != kResFileNotOpened) {
      kfuzz::Require(fork != nullptr && !fork->bytes.empty(), "a resource file opened from an empty fork");
      const ResourceCount types = Count1Types();
      for (ResourceIndex t = 1; t <= types; ++t) {
        ResType type = 0;
        Get1IndType(&type, t);
        const ResourceCount n = Count1Resources(type);
        for (ResourceIndex i = 1; i <= n && i <= 8; ++i) Get1IndResource(type, i);
      }
      CloseResFile(res);
      UseResFile(kSystemResFile);
    }
  }

  // Two bytes appended to the fork.
  const OSErr writing = FSpOpenRF(&spec, fsRdWrPerm, &ref);
  if (writing != noErr) {
    kfuzz::Require(err != noErr, "the fork of a good companion did not open for writing");
    kfuzz::Require(ReadFile(companion) == std::vector<uint8_t>(data, data + size), "a damaged companion was written");
    return 0;
  }
  kfuzz::Require(err == noErr, "the fork of a damaged companion opened for writing");
  SetFPos(ref, fsFromLEOF, 0);
  SInt32 two = 2;
  const OSErr wrote = FSWrite(ref, &two, "zz");
  FSClose(ref);
  if (wrote != noErr) return 0;  // a fork that would pass 32-bit offsets
  const std::vector<uint8_t> after = ReadFile(companion);
  appledouble::File grown;
  kfuzz::Require(appledouble::Parse(after.data(), after.size(), &grown) == noErr, "the companion no longer parses");
  const appledouble::Entry* newFork = grown.Find(appledouble::kResourceForkID);
  std::vector<UInt8> expected = fork != nullptr ? fork->bytes : std::vector<UInt8>();
  expected.push_back('z');
  expected.push_back('z');
  kfuzz::Require(newFork != nullptr && newFork->bytes == expected, "the fork did not grow by the bytes written");
  for (const appledouble::Entry& e : parsed.entries) {
    if (e.id == appledouble::kResourceForkID) continue;
    const appledouble::Entry* kept = grown.Find(e.id);
    kfuzz::Require(kept != nullptr && kept->bytes == e.bytes, "another entry changed when the fork grew");
  }
  return 0;
}
