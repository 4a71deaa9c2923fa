// TAggregator<T>: a reference-counted object that answers QueryInterface
// from a map of aggregated interface objects, each held by one counted
// reference until the aggregator goes or the identifier is aggregated again.
#pragma once

#include <map>
#include <type_traits>
#include <utility>

#include "foundation/GUID.h"
#include "foundation/IUnknown.h"

struct GUIDLess {
  bool operator()(const GUID& a, const GUID& b) const { return IsLessThanGUID(a, b); }
};

template <class T>
class TAggregator : public T {
public:
  TAggregator() : T(), mRefCount(1) {}

  template <class... Args>
    requires(sizeof...(Args) > 0 &&
             !(sizeof...(Args) == 1 && (std::is_base_of_v<TAggregator, std::remove_cvref_t<Args>> && ...)))
  explicit TAggregator(Args&&... args) : T(std::forward<Args>(args)...), mRefCount(1) {}

  // The map holds counted references; copying it would release them twice.
  TAggregator(const TAggregator&) = delete;
  TAggregator& operator=(const TAggregator&) = delete;

  SInt32 QueryInterface(const GUID& id, void** out) override {
    const auto it = mInterfaces.find(id);
    if (it == mInterfaces.end()) {
      if (out) *out = nullptr;
      return kInterfaceNotFoundErr;
    }
    if (out) *out = it->second;
    return 0;
  }

  SInt32 AddRef() override { return ++mRefCount; }

  SInt32 Release() override {
    const SInt32 count = --mRefCount;
    if (count == 0) delete this;
    return count;
  }

  // Stores `object` under `id`.  The new object gains a reference before the
  // old one loses its own, so aggregating an object again under the same
  // identifier keeps it alive.  A null object leaves the identifier mapped
  // to nothing (QueryInterface then answers 0 with a null pointer).
  void Aggregate(const GUID& id, IUnknown* object) {
    if (object) object->AddRef();
    IUnknown*& slot = mInterfaces[id];
    IUnknown* old = slot;
    slot = object;
    if (old) old->Release();
  }

  // Releases every aggregated object once, in identifier order.
  virtual ~TAggregator() {
    std::map<GUID, IUnknown*, GUIDLess> held;
    held.swap(mInterfaces);
    for (auto& entry : held) {
      if (entry.second) entry.second->Release();
    }
  }

private:
  SInt32 mRefCount;
  std::map<GUID, IUnknown*, GUIDLess> mInterfaces;
};
