// The Unicode windows of the wide controls and the trap between them and
// the class library's 8-bit message handling.
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "controls/uc/UcControls.h"
#include "controls/uc/UcLasting.h"
#include "controls/uc/UcSysUtils.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Text.h"
#include "platform/win/Messages.h"
#include "platform/win/Styles.h"
#include "platform/win/Window.h"

namespace controls {

using namespace forms;

struct TrapAccess {
  static void Hook(TWinControlTrap* trap, TMessage& m) { trap->HookMessage(m); }
  static win::LRESULT Window(TWinControlTrap* trap, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    return trap->WindowProc(msg, wParam, lParam);
  }
  static win::LRESULT Default(TWinControlTrap* trap, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    return trap->DefaultProc(msg, wParam, lParam);
  }
  static void Attach(TWinControlTrap* trap, win::HWND hwnd) { trap->Attach(hwnd); }
  static bool HookInPlace(TWinControlTrap* trap) { return trap->IsHookInPlace(); }
  static void SetPrevWindowProc(TWinControlTrap* trap, TWndMethod m) { trap->prevWindowProc_ = std::move(m); }
  static uint64_t Serial(const TWinControlTrap* trap) { return trap->serial_; }
};

namespace {

constexpr win::UINT kNotifyFormat = 0x0055;  // WM_NOTIFYFORMAT
constexpr win::UINT kImeChar = 0x0286;       // WM_IME_CHAR
constexpr win::LRESULT kNfrAnsi = 1, kNfrUnicode = 2;

// Every trap (owning), by serial; the window and pending lists point into
// it. Windows, their controls and traps belong to the GUI thread.
std::unordered_map<uint64_t, std::unique_ptr<TWinControlTrap>>& AllTraps() {
  return Lasting<std::unordered_map<uint64_t, std::unique_ptr<TWinControlTrap>>>();
}
std::unordered_map<win::HWND, TWinControlTrap*>& WindowTraps() {
  return Lasting<std::unordered_map<win::HWND, TWinControlTrap*>>();
}
// Traps of live controls whose window went, kept for the next window.
std::vector<TWinControlTrap*>& PendingTraps() { return Lasting<std::vector<TWinControlTrap*>>(); }
uint64_t g_nextSerial = 1;

// The control whose Unicode window is being made (around CreateWindowExW).
thread_local TWinControl* t_creatingControl = nullptr;

// The wide text the trap passes on as an 8-bit copy: when the control's
// default handling comes back with that message, the window's default
// procedure gets the original.
struct PendingText {
  win::HWND hwnd = nullptr;
  win::UINT msg = 0;
  win::WPARAM wParam = 0;
  win::LPARAM lParam = 0;
  bool used = false;
  PendingText* outer = nullptr;
};
thread_local PendingText* t_pendingText = nullptr;

bool CarriesText(win::UINT msg) {
  return msg == win::WM_SETTEXT || msg == win::WM_GETTEXT || msg == win::WM_GETTEXTLENGTH || msg == win::WM_NCCREATE ||
         msg == win::WM_CREATE;
}

// Class names may be atoms: a value in the low word, not a pointer.
bool IsAtom(const void* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// The class library's dispatch for a Unicode window (the window procedure
// a trapped window had before its trap): its handlers read 8-bit text, so
// text arriving wide is handed over as an 8-bit copy.
win::LRESULT ControlDispatchW(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (!CarriesText(msg)) return TWinControl::StdWndProc(hwnd, msg, wParam, lParam);
  PendingText pending{hwnd, msg, wParam, lParam, false, t_pendingText};
  t_pendingText = &pending;
  struct Restore {
    PendingText* outer;
    ~Restore() { t_pendingText = outer; }
  } restore{pending.outer};
  switch (msg) {
    case win::WM_SETTEXT: {
      const rtl::String text = lParam ? rtl::WideToAnsi(reinterpret_cast<const char16_t*>(lParam)) : rtl::String();
      return TWinControl::StdWndProc(hwnd, msg, wParam, lParam ? reinterpret_cast<win::LPARAM>(text.c_str()) : 0);
    }
    case win::WM_NCCREATE:
    case win::WM_CREATE: {
      const auto* w = reinterpret_cast<const win::CREATESTRUCTW*>(lParam);
      if (!w) break;
      const rtl::String name = w->lpszName ? rtl::WideToAnsi(w->lpszName) : rtl::String();
      const rtl::String cls = IsAtom(w->lpszClass) ? rtl::String() : rtl::WideToAnsi(w->lpszClass);
      win::CREATESTRUCTA a{w->lpCreateParams, w->hInstance, w->hMenu, w->hwndParent, w->cy, w->cx, w->y, w->x,
                           w->style,          nullptr,      nullptr,  w->dwExStyle};
      a.lpszName = w->lpszName ? name.c_str() : nullptr;
      a.lpszClass = IsAtom(w->lpszClass) ? reinterpret_cast<const char*>(w->lpszClass) : cls.c_str();
      return TWinControl::StdWndProc(hwnd, msg, wParam, reinterpret_cast<win::LPARAM>(&a));
    }
    default:
      // Text queries: the handlers leave the buffer to the default
      // procedure, which fills it wide.
      break;
  }
  return TWinControl::StdWndProc(hwnd, msg, wParam, lParam);
}

// An 8-bit call of a procedure that may be of either kind.
win::LRESULT CallAnsi(win::WNDPROC proc, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return win::CallWindowProcA(proc ? proc : &win::DefWindowProcA, hwnd, msg, wParam, lParam);
}

win::LRESULT TrapWindowProcStub(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
win::LRESULT TrapDefaultProcStub(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

// The control's message method while trapped. It finds its trap by serial,
// so a copy kept by code that wrapped it never reaches a freed trap.
struct TrapHook {
  TWinControl* control;
  uint64_t serial;
  void operator()(TMessage& m) const;
};

// Takes the control's trap: a pending one of its own, else a new one.
TWinControlTrap* TakeTrap(TWinControl* control) {
  auto& pending = PendingTraps();
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    if ((*it)->Control() != control) continue;
    TWinControlTrap* trap = *it;
    pending.erase(std::next(it).base());
    return trap;
  }
  auto trap = std::make_unique<TWinControlTrap>(control);
  TWinControlTrap* raw = trap.get();
  AllTraps()[TrapAccess::Serial(raw)] = std::move(trap);
  return raw;
}

void FreeTrap(TWinControlTrap* trap) { AllTraps().erase(TrapAccess::Serial(trap)); }

// The first message of a twin-class window: the class library adopts the
// window, then the control's dispatch becomes its procedure until the trap
// goes in.
win::LRESULT UnicodeInitWindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  TWinControl* control = CreationControl();
  if (!control) return win::DefWindowProcW(hwnd, msg, wParam, lParam);
  // The class library's hand-over: the handle, the properties that lead
  // from the window to the control, its dispatch as the procedure.
  TWinControl::InitWndProc(hwnd, win::WM_NULL, 0, 0);
  PendingTraps().push_back(TakeTrap(control));
  win::SetWindowLongPtrW(hwnd, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&ControlDispatchW));
  if ((win::GetWindowLongW(hwnd, win::GWL_STYLE) & win::WS_CHILD) && win::GetWindowLongW(hwnd, win::GWL_ID) == 0)
    win::SetWindowLongW(hwnd, win::GWL_ID, static_cast<win::LONG_PTR>(win::HandleToValue(hwnd)));
  return ControlDispatchW(hwnd, msg, wParam, lParam);
}

void TrapHook::operator()(TMessage& m) const {
  auto it = AllTraps().find(serial);
  if (it == AllTraps().end()) {
    control->WndProc(m);
    return;
  }
  TrapAccess::Hook(it->second.get(), m);
}

win::LRESULT TrapWindowProcStub(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (TWinControlTrap* trap = TWinControlTrap::OfWindow(hwnd)) return TrapAccess::Window(trap, msg, wParam, lParam);
  return ControlDispatchW(hwnd, msg, wParam, lParam);
}

win::LRESULT TrapDefaultProcStub(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (TWinControlTrap* trap = TWinControlTrap::OfWindow(hwnd)) return TrapAccess::Default(trap, msg, wParam, lParam);
  return win::DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

// ---- TWinControlTrap ----

TWinControlTrap::TWinControlTrap(TComponent* control)
    : TComponent(nullptr), control_(&dynamic_cast<TWinControl&>(*control)), serial_(g_nextSerial++) {
  control_->FreeNotification(this);
}

TWinControlTrap::~TWinControlTrap() {
  if (window_) Detach();
  if (control_) control_->RemoveFreeNotification(this);
  std::erase(PendingTraps(), this);
}

TWinControlTrap* TWinControlTrap::OfWindow(win::HWND hwnd) {
  auto it = WindowTraps().find(hwnd);
  return it == WindowTraps().end() ? nullptr : it->second;
}

int TWinControlTrap::PendingCount() { return static_cast<int>(PendingTraps().size()); }

void TWinControlTrap::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || component != control_) return;
  if (nesting_ > 0) {
    // One of the control's messages is still on its way through the
    // trap: the trap goes when that call returns.
    if (window_ && prevDefProc_) control_->SetDefWndProc(prevDefProc_);
    if (auto* hook = control_->WindowProc.target<TrapHook>(); window_ && hook && hook->serial == serial_)
      control_->WindowProc = prevWindowProc_;
    control_ = nullptr;
    destroyPending_ = true;
    return;
  }
  // The control's window may outlive this moment by a little: it goes back
  // to the class library's own procedures first.
  if (window_) Detach();
  control_ = nullptr;
  FreeTrap(this);
}

void TWinControlTrap::Attach(win::HWND hwnd) {
  window_ = hwnd;
  WindowTraps()[hwnd] = this;
  prevWndProc_ = reinterpret_cast<win::WNDPROC>(win::GetWindowLongW(hwnd, win::GWLP_WNDPROC));
  prevDefProc_ = control_->DefWndProc();
  win::SetWindowLongPtrW(hwnd, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&TrapWindowProcStub));
  control_->SetDefWndProc(&TrapDefaultProcStub);
  if (!IsHookInPlace()) {
    prevWindowProc_ = control_->WindowProc;
    control_->WindowProc = TrapHook{control_, serial_};
  }
}

