#pragma once
// The processor record, read once at start-up: image and printing code choose
// between their MMX and plain routines by it.
#include <cstdint>
#include <string>

namespace zel::app {

// Feature bits.
inline constexpr uint8_t CPU_CMOV = 0x01;
inline constexpr uint8_t CPU_MMX = 0x02;
inline constexpr uint8_t CPU_MMXEXT = 0x04;  // AMD's MMX extensions
inline constexpr uint8_t CPU_SSE = 0x08;
inline constexpr uint8_t CPU_SSE2 = 0x10;
inline constexpr uint8_t CPU_3DNOW = 0x20;
inline constexpr uint8_t CPU_3DNOWEXT = 0x40;

struct TCPUInfo {
  std::string Vendor;  // 12 characters as the processor names itself; empty when unknown
  uint8_t Features = 0;
  uint8_t ProcessorCount = 1;
  uint8_t Family = 0;
  uint8_t Model = 0;
};

struct TCPUIDResult {
  uint32_t EAX = 0, EBX = 0, ECX = 0, EDX = 0;
};

// False where the processor has no such instruction (or the leaf).
bool CPUID(uint32_t leaf, TCPUIDResult& result);

const TCPUInfo& CPUInfo();
void InitCPUInfo();

}  // namespace zel::app
