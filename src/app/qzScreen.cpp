/*
 * Answers questions about the screen and its monitors. Monitor queries go through two replaceable
 * pointers, EnumDisplayMonitorsProc and GetMonitorInfoProc; sizes, capabilities and the work area
 * are asked of the system directly. The screen object enumerates monitors once, in its
 * constructor, and keeps only handles and indexes, so rectangles and the primary flag are fetched
 * anew on each call. Replacing the pointers therefore changes the monitor list only if it happens
 * before the first Screen call.
 */
#include "app/qzScreen.h"

#include <algorithm>
#include <mutex>

#include "platform/win/WinAPI.h"

namespace zel::app {

using namespace platform;

namespace {

bool SystemEnumDisplayMonitors(const RECT* clip, const TMonitorEnumCallback& callback) {
  if (!callback) return false;
  return platform::EnumDisplayMonitors([&](HMONITOR m, const RECT& r) {
    // With a clip the callback gets only the overlap: a monitor spanning 0 to 1920 clipped to 1900
    // to 2500 yields 1900 to 1920. A monitor outside the clip is skipped by returning true, which
    // lets the enumeration go on.
    if (clip) {
      RECT c{std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
             std::min(r.bottom, clip->bottom)};
      if (c.IsEmpty()) return true;
      return callback(m, c);
    }
    return callback(m, r);
  });
}

bool SystemGetMonitorInfo(HMONITOR monitor, MONITORINFO& info) { return platform::GetMonitorInfo(monitor, info); }

RECT PrimaryScreenRect() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// Joining with an empty rectangle keeps the other one, as the system's union does.
RECT Union(const RECT& a, const RECT& b) {
  if (a.IsEmpty()) return b.IsEmpty() ? RECT{} : b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

std::mutex gScreenLock;
TScreen* gScreen = nullptr;

class TTheScreen final : public TScreen {
 public:
  ~TTheScreen() override = default;
};

}  // namespace

TEnumDisplayMonitorsProc EnumDisplayMonitorsProc = &SystemEnumDisplayMonitors;
TGetMonitorInfoProc GetMonitorInfoProc = &SystemGetMonitorInfo;

bool EnumDisplayMonitorsStub(const RECT* clip, const TMonitorEnumCallback& callback) {
  if (!callback) return false;
  RECT r = PrimaryScreenRect();
  if (clip)
    r = {std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
         std::min(r.bottom, clip->bottom)};
  if (r.IsEmpty()) return true;
  // The result is ignored: with one monitor there is no further enumeration to stop.
  callback(kSingleMonitor, r);
  return true;
}

bool GetMonitorInfoStub(HMONITOR monitor, MONITORINFO& info) {
  if (monitor != kSingleMonitor) return false;
  info.rcMonitor = PrimaryScreenRect();
  if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &info.rcWork, 0)) info.rcWork = info.rcMonitor;
  info.dwFlags = MONITORINFOF_PRIMARY;
  info.szDevice = "DISPLAY";
  return true;
}

void InitMultiMonitor() {
  EnumDisplayMonitorsProc = &SystemEnumDisplayMonitors;
  GetMonitorInfoProc = &SystemGetMonitorInfo;
}

bool GetMonitorRect(HMONITOR monitor, RECT& rect) {
  MONITORINFO info;
  if (!GetMonitorInfoProc(monitor, info)) {
    // Cleared because GetBoundsRect drops the result, and its caller would otherwise read an old
    // value.
    rect = {};
    return false;
  }
  rect = info.rcMonitor;
  return true;
}

bool TMonitor::IsPrimary() const {
  MONITORINFO info;
  return GetMonitorInfoProc(Handle, info) && (info.dwFlags & MONITORINFOF_PRIMARY);
}

TScreen::TScreen() { UpdateMonitors(); }

void TScreen::Dispose() {
  FMonitors.clear();
  base::TObj::Dispose();
}

void TScreen::UpdateMonitors() {
  FMonitors.clear();
  EnumDisplayMonitorsProc(nullptr, [this](HMONITOR m, const RECT&) {
    // The index is the size before the insertion, so the first monitor gets 0.
    FMonitors.emplace_back(m, static_cast<int>(FMonitors.size()));
    return true;
  });
}

TMonitor* TScreen::GetMonitor(int index) const {
  if (index < 0 || index >= MonitorCount()) return nullptr;
  // The pointer refers into the vector and stays good until Dispose clears it.
  return const_cast<TMonitor*>(&FMonitors[static_cast<size_t>(index)]);
}

SIZE TScreen::GetSize() const { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

int TScreen::GetRefreshRate() const { return GetScreenDeviceCaps(VREFRESH); }

POINT TScreen::GetPixelsPerInch() const { return {GetScreenDeviceCaps(LOGPIXELSX), GetScreenDeviceCaps(LOGPIXELSY)}; }

int TScreen::GetBitsPerPixel() const { return GetScreenDeviceCaps(BITSPIXEL); }

void TScreen::GetWorkArea(RECT& rect) const {
  if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &rect, 0)) rect = PrimaryScreenRect();
}

RECT TScreen::CenterRect(int width, int height) const {
  RECT w;
  GetWorkArea(w);
  // An 800 wide rectangle in a work area from 0 to 1920 starts at 560. One wider than the area
  // sticks out on both sides: 2000 starts at -40.
  int left = w.left + (w.Width() - width) / 2;
  int top = w.top + (w.Height() - height) / 2;
  return {left, top, left + width, top + height};
}

void TScreen::GetDesktopRect(RECT& rect) const {
  RECT r = rect;
  bool any = EnumDisplayMonitorsProc(nullptr, [&](HMONITOR, const RECT& m) {
    r = Union(r, m);
    return true;
  });
  if (any) {
    rect = r;
    return;
  }
  // The virtual screen's origin is negative when a monitor lies left of or above the primary one,
  // so right and bottom are origin plus extent.
  RECT desktop{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
  desktop.right = desktop.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  desktop.bottom = desktop.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  rect = desktop.IsEmpty() ? RECT{} : desktop;
}

TScreen& Screen() {
  // Creation happens under the lock, so two threads asking first at the same time get the same
  // object.
  std::lock_guard<std::mutex> g(gScreenLock);
  if (!gScreen) gScreen = new TTheScreen;
  return *gScreen;
}

void DoneScreen() {
  std::lock_guard<std::mutex> g(gScreenLock);
  try {
    base::TObj::Free(gScreen);
  } catch (...) {
    // Shutting down: nothing is left to report to.
  }
  gScreen = nullptr;
}

}  // namespace zel::app
