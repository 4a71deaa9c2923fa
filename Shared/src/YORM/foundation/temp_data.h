// temp_data<T>: a scratch buffer of `count` elements, held in a Memory
// Manager handle locked high for the buffer's whole life.  It is taken from
// temporary memory when possible, else from the application heap, and when
// neither has room the image engines are asked to purge memory first.
#pragma once

#include <type_traits>

#include "toolbox/MacTypes.h"

namespace mem {

// Makes the handle of a scratch buffer of `bytes` bytes, locked high:
// temporary memory, then the heap, then both again after the image engines
// purged at least `bytes`.  Throws CException "no mem to create temporary
// <bytes> byte buffer" with code -108 when none is found (also for a size
// below 0 or beyond 32 bits).
Handle NewScratchHandle(SInt64 bytes);
// Disposes of a handle from NewScratchHandle; null is ignored.
void DisposeScratchHandle(Handle h);

}  // namespace mem

template <class T>
class temp_data {
public:
  explicit temp_data(SInt32 count) : mData(nullptr), mHandle(nullptr) { create(count); }
  ~temp_data() { dispose(); }

  temp_data(const temp_data&) = delete;
  temp_data& operator=(const temp_data&) = delete;

  T* get() const noexcept { return mData; }
  operator T*() const noexcept { return mData; }
  operator void*() const noexcept { return mData; }
  operator unsigned char*() const noexcept
    requires(!std::is_same_v<T, unsigned char>)
  {
    return reinterpret_cast<unsigned char*>(mData);
  }

  // With a buffer held: lets it go and makes one of the new count (when
  // that fails, nothing is held).  Without a buffer nothing happens.
  void reset(SInt32 count) {
    if (!mHandle) return;
    dispose();
    create(count);
  }

private:
  void create(SInt32 count) {
    mHandle = mem::NewScratchHandle(SInt64(count) * SInt64(sizeof(T)));
    mData = reinterpret_cast<T*>(*mHandle);
  }
  void dispose() {
    mem::DisposeScratchHandle(mHandle);
    mHandle = nullptr;
    mData = nullptr;
  }

  T* mData;
  Handle mHandle;
};
