/*
 * Builds a mutex, an event and a thread on pthreads, each with its native state behind FImpl.
 * Timed waits on the mutex and the event turn their timeout into an absolute monotonic deadline
 * through DeadlineAfter, so changes to the wall clock do not stretch or cut them. A timeout of 0
 * only tries, and INFINITE_WAIT waits without a deadline. A thread object runs one thread at a
 * time and lets go of it, without waiting, when it is destroyed or Create is called again.
 */
#include "platform/kernel/Threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <ctime>

// ThreadSanitizer takes a robust mutex's dead owner into account only when
// pthread_mutex_lock or pthread_mutex_trylock report it, not the timed forms.
#if defined(__SANITIZE_THREAD__)
#define ZEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through __SANITIZE_THREAD__.
#define ZEL_TSAN 1
#endif
#endif

namespace zel::platform {

namespace {

timespec DeadlineAfter(uint32_t ms) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += static_cast<time_t>(ms / 1000);
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // The pthread calls reject a tv_nsec of a full second or more. Both parts are below one second,
  // so one carry is enough: 5.4 s plus 2700 ms gives 7 s and 1100000000 ns, then 8 s and 100000000
  // ns.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

std::atomic<bool> gCreationFails{false};

#ifdef ZEL_TSAN
bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
#endif

}  // namespace

// ---- mutex ----

struct TOSMutex::TImpl {
  pthread_mutex_t Mutex;
};

TOSMutex::TOSMutex() : FImpl(std::make_unique<TImpl>()) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // The owner may lock again and must unlock as many times. Robust means that the death of an
  // owning thread is reported to the next locker instead of leaving it waiting forever.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&FImpl->Mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

TOSMutex::~TOSMutex() { pthread_mutex_destroy(&FImpl->Mutex); }

TLockResult TOSMutex::Lock(uint32_t timeoutMs) {
  pthread_mutex_t* m = &FImpl->Mutex;
  int rc;
  if (timeoutMs == 0) {
    rc = pthread_mutex_trylock(m);
  } else if (timeoutMs == INFINITE_WAIT) {
    rc = pthread_mutex_lock(m);
  } else {
    timespec deadline = DeadlineAfter(timeoutMs);
#ifdef ZEL_TSAN
    // Tries in 1 ms steps, so the sanitizer sees every dead owner.
    for (;;) {
      rc = pthread_mutex_trylock(m);
      if (rc != EBUSY) break;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      // At the deadline rc is still EBUSY, which the switch below turns into Timeout.
      if (!Before(now, deadline)) break;
      timespec step{0, 1000000L};
      nanosleep(&step, nullptr);
    }
#else
    rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
#endif
  }
  switch (rc) {
    case 0:
      return TLockResult::Acquired;
    case EOWNERDEAD:
      // The lock is ours and stays usable for whoever comes next.
      pthread_mutex_consistent(m);
      return TLockResult::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
      return TLockResult::Timeout;
    default:
      return TLockResult::Failed;
  }
}

bool TOSMutex::Unlock() { return pthread_mutex_unlock(&FImpl->Mutex) == 0; }

// ---- event ----

struct TOSEvent::TImpl {
  pthread_mutex_t Mutex;
  pthread_cond_t Cond;
  bool Signalled = false;
};

TOSEvent::TOSEvent() : FImpl(std::make_unique<TImpl>()) {
  pthread_mutex_init(&FImpl->Mutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Must be the clock DeadlineAfter reads, or the deadlines passed to the timed wait would mean
  // another time.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&FImpl->Cond, &attr);
  pthread_condattr_destroy(&attr);
}

TOSEvent::~TOSEvent() {
  pthread_cond_destroy(&FImpl->Cond);
  pthread_mutex_destroy(&FImpl->Mutex);
}

void TOSEvent::Set() {
  pthread_mutex_lock(&FImpl->Mutex);
  FImpl->Signalled = true;
  // Wakes every waiter, since the event stays signalled until Reset; Wait does not clear it.
  pthread_cond_broadcast(&FImpl->Cond);
  pthread_mutex_unlock(&FImpl->Mutex);
}

void TOSEvent::Reset() {
  pthread_mutex_lock(&FImpl->Mutex);
  FImpl->Signalled = false;
  pthread_mutex_unlock(&FImpl->Mutex);
}

bool TOSEvent::Wait(uint32_t timeoutMs) {
  pthread_mutex_lock(&FImpl->Mutex);
  if (timeoutMs == INFINITE_WAIT) {
    while (!FImpl->Signalled) pthread_cond_wait(&FImpl->Cond, &FImpl->Mutex);
  } else if (timeoutMs != 0) {
    timespec deadline = DeadlineAfter(timeoutMs);
    // A condition wait may return without a signal, so the flag decides. The deadline is absolute,
    // so waiting again does not lengthen the timeout.
    while (!FImpl->Signalled) {
      if (pthread_cond_timedwait(&FImpl->Cond, &FImpl->Mutex, &deadline) == ETIMEDOUT) break;
    }
  }
  // Read under the mutex after the wait, so a Set that arrives just as the time runs out still
  // counts.
  bool result = FImpl->Signalled;
  pthread_mutex_unlock(&FImpl->Mutex);
  return result;
}

// ---- thread ----

struct TOSThread::TImpl {
  pthread_t Thread{};
  bool Made = false;
};

TOSThread::TOSThread() : FImpl(std::make_unique<TImpl>()) {}

TOSThread::~TOSThread() { Detach(); }

bool TOSThread::Create(TProc proc, void* arg) {
  // An earlier thread runs on by itself, so what its arg points to must last as long as its proc
  // uses it.
  Detach();
  if (gCreationFails.load(std::memory_order_acquire)) return false;
  // Set before the thread runs, so that the thread itself may ask IsCurrent.
  FImpl->Made = true;
  // pthread's entry returns a pointer; the trampoline carries proc and arg.
  struct TStart {
    TProc Proc;
    void* Arg;
  };
  // On the heap because Create may return before the new thread has read it. The thread copies and
  // deletes it before calling Proc; if no thread starts, Create deletes it.
  auto* start = new TStart{proc, arg};
  auto entry = [](void* p) -> void* {
    TStart s = *static_cast<TStart*>(p);
    delete static_cast<TStart*>(p);
    s.Proc(s.Arg);
    return nullptr;
  };
  if (pthread_create(&FImpl->Thread, nullptr, entry, start) != 0) {
    delete start;
    FImpl->Made = false;
    return false;
  }
  FJoinable = true;
  return true;
}

void TOSThread::Join() {
  // Does nothing for a thread never made, already joined or detached, as pthread allows only one
  // join or detach for each thread.
  if (!FJoinable) return;
  pthread_join(FImpl->Thread, nullptr);
  FJoinable = false;
}

void TOSThread::Detach() {
  if (!FJoinable) return;
  pthread_detach(FImpl->Thread);
  FJoinable = false;
}

bool TOSThread::IsCurrent() const { return FImpl->Made && pthread_equal(FImpl->Thread, pthread_self()) != 0; }

void YieldProcessor() { sched_yield(); }

namespace test {
void SetThreadCreationFails(bool fails) { gCreationFails.store(fails, std::memory_order_release); }
}  // namespace test

}  // namespace zel::platform
