// TUnknown<T>: the reference count of an interface object that answers no
// identifier of its own.  The creator owns the first reference.
#pragma once

#include <type_traits>
#include <utility>

#include "foundation/IUnknown.h"

template <class T>
class TUnknown : public T {
public:
  TUnknown() : T(), mRefCount(1) {}

  // Passes constructor arguments on to the interface part.
  template <class... Args>
    requires(sizeof...(Args) > 0 &&
             !(sizeof...(Args) == 1 && (std::is_base_of_v<TUnknown, std::remove_cvref_t<Args>> && ...)))
  explicit TUnknown(Args&&... args) : T(std::forward<Args>(args)...), mRefCount(1) {}

  // A copy is a new object: it starts with its own single reference.
  TUnknown(const TUnknown& other) : T(other), mRefCount(1) {}

  // Assigns the interface part only.  The count belongs to this object's
  // holders; taking the other object's count would let it be deleted while
  // still held, or never be deleted.
  TUnknown& operator=(const TUnknown& other) {
    T::operator=(other);
    return *this;
  }

  SInt32 QueryInterface(const GUID&, void** out) override {
    if (out) *out = nullptr;
    return kInterfaceNotFoundErr;
  }

  SInt32 AddRef() override { return ++mRefCount; }

  SInt32 Release() override {
    const SInt32 count = --mRefCount;
    if (count == 0) delete this;
    return count;
  }

  virtual ~TUnknown() = default;

private:
  SInt32 mRefCount;
};
