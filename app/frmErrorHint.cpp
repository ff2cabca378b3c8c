#include "app/frmErrorHint.h"

#include <algorithm>
#include <mutex>

#include "platform/forms/Graphics.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/win/Font.h"
#include "platform/win/Input.h"
#include "platform/win/Metrics.h"
#include "platform/win/Styles.h"
#include "state/FormWaiting.h"
#include "platform/win/Window.h"
#include "state/Globals.h"

using namespace state;

namespace app {

using namespace forms;

namespace {

// The memo holds lines; a text's closing line break would only add an
// empty one.
String WithoutTrailingBreak(String text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

int64_t CoveredArea(const TRect& window, const std::vector<TRect>& rects) {
  int64_t area = 0;
  for (const TRect& r : rects) {
    const int64_t w = std::min(window.right, r.right) - std::max(window.left, r.left);
    const int64_t h = std::min(window.bottom, r.bottom) - std::max(window.top, r.top);
    if (w > 0 && h > 0) area += w * h;
  }
  return area;
}

}  // namespace

TfrmHint::TfrmHint(TComponent* owner) : TForm(owner) {
  SetName("frmHint");
  SetCaption("Hint");
  SetBorderIcons(TBorderIcons{biSystemMenu, biMinimize});
  // It comes to the front with each new line, but the keyboard stays
  // with the window the user is typing into.
  SetShowWithoutActivation(true);
  SetWidth(575);
  SetHeight(336);
  // In the bottom-right corner of the work area, where the progress windows
  // show too: a failure at start-up must not cover the start page's
  // buttons, nor later the middle of the live picture.
  const TRect work = Screen->WorkAreaRect();
  SetLeft(std::max(static_cast<int>(work.left), static_cast<int>(work.right) - Width()));
  SetTop(std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - Height()));

  memoErrorHint_ = new TMemo(this);
  memoErrorHint_->SetName("MemoErrorHint");
  memoErrorHint_->SetParent(this);
  memoErrorHint_->SetAlign(alClient);
  // Both scroll bars once the lines are more than the window shows (see
  // FitToLines).
  memoErrorHint_->SetScrollBars(ssNone);
  memoErrorHint_->SetReadOnly(true);
  memoErrorHint_->SetColor(static_cast<TColor>(0xE0E0E0));
  memoErrorHint_->Lines()->Clear();

  OnShow = [this](TObject* sender) { FormShow(sender); };
  // As a message box: Return or Escape closes it, and Ctrl+C copies its
  // text, all of it unless some is selected.
  SetKeyPreview(true);
  OnKeyDown = [this](TObject*, uint16_t& key, TShiftState shift) {
    if (shift.Empty() && (key == win::VK_RETURN || key == win::VK_ESCAPE)) {
      key = 0;
      Close();
    } else if (shift == TShiftState{ssCtrl} && (key == 'C' || key == win::VK_INSERT)) {
      key = 0;
      if (memoErrorHint_->SelLength() > 0) {
        memoErrorHint_->CopyToClipboard();
      } else {
        const int start = memoErrorHint_->SelStart();
        memoErrorHint_->SelectAll();
        memoErrorHint_->CopyToClipboard();
        memoErrorHint_->SetSelStart(start);
        memoErrorHint_->SetSelLength(0);
      }
    }
  };
}

void TfrmHint::ShowHintText(const String& text, win::HWND owner, const std::vector<TRect>& keepClear) {
  // Owned anew each time: the main window may have a new handle since.
  ownerRect_ = TRect{};
  if (owner && win::IsWindow(owner) && owner != Handle()) {
    win::SetWindowLongPtr(Handle(), win::GWL_HWNDPARENT, static_cast<win::LONG_PTR>(win::HandleToValue(owner)));
    win::GetWindowRect(owner, &ownerRect_);
  }
  keepClear_ = keepClear;
  // Hiding first makes the next Show run OnShow (and come to the front)
  // even when the window is already open.
  Close();
  pendingText_ = text;
  hasPending_ = true;
  Show();
  hasPending_ = false;
  pendingText_.clear();
}

void TfrmHint::FormShow(TObject*) {
  String text;
  if (hasPending_) {
    text = pendingText_;
    hasPending_ = false;
  } else {
    TGlobalVars& g = GlobalVars();
    std::lock_guard lock(g.SharedLock);
    text = g.HintText;
  }
  AppendToMemo(text);
  Place();
}

void TfrmHint::AddLine(const String& text, const std::vector<TRect>& keepClear) {
  const bool movedByUser = placed_ && (Left() != placedAt_.x || Top() != placedAt_.y);
  const int64_t coveredBefore = CoveredArea(BoundsRect(), keepClear);
  AppendToMemo(text);
  // Where it stands, grown by the line: kept on the work area.
  const TRect work = Screen->WorkAreaRect();
  SetLeft(std::clamp(Left(), static_cast<int>(work.left),
                     std::max(static_cast<int>(work.left), static_cast<int>(work.right) - Width())));
  SetTop(std::clamp(Top(), static_cast<int>(work.top),
                    std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - Height())));
  if (movedByUser) return;
  if (placed_) placedAt_ = TPoint{Left(), Top()};
  // Grown downwards, a window placed just above the main window's buttons
  // would now hide them: then it goes where it covers none, as when shown.
  if (CoveredArea(BoundsRect(), keepClear) > coveredBefore) {
    keepClear_ = keepClear;
    Place();
  }
}

