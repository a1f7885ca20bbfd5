#pragma once
// A hidden window made on demand: the 3D layer's focus window, the sound
// output's window of its cooperative level.
#include "app/winWndAPI.h"

namespace zel::app {

class TDumbWindow : public base::TObj {
 public:
  void Dispose() override;
  // The base hands everything to the default procedure.
  virtual void WindowProc(TWndMessage& message);

  void CreateHandle();
  void DestroyHandle();
  // Places the window and keeps it hidden.
  void SetBounds(const RECT& rect);
  HWND Handle() const { return FHandle; }

 private:
  static LRESULT InitialProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT MainWndProc(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND FHandle{};
};

}  // namespace zel::app
