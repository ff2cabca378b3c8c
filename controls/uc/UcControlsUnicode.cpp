// The Unicode windows of the wide controls and the trap between them and
// the class library's 8-bit message handling.
#include <memory>
#include <unordered_map>

#include "controls/uc/UcControls.h"
#include "controls/uc/UcSysUtils.h"
#include "platform/rtl/Text.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace controls {

using namespace forms;

namespace {

// One trapped window. `pending` is the wide message the trap is passing to
// the control; when the control's default handling comes back with it, the
// default procedure gets the wide original, not the 8-bit copy.
struct Trap {
  win::WNDPROC defaultProc = nullptr;
  struct Pending {
    win::UINT msg = 0;
    win::WPARAM wParam = 0;
    win::LPARAM lParam = 0;
    bool used = false;
  };
  Pending* pending = nullptr;
};

// Windows belong to the GUI thread; so do their traps.
std::unordered_map<win::HWND, std::unique_ptr<Trap>>& Traps() {
  static std::unordered_map<win::HWND, std::unique_ptr<Trap>> traps;
  return traps;
}

Trap* FindTrap(win::HWND hwnd) {
  auto it = Traps().find(hwnd);
  return it == Traps().end() ? nullptr : it->second.get();
}

// The trap of the window being made, taken by its first message.
thread_local std::unique_ptr<Trap>* t_creatingTrap = nullptr;

bool CarriesText(win::UINT msg) {
  return msg == win::WM_SETTEXT || msg == win::WM_GETTEXT || msg == win::WM_GETTEXTLENGTH ||
         msg == win::WM_NCCREATE || msg == win::WM_CREATE;
}

// Class names may be atoms: a value in the low word, not a pointer.
bool IsAtom(const void* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Called (through CallWindowProcA) as the control's default procedure.
win::LRESULT TrapDefaultProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  Trap* trap = FindTrap(hwnd);
  if (!trap) return win::DefWindowProcA(hwnd, msg, wParam, lParam);
  if (trap->pending && trap->pending->msg == msg && !trap->pending->used) {
    trap->pending->used = true;
    return win::CallWindowProcW(trap->defaultProc, hwnd, msg, trap->pending->wParam, trap->pending->lParam);
  }
  // A message the class library made itself: 8-bit, so the wide default
  // procedure's 8-bit twin answers it (the window's text stays one).
  if (trap->defaultProc == &win::DefWindowProcW) return win::DefWindowProcA(hwnd, msg, wParam, lParam);
  return win::CallWindowProcA(trap->defaultProc, hwnd, msg, wParam, lParam);
}

// The window's (wide) procedure: the control sees 8-bit text messages.
win::LRESULT TrapWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  Trap* trap = FindTrap(hwnd);
  win::LRESULT result = 0;
  if (!trap) return win::DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg == win::WM_GETTEXT || msg == win::WM_GETTEXTLENGTH) {
    // The class library answers these from its 8-bit copy of the text;
    // the window's own wide text is the whole one.
    result = win::CallWindowProcW(trap->defaultProc, hwnd, msg, wParam, lParam);
  } else if (!CarriesText(msg)) {
    result = TWinControl::StdWndProc(hwnd, msg, wParam, lParam);
  } else {
    Trap::Pending pending{msg, wParam, lParam, false};
    Trap::Pending* outer = trap->pending;
    trap->pending = &pending;
    switch (msg) {
      case win::WM_SETTEXT: {
        const rtl::String text = lParam ? rtl::WideToAnsi(reinterpret_cast<const char16_t*>(lParam)) : rtl::String();
        result = TWinControl::StdWndProc(hwnd, msg, wParam, lParam ? reinterpret_cast<win::LPARAM>(text.c_str()) : 0);
        break;
      }
      case win::WM_NCCREATE:
      case win::WM_CREATE: {
        const auto* w = reinterpret_cast<const win::CREATESTRUCTW*>(lParam);
        if (!w) {
          result = TWinControl::StdWndProc(hwnd, msg, wParam, lParam);
          break;
        }
        const rtl::String name = w->lpszName ? rtl::WideToAnsi(w->lpszName) : rtl::String();
        const rtl::String cls = IsAtom(w->lpszClass) ? rtl::String() : rtl::WideToAnsi(w->lpszClass);
        win::CREATESTRUCTA a{w->lpCreateParams, w->hInstance, w->hMenu, w->hwndParent, w->cy, w->cx, w->y, w->x,
                             w->style, nullptr, nullptr, w->dwExStyle};
        a.lpszName = w->lpszName ? name.c_str() : nullptr;
        a.lpszClass = IsAtom(w->lpszClass) ? reinterpret_cast<const char*>(w->lpszClass) : cls.c_str();
        result = TWinControl::StdWndProc(hwnd, msg, wParam, reinterpret_cast<win::LPARAM>(&a));
        break;
      }
      default:
        result = TWinControl::StdWndProc(hwnd, msg, wParam, lParam);
        break;
    }
    trap->pending = outer;
  }
  if (msg == win::WM_NCDESTROY) Traps().erase(hwnd);
  return result;
}

