/*
 * Fills global version fields from the platform layer, condenses them into one system code, and
 * expands %NAME% references in texts. InitOSCode derives the code from what ReadPlatformInfo
 * stored, so SysInfoInit must run before OSCodeInit. The W copies are filled by a separate read
 * and do not feed the code. Expansion uses none of this state.
 */
#include "base/qzSysInfo.h"

#include "base/kxUTF8.h"
#include "base/qzStringUtils.h"
#include "platform/kernel/Environment.h"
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
  // Masking drops the high half: 0x040A08AE is stored as 0x08AE, which is 2222.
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
// False until InitOSCode has run, because OSCode starts at 0.
bool IsWin2000OrLater() { return OSCode >= 7 && OSCode <= 13; }

std::u16string ExpandEnvironmentStringsW2(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find(u'%', i);
    // With no opening sign, close becomes npos too, so one test covers both a text without "%" and
    // an unpaired "%"; the rest is then copied unchanged.
    size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    std::string value;
    std::u16string_view name = text.substr(open + 1, close - open - 1);
    if (!name.empty() && platform::GetEnvVar(WideToUTF8(name), value))
      out += MessageToWide(value);
    else
      out.append(text.substr(open, close - open + 1));
    // Continuing after the closing sign keeps inserted values from being expanded again and stops
    // that sign from opening another name: with A set to "x", "%A%B%" gives "xB%".
    i = close + 1;
  }
  return out;
}

void SetDPIAware() {}

void WinAPIInit() { InitOSVersionW(); }
void SysInfoInit() { ReadPlatformInfo(); }
void OSCodeInit() { InitOSCode(); }

}  // namespace zel::base
