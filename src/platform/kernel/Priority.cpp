/*
 * Sets the scheduling priority through a replaceable handler, or through setpriority when the
 * handler is empty. HandlerLock guards the handler for both public functions.
 */
#include "platform/kernel/Priority.h"

#include <sys/resource.h>

#include <mutex>

namespace zel::platform {

namespace {
std::mutex HandlerLock;
PriorityClassHandler Handler;

bool SystemPriorityClass(uint32_t priorityClass) {
  // The high class as a moderately raised nice value; normal is 0.
  const int nice = priorityClass == HIGH_PRIORITY_CLASS ? -10 : 0;
  return ::setpriority(PRIO_PROCESS, 0, nice) == 0;
}
}  // namespace

bool SetProcessPriorityClass(uint32_t priorityClass) {
  PriorityClassHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerLock);
    // Works on a copy so that the handler runs outside the lock; it may then call
    // SetPriorityClassHandler without a deadlock.
    handler = Handler;
  }
  return handler ? handler(priorityClass) : SystemPriorityClass(priorityClass);
}

PriorityClassHandler SetPriorityClassHandler(PriorityClassHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerLock);
  PriorityClassHandler previous = std::move(Handler);
  Handler = std::move(handler);
  // Empty if the system's backend was in force; passing it back restores that.
  return previous;
}

}  // namespace zel::platform
