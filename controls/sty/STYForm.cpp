/*
 * Dresses a form in a drawn frame by putting itself on the form as a panel and taking over its
 * window procedure. The constructor strips the system caption, adds a title bar and hooks the
 * messages; FormWndProc then sizes the client area, paints the frame and reshapes the window as
 * messages come in. SetUIStyle loads colours and border pictures, and whether rightBorder_ exists
 * decides between picture borders and plain lines. Release undoes the hooks and sets destroying_,
 * after which messages pass straight through. For MDI documents, two variables shared by the whole
 * process track the maximised state.
 */
#include "controls/sty/STYForm.h"

#include <algorithm>

#include "controls/sty/STYImagePanel.h"
#include "controls/sty/STYMainMenu.h"
#include "controls/sty/STYMgr.h"
#include "controls/sty/STYPublic.h"
#include "platform/forms/Actions.h"
#include "platform/forms/ControlMessages.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/win/Api.h"

namespace controls {

using namespace forms;
using rtl::String;

namespace {

// Shared by every frame of the process, as the form created maximized
// settles: how many sizes it has gone through while maximized.
int g_maximizedCreationCount = 0;
// Shared too: a maximised document's content has been moved up under its
// hidden title bar.
bool g_documentScrolled = false;
// Notifications of the class library after which a form's style may hold
// the caption again (the window made anew, its border changed).
constexpr win::UINT kRecheckCaptionMessages[] = {0xB033, 0xB03A, 0xBE10};

// Moves, resizes and activates nothing; it only makes the system work out the window's frame
// again, which a changed style or border needs before it shows.
constexpr win::UINT kFrameChanged =
    win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE | win::SWP_FRAMECHANGED;

void FillDC(win::HDC dc, const TRect& r, TColor color) {
  // PaintFrame passes rectangles that can shrink to nothing, such as the filler from BW to 3 when
  // BW is 3, so empty ones are dropped here.
  if (r.right <= r.left || r.bottom <= r.top) return;
  win::HBRUSH brush = win::CreateSolidBrush(ColorToRGB(color));
  win::RECT rr = r;
  win::FillRect(dc, &rr, brush);
  win::DeleteObject(brush);
}

}  // namespace

TstyForm::TstyForm(TComponent* owner) : TCustomPanel(owner) {
  form_ = dynamic_cast<TCustomForm*>(owner);
  // With an owner that is not a form the frame stays an inert panel: no title bar, no hooks. That
  // is why other methods test form_ and titleBar_ before using them.
  if (!form_) return;
  for (int i = 0; i < form_->ControlCount(); ++i) {
    // Runs before SetParent, so the frame does not find itself among the form's controls.
    if (dynamic_cast<TstyForm*>(form_->Controls(i)))
      throw rtl::Exception("Sorry, You can create only one TstyForm component in one form!");
  }
  createBounds_ = form_->BoundsRect();
  createdMaximized_ = form_->WindowState() == wsMaximized;
  form_->SetBorderWidth(0);
  SetParent(form_);
  titleBar_ = new TstyTitleBar(this);
  titleBar_->SetParent(this);
  menuBarColor_ = Color();
  menuBarHeight_ = 22;
  SetUIStyle(DeepBlue);
  uiStyleAutoUpdateSub_ = false;
  SetBevelOuter(bvNone);
  SetBevelInner(bvNone);
  TCustomPanel::SetBorderWidth(0);
  SetAlign(alClient);
  SetCaption(form_->Caption());
  SetTitleBarVisible(true);
  SetText(" ");
  // The frame's pictures are drawn pixel for pixel: the form keeps the
  // pixels it was laid out in at any screen density.
  form_->SetScaled(false);
  const TFormBorderStyle bs = form_->BorderStyle();
  // These three styles are replaced before the caption is removed, because a new border style can
  // bring the caption bits back.
  if (bs == bsNone || bs == bsSingle || bs == bsToolWindow) form_->SetBorderStyle(bsDialog);
  RemoveCaptionStyle();
  form_->SetAutoScroll(false);
  // The old procedure is saved before it is replaced, since FormWndProc hands messages on to it
  // and Release puts it back. Hooking this late keeps the messages caused by the setup above away
  // from a half-built frame.
  oldWindowProc_ = form_->WindowProc;
  form_->WindowProc = [this](TMessage& m) { FormWndProc(m); };
  if (Application) {
    messageHandler_ =
        Application->AddMessageHandler([this](win::MSG& msg, bool& handled) { KeyHandler(msg, handled); });
  }
  // Goes through the new window procedure, so the client area is worked out at once with the
  // frame's own measures.
  win::SetWindowPos(form_->Handle(), nullptr, 0, 0, 0, 0, kFrameChanged);
}

TstyForm::~TstyForm() {
  // The form is given back first, while the title bar and menu bar, which
  // the frame owns and frees as its destruction begins, still stand.
  Release();
  BeginDestruction();
  titleBar_ = nullptr;
  menuBar_ = nullptr;
}

// Gives the form back what the frame took: its caption, its window
// procedure and the application's messages.
void TstyForm::Release() {
  // The flag makes a second call harmless, and it also turns FormWndProc into a plain pass-through
  // and stops PaintFrame and UpdateRegion.
  if (destroying_ || !form_) return;
  destroying_ = true;
  // The menu may have been given to another frame since, so its link is cut only while it still
  // points here.
  if (auto* styMenu = dynamic_cast<TstyMainMenu*>(menu_); styMenu && styMenu->StyForm() == this)
    styMenu->SetStyForm(nullptr);
  if (menu_) menu_->RemoveFreeNotification(this);
  menu_ = nullptr;
  if (messageHandler_ && Application) Application->RemoveMessageHandler(messageHandler_);
  messageHandler_ = 0;
  form_->WindowProc = oldWindowProc_;
  // A document is freed with its frame still on it: the frame lets go
  // before the window is destroyed, so it sees the document go here.
  if (form_->ComponentState().Contains(csDestroying)) DocumentGoing();
  // A window that lives on gets its caption bits and rectangular shape back; one being destroyed
  // is left alone.
  if (form_->HandleAllocated() && !form_->ComponentState().Contains(csDestroying)) {
    const win::HWND h = form_->Handle();
    win::SetWindowLongA(h, win::GWL_STYLE, win::GetWindowLongA(h, win::GWL_STYLE) | win::WS_CAPTION);
    win::SetWindowRgn(h, nullptr, win::TRUE);
    win::SetWindowPos(h, nullptr, 0, 0, 0, 0, kFrameChanged);
  }
}

void TstyForm::RemoveCaptionStyle() {
  const win::HWND h = form_->Handle();
  const win::LONG style = win::GetWindowLongA(h, win::GWL_STYLE);
  // WS_CAPTION is made of two bits, and finding either of them clears both. The change shows only
  // after a call with kFrameChanged, which the callers make.
  if (style & win::WS_CAPTION) win::SetWindowLongA(h, win::GWL_STYLE, style & ~static_cast<win::LONG>(win::WS_CAPTION));
}

int TstyForm::RightBorderWidth() const { return rightBorder_ ? rightBorder_->Width() : 0; }

// ---- properties

void TstyForm::SetUIStyle(TstyUIStyle style) {
  // A document keeps its place whatever the new look's frame does to it.
  const TRect bounds = form_ ? form_->BoundsRect() : TRect{};
  uiStyle_ = style;
  TstyUIStyle builtIn;
  const bool fromFile = ResolveUIStyle(fileTheme_, style, builtIn);
  if (fromFile) {
    borderColor_ = fileTheme_->GetColor(16);
    borderWidth_ = fileTheme_->GetInt(17);
    SetColor(fileTheme_->GetColor(styFormBackgroundColor));
    // Kept whether or not a menu bar shows yet, so a menu given after the
    // style still gets the theme's bar colour.
    TColor c = fileTheme_->GetColor(48);
    // An entry of -1 means the theme names no bar colour. Entry 27 then picks one of two fixed
    // colours or the form's own colour, which is why SetColor has to come before this.
    if (c == -1) {
      const TColor kind = fileTheme_->GetColor(27);
      c = kind == 0x00020000 ? 0x00AC5B3B : kind == 0x00030000 ? 0x00996733 : Color();
    }
    SetMenuBarColor(c);
    // The theme supplies a left border only; the right one is that picture turned by 180 degrees.
    // Without a left picture rightBorder_ stays null, and both PaintFrame and WM_NCCALCSIZE then
    // use the plain frame.
    rightBorder_.reset();
    TBitmap left;
    fileTheme_->GetBitmap(45, &left);
    if (!left.Empty()) {
      rightBorder_ = std::make_unique<TBitmap>();
      rightBorder_->Assign(&left);
      RotateBitmap180(rightBorder_.get());
    }
    TBitmap bottom;
    fileTheme_->GetBitmap(46, &bottom);
    // Only the height is kept, for WM_NCCALCSIZE; PaintFrame fetches the picture itself from the
    // theme again.
    bottomBorderHeight_ = bottom.Height();
  } else {
    borderColor_ = GetStyThemeColor(builtIn, 16);
    borderWidth_ = GetStyThemeInt(builtIn, 17);
    SetColor(GetStyThemeColor(builtIn, styFormBackgroundColor));
    SetMenuBarColor(Color());
    bottomBorderHeight_ = 0;
    rightBorder_.reset();
  }
  if (titleBar_) {
    titleBar_->SetFileTheme(fileTheme_);
    titleBar_->SetUIStyle(style);
  }
  if (auto* styMenu = dynamic_cast<TstyMainMenu*>(menu_)) {
    styMenu->SetUIStyle(style);
    styMenu->SetFileTheme(fileTheme_);
  }
  if (uiStyleAutoUpdateSub_) SetChildrenUIStyle(this, style, fileTheme_);
  // While the form is loading the values are stored but the window is left alone.
  if (!form_ || ComponentState().Contains(csLoading)) return;
  if (form_->FormStyle() == fsMDIChild) form_->SetBoundsRect(bounds);
  if (form_->HandleAllocated()) win::SetWindowPos(form_->Handle(), nullptr, 0, 0, 0, 0, kFrameChanged);
  Invalidate();
  PaintFrame();
  // A new look may bring other corners: the shape follows at once rather
  // than at the next resize.
  UpdateRegion();
}

void TstyForm::SetFileTheme(TstyFileTheme* theme) {
  if (theme == fileTheme_) return;
  if (fileTheme_) fileTheme_->RemoveFreeNotification(this);
  fileTheme_ = theme;
  if (fileTheme_) fileTheme_->FreeNotification(this);
  SetUIStyle(uiStyle_);
}

void TstyForm::SetBorderColor(TColor v) {
  borderColor_ = v;
  PaintFrame();
}

void TstyForm::SetBorderWidth(int v) {
  borderWidth_ = v;
  PaintFrame();
}

void TstyForm::SetTitleBarVisible(bool v) {
  if (!titleBar_ || titleBar_->Visible() == v) return;
  titleBar_->SetVisible(v);
  titleBar_->SetTop(0);
  PaintFrame();
}

void TstyForm::SetCaption(const String& v) {
  if (titleBar_) titleBar_->SetCaption(v);
  if (form_) form_->SetCaption(v);
}

void TstyForm::SetTitleBarCustom(bool v) {
  if (titleBar_) titleBar_->SetCustom(v);
}

void TstyForm::SetTitleBarDrawAppIcon(bool v) {
  if (titleBar_) titleBar_->SetDrawAppIcon(v);
}

void TstyForm::SetRoundCorner(int v) {
  if (!titleBar_) return;
  titleBar_->SetRoundCorner(v);
  UpdateRegion();
}

void TstyForm::SetRoundCornerBottom(int v) {
  if (!titleBar_) return;
  titleBar_->SetRoundCornerBottom(v);
  UpdateRegion();
}

void TstyForm::SetFormPanel(TCustomPanel* panel) {
  // The panel is set to fill the frame, which the frame cannot do inside itself.
  if (panel == this) {
    MessageDlg("Sorry, you can't select the Form assign to FormPanel property", mtError, TMsgDlgButtons{mbOK}, 0);
    return;
  }
  // The old panel's removal notice is cancelled first, so setting the same panel again does not
  // register it twice. Null simply detaches the panel.
  if (formPanel_) formPanel_->RemoveFreeNotification(this);
  formPanel_ = panel;
  if (!panel) return;
  panel->FreeNotification(this);
  panel->SetAlign(alClient);
  if (auto* p = dynamic_cast<TPanel*>(panel)) {
    p->SetBevelOuter(bvNone);
    p->SetBevelInner(bvNone);
    p->SetBorderWidth(0);
    p->SetCaption("");
  } else if (dynamic_cast<TstyImagePanel*>(panel)) {
    panel->SetCaption("");
  }
}

void TstyForm::SetMenu(TMainMenu* menu) {
  if (menu == menu_) return;
  if (auto* old = dynamic_cast<TstyMainMenu*>(menu_); old && old->StyForm() == this) old->SetStyForm(nullptr);
  if (menu_) menu_->RemoveFreeNotification(this);
  // menu_ is changed before the bar is touched, because RemoveMenuBar calls back here while menu_
  // is still set. With null already stored, that second call does not happen.
  menu_ = menu;
  if (menu_) menu_->FreeNotification(this);
  if (auto* styMenu = dynamic_cast<TstyMainMenu*>(menu_)) styMenu->SetStyForm(this);
  if (menu_) {
    CreateMenuBar();
    RebuildMenuBar();
  } else {
    RemoveMenuBar();
  }
}

void TstyForm::SetMenuBarColor(TColor v) {
  menuBarColor_ = v;
  if (menuBar_) menuBar_->SetColor(v);
}

void TstyForm::SetMenuBarHeight(int v) {
  menuBarHeight_ = v;
  if (!menuBar_) return;
  menuBar_->SetHeight(v);
  menuBar_->SetButtonHeight(v);
}

// ---- menu bar

void TstyForm::CreateMenuBar() {
  // An MDI document gets no bar of its own, and an existing bar is kept, so calling this again is
  // harmless.
  if (menuBar_ || !form_ || form_->FormStyle() == fsMDIChild) return;
  menuBar_ = new TstyMenuBar(this, this);
  menuBar_->SetParent(this);
  menuBar_->SetFlat(true);
  menuBar_->SetEdgeBorders(TEdgeBorders{});
  menuBar_->SetShowCaptions(true);
  menuBar_->SetHeight(menuBarHeight_);
  menuBar_->SetButtonHeight(menuBarHeight_);
  menuBar_->SetColor(menuBarColor_);
  menuBar_->OnCustomDrawButton = [this](TToolBar* s, TToolButton* b, TCustomDrawState st, bool& d) {
    menuBar_->DrawMenuButton(s, b, st, d);
  };
  menuBar_->OnCustomDraw = [this](TToolBar* s, const TRect& r, bool& d) { menuBar_->DrawMenuBarBackground(s, r, d); };
  menuBar_->SetWrapable(true);
  menuBar_->SetAutoSize(true);
  // Under the title bar, which stays at the top.
  menuBar_->SetTop(titleBar_ ? titleBar_->Top() + titleBar_->Height() : 0);
  if (titleBar_) titleBar_->SetTop(0);
  UpdateMenuBarFont();
}

void TstyForm::RemoveMenuBar() {
  if (menuBar_ && form_ && form_->FormStyle() != fsMDIChild) {
    // Its buttons belong to the frame; they go with the bar.
    while (menuBar_->ButtonCount() > 0) delete menuBar_->Buttons(0);
    delete menuBar_;
    menuBar_ = nullptr;
  }
  // Removing the bar also lets go of the menu. SetMenu comes back here once more, finds neither
  // bar nor menu, and the chain ends.
  if (menu_) SetMenu(nullptr);
}

void TstyForm::RebuildMenuBar() {
  if (!menuBar_) return;
  if (!menu_) {
    RemoveMenuBar();
    return;
  }
  // Automatic sizing is off while buttons come and go, so the bar settles its height once, at the
  // end.
  menuBar_->SetAutoSize(false);
  while (menuBar_->ButtonCount() > 0) delete menuBar_->Buttons(0);
  TMenuItem* root = menu_->Items();
  for (int i = root->Count() - 1; i >= 0; --i) {
    TMenuItem* item = root->Items(i);
    // An item that is listed at the top level but belongs to another parent gets no button.
    if (item->Parent() != root) continue;
    auto* button = new TToolButton(this);
    button->SetParent(menuBar_);
    button->SetGrouped(true);
    button->SetMenuItem(item);
    button->SetAutoSize(true);
  }
  menuBar_->SetAutoSize(true);
}

void TstyForm::RefreshMenuBar() {
  if (!menuBar_) return;
  // Updates the existing buttons in place, which suits changed captions or states; added or
  // removed items need RebuildMenuBar.
  for (int i = 0; i < menuBar_->ButtonCount(); ++i) menuBar_->Buttons(i)->RefreshFromItem();
}

void TstyForm::UpdateMenuBarFont() {
  auto* styMenu = dynamic_cast<TstyMainMenu*>(menu_);
  // A plain main menu carries no font settings, so the bar then keeps the font it has.
  if (!menuBar_ || !styMenu) return;
  if (styMenu->UseSystemFont()) {
    AssignMenuFont(menuBar_->Font());
  } else {
    menuBar_->Font()->SetName(styMenu->FontName());
    menuBar_->Font()->SetSize(styMenu->FontSize());
    menuBar_->Font()->SetCharset(styMenu->FontCharset());
  }
  menuBar_->Invalidate();
}

// ---- notifications

void TstyForm::Notification(TComponent* component, TOperation operation) {
  TCustomPanel::Notification(component, operation);
  if (operation != opRemove || !component) return;
  if (component == formPanel_) formPanel_ = nullptr;
  if (component == menu_) {
    // Cleared first, so that RemoveMenuBar does not go through SetMenu and call into the menu that
    // is being freed.
    menu_ = nullptr;
    RemoveMenuBar();
  }
  if (component == titleBar_) titleBar_ = nullptr;
  if (component == menuBar_) menuBar_ = nullptr;
  if (component == fileTheme_) {
    fileTheme_ = nullptr;
    // The children are reset here without asking uiStyleAutoUpdateSub_, which SetUIStyle does ask:
    // a style change may skip them, the loss of the theme does not.
    SetChildrenUIStyle(this, DeepBlue, nullptr);
    SetUIStyle(DeepBlue);
  }
}

void TstyForm::Resize() {
  TCustomPanel::Resize();
  if (titleBar_) titleBar_->SetTop(0);
}

void TstyForm::Dispatch(TMessage& m) {
  if (m.Msg == win::WM_ERASEBKGND) {
    // Paint fills the entire client area, so the background is reported as erased without drawing
    // anything.
    m.Result = 1;
    return;
  }
  TCustomPanel::Dispatch(m);
}

// ---- painting

void TstyForm::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  if (uiStyle_ == MacOS || uiStyle_ == Protein) {
    TBitmap pattern;
    LoadStyBitmap(&pattern, uiStyle_ == MacOS ? "MACOS_FORM_BACKGROUND" : "PROTEIN_FORM_BACKGROUND");
    // The tiles are put together off screen and copied once, so the pattern does not build up
    // visibly.
    TBitmap back;
    back.SetSize(r.right, r.bottom);
    TilePicture(back.Canvas(), &pattern, r);
    win::BitBlt(c->Handle(), 0, 0, r.right, r.bottom, back.Canvas()->Handle(), 0, 0, win::SRCCOPY);
  } else {
    c->Brush()->SetColor(Color());
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(r);
  }
  PaintFrame();
}

