#pragma once
// The base of the few native child windows the program makes (the panel a
// swap chain is shown in, the labels and panels of dialogs). A child window is
// a rectangle of its parent that gets its paint and mouse messages through the
// parent's window. Each derived class gets a window class named after itself.
// Main thread only.
#include <cstdint>
#include <string>
#include <utility>

#include "app/winWndAPI.h"
#include "base/SysObj.h"

namespace zel::app {

struct TCreateParams {
  std::u16string Text;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  void* CreationData = nullptr;
};

class TWinControl : public base::TObj {
 public:
  // Destroys the window when it still exists.
  void Dispose() override;

  // The base: a child window, everything else zero.
  virtual void CreateParams(TCreateParams& params);
  // The window-class record of the derived class: its procedure is where
  // unhandled messages go (the default procedure); the name is replaced by
  // the object's class name.
  virtual void GetWindowClass(WNDCLASS& cls) = 0;
  // Remembers the font of WM_SETFONT and answers WM_GETFONT with it; passes
  // every message to the default procedure.
  virtual void WindowProc(TWndMessage& message);

  void CreateHandle();
  // The normal-position rectangle, in the parent's client pixels.
  void GetBoundsRect(RECT& rect);
  void SetBoundsRect(const RECT& rect);
  void SetText(const std::u16string& text);
  // Then the parent's font is given to the window.
  void SetParentWindow(HWND parent);
  void ShowState(bool visible);

  HWND Handle() const { return FHandle; }
  WPARAM Font() const { return FFont; }
  const std::u16string& WindowClassName() const { return FClassName; }

  // Makes a control of class T and its window (T's constructor takes args).
  template <class T, class... Args>
  static base::TOwned<T> Make(HWND parent, Args&&... args) {
    base::TOwned<T> c(new T(std::forward<Args>(args)...));
    c->Create(parent);
    return c;
  }

 protected:
  TWinControl() = default;
  // Stores the class name, makes the window, then SetParentWindow.
  void Create(HWND parent);

 private:
  static LRESULT ControlInitialWndProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT SubclassProc(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND FHandle{};
  WPARAM FFont = 0;
  bool FHasFont = false;
  WNDPROC FDefaultProc;
  WNDPROC FPreviousProc;  // before subclassing
  std::u16string FClassName;
  HWND FParent{};
};

}  // namespace zel::app
