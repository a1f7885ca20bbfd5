#pragma once
// GTK 3 beside the window system, for the GTK dialogs and printing. GTK starts
// on first use on the main thread, keeps the process's locale, and uses GDK's
// X11 backend when the window system runs on X11. No GTK call runs on another
// thread. The GTK types stay out of this header.
#include <functional>
#include <string>

#include "platform/win/WinAPI.h"

namespace zel::platform {

// True when GTK runs (started now if needed); else false with why.
bool EnsureGtk(std::string& why);

// Runs a GTK window (a GtkWindow*) modally: transient for the owner's X11
// window, the owner disabled and not topmost meanwhile, the application's
// posted events and timers handled every 10 ms. Ends when done() answers
// true after a call of WakeGtkModal, or when the application quits (cancel()
// is called then).
void RunGtkModal(HWND owner, void* gtkWindow, const std::function<bool()>& done, const std::function<void()>& cancel);
// Lets the innermost modal loop look at its done() again.
void WakeGtkModal();

}  // namespace zel::platform
