// The "COMBOBOX" window class. A combo box owns a list window of the class
// "ComboLBox" (the list box's procedure) that keeps its items: a popup it
// drops on WM_LBUTTONDOWN, or for the simple style a child always shown;
// the drop-down style also has an "EDIT" child. Both windows can be
// subclassed on their own.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/WindowState.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

namespace {

struct ComboState {
  HWND list = nullptr;
  HWND edit = nullptr;
  bool dropped = false;
  int droppedWidth = 0;
  bool syncing = false;  // the edit's text is being set to the selection
  HFONT font = nullptr;
  int selAtDrop = -1;
};

constexpr detail::WindowState<ComboState> kComboState{"VorixComboState"};

ComboState* ComboOf(HWND h) { return kComboState.Of(h); }

constexpr const char* kEditNextProp = "VorixComboEditNext";

// The combo's edit hands the keys that move in the list to the combo.
LRESULT ComboEditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto next = reinterpret_cast<WNDPROC>(GetPropA(h, kEditNextProp));
  HWND combo = GetParent(h);
  ComboState* cs = combo ? ComboOf(combo) : nullptr;
  if (cs && (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)) {
    const bool listKey =
        wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR || wParam == VK_NEXT || wParam == VK_F4;
    if ((listKey && (msg == WM_KEYDOWN || wParam != VK_F4)) ||
        (cs->dropped && (wParam == VK_RETURN || wParam == VK_ESCAPE))) {
      SendMessageA(combo, WM_KEYDOWN, wParam, lParam);
      return 0;
    }
  }
  if (msg == WM_NCDESTROY) RemovePropA(h, kEditNextProp);
  return next ? CallWindowProcA(next, h, msg, wParam, lParam) : DefWindowProcA(h, msg, wParam, lParam);
}
DWORD ComboType(HWND h) { return StyleOf(h) & 0x3; }

void ComboNotify(HWND h, int code) { NotifyFrom(GetParent(h), h, code); }

int ListCount(ComboState* cs) { return static_cast<int>(SendMessageA(cs->list, LB_GETCOUNT, 0, 0)); }
int ListSel(ComboState* cs) { return static_cast<int>(SendMessageA(cs->list, LB_GETCURSEL, 0, 0)); }

