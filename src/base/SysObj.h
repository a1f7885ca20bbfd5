#pragma once
// The two base classes of nearly every class: TObj, disposed through one free
// path, and TRefObj, shared through an atomic reference count.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace zel::base {

class TObj {
 public:
  TObj() = default;
  TObj(const TObj&) = delete;
  TObj& operator=(const TObj&) = delete;

  // The destructor body: each override releases what its class owns, then
  // calls the inherited Dispose.
  virtual void Dispose() {}

  // The one free path: the before-destruction check, Dispose, then the memory.
  // When Dispose raises, the failure becomes the assertion "Unhandled Exception
  // at \"Class\" Disposing" and the memory is kept. Nil does nothing.
  static void Free(TObj* obj);

  std::string ClassName() const;

  // Not counted: a TObj answers 1 and changes nothing.
  virtual int32_t _AddRef() { return 1; }
  virtual int32_t _Release() { return 1; }

 protected:
  virtual ~TObj() = default;
  virtual void BeforeDestruction() {}
  // Asked first by Free: true when the object cannot go yet and frees itself
  // later through Free (a thread object whose body still runs). Free then
  // leaves it untouched.
  virtual bool DeferFree() { return false; }
};

// Frees with TObj::Free; never throws (a failed free already reported itself
// through its assertion).
struct TObjDeleter {
  void operator()(TObj* obj) const noexcept;
};

template <class T>
using TOwned = std::unique_ptr<T, TObjDeleter>;

template <class T, class... Args>
TOwned<T> MakeOwned(Args&&... args) {
  return TOwned<T>(new T(std::forward<Args>(args)...));
}

// A shared object. The creator holds the first reference; only the last
// _Release frees it. A count of 0 marks an object that is not counted.
class TRefObj : public TObj {
 public:
  TRefObj() : FRefCount(1) {}

  int32_t _AddRef() override;
  int32_t _Release() override;
  int32_t RefCount() const { return FRefCount.load(std::memory_order_acquire); }

  // Checks that the count is positive once construction is over (MakeRef calls it).
  void AfterConstruction();

  // The nil-checked forms ("(nil)._AddRef call", "(nil)._Release call").
  static int32_t AddRef(TRefObj* obj);
  static int32_t Release(TRefObj* obj);

 protected:
  // Marks the object as not counted.
  void SetUncounted() { FRefCount.store(0, std::memory_order_release); }
  void BeforeDestruction() override;

 private:
  std::atomic<int32_t> FRefCount;
};

// An owning reference to a TRefObj. Adopting takes over a reference the caller
// holds; copying adds one; destruction releases one.
template <class T>
class TRef {
 public:
  TRef() = default;
  TRef(std::nullptr_t) {}
  static TRef Adopt(T* obj) {
    TRef r;
    r.FObj = obj;
    return r;
  }
  static TRef Share(T* obj) {
    if (obj) TRefObj::AddRef(obj);
    return Adopt(obj);
  }
  TRef(const TRef& other) : FObj(other.FObj) {
    if (FObj) TRefObj::AddRef(FObj);
  }
  TRef(TRef&& other) noexcept : FObj(std::exchange(other.FObj, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TRef(const TRef<U>& other) : FObj(other.get()) {
    if (FObj) TRefObj::AddRef(FObj);
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TRef(TRef<U>&& other) noexcept : FObj(other.Detach()) {}
  ~TRef() { reset(); }
  TRef& operator=(TRef other) noexcept {
    std::swap(FObj, other.FObj);
    return *this;
  }

  void reset() noexcept {
    if (T* obj = std::exchange(FObj, nullptr)) {
      try {
        TRefObj::Release(obj);
      } catch (...) {
        // The failed free reported itself through its assertion.
      }
    }
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(FObj, nullptr); }
  T* get() const noexcept { return FObj; }
  T* operator->() const noexcept { return FObj; }
  T& operator*() const noexcept { return *FObj; }
  explicit operator bool() const noexcept { return FObj != nullptr; }
  bool operator==(const TRef& other) const noexcept { return FObj == other.FObj; }
  bool operator==(std::nullptr_t) const noexcept { return FObj == nullptr; }

 private:
  T* FObj = nullptr;
};

template <class T, class... Args>
TRef<T> MakeRef(Args&&... args) {
  T* obj = new T(std::forward<Args>(args)...);
  obj->AfterConstruction();
  return TRef<T>::Adopt(obj);
}

// Initialization of this unit: makes the process DPI-aware (nothing to do on Linux).
void SysObjInit();

}  // namespace zel::base
