/*
 * Frees objects through one checked path and counts shared references without a lock. The _Release
 * that takes the count to 0 calls TObj::Free, which asks DeferFree, then runs BeforeDestruction
 * and Dispose and deletes. The count is already 0 by then, so the check in
 * TRefObj::BeforeDestruction passes; a direct Free with references left fails there, before
 * Dispose.
 */
#include "base/SysObj.h"

#include "base/qzExceptions.h"
#include "base/qzSysInfo.h"

namespace zel::base {

void TObj::Free(TObj* obj) {
  if (obj == nullptr) return;
  if (obj->DeferFree()) return;
  obj->BeforeDestruction();
  try {
    obj->Dispose();
  } catch (...) {
    // The memory is kept: the object may be half released.
    AssertFail("Unhandled Exception at \"" + obj->ClassName() + "\" Disposing");
  }
  delete obj;
}

std::string TObj::ClassName() const { return ClassNameOf(typeid(*this)); }

void TObjDeleter::operator()(TObj* obj) const noexcept {
  try {
    TObj::Free(obj);
  } catch (...) {
  }
}

int32_t TRefObj::_AddRef() {
  // A count of 0 is never counted, so a compare-and-swap keeps it at 0.
  int32_t c = FRefCount.load(std::memory_order_relaxed);
  while (c != 0) {
    // A failed exchange reloads c, so the loop tests the new count for 0 before it tries again.
    if (FRefCount.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) return c + 1;
  }
  return 0;
}

int32_t TRefObj::_Release() {
  int32_t c = FRefCount.load(std::memory_order_relaxed);
  while (c != 0) {
    if (FRefCount.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel)) {
      if (c - 1 == 0) TObj::Free(this);
      // Only the local c is read here, because Free may have deleted this object.
      return c - 1;
    }
  }
  return 0;
}

int32_t TRefObj::AddRef(TRefObj* obj) {
  if (obj == nullptr) AssertFail("(nil)._AddRef call");
  return obj->_AddRef();
}

int32_t TRefObj::Release(TRefObj* obj) {
  if (obj == nullptr) AssertFail("(nil)._Release call");
  return obj->_Release();
}

void TRefObj::AfterConstruction() {
  // An object marked as uncounted has a count of 0 and fails here too.
  if (RefCount() <= 0)
    AssertFail("Incorrect RefObject: \"" + ClassName() +
               "\" contruction COUNT, possible INHERITED CREATE is not call or too many _Release calls");
}

void TRefObj::BeforeDestruction() {
  if (RefCount() > 0)
    AssertFail("Disposing the Non Zerro Ref Object, possible the \"" + ClassName() + ".Free\" method direct call");
}

void SysObjInit() { SetDPIAware(); }

}  // namespace zel::base