void TstyForm::PaintFrame() {
  if (destroying_ || !form_ || !form_->HandleAllocated()) return;
  const win::HWND h = form_->Handle();
  if (win::IsIconic(h) && !ComponentState().Contains(csDesigning)) return;
  win::RECT wr;
  win::GetWindowRect(h, &wr);
  // The window DC starts at the window's upper left corner, so the coordinates below run from 0 to
  // W and H and include the frame around the client area.
  const int W = wr.right - wr.left, H = wr.bottom - wr.top;
  const bool barVisible = titleBar_ && titleBar_->Visible();
  const int T = barVisible ? titleBar_->Height() : 0;
  const int BW = borderWidth_;
  const bool menuVisible = menuBar_ && menuBar_->Visible();
  const int menuH = menuVisible ? menuBar_->Height() : 0;
  const TColor menuColor = menuBar_ ? menuBar_->Color() : Color();
  const win::HDC dc = win::GetWindowDC(h);
  TCanvas canvas;
  canvas.SetHandle(dc);
  auto sectionPicture = [&](int i) -> TGraphic* {
    TstyTitleBarSection* s = titleBar_->Sections()->Items(i);
    return s ? s->Picture()->Graphic() : nullptr;
  };
  // Without side pictures the frame is lines of BW pixels on the left, bottom and right; the top
  // is handled further down, depending on the title bar.
  if (!rightBorder_) {
    FillDC(dc, Rect(0, 0, BW, H), borderColor_);
    FillDC(dc, Rect(0, H - BW, W, H), borderColor_);
    FillDC(dc, Rect(W - BW, 0, W, H), borderColor_);
    // The band around the client area is 3 pixels wide, and a thinner border leaves part of it
    // bare. With BW = 1, the columns from 1 to 3 are filled in the form's colour; beside the menu
    // bar they then take the menu's colour.
    if (BW < 4) {
      FillDC(dc, Rect(BW, T, 3, H - BW), Color());
      FillDC(dc, Rect(BW, H - 3, W - BW, H - BW), Color());
      FillDC(dc, Rect(W - 3, T, W - BW, H - BW), Color());
      if (menuVisible && barVisible) {
        const int top = titleBar_->Height() + 3;
        FillDC(dc, Rect(BW, top, 3, top + menuH), menuColor);
        FillDC(dc, Rect(W - 3, top, W - BW, top + menuH), menuColor);
      }
    }
    // The title bar's pictures are carried on into the band around it, so the bar seems to reach
    // the window's edge. Section 0 is the left end, section 1 the right end, and section 2 is
    // stretched between them.
    if (barVisible && titleBar_->HasThreeSections() && BW < 4) {
      TGraphic* p0 = sectionPicture(0);
      TGraphic* p1 = sectionPicture(1);
      TGraphic* p2 = sectionPicture(2);
      const int w0 = p0 ? p0->Width() : 0, w1 = p1 ? p1->Width() : 0;
      TBitmap piece;
      piece.SetSize(3 - BW, p0 ? p0->Height() : 0);
      if (p0) piece.Canvas()->Draw(0, 0, p0);
      canvas.Draw(BW, 0, &piece);
      if (p1) {
        // The right end is shifted so that its last columns show: a picture 10 wide is drawn at
        // -8, which leaves columns 8 and 9 visible.
        if (w1 <= 2)
          piece.Canvas()->StretchDraw(Rect(0, 0, piece.Width(), piece.Height()), p1);
        else
          piece.Canvas()->Draw(2 - w1, 0, p1);
      }
      canvas.Draw(W - 3, 0, &piece);
      TBitmap strip;
      strip.SetSize(W - 5, 3);
      if (p0) strip.Canvas()->Draw(-2, 0, p0);
      // The strip lies at x = 2 in the window, so positions inside it are 2 less. With W = 200 and
      // w1 = 10, right is 195 - 10 + 3 = 188, which is 190 in the window, and the picture ends
      // exactly at 200.
      const int right = (W - 5) - w1 + 3;
      if (p1) strip.Canvas()->Draw(right, 0, p1);
      if (p2) strip.Canvas()->StretchDraw(Rect(w0 - 2, 0, right, p2->Height()), p2);
      canvas.Draw(2, 0, &strip);
      const int r = titleBar_->RoundCorner();
      // The window's shape cuts the straight border lines off at the upper corners, so two arcs
      // redraw the line there. Each box is 2 * r = 22 pixels across, and its centre is the
      // corner's.
      if (BW == 1 && r == 11 && !ComponentState().Contains(csDesigning)) {
        canvas.Pen()->SetColor(borderColor_);
        canvas.Arc(W - 2 * r + 1, -1, W + 1, 2 * r - 1, W + 1, r - 1, W - r + 1, -1);
        canvas.Arc(-1, -1, 2 * r - 1, 2 * r - 1, r - 1, -1, -1, r - 1);
      }
    } else if (!barVisible) {
      FillDC(dc, Rect(0, 0, W, 1), borderColor_);
      FillDC(dc, Rect(BW, 1, W - BW, 3), Color());
    }
  } else {
    const int w = rightBorder_->Width();
    int hb = 0;
    TBitmap left, bottom;
    if (fileTheme_) {
      fileTheme_->GetBitmap(45, &left);
      fileTheme_->GetBitmap(46, &bottom);
    }
    // The bottom picture takes the full width, and the side pictures stop at H - hb so that they
    // do not cover it. Without a bottom picture hb is 0 and the sides reach the lower edge.
    if (!bottom.Empty()) {
      hb = bottom.Height();
      DrawSlicedBitmap(&bottom, &canvas, Rect(0, H - hb, W, H), true, false);
    }
    if (!left.Empty()) canvas.StretchDraw(Rect(0, T, w, H - hb), &left);
    canvas.StretchDraw(Rect(W - w, T, W, H - hb), rightBorder_.get());
    // One-pixel lines in the form's colour close the gap between the pictures and the client area:
    // with a border of 4, the left one covers column 4. Beside the menu bar they are painted over
    // in its colour.
    FillDC(dc, Rect(w, T, w + 1, H - hb), Color());
    FillDC(dc, Rect(w + 1, H - hb - 1, W - w - 1, H - hb), Color());
    FillDC(dc, Rect(W - w - 1, T, W - w, H - hb), Color());
    if (menuVisible) {
      FillDC(dc, Rect(w, T, w + 1, T + menuH + 3), menuColor);
      FillDC(dc, Rect(W - w - 1, T + 3, W - w, T + menuH + 3), menuColor);
    }
    if (barVisible && titleBar_->HasThreeSections()) {
      TGraphic* p0 = sectionPicture(0);
      TGraphic* p1 = sectionPicture(1);
      TGraphic* p2 = sectionPicture(2);
      const int w0 = p0 ? p0->Width() : 0, w1 = p1 ? p1->Width() : 0;
      TBitmap piece;
      piece.SetSize(w + 2, p0 ? p0->Height() : 0);
      if (p0) piece.Canvas()->Draw(0, 0, p0);
      canvas.Draw(0, 0, &piece);
      if (p1) {
        if (w1 < piece.Width())
          piece.Canvas()->StretchDraw(Rect(0, 0, piece.Width(), piece.Height()), p1);
        else
          piece.Canvas()->Draw(piece.Width() - w1, 0, p1);
      }
      canvas.Draw(W - (w + 2), 0, &piece);
      TBitmap strip;
      // This strip starts at x = w. With W = 200, w = 4 and w1 = 10 it is 192 wide and right is
      // 192 + 4 - 10 = 186, which is 190 in the window, so the right end again finishes at 200.
      strip.SetSize(W - 2 * w, 3);
      if (p0) strip.Canvas()->Draw(1 - w, 0, p0);
      const int right = (W - 2 * w) + w - w1;
      if (p1) strip.Canvas()->Draw(right, 0, p1);
      if (p2) strip.Canvas()->StretchDraw(Rect(w0 - w, 0, right, p2->Height()), p2);
      canvas.Draw(w, 0, &strip);
    } else {
      FillDC(dc, Rect(w, 0, W - w, 3), menuBar_ ? menuColor : Color());
    }
  }
  // The canvas lets go of the DC before it is released, so it does not keep a handle that is no
  // longer its to use.
  canvas.SetHandle(nullptr);
  win::ReleaseDC(h, dc);
}

