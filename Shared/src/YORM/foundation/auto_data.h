// auto_data<T>: owns an array that came from mem::alloc and frees it with
// mem::free when it goes.
#pragma once

#include <type_traits>

#include "foundation/MemoryServices.h"

template <class T>
class auto_data {
public:
  explicit auto_data(T* p = nullptr) noexcept : mData(p) {}
  ~auto_data() { mem::free(mData); }

  auto_data(const auto_data&) = delete;
  auto_data& operator=(const auto_data&) = delete;

  T* get() const noexcept { return mData; }
  operator T*() const noexcept { return mData; }
  operator void*() const noexcept { return mData; }
  operator char*() const noexcept
    requires(!std::is_same_v<T, char>)
  {
    return reinterpret_cast<char*>(mData);
  }
  operator unsigned char*() const noexcept
    requires(!std::is_same_v<T, unsigned char>)
  {
    return reinterpret_cast<unsigned char*>(mData);
  }

  T& operator[](SInt32 index) const { return mData[index]; }

  // Gives up the array without freeing it.
  T* release() noexcept {
    T* p = mData;
    mData = nullptr;
    return p;
  }

  // Frees the owned array and takes `p`, unless `p` is the owned array.
  void reset(T* p = nullptr) {
    if (p == mData) return;
    T* old = mData;
    mData = p;
    mem::free(old);
  }

private:
  T* mData;
};
