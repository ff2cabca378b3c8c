#include "app/frmErrorHint.h"

#include <algorithm>
#include <mutex>

#include "platform/win/Styles.h"
#include "platform/win/Window.h"
#include "state/Globals.h"

namespace app {

using namespace forms;

namespace {

// The memo holds lines; a text's closing line break would only add an
// empty one.
String WithoutTrailingBreak(String text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

TfrmHint::TfrmHint(TComponent* owner) : TForm(owner) {
  SetName("frmHint");
  SetCaption("Hint");
  SetBorderIcons(TBorderIcons{biSystemMenu, biMinimize});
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
  memoErrorHint_->SetScrollBars(ssBoth);
  memoErrorHint_->SetReadOnly(true);
  memoErrorHint_->SetColor(static_cast<TColor>(0xE0E0E0));
  memoErrorHint_->Lines()->Clear();

  OnShow = [this](TObject* sender) { FormShow(sender); };
}

void TfrmHint::ShowHintText(const String& text, win::HWND owner) {
  // Owned anew each time: the main window may have a new handle since.
  if (owner && win::IsWindow(owner) && owner != Handle())
    win::SetWindowLongPtr(Handle(), win::GWL_HWNDPARENT, static_cast<win::LONG_PTR>(win::HandleToValue(owner)));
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
  rtl::TStrings* lines = memoErrorHint_->Lines();
  lines->BeginUpdate();
  while (lines->Count() >= kMaxHintLines) lines->Delete(0);
  lines->Add(WithoutTrailingBreak(text));
  lines->EndUpdate();
}

}  // namespace app
