/*
 * Lets the system draw the combo box and then paints a flat look over it. Dispatch passes each
 * paint or erase message on first and calls DrawComboFrame afterwards, which draws the border, the
 * open list's frame, the button and the arrow from the colours stored here. Those colours come
 * from SetUIStyle, either out of the theme file or out of a built-in style. The theme is not
 * owned: the control asks to be told of its removal and falls back to DeepBlue when it goes.
 */
#include "controls/sty/STYComboBox.h"

#include <atomic>

#include "controls/sty/STYMgr.h"
#include "controls/sty/STYPublic.h"
#include "platform/win/Api.h"

namespace controls {

using namespace forms;

namespace {
// One flag for the whole process; a change shows on a combo box at its next paint.
std::atomic<bool> g_middleEast{false};
}  // namespace

bool SysLocaleMiddleEast() { return g_middleEast; }
void SetSysLocaleMiddleEast(bool v) { g_middleEast = v; }

TstyCustomComboBox::TstyCustomComboBox(TComponent* owner) : TCustomComboBox(owner) {
  controlStyle_.Include(csOpaque);
  SetUIStyle(OwnerFormUIStyle(owner));
}

void TstyCustomComboBox::SetUIStyle(TstyUIStyle style) {
  uiStyle_ = style;
  arrowColor_ = clBlack;
  TstyUIStyle builtIn;
  // A true result means the theme file supplies the colours, otherwise builtIn names the style to
  // look up. Either way colours set by hand are overwritten, so BorderColor, ButtonColor and
  // ArrowColor have to be set after the style or theme.
  if (ResolveUIStyle(fileTheme_, uiStyle_, builtIn)) {
    borderColor_ = fileTheme_->GetColor(styControlBorderColor);
    buttonColor_ = fileTheme_->GetColor(styFormBackgroundColor);
  } else {
    borderColor_ = GetStyThemeColor(builtIn, styControlBorderColor);
    buttonColor_ = GetStyThemeColor(builtIn, styFormBackgroundColor);
  }
  Invalidate();
}

void TstyCustomComboBox::SetFileTheme(TstyFileTheme* theme) {
  // The removal notice is cancelled for the old theme and requested for the new one, so that
  // Notification can clear the pointer before it dangles.
  if (fileTheme_ && fileTheme_ != theme) fileTheme_->RemoveFreeNotification(this);
  fileTheme_ = theme;
  if (fileTheme_) fileTheme_->FreeNotification(this);
  SetUIStyle(uiStyle_);
}

void TstyCustomComboBox::SetBorderColor(TColor color) {
  borderColor_ = color;
  Invalidate();
}

void TstyCustomComboBox::SetButtonColor(TColor color) {
  buttonColor_ = color;
  Invalidate();
}

void TstyCustomComboBox::SetArrowColor(TColor color) {
  arrowColor_ = color;
  Invalidate();
}

void TstyCustomComboBox::SetRightToLeft(bool v) {
  rightToLeft_ = v;
  Invalidate();
}

void TstyCustomComboBox::SetEnabled(bool enabled) {
  TCustomComboBox::SetEnabled(enabled);
  Invalidate();
}

void TstyCustomComboBox::Notification(TComponent* component, TOperation operation) {
  TCustomComboBox::Notification(component, operation);
  if (operation == opRemove && component == fileTheme_) {
    // Cleared before SetUIStyle, which would otherwise read colours from the theme being freed.
    fileTheme_ = nullptr;
    SetUIStyle(DeepBlue);
  }
}

void TstyCustomComboBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case win::WM_ERASEBKGND:
    case win::WM_PAINT:
      TCustomComboBox::Dispatch(m);
      if (HandleAllocated()) DrawComboFrame();
      return;
    case CN_COMMAND:
      TCustomComboBox::Dispatch(m);
      // The parent's repaint takes away anything drawn over it while the
      // list was open.
      if (win::HIWORD(static_cast<win::DWORD>(m.WParam)) == win::CBN_CLOSEUP && Parent()) Parent()->Repaint();
      return;
    default: TCustomComboBox::Dispatch(m);
  }
}

void TstyCustomComboBox::DrawArrow(TCanvas* canvas, int x, int y) {
  auto triangle = [&](int dx, int dy, TColor color) {
    // The triangle is 6 pixels wide and 3 high and points down.
    canvas->Brush()->SetColor(color);
    canvas->Pen()->SetColor(color);
    canvas->Polygon({Point(x + dx, y + dy), Point(x + dx + 6, y + dy), Point(x + dx + 3, y + dy + 3)});
  };
  if (Enabled()) {
    triangle(0, 0, arrowColor_);
  } else {
    // The white copy, one pixel lower and to the right, goes first; the grey one over it leaves a
    // light edge, the usual engraved look of a disabled control.
    triangle(1, 1, clWhite);
    triangle(0, 0, clGray);
  }
}

void TstyCustomComboBox::DrawComboFrame() {
  win::COMBOBOXINFO info;
  info.cbSize = sizeof(info);
  // The button's rectangle and the list's handle come from this call, so nothing is drawn when it
  // fails. A csSimple box has no drop-down button.
  if (!CallGetComboBoxInfo(Handle(), &info) || Style() == csSimple) return;
  // The platform's combo box keeps its sunken edge outside the client
  // area, so the two lines go on the window's own edge, where they cover
  // that edge as they would cover one drawn inside.
  DrawControlBorder(this, borderColor_, Color(), true);
  TControlCanvas canvas(this);

  // The list's frame goes into the list window itself: it shows the same
  // on the screen and leaves with the list, wherever the list overhangs.
  if (info.hwndList && win::SendMessageA(Handle(), win::CB_GETDROPPEDSTATE, 0, 0)) {
    win::RECT lr;
    win::GetWindowRect(info.hwndList, &lr);
    const win::HDC dc = win::GetWindowDC(info.hwndList);
    win::HBRUSH brush = win::CreateSolidBrush(ColorToRGB(borderColor_));
    // A window DC starts at the window's own corner, so the screen rectangle is reduced to its
    // size: a list from 200 to 350 across gives 0 to 150.
    const win::RECT frame{0, 0, lr.right - lr.left, lr.bottom - lr.top};
    win::FrameRect(dc, &frame, brush);
    win::DeleteObject(brush);
    win::ReleaseDC(info.hwndList, dc);
  }

  const TRect b = info.rcButton;
  if (uiStyle_ == MacOS || uiStyle_ == WinXP) {
    TBitmap picture;
    LoadStyBitmap(&picture, uiStyle_ == MacOS ? "MACOS_COMBOBOX_BUTTON" : "WINXP_COMBOBOX_BUTTON");
    canvas.StretchDraw(b, &picture);
  } else {
    canvas.Brush()->SetColor(buttonColor_);
    canvas.FillRect(b);
    canvas.Pen()->SetColor(borderColor_);
    const int x = rightToLeft_ && SysLocaleMiddleEast() ? b.right : b.left;
    canvas.MoveTo(x, b.top - 1);
    canvas.LineTo(x, b.bottom + 1);
  }
  // The arrow is centred by half its width: a button from 80 to 97 gives 80 + 8 - 3 = 85, so it
  // spans 85 to 91. The WinXP bitmap gets no arrow drawn on it.
  if (uiStyle_ != WinXP) DrawArrow(&canvas, b.left + (b.right - b.left) / 2 - 3, (b.bottom - b.top) / 2);
}

}  // namespace controls
