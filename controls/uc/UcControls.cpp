/*
 * Shows hints as wide text although the class library passes them on as 8-bit strings.
 * PrepareWideHint picks the wide window class and points the record's HintData at the record
 * itself, the mark IsWideHintData looks for later. CalcHintRect and ActivateHintData then recover
 * the text through GetWideHintText, one to measure it, the other to leave it in caption_ for
 * Paint. Unmarked records fall back to the 8-bit hint.
 */
#include "controls/uc/UcControls.h"

#include "controls/uc/UcExtCtrls.h"
#include "controls/uc/UcForms.h"
#include "controls/uc/UcGraphics.h"
#include "controls/uc/UcMenus.h"
#include "controls/uc/UcStdCtrls.h"
#include "controls/uc/UcSysUtils.h"
#include "controls/uc/UcWindows.h"
#include "platform/forms/Actions.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Text.h"
#include "platform/win/Dc.h"
#include "platform/win/Font.h"

namespace controls {

using namespace forms;

const THintWindowClassInfo TUcCustomHintWindow::ClassInfo{
    &THintWindow::ClassInfo, [](TComponent* owner) { return new TUcCustomHintWindow(owner); }};

// "Save|Saves the file" gives "Save" here and "Saves the file" from WideLongHint; without a bar
// both return the whole hint.
WideString WideShortHint(const WideString& hint) {
  const size_t bar = hint.find(u'|');
  return bar == WideString::npos ? hint : hint.substr(0, bar);
}

WideString WideLongHint(const WideString& hint) {
  const size_t bar = hint.find(u'|');
  return bar == WideString::npos ? hint : hint.substr(bar + 1);
}

void PrepareWideHint(TMessage& message) {
  if (!IsUnicodePlatform() || !message.LParam) return;
  auto* info = reinterpret_cast<THintInfo*>(message.LParam);
  const THintWindowClassInfo* cls = info->HintWindowClass ? info->HintWindowClass : &THintWindow::ClassInfo;
  // A control that chose an unrelated hint window class keeps it, and its record stays unmarked.
  if (cls != &THintWindow::ClassInfo && !cls->InheritsFrom(&TUcCustomHintWindow::ClassInfo)) return;
  if (cls == &THintWindow::ClassInfo) info->HintWindowClass = &TUcCustomHintWindow::ClassInfo;
  info->HintData = info;
  info->HintStr = rtl::WideToAnsi(WideShortHint(GetInheritedWideHint(info->HintControl)));
}

bool IsWideHintData(void* data) {
  if (!data) return false;
  const auto* info = static_cast<const THintInfo*>(data);
  return info->HintData == data && info->HintWindowClass &&
         info->HintWindowClass->InheritsFrom(&TUcCustomHintWindow::ClassInfo);
}

// The control's wide hint is used only while its 8-bit form equals the record's text; a hint
// replaced in the meantime is shown converted from its 8-bit form.
WideString GetWideHintText(const THintInfo& info) {
  const WideString converted = rtl::AnsiToWide(info.HintStr);
  if (converted.empty()) return converted;
  const WideString wide = WideShortHint(GetInheritedWideHint(info.HintControl));
  if (rtl::WideToAnsi(wide) == info.HintStr) return wide;
  if (Application && Application->HintShortCuts() && info.HintControl) {
    auto* action = dynamic_cast<TCustomAction*>(info.HintControl->Action());
    if (action && action->ShortCut() != 0) {
      const String shortcut = ShortCutToText(action->ShortCut());
      // The 8-bit hint may have the action's shortcut appended: "Save (Ctrl+S)" still matches the
      // wide hint "Save", and the wide shortcut text is appended in turn.
      if (rtl::WideToAnsi(wide) + " (" + shortcut + ")" == info.HintStr)
        return wide + u" (" + ShortCutToWideText(action->ShortCut()) + u")";
    }
  }
  return converted;
}

void TUcCustomHintWindow::SetWideCaption(const WideString& caption) {
  caption_ = caption;
  SetCaption(rtl::WideToAnsi(caption));
  // Outside activation the window is fitted to the text: an extent of 80 by 13 becomes 86 by 19.
  if (!activating_) {
    const win::SIZE size = WideCanvasTextExtent(Canvas(), caption_);
    SetWidth(size.cx + 6);
    SetHeight(size.cy + 6);
  }
}

void TUcCustomHintWindow::ActivateHint(TRect rect, const rtl::String& hint) {
  activating_ = true;
  try {
    caption_ = rtl::AnsiToWide(hint);
    THintWindow::ActivateHint(rect, hint);
  } catch (...) {
    activating_ = false;
    throw;
  }
  activating_ = false;
}

void TUcCustomHintWindow::ActivateHintData(TRect rect, const rtl::String& hint, void* data) {
  if (!IsUnicodePlatform() || !IsWideHintData(data)) {
    ActivateHint(rect, hint);
    return;
  }
  // Holds back Paint while the base class activates the window; the Invalidate at the end asks for
  // the drawing once the wide caption is in place.
  blockPaint_ = activating_ = true;
  try {
    const WideString text = GetWideHintText(*static_cast<const THintInfo*>(data));
    caption_ = text;
    THintWindow::ActivateHint(rect, rtl::WideToAnsi(text));
    caption_ = text;
  } catch (...) {
    blockPaint_ = activating_ = false;
    throw;
  }
  blockPaint_ = activating_ = false;
  Invalidate();
}

TRect TUcCustomHintWindow::CalcHintRect(int maxWidth, const rtl::String& hint, void* data) {
  if (!IsUnicodePlatform() || !IsWideHintData(data)) return THintWindow::CalcHintRect(maxWidth, hint, data);
  const WideString text = GetWideHintText(*static_cast<const THintInfo*>(data));
  win::RECT r{0, 0, maxWidth, 0};
  // The same font and wrapping flags as in Paint, so that the measured size fits what is drawn.
  Canvas()->Font()->Assign(Screen->HintFont());
  // DT_CALCRECT draws nothing and only updates `r`, wrapping at maxWidth. A text of 100 by 13
  // gives a hint of 106 by 15.
  WDrawText(Canvas()->Handle(), text.c_str(), static_cast<int>(text.size()), &r,
            win::DT_CALCRECT | win::DT_NOPREFIX | win::DT_WORDBREAK);
  return TRect{0, 0, r.right + 6, r.bottom + 2};
}

void TUcCustomHintWindow::Paint() {
  if (blockPaint_) return;
  if (!IsUnicodePlatform()) {
    THintWindow::Paint();
    return;
  }
  win::RECT r{2, 2, ClientWidth(), ClientHeight()};
  Canvas()->Font()->Assign(Screen->HintFont());
  win::HDC dc = Canvas()->Handle();
  win::SetBkMode(dc, win::TRANSPARENT);
  win::SetTextColor(dc, ColorToRGB(Screen->HintFont()->Color()));
  WDrawText(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r, win::DT_NOPREFIX | win::DT_WORDBREAK);
}

}  // namespace controls