String ItemText(ComboState* cs, int i) {
  const LRESULT len = SendMessageA(cs->list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (len < 0) return String();
  String s(static_cast<size_t>(len) + 1, '\0');
  SendMessageA(cs->list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(len));
  return s;
}

// The combo's text follows its selection.
void SyncText(HWND h, ComboState* cs) {
  const int i = ListSel(cs);
  const String text = i >= 0 ? ItemText(cs, i) : String();
  if (cs->edit) {
    // Not an edit by the user: no CBN_EDITCHANGE.
    cs->syncing = true;
    SetWindowTextA(cs->edit, text.c_str());
    cs->syncing = false;
    SendMessageA(cs->edit, EM_SETSEL, 0, -1);
  } else {
    DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  InvalidateRect(h, nullptr, TRUE);
}

int ButtonWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

void CloseUp(HWND h, ComboState* cs, bool accept) {
  if (!cs->dropped) return;
  cs->dropped = false;
  ShowWindow(cs->list, SW_HIDE);
  if (GetCapture() == h) ReleaseCapture();
  if (!accept && ListSel(cs) != cs->selAtDrop) {
    SendMessageA(cs->list, LB_SETCURSEL, static_cast<WPARAM>(cs->selAtDrop), 0);
  }
  InvalidateRect(h, nullptr, TRUE);
  ComboNotify(h, CBN_CLOSEUP);
  if (!IsWindow(h)) return;
  if (accept && ListSel(cs) != cs->selAtDrop) {
    SyncText(h, cs);
    ComboNotify(h, CBN_SELCHANGE);
  }
}

void DropDown(HWND h, ComboState* cs) {
  if (cs->dropped || ComboType(h) == CBS_SIMPLE) return;
  // Placed first at eight rows under the combo; whoever hears CBN_DROPDOWN
  // may size it again before it shows.
  RECT wr;
  GetWindowRect(h, &wr);
  const int ih = static_cast<int>(SendMessageA(cs->list, LB_GETITEMHEIGHT, 0, 0));
  const int rows = std::clamp(ListCount(cs), 1, 8);
  const int width = std::max<int>(cs->droppedWidth, wr.right - wr.left);
  SetWindowPos(cs->list, HWND_TOPMOST, wr.left, wr.bottom, width, rows * ih + 2, SWP_NOACTIVATE);
  ComboNotify(h, CBN_DROPDOWN);
  if (!IsWindow(h)) return;
  cs->selAtDrop = ListSel(cs);
  cs->dropped = true;
  SendMessageA(cs->list, LB_SETTOPINDEX, static_cast<WPARAM>(std::max(0, cs->selAtDrop)), 0);
  SetWindowPos(cs->list, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetCapture(h);
  InvalidateRect(h, nullptr, TRUE);
}

// An owner-drawn list-only combo's selection field is its parent's to draw.
void DrawSelectionField(HWND h, const ComboState* cs, HDC dc, int i, const RECT& field, UINT state) {
  DRAWITEMSTRUCT dis;
  dis.CtlType = ODT_COMBOBOX;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
  dis.itemID = static_cast<UINT>(i);
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = state;
  dis.hwndItem = h;
  dis.hDC = dc;
  dis.rcItem = field;
  dis.itemData = i >= 0 ? static_cast<ULONG_PTR>(SendMessageA(cs->list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)) : 0;
  SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void PaintCombo(HWND h, HDC dc) {
  ComboState* cs = ComboOf(h);
  RECT r;
  GetClientRect(h, &r);
  const bool enabled = IsWindowEnabled(h);
  if (ComboType(h) == CBS_SIMPLE) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  RECT button{r.right - ButtonWidth(), r.top, r.right, r.bottom};
  DrawFrameControl(dc, &button, DFC_SCROLL,
                   DFCS_SCROLLCOMBOBOX | (cs->dropped ? DFCS_PUSHED | DFCS_FLAT : 0) | (enabled ? 0 : DFCS_INACTIVE));
  if (cs->edit) return;
  RECT face{r.left, r.top, button.left, r.bottom};
  HBRUSH bg = reinterpret_cast<HBRUSH>(
      SendMessageA(GetParent(h), WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
  FillRect(dc, &face, bg ? bg : GetSysColorBrush(COLOR_WINDOW));
  const bool focused = GetFocus() == h;
  RECT sel{face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
  if (focused && !cs->dropped) FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
  HGDIOBJ old = SelectObject(dc, FontOrDefault(cs->font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!enabled                  ? COLOR_GRAYTEXT
                               : focused && !cs->dropped ? COLOR_HIGHLIGHTTEXT
                                                         : COLOR_WINDOWTEXT));
  const int i = ListSel(cs);
  if (StyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    SelectObject(dc, old);
    const UINT state =
        ODS_COMBOBOXEDIT | (focused && !cs->dropped ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    DrawSelectionField(h, cs, dc, i, sel, state);
    return;
  }
  const String text = i >= 0 ? ItemText(cs, i) : String();
  RECT tr{sel.left + 2, sel.top, sel.right, sel.bottom};
  DrawTextA(dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (focused && !cs->dropped) DrawFocusRect(dc, &sel);
  SelectObject(dc, old);
}

void LayoutCombo(HWND h, ComboState* cs) {
  RECT r;
  GetClientRect(h, &r);
  const int editH = WindowFontHeight(h, cs->font) + 6;
  if (cs->edit) {
    const int right = ComboType(h) == CBS_SIMPLE ? r.right : r.right - ButtonWidth();
    MoveWindow(cs->edit, 1, 1, std::max(0, right - 2), std::max(0, std::min<int>(editH, r.bottom) - 2), TRUE);
  }
  if (ComboType(h) == CBS_SIMPLE) MoveWindow(cs->list, 0, editH, r.right, std::max<int>(0, r.bottom - editH), TRUE);
}

// ---- the combo's procedure: one handler per message or family of messages ----

// What the combo forwards to its list unchanged.
constexpr std::pair<UINT, UINT> kToList[] = {
    {CB_ADDSTRING, LB_ADDSTRING},       {CB_INSERTSTRING, LB_INSERTSTRING}, {CB_DELETESTRING, LB_DELETESTRING},
    {CB_RESETCONTENT, LB_RESETCONTENT}, {CB_GETCOUNT, LB_GETCOUNT},         {CB_GETLBTEXT, LB_GETTEXT},
    {CB_GETLBTEXTLEN, LB_GETTEXTLEN},   {CB_GETCURSEL, LB_GETCURSEL},       {CB_GETITEMDATA, LB_GETITEMDATA},
    {CB_SETITEMDATA, LB_SETITEMDATA},   {CB_FINDSTRING, LB_FINDSTRING},     {CB_FINDSTRINGEXACT, LB_FINDSTRINGEXACT},
    {CB_GETTOPINDEX, LB_GETTOPINDEX},   {CB_SETTOPINDEX, LB_SETTOPINDEX}};

LRESULT ComboToList(HWND, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  for (const auto& [cb, lb] : kToList)
    if (msg == cb) return SendMessageA(cs->list, lb, wParam, lParam);
  return CB_ERR;
}

// The list is a child of a simple combo and a popup of the others; all but
// the list-only kind type into an edit of their own.
LRESULT ComboCreate(HWND h, ComboState* cs, UINT, WPARAM, LPARAM) {
  const DWORD style = StyleOf(h);
  const DWORD type = style & 0x3;
  // The combo's owner-draw bits are the list's own.
  const DWORD listSort = ((style & CBS_SORT) ? LBS_SORT : 0) | (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) |
                         ((style & CBS_HASSTRINGS) ? LBS_HASSTRINGS : 0);
  if (type == CBS_SIMPLE) {
    cs->list = CreateWindowExA(WS_EX_CLIENTEDGE, "ComboLBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | listSort, 0, 0,
                               10, 10, h, nullptr, nullptr, reinterpret_cast<void*>(1));
  } else {
    cs->list = CreateWindowExA(WS_EX_TOOLWINDOW, "ComboLBox", "", WS_POPUP | WS_BORDER | WS_VSCROLL | listSort, 0, 0,
                               10, 10, h, nullptr, nullptr, reinterpret_cast<void*>(1));
  }
  SetListNotifyWindow(cs->list, h);
  if (type != CBS_DROPDOWNLIST)
    cs->edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10, h,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(1001)), nullptr, nullptr);
  if (cs->edit) {
    SetPropA(cs->edit, kEditNextProp, reinterpret_cast<HANDLE>(GetWindowLongA(cs->edit, GWL_WNDPROC)));
    SetWindowLongA(cs->edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboEditProc));
  }
  LayoutCombo(h, cs);
  return 0;
}

// A popup list is no child: it goes with the combo by hand.
LRESULT ComboDestroy(HWND h, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (cs->list && IsWindow(cs->list)) DestroyWindow(cs->list);
  cs->list = nullptr;
  return DefWindowProcA(h, msg, wParam, lParam);
}

LRESULT ComboSize(HWND h, ComboState* cs, UINT, WPARAM, LPARAM) {
  LayoutCombo(h, cs);
  return 0;
}

LRESULT ComboSetFont(HWND h, ComboState* cs, UINT, WPARAM wParam, LPARAM lParam) {
  cs->font = reinterpret_cast<HFONT>(wParam);
  SendMessageA(cs->list, WM_SETFONT, wParam, lParam);
  if (cs->edit) SendMessageA(cs->edit, WM_SETFONT, wParam, lParam);
  LayoutCombo(h, cs);
  InvalidateRect(h, nullptr, TRUE);
  return 0;
}

LRESULT ComboGetFont(HWND, ComboState* cs, UINT, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(cs->font); }

// The open list takes every key, Enter and Escape included.
LRESULT ComboDlgCode(HWND, ComboState* cs, UINT, WPARAM, LPARAM) {
  return DLGC_WANTARROWS | DLGC_WANTCHARS | (cs->dropped ? DLGC_WANTALLKEYS : 0);
}

// The edit's text; a list-only combo shows an item, so the text selects
// the one it names.
LRESULT ComboSetText(HWND h, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (cs->edit) return SendMessageA(cs->edit, msg, wParam, lParam);
  const int i = static_cast<int>(SendMessageA(cs->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam));
  SendMessageA(cs->list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
  SyncText(h, cs);
  return i >= 0 ? TRUE : CB_ERR;
}

LRESULT ComboGetText(HWND h, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (cs->edit) return SendMessageA(cs->edit, msg, wParam, lParam);
  return DefWindowProcA(h, msg, wParam, lParam);
}

LRESULT ComboSetCurSel(HWND h, ComboState* cs, UINT, WPARAM wParam, LPARAM) {
  const LRESULT r = SendMessageA(cs->list, LB_SETCURSEL, wParam, 0);
  SyncText(h, cs);
  return r;
}

LRESULT ComboSelectString(HWND h, ComboState* cs, UINT, WPARAM wParam, LPARAM lParam) {
  const LRESULT r = SendMessageA(cs->list, LB_SELECTSTRING, wParam, lParam);
  if (r >= 0) SyncText(h, cs);
  return r;
}

LRESULT ComboShowDropDown(HWND h, ComboState* cs, UINT, WPARAM wParam, LPARAM) {
  if (wParam)
    DropDown(h, cs);
  else
    CloseUp(h, cs, false);
  return TRUE;
}

LRESULT ComboGetDroppedState(HWND, ComboState* cs, UINT, WPARAM, LPARAM) { return cs->dropped ? TRUE : FALSE; }

LRESULT ComboSetDroppedWidth(HWND, ComboState* cs, UINT, WPARAM wParam, LPARAM) {
  cs->droppedWidth = static_cast<int>(wParam);
  return cs->droppedWidth;
}

// Never narrower than the combo.
LRESULT ComboGetDroppedWidth(HWND h, ComboState* cs, UINT, WPARAM, LPARAM) {
  RECT wr;
  GetWindowRect(h, &wr);
  return std::max<int>(cs->droppedWidth, wr.right - wr.left);
}

// The list's rows; -1 (the selection field) answers for them too.
LRESULT ComboItemHeight(HWND, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  const WPARAM row = static_cast<intptr_t>(wParam) < 0 ? 0 : wParam;
  if (msg == CB_GETITEMHEIGHT) return SendMessageA(cs->list, LB_GETITEMHEIGHT, row, 0);
  return SendMessageA(cs->list, LB_SETITEMHEIGHT, row, lParam);
}

LRESULT ComboGetInfo(HWND h, ComboState* cs, UINT, WPARAM, LPARAM lParam) {
  auto* info = reinterpret_cast<COMBOBOXINFO*>(lParam);
  if (!info) return FALSE;
  RECT r;
  GetClientRect(h, &r);
  const bool simple = ComboType(h) == CBS_SIMPLE;
  info->hwndCombo = h;
  info->hwndItem = cs->edit;
  info->hwndList = cs->list;
  info->rcButton = simple ? RECT{0, 0, 0, 0} : RECT{r.right - ButtonWidth(), r.top, r.right, r.bottom};
  info->stateButton = simple ? STATE_SYSTEM_INVISIBLE : cs->dropped ? STATE_SYSTEM_PRESSED : 0;
  if (cs->edit) {
    GetWindowRect(cs->edit, &info->rcItem);
    MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&info->rcItem), 2);
  } else {
    info->rcItem = RECT{r.left + 1, r.top + 1, info->rcButton.left - 1, r.bottom - 1};
  }
  return TRUE;
}

LRESULT ComboGetDroppedControlRect(HWND, ComboState* cs, UINT, WPARAM, LPARAM lParam) {
  if (!lParam) return FALSE;
  GetWindowRect(cs->list, reinterpret_cast<RECT*>(lParam));
  return TRUE;
}

// The edit's limit and selection; a list-only combo has neither.
LRESULT ComboLimitText(HWND, ComboState* cs, UINT, WPARAM wParam, LPARAM) {
  if (cs->edit) SendMessageA(cs->edit, EM_LIMITTEXT, wParam, 0);
  return cs->edit ? TRUE : CB_ERR;
}

LRESULT ComboGetEditSel(HWND, ComboState* cs, UINT, WPARAM wParam, LPARAM lParam) {
  return cs->edit ? SendMessageA(cs->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
}

LRESULT ComboSetEditSel(HWND, ComboState* cs, UINT, WPARAM, LPARAM lParam) {
  if (!cs->edit) return CB_ERR;
  SendMessageA(cs->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))),
               static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
  return TRUE;
}

// A press while the list is open (the combo holds the capture): on the
// list's rows it reaches the list, on its scroll bar the bar, elsewhere it
// closes the list.
LRESULT PressWhileDropped(HWND h, ComboState* cs, WPARAM wParam, LPARAM lParam) {
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(h, &p);
  RECT lr;
  GetWindowRect(cs->list, &lr);
  if (p.x < lr.left || p.x >= lr.right || p.y < lr.top || p.y >= lr.bottom) {
    CloseUp(h, cs, false);
    return 0;
  }
  const LRESULT hit =
      SendMessageA(cs->list, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  if (hit != HTCLIENT) {
    // The list's scroll bar scrolls it; the list stays open, and takes
    // the capture back once the bar lets the button go.
    SendMessageA(cs->list, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit),
                 MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    if (IsWindow(h) && (cs = ComboOf(h)) && cs->dropped && GetCapture() != h) SetCapture(h);
    return 0;
  }
  ScreenToClient(cs->list, &p);
  SendMessageA(cs->list, WM_LBUTTONDOWN, wParam, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  return 0;
}

// A press on a closed combo focuses it; on the button, or anywhere on a
// list-only combo, it opens the list.
LRESULT ComboPress(HWND h, ComboState* cs, UINT, WPARAM wParam, LPARAM lParam) {
  if (cs->dropped) return PressWhileDropped(h, cs, wParam, lParam);
  if (GetFocus() != h && !(cs->edit && GetFocus() == cs->edit)) SetFocus(cs->edit ? cs->edit : h);
  cs = ComboOf(h);
  if (!cs) return 0;
  RECT r;
  GetClientRect(h, &r);
  const bool onButton = GET_X_LPARAM(lParam) >= r.right - ButtonWidth();
  if (ComboType(h) == CBS_DROPDOWNLIST || onButton) DropDown(h, cs);
  return 0;
}

// While the list is open, the pointer's moves and release over its rows
// are the list's.
LRESULT ComboPointer(HWND h, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!cs->dropped) return 0;
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(h, &p);
  // Over the rows only: the pointer on the list's scroll bar neither
  // moves the highlight nor chooses a row when the button comes up.
  if (SendMessageA(cs->list, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y))) == HTCLIENT) {
    ScreenToClient(cs->list, &p);
    SendMessageA(cs->list, msg, wParam, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  }
  return 0;
}

// The list's choice ends an open list, or on a closed one is a change of
// selection; the user's typing in the edit is an edit change.
LRESULT ComboCommand(HWND h, ComboState* cs, UINT, WPARAM wParam, LPARAM lParam) {
  const HWND from = reinterpret_cast<HWND>(lParam);
  const int code = HIWORD(wParam);
  if (from == cs->list && code == LBN_SELCHANGE) {
    if (cs->dropped) {
      ComboNotify(h, CBN_SELENDOK);
      if (IsWindow(h)) CloseUp(h, cs, true);
    } else {
      SyncText(h, cs);
      ComboNotify(h, CBN_SELCHANGE);
    }
  } else if (from == cs->edit && code == EN_CHANGE && !cs->syncing) {
    ComboNotify(h, CBN_EDITUPDATE);
    if (IsWindow(h)) ComboNotify(h, CBN_EDITCHANGE);
  }
  return 0;
}

// The list's own scroll bar borrows the capture while it is dragged.
LRESULT ComboCaptureChanged(HWND h, ComboState* cs, UINT, WPARAM, LPARAM lParam) {
  if (cs->dropped && reinterpret_cast<HWND>(lParam) != h && reinterpret_cast<HWND>(lParam) != cs->list)
    CloseUp(h, cs, false);
  return 0;
}

// The open list holds the pointer, so the wheel is the list's.
LRESULT ComboWheel(HWND h, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (cs->dropped) return SendMessageA(cs->list, msg, wParam, lParam);
  return DefWindowProcA(h, msg, wParam, lParam);
}

// A key or character the list moves its selection by; on a closed combo
// the move is a change of selection.
void MoveInList(HWND h, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int before = ListSel(cs);
  SendMessageA(cs->list, msg, wParam, lParam);
  if (!cs->dropped && ListSel(cs) != before) {
    SyncText(h, cs);
    ComboNotify(h, CBN_SELCHANGE);
  }
}

// F4 and Alt+Up/Down open and close the list; Enter and Escape close it,
// keeping the choice or not; the moving keys move in it.
LRESULT ComboKeyDown(HWND h, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  const bool alt = GetKeyState(VK_MENU) < 0;
  if (wParam == VK_F4 || (alt && (wParam == VK_DOWN || wParam == VK_UP))) {
    if (cs->dropped)
      CloseUp(h, cs, true);
    else
      DropDown(h, cs);
    return 0;
  }
  if (cs->dropped && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    CloseUp(h, cs, wParam == VK_RETURN);
    return 0;
  }
  if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_HOME || wParam == VK_END || wParam == VK_PRIOR ||
      wParam == VK_NEXT)
    MoveInList(h, cs, msg, wParam, lParam);
  return 0;
}

// A list-only combo selects by what is typed.
LRESULT ComboChar(HWND h, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!cs->edit && wParam >= 0x20) MoveInList(h, cs, msg, wParam, lParam);
  return 0;
}

LRESULT ComboSetFocus(HWND h, ComboState* cs, UINT, WPARAM, LPARAM) {
  if (cs->edit) SetFocus(cs->edit);
  InvalidateRect(h, nullptr, TRUE);
  ComboNotify(h, CBN_SETFOCUS);
  return 0;
}

LRESULT ComboKillFocus(HWND h, ComboState* cs, UINT, WPARAM, LPARAM) {
  if (cs->dropped) CloseUp(h, cs, false);
  InvalidateRect(h, nullptr, TRUE);
  ComboNotify(h, CBN_KILLFOCUS);
  return 0;
}

LRESULT ComboEnable(HWND h, ComboState* cs, UINT, WPARAM wParam, LPARAM) {
  if (cs->edit) EnableWindow(cs->edit, wParam ? TRUE : FALSE);
  InvalidateRect(h, nullptr, TRUE);
  return 0;
}

// Painting fills the whole client area itself.
LRESULT ComboEraseBackground(HWND, ComboState*, UINT, WPARAM, LPARAM) { return 1; }

LRESULT ComboPaint(HWND h, ComboState*, UINT, WPARAM wParam, LPARAM) {
  return PaintControlWindow(h, wParam, PaintCombo);
}

constexpr detail::MessageHandler<ComboState> kComboHandlers[] = {
    {CB_ADDSTRING, ComboToList},
    {CB_INSERTSTRING, ComboToList},
    {CB_DELETESTRING, ComboToList},
    {CB_RESETCONTENT, ComboToList},
    {CB_GETCOUNT, ComboToList},
    {CB_GETLBTEXT, ComboToList},
    {CB_GETLBTEXTLEN, ComboToList},
    {CB_GETCURSEL, ComboToList},
    {CB_GETITEMDATA, ComboToList},
    {CB_SETITEMDATA, ComboToList},
    {CB_FINDSTRING, ComboToList},
    {CB_FINDSTRINGEXACT, ComboToList},
    {CB_GETTOPINDEX, ComboToList},
    {CB_SETTOPINDEX, ComboToList},
    {WM_CREATE, ComboCreate},
    {WM_DESTROY, ComboDestroy},
    {WM_SIZE, ComboSize},
    {WM_SETFONT, ComboSetFont},
    {WM_GETFONT, ComboGetFont},
    {WM_GETDLGCODE, ComboDlgCode},
    {WM_SETTEXT, ComboSetText},
    {WM_GETTEXT, ComboGetText},
    {WM_GETTEXTLENGTH, ComboGetText},
    {CB_SETCURSEL, ComboSetCurSel},
    {CB_SELECTSTRING, ComboSelectString},
    {CB_SHOWDROPDOWN, ComboShowDropDown},
    {CB_GETDROPPEDSTATE, ComboGetDroppedState},
    {CB_SETDROPPEDWIDTH, ComboSetDroppedWidth},
    {CB_GETDROPPEDWIDTH, ComboGetDroppedWidth},
    {CB_GETITEMHEIGHT, ComboItemHeight},
    {CB_SETITEMHEIGHT, ComboItemHeight},
    {CB_GETCOMBOBOXINFO, ComboGetInfo},
    {CB_GETDROPPEDCONTROLRECT, ComboGetDroppedControlRect},
    {CB_LIMITTEXT, ComboLimitText},
    {CB_GETEDITSEL, ComboGetEditSel},
    {CB_SETEDITSEL, ComboSetEditSel},
    {WM_LBUTTONDOWN, ComboPress},
    {WM_LBUTTONDBLCLK, ComboPress},
    {WM_MOUSEMOVE, ComboPointer},
    {WM_LBUTTONUP, ComboPointer},
    {WM_COMMAND, ComboCommand},
    {WM_CAPTURECHANGED, ComboCaptureChanged},
    {WM_MOUSEWHEEL, ComboWheel},
    {WM_KEYDOWN, ComboKeyDown},
    {WM_CHAR, ComboChar},
    {WM_SETFOCUS, ComboSetFocus},
    {WM_KILLFOCUS, ComboKillFocus},
    {WM_ENABLE, ComboEnable},
    {WM_ERASEBKGND, ComboEraseBackground},
    {WM_PAINT, ComboPaint},
};
static_assert(detail::DistinctMessages(kComboHandlers));

LRESULT ComboMessage(HWND h, ComboState* cs, UINT msg, WPARAM wParam, LPARAM lParam) {
  return detail::HandleByTable(kComboHandlers, h, cs, msg, wParam, lParam);
}

LRESULT ComboProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  return kComboState.Run(h, msg, wParam, lParam, ComboMessage);
}

}  // namespace

HWND ComboListWindow(HWND combo) {
  ComboState* cs = ComboOf(combo);
  return cs ? cs->list : nullptr;
}
HWND ComboEditWindow(HWND combo) {
  ComboState* cs = ComboOf(combo);
  return cs ? cs->edit : nullptr;
}

void RegisterComboBoxClass() {
  WNDCLASSA cc;
  cc.style = CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW;
  cc.lpfnWndProc = &ComboProc;
  cc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
  cc.lpszClassName = "COMBOBOX";
  RegisterClassA(&cc);
}

}  // namespace forms
