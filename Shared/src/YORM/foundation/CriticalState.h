// CriticalState: a scope that holds a Thread Manager critical section, so
// that no other thread runs while it lives.  Scopes nest.
#pragma once

#include "toolbox/OSUtils.h"

class CriticalState {
public:
  CriticalState() { ThreadBeginCritical(); }
  ~CriticalState() { ThreadEndCritical(); }

  CriticalState(const CriticalState&) = delete;
  CriticalState& operator=(const CriticalState&) = delete;
};
