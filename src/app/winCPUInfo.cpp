/*
 * Reads the processor's vendor, family, model and feature bits with the cpuid instruction.
 * InitCPUInfo builds a local record and stores it whole in the shared one, which CPUInfo returns
 * by reference and which holds defaults until then. Without cpuid only the processor count is
 * filled in.
 */
#include "app/winCPUInfo.h"

#include <algorithm>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zel::app {

namespace {
TCPUInfo gInfo;
}

bool CPUID(uint32_t leaf, TCPUIDResult& r) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (!__get_cpuid(leaf, &a, &b, &c, &d)) return false;
  r = {a, b, c, d};
  return true;
#else
  (void)leaf;
  r = {};
  return false;
#endif
}

const TCPUInfo& CPUInfo() { return gInfo; }

void InitCPUInfo() {
  TCPUInfo info;
  TCPUIDResult r;
  if (CPUID(0, r) && r.EAX >= 1) {
    char vendor[13];
    // The vendor text is spread over EBX, EDX and ECX, in that order.
    std::memcpy(vendor, &r.EBX, 4);
    std::memcpy(vendor + 4, &r.EDX, 4);
    std::memcpy(vendor + 8, &r.ECX, 4);
    vendor[12] = 0;
    info.Vendor = vendor;
    if (CPUID(1, r)) {
      // Base fields alone: an EAX of 0x306A9 gives family 6, model 10.
      info.Family = static_cast<uint8_t>((r.EAX >> 8) & 0x0F);
      info.Model = static_cast<uint8_t>((r.EAX >> 4) & 0x0F);
      if (r.EDX & (1u << 15)) info.Features |= CPU_CMOV;
      if (r.EDX & (1u << 23)) info.Features |= CPU_MMX;
      if (r.EDX & (1u << 25)) info.Features |= CPU_SSE;
      if (r.EDX & (1u << 26)) info.Features |= CPU_SSE2;
    }
    if (CPUID(0x80000000u, r) && r.EAX > 0x80000000u && CPUID(0x80000001u, r)) {
      if (r.EDX & (1u << 22)) info.Features |= CPU_MMXEXT;
      if (r.EDX & (1u << 31)) info.Features |= CPU_3DNOW;
      if (r.EDX & (1u << 30)) info.Features |= CPU_3DNOWEXT;
    }
  }
  // hardware_concurrency may answer 0, and the field holds one byte.
  info.ProcessorCount = static_cast<uint8_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 255u));
  gInfo = info;
}

}  // namespace zel::app