// The first message of a twin-class window: the class library adopts the
// window, then the trap takes its place in the message path.
win::LRESULT UnicodeInitWindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  std::unique_ptr<Trap>* trap = t_creatingTrap;
  t_creatingTrap = nullptr;
  if (!trap || !*trap || !CreationControl()) return win::DefWindowProcW(hwnd, msg, wParam, lParam);
  Traps()[hwnd] = std::move(*trap);
  TWinControl::InitWndProc(hwnd, win::WM_NULL, 0, 0);
  win::SetWindowLongPtrW(hwnd, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&TrapWndProc));
  return TrapWndProc(hwnd, msg, wParam, lParam);
}

}  // namespace

WideString RegisterUnicodeClass(const TCreateParams& params) {
  const WideString name = rtl::AnsiToWide(params.WinClassName.substr(0, 64)) + u".UnicodeClass";
  win::WNDCLASSW existing;
  if (win::GetClassInfoW(HInstance(), name.c_str(), &existing)) {
    if (existing.lpfnWndProc == &UnicodeInitWindowProc) return name;
    if (!win::UnregisterClassW(name.c_str(), HInstance())) RaiseLastOSError();
  }
  const win::WNDCLASSA& a = params.WindowClass;
  win::WNDCLASSW w;
  w.style = a.style;
  w.cbClsExtra = a.cbClsExtra;
  w.cbWndExtra = a.cbWndExtra;
  w.hIcon = a.hIcon;
  w.hCursor = a.hCursor;
  w.hbrBackground = a.hbrBackground;
  w.hInstance = HInstance();
  w.lpfnWndProc = &UnicodeInitWindowProc;
  const WideString menu = a.lpszMenuName && !IsAtom(a.lpszMenuName) ? rtl::AnsiToWide(a.lpszMenuName) : WideString();
  w.lpszMenuName = a.lpszMenuName && !IsAtom(a.lpszMenuName) ? menu.c_str()
                                                                : reinterpret_cast<const char16_t*>(a.lpszMenuName);
  w.lpszClassName = name.c_str();
  if (!win::RegisterClassW(&w)) RaiseLastOSError();
  return name;
}

void CreateUnicodeHandle(TWinControl* control, const TCreateParams& params, const WideString& systemClassName,
                         const WideString& caption) {
  if (!IsUnicodePlatform()) {
    win::CreateWindowExA(params.ExStyle, params.WinClassName.c_str(), params.Caption.c_str(), params.Style, params.X,
                         params.Y, params.Width, params.Height, params.WndParent, nullptr, HInstance(), params.Param);
    return;
  }
  auto trap = std::make_unique<Trap>();
  win::WNDCLASSW system;
  if (systemClassName.empty())
    trap->defaultProc = &win::DefWindowProcW;
  else if (win::GetClassInfoW(params.WindowClass.hInstance, systemClassName.c_str(), &system) ||
           win::GetClassInfoW(nullptr, systemClassName.c_str(), &system))
    trap->defaultProc = system.lpfnWndProc;
  else
    // The class library found the class it subclasses already.
    trap->defaultProc = control->DefWndProc() ? control->DefWndProc() : &win::DefWindowProcW;
  const WideString className = RegisterUnicodeClass(params);
  control->SetDefWndProc(&TrapDefaultProc);
  t_creatingTrap = &trap;
  const win::HWND hwnd = win::CreateWindowExW(params.ExStyle, className.c_str(), nullptr, params.Style, params.X,
                                              params.Y, params.Width, params.Height, params.WndParent, nullptr,
                                              HInstance(), params.Param);
  t_creatingTrap = nullptr;
  if (!hwnd) RaiseLastOSError();
  win::SetWindowTextW(hwnd, caption.c_str());
}

}  // namespace controls