void TWinControlTrap::Detach() {
  const win::HWND hwnd = window_;
  if (control_) {
    const bool destroying = control_->ComponentState().Contains(csDestroying);
    // A new window of the same control shows the same caption.
    if (!destroying) SetControlStoredWideText(control_, GetControlWideText(control_));
    if (auto* hook = control_->WindowProc.target<TrapHook>(); hook && hook->serial == serial_)
      control_->WindowProc = prevWindowProc_;
    control_->SetDefWndProc(prevDefProc_);
  }
  win::SetWindowLongPtrW(hwnd, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(prevWndProc_));
  WindowTraps().erase(hwnd);
  window_ = nullptr;
  if (control_ && !control_->ComponentState().Contains(csDestroying)) PendingTraps().push_back(this);
}

bool TWinControlTrap::IsHookInPlace() {
  if (control_->IsOwnWindowProc()) return false;
  if (auto* hook = control_->WindowProc.target<TrapHook>()) return hook->serial == serial_;
  if (!control_->WindowProc) return false;
  // Someone wrapped the message method: ask it whether the trap's hook is
  // inside with a message no handler takes.
  hookTest_ = true;
  hookSeen_ = false;
  TMessage probe{};
  control_->WindowProc(probe);
  hookTest_ = false;
  return hookSeen_;
}

