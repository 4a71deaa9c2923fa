// The ColorSync stand-in's reading of profile bytes: a profile opened from a
// buffer, its header and its description (the 'desc' and 'mluc' tags).
// Refusals are ColorSync error codes; a description, when one is answered,
// is a string of at most the tag's length.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "toolbox/ColorSync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > (1u << 24)) return 0;
  CMProfileLocation loc;
  memset(&loc, 0, sizeof loc);
  loc.locType = cmBufferBasedProfile;
  loc.u.bufferLoc.buffer = const_cast<uint8_t*>(data);
  loc.u.bufferLoc.size = UInt32(size);
  CMProfileRef prof = nullptr;
  if (CMOpenProfile(&prof, &loc) != noErr) {
    kfuzz::Require(prof == nullptr, "a refused profile handed out a reference");
    return 0;
  }
  CMAppleProfileHeader header;
  kfuzz::Require(CMGetProfileHeader(prof, &header) == noErr, "the header of an open profile");
  kfuzz::Require(header.cm2.size <= size, "a header size beyond the bytes");
  CFStringRef text = nullptr;
  if (CMCopyProfileDescriptionString(prof, &text) == noErr) {
    kfuzz::Require(text != nullptr, "a description answered without a string");
    kfuzz::Require(CFIndex(CFStringGetLength(text)) <= CFIndex(size), "a description longer than the profile");
    CFRelease(text);
  }
  CMCloseProfile(prof);
  return 0;
}
