#pragma once
// Moving skin commands around a tree of controls, and letting a container
// paint its non-windowed children over its own cached image. Skinned
// containers, the skin link and the form skin provider use these; they work
// the same whether a skin manager exists or not.
#include <cstdint>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "skins/kConst.h"

namespace skins {

// Whether a component is in the designer's hands rather than running.
bool Designing(const forms::TComponent* c);

// SendMessage(wnd, SM_SKINCMD, command in the high word, 0).
win::LRESULT SendSkinCmdToWnd(win::HWND wnd, int command);
// A windowed control gets the command by SendMessage, and only while it is
// not being destroyed and already has its window (none is made for it); a
// non-windowed control by Perform. Argument 0, LParam 0.
void SendSkinCmd(forms::TControl* control, int command);
// Hands the command straight to the control's WindowProc with LParam 0;
// true when the control set LParam to 1.
bool QuerySkinCmd(forms::TControl* control, int command);
// Sends `message` over the children of `control`: a graphic child performs
// it; a windowed child that answers SMC_ISSKINNED gets it through its
// WindowProc and passes it on itself; any other windowed child is walked
// into. Children being destroyed are skipped; an exception ends the walk.
void BroadcastSkinCommand(forms::TWinControl* control, forms::TMessage& message);
// Every windowed child not being destroyed performs SMC_PARENTPAINTED.
void NotifyChildrenPainted(forms::TWinControl* control);
// Sets ParentBackColor to the colour a child of `control` shows: what the
// control answers to SMC_GETBGCOLOR, else its Color, through ColorToRGB.
void AskBgColor(forms::TWinControl* control);
// SMC_SETFORMPAINT with argument 0 to the control and all below it.
void ResetFormPainting(forms::TControl* control);
// Paints the graphic children of `control` that `dc` shows, each over the
// control's cache image (or its own colour when it is opaque).
void PaintGraphicChildren(win::HDC dc, forms::TWinControl* control);
// Kind 0: a horizontal bar, 1: a vertical one, 3: both; other kinds false.
bool WndHasScroll(win::HWND wnd, int kind);
void GetWorkArea(forms::TRect& rect);
void ShowNoActivate(forms::TWinControl* control);
// Not null, not being created, read, loaded or destroyed, and placed on a
// parent.
bool CanRepaintControl(forms::TComponent* component);
// The first form among the owners of `component`, or null.
forms::TCustomForm* GetOwnerForm(forms::TComponent* component);
// The draw-text flags of an alignment, with tabs expanded and the text
// centred vertically.
uint32_t TextAlignFlags(forms::TControl* control, forms::TAlignment alignment);

// What a form skin provider offers the routines of this unit: its own
// handling of skin commands sent to its form. The provider of the
// form-level skinning derives from it.
class TkFormSkinHandler {
public:
  virtual ~TkFormSkinHandler() = default;
  virtual void SkinWndProc(forms::TMessage& message) = 0;
};

// Passes `message` to the first skin provider among the form's components
// that is not being destroyed; nothing when the form has none.
void SendToFormProvider(forms::TCustomForm* form, forms::TMessage& message);

inline bool IsDestroying(const forms::TComponent* c) { return c->ComponentState().Contains(forms::csDestroying); }

}  // namespace skins
