// The interfaces of the background-task machinery: a task holder (IThread)
// over a background task and its message queue, the tasks it keeps
// (IPreemptiveTask), and a small mutex wrapper.  The holder is implemented
// by CPreemptiveThread.
#pragma once

#include <pthread.h>

#include <memory>

#include "toolbox/MacTypes.h"

class IPreemptiveTask {
public:
  virtual ~IPreemptiveTask() = default;
  virtual UInt32 ID() const = 0;
};

class IThread {
public:
  virtual ~IThread() = default;
  // Creates the queues and starts the background task.
  virtual OSStatus Create() = 0;
  // The same with the default entry function.
  virtual OSStatus CreateSuspended() = 0;
  // Ends the task and deletes the queues.
  virtual OSStatus Close() = 0;
  virtual OSStatus Suspend() = 0;
  virtual OSStatus Resume() = 0;
  // Reserves room for `count` messages on the message queue.
  virtual OSStatus SetQueueReserve(SInt32 count) = 0;
  // Posts a message of three words to the task.
  virtual OSStatus QueueMessage(UInt32 message, void* p1, void* p2) = 0;
  // Takes a task into the holder's keeping and, when `post` is set, posts
  // (message, task, null) to the background task.
  virtual void AddTask(UInt32 message, IPreemptiveTask* task, bool post) = 0;
  // Gives a task back without deleting it.
  virtual void ReleaseTask(IPreemptiveTask* task) = 0;
  // Takes a task over from another holder.
  virtual void TransferTask(IThread* other, IPreemptiveTask* task) = 0;
};

// A POSIX mutex that is locked for the object's whole life.
class MutexObj {
public:
  MutexObj();
  ~MutexObj();
  MutexObj(const MutexObj&) = delete;
  MutexObj& operator=(const MutexObj&) = delete;
  // Nothing to wait for: answers 0.
  SInt32 Wait();

private:
  pthread_mutex_t mMutex;
};

class CMutex {
public:
  CMutex();
  ~CMutex();
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;
  SInt32 Wait();

private:
  std::unique_ptr<MutexObj> mMutex;
};