void TstyForm::UpdateRegion() {
  if (!form_ || destroying_ || !form_->HandleAllocated() || ComponentState().Contains(csDesigning)) return;
  const int W = form_->Width(), H = form_->Height();
  // The top and bottom corners can have different radii, and one rounded region has a single
  // radius, so two halves are shaped separately and joined at half the height.
  const int a = H / 2;
  const int r = std::max(0, RoundCorner());
  const int rb = std::max(0, RoundCornerBottom());
  auto unite = [](win::HRGN into, win::HRGN part) {
    // Each part is merged and then deleted here, so callers pass a fresh region and must not use
    // it again.
    win::CombineRgn(into, into, part, win::RGN_OR);
    win::DeleteObject(part);
  };
  win::HRGN upper = win::CreateRoundRectRgn(0, 0, W + 1, a + 1, r, r);
  // Fills the corners that are rounded where the halves meet. For H = 300 and r = 11, a is 150 and
  // the left patch covers 0 to 22 across and 128 to 150 down.
  unite(upper, win::CreateRectRgn(0, a - 2 * r, 2 * r, a));
  unite(upper, win::CreateRectRgn(W - 2 * r, a - 2 * r, W, a));
  win::HRGN lower = win::CreateRoundRectRgn(0, a, W + 1, H + 1, rb, rb);
  unite(lower, win::CreateRectRgn(0, a, 2 * rb, a + 2 * rb));
  unite(lower, win::CreateRectRgn(W - 2 * rb, a, W, a + 2 * rb));
  unite(upper, lower);
  // From here the system owns the region, so it is not deleted as the parts were.
  win::SetWindowRgn(form_->Handle(), upper, win::TRUE);
}

