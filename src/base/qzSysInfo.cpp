#include "base/qzSysInfo.h"

#include "platform/kernel/SysInfo.h"

namespace zel::base {

uint32_t OSPlatformId = 0;
uint32_t OSMajorVersion = 0;
uint32_t OSMinorVersion = 0;
uint32_t OSBuildNumber = 0;
std::string OSServicePack;
uint32_t OSPlatformIdW = 0;
uint32_t OSMajorVersionW = 0;
uint32_t OSMinorVersionW = 0;
uint8_t OSCode = 0;

void ReadPlatformInfo() {
  platform::TOSVersion v;
  platform::GetOSVersion(v);
  OSPlatformId = v.PlatformId;
  OSMajorVersion = v.MajorVersion;
  OSMinorVersion = v.MinorVersion;
  OSBuildNumber = v.PlatformId == 1 ? (v.BuildNumber & 0xFFFF) : v.BuildNumber;
  OSServicePack = v.ServicePack.substr(0, 128);
}

void InitOSVersionW() {
  platform::TOSVersion v;
  platform::GetOSVersion(v);
  OSPlatformIdW = v.PlatformId;
  OSMajorVersionW = v.MajorVersion;
  OSMinorVersionW = v.MinorVersion;
}

uint8_t OSCodeOf(uint32_t major, uint32_t minor, std::string_view servicePack) {
  switch (major) {
    case 3: return 6;
    case 4:
      if (minor < 10) return 1;
      if (minor < 90) return servicePack == "A" ? 4 : 3;
      return 5;
    case 5: return minor <= 2 ? static_cast<uint8_t>(7 + minor) : 0;
    case 6: return minor <= 2 ? static_cast<uint8_t>(10 + minor) : 0;
    default: return 13;
  }
}

void InitOSCode() { OSCode = OSCodeOf(OSMajorVersion, OSMinorVersion, OSServicePack); }
uint8_t GetOSCode() { return OSCode; }
bool IsWin2000OrLater() { return OSCode >= 7 && OSCode <= 13; }

void SetDPIAware() {}

void WinAPIInit() { InitOSVersionW(); }
void SysInfoInit() { ReadPlatformInfo(); }
void OSCodeInit() { InitOSCode(); }

}  // namespace zel::base
