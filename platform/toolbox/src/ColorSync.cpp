// ColorSync stand-in.  A profile reference holds the profile's bytes (read
// whole when it is opened, checked to be a profile); worlds are made and
// bitmaps matched by the installed matching engine.
#include "toolbox/ColorSync.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "toolbox/ByteOrder.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

// OpenBytes makes these records and CMCloseProfile deletes them. The bytes have passed
// LooksLikeProfile, so they number at least 132, and FillHeader and Description read the header
// and the tag count without checking the length again.
struct OpaqueCMProfileRef {
  std::vector<UInt8> bytes;
  std::string path;  // the file it was read from, if any
};

// Wraps the engine's own world pointer. CWDisposeColorWorld gives that pointer back to the engine
// before it deletes this record.
struct OpaqueCMWorldRef {
  void* engineWorld;
};

namespace {

// At 67,108,864 bytes the limit also keeps an accepted size within the SInt32 and UInt32 counts
// passed to the callbacks and the engine.
constexpr UInt32 kMaxProfileSize = 64u << 20;  // larger "profiles" are refused

// gEngine holds usable function pointers only while this is true, so the world calls test it
// first.
bool gHasEngine = false;
CMMatchingEngine gEngine;
// While this is set it replaces the usual folders altogether, for default profiles as well as for
// iteration.
std::string gProfileRoot;
// Counted in ReadFile once a file of acceptable size is open, before its content has been checked.
// A file that turns out not to be a profile counts too.
SInt32 gProfileFilesRead = 0;

// A block of bytes is a profile when it holds a header whose size field
// matches and whose signature is 'acsp'.
bool LooksLikeProfile(const std::vector<UInt8>& b) {
  // The length test comes first because the two reads after it need the bytes to be there. The
  // size must match exactly: a header that says 3144 passes with 3144 bytes and fails with 3145.
  return b.size() >= 132 && bigendian::Get32(&b[0]) == b.size() && bigendian::Get32(&b[36]) == 'acsp';
}

bool ReadFile(const std::string& path, std::vector<UInt8>& out) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // Checked before anything is allocated, so an oversized file costs no memory. A missing file
  // ends here through ec instead of an exception.
  if (ec || size < 132 || size > kMaxProfileSize) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  ++gProfileFilesRead;
  // In one read of the size the file had a moment ago: a file that changed
  // size meanwhile is not taken.
  out.resize(size_t(size));
  in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
  // A short count shows that the file shrank, and a further byte after the last one shows that it
  // grew. Either way the caller must ignore what is in out.
  return in.gcount() == std::streamsize(size) && in.peek() == std::char_traits<char>::eof();
}

std::vector<std::string> ProfileFolders() {
  if (!gProfileRoot.empty()) return {gProfileRoot};
  std::vector<std::string> folders = {"/usr/share/color/icc", "/usr/local/share/color/icc"};
  // Without HOME the two per-user folders are left out. The order matters to OpenDefault, which
  // takes the first match.
  if (const char* home = std::getenv("HOME")) {
    folders.push_back(std::string(home) + "/.local/share/icc");
    folders.push_back(std::string(home) + "/.color/icc");
  }
  return folders;
}

// Takes over the bytes and stores a new reference in prof only on success. On cmInvalidProfile
// prof is left as it was, which is why callers set it to null beforehand.
CMError OpenBytes(std::vector<UInt8>&& bytes, CMProfileRef* prof, const std::string& path = std::string()) {
  if (!LooksLikeProfile(bytes)) return cmInvalidProfile;
  auto* ref = new OpaqueCMProfileRef;
  ref->bytes = std::move(bytes);
  ref->path = path;
  *prof = ref;
  return noErr;
}

// The default profile of a space: its file under the first folder that has it.
CMError OpenDefault(const char* relative, CMProfileRef* prof) {
  for (const std::string& folder : ProfileFolders()) {
    std::vector<UInt8> bytes;
    // The first folder whose file can be read settles the result. If those bytes are not a
    // profile, the search ends with cmInvalidProfile and later folders are not tried.
    if (ReadFile(folder + "/" + relative, bytes)) return OpenBytes(std::move(bytes), prof, folder + "/" + relative);
  }
  return cmProfileNotFound;
}