// ---- the dressed form's messages

bool TstyForm::IsMenuShortCut(win::WPARAM key) {
  // The application hook sees keys meant for other windows as well, so the shortcut counts only
  // while this form is the active one.
  if (!menu_ || !form_ || !IsFormActive(form_) || !form_->Active()) return false;
  TShiftState shift;
  // A negative value means the high bit is set, that is, the key is down.
  if (win::GetKeyState(win::VK_SHIFT) < 0) shift.Include(ssShift);
  if (win::GetKeyState(win::VK_CONTROL) < 0) shift.Include(ssCtrl);
  if (win::GetKeyState(win::VK_MENU) < 0) shift.Include(ssAlt);
  return menu_->IsShortCut(ShortCut(static_cast<uint16_t>(key), shift));
}

void TstyForm::FormWndProc(TMessage& m) {
  if (destroying_) {
    oldWindowProc_(m);
    return;
  }
  switch (m.Msg) {
    case win::WM_NCCALCSIZE:
      if (m.WParam) {
        auto* p = reinterpret_cast<win::NCCALCSIZE_PARAMS*>(m.LParam);
        const win::RECT w = p->rgrc[0];
        // The rectangle is narrowed before the old procedure runs, which then takes its own frame
        // off what is left. A side picture 6 wide moves the left edge in by 4, and a bottom
        // picture 10 high raises the lower edge by 8.
        win::RECT c{w.left, w.top, w.right, w.bottom - bottomBorderHeight_ + 2};
        if (rightBorder_) c.left = w.left + rightBorder_->Width() - 2, c.right = w.right - rightBorder_->Width() + 2;
        p->rgrc[0] = c;
        p->rgrc[1] = c;
        m.Result = win::WVR_VALIDRECTS;
      } else {
        m.Result = 0;
      }
      break;
    case styFrameBorderWidthMessage: m.Result = RightBorderWidth(); return;
    case win::WM_GETMINMAXINFO: {
      // The old procedure fills in its limits first, and the form's minimum then only raises them;
      // a larger limit stays.
      oldWindowProc_(m);
      auto* info = reinterpret_cast<win::MINMAXINFO*>(m.LParam);
      info->ptMinTrackSize.x = std::max<win::LONG>(info->ptMinTrackSize.x, formMinWidth_);
      info->ptMinTrackSize.y = std::max<win::LONG>(info->ptMinTrackSize.y, formMinHeight_);
      return;
    }
    default: break;
  }
  // WM_NCPAINT is held back because the system would draw its own frame; the second switch passes
  // it on for a minimised window and calls PaintFrame otherwise.
  if (m.Msg != win::WM_NCPAINT) oldWindowProc_(m);
  // Handling the message may have started the frame's release, so the flag is tested again before
  // titleBar_ and the rest are used.
  if (destroying_) return;
  switch (m.Msg) {
    case win::WM_KEYDOWN: m.Result = IsMenuShortCut(m.WParam) ? 1 : 0; break;
    // The frame shows the menu in its own bar, so the form must not show a system menu bar as
    // well.
    case win::WM_SHOWWINDOW: form_->SetMenu(nullptr); break;
    case win::WM_ACTIVATE:
      if (titleBar_) titleBar_->SetFormActive(win::LOWORD(m.WParam) != win::WA_INACTIVE);
      break;
    case win::WM_MDIACTIVATE: {
      // Both the document losing and the one gaining activation get this message; LParam names the
      // one that gains it.
      const bool activated = reinterpret_cast<win::HWND>(m.LParam) == form_->Handle();
      if (activated)
        if (const win::HWND client = MDIClient()) win::SendMessage(client, win::WM_MDIREFRESHMENU, 0, 0);
      if (titleBar_) titleBar_->SetFormActive(activated);
      break;
    }
    case win::WM_DESTROY: DocumentGoing(); break;
    case win::WM_NCPAINT:
      if (win::IsIconic(form_->Handle()))
        oldWindowProc_(m);
      else
        PaintFrame();
      break;
    case win::WM_SIZE: {
      const bool document = form_->FormStyle() == fsMDIChild;
      const bool maximized = form_->WindowState() == wsMaximized || (document && win::IsZoomed(form_->Handle()));
      if (createdMaximized_) {
        // A form created maximised has no earlier size to return to, so the first time it leaves
        // that state it gets the bounds recorded by the constructor.
        if (!maximized) {
          form_->SetBoundsRect(createBounds_);
          createdMaximized_ = false;
        } else {
          if (++g_maximizedCreationCount == 2) form_->SetWindowState(wsMaximized);
          g_documentScrolled = true;
        }
      }
      // A maximised top-level form is put into the frame's own rectangle instead of the size the
      // system gave it; a document stays inside its client window.
      if (maximized && !document) SetControlRect(form_, StyMaximizedFormRect());
      PaintFrame();
      if (titleBar_) titleBar_->UpdateMaxButtons();
      if (document && titleBar_) DocumentSized(maximized);
      // Comes last, when the size has settled, because the shape is computed from the form's
      // current width and height.
      UpdateRegion();
      break;
    }
    default:
      for (win::UINT recheck : kRecheckCaptionMessages) {
        if (m.Msg != recheck || !form_->HandleAllocated()) continue;
        // If the caption bits are back they are removed again, and the frame is worked out anew so
        // that no system title bar appears.
        if (win::GetWindowLongA(form_->Handle(), win::GWL_STYLE) & win::WS_CAPTION) {
          RemoveCaptionStyle();
          win::SetWindowPos(form_->Handle(), nullptr, 0, 0, 0, 0, kFrameChanged);
        }
      }
      break;
  }
}

