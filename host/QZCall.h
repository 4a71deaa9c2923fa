// Calling host services by their typed slot descriptors (hostapi/QZSlots.h):
//
//   SInt16 doc = -1;
//   QZCall<qzslot::doc10_curdoc>(&doc);
//
// The handle of the descriptor's group (or its library table) is found here,
// so a call names the service once.  A service that set-up has not provided
// (its handle or table entry still zero) is not called: the call answers the
// neutral value of its result type (0, null, false) and writes nothing, so a
// module that is asked for something before its set-up has completed does
// not jump through a null pointer.
#pragma once

#include <type_traits>
#include <utility>

#include "hostapi/QZGroups.h"
#include "hostapi/QZSlots.h"

// The module's handle of a host function group (zero before set-up).
QZFuncHandle QZGroupHandle(QZGroup group);
// Entry `slot` of a service-library table, null outside the table.
QZHostProc QZLibraryEntry(QZLibraryTableID table, SInt32 slot);

namespace qzcall_detail {

template <class Sig>
struct Result;
template <class R, class... A>
struct Result<R(A...)> {
  using type = R;
};

template <class S>
typename S::Proc Find() {
  if constexpr (requires { S::group; }) {
    return QZSlotProc<S>(QZGroupHandle(S::group));
  } else {
    return reinterpret_cast<typename S::Proc>(QZLibraryEntry(S::table, S::slot));
  }
}

}  // namespace qzcall_detail

template <class S, class... A>
typename qzcall_detail::Result<typename S::Sig>::type QZCall(A&&... args) {
  using R = typename qzcall_detail::Result<typename S::Sig>::type;
  const typename S::Proc proc = qzcall_detail::Find<S>();
  if (proc == nullptr) {
    if constexpr (std::is_void_v<R>) return;
    else return R();
  }
  return proc(std::forward<A>(args)...);
}

// Whether set-up has provided the service.
template <class S>
bool QZHasService() {
  return qzcall_detail::Find<S>() != nullptr;
}
