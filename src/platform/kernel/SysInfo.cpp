/*
 * Fills the version record with fixed values, clearing any service pack text left in it.
 */
#include "platform/kernel/SysInfo.h"

namespace zel::platform {

void GetOSVersion(TOSVersion& version) {
  version.PlatformId = 2;
  version.MajorVersion = 10;
  version.MinorVersion = 0;
  version.BuildNumber = 0;
  version.ServicePack.clear();
}

}  // namespace zel::platform
