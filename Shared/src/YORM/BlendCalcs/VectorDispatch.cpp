// The choice between the SSE2 bodies and the wide (AVX2) bodies of the
// kernels of normal, darken and lighten.  The processor is asked once; the
// choice can be changed afterwards so that both bodies can be compared on
// one machine.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "BlendCalcs/VectorBodies.h"

namespace blendcalc {
namespace {

bool WideBodiesSupported() {
#if defined(KELVANE_WIDE_BODIES)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

VectorUnit Supported() {
  static const VectorUnit unit = WideBodiesSupported() ? VectorUnit::kAVX2 : VectorUnit::kSSE2;
  return unit;
}

std::atomic<VectorUnit>& Active() {
  static std::atomic<VectorUnit> unit{[] {
    const char* forced = std::getenv("KELVANE_BLEND_VECTOR");
    if (forced && std::strcmp(forced, "sse2") == 0) return VectorUnit::kSSE2;
    return Supported();
  }()};
  return unit;
}

}  // namespace

VectorUnit SupportedVectorUnit() { return Supported(); }

VectorUnit ActiveVectorUnit() { return Active().load(std::memory_order_relaxed); }

VectorUnit SelectVectorUnit(VectorUnit unit) {
  if (unit == VectorUnit::kAVX2 && Supported() != VectorUnit::kAVX2) unit = VectorUnit::kSSE2;
  Active().store(unit, std::memory_order_relaxed);
  return unit;
}

}  // namespace blendcalc