void TWinControlTrap::HookMessage(TMessage& m) {
  if (hookTest_ && m.Msg == 0) hookSeen_ = true;
  // A copy of the hook kept by other code may outlive the control.
  if (!control_) return;
  if (!window_ || !win::IsWindow(window_)) {
    control_->WndProc(m);
    return;
  }
  const bool cameFromWindow = lastWindowMessage_ != 0;
  lastWindowMessage_ = 0;
  if (m.Msg == CM_HINTSHOW) PrepareWideHint(m);
  if (!cameFromWindow && (m.Msg == win::WM_SETTEXT || m.Msg == win::WM_GETTEXT || m.Msg == win::WM_GETTEXTLENGTH)) {
    // The class library's own 8-bit text: the system converts it on the
    // way to the Unicode window.
    m.Result = win::SendMessageA(window_, m.Msg, m.WParam, m.LParam);
    return;
  }
  if (m.Msg == win::WM_CHAR) {
    // The character is the parameter's low word; anything above it came
    // from no keyboard and is dropped rather than trusted. A character
    // beyond the 8-bit range waits in the high word while the class
    // library's key handling sees the placeholder $FF.
    const win::WPARAM ch = m.WParam & 0xFFFF;
    m.WParam = ch > 0xFF ? (ch << 16) | 0xFF : ch;
  }
  if (prevWindowProc_)
    prevWindowProc_(m);
  else
    control_->WndProc(m);
}

win::LRESULT TWinControlTrap::WindowProc(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  ++nesting_;
  lastWindowMessage_ = msg;
  struct Leave {
    TWinControlTrap* trap;
    ~Leave() { --trap->nesting_; }
  };
  const win::HWND hwnd = window_;
  const win::WNDPROC proc = prevWndProc_;
  win::LRESULT result = 0;
  {
    Leave leave{this};
    result = win::CallWindowProcW(proc, hwnd, msg, wParam, lParam);
  }
  if (nesting_ == 0 && destroyPending_) FreeTrap(this);  // `this` is gone
  return result;
}