// The text of a description tag: 'desc' (ASCII part) or 'mluc' (first
// record, UTF-16 big-endian, narrowed to ASCII here).
bool Description(const std::vector<UInt8>& b, std::string& ascii, std::vector<UniChar>* unicode) {
  const UInt32 count = bigendian::Get32(&b[128]);
  // Dividing the room left, instead of multiplying the count by 12, keeps a huge count from
  // wrapping in 32 bits. A profile of 3144 bytes has room for (3144 - 132) / 12 = 251 entries.
  if (count > (b.size() - 132) / 12) return false;
  for (UInt32 i = 0; i < count; ++i) {
    const UInt8* e = &b[132 + 12 * i];
    if (bigendian::Get32(e) != 'desc') continue;
    // Held in 64 bits so that the sum of two large 32-bit values cannot wrap and slip past the
    // bounds check.
    const UInt64 offset = bigendian::Get32(e + 4), size = bigendian::Get32(e + 8);
    if (offset + size > b.size() || size < 12) return false;
    const UInt8* t = &b[offset];
    if (bigendian::Get32(t) == 'desc') {
      const UInt64 n = bigendian::Get32(t + 8);
      // The text starts 12 bytes into the tag, so n may be at most the size less 12. The count can
      // include closing zero bytes, which are stripped below.
      if (n > size - 12) return false;
      ascii.assign(reinterpret_cast<const char*>(t + 12), size_t(n));
      while (!ascii.empty() && ascii.back() == 0) ascii.pop_back();
      if (unicode) {
        unicode->clear();
        // The step through UInt8 prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
        for (char c : ascii) unicode->push_back(UniChar(UInt8(c)));
      }
      return true;
    }
    // 28 bytes reach just past the first record's offset field, which is read at t + 24.
    if (bigendian::Get32(t) == 'mluc' && size >= 28) {
      const UInt32 records = bigendian::Get32(t + 8);
      if (records == 0) return false;
      // The offset counts from the start of the tag, not of the profile, so it is checked against
      // the tag's size.
      const UInt64 len = bigendian::Get32(t + 20), at = bigendian::Get32(t + 24);
      if (at + len > size) return false;
      ascii.clear();
      if (unicode) unicode->clear();
      // The test on k + 1 drops an odd last byte. A character such as U+00E9 stays whole in
      // unicode but becomes '?' in ascii.
      for (UInt64 k = 0; k + 1 < len; k += 2) {
        const UniChar c = bigendian::Get16(t + at + k);
        if (unicode) unicode->push_back(c);
        ascii.push_back(c < 0x80 ? char(c) : '?');
      }
      return true;
    }
    return false;
  }
  return false;
}

// Copies the header out of its big-endian form field by field, so the result is right on a host of
// either byte order. The caller must pass bytes that LooksLikeProfile accepted.
void FillHeader(const std::vector<UInt8>& b, CM2Header& h) {
  std::memset(&h, 0, sizeof h);
  const UInt8* p = b.data();
  h.size = bigendian::Get32(p);
  h.CMMType = bigendian::Get32(p + 4);
  h.profileVersion = bigendian::Get32(p + 8);
  h.profileClass = bigendian::Get32(p + 12);
  h.dataColorSpace = bigendian::Get32(p + 16);
  h.profileConnectionSpace = bigendian::Get32(p + 20);
  h.dateTime = {bigendian::Get16(p + 24), bigendian::Get16(p + 26), bigendian::Get16(p + 28), bigendian::Get16(p + 30), bigendian::Get16(p + 32), bigendian::Get16(p + 34)};
  h.CS2profileSignature = bigendian::Get32(p + 36);
  h.platform = bigendian::Get32(p + 40);
  h.flags = bigendian::Get32(p + 44);
  h.deviceManufacturer = bigendian::Get32(p + 48);
  h.deviceModel = bigendian::Get32(p + 52);
  h.deviceAttributes[0] = bigendian::Get32(p + 56);
  h.deviceAttributes[1] = bigendian::Get32(p + 60);
  h.renderingIntent = bigendian::Get32(p + 64);
  h.white = {Fixed(bigendian::Get32(p + 68)), Fixed(bigendian::Get32(p + 72)), Fixed(bigendian::Get32(p + 76))};
  h.creator = bigendian::Get32(p + 80);
  std::memcpy(h.reserved, p + 84, sizeof h.reserved);
}

}  // namespace

