#include "player/engine/kxZelThreads.h"

namespace zel::player::engine {

using namespace base;

TZelThread::TZelThread() : FInbox(MakeOwned<TThreadEventList>()) {
  FInbox->SetOwnerHandler([this](TThreadEventList* inbox, int32_t eventId, bool& handled, TObj* data) {
    ProcessEvent(inbox, eventId, data, handled);
  });
}

void TZelThread::Dispose() {
  TThread::Dispose();
  FInbox.reset();
}

void TZelThread::Terminate() {
  if (FInbox) FInbox->Close();
  TThread::Terminate();
}

void TZelThread::ProcessEvent(TThreadEventList* sender, int32_t eventId, TObj* data, bool& handled) {
  (void)sender;
  (void)eventId;
  (void)data;
  (void)handled;
}

void TZelThread::OnStop() { SetRunning(false); }

bool TZelThread::Start() {
  // Set before the body can run, so a body that ends at once is not
  // reported as running afterwards.
  bool wasRunning = IsRunning();
  // A thread started again after a stop hears its inbox again.
  if (!wasRunning && FInbox) FInbox->Open();
  SetRunning(true);
  bool started = TThread::Start();
  if (!started && !wasRunning) SetRunning(false);
  return started;
}

void TZelThread::Stop() {
  Terminate();
  WaitFor();
}

void TZelThread::BodyEnded() {
  if (FInbox) FInbox->Close();
  SetRunning(false);
}

void TZelThread::Execute() {
  try {
    OnStart();
    while (!Terminated()) MainLoop();
  } catch (...) {
    BodyEnded();
    throw;  // the base thread reports it
  }
  try {
    OnStop();
  } catch (...) {
    // The stop hook's failures end nothing more.
  }
  BodyEnded();
}

void TZelThread::Refused() { BodyEnded(); }

}  // namespace zel::player::engine
