// Opening a resource file through the Resource Manager: the file is written
// to a temporary file and opened; every type and resource is listed, loaded
// and looked up by id and name, string lists are read by index.  A file
// lists no more resources than it has room for references.  Every
// other input adds a resource and writes the file back; a file that opened
// once must open again after that, holding what was added.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "toolbox/Memory.h"
#include "toolbox/ResourceFormat.h"
#include "toolbox/Resources.h"

namespace {

constexpr ResType kStringList = 'STR#';
constexpr ResType kAddedType = 'fzzz';
const char kResourceFileName[] = "fuzz.rsrc";

// Lists, loads and looks up every resource of the current file; answers
// how many there are.
size_t Walk() {
  size_t total = 0;
  const ResourceCount types = Count1Types();
  kfuzz::Require(ResError() == noErr && types >= 0, "Count1Types failed on an open file");
  for (ResourceIndex t = 1; t <= types; ++t) {
    ResType type = 0;
    Get1IndType(&type, t);
    const ResourceCount count = Count1Resources(type);
    kfuzz::Require(count >= 1, "a listed type without resources");
    total += size_t(count);
    for (ResourceIndex i = 1; i <= count; ++i) {
      Handle h = Get1IndResource(type, i);
      if (h == nullptr) {
        const OSErr err = ResError();
        kfuzz::Require(err == CantDecompress || err == memFullErr, "a listed resource could not be had");
        continue;
      }
      ResID id = 0;
      ResType gotType = 0;
      Str255 name;
      GetResInfo(h, &id, &gotType, name);
      kfuzz::Require(gotType == type, "GetResInfo answered another type");
      (void)GetResAttrs(h);
      const SInt32 onDisk = GetResourceSizeOnDisk(h);
      kfuzz::Require(*h == nullptr || onDisk == GetHandleSize(h), "a loaded resource differs from its size on disk");
      kfuzz::Require(Get1Resource(type, id) != nullptr, "a listed id is not found");
      if (name[0] > 0) kfuzz::Require(Get1NamedResource(type, name) != nullptr, "a listed name is not found");
      if (type == kStringList) {
        Str255 s;
        for (SInt16 index : {SInt16(0), SInt16(1), SInt16(2), SInt16(255), SInt16(32767)}) GetIndString(s, id, index);
      }
    }
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  SetResLoad(true);
  UseResFile(kSystemResFile);

  resfmt::Image image;
  const OSErr parsed = resfmt::Parse(data, size, &image);

  const FSSpec spec = kfuzz::WriteTempFile(kResourceFileName, data, size);
  const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
  if (ref == kResFileNotOpened) {
    kfuzz::Require(parsed != noErr, "the Resource Manager refused a file that parses");
    kfuzz::Require(ResError() == parsed, "the Resource Manager refused a file with another error");
    return 0;
  }
  kfuzz::Require(parsed == noErr, "the Resource Manager opened a file that does not parse");
  kfuzz::Require(CurResFile() == ref, "a file opened anew is not current");
  // Every resource has a reference of its own in the map.
  kfuzz::Require(Walk() <= size / resfmt::kReferenceSize, "more resources listed than the file holds references");

  // Every other input changes the file: one resource is added and the file
  // written back.
  const bool change = (size & 1) != 0;
  bool added = false;
  ResID addedID = 0;
  if (change) {
    addedID = Unique1ID(kAddedType);
    Handle h = NewHandle(4);
    kfuzz::Require(h != nullptr, "no memory for a 4-byte handle");
    std::memcpy(*h, "fuzz", 4);
    static const unsigned char kName[] = "\x04" "fuzz";
    AddResource(h, kAddedType, addedID, kName);
    added = ResError() == noErr;
    if (!added) {
      kfuzz::Require(ResError() == wrPermErr, "AddResource failed on an open file");
      DisposeHandle(h);
    }
  }
  UpdateResFile(ref);
  const OSErr written = ResError();
  kfuzz::Require(written == noErr || written == addResFailed, "writing the file failed");
  CloseResFile(ref);
  UseResFile(kSystemResFile);

  const ResFileRefNum again = FSpOpenResFile(&spec, fsRdPerm);
  kfuzz::Require(again != kResFileNotOpened, "a file that opened once does not open after being written");
  if (added && written == noErr) {
    Handle h = Get1Resource(kAddedType, addedID);
    kfuzz::Require(h != nullptr && GetHandleSize(h) == 4 && std::memcmp(*h, "fuzz", 4) == 0,
                   "an added resource is missing after the file was written");
  }
  Walk();
  CloseResFile(again);
  UseResFile(kSystemResFile);
  return 0;
}
