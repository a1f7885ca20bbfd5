#pragma once
// What the system reports of its version. Linux reports the fields of the
// newest Windows family (platform 2, version 10.0), so every check of the
// version takes the path of a current system.
#include <cstdint>
#include <string>

namespace zel::platform {

struct TOSVersion {
  uint32_t PlatformId = 0;
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  std::string ServicePack;
};

void GetOSVersion(TOSVersion& version);

}  // namespace zel::platform
