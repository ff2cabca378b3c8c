#include "skins/kWndUtils.h"

#include <vector>

#include "platform/forms/ToolBar.h"
#include "platform/win/Api.h"
#include "skins/kGraphUtils.h"

namespace skins {

using namespace forms;

bool Designing(const TComponent* c) { return c->ComponentState().Contains(csDesigning); }

win::LRESULT SendSkinCmdToWnd(win::HWND wnd, int command) {
  return win::SendMessage(wnd, SM_SKINCMD, SkinCmdWParam(command), 0);
}

void SendSkinCmd(TControl* control, int command) {
  if (!control) return;
  if (auto* w = dynamic_cast<TWinControl*>(control)) {
    if (!IsDestroying(w) && w->HandleAllocated()) SendSkinCmdToWnd(w->Handle(), command);
    return;
  }
  control->Perform(SM_SKINCMD, SkinCmdWParam(command), 0);
}

bool QuerySkinCmd(TControl* control, int command) {
  if (!control || !control->WindowProc) return false;
  TMessage m{SM_SKINCMD, SkinCmdWParam(command), 0, 0};
  control->WindowProc(m);
  return m.LParam == 1;
}

void BroadcastSkinCommand(TWinControl* control, TMessage& message) {
  if (!control) return;
  try {
    // The count is read again each turn: a child may go away meanwhile.
    for (int i = 0; i < control->ControlCount(); ++i) {
      TControl* child = control->Controls(i);
      if (IsDestroying(child)) continue;
      auto* w = dynamic_cast<TWinControl*>(child);
      if (!w) {
        child->Perform(message.Msg, message.WParam, message.LParam);
      } else if (QuerySkinCmd(w, SMC_ISSKINNED)) {
        w->WindowProc(message);
      } else {
        BroadcastSkinCommand(w, message);
      }
    }
  } catch (...) {
    // A broken child ends the walk; the sender carries on.
  }
}

void NotifyChildrenPainted(TWinControl* control) {
  if (!control) return;
  try {
    for (int i = 0; i < control->ControlCount(); ++i) {
      auto* w = dynamic_cast<TWinControl*>(control->Controls(i));
      if (!w || IsDestroying(w)) continue;
      w->Perform(SM_SKINCMD, SkinCmdWParam(SMC_PARENTPAINTED), 0);
    }
  } catch (...) {
  }
}

void AskBgColor(TWinControl* control) {
  ParentBackColor = kSkinKeyColor;
  if (!control) return;
  if (!IsDestroying(control)) win::SendMessage(control->Handle(), SM_SKINCMD, SkinCmdWParam(SMC_GETBGCOLOR), 0);
  const TColor color = ParentBackColor == kSkinKeyColor ? control->Color() : ParentBackColor;
  ParentBackColor = static_cast<TColor>(ColorToRGB(color));
}

void ResetFormPainting(TControl* control) {
  if (!control) return;
  const win::WPARAM wp = SkinCmdWParam(SMC_SETFORMPAINT, 0);
  auto* w = dynamic_cast<TWinControl*>(control);
  if (w && w->HandleAllocated())
    win::SendMessage(w->Handle(), SM_SKINCMD, wp, 0);
  else
    control->Perform(SM_SKINCMD, wp, 0);
  if (w)
    for (int i = 0; i < w->ControlCount(); ++i) ResetFormPainting(w->Controls(i));
}

void PaintGraphicChildren(win::HDC dc, TWinControl* control) {
  if (!control || !(control->Visible() || Designing(control)) || control->ControlCount() == 0) return;
  if (!control->HandleAllocated()) return;
  const win::HWND wnd = control->Handle();
  win::RECT clip{};
  win::GetClipBox(dc, &clip);
  if (clip.right <= clip.left || clip.bottom <= clip.top) {
    SendSkinCmdToWnd(wnd, SMC_SETOUTSIDEPARENT);
    return;
  }
  TBgCacheRef& ref = SharedBgCacheRef();
  ref = TBgCacheRef{};
  SendSkinCmdToWnd(wnd, SMC_GETCACHE);
  if (!ref.Valid || !ref.Bitmap) return;

  std::vector<TControl*> children;
  for (int i = 0; i < control->ControlCount(); ++i) {
    TControl* c = control->Controls(i);
    if (dynamic_cast<TWinControl*>(c)) continue;
    if (!(c->Visible() || Designing(c))) continue;
    if (c->Width() + c->Height() < 1) continue;
    if (c->ControlStyle().Contains(csNoDesignVisible) || IsDestroying(c)) continue;
    // This class library's tool buttons are all push buttons, which the
    // tool bar paints itself.
    if (dynamic_cast<TToolButton*>(c)) continue;
    const win::RECT bounds = c->BoundsRect();
    if (!win::RectVisible(dc, &bounds)) continue;
    children.push_back(c);
  }
  if (children.empty()) {
    ref.Valid = false;
    return;
  }

  const win::HDC screen = win::GetDC(nullptr);
  const win::HBITMAP work = win::CreateCompatibleBitmap(screen, control->Width(), control->Height());
  const win::HDC mem = win::CreateCompatibleDC(screen);
  win::ReleaseDC(nullptr, screen);
  const win::HGDIOBJ old = win::SelectObject(mem, work);
  const win::HDC cache = ref.Bitmap->Canvas()->Handle();
  for (TControl* c : children) {
    if (c->ControlStyle().Contains(csOpaque)) {
      const win::HBRUSH brush = win::CreateSolidBrush(ColorToRGB(c->Color()));
      const win::RECT r = c->BoundsRect();
      win::FillRect(mem, &r, brush);
      win::DeleteObject(brush);
    } else {
      win::BitBlt(mem, c->Left(), c->Top(), c->Width(), c->Height(), cache, c->Left() + ref.OffsetX,
                  c->Top() + ref.OffsetY, win::SRCCOPY);
    }
  }
  for (TControl* c : children) {
    const int saved = win::SaveDC(mem);
    const win::RECT bounds = c->BoundsRect();
    if (!win::RectVisible(dc, &bounds)) SendSkinCmd(c, SMC_SETOUTSIDEPARENT);
    win::POINT origin{};
    win::OffsetViewportOrgEx(mem, c->Left(), c->Top(), &origin);
    win::IntersectClipRect(mem, 0, 0, c->Width(), c->Height());
    try {
      c->Perform(win::WM_PAINT, reinterpret_cast<win::WPARAM>(mem), 0);
    } catch (...) {
      // One child that cannot paint leaves the others painted.
    }
    win::SetViewportOrgEx(mem, origin.x, origin.y, nullptr);
    win::RestoreDC(mem, saved);
  }
  for (TControl* c : children) {
    if (static_cast<TColor>(win::GetPixel(mem, c->Left(), c->Top())) == kSkinKeyColor) continue;
    win::BitBlt(dc, c->Left(), c->Top(), c->Width(), c->Height(), mem, c->Left(), c->Top(), win::SRCCOPY);
  }
  win::SelectObject(mem, old);
  win::DeleteDC(mem);
  win::DeleteObject(work);
  ref.Valid = false;
}

bool WndHasScroll(win::HWND wnd, int kind) {
  const auto style = static_cast<win::DWORD>(win::GetWindowLong(wnd, win::GWL_STYLE));
  switch (kind) {
    case 0: return (style & win::WS_HSCROLL) != 0;
    case 1: return (style & win::WS_VSCROLL) != 0;
    case 3: return (style & win::WS_HSCROLL) && (style & win::WS_VSCROLL);
    default: return false;
  }
}

void GetWorkArea(TRect& rect) { win::SystemParametersInfo(win::SPI_GETWORKAREA, 0, &rect, 0); }

void ShowNoActivate(TWinControl* control) {
  if (!control) return;
  win::SetWindowPos(control->Handle(), nullptr, 0, 0, 0, 0,
                    win::SWP_SHOWWINDOW | win::SWP_NOACTIVATE | win::SWP_NOMOVE | win::SWP_NOSIZE);
}

bool CanRepaintControl(TComponent* component) {
  auto* control = dynamic_cast<TControl*>(component);
  if (!control) return false;
  const TControlState cs = control->ControlState();
  if (cs.Contains(csCreating) || cs.Contains(csReadingState)) return false;
  const TComponentState state = control->ComponentState();
  if (state.Contains(csLoading) || state.Contains(csDestroying)) return false;
  return control->Parent() != nullptr;
}

TCustomForm* GetOwnerForm(TComponent* component) {
  for (TComponent* c = component; c; c = c->Owner())
    if (auto* form = dynamic_cast<TCustomForm*>(c)) return form;
  return nullptr;
}

uint32_t TextAlignFlags(TControl*, TAlignment alignment) {
  uint32_t flags = win::DT_LEFT;
  if (alignment == taRightJustify)
    flags = win::DT_RIGHT;
  else if (alignment == taCenter)
    flags = win::DT_CENTER;
  // Text runs left to right here, so the control adds no reading-order
  // flags of its own.
  return flags | win::DT_EXPANDTABS | win::DT_VCENTER;
}

void SendToFormProvider(TCustomForm* form, TMessage& message) {
  if (!form) return;
  for (int i = 0; i < form->ComponentCount(); ++i) {
    TComponent* c = form->Components(i);
    auto* handler = dynamic_cast<TkFormSkinHandler*>(c);
    if (!handler || IsDestroying(c)) continue;
    handler->SkinWndProc(message);
    return;
  }
}

}  // namespace skins
