/*
 * Wraps a POSIX mutex held for its owner's lifetime; waiting returns 0 without touching it.
 */
#include "foundation/BackgroundTask.h"

MutexObj::MutexObj() {
  pthread_mutex_init(&mMutex, nullptr);
  pthread_mutex_lock(&mMutex);
}

MutexObj::~MutexObj() {
  // Destroying a locked POSIX mutex is undefined, so the unlock comes first.
  pthread_mutex_unlock(&mMutex);
  pthread_mutex_destroy(&mMutex);
}

SInt32 MutexObj::Wait() { return 0; }

CMutex::CMutex() : mMutex(std::make_unique<MutexObj>()) {}

CMutex::~CMutex() = default;

SInt32 CMutex::Wait() { return mMutex->Wait(); }