namespace tbtest {
void SetColorProfileRoot(const std::string& posixDir) { gProfileRoot = posixDir; }
SInt32 ColorProfileFilesRead() { return gProfileFilesRead; }
}  // namespace tbtest

// The engine's table is copied. Passing null uninstalls the engine: the old table stays in gEngine
// but is no longer used.
void CMInstallMatchingEngine(const CMMatchingEngine* engine) {
  gHasEngine = engine != nullptr;
  if (engine) gEngine = *engine;
}

bool CMHasMatchingEngine() { return gHasEngine; }

// A UPP here is the procedure pointer itself, so making one allocates nothing and the matching
// dispose has nothing to free.
CMProfileIterateUPP NewCMProfileIterateUPP(CMProfileIterateProcPtr proc) { return proc; }
void DisposeCMProfileIterateUPP(CMProfileIterateUPP) {}
CMFlattenUPP NewCMFlattenUPP(CMFlattenProcPtr proc) { return proc; }
void DisposeCMFlattenUPP(CMFlattenUPP) {}

CMError CMOpenProfile(CMProfileRef* prof, const CMProfileLocation* location) {
  if (prof == nullptr || location == nullptr) return paramErr;
  *prof = nullptr;
  std::vector<UInt8> bytes;
  switch (location->locType) {
    case cmFileBasedProfile: {
      std::string path;
      if (tbfiles::SpecToPath(location->u.fileLoc.spec, &path) != noErr || !ReadFile(path, bytes))
        return cmProfileNotFound;
      break;
    }
    case cmPathBasedProfile: {
      const char* p = location->u.pathLoc.path;
      // strnlen bounds the path by its array, so a path that fills the array without a closing
      // zero is still read correctly.
      if (!ReadFile(std::string(p, strnlen(p, sizeof location->u.pathLoc.path)), bytes)) return cmProfileNotFound;
      break;
    }
    case cmPtrBasedProfile: {
      const auto* p = reinterpret_cast<const UInt8*>(location->u.ptrLoc.p);
      if (p == nullptr) return cmInvalidProfileLocation;
      // The size comes from the header; it is trusted only within bounds.
      const UInt32 size = bigendian::Get32(p);
      // A bare pointer carries no length, so the caller's block must really be as long as its
      // header says. The limits refuse sizes that cannot be a profile's.
      if (size < 132 || size > kMaxProfileSize) return cmInvalidProfile;
      bytes.assign(p, p + size);
      break;
    }
    case cmBufferBasedProfile: {
      const auto* p = static_cast<const UInt8*>(location->u.bufferLoc.buffer);
      const UInt32 size = location->u.bufferLoc.size;
      if (p == nullptr || size < 132 || size > kMaxProfileSize) return cmInvalidProfile;
      bytes.assign(p, p + size);
      // A buffer may be longer than the profile in it: 4096 bytes holding a profile of 3144 are
      // cut to 3144 so that the exact size test passes. A header that claims more than the buffer
      // leaves it as it is, and OpenBytes then refuses it.
      if (bigendian::Get32(p) < bytes.size() && bigendian::Get32(p) >= 132) bytes.resize(bigendian::Get32(p));
      break;
    }
    default:
      return cmInvalidProfileLocation;
  }
  return OpenBytes(std::move(bytes), prof);
}

