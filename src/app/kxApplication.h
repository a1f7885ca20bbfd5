#pragma once
// The application: the single object of the process that runs the main
// thread's message loop and carries events from any thread to it. It is an
// event list: parts register handlers under ids it hands out, then post
// (id, data object) pairs from any thread; the handlers run on the main thread.
#include <string>

#include "base/kxEventList.h"

namespace zel::app {

// Fired on the application, with itself as sender and no parameter, when the
// message loop has ended and before it finalizes.
inline constexpr int32_t kAppEventLoopEnded = 0;

class TApplication : public base::TPostEventList {
 public:
  // A second instance fails an assertion.
  TApplication();
  ~TApplication() override;
  void Dispose() override;

  virtual void Finalize() = 0;
  virtual bool Terminated() = 0;
  virtual std::u16string GetTitle() = 0;
  virtual void SetTitle(const std::u16string& title) = 0;
  virtual void Initialize() = 0;
  virtual void Run() = 0;
  // Asks the loop to end; any thread.
  virtual void Terminate() = 0;
  virtual void AddWaitObject(base::TObj* object) = 0;
  virtual void RemoveWaitObject(base::TObj* object) = 0;
};

// The single instance (a TKxApplication), none before CreateApplication.
extern TApplication* Application;

}  // namespace zel::app
