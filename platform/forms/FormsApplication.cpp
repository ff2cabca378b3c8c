// The application object: the hidden application window, the message loop
// with OnMessage and the idle handlers, the default exception handler, and
// minimising and restoring the program.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

#include "platform/forms/Actions.h"
#include "platform/forms/ControlMessages.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/HintWindow.h"
#include "platform/rtl/Threads.h"
#include "platform/win/DialogKeys.h"
#include "platform/win/Icons.h"
#include "platform/win/Input.h"
#include "platform/win/Metrics.h"
#include "platform/win/Styles.h"

namespace forms {

using namespace win;

// Run shows the main form and repeats HandleMessage until ProcessMessage meets WM_QUIT. Each pass
// either handles one message, offering it to OnMessage, the added handlers and the dialog before
// dispatch, or runs the idle handlers and sleeps. Work meant for the application itself, such as
// hint timing, action dispatch and calls from worker threads, arrives as messages at AppWndProc.
// Exceptions from these paths end in HandleException. Initialize must run before worker threads
// rely on the loop, as it creates the window that wakes it.
TApplication* Application = new TApplication(nullptr);
// Initialised after Application, so the TApplication constructor must not use Screen.
TScreen* Screen = new TScreen(nullptr);

namespace {

constexpr UINT_PTR kHintTimer = 1;

String ProgramName() {
  char buf[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length; a failed
  // or empty read gives an empty name.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return String();
  return String(buf, static_cast<size_t>(n));
}

// Calls queued for the main thread run from its message loop; the message
// only wakes the loop.
std::mutex g_runnerLock;
std::function<void()> g_runner;

}  // namespace

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  exeName_ = ProgramName();
  // With no slash, npos + 1 wraps to 0 and the whole name is kept. "/opt/demo.bin" gives
  // "demo.bin" and then "demo"; a leading dot is not taken as an extension, so ".demo" stays
  // whole.
  String base = exeName_.substr(exeName_.find_last_of('/') + 1);
  if (auto dot = base.rfind('.'); dot != String::npos && dot > 0) base.erase(dot);
  title_ = base;
  icon_ = std::make_unique<TIcon>();
  if (win::HANDLE icon = win::LoadImageA(nullptr, "MAINICON", win::IMAGE_ICON, 0, 0, 0))
    icon_->SetHandle(static_cast<win::HICON>(icon));
}

TApplication::~TApplication() {
  if (handle_ && IsWindow(handle_)) DestroyWindow(handle_);
}

LRESULT TApplication::AppWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TApplication* app = Application;
  // The window is the application's from its first message, so the hooks
  // see its creation too.
  if (app && msg == WM_NCCREATE && !app->HandleAllocated()) app->handle_ = hwnd;
  // Messages that arrive before WM_NCCREATE find handle_ not yet set and get default handling.
  if (!app || app->handle_ != hwnd) return DefWindowProcA(hwnd, msg, wParam, lParam);
  TMessage m{msg, wParam, lParam, 0};
  try {
    // Iterates over a copy, so a hook may add or remove hooks while it runs. Hooks come before the
    // switch: the first to return true ends the message, even WM_CLOSE or the hint timer, with
    // m.Result as the answer.
    for (auto& [id, hook] : std::vector<std::pair<int, TWindowHook>>(app->hooks_))
      if (hook(m)) return m.Result;
    switch (msg) {
      case WM_CLOSE:
        // Returning 0 keeps the default handling from destroying the application window; closing
        // is left to the main form.
        if (app->mainForm_) app->mainForm_->Close();
        return 0;
      case WM_TIMER:
        if (wParam == kHintTimer) {
          // A window timer repeats until killed, and one timer serves both the pause before a hint
          // and its time on screen. It is stopped first because ActivateHint may start it again
          // for the second phase.
          app->StopHintTimer();
          if (app->hintShowing_)
            app->HideHint();
          else
            app->ActivateHint();
          return 0;
        }
        break;
      case CM_ACTIONEXECUTE: return app->DispatchActionExecute(reinterpret_cast<TBasicAction*>(lParam)) ? 1 : 0;
      case WM_NULL: {
        std::function<void()> runner;
        {
          std::lock_guard lock(g_runnerLock);
          // Taken out under the lock but run after its release, so a runner that queues more work
          // cannot deadlock. The explicit null matters because a moved-from function has no
          // specified state; a WM_NULL with nothing queued then does nothing.
          runner = std::move(g_runner);
          g_runner = nullptr;
        }
        if (runner) runner();
        return 0;
      }
      default: break;
    }
  } catch (...) {
    app->HandleException(app);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool TApplication::HandleAllocated() const { return handle_ && IsWindow(handle_); }

// Creates the window on first use, and again if the earlier one has been destroyed. The class is
// registered only when it is not found, so a second creation reuses it.
HWND TApplication::Handle() {
  if (handle_ && IsWindow(handle_)) return handle_;
  static const char* kClass = "TApplication";
  WNDCLASSA wc;
  if (!GetClassInfoA(HInstance(), kClass, &wc)) {
    wc = WNDCLASSA{};
    wc.lpfnWndProc = &TApplication::AppWndProc;
    wc.hInstance = HInstance();
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);
  }
  handle_ = CreateWindowExA(WS_EX_TOOLWINDOW, kClass, title_.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0,
                            nullptr, nullptr, HInstance(), nullptr);
  return handle_;
}

void TApplication::Initialize() {
  Handle();
  // Worker threads' Synchronize calls come in through the message loop.
  rtl::SetMainThreadHook([](std::function<void()> runner) {
    {
      std::lock_guard lock(g_runnerLock);
      g_runner = std::move(runner);
    }
    // The runner is stored before the post, so the message that wakes the loop finds it in place.
    if (Application && Application->handle_) PostMessageA(Application->handle_, WM_NULL, 0, 0);
  });
}

void TApplication::SetTitle(const String& title) {
  title_ = title;
  if (handle_) SetWindowTextA(handle_, title.c_str());
}

// Compares the active window with the screen's forms, so the hidden application window being
// active does not count.
bool TApplication::Active() const {
  HWND active = GetActiveWindow();
  for (int i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* f = Screen->Forms(i);
    if (f->HandleAllocated() && f->Handle() == active) return true;
  }
  return false;
}

// Returns true when a message was taken from the queue, even if a handler consumed it, and false
// when the queue was empty. WM_QUIT sets terminated_ and skips the handlers and dispatch.
bool TApplication::ProcessMessage(MSG& msg) {
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    terminated_ = true;
    return true;
  }
  bool handled = false;
  if (OnMessage) OnMessage(msg, handled);
  // A copy: a handler may add or remove handlers.
  const auto messageHandlers = messageHandlers_;
  for (const auto& [id, handler] : messageHandlers) {
    if (handled) break;
    handler(msg, handled);
  }
  // IsDialogMessageA translates and dispatches what it accepts, so such a message must not be
  // dispatched a second time here.
  if (!handled && !(dialogHandle_ && IsDialogMessageA(dialogHandle_, &msg))) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  for (;;) {
    try {
      if (!ProcessMessage(msg)) break;
    } catch (...) {
      // The failing message has already left the queue, so the loop goes on with the next one and
      // does not meet it again.
      HandleException(this);
    }
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  bool got = false;
  try {
    got = ProcessMessage(msg);
  } catch (...) {
    HandleException(this);
    // A message that threw still counts as handled, so there is no idle pass.
    return;
  }
  if (!got) Idle();
}

// Sleeps only if OnIdle and the handlers all leave done true. If one of two handlers sets false,
// the call returns at once and the loop comes back for another pass. A handler that throws ends
// the round, and done keeps the value reached so far.
void TApplication::Idle() {
  bool done = true;
  try {
    if (OnIdle) OnIdle(this, done);
    for (auto& [id, handler] : std::vector<std::pair<int, TIdleEvent>>(idleHandlers_)) {
      bool handlerDone = true;
      handler(this, handlerDone);
      done = done && handlerDone;
    }
  } catch (...) {
    HandleException(this);
  }
  if (done) WaitMessage();
}

int TApplication::AddMessageHandler(TMessageEvent handler) {
  messageHandlers_.emplace_back(nextMessageHandlerId_, std::move(handler));
  return nextMessageHandlerId_++;
}

void TApplication::RemoveMessageHandler(int id) {
  std::erase_if(messageHandlers_, [id](const auto& h) { return h.first == id; });
}

int TApplication::AddIdleHandler(TIdleEvent handler) {
  const int id = nextIdleId_++;
  idleHandlers_.emplace_back(id, std::move(handler));
  return id;
}

void TApplication::RemoveIdleHandler(int id) {
  std::erase_if(idleHandlers_, [id](const auto& entry) { return entry.first == id; });
}

int TApplication::HookMainWindow(TWindowHook hook) {
  const int id = nextHookId_++;
  hooks_.emplace_back(id, std::move(hook));
  return id;
}

void TApplication::UnhookMainWindow(int id) {
  std::erase_if(hooks_, [id](const auto& entry) { return entry.first == id; });
}

void TApplication::Run() {
  if (mainForm_ && showMainForm_) mainForm_->Show();
  while (!terminated_) HandleMessage();
}

void TApplication::Terminate() { PostQuitMessage(0); }

// Must be called from inside a catch block; with no current exception it returns at once.
// Rethrowing lets the catch clauses sort by type, with EAbort filtered out before the general
// case.
void TApplication::HandleException(TObject* sender) {
  std::exception_ptr ep = std::current_exception();
  if (!ep) return;
  try {
    std::rethrow_exception(ep);
  } catch (const rtl::EAbort&) {
    // Silent by design.
  } catch (const std::exception& e) {
    if (OnException)
      OnException(sender, e);
    else
      ShowException(e);
  } catch (...) {
    // Wraps anything not derived from std::exception, so OnException and ShowException can rely on
    // that type.
    rtl::Exception unknown("Unknown exception");
    if (OnException)
      OnException(sender, unknown);
    else
      ShowException(unknown);
  }
}

void TApplication::ShowException(const std::exception& e) {
  HWND owner = nullptr;
  if (Screen->ActiveForm() && Screen->ActiveForm()->HandleAllocated()) owner = Screen->ActiveForm()->Handle();
  forms::MessageBox(owner, e.what(), title_, MB_OK | MB_ICONSTOP);
}

void TApplication::Minimize() {
  if (mainForm_ && mainForm_->HandleAllocated()) ShowWindow(mainForm_->Handle(), SW_MINIMIZE);
  if (OnMinimize) OnMinimize(this);
}

void TApplication::Restore() {
  // Restored only when minimised, since SW_RESTORE would also shrink a maximised window. OnRestore
  // fires either way.
  if (mainForm_ && mainForm_->HandleAllocated() && IsIconic(mainForm_->Handle()))
    ShowWindow(mainForm_->Handle(), SW_RESTORE);
  if (OnRestore) OnRestore(this);
}

void TApplication::BringToFront() {
  TCustomForm* form = Screen->ActiveForm() ? Screen->ActiveForm() : mainForm_;
  if (!form || !form->HandleAllocated() || !form->Visible()) return;
  SetForegroundWindow(form->Handle());
  BringWindowToTop(form->Handle());
}

void TApplication::ActivateChanged(bool active) {
  // Every top-level window hears of it; the program is told once.
  if (appActive_ == active) return;
  // Set before the events, so a nested call with the same state is ignored.
  appActive_ = active;
  if (active && OnActivate) OnActivate(this);
  if (!active && OnDeactivate) OnDeactivate(this);
}

void TApplication::StartHintTimer(int ms) {
  StopHintTimer();
  // Handle() creates the window if needed, and a pause of 0 or less becomes 1 ms. hintTimer_ stays
  // false if the timer could not be set, so StopHintTimer has nothing to kill.
  hintTimer_ = SetTimer(Handle(), kHintTimer, static_cast<UINT>(std::max(1, ms)), nullptr) != 0;
}

void TApplication::StopHintTimer() {
  if (hintTimer_ && handle_) KillTimer(handle_, kHintTimer);
  hintTimer_ = false;
}

// The old hint and its timer go before the new control is recorded, so a pending tick cannot show
// a hint early. The long hint is published at once, while the pop-up waits for hintPause_; a null
// control just clears the text.
void TApplication::MouseControlChanged(TControl* control) {
  if (hintShowing_) HideHint();
  StopHintTimer();
  hintControl_ = control;
  SetHint(control ? GetLongHint(control->Hint()) : String());
  if (control && showHint_ && control->ShowHint() && !control->Hint().empty()) StartHintTimer(hintPause_);
}

void TApplication::CancelHint() {
  if (hintShowing_) HideHint();
  StopHintTimer();
}

void TApplication::ActivateHint() {
  TControl* control = hintControl_;
  if (!control) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  THintInfo info;
  info.HintControl = control;
  info.HintWindowClass = &THintWindow::ClassInfo;
  info.CursorPos = control->ScreenToClient(cursor);
  info.CursorRect = control->ClientRect();
  // Places the hint below the pointer: with the cursor at y = 100 and a cursor height of 32, it
  // goes to 100 + 16 + 4 = 120.
  info.HintPos = Point(cursor.x, cursor.y + GetSystemMetrics(SM_CYCURSOR) / 2 + 4);
  info.HintMaxWidth = Screen->Width();
  info.HintColor = hintColor_;
  info.HintStr = GetShortHint(control->Hint());
  info.HideTimeout = hintHidePause_;
  // The control gets a pointer to info and may change it; a nonzero result refuses the hint, and
  // OnShowHint is then not asked. OnShowHint can still edit the text or veto it, and empty text
  // shows nothing.
  bool canShow = control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) == 0;
  if (canShow && OnShowHint) OnShowHint(info.HintStr, canShow, info);
  if (!canShow || info.HintStr.empty()) return;
  // Makes the next timer tick hide the hint instead of activating it. With a HideTimeout of 0 or
  // less no timer is started, and the hint stays until something else hides it, such as
  // MouseControlChanged.
  hintShowing_ = true;
  if (ShowHintWindow) ShowHintWindow(info);
  if (info.HideTimeout > 0) StartHintTimer(info.HideTimeout);
}