// The last document going takes its menu from the frame's line, and a
// maximised one leaves the frame's other documents unmaximised.
void TstyForm::DocumentGoing() {
  // Reached from WM_DESTROY and from Release, and it needs the window handle, so it has to run
  // while the document's window still exists.
  if (form_->FormStyle() != fsMDIChild || !Application || !form_->HandleAllocated()) return;
  const win::HWND client = MDIClient();
  if (!client) return;
  if (Application->MainForm()->MDIChildCount() == 1) win::SendMessage(client, win::WM_MDIREFRESHMENU, 0, 0);
  if (win::IsZoomed(form_->Handle()))
    win::SendMessage(client, win::WM_MDIRESTORE, reinterpret_cast<win::WPARAM>(form_->Handle()), 0);
}

win::HWND TstyForm::MDIClient() const {
  TCustomForm* main = Application ? Application->MainForm() : nullptr;
  // Null unless the main form is an MDI frame, so callers must test the result before sending to
  // it.
  return main && main->FormStyle() == fsMDIForm ? main->ClientHandle() : nullptr;
}

// A maximised document shows the frame's menu line in place of its own
// title bar: the bar hides and the content moves up into its room, and
// comes back down when the document is restored.
void TstyForm::DocumentSized(bool maximized) {
  // Three pixels of the bar's height stay behind for the band above it: a bar 26 high moves the
  // content by 23.
  const int shift = titleBar_->Height() - 3;
  const win::HWND client = MDIClient();
  const auto scroll = [this](int dy) {
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetTop(Controls(i)->Top() + dy);
  };
  if (maximized) {
    titleBar_->SetVisible(false);
    if (g_documentScrolled) return;
    scroll(-shift);
    // Set before WM_MDIMAXIMIZE is sent, because that message can bring another WM_SIZE back here;
    // the flag then stops the content from moving up twice. Restoring clears it before
    // WM_MDIRESTORE for the same reason.
    g_documentScrolled = true;
    if (client) win::SendMessage(client, win::WM_MDIMAXIMIZE, reinterpret_cast<win::WPARAM>(form_->Handle()), 0);
    return;
  }
  titleBar_->SetVisible(true);
  if (!g_documentScrolled) return;
  scroll(shift);
  g_documentScrolled = false;
  titleBar_->UpdateMaxButtons();
  if (client) win::SendMessage(client, win::WM_MDIRESTORE, reinterpret_cast<win::WPARAM>(form_->Handle()), 0);
}

