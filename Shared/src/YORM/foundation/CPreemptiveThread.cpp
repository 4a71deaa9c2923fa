#include "foundation/CPreemptiveThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/CException.h"
#include "toolbox/Memory.h"

// The task and queue services under the holder: queues of three-word
// messages and tasks that run an entry function on a thread of their own,
// named by small ids.  One lock and one condition guard them all; nothing
// here is busy, so that is plenty.
namespace {

struct Message {
  void* p1;
  void* p2;
  void* p3;
};

struct Queue {
  std::deque<Message> messages;
  SInt32 reserve = 0;
  bool deleted = false;
};

struct Task {
  std::thread thread;
  bool ended = false;
  bool aborted = false;
  OSStatus abortStatus = 0;
};

struct TaskServices {
  std::mutex lock;
  std::condition_variable changed;
  UInt32 nextID = 1;
  std::map<UInt32, std::shared_ptr<Queue>> queues;
  std::map<UInt32, std::shared_ptr<Task>> tasks;
};

// Never destroyed: a task still running at exit must not find it gone.
TaskServices& Services() {
  static TaskServices* sServices = new TaskServices;
  return *sServices;
}

// The task whose thread this is (null on the main thread).
thread_local Task* tCurrentTask = nullptr;

void* Word(UInt32 value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }
UInt32 WordValue(void* word) { return static_cast<UInt32>(reinterpret_cast<uintptr_t>(word)); }

std::shared_ptr<Queue> FindQueue(UInt32 id) {
  auto& services = Services();
  const auto it = services.queues.find(id);
  return it == services.queues.end() ? nullptr : it->second;
}

OSStatus CreateQueue(UInt32& id) {
  auto& services = Services();
  std::lock_guard<std::mutex> guard(services.lock);
  id = services.nextID++;
  services.queues[id] = std::make_shared<Queue>();
  return noErr;
}

OSStatus DeleteQueue(UInt32 id) {
  auto& services = Services();
  std::lock_guard<std::mutex> guard(services.lock);
  const auto queue = FindQueue(id);
  if (!queue) return CPreemptiveThread::kInvalidIDErr;
  queue->deleted = true;
  services.queues.erase(id);
  services.changed.notify_all();
  return noErr;
}

OSStatus NotifyQueue(UInt32 id, void* p1, void* p2, void* p3) {
  auto& services = Services();
  std::lock_guard<std::mutex> guard(services.lock);
  const auto queue = FindQueue(id);
  if (!queue) return CPreemptiveThread::kInvalidIDErr;
  queue->messages.push_back({p1, p2, p3});
  services.changed.notify_all();
  return noErr;
}

OSStatus SetQueueReserve(UInt32 id, SInt32 count) {
  auto& services = Services();
  std::lock_guard<std::mutex> guard(services.lock);
  const auto queue = FindQueue(id);
  if (!queue) return CPreemptiveThread::kInvalidIDErr;
  queue->reserve = count;
  return noErr;
}

OSStatus WaitOnQueue(UInt32 id, Message& message, SInt32 milliseconds) {
  auto& services = Services();
  std::unique_lock<std::mutex> guard(services.lock);
  const auto queue = FindQueue(id);
  if (!queue) return CPreemptiveThread::kInvalidIDErr;
  Task* self = tCurrentTask;
  const auto ready = [&] { return !queue->messages.empty() || queue->deleted || (self && self->aborted); };
  if (milliseconds == CPreemptiveThread::kWaitForever) {
    services.changed.wait(guard, ready);
  } else if (milliseconds > 0) {
    services.changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ready);
  }
  if (self && self->aborted) return CPreemptiveThread::kTaskAbortedErr;
  if (!queue->messages.empty()) {
    message = queue->messages.front();
    queue->messages.pop_front();
    return noErr;
  }
  if (queue->deleted) return CPreemptiveThread::kQueueDeletedErr;
  return CPreemptiveThread::kQueueTimeoutErr;
}