CMError CMGetProfileLocation(CMProfileRef prof, CMProfileLocation* location) {
  if (prof == nullptr || location == nullptr) return paramErr;
  std::memset(location, 0, sizeof *location);
  location->locType = cmNoProfileBase;
  // The strict comparison leaves room for a closing zero, which the memset above has already put
  // there. An empty or overlong path is answered with cmNoProfileBase and noErr.
  if (!prof->path.empty() && prof->path.size() < sizeof location->u.pathLoc.path) {
    location->locType = cmPathBasedProfile;
    std::memcpy(location->u.pathLoc.path, prof->path.data(), prof->path.size());
  }
  return noErr;
}

CMError CMCloseProfile(CMProfileRef prof) {
  delete prof;
  return noErr;
}

CMError CMGetProfileHeader(CMProfileRef prof, CMAppleProfileHeader* header) {
  if (prof == nullptr || header == nullptr) return paramErr;
  FillHeader(prof->bytes, header->cm2);
  return noErr;
}

CMError CMGetDefaultProfileBySpace(OSType space, CMProfileRef* prof) {
  if (prof == nullptr) return paramErr;
  *prof = nullptr;
  switch (space) {
    case 'RGB ': return OpenDefault("sRGB.icc", prof);
    case 'CMYK': return OpenDefault("ghostscript/default_cmyk.icc", prof);
    case 'GRAY': return OpenDefault("ghostscript/default_gray.icc", prof);
    case 'Lab ': return OpenDefault("ghostscript/lab.icc", prof);
    default: return cmProfileNotFound;
  }
}

CMError CMGetSystemProfile(CMProfileRef* prof) {
  if (prof == nullptr) return paramErr;
  *prof = nullptr;
  return OpenDefault("sRGB.icc", prof);
}

// The caller owns the string returned and must release it. A profile without a readable
// description gives cmElementTagNotFound and a null string.
CMError CMCopyProfileDescriptionString(CMProfileRef prof, CFStringRef* str) {
  if (prof == nullptr || str == nullptr) return paramErr;
  *str = nullptr;
  std::string ascii;
  std::vector<UniChar> unicode;
  if (!Description(prof->bytes, ascii, &unicode)) return cmElementTagNotFound;
  *str = CFStringCreateWithCharacters(nullptr, unicode.data(), CFIndex(unicode.size()));
  return *str ? CMError(noErr) : CMError(memFullErr);
}

CMError CMIterateColorSyncFolder(CMProfileIterateUPP proc, UInt32* seed, UInt32* count, void* refCon) {
  namespace fs = std::filesystem;
  // Every profile file under the folders, each real folder visited once (a
  // link that leads back into a visited folder is not followed again).
  std::vector<std::string> files;
  std::set<std::pair<UInt64, UInt64>> visited;
  std::vector<fs::path> pending;
  for (const std::string& f : ProfileFolders()) pending.emplace_back(f);
  while (!pending.empty()) {
    const fs::path dir = pending.back();
    pending.pop_back();
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Device and inode identify the real folder whatever path led to it, so a link to a parent
    // folder cannot make the walk endless.
    if (!visited.insert({UInt64(st.st_dev), UInt64(st.st_ino)}).second) continue;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
      struct stat es;
      if (stat(p.c_str(), &es) != 0) continue;
      if (S_ISDIR(es.st_mode))
        pending.push_back(p);
      else if (S_ISREG(es.st_mode))
        files.push_back(p.string());
    }
  }
  // Sorting the whole list before duplicates are dropped makes the order independent of the walk,
  // and of several paths to one file the one that sorts first is kept.
  std::sort(files.begin(), files.end());
  // A file reached through two links to the same folder is listed once.
  std::set<std::pair<UInt64, UInt64>> seen;
  UInt32 n = 0;
  for (const std::string& path : files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !seen.insert({UInt64(st.st_dev), UInt64(st.st_ino)}).second) continue;
    std::vector<UInt8> bytes;
    if (!ReadFile(path, bytes) || !LooksLikeProfile(bytes)) continue;
    ++n;
    // With no procedure the loop only counts, though it still reads and checks the files.
    if (proc == nullptr) continue;
    CMProfileIterateData data;
    std::memset(&data, 0, sizeof data);
    data.dataVersion = 1;
    FillHeader(bytes, data.header);
    data.code = smRoman;
    const std::string name = fs::path(path).filename().string();
    // A Pascal string: the length goes in byte 0, so a longer file name is cut at 255 bytes.
    data.name[0] = UInt8(std::min<size_t>(name.size(), 255));
    std::memcpy(&data.name[1], name.data(), data.name[0]);
    data.location.locType = cmFileBasedProfile;
    if (tbfiles::PathToSpec(path, &data.location.u.fileLoc.spec) != noErr) continue;
    std::string ascii;
    if (!Description(bytes, ascii, nullptr)) ascii = name;
    // Points into a string local to this pass of the loop, so the callback must copy the name if
    // it wants to keep it.
    data.asciiName = ascii.c_str();
    // A result other than noErr stops the iteration. The profile just shown is already in the
    // count, and the function still returns noErr.
    if (proc(&data, refCon) != noErr) break;
  }
  if (seed) *seed = n;
  if (count) *count = n;
  return noErr;
}

