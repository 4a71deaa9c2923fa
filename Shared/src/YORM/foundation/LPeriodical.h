// Tasks that want a slice of idle time.  An idling task is in the
// process-wide idler queue; the dialog framework's event router calls
// DevoteTimeToIdlers from its timer, which gives each task one SpendTime.
#pragma once

#include <vector>

#include "toolbox/MacTypes.h"

class CTrackerRef;
struct OpaqueWindowPtr;

class LPeriodical {
public:
  // The argument is not used; the task is not idling.
  explicit LPeriodical(SInt32 unused = 0);
  // A copy does not idle until it is started.
  LPeriodical(const LPeriodical& other);
  // Leaves both tasks' idling as it is.
  LPeriodical& operator=(const LPeriodical& other);
  // Stops idling.
  virtual ~LPeriodical();

  virtual bool IsIdling() const;
  // Appends the task to the idler queue unless it is there; the window is
  // not used.
  virtual void StartIdling(OpaqueWindowPtr* window = nullptr);
  virtual void StopIdling();
  // The task's work for one slice; tracker is the event router's current
  // tracked event.
  virtual void SpendTime(const CTrackerRef& tracker) = 0;

  // Gives every task of the queue one SpendTime, in queue order.  A task may
  // stop idling, or be destroyed, inside its own SpendTime, or stop or
  // destroy any other task: a task that leaves the queue before its turn is
  // skipped.  A task that starts idling during the pass is reached in the
  // same pass.  Passes may nest (a SpendTime that runs the event loop).
  static void DevoteTimeToIdlers(const CTrackerRef& tracker);

  // The process-wide idler queue, in the order the tasks started idling.
  static const std::vector<LPeriodical*>& IdlerQueue() { return sIdlerQ; }

private:
  // Position of a running pass: the index of the next task to reach.
  struct Pass {
    size_t next;
  };

  static constinit inline std::vector<LPeriodical*> sIdlerQ{};
  static constinit inline std::vector<Pass*> sPasses{};
};
