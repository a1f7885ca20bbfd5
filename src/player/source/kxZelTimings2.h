#pragma once
// The show time carried from the engine to the slide producer. The engine
// writes both times while the producer reads the published one on another
// thread, so they are atomic.
#include <atomic>

#include "base/SysObj.h"

namespace zel::player {

class ITiming {
 public:
  virtual double GetTime() = 0;

 protected:
  ~ITiming() = default;
};

class TTiming : public base::TRefObj, public ITiming {
 public:
  // The published time.
  double GetTime() override { return FPublished.load(std::memory_order_acquire); }
  void SetTime(double ms) { FPublished.store(ms, std::memory_order_release); }
  double WorkingTime() const { return FWorking.load(std::memory_order_acquire); }
  void SetWorkingTime(double ms) { FWorking.store(ms, std::memory_order_release); }

  ITiming* Intf() { return this; }

 private:
  std::atomic<double> FPublished{0};
  std::atomic<double> FWorking{0};
};

}  // namespace zel::player