void TstyForm::KeyHandler(win::MSG& msg, bool& handled) {
  // Character 32 is the space, so this is Alt+Space. The title bar's own menu opens below the bar,
  // and handled keeps the key from going any further.
  if (msg.message == win::WM_SYSCHAR && msg.wParam == 32) {
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    if (titleBar_ && titleBar_->ControlBoxMenu() && main) {
      handled = true;
      titleBar_->ControlBoxMenu()->Popup(main->Left(), main->Top() + titleBar_->Height());
    }
  } else if (msg.message == win::WM_KEYDOWN) {
    handled = IsMenuShortCut(msg.wParam);
  }
}

// ---- menu bar

TstyMenuBar::TstyMenuBar(TComponent* owner, TstyForm* frame) : TToolBar(owner), frame_(frame) {}

void TstyMenuBar::StyleSource(TstyUIStyle& style, TstyFileTheme*& theme, TstyMainMenu*& menu) const {
  menu = dynamic_cast<TstyMainMenu*>(frame_->Menu());
  // A styled menu's own look wins over the frame's; with a plain menu or none, the bar follows the
  // frame.
  style = menu ? menu->UIStyle() : frame_->UIStyle();
  theme = menu ? menu->FileTheme() : frame_->FileTheme();
}

void TstyMenuBar::DrawMenuBarBackground(TToolBar*, const TRect& rect, bool& defaultDraw) {
  TstyUIStyle style;
  TstyFileTheme* theme;
  TstyMainMenu* menu;
  StyleSource(style, theme, menu);
  TstyUIStyle builtIn;
  ResolveUIStyle(theme, style, builtIn);
  // The other styles leave defaultDraw as it came, so the toolbar paints its own background in the
  // bar's colour.
  if (style != MacOS) return;
  TBitmap bar;
  LoadStyBitmap(&bar, "MACOS_MENU_BAR");
  Canvas()->StretchDraw(rect, &bar);
  defaultDraw = false;
}

