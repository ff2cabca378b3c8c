#include "app/WorkerStatus.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

#include "app/frmErrorHint.h"
#include "platform/forms/Timers.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "state/FormWaiting.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;

namespace {

// Hint texts waiting for their WM_SHOWERRORHINT, oldest first. Each sender
// queues its text before sending and the handler takes one per message, so
// every text is shown once and in the order the senders queued them.
std::mutex g_hintLock;
std::deque<String> g_pendingHints;

bool TakePendingHint(String& text) {
  std::lock_guard lock(g_hintLock);
  if (g_pendingHints.empty()) return false;
  text = std::move(g_pendingHints.front());
  g_pendingHints.pop_front();
  return true;
}

}  // namespace

void ShowErrorHint(win::HWND mainWindow, const String& text) {
  {
    TGlobalVars& g = GlobalVars();
    std::lock_guard lock(g.SharedLock);
    g.HintText = text;
  }
  // A window that is gone handles nothing; a text queued for it would
  // stand in for a later message's own.
  if (!win::IsWindow(mainWindow)) return;
  {
    std::lock_guard lock(g_hintLock);
    g_pendingHints.push_back(text);
  }
  // No lock is held across the send: the handler takes both.
  win::SendMessageA(mainWindow, WM_SHOWERRORHINT, 0, 0);
}

TWorkerStatus::TWorkerStatus(TComponent* mainWindow, TfrmHint* hint, TTimer* timerSendEmail, TGlobalVars& globals)
    : mainWindow_(mainWindow), hint_(hint), timerSendEmail_(timerSendEmail), globals_(globals) {}

TWorkerStatus::~TWorkerStatus() {
  if (ftpWaitingWindow_) ftpWaitingWindow_->OnDestroy = nullptr;
  if (mailWaitingWindow_) {
    mailWaitingWindow_->OnDestroy = nullptr;
    delete mailWaitingWindow_;
  }
}

TfrmWaiting* TWorkerStatus::NewWaitingWindow(TComponent* owner, TfrmWaiting*& slot) {
  auto* window = new TfrmWaiting(owner);
  window->AfterConstruction();
  // Whoever frees the window (its owner, the program's end), the slot
  // forgets it then.
  window->OnDestroy = [&slot, window](TObject*) {
    if (slot == window) slot = nullptr;
  };
  slot = window;
  return window;
}

bool TWorkerStatus::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_MAILSTATUS: WMMailStatus(static_cast<int32_t>(message.WParam)); break;
    case WM_FTPSTATUS: WMFtpStatus(static_cast<int32_t>(message.WParam)); break;
    case WM_SHOWERRORHINT: WMShowErrorHint(); break;
    default: return false;
  }
  message.Result = 0;
  return true;
}

std::vector<TRect> TWorkerStatus::KeepClear(TControl* popup) const {
  std::vector<TRect> rects;
  if (ControlsToKeepClear) rects = ControlsToKeepClear();
  // The program's other windows: a dialog the user works in, the hint
  // window and its close button. The main window gives its controls
  // instead of its whole face.
  std::vector<win::HWND> except;
  for (TComponent* c : {static_cast<TComponent*>(popup), mainWindow_})
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated()) except.push_back(w->Handle());
  for (const TRect& r : CaptionedWindowRects(except)) rects.push_back(r);
  auto listed = [&rects](const TRect& r) {
    return std::any_of(rects.begin(), rects.end(), [&r](const TRect& k) {
      return k.left == r.left && k.top == r.top && k.right == r.right && k.bottom == r.bottom;
    });
  };
  for (const TControl* other : {static_cast<const TControl*>(hint_), static_cast<const TControl*>(mailWaitingWindow_),
                                static_cast<const TControl*>(ftpWaitingWindow_)})
    if (other && other != popup && other->Visible() && !listed(other->BoundsRect()))
      rects.push_back(other->BoundsRect());
  return rects;
}

void TWorkerStatus::KeepPopupClear(TfrmWaiting* window) const {
  const auto* main = dynamic_cast<const TControl*>(mainWindow_);
  const TRect owner = main && main->Visible() ? main->BoundsRect() : TRect{};
  const TPoint at = PlacePopup(Screen->WorkAreaRect(), window->Width(), window->Height(),
                               TPoint{window->Left(), window->Top()}, KeepClear(window), owner);
  window->SetBounds(at.x, at.y, window->Width(), window->Height());
}

void TWorkerStatus::PlaceProgressWindow(TfrmWaiting* window, int row) const {
  if (!window) return;
  window->PlaceAtBottomRight(row);
  KeepPopupClear(window);
}

void TWorkerStatus::SetMailCaption(const String& text) {
  if (!mailWaitingWindow_) return;
  mailWaitingWindow_->SetStatusText(text);
  KeepShownPopupClear(mailWaitingWindow_);
}

void TWorkerStatus::KeepShownPopupClear(TfrmWaiting* window) const {
  // A window that widened for a longer text, or a dialog opened since it
  // was placed: it moves only when it now covers something, and then to
  // the nearest place that covers least.
  if (window && window->Visible()) KeepPopupClear(window);
}

