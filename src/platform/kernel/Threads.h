#pragma once
// Threads, mutexes and events of the kernel, on POSIX threads.
//
// TOSMutex stands in for an unnamed system mutex: re-entrant for its owner, and
// robust, so that a waiter learns when the owner thread ended while holding it
// (the lock is then made consistent and belongs to the waiter). TOSEvent is a
// manual-reset event. TOSThread runs one function on a new thread and is
// joined or detached, never killed.
#include <cstdint>
#include <memory>

namespace zel::platform {

// A wait without time-out.
constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

enum class TLockResult {
  Acquired,   // taken normally
  Abandoned,  // the owner thread ended holding it; the caller owns it now
  Timeout,
  Failed,
};

class TOSMutex {
 public:
  TOSMutex();
  ~TOSMutex();
  TOSMutex(const TOSMutex&) = delete;
  TOSMutex& operator=(const TOSMutex&) = delete;

  // 0 only tries; INFINITE_WAIT waits for ever.
  TLockResult Lock(uint32_t timeoutMs);
  // False when the calling thread does not hold it.
  bool Unlock();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

class TOSEvent {
 public:
  TOSEvent();
  ~TOSEvent();
  TOSEvent(const TOSEvent&) = delete;
  TOSEvent& operator=(const TOSEvent&) = delete;

  void Set();
  void Reset();
  // True when the event is set within the time (0 only looks).
  bool Wait(uint32_t timeoutMs);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

class TOSThread {
 public:
  using TProc = void (*)(void* arg);

  TOSThread();
  ~TOSThread();  // detaches a thread still joinable
  TOSThread(const TOSThread&) = delete;
  TOSThread& operator=(const TOSThread&) = delete;

  // False when the system could not make the thread.
  bool Create(TProc proc, void* arg);
  bool Joinable() const { return FJoinable; }
  // Waits for the thread's end. Nothing when not joinable.
  void Join();
  // Lets the thread run on alone; its resources go when it ends.
  void Detach();
  // True on the thread this object made (also after Detach, while it runs).
  bool IsCurrent() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  bool FJoinable = false;
};

// Gives up the rest of the calling thread's time slice.
void YieldProcessor();

namespace test {
// While set, TOSThread::Create fails as when the system refuses a new thread.
void SetThreadCreationFails(bool fails);
}  // namespace test

}  // namespace zel::platform