void TstyMenuBar::DrawMenuButton(TToolBar*, TToolButton* button, TCustomDrawState state, bool& defaultDraw) {
  // Each path below draws the button completely, so the toolbar's own drawing is switched off at
  // the start.
  defaultDraw = false;
  TstyUIStyle style;
  TstyFileTheme* theme;
  TstyMainMenu* menu;
  StyleSource(style, theme, menu);
  TstyUIStyle builtIn;
  const bool fromFile = ResolveUIStyle(theme, style, builtIn);
  // The theme file and the built-in styles use the same index numbers, so the drawing below need
  // not know which one supplies the colour.
  auto color = [&](int index) { return fromFile ? theme->GetColor(index) : GetStyThemeColor(builtIn, index); };
  TCanvas* c = Canvas();
  if (menu) {
    if (menu->UseSystemFont()) {
      AssignMenuFont(c->Font());
    } else {
      c->Font()->SetName(menu->FontName());
      c->Font()->SetSize(menu->FontSize());
      c->Font()->SetCharset(menu->FontCharset());
      c->Font()->SetColor(menu->FontColor());
    }
  }
  TRect r = button->BoundsRect();
  const win::UINT flags = win::DT_SINGLELINE | win::DT_VCENTER | win::DT_CENTER;
  const String caption = button->Caption();
  const bool hot = state.Contains(cdsHot) || state.Contains(cdsSelected);
  const bool pressed = state.Contains(cdsSelected);
  if (hot && style == MacOS) {
    TBitmap face;
    face.SetSize(r.right - r.left, r.bottom - r.top);
    TBitmap select;
    LoadStyBitmap(&select, "MACOS_MENU_SELECT");
    face.Canvas()->StretchDraw(Rect(0, 0, face.Width(), face.Height()), &select);
    // The off-screen bitmap has a canvas and font of its own, so the menu font is copied over
    // before its colour is changed.
    face.Canvas()->SetFont(c->Font());
    face.Canvas()->Font()->SetColor(color(20));
    face.Canvas()->Brush()->SetStyle(bsClear);
    // The two extra pixels of height lower the centred text by one: a face 22 high centres it at
    // 12 instead of 11.
    win::RECT t{0, 0, face.Width(), face.Height() + 2};
    win::DrawTextA(face.Canvas()->Handle(), caption.c_str(), -1, &t, flags);
    c->Draw(r.left, r.top, &face);
    return;
  }
  if (hot) {
    // A pressed button's highlight is 2 pixels narrower, and its text area then starts 2 pixels
    // later. For 0 to 50 the highlight covers 0 to 48 and the text is centred between 2 and 48,
    // one pixel to the right of the highlight's middle.
    if (pressed) r.right -= 2;
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(color(19));
    c->FillRect(r);
    c->Brush()->SetColor(color(18));
    c->FrameRect(r);
    if (pressed) r.left += 2;
    r.top += 2;
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(color(20));
  } else {
    c->Brush()->SetStyle(bsClear);
    r.top += 2;
    TColor font = color(22);
    if (fromFile && theme->GetColor(27) == 0x00030000) font = 0x00FFFFFF;
    // Tested last, so grey for a disabled button overrides both the style's colour and the white
    // chosen above.
    if (!button->Enabled()) font = 0x00808080;
    c->Font()->SetColor(font);
  }
  win::RECT t = r;
  win::DrawTextA(c->Handle(), caption.c_str(), -1, &t, flags);
}

}  // namespace controls
