#pragma once
// What the program knows about the system it runs on: the version read once at
// start-up and condensed into one code, environment expansion, DPI awareness.
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::base {

// Filled at start-up by ReadPlatformInfo, read-only afterwards.
extern uint32_t OSPlatformId;    // 1 the 16/32-bit family, 2 the NT family
extern uint32_t OSMajorVersion;
extern uint32_t OSMinorVersion;
extern uint32_t OSBuildNumber;   // on platform 1 only the low 16 bits
extern std::string OSServicePack;  // at most 128 characters

// The copy read through the wide call, for the units that use it.
extern uint32_t OSPlatformIdW;
extern uint32_t OSMajorVersionW;
extern uint32_t OSMinorVersionW;

// One number for the system version: 1 to 5 the 16/32-bit family, 6 NT 3.x,
// 7 2000, 8 XP, 9 Server 2003, 10 Vista, 11 7, 12 8, 13 anything newer, 0 unknown.
extern uint8_t OSCode;

void ReadPlatformInfo();
void InitOSVersionW();
void InitOSCode();
uint8_t GetOSCode();
// The code of a version (the table InitOSCode applies).
uint8_t OSCodeOf(uint32_t major, uint32_t minor, std::string_view servicePack);
bool IsWin2000OrLater();

// Every %NAME% replaced by the environment variable's value; an unset name
// (and "%%") stays as written, "%" and all. Names match exactly, as Linux has
// them.
std::u16string ExpandEnvironmentStringsW2(std::u16string_view text);

// The process sees real pixels; nothing to do on Linux.
void SetDPIAware();

// Unit initializations, in start-up order.
void WinAPIInit();
void SysInfoInit();
void OSCodeInit();

}  // namespace zel::base
