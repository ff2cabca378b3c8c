#include "controls/sty/STYTitleBar.h"

#include <algorithm>

#include "controls/sty/STYComboBox.h"
#include "controls/sty/STYForm.h"
#include "controls/sty/STYMgr.h"
#include "controls/sty/STYPublic.h"
#include "platform/forms/ControlMessages.h"
#include "platform/win/Api.h"
#include "platform/win/Icons.h"

namespace controls {

using namespace forms;
using rtl::String;

namespace {

// Removes the last character (a whole UTF-8 sequence), so shortening never
// leaves half a letter behind.
void DropLastCharacter(String& s) {
  if (s.empty()) return;
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
}

}  // namespace

TstyTitleBar::TstyTitleBar(TComponent* owner) : TCustomPanel(owner) {
  controlStyle_.Exclude(csAcceptsControls);
  // The bar's own menu is made with the bar's owner, as the bar is, so it
  // lives exactly as long.
  menu_ = new TstyTitleBarPopupMenu(this, this);
  sections_ = std::make_unique<TstyTitleBarSections>(this);
  buttons_ = std::make_unique<TstyTitleBarButtons>(this);
  for (TstyTitleBarBtnType type : {styControlBox, styClose, styMax, styMin}) buttons_->Add()->SetButtonType(type);
  SetAlign(alTop);
  SetBevelOuter(bvNone);
  Font()->SetColor(0x00FFFFFF);
  Font()->SetName("Tahoma");
  Font()->SetStyle(TFontStyles{fsBold});
  SetUIStyle(OwnerFormUIStyle(owner));
}

TstyTitleBar::~TstyTitleBar() {
  BeginDestruction();
  if (fileTheme_) fileTheme_->RemoveFreeNotification(this);
  // The buttons reach back into the bar while they go.
  buttons_.reset();
  sections_.reset();
}

TRect TstyTitleBar::ButtonRect(int index) const {
  return index >= 0 && index < static_cast<int>(buttonRects_.size()) ? buttonRects_[static_cast<size_t>(index)]
                                                                     : TRect{};
}

bool TstyTitleBar::IsInStyForm() const { return dynamic_cast<TstyForm*>(Parent()) != nullptr; }

void TstyTitleBar::SetUIStyle(TstyUIStyle style) {
  uiStyle_ = style;
  ApplyStyle(false);
}

void TstyTitleBar::SetFileTheme(TstyFileTheme* theme) {
  if (theme != fileTheme_) {
    if (fileTheme_) fileTheme_->RemoveFreeNotification(this);
    fileTheme_ = theme;
    if (fileTheme_) fileTheme_->FreeNotification(this);
  }
  ApplyStyle(true);
}

void TstyTitleBar::ApplyStyle(bool keepFontColor) {
  if (custom_) return;
  sections_->Clear();
  TstyUIStyle builtIn;
  const bool fromFile = ResolveUIStyle(fileTheme_, uiStyle_, builtIn);
  auto picture = [&](int index, TPicture* pic) {
    TBitmap bmp;
    if (fromFile)
      fileTheme_->GetBitmap(index, &bmp);
    else
      GetStyThemeBitmap(builtIn, index, &bmp);
    pic->SetGraphic(&bmp);
  };
  auto integer = [&](int index) { return fromFile ? fileTheme_->GetInt(index) : GetStyThemeInt(builtIn, index); };
  auto color = [&](int index) { return fromFile ? fileTheme_->GetColor(index) : GetStyThemeColor(builtIn, index); };

  TPicture pic;
  picture(10, &pic);
  TstyTitleBarSection* s = sections_->Add();
  s->SetPicture(&pic);
  s->SetAutoSize(true);
  picture(12, &pic);
  s = sections_->Add();
  s->SetPicture(&pic);
  s->SetAutoSize(true);
  s->SetAlign(styRight);
  picture(11, &pic);
  s = sections_->Add();
  s->SetPicture(&pic);
  s->SetAlign(styClient);

  leftBtnXOffset_ = integer(7);
  rightBtnXOffset_ = integer(8);
  TBitmap strip;
  if (fromFile)
    fileTheme_->GetBitmap(styTitleBarButtonImage, &strip);
  else
    GetStyThemeBitmap(builtIn, styTitleBarButtonImage, &strip);
  buttonHeight_ = strip.Height();
  buttonTop_ = integer(9) - (IsInStyForm() ? 3 : 0);
  if (auto* frame = dynamic_cast<TstyForm*>(Parent()))
    frame->SetFormMinWidth(integer(13));
  else if (auto* form = dynamic_cast<TCustomForm*>(Parent()))
    form->Constraints()->SetMinWidth(integer(13));
  roundCorner_ = integer(14);
  roundCornerBottom_ = fromFile ? integer(47) : 0;
  for (int i = 0; i < buttons_->Count(); ++i) buttons_->Items(i)->SetUIStyle(fromFile ? FromThemeFile : builtIn);
  menu_->SetUIStyle(fromFile ? FromThemeFile : builtIn);
  menu_->SetFileTheme(fileTheme_);
  if (!keepFontColor) {
    TColor fontColor = 0x00FFFFFF;
    if (uiStyle_ == MacOS) {
      fontColor = 0;
    } else if (fromFile) {
      fontColor = color(44);
      if (fontColor == -1) {
        const TColor kind = color(27);
        fontColor = (kind == 0x00010000 || kind == 0x00030000 || kind == 0x00040000 || kind == 0x00050000) ? 0x00000000
                                                                                                           : 0x00FFFFFF;
      }
    }
    Font()->SetColor(fontColor);
  }
  SetAutoSize(true);
  Invalidate();
}

void TstyTitleBar::SetAutoSize(bool v) {
  autoSize_ = v;
  if (sections_->Count() == 0) {
    autoSize_ = false;
    return;
  }
  SetHeight(sections_->Items(0)->Picture()->Height() - (IsInStyForm() ? 3 : 0));
}

void TstyTitleBar::SetButtonInterval(int v) { buttonInterval_ = v, Invalidate(); }
void TstyTitleBar::SetCaption(const String& v) { caption_ = v, Invalidate(); }
void TstyTitleBar::SetFormActive(bool v) { formActive_ = v, Invalidate(); }
void TstyTitleBar::SetLeftBtnXOffset(int v) { leftBtnXOffset_ = v, Invalidate(); }
void TstyTitleBar::SetRightBtnXOffset(int v) { rightBtnXOffset_ = v, Invalidate(); }
void TstyTitleBar::SetDrawAppIcon(bool v) { drawAppIcon_ = v, Invalidate(); }

void TstyTitleBar::SetBiDiMode(TBiDiMode v) {
  if (biDiMode_ == v) return;
  biDiMode_ = v;
  Invalidate();
}

void TstyTitleBar::UpdateMaxButtons() {
  for (int i = 0; i < buttons_->Count(); ++i) {
    if (buttons_->Items(i)->ButtonType() == styMax) buttons_->Items(i)->UpdateMaxPictures();
  }
}

void TstyTitleBar::Notification(TComponent* component, TOperation operation) {
  TCustomPanel::Notification(component, operation);
  if (operation != opRemove || !component) return;
  if (component == fileTheme_) {
    fileTheme_ = nullptr;
    SetUIStyle(DeepBlue);
  }
  if (component == menu_) menu_ = nullptr;
  if (buttons_) {
    for (int i = 0; i < buttons_->Count(); ++i) {
      if (buttons_->Items(i)->ControlBoxMenu() == component) buttons_->Items(i)->SetControlBoxMenu(nullptr);
    }
  }
}

int TstyTitleBar::FrameOffset() {
  if (!IsInStyForm()) return 0;
  TCustomForm* form = GetParentForm();
  if (!form) return 0;
  return static_cast<int>(win::SendMessageA(form->Handle(), styFrameBorderWidthMessage, 0, 0));
}

void TstyTitleBar::Paint() {
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  TBitmap bar;
  bar.SetSize(w, h);
  bar.Canvas()->Brush()->SetStyle(bsClear);
  bar.Canvas()->SetFont(Font());
  DrawSections(&bar);
  DrawButtonsAndCaption(&bar);
  win::BitBlt(Canvas()->Handle(), 0, 0, w, h, bar.Canvas()->Handle(), 0, 0, win::SRCCOPY);
}

void TstyTitleBar::DrawSections(TBitmap* bar) {
  int x0 = 0, y0 = 0;
  if (IsInStyForm()) {
    const int b = FrameOffset();
    x0 = b ? -b : -3;
    y0 = -3;
  }
  TCanvas* c = bar->Canvas();
  int leftEnd = x0, rightStart = bar->Width() - x0;
  if (TstyTitleBarSection* s = sections_->Items(0)) {
    if (TGraphic* g = s->Picture()->Graphic()) c->Draw(x0, y0, g);
    leftEnd = x0 + s->Picture()->Width();
  }
  if (TstyTitleBarSection* s = sections_->Items(1)) {
    rightStart = bar->Width() - s->Picture()->Width() - x0;
    if (TGraphic* g = s->Picture()->Graphic()) c->Draw(rightStart, y0, g);
  }
  if (TstyTitleBarSection* s = sections_->Items(2)) {
    if (TGraphic* g = s->Picture()->Graphic()) c->StretchDraw(Rect(leftEnd, y0, rightStart, y0 + g->Height()), g);
  }
}

void TstyTitleBar::DrawButtonsAndCaption(TBitmap* bar) {
  TCanvas* c = bar->Canvas();
  const int W = bar->Width();
  const int B = FrameOffset();
  win::POINT cursor{};
  win::GetCursorPos(&cursor);
  const TPoint mouse = ScreenToClient(cursor);
  int x = W + rightBtnXOffset_ + B;
  hoverIndex_ = -1;
  buttonRects_.assign(static_cast<size_t>(buttons_->Count()), TRect{});
  TstyTitleBarButton* controlBox = nullptr;
  int controlBoxIndex = -1;
  auto face = [&](TstyTitleBarButton* b, bool hot) {
    return hot ? (pressed_ ? b->PicMouseDown() : b->PicMouseOn()) : b->PicNormal();
  };
  auto drawButton = [&](TstyTitleBarButton* b, TPicture* pic, int bx, int by) {
    TBitmap face;
    face.SetSize(b->PicNormal()->Width(), b->PicNormal()->Height());
    if (TGraphic* g = pic->Graphic()) face.Canvas()->Draw(0, 0, g);
    face.SetTransparent(b->Transparent());
    c->Draw(bx, by, &face);
  };
  for (int i = 0; i < buttons_->Count(); ++i) {
    TstyTitleBarButton* b = buttons_->Items(i);
    if (!b->Visible()) continue;
    if (b->ButtonType() == styControlBox) {
      controlBox = b;
      controlBoxIndex = i;
      continue;
    }
    const int width = b->PicNormal()->Width();
    x -= width + buttonInterval_ + 1;
    if (x + width + 1 > W) x = W - width - 1;
    const TRect r = Rect(x, buttonTop_, x + width, buttonTop_ + b->PicNormal()->Height());
    const bool hot = InRect(mouse.x, mouse.y, r);
    if (hot) hoverIndex_ = i;
    buttonRects_[static_cast<size_t>(i)] = r;
    drawButton(b, face(b, hot), x, buttonTop_);
  }
  const int R = x;
  int L = std::max(0, leftBtnXOffset_ - (B - 1));
  if (controlBox) {
    const TRect r =
        Rect(L, buttonTop_, L + controlBox->PicNormal()->Width(), buttonTop_ + controlBox->PicNormal()->Height());
    const bool hot = InRect(mouse.x, mouse.y, r);
    buttonRects_[static_cast<size_t>(controlBoxIndex)] = r;
    if (drawAppIcon_) {
      if (hot) hoverIndex_ = controlBoxIndex;
      win::HANDLE icon = nullptr;
      if (Application) {
        if (!Application->Icon()->Empty())
          icon = win::CopyImage(Application->Icon()->Handle(), win::IMAGE_ICON, 16, 16, win::LR_COPYFROMRESOURCE);
      } else {
        icon = win::LoadImageA(HInstance(), "MAINICON", win::IMAGE_ICON, 16, 16, 0);
      }
      if (icon) {
        win::DrawIconEx(c->Handle(), L + 3, buttonTop_, static_cast<win::HICON>(icon), 16, 16, 0, nullptr,
                        win::DI_NORMAL);
        win::DestroyIcon(static_cast<win::HICON>(icon));
      }
      L += 21;
    } else {
      if (hot) hoverIndex_ = controlBoxIndex;
      drawButton(controlBox, face(controlBox, hot), L, buttonTop_ - 1);
      L += controlBox->PicNormal()->Width() + 5;
    }
  }
  if (L == 0) L = 6;
  if (!formActive_) c->Font()->SetColor(clInactiveCaption);
  String text = caption_;
  if (c->TextWidth(text) > R - L) {
    // Ends at the empty text: "..." alone is then all that shows.
    while (!text.empty() && c->TextWidth(text + "...") > R - L) DropLastCharacter(text);
    text += "...";
  }
  drawnCaption_ = text;
  c->Brush()->SetStyle(bsClear);
  drawnCaptionLeft_ = biDiMode_ != bdLeftToRight && SysLocaleMiddleEast() ? R - c->TextWidth(text) - 10 : L;
  c->TextOut(drawnCaptionLeft_, buttonTop_ + (buttonHeight_ - c->TextHeight(text)) / 2, text);
}

void TstyTitleBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  pressed_ = true;
  Repaint();
  TCustomForm* form = GetParentForm();
  if (form && hoverIndex_ == -1 && form->WindowState() != wsMaximized) {
    win::ReleaseCapture();
    const TPoint p = ClientToScreen(Point(x, y));
    pressed_ = false;
    win::SendMessageA(form->Handle(), win::WM_NCLBUTTONDOWN, win::HTCAPTION,
                      win::MAKELPARAM(static_cast<win::WORD>(p.x), static_cast<win::WORD>(p.y)));
  }
}

