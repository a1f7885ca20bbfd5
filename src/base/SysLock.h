#pragma once
// The process-wide lock pool, the count of threads that set up COM (kept on
// Linux, where there is nothing to set up, because shutdown waits on it) and
// the start tick.
#include <cstdint>

namespace zel::platform {
class TOSMutex;
}

namespace zel::base {

// A pooled mutex: re-entrant for its owner; an owner that ended while holding
// it leaves it to the next waiter.
using TLockHandle = platform::TOSMutex*;

// Makes a mutex, not owned, and keeps it in the pool until CloseLockHandles.
void CreateLockHandle(TLockHandle& handle);
// Waits without time-out; a dead owner's lock counts as acquired.
void EnterLock(TLockHandle handle);
void LeaveLock(TLockHandle handle);

// Handles in use and the pool's room (16 at first, doubling when full).
int32_t LockPoolCount();
int32_t LockPoolCapacity();

// True when the calling thread is counted; false once shutdown has begun.
bool ThreadCoInitialize();
void ThreadCoUninitialize();
// Threads counted by ThreadCoInitialize and not yet uncounted.
int32_t ThreadCoCount();

// Milliseconds since SysLockInit (32-bit, wraps).
uint32_t SysTickCount();
void SysSleep(uint32_t ms);

// Starts shutdown (ThreadCoInitialize refuses from now on), waits up to the
// time-out for the counted threads to uncount, then closes every pooled
// handle. False, with the handles left open, when the threads did not finish.
bool CloseLockHandles(uint32_t timeoutMs);

// Unit start (first of the runtime's own units) and finish (last). The finish
// answers whether the counted threads ended within the shutdown wait.
void SysLockInit();
bool SysLockDone();

}  // namespace zel::base
