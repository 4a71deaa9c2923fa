// CPreemptiveThread: a holder of one background task with its message
// queue and termination queue, and of up to 31 tasks (IPreemptiveTask) that
// it owns.  Subclasses choose the task's entry function; the entry function
// receives the holder and reads its work from the message queue
// (WaitForMessage).  When the task ends, ('CTHR', 'Dead', result) arrives on
// the termination queue.
#pragma once

#include "foundation/BackgroundTask.h"
#include "toolbox/MacTypes.h"

class CPreemptiveThread : public IThread {
public:
  typedef OSStatus (*TaskProc)(void* parameter);
  typedef UInt32 QueueID;
  typedef UInt32 TaskID;

  enum { kTaskSlots = 32, kMaxTasks = 31 };
  // First and second word of the termination message.
  enum : UInt32 { kTerminationTag = 0x43544852 /* 'CTHR' */, kTerminationDead = 0x44656164 /* 'Dead' */ };
  // Results of the queue and task services.
  enum : OSStatus {
    kQueueDeletedErr = -29295,     // the queue went while it was waited on
    kQueueTimeoutErr = -29296,     // no message within the time asked
    kTaskAbortedErr = -29297,      // the waiting task is being ended
    kTaskAlreadyEndedErr = -29298, // the task had already ended by itself
    kInvalidIDErr = -29299,        // no such queue or task
    kTaskExistsErr = -50,          // Create on a holder that already has a task
  };
  // Time limits of WaitForMessage, in milliseconds.
  enum : SInt32 { kWaitImmediate = 0, kWaitForever = 0x7FFFFFFF };

  CPreemptiveThread();
  ~CPreemptiveThread() override;

  CPreemptiveThread(const CPreemptiveThread&) = delete;
  CPreemptiveThread& operator=(const CPreemptiveThread&) = delete;

  OSStatus Create() override;
  OSStatus CreateSuspended() override;
  OSStatus Close() override;
  OSStatus Suspend() override;
  OSStatus Resume() override;
  OSStatus SetQueueReserve(SInt32 count) override;
  OSStatus QueueMessage(UInt32 message, void* p1, void* p2) override;
  void AddTask(UInt32 message, IPreemptiveTask* task, bool post) override;
  void ReleaseTask(IPreemptiveTask* task) override;
  void TransferTask(IThread* other, IPreemptiveTask* task) override;

  // Waits until the background task has ended (its termination message has
  // arrived).  Answers 0.
  OSStatus WaitTillFinished();
  // Deletes every task the holder keeps.
  void ClearTasks();

  SInt32 TaskCount() const { return mTaskCount; }
  bool HoldsTask(const IPreemptiveTask* task) const;

  // The entry function used until a subclass sets its own: answers 0 at once.
  static OSStatus DefaultThread(void* parameter);

protected:
  // Takes the next message from the message queue, waiting up to
  // `milliseconds` (kWaitForever: no limit).  Answers 0 with the message, or
  // kQueueTimeoutErr, kQueueDeletedErr, kTaskAbortedErr (the task is being
  // ended) or kInvalidIDErr (no queue).
  OSStatus WaitForMessage(SInt32 milliseconds, UInt32& message, void*& p1, void*& p2);

  TaskProc mEntry;

private:
  OSStatus CreateTask(TaskProc entry, OptionBits options);

  QueueID mMessageQueue;
  QueueID mSecondQueue;
  TaskID mTaskID;
  QueueID mTerminationQueue;
  UInt32 mTerminationParameter1;
  UInt32 mTerminationParameter2;
  SInt32 mTaskCount;
  IPreemptiveTask* mTasks[kTaskSlots];
};
