#pragma once
// Test hooks of the Direct3D-9-shaped layer. OpenGL never loses its device,
// so tests inject the two faults the program must recover from.
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace zel::platform::d3d9::test {

// From now on every operation of the device and of what was made on it
// fails with D3DERR_DEVICELOST (TestCooperativeLevel and Reset too); only
// releasing still works.
void InjectDeviceLost(IDirect3DDevice9* device);

// The device turns lost (as above) at the given check of its state: each
// call of the device, or of what was made on it, checks once.
void InjectDeviceLostAfter(IDirect3DDevice9* device, int checks);

// TestCooperativeLevel answers D3DERR_DEVICENOTRESET until the next
// successful Reset of the device.
void InjectDeviceNotReset(IDirect3DDevice9* device);

// Driver probes made so far, and forgetting the one made, so that the next
// Direct3DCreate9 or ProbeDriver measures again. No device may live then.
int ProbeCount();
void ForgetDriver();

// Successful Reset calls of the device so far.
int ResetCount(IDirect3DDevice9* device);

struct DeviceInfo {
  IDirect3DDevice9* device;  // no reference held
  HWND focusWindow;
  HWND deviceWindow;
  bool windowed;
  bool lost;
  void* window;  // the SDL_Window it draws into; none once that went
};
// The devices alive now, oldest first.
std::vector<DeviceInfo> LiveDevices();

}  // namespace zel::platform::d3d9::test