void TstyTitleBar::MouseMove(TShiftState shift, int x, int y) {
  TCustomPanel::MouseMove(shift, x, y);
  Repaint();
}

void TstyTitleBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomPanel::MouseUp(button, shift, x, y);
  if (button != mbLeft) return;
  // The release that ends a double click on the control box comes after
  // the double click closed the form: a bar no longer on the screen pops
  // no menu.
  if (!HandleAllocated() || !win::IsWindowVisible(Handle())) {
    pressed_ = false;
    return;
  }
  if (TstyTitleBarButton* b = buttons_->Items(hoverIndex_)) {
    if (b->ButtonType() != styControlBox || b->ControlBoxMenu()) {
      const int index = hoverIndex_;
      const TstyTitleBarBtnType type = b->ButtonType();
      b->Click();
      if (type == styCustom && OnCustomBtnsClick) OnCustomBtnsClick(this, index);
      if (type == styHelp && OnHelpBtnClick) OnHelpBtnClick(this, index);
    } else if (menu_) {
      const TPoint p = ClientToScreen(Point(0, Height()));
      pressed_ = false;
      menu_->Popup(p.x, p.y);
    }
  }
  pressed_ = false;
  Repaint();
}

void TstyTitleBar::DblClick() {
  TCustomPanel::DblClick();
  if (ComponentState().Contains(csDesigning)) return;
  TstyTitleBarButton* b = buttons_->Items(hoverIndex_);
  if (!b) {
    for (int i = 0; i < buttons_->Count(); ++i) {
      TstyTitleBarButton* m = buttons_->Items(i);
      if (m->Visible() && m->ButtonType() == styMax) {
        m->Click();
        break;
      }
    }
  } else if (b->ButtonType() == styControlBox) {
    if (TCustomForm* form = GetParentForm()) form->Close();
  }
}

void TstyTitleBar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_MOUSELEAVE:
      TCustomPanel::Dispatch(m);
      Repaint();
      return;
    case CM_FONTCHANGED:
      TCustomPanel::Dispatch(m);
      Invalidate();
      return;
    case win::WM_ERASEBKGND: m.Result = 1; return;
    case win::WM_NCMOUSEMOVE:
    case win::WM_NCLBUTTONDOWN:
    case win::WM_NCLBUTTONUP:
      if (TCustomForm* form = GetParentForm()) {
        m.Result = win::SendMessageA(form->Handle(), m.Msg, m.WParam, m.LParam);
        return;
      }
      break;
    default: break;
  }
  TCustomPanel::Dispatch(m);
}

}  // namespace controls
