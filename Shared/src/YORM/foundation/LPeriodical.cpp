/*
 * Runs idle tasks from one shared queue that may change while it is being walked. Each walk
 * registers its position in sPasses, and StopIdling corrects those positions when it removes a
 * task.
 */
#include "foundation/LPeriodical.h"

#include <algorithm>

LPeriodical::LPeriodical(SInt32) {}

LPeriodical::LPeriodical(const LPeriodical&) {}

LPeriodical& LPeriodical::operator=(const LPeriodical&) { return *this; }

LPeriodical::~LPeriodical() { StopIdling(); }

bool LPeriodical::IsIdling() const {
  return std::find(sIdlerQ.begin(), sIdlerQ.end(), this) != sIdlerQ.end();
}

void LPeriodical::StartIdling(OpaqueWindowPtr*) {
  if (!IsIdling()) sIdlerQ.push_back(this);
}

void LPeriodical::StopIdling() {
  const auto it = std::find(sIdlerQ.begin(), sIdlerQ.end(), this);
  if (it == sIdlerQ.end()) return;
  const size_t index = size_t(it - sIdlerQ.begin());
  sIdlerQ.erase(it);
  // Keep every running pass on the task it was about to reach.
  for (Pass* pass : sPasses) {
    // With next at 3, removing index 1 makes it 2; removing index 3 leaves it, as the following
    // task moves into that place.
    if (index < pass->next) --pass->next;
  }
}

void LPeriodical::DevoteTimeToIdlers(const CTrackerRef& tracker) {
  Pass pass{0};
  sPasses.push_back(&pass);
  // Unregisters even when SpendTime throws; otherwise sPasses would keep a pointer to a dead
  // local.
  struct Unregister {
    Pass* pass;
    ~Unregister() {
      sPasses.erase(std::remove(sPasses.begin(), sPasses.end(), pass), sPasses.end());
    }
  } unregister{&pass};
  while (pass.next < sIdlerQ.size()) {
    LPeriodical* task = sIdlerQ[pass.next];
    ++pass.next;  // step first: the task may leave the queue in SpendTime
    task->SpendTime(tracker);
  }
}