void TApplication::HideHint() {
  hintShowing_ = false;
  if (HideHintWindow) HideHintWindow();
}

// Unchanged text is ignored. An assigned OnHint replaces the default, which is to execute a
// THintAction carrying the text.
void TApplication::SetHint(const String& hint) {
  if (hint_ == hint) return;
  hint_ = hint;
  if (OnHint) {
    OnHint(this);
    return;
  }
  THintAction action(nullptr);
  action.SetHint(hint);
  action.Execute();
}

namespace {

// The control itself, then its visible controls, depth first.
bool OfferAction(TControl* control, TBasicAction* action) {
  // Visibility is tested on children only, so a hidden child hides its whole subtree from the
  // action while the starting control is always asked.
  if (control->ExecuteAction(action)) return true;
  if (auto* parent = dynamic_cast<TWinControl*>(control))
    for (int i = 0; i < parent->ControlCount(); ++i)
      if (TControl* child = parent->Controls(i); child->Visible() && OfferAction(child, action)) return true;
  return false;
}

bool OfferActionToForm(TCustomForm* form, TBasicAction* action) {
  if (!form) return false;
  // The focused control gets the first chance; if it declines, the search covers the whole form
  // from the top.
  if (TWinControl* active = form->ActiveControl(); active && active->ExecuteAction(action)) return true;
  return OfferAction(form, action);
}

}  // namespace

bool TApplication::DispatchActionExecute(TBasicAction* action) {
  if (!action) return false;
  TCustomForm* active = Screen->ActiveForm();
  if (OfferActionToForm(active, action)) return true;
  // The main form is the second choice, skipped when it is also the active form so that it is not
  // searched twice.
  return mainForm_ != active && OfferActionToForm(mainForm_, action);
}

}  // namespace forms