CMError CMFlattenProfile(CMProfileRef prof, UInt32, CMFlattenUPP proc, void* refCon, Boolean* preferredCMMnotfound) {
  if (prof == nullptr || proc == nullptr) return paramErr;
  if (preferredCMMnotfound) *preferredCMMnotfound = false;
  SInt32 size = SInt32(prof->bytes.size());
  // The open call carries the total size. If it fails, nothing has been opened and no close call
  // follows.
  OSErr err = proc(cmOpenWriteSpool, &size, nullptr, refCon);
  if (err != noErr) return err;
  // The bytes go out in pieces of at most 32 KiB, as a spooling writer would.
  size_t at = 0;
  while (at < prof->bytes.size() && err == noErr) {
    // A profile of 70,000 bytes goes out as 32768, 32768 and 4464.
    SInt32 piece = SInt32(std::min<size_t>(32768, prof->bytes.size() - at));
    err = proc(cmWriteSpool, &piece, prof->bytes.data() + at, refCon);
    // The callback may change piece to say how much it took, and the next piece starts there. Zero
    // or less ends the loop, which could not advance otherwise.
    at += size_t(piece > 0 ? piece : 0);
    if (piece <= 0) break;
  }
  SInt32 zero = 0;
  // Close is called even after a failed write so that the callback can release what it opened. The
  // write's error takes precedence over the one from closing.
  const OSErr closed = proc(cmCloseSpool, &zero, nullptr, refCon);
  return err != noErr ? err : closed;
}

CMError NCWNewColorWorld(CMWorldRef* world, CMProfileRef src, CMProfileRef dst) {
  if (world == nullptr) return paramErr;
  *world = nullptr;
  if (src == nullptr || dst == nullptr) return paramErr;
  if (!gHasEngine) return cmMethodNotFound;
  void* engineWorld = nullptr;
  const CMError err = gEngine.newWorld(src->bytes.data(), UInt32(src->bytes.size()), dst->bytes.data(),
                                       UInt32(dst->bytes.size()), &engineWorld);
  // An engine that reports success without giving a world also counts as a failure, so a world
  // reference never wraps a null pointer.
  if (err != noErr || engineWorld == nullptr) return err != noErr ? err : cmMethodError;
  *world = new OpaqueCMWorldRef{engineWorld};
  return noErr;
}

CMError CWMatchBitmap(CMWorldRef world, CMBitmap* bitmap, CMBitmapCallBackUPP, void*, CMBitmap* matched) {
  if (world == nullptr || bitmap == nullptr || !gHasEngine) return paramErr;
  // Without a separate destination the bitmap is matched in place.
  return gEngine.matchBitmap(world->engineWorld, bitmap, matched ? matched : bitmap);
}

void CWDisposeColorWorld(CMWorldRef world) {
  if (world == nullptr) return;
  if (gHasEngine) gEngine.disposeWorld(world->engineWorld);
  delete world;
}
