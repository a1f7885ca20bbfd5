#pragma once
// The process-wide procedure that long loading loops poll: continue, yield,
// yield at high priority, or stop.
#include <atomic>
#include <cstdint>

namespace zel::imaging {

// True to continue. Read by any thread; set through SetLoadCallBackMode.
using TLoadCallBackProc = bool (*)(void* context);
extern std::atomic<TLoadCallBackProc> LoadCallBack;

// Calls the procedure in force.
inline bool CallLoadCallBack(void* context) { return LoadCallBack.load(std::memory_order_relaxed)(context); }

// The routines the modes install.
class TDefCallBack {
 public:
  static bool LoadCallBackNone(void* context);
  static bool LoadCallBackYield(void* context);  // every 5 ms: give up the processor
  static bool LoadCallBackSleep(void* context);  // every 5 ms: sleep 1 ms
  static bool LoadCallBackStop(void* context);
};

// 0 none, 1 yield, 2 sleep at the high priority class, 3 stop. The same mode
// again does nothing; another restarts the 5 ms clock. Entering mode 2 raises
// the priority class, leaving it restores the normal one (a refusal is ignored).
void SetLoadCallBackMode(int32_t mode);
int32_t GetLoadCallBackMode();

}  // namespace zel::imaging