// Starts `entry(parameter)` on a thread of its own.  When it returns, the
// message (p1, p2, result) is posted to `terminationQueue`; the result is the
// termination status when the task was ended by TerminateTask.  Options are
// recorded by the callers only; they change nothing here.
OSStatus CreateTask(CPreemptiveThread::TaskProc entry, void* parameter, UInt32 terminationQueue, void* p1,
                    void* p2, UInt32& id) {
  auto& services = Services();
  auto task = std::make_shared<Task>();
  std::lock_guard<std::mutex> guard(services.lock);
  try {
    task->thread = std::thread([task, entry, parameter, terminationQueue, p1, p2] {
      tCurrentTask = task.get();
      const OSStatus result = entry(parameter);
      tCurrentTask = nullptr;
      auto& services = Services();
      std::lock_guard<std::mutex> guard(services.lock);
      task->ended = true;
      if (const auto queue = FindQueue(terminationQueue)) {
        const OSStatus status = task->aborted ? task->abortStatus : result;
        queue->messages.push_back({p1, p2, reinterpret_cast<void*>(static_cast<intptr_t>(status))});
      }
      services.changed.notify_all();
    });
  } catch (const std::system_error&) {
    return memFullErr;
  }
  id = services.nextID++;
  services.tasks[id] = task;
  return noErr;
}

// Ends a task: a task still running is told to stop (its waits on queues
// answer kTaskAbortedErr) and is waited for; its termination message is on
// the termination queue when this returns.  A task that had already ended
// by itself answers kTaskAlreadyEndedErr (its message was posted when it
// ended).
OSStatus TerminateTask(UInt32 id, OSStatus status) {
  auto& services = Services();
  std::shared_ptr<Task> task;
  bool ended = false;
  {
    std::lock_guard<std::mutex> guard(services.lock);
    const auto it = services.tasks.find(id);
    if (it == services.tasks.end()) return CPreemptiveThread::kInvalidIDErr;
    task = it->second;
    services.tasks.erase(it);
    ended = task->ended;
    if (!ended) {
      task->aborted = true;
      task->abortStatus = status;
      services.changed.notify_all();
    }
  }
  if (task->thread.joinable()) {
    if (task->thread.get_id() == std::this_thread::get_id()) {
      task->thread.detach();
    } else {
      task->thread.join();
    }
  }
  return ended ? OSStatus(CPreemptiveThread::kTaskAlreadyEndedErr) : OSStatus(noErr);
}

}  // namespace

CPreemptiveThread::CPreemptiveThread()
    : mEntry(&CPreemptiveThread::DefaultThread),
      mMessageQueue(0),
      mSecondQueue(0),
      mTaskID(0),
      mTerminationQueue(0),
      mTerminationParameter1(kTerminationTag),
      mTerminationParameter2(kTerminationDead),
      mTaskCount(0),
      mTasks{} {
  // Asked for its side effect on the platform only; the answer is not used.
  (void)MPIsFullyInitialized();
}

CPreemptiveThread::~CPreemptiveThread() {
  Close();
  ClearTasks();
}

OSStatus CPreemptiveThread::DefaultThread(void*) { return 0; }

OSStatus CPreemptiveThread::CreateTask(TaskProc entry, OptionBits) {
  // One background task per holder: a second Create would lose the first.
  if (mTaskID != 0 || mTerminationQueue != 0) return kTaskExistsErr;

  OSStatus err = ::CreateQueue(mTerminationQueue);
  if (err == noErr) {
    err = ::CreateQueue(mSecondQueue);
    if (err == noErr) {
      err = ::CreateQueue(mMessageQueue);
      if (err == noErr) {
        err = ::CreateTask(entry, this, mTerminationQueue, Word(mTerminationParameter1),
                           Word(mTerminationParameter2), mTaskID);
        if (err == noErr) return noErr;
        ::DeleteQueue(mMessageQueue);
        mMessageQueue = 0;
      }
      ::DeleteQueue(mSecondQueue);
      mSecondQueue = 0;
    }
    ::DeleteQueue(mTerminationQueue);
    mTerminationQueue = 0;
  }
  return err;
}

OSStatus CPreemptiveThread::Create() { return CreateTask(mEntry, 7); }

OSStatus CPreemptiveThread::CreateSuspended() { return CreateTask(&CPreemptiveThread::DefaultThread, 0); }

