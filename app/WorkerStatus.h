#pragma once
// The main window's side of the mail and upload workers' reports: the
// handlers of WM_MAILSTATUS, WM_FTPSTATUS and WM_SHOWERRORHINT (numbered,
// with their steps, in state/WorkerMessages.h), and the senders' helper for
// hint texts.
//
// The workers create no windows; they send these messages to the main
// window and wait until they are handled. The main window owns one
// TWorkerStatus and hands the three messages to Dispatch.
//
// Hint texts: the settings record has a single HintText slot that the GUI
// thread and both workers write. Two workers failing at the same moment
// would overwrite each other's text before the main window reads it, losing
// one hint and showing the other twice. Senders therefore go through
// ShowErrorHint, which queues the text with its message; the handler takes
// the queued texts in order and falls back on HintText only for a message
// sent without one.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/forms/Graphics.h"
#include "platform/win/Types.h"
#include "state/Globals.h"
#include "state/WorkerMessages.h"

namespace forms {
class TComponent;
class TTimer;
}  // namespace forms

namespace state {
class TfrmWaiting;
}  // namespace state

namespace app {

using rtl::String;

class TfrmHint;

// From any thread: puts `text` into HintText (the last hint shown) and
// queues it for the hint window, then sends WM_SHOWERRORHINT to
// `mainWindow` and returns once the hint window shows it. A text meant for
// the hint window ends with a carriage return, as the language texts do.
void ShowErrorHint(win::HWND mainWindow, const String& text);

class TWorkerStatus {
public:
  // `mainWindow` owns the upload progress window; `hint` is the hint
  // window made at start-up; `timerSendEmail` is the main window's mail
  // timer (either may be null and set later).
  TWorkerStatus(forms::TComponent* mainWindow, TfrmHint* hint, forms::TTimer* timerSendEmail,
                state::TGlobalVars& globals = state::GlobalVars());
  // Frees a mail progress window still open (it has no owner); the upload
  // window goes with the main window. A window freed elsewhere first (at
  // the program's end) is forgotten when it goes.
  ~TWorkerStatus();
  TWorkerStatus(const TWorkerStatus&) = delete;
  TWorkerStatus& operator=(const TWorkerStatus&) = delete;

  void SetHintWindow(TfrmHint* hint) { hint_ = hint; }

  // The main window's controls (screen rectangles) that the pop-ups keep
  // clear of where the work area leaves room.
  std::function<std::vector<forms::TRect>()> ControlsToKeepClear;
  void SetMailTimer(forms::TTimer* timer) { timerSendEmail_ = timer; }

  // Handles WM_MAILSTATUS, WM_FTPSTATUS and WM_SHOWERRORHINT (Result 0)
  // and answers true; any other message is left alone (false).
  bool Dispatch(forms::TMessage& message);

  void WMMailStatus(int32_t step);
  void WMFtpStatus(int32_t step);
  void WMShowErrorHint();
  // Hints told before the main window has its place on the screen would
  // be placed beside where it is not yet: they wait, in order, until
  // MainWindowShown.
  void HoldHintsUntilMainWindowShown() { holdHints_ = true; }
  void MainWindowShown();

  // Another progress window of the program (the re-encoding's), placed as
  // these are: at the right edge of the work area, `row` window heights up
  // from its bottom, moved off what it would cover.
  void PlaceProgressWindow(state::TfrmWaiting* window, int row) const;
  // The same for one already showing whose text changed, from where it
  // stands.
  void KeepProgressWindowClear(state::TfrmWaiting* window) const { KeepShownPopupClear(window); }

  // The open progress windows, or null.
  state::TfrmWaiting* MailWaitingWindow() const { return mailWaitingWindow_; }
  state::TfrmWaiting* FtpWaitingWindow() const { return ftpWaitingWindow_; }

private:
  void SetMailCaption(const String& text);
  void ShowHint(const String& text);
  // What a pop-up keeps clear of: the main window's controls, the
  // program's other windows with a caption (dialogs, the hint window) and
  // the other pop-ups showing.
  std::vector<forms::TRect> KeepClear(forms::TControl* popup) const;
  // Moves a progress window off what it would cover, from its own row.
  void KeepPopupClear(state::TfrmWaiting* window) const;
  // The same for a window already showing, from where it stands.
  void KeepShownPopupClear(state::TfrmWaiting* window) const;
  state::TfrmWaiting* NewWaitingWindow(forms::TComponent* owner, state::TfrmWaiting*& slot);

  forms::TComponent* mainWindow_;
  TfrmHint* hint_;
  forms::TTimer* timerSendEmail_;
  state::TGlobalVars& globals_;
  state::TfrmWaiting* mailWaitingWindow_ = nullptr;
  state::TfrmWaiting* ftpWaitingWindow_ = nullptr;
  // A mail failed since the last mail that went through.
  bool mailFailureTold_ = false;
  bool holdHints_ = false;
  std::vector<String> heldHints_;
};

}  // namespace app
