#pragma once
// Allocation failures on demand, for the paths that must survive them. The
// base tests replace the global operator new (AllocFailure.cpp): while a
// scope lives, allocations of at least its size on the calling thread raise
// std::bad_alloc, after the first `skip` of them.
#include <cstddef>

namespace zel::test {

class TAllocFailure {
 public:
  explicit TAllocFailure(size_t minBytes, int skip = 0);
  ~TAllocFailure();
  TAllocFailure(const TAllocFailure&) = delete;
  TAllocFailure& operator=(const TAllocFailure&) = delete;

  // Allocations refused so far.
  int Failures() const;
};

}  // namespace zel::test
