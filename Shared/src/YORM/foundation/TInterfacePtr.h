// TInterfacePtr<T>: owns one reference to a reference-counted object.  A
// pointer given to it is adopted (the creator's first reference passes to
// the holder, no AddRef); the holder releases it when it goes.
#pragma once

template <class T>
class TInterfacePtr {
public:
  TInterfacePtr() noexcept : mPtr(nullptr) {}
  explicit TInterfacePtr(T* p) noexcept : mPtr(p) {}

  // One holder, one reference: holders are moved, never copied.
  TInterfacePtr(const TInterfacePtr&) = delete;
  TInterfacePtr& operator=(const TInterfacePtr&) = delete;
  TInterfacePtr(TInterfacePtr&& other) noexcept : mPtr(other.release()) {}
  TInterfacePtr& operator=(TInterfacePtr&& other) {
    reset(other.release());
    return *this;
  }

  virtual ~TInterfacePtr() { reset(nullptr); }

  T* get() const noexcept { return mPtr; }
  T* operator->() const noexcept { return mPtr; }
  T& operator*() const noexcept { return *mPtr; }

  // Hands the reference to the caller and empties the holder.
  T* release() noexcept {
    T* p = mPtr;
    mPtr = nullptr;
    return p;
  }

  // Adopts `p` and releases the object held before, unless it is the same.
  void reset(T* p = nullptr) {
    if (p == mPtr) return;
    T* old = mPtr;
    mPtr = p;
    if (old) old->Release();
  }

private:
  T* mPtr;
};
