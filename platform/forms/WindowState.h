#pragma once
// The state a window class keeps per window, and a message table for its
// procedure. The state hangs on the window as a property from WM_NCCREATE
// and belongs to the window: it is freed once WM_NCDESTROY has been
// handled, never earlier, so a message sent while the window is going
// (a subclass reading the text at WM_DESTROY, a child's notification)
// still finds it.
#include <cstddef>
#include <memory>

#include "platform/win/MessageTable.h"
#include "platform/win/Messages.h"
#include "platform/win/Types.h"
#include "platform/win/Window.h"

namespace forms::detail {

template <class T>
class WindowState {
public:
  explicit constexpr WindowState(const char* prop) : prop_(prop) {}

  // The window's state, or null before WM_NCCREATE and after WM_NCDESTROY
  // (or for a window of another class).
  T* Of(win::HWND hwnd) const { return static_cast<T*>(win::GetPropA(hwnd, prop_)); }

  // Runs the class's procedure `handle(hwnd, state, msg, wParam, lParam)`.
  // Until WM_NCCREATE makes the state, the window is the default
  // procedure's; after WM_NCDESTROY the state is gone.
  template <class Handler>
  win::LRESULT Run(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, Handler&& handle) const {
    T* st = Of(hwnd);
    if (!st) {
      if (msg != win::WM_NCCREATE) return win::DefWindowProcA(hwnd, msg, wParam, lParam);
      auto made = std::make_unique<T>();
      if (!win::SetPropA(hwnd, prop_, made.get())) return win::DefWindowProcA(hwnd, msg, wParam, lParam);
      st = made.release();
    }
    if (msg != win::WM_NCDESTROY) return handle(hwnd, st, msg, wParam, lParam);
    // Freed after the handler, even when it throws.
    struct Release {
      win::HWND hwnd;
      const char* prop;
      ~Release() { std::unique_ptr<T> gone(static_cast<T*>(win::RemovePropA(hwnd, prop))); }
    } release{hwnd, prop_};
    return handle(hwnd, st, msg, wParam, lParam);
  }

private:
  const char* prop_;
};

// One entry of a window class's message table.
template <class T>
using MessageHandler =
    win::MessageEntry<win::LRESULT (*)(win::HWND hwnd, T* st, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam)>;

using win::DistinctMessages;

// Hands the message to its entry in `table`; one without goes to the
// default procedure.
template <class T, std::size_t N>
win::LRESULT HandleByTable(const MessageHandler<T> (&table)[N], win::HWND hwnd, T* st, win::UINT msg,
                           win::WPARAM wParam, win::LPARAM lParam) {
  if (const MessageHandler<T>* entry = win::FindMessageEntry(table, msg))
    return entry->handle(hwnd, st, msg, wParam, lParam);
  return win::DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace forms::detail
