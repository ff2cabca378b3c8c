// The "BUTTON" window class: push buttons, check boxes, radio buttons and
// group boxes. Every state change goes through the window's own procedure
// as a message (BM_SETSTATE while pressed, BM_SETCHECK for the auto
// styles), so a subclass sees and may filter each one; a click is told to
// the parent only when the button is still pushed on release.
#include <algorithm>
#include <cstdint>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/WindowState.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

namespace {

struct ButtonState {
  LRESULT check = BST_UNCHECKED;
  bool pushed = false;
  bool tracking = false;  // the left button went down on us
  bool spaceDown = false;
  HFONT font = nullptr;
};

constexpr detail::WindowState<ButtonState> kButtonState{"VorixButtonState"};

ButtonState* ButtonOf(HWND hwnd) { return kButtonState.Of(hwnd); }

UINT TypeOf(HWND hwnd) { return static_cast<UINT>(GetWindowLongA(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool IsCheckType(UINT t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }
bool IsRadioType(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsPushType(UINT t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON; }

void NotifyButton(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  const int id = GetDlgCtrlID(hwnd);
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(hwnd));
}

// What a release with the button pushed does: the auto styles change their
// own check first, then the parent hears of the click.
void Clicked(HWND hwnd) {
  const UINT type = TypeOf(hwnd);
  ButtonState* st = ButtonOf(hwnd);
  if (type == BS_AUTOCHECKBOX) {
    SendMessageA(hwnd, BM_SETCHECK, st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (type == BS_AUTO3STATE) {
    SendMessageA(hwnd, BM_SETCHECK, (st->check + 1) % 3, 0);
  } else if (type == BS_AUTORADIOBUTTON) {
    SendMessageA(hwnd, BM_SETCHECK, BST_CHECKED, 0);
    HWND parent = GetParent(hwnd);
    for (HWND h = parent ? GetWindow(parent, GW_CHILD) : nullptr; h; h = GetWindow(h, GW_HWNDNEXT)) {
      if (h == hwnd || !ButtonOf(h) || TypeOf(h) != BS_AUTORADIOBUTTON) continue;
      SendMessageA(h, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
  NotifyButton(hwnd, BN_CLICKED);
}

void ReleaseButton(HWND hwnd, bool click) {
  ButtonState* st = ButtonOf(hwnd);
  const bool pushed = st->pushed;
  st->tracking = false;
  st->spaceDown = false;
  if (pushed) SendMessageA(hwnd, BM_SETSTATE, FALSE, 0);
  // The window may be gone after the state change.
  if (click && pushed && IsWindow(hwnd)) Clicked(hwnd);
}

// ---- painting: one routine per kind of button ----

// The classic look's geometry, in pixels.
constexpr int kCheckBoxSize = 13;       // the square a check box draws its mark in
constexpr int kRadioSize = 13;          // the square a radio button draws its circle in
constexpr int kMarkTextGap = 4;         // between a check box's or radio button's mark and its text
constexpr int kMarkFocusMargin = 1;     // the focus rectangle reaches this far past the text on each side
constexpr int kDefaultFrame = 1;        // the default push button's dark outline
constexpr int kPushedDefaultFrame = 1;  // the shadow a pushed default button shows instead of its edges
constexpr int kPushedTextShift = 1;     // a pushed button's text moves right and down by this
constexpr int kPushFocusInset = 4;      // the focus rectangle inside a push button's edges
constexpr int kGroupTextIndent = 8;     // a group box's caption from the box's sides
constexpr int kGroupTextMargin = 1;     // the face cleared beside the caption, breaking the frame

// What every button's paint routine starts from.
struct ButtonPaint {
  HDC dc;
  const ButtonState* st;
  RECT r;  // the client area
  UINT type;
  bool leftText;
  bool enabled;
  bool focused;
  String text;
};

// An etched frame whose top runs through the middle of the caption, which
// sits on a patch of the face near the left.
void PaintGroupBox(const ButtonPaint& p) {
  SIZE ext{};
  GetTextExtentPoint32A(p.dc, "0", 1, &ext);
  RECT frame{p.r.left, p.r.top + ext.cy / 2, p.r.right, p.r.bottom};
  DrawEdge(p.dc, &frame, EDGE_ETCHED, BF_RECT);
  if (p.text.empty()) return;
  RECT tr{kGroupTextIndent, 0, p.r.right - kGroupTextIndent, ext.cy};
  DrawTextA(p.dc, p.text.c_str(), -1, &tr, DT_SINGLELINE | DT_CALCRECT);
  RECT back{tr.left - kGroupTextMargin, tr.top, tr.right + kGroupTextMargin, tr.bottom};
  FillRect(p.dc, &back, GetSysColorBrush(COLOR_BTNFACE));
  DrawStdText(p.dc, p.text, tr, DT_SINGLELINE | DT_LEFT, p.enabled);
}

// Raised edges (sunken while pushed) around centred text; the default
// button has a dark outline, and pushed shows a flat shadow inside it.
// An owner-drawn button looks the same until its owner paints.
void PaintPushButton(const ButtonPaint& p) {
  RECT face = p.r;
  const bool isDefault = p.type == BS_DEFPUSHBUTTON;
  if (isDefault) {
    FrameRect(p.dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRectBy(face, -kDefaultFrame, -kDefaultFrame);
  }
  if (p.st->pushed && isDefault) {
    FrameRect(p.dc, &face, GetSysColorBrush(COLOR_BTNSHADOW));
    InflateRectBy(face, -kPushedDefaultFrame, -kPushedDefaultFrame);
    FillRect(p.dc, &face, GetSysColorBrush(COLOR_BTNFACE));
  } else {
    DrawFrameControl(p.dc, &face, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (p.st->pushed ? DFCS_PUSHED : 0) | (p.enabled ? 0 : DFCS_INACTIVE));
  }
  RECT tr = p.r;
  if (p.st->pushed) OffsetRectBy(tr, kPushedTextShift, kPushedTextShift);
  DrawStdText(p.dc, p.text, tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER, p.enabled);
  if (p.focused) {
    RECT fr = p.r;
    InflateRectBy(fr, -kPushFocusInset, -kPushFocusInset);
    DrawFocusRect(p.dc, &fr);
  }
}

// The frame-control state of a mark of `kind`: checked, in the third
// state (drawn as a check box's), pushed, disabled.
UINT MarkState(const ButtonPaint& p, UINT kind) {
  UINT state = kind;
  if (p.st->check == BST_INDETERMINATE)
    state = DFCS_BUTTON3STATE | DFCS_CHECKED;
  else if (p.st->check == BST_CHECKED)
    state |= DFCS_CHECKED;
  if (p.st->pushed) state |= DFCS_PUSHED;
  if (!p.enabled) state |= DFCS_INACTIVE;
  return state;
}

// A mark `size` pixels square, centred down the left side (the right with
// BS_LEFTTEXT), and its text beside it, centred too; the focus rectangle
// goes round the text.
void PaintMarkAndText(const ButtonPaint& p, int size, UINT markState) {
  const RECT& r = p.r;
  RECT br{p.leftText ? r.right - size : r.left, r.top + (r.bottom - r.top - size) / 2, 0, 0};
  br.right = br.left + size;
  br.bottom = br.top + size;
  DrawFrameControl(p.dc, &br, DFC_BUTTON, markState);
  RECT tr{p.leftText ? r.left : r.left + size + kMarkTextGap, r.top,
          p.leftText ? r.right - size - kMarkTextGap : r.right, r.bottom};
  RECT calc = tr;
  DrawTextA(p.dc, p.text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
  const int h = calc.bottom - calc.top;
  calc.top = r.top + (r.bottom - r.top - h) / 2;
  calc.bottom = calc.top + h;
  if (p.leftText) OffsetRectBy(calc, tr.right - calc.right, 0);
  DrawStdText(p.dc, p.text, calc, DT_SINGLELINE | DT_LEFT, p.enabled);
  if (p.focused && !p.text.empty()) {
    RECT fr{calc.left - kMarkFocusMargin, calc.top, std::min(calc.right + kMarkFocusMargin, r.right), calc.bottom};
    DrawFocusRect(p.dc, &fr);
  }
}

void PaintCheckBox(const ButtonPaint& p) { PaintMarkAndText(p, kCheckBoxSize, MarkState(p, DFCS_BUTTONCHECK)); }

void PaintRadioButton(const ButtonPaint& p) { PaintMarkAndText(p, kRadioSize, MarkState(p, DFCS_BUTTONRADIO)); }

// The routine for a button type; the types without a look paint nothing.
void (*PainterFor(UINT type))(const ButtonPaint&) {
  if (type == BS_GROUPBOX) return PaintGroupBox;
  if (IsPushType(type) || type == BS_OWNERDRAW) return PaintPushButton;
  if (IsCheckType(type)) return PaintCheckBox;
  if (IsRadioType(type)) return PaintRadioButton;
  return nullptr;
}

void PaintButton(HWND hwnd, HDC dc) {
  const ButtonState* st = ButtonOf(hwnd);
  const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  ButtonPaint p{dc,
                st,
                RECT{},
                style & BS_TYPEMASK,
                (style & BS_LEFTTEXT) != 0,
                IsWindowEnabled(hwnd) != FALSE,
                GetFocus() == hwnd,
                String()};
  GetClientRect(hwnd, &p.r);
  HGDIOBJ oldFont = SelectObject(dc, st->font ? static_cast<HGDIOBJ>(st->font) : GetStockObject(DEFAULT_GUI_FONT));
  char buf[512];
  const int len = GetWindowTextA(hwnd, buf, sizeof buf);
  p.text.assign(buf, static_cast<size_t>(std::max(0, len)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  if (auto paint = PainterFor(p.type)) paint(p);
  SelectObject(dc, oldFont);
}

LRESULT ButtonDlgCode(HWND hwnd, ButtonState*, UINT, WPARAM, LPARAM) {
  const UINT type = TypeOf(hwnd);
  if (type == BS_GROUPBOX) return DLGC_STATIC;
  if (IsRadioType(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
  if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
  if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
  return DLGC_BUTTON;
}

// A new caption or enabling: the default procedure's work, then a repaint.
LRESULT ButtonRedrawAfterDefault(HWND hwnd, ButtonState*, UINT msg, WPARAM wParam, LPARAM lParam) {
  const LRESULT res = DefWindowProcA(hwnd, msg, wParam, lParam);
  InvalidateRect(hwnd, nullptr, TRUE);
  return res;
}

// A group box lets the pointer through to what lies beneath it.
LRESULT ButtonHitTest(HWND hwnd, ButtonState*, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (TypeOf(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A press pushes the button and tracks the pointer until the release;
// radio and owner-drawn buttons tell a double click instead.
LRESULT ButtonDown(HWND hwnd, ButtonState* st, UINT msg, WPARAM, LPARAM) {
  if (TypeOf(hwnd) == BS_GROUPBOX) return 0;
  if (msg == WM_LBUTTONDBLCLK && (IsRadioType(TypeOf(hwnd)) || TypeOf(hwnd) == BS_OWNERDRAW)) {
    NotifyButton(hwnd, BN_DOUBLECLICKED);
    return 0;
  }
  SetCapture(hwnd);
  if (GetFocus() != hwnd) SetFocus(hwnd);
  // The focus change may have destroyed the window.
  st = ButtonOf(hwnd);
  if (!st) return 0;
  st->tracking = true;
  SendMessageA(hwnd, BM_SETSTATE, TRUE, 0);
  return 0;
}

// While tracking, the button shows pushed only with the pointer over it.
LRESULT ButtonMouseMove(HWND hwnd, ButtonState* st, UINT, WPARAM, LPARAM lParam) {
  if (!st->tracking || GetCapture() != hwnd) return 0;
  RECT r;
  GetClientRect(hwnd, &r);
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const bool inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
  if (inside != st->pushed) SendMessageA(hwnd, BM_SETSTATE, inside ? TRUE : FALSE, 0);
  return 0;
}

LRESULT ButtonUp(HWND hwnd, ButtonState* st, UINT, WPARAM, LPARAM) {
  if (!st->tracking) return 0;
  if (GetCapture() == hwnd) {
    st->tracking = false;
    ReleaseCapture();
  }
  ReleaseButton(hwnd, true);
  return 0;
}

// The capture taken away mid-press lets go without a click.
LRESULT ButtonCaptureChanged(HWND hwnd, ButtonState* st, UINT, WPARAM, LPARAM) {
  if (st->tracking) ReleaseButton(hwnd, false);
  return 0;
}

// The space bar pushes the button as the mouse does; its release clicks.
LRESULT ButtonKeyDown(HWND hwnd, ButtonState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wParam != VK_SPACE || TypeOf(hwnd) == BS_GROUPBOX) return DefWindowProcA(hwnd, msg, wParam, lParam);
  if (!st->spaceDown) {
    st->spaceDown = true;
    SendMessageA(hwnd, BM_SETSTATE, TRUE, 0);
  }
  return 0;
}

LRESULT ButtonKeyUp(HWND hwnd, ButtonState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wParam != VK_SPACE || !st->spaceDown) return DefWindowProcA(hwnd, msg, wParam, lParam);
  ReleaseButton(hwnd, true);
  return 0;
}

LRESULT ButtonSetFocus(HWND hwnd, ButtonState* st, UINT, WPARAM, LPARAM) {
  InvalidateRect(hwnd, nullptr, TRUE);
  // Arriving by the keyboard on an unchecked radio button checks it,
  // as the arrows in a group of them do.
  if (IsRadioType(TypeOf(hwnd)) && st->check != BST_CHECKED && GetKeyState(VK_LBUTTON) >= 0)
    NotifyButton(hwnd, BN_CLICKED);
  return 0;
}

// Losing the focus lets go of a press without a click.
LRESULT ButtonKillFocus(HWND hwnd, ButtonState* st, UINT, WPARAM, LPARAM) {
  if (st->tracking && GetCapture() == hwnd) ReleaseCapture();
  if (st->pushed || st->spaceDown) ReleaseButton(hwnd, false);
  InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT ButtonGetCheck(HWND, ButtonState* st, UINT, WPARAM, LPARAM) { return static_cast<LRESULT>(st->check); }

// Only check boxes and radio buttons keep a check; the third state only
// the three-state styles, the others take it as checked.
LRESULT ButtonSetCheck(HWND hwnd, ButtonState* st, UINT, WPARAM wParam, LPARAM) {
  const UINT type = TypeOf(hwnd);
  LRESULT v = static_cast<LRESULT>(wParam);
  if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
  if (v > BST_INDETERMINATE) v = BST_CHECKED;
  if (v != st->check && (IsCheckType(type) || IsRadioType(type))) {
    st->check = v;
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  return 0;
}

LRESULT ButtonGetState(HWND hwnd, ButtonState* st, UINT, WPARAM, LPARAM) {
  return static_cast<LRESULT>(st->check | (st->pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0));
}

LRESULT ButtonSetState(HWND hwnd, ButtonState* st, UINT, WPARAM wParam, LPARAM) {
  if ((wParam != 0) != st->pushed) {
    st->pushed = wParam != 0;
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  return 0;
}

// Changes the button's type, keeping its other style bits.
LRESULT ButtonSetStyle(HWND hwnd, ButtonState*, UINT, WPARAM wParam, LPARAM lParam) {
  const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK)));
  if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

// A click by code: pushed and released as by the user.
LRESULT ButtonClick(HWND hwnd, ButtonState*, UINT, WPARAM, LPARAM) {
  if (!IsWindowEnabled(hwnd)) return 0;
  SendMessageA(hwnd, BM_SETSTATE, TRUE, 0);
  if (IsWindow(hwnd)) ReleaseButton(hwnd, true);
  return 0;
}

LRESULT ButtonPaintMessage(HWND hwnd, ButtonState*, UINT, WPARAM wParam, LPARAM) {
  return PaintControlWindow(hwnd, wParam, PaintButton);
}

constexpr detail::MessageHandler<ButtonState> kButtonHandlers[] = {
    {WM_GETDLGCODE, ButtonDlgCode},
    {WM_SETFONT, SetControlFont<ButtonState>},
    {WM_GETFONT, GetControlFont<ButtonState>},
    {WM_SETTEXT, ButtonRedrawAfterDefault},
    {WM_ENABLE, ButtonRedrawAfterDefault},
    {WM_NCHITTEST, ButtonHitTest},
    {WM_LBUTTONDOWN, ButtonDown},
    {WM_LBUTTONDBLCLK, ButtonDown},
    {WM_MOUSEMOVE, ButtonMouseMove},
    {WM_LBUTTONUP, ButtonUp},
    {WM_CAPTURECHANGED, ButtonCaptureChanged},
    {WM_KEYDOWN, ButtonKeyDown},
    {WM_KEYUP, ButtonKeyUp},
    {WM_SETFOCUS, ButtonSetFocus},
    {WM_KILLFOCUS, ButtonKillFocus},
    {BM_GETCHECK, ButtonGetCheck},
    {BM_SETCHECK, ButtonSetCheck},
    {BM_GETSTATE, ButtonGetState},
    {BM_SETSTATE, ButtonSetState},
    {BM_SETSTYLE, ButtonSetStyle},
    {BM_CLICK, ButtonClick},
    {WM_ERASEBKGND, EraseButtonFace<ButtonState>},
    {WM_PAINT, ButtonPaintMessage},
};
static_assert(detail::DistinctMessages(kButtonHandlers));

LRESULT ButtonMessage(HWND hwnd, ButtonState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  return detail::HandleByTable(kButtonHandlers, hwnd, st, msg, wParam, lParam);
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return kButtonState.Run(hwnd, msg, wParam, lParam, ButtonMessage);
}

}  // namespace

void RegisterButtonClass() {
  WNDCLASSA wc;
  wc.style = CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &ButtonProc;
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = "BUTTON";
  RegisterClassA(&wc);
}

}  // namespace forms