win::LRESULT TWinControlTrap::DefaultProc(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  const win::HWND hwnd = window_;
  const win::WNDPROC previous = prevDefProc_;
  switch (msg) {
    case kNotifyFormat: {
      const auto named = reinterpret_cast<win::HWND>(wParam);
      const bool unicode = IsUnicodePlatform() &&
                           (win::IsWindowUnicode(named) || (t_creatingControl && t_creatingControl->HandleAllocated() &&
                                                            t_creatingControl->Handle() == named));
      return unicode ? kNfrUnicode : kNfrAnsi;
    }
    case win::WM_CHAR:
      // The placeholder left alone gives the window the typed character; a
      // handler that replaced it gets its own.
      wParam = (win::HIWORD(wParam) != 0 && win::LOWORD(wParam) == 0xFF) ? win::HIWORD(wParam) : win::LOWORD(wParam);
      break;
    case kImeChar:
      if (!IsWindowsXPOrLater()) return win::SendMessageW(hwnd, win::WM_CHAR, wParam, lParam);
      break;
    case win::WM_DESTROY: Detach(); break;
    default: break;
  }
  PendingText* pending = t_pendingText;
  if (pending && pending->hwnd == hwnd && pending->msg == msg && !pending->used) {
    pending->used = true;
    return win::CallWindowProcW(previous, hwnd, msg, pending->wParam, pending->lParam);
  }
  // Text the class library made itself is 8-bit: converted on the way.
  if (CarriesText(msg)) return CallAnsi(previous, hwnd, msg, wParam, lParam);
  return win::CallWindowProcW(previous, hwnd, msg, wParam, lParam);
}

// ---- class and window ----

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
  w.lpszMenuName =
      a.lpszMenuName && !IsAtom(a.lpszMenuName) ? menu.c_str() : reinterpret_cast<const char16_t*>(a.lpszMenuName);
  w.lpszClassName = name.c_str();
  if (!win::RegisterClassW(&w)) RaiseLastOSError();
  return name;
}

void CreateUnicodeHandle(TWinControl* control, const TCreateParams& params, const WideString& systemClassName) {
  if (!IsUnicodePlatform()) {
    win::CreateWindowExA(params.ExStyle, params.WinClassName.c_str(), params.Caption.c_str(), params.Style, params.X,
                         params.Y, params.Width, params.Height, params.WndParent, nullptr, HInstance(), params.Param);
    return;
  }
  win::WNDCLASSW system;
  win::WNDPROC defaultProc = &win::DefWindowProcW;
  if (!systemClassName.empty() && (win::GetClassInfoW(params.WindowClass.hInstance, systemClassName.c_str(), &system) ||
                                   win::GetClassInfoW(nullptr, systemClassName.c_str(), &system)))
    defaultProc = system.lpfnWndProc;
  CreateUnicodeHandleWith(control, params, defaultProc, [&](const WideString& className) {
    return win::CreateWindowExW(params.ExStyle, className.c_str(), nullptr, params.Style, params.X, params.Y,
                                params.Width, params.Height, params.WndParent, nullptr, HInstance(), params.Param);
  });
}

void CreateUnicodeHandleWith(TWinControl* control, const TCreateParams& params, win::WNDPROC defaultProc,
                             const std::function<win::HWND(const WideString& className)>& create) {
  control->SetDefWndProc(defaultProc);
  const WideString className = RegisterUnicodeClass(params);
  TWinControl* outer = t_creatingControl;
  t_creatingControl = control;
  win::HWND hwnd = nullptr;
  try {
    hwnd = create(className);
  } catch (...) {
    t_creatingControl = outer;
    throw;
  }
  t_creatingControl = outer;
  if (!hwnd) RaiseLastOSError();
  SubClassUnicodeControl(control, params.Caption);
}

void SubClassUnicodeControl(TWinControl* control, const rtl::String& caption) {
  if (!control->HandleAllocated() || !win::IsWindowUnicode(control->Handle()))
    throw EUcInternalError("Internal Error: SubClassUnicodeControl.Control is not Unicode.");
  TWinControlTrap* trap = TakeTrap(control);
  TrapAccess::Attach(trap, control->Handle());
  // The window was made without a caption: it gets the control's wide one,
  // kept while the 8-bit caption it was made from still matches.
  TWideCaptionHolder* holder = LookupWideCaptionHolder(control, false);
  const WideString wide = holder ? ReadSyncedWide(holder->WideCaption(), caption) : rtl::AnsiToWide(caption);
  SetControlWideText(control, wide);
}

}  // namespace controls
