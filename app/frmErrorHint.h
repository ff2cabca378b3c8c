#pragma once
// The hint window: one instance for the whole run, collecting every error
// text of the run as one more line of its memo. It shows no language texts.
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

namespace app {

using rtl::String;

// The hint window keeps the newest lines of a run up to this many: a failing
// server reports again with every retry for as long as the alarms last.
inline constexpr int32_t kMaxHintLines = 1000;
// The window fits its lines, up to its full size of 575 x 336; never
// smaller than this, so its caption and buttons stay usable.
inline constexpr int kHintMaxWidth = 575, kHintMaxHeight = 336;
inline constexpr int kHintMinWidth = 240;

class TfrmHint : public forms::TForm {
public:
  explicit TfrmHint(forms::TComponent* owner);

  forms::TMemo* MemoErrorHint() const { return memoErrorHint_; }

  // Hides the window, then shows it in front again with `text` added as
  // its last line. With `owner` (the main window) the hint window becomes
  // that window's owned window, so it stays above it however the user
  // brings the main window forward. The window fits its lines and, unless
  // the user has moved it, goes where it covers none of `keepClear` (the
  // main window's controls, the progress windows), in the work area's
  // bottom-right corner when that is free.
  void ShowHintText(const String& text, win::HWND owner = {}, const std::vector<forms::TRect>& keepClear = {});

  // Sizes the window to its lines: wide enough for the longest, tall
  // enough for all, within its full size; the memo has its scroll bars
  // only when the lines are more than that shows.
  void FitToLines();

  // Adds the pending text (ShowHintText's), else the settings record's
  // HintText, as a new line at the end of the memo.
  void FormShow(forms::TObject* sender);

  // Adds `text` as the memo's last line where the window stands, without
  // bringing it to the front (news that needs no action); only when the
  // grown window would cover more of `keepClear` is it placed anew.
  void AddLine(const String& text, const std::vector<forms::TRect>& keepClear = {});

private:
  forms::TMemo* memoErrorHint_;
  String pendingText_;
  bool hasPending_ = false;
  // Puts the window where it covers nothing to keep clear, unless the
  // user has moved it.
  void Place();
  // Adds a line (the oldest go past the cap) and fits the window to them.
  void AppendToMemo(const String& text);
  String Shown(const String& line) const;

  // Where the window was last put; elsewhere, the user moved it.
  bool placed_ = false;
  forms::TPoint placedAt_{};
  std::vector<forms::TRect> keepClear_;
  forms::TRect ownerRect_{};
};

}  // namespace app
