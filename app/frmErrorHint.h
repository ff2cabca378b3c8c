#pragma once
// The hint window: one instance for the whole run, collecting every error
// text of the run as one more line of its memo. It shows no language texts.
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

namespace app {

using rtl::String;

// The hint window keeps the newest lines of a run up to this many: a failing
// server reports again with every retry for as long as the alarms last.
inline constexpr int32_t kMaxHintLines = 1000;

class TfrmHint : public forms::TForm {
public:
  explicit TfrmHint(forms::TComponent* owner);

  forms::TMemo* MemoErrorHint() const { return memoErrorHint_; }

  // Hides the window, then shows it in front again with `text` added as
  // its last line. With `owner` (the main window) the hint window becomes
  // that window's owned window, so it stays above it however the user
  // brings the main window forward.
  void ShowHintText(const String& text, win::HWND owner = {});

  // Adds the pending text (ShowHintText's), else the settings record's
  // HintText, as a new line at the end of the memo.
  void FormShow(forms::TObject* sender);

private:
  forms::TMemo* memoErrorHint_;
  String pendingText_;
  bool hasPending_ = false;
};

}  // namespace app