// Read right to left, a path would take the line's direction at its
// slashes ("/tmp/a.jpg" shown as "tmp/a.jpg/"): each keeps its own order,
// as in message boxes. The memo reads each line in the direction of its
// own first letter, so a line of a right-to-left language is such a line.
String TfrmHint::Shown(const String& line) const {
  const bool rightToLeft = UseRightToLeftReading() || win::TextBaseDirectionW(rtl::AnsiToWide(line)) < 0;
  return rightToLeft ? IsolatePaths(line) : line;
}

void TfrmHint::AppendToMemo(const String& text) {
  // A text of several lines (a language file's "#13", the built-in texts'
  // CR) adds each as a line of its own: the memo breaks lines only at
  // CR LF and would show a lone CR as a box.
  rtl::TStringList parts;
  parts.SetText(WithoutTrailingBreak(text));
  if (parts.Count() == 0) parts.Add("");
  rtl::TStrings* lines = memoErrorHint_->Lines();
  lines->BeginUpdate();
  while (lines->Count() > std::max(0, kMaxHintLines - parts.Count())) lines->Delete(0);
  for (int32_t i = 0; i < parts.Count(); ++i) lines->Add(Shown(parts.Get(i)));
  lines->EndUpdate();
  FitToLines();
}

void TfrmHint::FitToLines() {
  rtl::TStrings* lines = memoErrorHint_->Lines();
  TBitmap measure;
  measure.Canvas()->Font()->Assign(memoErrorHint_->Font());
  // The newest lines are the ones in view; older ones scroll.
  const int count = lines->Count();
  // Around the text: the window's frame and caption, the memo's sunken
  // edge and margins, and its scroll bars.
  const int chromeWidth = Width() - ClientWidth(), chromeHeight = Height() - ClientHeight();
  const int edge = 2 * win::GetSystemMetrics(win::SM_CXEDGE) + 8;
  const int around = edge + win::GetSystemMetrics(win::SM_CXVSCROLL) + chromeWidth;
  // A line longer than the widest window wraps onto more rows.
  const int room = std::max(1, kHintMaxWidth - around);
  int widest = 0, rows = 0;
  for (int i = std::max(0, count - 40); i < count; ++i) {
    const int width = measure.Canvas()->TextWidth(lines->Get(i));
    widest = std::max(widest, width);
    rows += std::max(1, (width + room - 1) / room);
  }
  const int lineHeight = std::max(1, measure.Canvas()->TextHeight("Ag"));
  const int width = widest + around;
  const int height = std::max(rows, 2) * lineHeight + edge + win::GetSystemMetrics(win::SM_CYHSCROLL) + chromeHeight;
  // A scroll bar only once the lines are more than the window shows: a
  // bar with nothing to scroll looks as if text were hidden.
  memoErrorHint_->SetScrollBars(height > kHintMaxHeight ? ssBoth : ssNone);
  SetBounds(Left(), Top(), std::clamp(width, kHintMinWidth, kHintMaxWidth), std::min(height, kHintMaxHeight));
}

void TfrmHint::Place() {
  const TRect work = Screen->WorkAreaRect();
  if (placed_ && (Left() != placedAt_.x || Top() != placedAt_.y)) {
    // Where the user put it; kept on the work area as it grows.
    SetLeft(std::clamp(Left(), static_cast<int>(work.left),
                       std::max(static_cast<int>(work.left), static_cast<int>(work.right) - Width())));
    SetTop(std::clamp(Top(), static_cast<int>(work.top),
                      std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - Height())));
    return;
  }
  // The bottom-right corner of the work area first, where the progress
  // windows show too, unless it covers a control of the main window or a
  // progress window.
  const TPoint corner{work.right - Width(), work.bottom - Height()};
  TPoint at = PlacePopup(work, Width(), Height(), corner, keepClear_, ownerRect_);
  const TRect there = Rect(at.x, at.y, at.x + Width(), at.y + Height());
  // The owner's title strip, by which the user drags it.
  const TRect ownerTitle = Rect(ownerRect_.left, ownerRect_.top, ownerRect_.right, ownerRect_.top + 32);
  if (ownerRect_.right > ownerRect_.left && (at.x != corner.x || at.y != corner.y) &&
      (CoveredArea(there, keepClear_) > 0 || CoveredArea(there, {ownerTitle}) > 0)) {
    // No free place: over its owner, centred, as a message box stands over
    // the window it is about, rather than in a corner of the screen across
    // the owner's caption.
    at.x = std::clamp(static_cast<int>(ownerRect_.left + (ownerRect_.right - ownerRect_.left - Width()) / 2),
                      static_cast<int>(work.left),
                      std::max(static_cast<int>(work.left), static_cast<int>(work.right) - Width()));
    at.y = std::clamp(static_cast<int>(ownerRect_.top + (ownerRect_.bottom - ownerRect_.top - Height()) / 2),
                      static_cast<int>(work.top),
                      std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - Height()));
  }
  SetBounds(at.x, at.y, Width(), Height());
  placed_ = true;
  placedAt_ = TPoint{Left(), Top()};
}

}  // namespace app
