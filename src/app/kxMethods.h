#pragma once
// Methods as values: code and object, as the framework's events, hooks,
// timers and input callbacks keep them. Two methods are equal when both are.
#include <utility>

namespace zel::base {
class TObj;
}

namespace zel::app {

template <class Sig>
struct TMethod;

template <class R, class... A>
struct TMethod<R(A...)> {
  using TCode = R (*)(void* object, A... args);

  TCode Code = nullptr;
  void* Object = nullptr;

  R operator()(A... args) const { return Code(Object, std::forward<A>(args)...); }
  explicit operator bool() const { return Code != nullptr; }
  bool operator==(const TMethod&) const = default;
};

namespace detail {
template <class T>
struct TMemberSig;
template <class C, class R, class... A>
struct TMemberSig<R (C::*)(A...)> {
  using Sig = R(A...);
};

template <auto Method, class C, class R, class... A>
TMethod<R(A...)> BindMethod(C* object, R (*)(A...)) {
  return {[](void* o, A... args) -> R { return (static_cast<C*>(o)->*Method)(std::forward<A>(args)...); }, object};
}
}  // namespace detail

// The method that calls object->*Method(args...).
template <auto Method, class C>
auto MethodOf(C* object) {
  using Sig = typename detail::TMemberSig<decltype(Method)>::Sig;
  return detail::BindMethod<Method>(object, static_cast<Sig*>(nullptr));
}

// method(sender)
using TNotifyEvent = TMethod<void(base::TObj* sender)>;

}  // namespace zel::app
