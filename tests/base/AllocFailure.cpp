/*
 * Replaces the global operator new and delete with forms over malloc and free that can be made to
 * fail. A TAllocFailure fills a record kept per thread, every new form asks Refused about it
 * before allocating, and the destructor clears it. As a thread has one record, an inner scope
 * overwrites the outer one's settings and disarms both when it ends. All delete forms can share
 * free, since it accepts memory from malloc and aligned_alloc alike.
 */
#include "base/AllocFailure.h"

#include <cstdlib>
#include <new>

namespace zel::test {
namespace {

struct TArmed {
  bool On = false;
  size_t MinBytes = 0;
  int Skip = 0;
  int Failures = 0;
};
thread_local TArmed gArmed;

// True when this allocation is to fail.
bool Refused(size_t size) {
  if (!gArmed.On || size < gArmed.MinBytes) return false;
  // Only requests that are large enough use up a skip. With a minimum of 100 and one skip,
  // requests of 50, 200 and 300 bytes pass, pass and fail.
  if (gArmed.Skip > 0) {
    --gArmed.Skip;
    return false;
  }
  ++gArmed.Failures;
  return true;
}

void* Allocate(size_t size, bool nothrow) {
  // malloc(0) may return null, which would look like a failure, so an empty request takes one
  // byte.
  void* p = Refused(size) ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(size_t size, std::align_val_t align, bool nothrow) {
  const size_t a = static_cast<size_t>(align);
  // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64
  // become 163 / 64 * 64 = 128.
  void* p = Refused(size) ? nullptr : std::aligned_alloc(a, (size + a - 1) / a * a);
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

TAllocFailure::TAllocFailure(size_t minBytes, int skip) { gArmed = TArmed{true, minBytes, skip, 0}; }
TAllocFailure::~TAllocFailure() { gArmed = TArmed{}; }
int TAllocFailure::Failures() const { return gArmed.Failures; }

}  // namespace zel::test

using zel::test::Allocate;
using zel::test::AllocateAligned;

void* operator new(size_t size) { return Allocate(size, false); }
void* operator new[](size_t size) { return Allocate(size, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new(size_t size, std::align_val_t align) { return AllocateAligned(size, align, false); }
void* operator new[](size_t size, std::align_val_t align) { return AllocateAligned(size, align, false); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align, true);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align, true);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
