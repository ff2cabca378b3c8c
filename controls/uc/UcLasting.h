#pragma once
// Program-wide lists of the wide controls that must outlive every control:
// a control freed while static objects are destroyed at exit still tells
// its caption holder and its trap, so their lists are never destroyed.
#include <new>

namespace controls {

template <class T>
T& Lasting() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = ::new (storage) T();
  return *object;
}

}  // namespace controls
