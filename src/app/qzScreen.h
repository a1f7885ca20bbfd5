#pragma once
// The screen: its monitors, size, work area, refresh rate, pixels per inch and
// colour depth, made once and shared by the main and the engine thread.
#include <functional>
#include <vector>

#include "base/SysObj.h"
#include "platform/win/WinTypes.h"

namespace zel::app {

using platform::HMONITOR;
using platform::MONITORINFO;
using platform::POINT;
using platform::RECT;
using platform::SIZE;

// The handle the single-monitor fallbacks give their one monitor.
inline constexpr HMONITOR kSingleMonitor{0x12340042};

using TMonitorEnumCallback = std::function<bool(HMONITOR monitor, const RECT& rect)>;
using TEnumDisplayMonitorsProc = bool (*)(const RECT* clip, const TMonitorEnumCallback& callback);
using TGetMonitorInfoProc = bool (*)(HMONITOR monitor, MONITORINFO& info);

// The monitor functions all screen code calls. They start as the window
// system's own; the single-monitor fallbacks below stand in where a system
// lacks them (tests install them to check that path).
extern TEnumDisplayMonitorsProc EnumDisplayMonitorsProc;
extern TGetMonitorInfoProc GetMonitorInfoProc;
bool EnumDisplayMonitorsStub(const RECT* clip, const TMonitorEnumCallback& callback);
bool GetMonitorInfoStub(HMONITOR monitor, MONITORINFO& info);
void InitMultiMonitor();

// The monitor rectangle; an empty rectangle when the monitor is unknown.
bool GetMonitorRect(HMONITOR monitor, RECT& rect);

class TMonitor {
 public:
  TMonitor(HMONITOR handle, int index) : Handle(handle), Index(index) {}
  void GetBoundsRect(RECT& rect) const { GetMonitorRect(Handle, rect); }
  bool IsPrimary() const;

  HMONITOR Handle;
  int Index;  // 0-based, in enumeration order
};

class TScreen : public base::TObj {
 public:
  TScreen();
  void Dispose() override;

  int MonitorCount() const { return static_cast<int>(FMonitors.size()); }
  TMonitor* GetMonitor(int index) const;  // nullptr outside the range

  SIZE GetSize() const;
  int GetRefreshRate() const;   // 0 when unknown
  POINT GetPixelsPerInch() const;
  int GetBitsPerPixel() const;
  void GetWorkArea(RECT& rect) const;
  // A rectangle of that size centred in the work area.
  RECT CenterRect(int width, int height) const;
  // The given rectangle joined with every monitor's.
  void GetDesktopRect(RECT& rect) const;

 private:
  void UpdateMonitors();
  std::vector<TMonitor> FMonitors;  // fixed after creation
};

// The screen object, made on first use.
TScreen& Screen();
void DoneScreen();

}  // namespace zel::app