void TWorkerStatus::WMMailStatus(int32_t step) {
  switch (step) {
    case msBegin:
      // Each run has its own window, without owner, freed when the run ends.
      if (!mailWaitingWindow_) NewWaitingWindow(nullptr, mailWaitingWindow_);
      mailWaitingWindow_->SetStatusText(IDS_MOTIONDETECTION_SENDINGEMAIL());
      // In the corner, out of the way of the live picture and of any
      // dialog: the run goes on by itself and the user keeps working.
      mailWaitingWindow_->PlaceAtBottomRight(2);
      KeepPopupClear(mailWaitingWindow_);
      mailWaitingWindow_->Show();
      break;
    case msFailed:
      SetMailCaption(IDS_MOTIONDETECTION_SENDMAILFAIL());
      {
        std::lock_guard lock(globals_.SharedLock);
        globals_.bSendEmailOffForRun |= globals_.bSendEmail;
        globals_.bSendEmail = false;
      }
      if (timerSendEmail_) timerSendEmail_->SetEnabled(false);
      mailFailureTold_ = true;
      break;
    case msSent:
      SetMailCaption(IDS_MOTIONDETECTION_SENDSUCCESS());
      // The hint window still open with the failure as its last word
      // would say mail is broken while it works: the first mail through
      // after a failure says so beneath it.
      if (std::exchange(mailFailureTold_, false) && hint_ && hint_->Visible())
        hint_->AddLine(IDS_MOTIONDETECTION_SENDSUCCESS(), KeepClear(hint_));
      break;
    case msEnd:
      if (mailWaitingWindow_) {
        TfrmWaiting* window = mailWaitingWindow_;
        mailWaitingWindow_ = nullptr;
        window->OnDestroy = nullptr;
        window->Close();
        window->Release();
      }
      break;
    case msConnecting: SetMailCaption(IDS_MOTIONDETECTION_CONNECTINGSERVER()); break;
    case msConnected: SetMailCaption(IDS_MOTIONDETECTION_CONNECTINGSUCCESSFUL()); break;
    case msSending: SetMailCaption(IDS_MOTIONDETECTION_SENDINGEMAIL()); break;
    case msAwaitingReply: SetMailCaption(IDS_MOTIONDETECTION_AWAITINGREPLY()); break;
    default: break;
  }
}

void TWorkerStatus::WMFtpStatus(int32_t step) {
  if (step == fsBegin) {
    // One window for the whole run of the program, hidden between runs.
    if (!ftpWaitingWindow_) NewWaitingWindow(mainWindow_, ftpWaitingWindow_);
    String status;
    {
      std::lock_guard lock(globals_.SharedLock);
      status = globals_.FtpStatusText;
    }
    ftpWaitingWindow_->lblFTPinfo()->SetVisible(true);
    ftpWaitingWindow_->SetStatusText(status);
    // The row above the mail window's, so both show when both run.
    ftpWaitingWindow_->PlaceAtBottomRight(3);
    KeepPopupClear(ftpWaitingWindow_);
    ftpWaitingWindow_->Show();
    return;
  }
  if (!ftpWaitingWindow_) return;
  switch (step) {
    case fsConnected:
      ftpWaitingWindow_->SetStatusText(IDS_MOTIONDETECTION_CONNECTINGSUCCESSFUL());
      KeepShownPopupClear(ftpWaitingWindow_);
      break;
    case fsConnectFailed:
      ftpWaitingWindow_->SetStatusText(IDS_MOTIONDETECTION_FTPCONNECTFAIL());
      KeepShownPopupClear(ftpWaitingWindow_);
      break;
    case fsEnd: ftpWaitingWindow_->Close(); break;
    case fsStatusChanged: {
      String status, speed;
      {
        std::lock_guard lock(globals_.SharedLock);
        status = globals_.FtpStatusText;
        speed = globals_.FtpSpeedText;
      }
      ftpWaitingWindow_->SetStatusText("FTP:  " + status);
      ftpWaitingWindow_->SetSpeedText(speed);
      KeepShownPopupClear(ftpWaitingWindow_);
      break;
    }
    default: break;
  }
}

void TWorkerStatus::WMShowErrorHint() {
  String text;
  if (!TakePendingHint(text)) {
    // Sent the plain way: the text is the one in the settings record.
    std::lock_guard lock(globals_.SharedLock);
    text = globals_.HintText;
  }
  if (!hint_) return;
  if (holdHints_) {
    heldHints_.push_back(text);
    return;
  }
  ShowHint(text);
}

void TWorkerStatus::ShowHint(const String& text) {
  // Owned by the main window: shown above it, not behind it.
  auto* main = dynamic_cast<TWinControl*>(mainWindow_);
  hint_->ShowHintText(text, main && main->HandleAllocated() ? main->Handle() : win::HWND{}, KeepClear(hint_));
}

void TWorkerStatus::MainWindowShown() {
  holdHints_ = false;
  for (const String& text : std::exchange(heldHints_, {})) ShowHint(text);
}

}  // namespace app