OSStatus CPreemptiveThread::Close() {
  if (mTaskID != 0 && mTerminationQueue != 0) {
    const OSStatus err = ::TerminateTask(mTaskID, 0);
    if (err == noErr) {
      // The task is gone; its termination message is waiting.
      mTaskID = 0;
      OSStatus waited = noErr;
      Message message{};
      do {
        waited = ::WaitOnQueue(mTerminationQueue, message, kWaitForever);
      } while (waited == noErr && WordValue(message.p1) != kTerminationTag);
      if (waited != noErr) return waited;
    } else if (err == kTaskAlreadyEndedErr) {
      // It ended by itself; its message may already have been taken by
      // WaitTillFinished, so there is nothing to wait for.
      mTaskID = 0;
    } else {
      return err;
    }
  }
  OSStatus result = noErr;
  if (mSecondQueue != 0) {
    result = ::DeleteQueue(mSecondQueue);
    mSecondQueue = 0;
  }
  if (mMessageQueue != 0) {
    ::DeleteQueue(mMessageQueue);
    mMessageQueue = 0;
  }
  if (mTerminationQueue != 0) {
    ::DeleteQueue(mTerminationQueue);
    mTerminationQueue = 0;
  }
  return result;
}

OSStatus CPreemptiveThread::Suspend() { return noErr; }

OSStatus CPreemptiveThread::Resume() { return noErr; }

OSStatus CPreemptiveThread::SetQueueReserve(SInt32 count) {
  if (count < 0) throw CException("CPreemptiveThread::SetQueueReserve reserveNumber < 1", 0);
  return ::SetQueueReserve(mMessageQueue, count);
}

OSStatus CPreemptiveThread::QueueMessage(UInt32 message, void* p1, void* p2) {
  return ::NotifyQueue(mMessageQueue, Word(message), p1, p2);
}

OSStatus CPreemptiveThread::WaitForMessage(SInt32 milliseconds, UInt32& message, void*& p1, void*& p2) {
  Message received{};
  const OSStatus err = ::WaitOnQueue(mMessageQueue, received, milliseconds);
  if (err == noErr) {
    message = WordValue(received.p1);
    p1 = received.p2;
    p2 = received.p3;
  }
  return err;
}

OSStatus CPreemptiveThread::WaitTillFinished() {
  if (mTerminationQueue == 0) return noErr;
  for (;;) {
    Message message{};
    const OSStatus err = ::WaitOnQueue(mTerminationQueue, message, 2000);
    if (err == noErr) {
      if (WordValue(message.p1) == kTerminationTag) break;
    } else if (err != kQueueTimeoutErr) {
      break;  // the queue is gone: nothing will arrive any more
    }
  }
  return noErr;
}

bool CPreemptiveThread::HoldsTask(const IPreemptiveTask* task) const {
  if (!task) return false;
  for (const IPreemptiveTask* slot : mTasks) {
    if (slot == task) return true;
  }
  return false;
}

void CPreemptiveThread::AddTask(UInt32 message, IPreemptiveTask* task, bool post) {
  // At most 31 of the 32 slots are used.  A task already kept is neither
  // kept again nor posted again.
  if (task && mTaskCount + 1 <= kMaxTasks) {
    if (HoldsTask(task)) return;
    for (IPreemptiveTask*& slot : mTasks) {
      if (!slot) {
        slot = task;
        ++mTaskCount;
        break;
      }
    }
  }
  if (post) QueueMessage(message, task, nullptr);
}

void CPreemptiveThread::ReleaseTask(IPreemptiveTask* task) {
  if (!task) return;
  for (IPreemptiveTask*& slot : mTasks) {
    if (slot == task) {
      slot = nullptr;
      --mTaskCount;
      return;
    }
  }
}

void CPreemptiveThread::TransferTask(IThread* other, IPreemptiveTask* task) {
  // A full holder cannot take the task over; it stays where it is instead of
  // being kept by nobody.
  if (!task || (!HoldsTask(task) && mTaskCount + 1 > kMaxTasks)) return;
  if (other && other != this) other->ReleaseTask(task);
  AddTask(0, task, false);
}

void CPreemptiveThread::ClearTasks() {
  for (IPreemptiveTask*& slot : mTasks) {
    delete slot;
    slot = nullptr;
  }
  mTaskCount = 0;
}
