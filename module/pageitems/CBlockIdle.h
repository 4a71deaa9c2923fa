// Scope that blocks the module's idle work: while one lives, the main
// object's idle callback returns at once and makes no call into the
// controller, so nothing rebuilds layers while the host's document is
// changed temporarily to render a matte or a content image.
#pragma once

#include "toolbox/MacTypes.h"

class CBlockIdle {
public:
  CBlockIdle() { ++sCount; }
  ~CBlockIdle() { --sCount; }
  CBlockIdle(const CBlockIdle&) = delete;
  CBlockIdle& operator=(const CBlockIdle&) = delete;

  // Whether any block is alive.
  static bool IsBlocked() { return sCount > 0; }

private:
  static inline SInt32 sCount = 0;
};
