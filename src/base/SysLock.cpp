/*
 * Keeps the process's mutexes in one guarded pool and holds shutdown back until the counted
 * threads have left. Threads enter through ThreadCoInitialize and leave through
 * ThreadCoUninitialize; CloseLockHandles sets the shutdown flag, waits for the count to reach 0
 * and only then destroys the mutexes. SysLockInit has to run first, since it sets the tick base
 * and clears the flag.
 */
#include "base/SysLock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/qzExceptions.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Threads.h"

namespace zel::base {

namespace {

constexpr uint32_t kShutdownWaitMs = 5000;

struct TLockPool {
  std::mutex Guard;
  std::vector<std::unique_ptr<platform::TOSMutex>> Handles;
  int32_t Capacity = 0;
};

TLockPool& Pool() {
  static TLockPool* pool = new TLockPool;  // outlives every static user
  return *pool;
}

std::atomic<bool> gShutdown{false};
std::atomic<int32_t> gComCount{0};
std::atomic<uint32_t> gStartTick{0};

}  // namespace

void CreateLockHandle(TLockHandle& handle) {
  TLockPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.Guard);
  // Capacity is the pool's own figure, kept apart from the vector's: the 17th handle takes it from
  // 16 to 32.
  if (static_cast<int32_t>(pool.Handles.size()) == pool.Capacity) {
    pool.Capacity = pool.Capacity == 0 ? 16 : pool.Capacity * 2;
    pool.Handles.reserve(static_cast<size_t>(pool.Capacity));
  }
  pool.Handles.push_back(std::make_unique<platform::TOSMutex>());
  // The mutex lives on the heap, so this pointer stays valid when the vector grows, until
  // CloseLockHandles destroys the mutex.
  handle = pool.Handles.back().get();
}

void EnterLock(TLockHandle handle) {
  // A null handle counts as a failed wait and asserts, while LeaveLock ignores one.
  platform::TLockResult r = handle ? handle->Lock(platform::INFINITE_WAIT) : platform::TLockResult::Failed;
  if (r != platform::TLockResult::Acquired && r != platform::TLockResult::Abandoned) AssertFail();
}

void LeaveLock(TLockHandle handle) {
  if (handle) handle->Unlock();
}

int32_t LockPoolCount() {
  TLockPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.Guard);
  return static_cast<int32_t>(pool.Handles.size());
}

int32_t LockPoolCapacity() {
  TLockPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.Guard);
  return pool.Capacity;
}

bool ThreadCoInitialize() {
  // Count first, then look at the flag: with CloseLockHandles doing the
  // opposite, one of the two always sees the other.
  gComCount.fetch_add(1, std::memory_order_seq_cst);
  if (gShutdown.load(std::memory_order_seq_cst)) {
    // A refused thread takes back its own count, or CloseLockHandles would wait for a thread that
    // has nothing to uncount.
    gComCount.fetch_sub(1, std::memory_order_seq_cst);
    return false;
  }
  return true;
}

void ThreadCoUninitialize() { gComCount.fetch_sub(1, std::memory_order_seq_cst); }

int32_t ThreadCoCount() { return gComCount.load(std::memory_order_seq_cst); }

// The multimedia timer's stand-in is the kernel clock in force.
uint32_t SysTickCount() { return platform::Clock().TimeMs() - gStartTick.load(std::memory_order_relaxed); }

void SysSleep(uint32_t ms) { platform::Clock().Sleep(ms); }

bool CloseLockHandles(uint32_t timeoutMs) {
  gShutdown.store(true, std::memory_order_seq_cst);
  uint32_t start = SysTickCount();
  while (gComCount.load(std::memory_order_seq_cst) > 0) {
    // Unsigned subtraction survives the 32-bit wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. After a
    // time-out the flag stays set, so new threads are still refused.
    if (SysTickCount() - start > timeoutMs) return false;
    platform::YieldProcessor();
  }
  TLockPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.Guard);
  while (!pool.Handles.empty()) pool.Handles.pop_back();  // last first
  pool.Capacity = 0;
  return true;
}

void SysLockInit() {
  gStartTick.store(platform::Clock().TimeMs(), std::memory_order_relaxed);
  gShutdown.store(false, std::memory_order_seq_cst);
}

bool SysLockDone() {
  // When threads are still counted their locks stay open: they may hold them.
  return CloseLockHandles(kShutdownWaitMs);
}

}  // namespace zel::base
