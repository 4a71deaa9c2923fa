// Core Foundation objects: retain counts, type ids, equality, hashes and
// the allocator constants.
#include <cstdio>
#include <string>

#include "CFInternal.h"

// Supplies what Core Foundation objects share: the allocator constants, a retain count that
// deletes the object at zero, and type-based equality, hashing and printing. Each call casts the
// reference to its Object header and picks a branch by type id. CFEqual and CFHash must be changed
// together, since equal objects have to hash alike. A live count is kept alongside, from which
// immortal objects are excluded.
struct __CFAllocator {
  int which;
};

namespace {

const __CFAllocator sSystemDefault{1};
const __CFAllocator sMalloc{2};
const __CFAllocator sNull{3};

std::atomic<SInt32> sLiveObjects{0};

// Depends on Object being the first base of each record, so that both share one address.
const cfimpl::Object* AsObject(CFTypeRef cf) { return static_cast<const cfimpl::Object*>(cf); }

}  // namespace

// The default allocator is a null pointer, whereas kCFAllocatorNull is a real address, so the two
// never compare equal.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &sSystemDefault;
const CFAllocatorRef kCFAllocatorMalloc = &sMalloc;
const CFAllocatorRef kCFAllocatorNull = &sNull;

namespace cfimpl {

Object::Object(CFTypeID type) : typeID(type) { ++sLiveObjects; }

Object::~Object() {
  // An immortal object was already taken off the count by MakeImmortal.
  if (!immortal) --sLiveObjects;
}

void MakeImmortal(Object* object) {
  // A repeated call must not lower the live count a second time.
  if (object->immortal) return;
  object->immortal = true;
  --sLiveObjects;
}

SInt32 LiveObjects() { return sLiveObjects.load(); }

}  // namespace cfimpl

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf == nullptr) return nullptr;
  auto* object = const_cast<cfimpl::Object*>(AsObject(cf));
  if (!object->immortal) ++object->retainCount;
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (cf == nullptr) return;
  auto* object = const_cast<cfimpl::Object*>(AsObject(cf));
  if (object->immortal) return;
  // The virtual destructor makes this delete run the cleanup of the concrete string, URL or
  // bundle.
  if (--object->retainCount == 0) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  if (cf == nullptr) return 0;
  const cfimpl::Object* object = AsObject(cf);
  // Immortal objects report the largest count, as the platform's constants do.
  return object->immortal ? CFIndex(0x7FFFFFFF) : object->retainCount.load();
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? AsObject(cf)->typeID : 0; }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  if (cf1 == cf2) return true;
  if (cf1 == nullptr || cf2 == nullptr) return false;
  const CFTypeID type = AsObject(cf1)->typeID;
  if (type != AsObject(cf2)->typeID) return false;
  if (type == cfimpl::kStringTypeID)
    return static_cast<CFStringRef>(cf1)->units == static_cast<CFStringRef>(cf2)->units;
  if (type == cfimpl::kURLTypeID) {
    const auto* a = static_cast<CFURLRef>(cf1);
    const auto* b = static_cast<CFURLRef>(cf2);
    return a->path == b->path && a->isDirectory == b->isDirectory;
  }
  // Other types, bundles among them, are equal only when they are the same object, which the first
  // test has settled.
  return false;
}

CFHashCode CFHash(CFTypeRef cf) {
  if (cf == nullptr) return 0;
  // FNV-1a over the contents that CFEqual compares, so equal objects hash alike.
  UInt32 h = 2166136261u;
  auto mix = [&h](UInt32 byte) { h = (h ^ byte) * 16777619u; };
  const CFTypeID type = AsObject(cf)->typeID;
  if (type == cfimpl::kStringTypeID) {
    for (char16_t u : static_cast<CFStringRef>(cf)->units) {
      // Both halves of the unit count, low byte first: 0x0041 mixes 0x41, then 0x00.
      mix(u & 0xFFu);
      mix(u >> 8);
    }
  } else if (type == cfimpl::kURLTypeID) {
    for (unsigned char c : static_cast<CFURLRef>(cf)->path) mix(c);
    mix(static_cast<CFURLRef>(cf)->isDirectory ? 1u : 0u);
  } else {
    // These objects are equal only by identity, so the address itself is hashed.
    const auto p = reinterpret_cast<uintptr_t>(cf);
    for (unsigned i = 0; i < sizeof(p); ++i) mix(UInt32((p >> (8 * i)) & 0xFFu));
  }
  return h;
}

void CFShow(CFTypeRef obj) {
  if (obj == nullptr) {
    std::fprintf(stderr, "(null)\n");
    return;
  }
  switch (AsObject(obj)->typeID) {
    case cfimpl::kStringTypeID:
      std::fprintf(stderr, "%s\n", cfimpl::StringToUTF8(static_cast<CFStringRef>(obj)).c_str());
      break;
    case cfimpl::kURLTypeID: {
      const auto* url = static_cast<CFURLRef>(obj);
      std::fprintf(stderr, "file://%s%s\n", url->path.c_str(),
                   url->isDirectory && url->path != "/" ? "/" : "");
      break;
    }
    default:
      std::fprintf(stderr, "<CFType %p, type %u>\n", obj, unsigned(AsObject(obj)->typeID));
      break;
  }
}
