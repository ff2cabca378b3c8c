#include "skins/kDrawnListBox.h"

#include <algorithm>

#include "platform/forms/Forms.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"
#include "platform/win/MessageTable.h"
#include "skins/kBitmapUtils.h"
#include "skins/kLabel.h"
#include "skins/kScrollBar.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TMessage;
using forms::TRect;
using win::LPARAM;
using win::WPARAM;

namespace {

constexpr int32_t kListBoxKind = 97;
// Typed letters further apart than this start a new search.
constexpr uint32_t kAutoCompletePause = 499;

// Set by a left press on any skinned list box, cleared on release.
bool ListMouseDown = false;
// Raised while a list box brings its skinned bars in line.
bool ScrollUpdating = false;

[[noreturn]] void IndexError(int32_t index) {
  throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void AppendUtf8(String& s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void FollowBoundLabel(TkBoundLabel* label, forms::TControl* control, const TMessage& m) {
  if (!label || !label->Label()) return;
  switch (m.Msg) {
    case win::WM_SIZE:
    case win::WM_WINDOWPOSCHANGED: break;
    case forms::CM_VISIBLECHANGED: label->Label()->SetVisible(control->Visible()); break;
    case forms::CM_ENABLEDCHANGED: label->Label()->SetEnabled(control->Enabled()); break;
    default: return;
  }
  label->Place();
}

// ---- TListBoxStrings ----

int32_t TListBoxStrings::Count() const {
  return static_cast<int32_t>(win::SendMessageA(listBox_->Handle(), win::LB_GETCOUNT, 0, 0));
}

String TListBoxStrings::Get(int32_t index) const {
  if (listBox_->IsVirtual()) return listBox_->VirtualText(index);
  const auto len = win::SendMessageA(listBox_->Handle(), win::LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len == win::LB_ERR) IndexError(index);
  String s(static_cast<size_t>(len) + 1, '\0');
  const auto got = win::SendMessageA(listBox_->Handle(), win::LB_GETTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(std::clamp<win::LRESULT>(got, 0, len)));
  return s;
}

void* TListBoxStrings::GetObject(int32_t index) const {
  if (listBox_->IsVirtual()) {
    void* object = nullptr;
    if (listBox_->OnDataObject) listBox_->OnDataObject(listBox_, index, object);
    return object;
  }
  const LPARAM data = listBox_->GetItemData(index);
  if (data == win::LB_ERR) IndexError(index);
  return reinterpret_cast<void*>(data);
}

void TListBoxStrings::PutObject(int32_t index, void* object) {
  if (index == -1 || listBox_->IsVirtual()) return;
  listBox_->SetItemData(index, reinterpret_cast<LPARAM>(object));
}

void TListBoxStrings::Put(int32_t index, const String& s) {
  const int32_t current = listBox_->ItemIndex();
  const LPARAM data = listBox_->GetItemData(index);
  listBox_->SetItemData(index, 0);
  Delete(index);
  Insert(index, s);
  listBox_->SetItemData(index, data);
  listBox_->SetItemIndex(current);
}

int32_t TListBoxStrings::Add(const String& s) {
  if (listBox_->IsVirtual()) return -1;
  const auto r = win::SendMessageA(listBox_->Handle(), win::LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  if (r < 0) throw EOutOfResources("Unable to insert a line");
  return static_cast<int32_t>(r);
}

void TListBoxStrings::Insert(int32_t index, const String& s) {
  if (listBox_->IsVirtual()) return;
  const auto r = win::SendMessageA(listBox_->Handle(), win::LB_INSERTSTRING, static_cast<WPARAM>(index),
                                   reinterpret_cast<LPARAM>(s.c_str()));
  if (r < 0) throw EOutOfResources("Unable to insert a line");
}

void TListBoxStrings::Delete(int32_t index) { listBox_->DeleteString(index); }

void TListBoxStrings::Clear() { listBox_->ResetContent(); }

void TListBoxStrings::Exchange(int32_t index1, int32_t index2) {
  if (listBox_->IsVirtual()) return;
  BeginUpdate();
  try {
    const int32_t current = listBox_->ItemIndex();
    const String s1 = Get(index1), s2 = Get(index2);
    const LPARAM d1 = listBox_->GetItemData(index1), d2 = listBox_->GetItemData(index2);
    Put(index1, s2);
    Put(index2, s1);
    listBox_->SetItemData(index1, d2);
    listBox_->SetItemData(index2, d1);
    if (current == index1)
      listBox_->SetItemIndex(index2);
    else if (current == index2)
      listBox_->SetItemIndex(index1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int32_t TListBoxStrings::IndexOf(const String& s) const {
  if (listBox_->IsVirtual()) return listBox_->OnDataFind ? listBox_->OnDataFind(listBox_, s) : -1;
  return static_cast<int32_t>(win::SendMessageA(listBox_->Handle(), win::LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(s.c_str())));
}

void TListBoxStrings::Move(int32_t curIndex, int32_t newIndex) {
  if (listBox_->IsVirtual()) return;
  BeginUpdate();
  listBox_->SetMoving(true);
  try {
    if (curIndex != newIndex) {
      const String s = Get(curIndex);
      const LPARAM data = listBox_->GetItemData(curIndex);
      listBox_->SetItemData(curIndex, 0);
      Delete(curIndex);
      Insert(newIndex, s);
      listBox_->SetItemData(newIndex, data);
    }
  } catch (...) {
    listBox_->SetMoving(false);
    EndUpdate();
    throw;
  }
  listBox_->SetMoving(false);
  EndUpdate();
}

void TListBoxStrings::SetUpdateState(bool updating) {
  win::SendMessageA(listBox_->Handle(), win::WM_SETREDRAW, updating ? win::FALSE : win::TRUE, 0);
  if (!updating) listBox_->Refresh();
}

// ---- TkDrawnListBox ----

TkDrawnListBox::TkDrawnListBox(forms::TComponent* owner)
    : forms::TWinControl(owner),
      canvas_(std::make_unique<forms::TControlCanvas>(this)),
      items_(std::make_unique<TListBoxStrings>(this)) {
  forms::RegisterStdControlClasses();
  SetControlStyle(forms::TControlStyle{forms::csSetCaption, forms::csDoubleClicks});
  SetBounds(Left(), Top(), 121, 97);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(forms::clWindow);
  skinData_ = std::make_unique<TkCommonData>(this, false);
  skinData_->ControlKindCode = kListBoxKind;
  boundLabel_ = std::make_unique<TkBoundLabel>(skinData_.get());
  skinData_->AfterLoad();
}

TkDrawnListBox::~TkDrawnListBox() {
  // The bars first: the components this list owns go with the start of
  // its destruction.
  FreeSkinBar(vBar_);
  FreeSkinBar(hBar_);
  BeginDestruction();
  boundLabel_.reset();
  DestroyHandle();
  skinData_.reset();
}

void TkDrawnListBox::Loaded() {
  forms::TWinControl::Loaded();
  skinData_->AfterLoad();
  if (Skinned()) skinData_->TakeSectionColours();
  UpdateScrolls();
}

bool TkDrawnListBox::Skinned() const { return skinData_ && skinData_->IsSkinActive(true); }

String TkDrawnListBox::VirtualText(int32_t index) {
  String s;
  if (OnData) OnData(this, index, s);
  return s;
}

// ---- window ----

void TkDrawnListBox::CreateParams(forms::TCreateParams& p) {
  forms::TWinControl::CreateParams(p);
  CreateSubClass(p, "LISTBOX");
  p.Style |= win::WS_VSCROLL | win::LBS_NOTIFY;
  switch (style_) {
    case lbStandard: break;
    case lbOwnerDrawFixed: p.Style |= win::LBS_OWNERDRAWFIXED; break;
    case lbOwnerDrawVariable: p.Style |= win::LBS_OWNERDRAWVARIABLE; break;
    case lbVirtual:
    case lbVirtualOwnerDraw: p.Style |= win::LBS_OWNERDRAWFIXED; break;
  }
  p.Style |= IsVirtual() ? win::LBS_NODATA : win::LBS_HASSTRINGS;
  if (sorted_ && !IsVirtual()) p.Style |= win::LBS_SORT;
  if (multiSelect_) p.Style |= extendedSelect_ ? win::LBS_EXTENDEDSEL : win::LBS_MULTIPLESEL;
  if (!integralHeight_) p.Style |= win::LBS_NOINTEGRALHEIGHT;
  if (columns_ != 0 || scrollWidth_ > 0) p.Style |= win::WS_HSCROLL;
  if (columns_ != 0) p.Style |= win::LBS_MULTICOLUMN;
  // The sunken edge of the new-style controls stands for the border.
  if (borderStyle_ == forms::bsSingle) p.ExStyle |= win::WS_EX_CLIENTEDGE;
  if (tabWidth_ != 0) p.Style |= win::LBS_USETABSTOPS;
  if (!autoHideScroll_) p.Style |= win::LBS_DISABLENOSCROLL;
  p.WindowClass.style &= ~(win::CS_VREDRAW | win::CS_HREDRAW);
  // Every style is owner-drawn: the rows are ours to paint.
  if (!(p.Style & (win::LBS_OWNERDRAWFIXED | win::LBS_OWNERDRAWVARIABLE))) p.Style |= win::LBS_OWNERDRAWFIXED;
}

void TkDrawnListBox::CreateWnd() {
  forms::TWinControl::CreateWnd();
  const win::HWND h = Handle();
  win::SendMessageA(h, win::WM_SETFONT, reinterpret_cast<WPARAM>(Font()->Handle()), win::FALSE);
  // The fixed rows take ItemHeight, as their measuring would give them.
  if (style_ != lbOwnerDrawVariable)
    win::SendMessageA(h, win::LB_SETITEMHEIGHT, 0, win::MAKELPARAM(static_cast<win::WORD>(itemHeight_), 0));
  win::SetWindowPos(h, nullptr, Left(), Top(), Width(), Height(), win::SWP_NOACTIVATE | win::SWP_NOZORDER);
  if (tabWidth_ != 0) {
    int stop = tabWidth_;
    win::SendMessageA(h, win::LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  }
  SetColumnWidth();
  if (scrollWidth_ > 0) win::SendMessageA(h, win::LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(scrollWidth_), 0);
  if (savedCount_ != -1 || savedItems_) {
    if (IsVirtual()) SetCount(std::max(0, savedCount_));
    if (savedItems_) {
      std::unique_ptr<rtl::TStringList> saved = std::move(savedItems_);
      items_->Assign(*saved);
    }
    SetTopIndex(savedTopIndex_);
    SetItemIndex(savedItemIndex_);
    savedCount_ = -1;
  }
}

void TkDrawnListBox::DestroyWnd() {
  if (HandleAllocated() && !IsDestroying(this) && items_->Count() > 0) {
    if (IsVirtual()) {
      savedCount_ = items_->Count();
    } else {
      savedItems_ = std::make_unique<rtl::TStringList>();
      savedItems_->Assign(*items_);
    }
    savedTopIndex_ = TopIndex();
    savedItemIndex_ = ItemIndex();
  }
  forms::TWinControl::DestroyWnd();
}

void TkDrawnListBox::SetColumnWidth() {
  if (columns_ > 0 && Width() > 0 && HandleAllocated())
    win::SendMessageA(Handle(), win::LB_SETCOLUMNWIDTH,
                      static_cast<WPARAM>(std::max(1, (Width() + columns_ - 3) / columns_)), 0);
}

// ---- properties ----

void TkDrawnListBox::SetItems(const rtl::TStrings& value) {
  if (style_ == lbVirtual)
    SetStyle(lbStandard);
  else if (style_ == lbVirtualOwnerDraw)
    SetStyle(lbOwnerDrawFixed);
  items_->Assign(value);
}

void TkDrawnListBox::SetStyle(TListBoxStyle value) {
  if (style_ == value) return;
  if (value == lbVirtual || value == lbVirtualOwnerDraw) {
    items_->Clear();
    savedItems_.reset();
    sorted_ = false;
  }
  style_ = value;
  RecreateWnd();
}

void TkDrawnListBox::SetSorted(bool value) {
  if (IsVirtual() || sorted_ == value) return;
  sorted_ = value;
  RecreateWnd();
}

void TkDrawnListBox::SetMultiSelect(bool value) {
  if (multiSelect_ == value) return;
  multiSelect_ = value;
  RecreateWnd();
}

void TkDrawnListBox::SetIntegralHeight(bool value) {
  if (integralHeight_ == value) return;
  integralHeight_ = value;
  RecreateWnd();
  RequestAlign();
}

void TkDrawnListBox::SetScrollWidth(int32_t value) {
  value = std::max(0, value);
  if (scrollWidth_ == value) return;
  // The window takes a horizontal bar only when made with one.
  const bool recreate = scrollWidth_ == 0 && columns_ == 0;
  scrollWidth_ = value;
  if (!HandleAllocated()) return;
  if (recreate)
    RecreateWnd();
  else
    win::SendMessageA(Handle(), win::LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(scrollWidth_), 0);
}

void TkDrawnListBox::SetColumns(int32_t value) {
  if (columns_ == value) return;
  const bool recreate = columns_ == 0 || value == 0;
  columns_ = value;
  if (recreate)
    RecreateWnd();
  else
    SetColumnWidth();
}

void TkDrawnListBox::SetTabWidth(int32_t value) {
  value = std::max(0, value);
  if (tabWidth_ == value) return;
  tabWidth_ = value;
  RecreateWnd();
}

void TkDrawnListBox::SetBorderStyle(forms::TBorderStyle value) {
  if (borderStyle_ == value) return;
  borderStyle_ = value;
  RecreateWnd();
}

void TkDrawnListBox::SetAutoHideScroll(bool value) {
  if (autoHideScroll_ == value) return;
  autoHideScroll_ = value;
  RecreateWnd();
}

void TkDrawnListBox::SetDisabledKind(TkDisabledKind value) {
  if (disabledKind_ == value) return;
  disabledKind_ = value;
  skinData_->Invalidate();
}

int32_t TkDrawnListBox::ItemHeight() {
  if (style_ == lbStandard && HandleAllocated()) {
    win::RECT r{};
    if (win::SendMessageA(Handle(), win::LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)) != win::LB_ERR)
      return r.bottom - r.top;
  }
  return itemHeight_;
}

void TkDrawnListBox::SetItemHeight(int32_t value) {
  if (value <= 0 || itemHeight_ == value) return;
  itemHeight_ = value;
  RecreateWnd();
}

// ---- rows ----

int32_t TkDrawnListBox::GetItemIndex() {
  return static_cast<int32_t>(
      win::SendMessageA(Handle(), multiSelect_ ? win::LB_GETCARETINDEX : win::LB_GETCURSEL, 0, 0));
}

void TkDrawnListBox::SetItemIndex(int32_t value) {
  if (GetItemIndex() != value) ChangeItemIndex(value);
}

void TkDrawnListBox::ChangeItemIndex(int32_t value) {
  const int32_t previous = GetItemIndex();
  win::SendMessageA(Handle(), multiSelect_ ? win::LB_SETCARETINDEX : win::LB_SETCURSEL, static_cast<WPARAM>(value), 0);
  if (previous >= 0) RedrawRow(previous);
  const auto state = ComponentState();
  if (!state.Contains(forms::csLoading) && !state.Contains(forms::csFreeNotification)) UpdateScrolls();
}

int32_t TkDrawnListBox::TopIndex() {
  return static_cast<int32_t>(win::SendMessageA(Handle(), win::LB_GETTOPINDEX, 0, 0));
}

void TkDrawnListBox::SetTopIndex(int32_t value) {
  if (TopIndex() != value) win::SendMessageA(Handle(), win::LB_SETTOPINDEX, static_cast<WPARAM>(value), 0);
}

bool TkDrawnListBox::Selected(int32_t index) {
  const auto r = win::SendMessageA(Handle(), win::LB_GETSEL, static_cast<WPARAM>(index), 0);
  if (r == win::LB_ERR) IndexError(index);
  return r != 0;
}

void TkDrawnListBox::SetSelected(int32_t index, bool value) {
  if (multiSelect_) {
    if (win::SendMessageA(Handle(), win::LB_SETSEL, value ? win::TRUE : win::FALSE, index) == win::LB_ERR)
      IndexError(index);
  } else if (value) {
    SetItemIndex(index);
  } else {
    SetItemIndex(-1);
  }
  Repaint();
  UpdateScrolls();
}

void TkDrawnListBox::ClearSelection() {
  if (multiSelect_) {
    for (int32_t i = 0; i < items_->Count(); ++i) SetSelected(i, false);
  } else {
    SetItemIndex(-1);
  }
}

int32_t TkDrawnListBox::Count() { return IsVirtual() ? count_ : items_->Count(); }

void TkDrawnListBox::SetCount(int32_t value) {
  if (!IsVirtual()) throw rtl::Exception("Listbox (" + Name() + ") style must be virtual in order to set Count");
  const auto r = win::SendMessageA(Handle(), win::LB_SETCOUNT, static_cast<WPARAM>(value), 0);
  if (r == win::LB_ERR || r == win::LB_ERRSPACE) throw rtl::Exception("Error setting " + Name() + ".Count");
  count_ = value;
}

int32_t TkDrawnListBox::ItemAtPos(forms::TPoint pos, bool existing) {
  const TRect client = ClientRect();
  if (pos.x < client.left || pos.y < client.top || pos.x >= client.right || pos.y >= client.bottom) return -1;
  const int32_t count = items_->Count();
  for (int32_t i = std::max(0, TopIndex()); i < count; ++i) {
    win::RECT r{};
    if (win::SendMessageA(Handle(), win::LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)) ==
        win::LB_ERR)
      break;
    if (pos.x >= r.left && pos.x < r.right && pos.y >= r.top && pos.y < r.bottom) return i;
  }
  return existing ? -1 : count;
}

TRect TkDrawnListBox::RowRect(int32_t index) {
  const int32_t count = items_->Count();
  win::RECT r{};
  if (index == 0 || (index >= 0 && index < count)) {
    win::SendMessageA(Handle(), win::LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  } else if (index == count) {
    win::SendMessageA(Handle(), win::LB_GETITEMRECT, static_cast<WPARAM>(index - 1), reinterpret_cast<LPARAM>(&r));
    const int32_t h = r.bottom - r.top;
    r.top += h, r.bottom += h;
  }
  return r;
}

win::LPARAM TkDrawnListBox::GetItemData(int32_t index) {
  return win::SendMessageA(Handle(), win::LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

void TkDrawnListBox::SetItemData(int32_t index, win::LPARAM data) {
  win::SendMessageA(Handle(), win::LB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

void TkDrawnListBox::DeleteString(int32_t index) {
  win::SendMessageA(Handle(), win::LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void TkDrawnListBox::ResetContent() {
  if (IsVirtual()) return;
  win::SendMessageA(Handle(), win::LB_RESETCONTENT, 0, 0);
}

// ---- drawing ----

void TkDrawnListBox::MeasureItem(int32_t index, int32_t& height) {
  if (OnMeasureItem) OnMeasureItem(this, index, height);
}

void TkDrawnListBox::DrawItem(int32_t index, TRect rect, forms::TOwnerDrawState state) {
  if (index < 0) return;
  const bool ownerDraw = style_ == lbOwnerDrawFixed || style_ == lbOwnerDrawVariable || style_ == lbVirtualOwnerDraw;
  if (!(ownerDraw && OnDrawItem)) canvas_->FillRect(rect);
  if (OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  if (index >= Count()) return;
  const String text = IsVirtual() ? VirtualText(index) : items_->Get(index);
  const win::HDC dc = canvas_->Handle();
  win::SetBkMode(dc, win::TRANSPARENT);
  win::SetTextColor(dc, forms::ColorToRGB(canvas_->Font()->Color()));
  win::RECT r{rect.left + 2, rect.top, rect.right, rect.bottom};
  win::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
                 win::DT_SINGLELINE | win::DT_VCENTER | win::DT_NOPREFIX);
  if (state.Contains(forms::odFocused)) {
    const win::RECT f = rect;
    win::DrawFocusRect(dc, &f);
  }
}

void TkDrawnListBox::CNDrawItem(TMessage& m) {
  const auto* dis = reinterpret_cast<const win::DRAWITEMSTRUCT*>(m.LParam);
  m.Result = win::TRUE;
  if (!dis || Count() == 0) return;
  const int32_t index = static_cast<int32_t>(dis->itemID);
  const forms::TOwnerDrawState state = forms::detail::OwnerDrawStateOf(dis->itemState);
  canvas_->Lock();
  canvas_->SetPaintDC(dis->hDC);
  struct Release {
    forms::TControlCanvas* c;
    ~Release() {
      c->SetPaintDC(nullptr);
      c->Unlock();
    }
  } release{canvas_.get()};
  canvas_->SetFont(Font());
  canvas_->Brush()->SetColor(Color());
  const bool plainRows = style_ == lbStandard || style_ == lbVirtual || !OnDrawItem;
  const bool highlighted =
      index >= 0 && plainRows && ((dis->itemState & win::ODS_SELECTED) || (index == GetItemIndex() && !Focused()));
  if (highlighted) {
    canvas_->Brush()->SetColor(forms::clHighlight);
    canvas_->Font()->SetColor(forms::clHighlightText);
  } else if (!skinData_->CustomFont()) {
    canvas_->Font()->SetColor(Enabled() ? Font()->Color()
                                        : AverageTwoColors(static_cast<TColor>(forms::ColorToRGB(Font()->Color())),
                                                           static_cast<TColor>(forms::ColorToRGB(Color()))));
  }
  DrawItem(index, dis->rcItem, state);
}

void TkDrawnListBox::RedrawRow(int32_t index) {
  if (!HandleAllocated()) return;
  const win::HWND h = Handle();
  const win::HDC dc = win::GetDC(h);
  const int saved = win::SaveDC(dc);
  canvas_->Lock();
  try {
    win::DRAWITEMSTRUCT dis{};
    dis.CtlType = win::ODT_LISTBOX;
    dis.itemID = static_cast<win::UINT>(index);
    dis.itemAction = win::ODA_DRAWENTIRE;
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = RowRect(index);
    if (multiSelect_ && Selected(index)) dis.itemState |= win::ODS_SELECTED;
    if (Focused() && index == GetItemIndex()) dis.itemState |= win::ODS_SELECTED | win::ODS_FOCUS;
    Perform(forms::CN_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
  } catch (...) {
    canvas_->Unlock();
    win::RestoreDC(dc, saved);
    win::ReleaseDC(h, dc);
    throw;
  }
  canvas_->Unlock();
  win::RestoreDC(dc, saved);
  win::ReleaseDC(h, dc);
}

// ---- auto-complete ----

bool TkDrawnListBox::AutoCompleteChar(TMessage& m) {
  if (!autoComplete_) return false;
  const uint32_t now = rtl::GetTickCount();
  if (now - lastKeyTime_ > kAutoCompletePause) filter_.clear();
  lastKeyTime_ = now;
  const uint32_t unit = static_cast<uint32_t>(m.WParam & 0xFFFF);
  const bool trail = unit >= 0xDC00 && unit <= 0xDFFF;
  if (!trail) pendingLead_ = 0;
  if (unit == 8) {
    // A whole character goes: its continuation bytes, then its first.
    while (!filter_.empty() && IsContinuation(filter_.back())) filter_.pop_back();
    if (!filter_.empty()) filter_.pop_back();
  } else if (unit >= 0xD800 && unit <= 0xDBFF) {
    // The first half of a character beyond the basic plane: its second
    // half is the next character in the queue, or, typed but not yet
    // translated, the next one to come.
    win::MSG next{};
    if (!win::PeekMessageW(&next, Handle(), win::WM_CHAR, win::WM_CHAR, win::PM_REMOVE)) {
      pendingLead_ = unit;
      return true;
    }
    const uint32_t low = static_cast<uint32_t>(next.wParam & 0xFFFF);
    if (low >= 0xDC00 && low <= 0xDFFF) AppendUtf8(filter_, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (pendingLead_) AppendUtf8(filter_, 0x10000 + ((pendingLead_ - 0xD800) << 10) + (unit - 0xDC00));
  } else {
    AppendUtf8(filter_, unit);
  }
  if (trail) pendingLead_ = 0;
  if (filter_.empty()) {
    SetItemIndex(0);
    Click();
  } else {
    int32_t found;
    if (IsVirtual()) {
      found = OnDataFind ? OnDataFind(this, filter_) : -1;
    } else {
      found = static_cast<int32_t>(win::SendMessageA(Handle(), win::LB_FINDSTRING, static_cast<WPARAM>(-1),
                                                     reinterpret_cast<LPARAM>(filter_.c_str())));
    }
    if (found >= 0) {
      if (multiSelect_) {
        win::SendMessageA(Handle(), win::LB_SETSEL, win::FALSE, -1);
        win::SendMessageA(Handle(), win::LB_SELITEMRANGE, win::TRUE,
                          win::MAKELPARAM(static_cast<win::WORD>(found), static_cast<win::WORD>(found)));
      }
      SetItemIndex(found);
      Click();
    }
  }
  return unit != 8 && unit != 13 && unit != 27;
}

// ---- skinned scroll bars ----

TkScrollBar* TkDrawnListBox::MakeSkinBar(bool vertical) {
  auto* bar = new TkScrollBar(this);
  bar->SkinData()->SetSkinManager(skinData_->OwnSkinManager());
  bar->SetVisible(false);
  bar->SetParent(Parent());
  bar->SetName(Name() + (vertical ? "VSBar" : "HSBar"));
  bar->SetLinkedControl(this);
  bar->OnLinkChange = [this, bar](forms::TWinControl*) { SkinBarMoved(bar); };
  bar->SetTabStop(false);
  bar->SetKind(vertical ? forms::sbVertical : forms::sbHorizontal);
  return bar;
}

void TkDrawnListBox::Notification(forms::TComponent* component, forms::TOperation operation) {
  forms::TWinControl::Notification(component, operation);
  if (operation != forms::opRemove) return;
  if (component == vBar_) vBar_ = nullptr;
  if (component == hBar_) hBar_ = nullptr;
}

void TkDrawnListBox::FreeSkinBar(TkScrollBar*& bar) {
  TkScrollBar* b = bar;
  bar = nullptr;
  delete b;
}

void TkDrawnListBox::SkinBarMoved(TkScrollBar* bar) {
  scrolling_ = true;
  try {
    if (bar == vBar_) {
      SetTopIndex(bar->Position());
      if (OnVScroll) OnVScroll(this);
    } else if (HandleAllocated()) {
      win::SendMessageA(Handle(), win::WM_HSCROLL,
                        win::MAKEWPARAM(win::SB_THUMBPOSITION, static_cast<win::WORD>(bar->Position())), 0);
    }
  } catch (...) {
    scrolling_ = false;
    throw;
  }
  scrolling_ = false;
}

void TkDrawnListBox::UpdateScrolls() {
  if (!CanRepaintControl(this) || !Visible() || !HandleAllocated()) return;
  if ((vBar_ && IsDestroying(vBar_)) || (hBar_ && IsDestroying(hBar_))) return;
  struct Flag {
    bool old = ScrollUpdating;
    Flag() { ScrollUpdating = true; }
    ~Flag() { ScrollUpdating = old; }
  } flag;
  const bool skinned = Visible() && Skinned();
  // Fills a bar from the window's own bar; false when the range is
  // unusable.
  auto fill = [this](TkScrollBar* bar, int which) {
    win::SCROLLINFO si;
    si.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS | win::SIF_TRACKPOS;
    const bool ok = win::GetScrollInfo(Handle(), which, &si) && si.nMax >= si.nMin && si.nMax != 0 &&
                    si.nMax - static_cast<int>(si.nPage) + 1 != 0;
    if (!ok) {
      bar->Updating = true;
      bar->SetParams(0, 0, 1);
      bar->SetPageSize(1);
      bar->SetEnabled(false);
      bar->SetVisible(false);
      return false;
    }
    bar->Updating = true;
    bar->SetEnabled(Enabled());
    const int32_t max = std::max(1, si.nMax - static_cast<int>(si.nPage) + 1);
    const bool takeTop = which == win::SB_VERT ? !scrolling_ : (!vBar_ && !scrolling_);
    bar->SetParams(takeTop ? std::clamp(TopIndex(), si.nMin, max) : std::clamp(bar->Position(), si.nMin, max), si.nMin,
                   max);
    bar->SetPageSize(static_cast<int32_t>(si.nPage));
    bar->SetLargeChange(bar->PageSize() > 0 ? bar->PageSize() : 1);
    return true;
  };
  // Vertical.
  const int32_t rowHeight = std::max(1, ItemHeight());
  const bool wantV = skinned && WndHasScroll(Handle(), win::SB_VERT) &&
                     (!autoHideScroll_ || items_->Count() > (Height() - 6) / rowHeight);
  if (!wantV) {
    FreeSkinBar(vBar_);
    return;
  }
  if (!vBar_) vBar_ = MakeSkinBar(true);
  fill(vBar_, win::SB_VERT);
  // Horizontal.
  const bool wantH = skinned && (WndHasScroll(Handle(), win::SB_HORZ) || columns_ > 0);
  if (!wantH) {
    FreeSkinBar(hBar_);
  } else {
    if (!hBar_) hBar_ = MakeSkinBar(false);
    if (fill(hBar_, win::SB_HORZ)) hBar_->SetBounds(hBar_->Left(), hBar_->Top(), Width() - 4, hBar_->Height());
  }
  PlaceSkinBars();
}

void TkDrawnListBox::PlaceSkinBars() {
  try {
    if (vBar_) {
      vBar_->SetBounds(Left() + Width() - vBar_->Width() - 2, Top() + 2, vBar_->Width(), Height() - 4);
      ShowListScrollBar(vBar_, this);
    }
    if (hBar_) {
      hBar_->SetBounds(Left() + 2, Top() + Height() - hBar_->Height() - 2, hBar_->Width(), hBar_->Height());
      ShowListScrollBar(hBar_, this);
    }
  } catch (...) {
    // A bar that cannot be placed now is placed at the next update.
  }
}

// ---- skinned frame ----

void TkDrawnListBox::PrepareCache() {
  TkCommonData* link = skinData_.get();
  link->EnsureCacheBitmap();
  const TBgCacheRef ref = link->QueryParentImage();
  PaintControlSkin(link, ref, true, link->CacheBitmap(), forms::Point(Left(), Top()),
                   forms::Rect(0, 0, Width(), Height()), link->IsControlHot() ? 1 : 0);
  if (!Enabled()) {
    const TBgCacheRef again = link->QueryParentImage();
    PaintDisabledLook(link->CacheBitmap(), disabledKind_, this, forms::Point(Left(), Top()), again);
  }
  link->CacheStale = false;
}

void TkDrawnListBox::PaintSkinFrame() {
  if (IsDestroying(this) || !Visible() || !HandleAllocated()) return;
  TkCommonData* link = skinData_.get();
  const win::HWND h = Handle();
  const win::HDC dc = win::GetWindowDC(h);
  const int saved = win::SaveDC(dc);
  link->UpdateLock = link->PaintingSuspended();
  if (!link->UpdateLock) {
    if (link->CacheStale || !link->CacheBitmap()) PrepareCache();
    FillAllSkinCorners(link, 0);
    forms::TBitmap* cache = link->CacheBitmap();
    const win::HDC src = cache->Canvas()->Handle();
    const int w = cache->Width(), ht = cache->Height();
    win::BitBlt(dc, 0, 0, w, 2, src, 0, 0, win::SRCCOPY);
    win::BitBlt(dc, 0, 2, 2, ht - 2, src, 0, 2, win::SRCCOPY);
    win::BitBlt(dc, 2, ht - 2, w - 2, 2, src, 2, ht - 2, win::SRCCOPY);
    win::BitBlt(dc, w - 2, 2, 2, ht - 4, src, w - 2, 2, win::SRCCOPY);
  }
  win::RestoreDC(dc, saved);
  win::ReleaseDC(h, dc);
}

// ---- messages ----

void TkDrawnListBox::Dispatch(TMessage& m) {
  if (!skinData_) {
    forms::TWinControl::Dispatch(m);
    return;
  }
  switch (m.Msg) {
    case win::WM_LBUTTONDOWN: WMLButtonDown(m); return;
    case forms::CN_DRAWITEM: CNDrawItem(m); return;
    case forms::CN_MEASUREITEM: {
      auto* mis = reinterpret_cast<win::MEASUREITEMSTRUCT*>(m.LParam);
      if (!mis) return;
      int32_t height = itemHeight_;
      if (style_ == lbOwnerDrawVariable) MeasureItem(static_cast<int32_t>(mis->itemID), height);
      mis->itemHeight = static_cast<win::UINT>(std::max(1, height));
      m.Result = win::TRUE;
      return;
    }
    case forms::CN_COMMAND:
      if (win::HIWORD(m.WParam) == win::LBN_SELCHANGE) {
        // Whoever watches the list's changes hears before OnClick runs.
        Perform(forms::CM_CHANGED, 0, reinterpret_cast<win::LPARAM>(this));
        Click();
      } else if (win::HIWORD(m.WParam) == win::LBN_DBLCLK) {
        DblClick();
      }
      return;
    case forms::CM_CTL3DCHANGED:
      // The single border is the sunken client edge: a new look of the 3-D
      // edge takes a new window.
      if (borderStyle_ == forms::bsSingle) RecreateWnd();
      forms::TWinControl::Dispatch(m);
      return;
    case forms::CM_ENABLEDCHANGED:
      skinData_->CacheStale = true;
      if (Skinned() && HandleAllocated()) {
        win::SendMessageA(Handle(), win::WM_PAINT, 0, 0);
        win::SendMessageA(Handle(), win::WM_NCPAINT, 0, 0);
      }
      break;
    case forms::CM_FONTCHANGED:
      forms::TWinControl::Dispatch(m);
      if (ComponentState().Contains(forms::csLoading)) return;
      skinData_->CacheStale = true;
      if (HandleAllocated()) {
        win::SendMessageA(Handle(), win::WM_SETFONT, reinterpret_cast<WPARAM>(Font()->Handle()), win::TRUE);
        // Rows measured once keep their height through a new font.
        if (style_ != lbOwnerDrawVariable)
          win::SendMessageA(Handle(), win::LB_SETITEMHEIGHT, 0,
                            win::MAKELPARAM(static_cast<win::WORD>(itemHeight_), 0));
        Repaint();
        if (style_ == lbStandard) {
          win::RECT r{};
          if (win::SendMessageA(Handle(), win::LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)) != win::LB_ERR)
            itemHeight_ = std::max<int32_t>(1, r.bottom - r.top);
        }
      }
      return;
    default: break;
  }
  forms::TWinControl::Dispatch(m);
}

// A press on a selected row of a multiple selection drags the selection
// as it stands, before the window could change it; any other press selects
// first and drags what it selected. Shift or Ctrl on a multiple selection
// only select.
void TkDrawnListBox::WMLButtonDown(TMessage& m) {
  const forms::TShiftState shift = forms::MouseShiftState(m.WParam);
  if (DragMode() == forms::dmAutomatic && multiSelect_ &&
      (!shift.Contains(forms::ssShift) || shift.Contains(forms::ssCtrl))) {
    const int32_t row = ItemAtPos(forms::Point(win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam)), true);
    if (row >= 0 && Selected(row)) {
      BeginDrag(false);
      return;
    }
  }
  forms::TWinControl::Dispatch(m);
  if (DragMode() == forms::dmAutomatic &&
      !(multiSelect_ && (shift.Contains(forms::ssCtrl) || shift.Contains(forms::ssShift))))
    BeginDrag(false);
}

void TkDrawnListBox::DragCanceled() {
  win::POINT p;
  win::GetCursorPos(&p);
  const forms::TPoint at = ScreenToClient(p);
  TMessage m{win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(static_cast<win::WORD>(at.x), static_cast<win::WORD>(at.y)), 0};
  DefaultHandler(m);
  m.Msg = win::WM_LBUTTONUP;
  m.Result = 0;
  DefaultHandler(m);
}

// ---- the window procedure ----

// The virtual styles' text is the control's to give.
bool TkDrawnListBox::AnswerVirtualText(TMessage& m) {
  if (!IsVirtual()) return false;
  const int32_t index = static_cast<int32_t>(m.WParam);
  if (!OnData || index < 0 || index >= count_) {
    m.Result = win::LB_ERR;
    return true;
  }
  const String s = VirtualText(index);
  if (m.Msg == win::LB_GETTEXT && m.LParam)
    std::copy(s.c_str(), s.c_str() + s.size() + 1, reinterpret_cast<char*>(m.LParam));
  m.Result = static_cast<win::LRESULT>(s.size());
  return true;
}

// The typed text chooses the row; the window's own one-letter search must
// not move it again.
bool TkDrawnListBox::TypedChar(TMessage& m) {
  if (DoKeyPress(m) || AutoCompleteChar(m)) return true;
  DefaultHandler(m);
  return true;
}

bool TkDrawnListBox::SkinNew(TMessage& m) {
  skinData_->CommonSkinCmd(m);
  if (vBar_) vBar_->SetPosition(TopIndex());
  return true;
}

bool TkDrawnListBox::SkinRemoved(TMessage& m) {
  TkCommonData* link = skinData_.get();
  link->CommonSkinCmd(m);
  if (!link->CustomColor()) SetColor(forms::clWindow);
  if (!link->CustomFont()) Font()->SetColor(forms::clWindowText);
  RecreateWnd();
  UpdateScrolls();
  return true;
}

bool TkDrawnListBox::SkinRefreshed(TMessage& m) {
  TkCommonData* link = skinData_.get();
  link->CommonSkinCmd(m);
  if (Skinned()) link->TakeSectionColours();
  if (HandleAllocated()) {
    win::SendMessageA(Handle(), win::WM_ERASEBKGND, 0, 0);
    win::SendMessageA(Handle(), win::WM_NCPAINT, 0, 0);
  }
  UpdateScrolls();
  if (vBar_) vBar_->SetPosition(TopIndex());
  return true;
}

// The parent painted: a list whose painting waited for it paints its frame
// now.
bool TkDrawnListBox::SkinParentPainted(TMessage&) {
  TkCommonData* link = skinData_.get();
  if (!link->PaintingSuspended()) return false;
  link->UpdateLock = false;
  if (HandleAllocated()) win::SendMessageA(Handle(), win::WM_NCPAINT, 0, 0);
  return true;
}

bool TkDrawnListBox::SkinAskedIfSkinned(TMessage& m) {
  m.LParam = 1;
  return true;
}

// Automatic dragging starts in the list's own press handling, after the
// window has had the press, not at once as for other controls.
bool TkDrawnListBox::SkinnedPress(TMessage& m) {
  if (DragMode() != forms::dmAutomatic || Dragging() || ComponentState().Contains(forms::csDesigning)) return false;
  if (!IsControlMouseMsg(m)) {
    controlState_.Include(forms::csLButtonDown);
    Dispatch(m);
  }
  return true;
}

bool TkDrawnListBox::SkinnedNcPaint(TMessage&) {
  PaintSkinFrame();
  return true;
}

bool TkDrawnListBox::SkinnedPrint(TMessage& m) {
  forms::TWinControl::WndProc(m);
  Perform(win::WM_PAINT, m.WParam, m.LParam);
  Perform(win::WM_NCPAINT, m.WParam, m.LParam);
  return true;
}

// ---- what follows the window's own handling, skinned ----

void TkDrawnListBox::FrameMoved() {
  skinData_->CacheStale = true;
  if (HandleAllocated()) win::SendMessageA(Handle(), win::WM_NCPAINT, 0, 0);
  UpdateScrolls();
}

void TkDrawnListBox::FrameResized() {
  if (ComponentState().Contains(forms::csLoading) || ControlState().Contains(forms::csCreating)) return;
  skinData_->CacheStale = true;
  if (HandleAllocated()) win::SendMessageA(Handle(), win::WM_NCPAINT, 0, 0);
  SetColumnWidth();
  UpdateScrolls();
}

void TkDrawnListBox::RowsChanged() {
  if (Visible() && !ComponentState().Contains(forms::csLoading) && !ComponentState().Contains(forms::csReading))
    UpdateScrolls();
}

// A move with the button held may have scrolled the rows.
void TkDrawnListBox::PointerMoved() {
  if (ListMouseDown) UpdateScrolls();
}

struct TkDrawnListBox::MessageTables {
  using Entry = win::MessageEntry<MessageHandler>;
  using FollowUpEntry = win::MessageEntry<FollowUp>;
  // Before anything else, skinned or not.
  static constexpr Entry kFirst[] = {
      {win::LB_GETTEXT, &TkDrawnListBox::AnswerVirtualText},
      {win::LB_GETTEXTLEN, &TkDrawnListBox::AnswerVirtualText},
      {win::WM_CHAR, &TkDrawnListBox::TypedChar},
  };
  // The skin's commands to this manager's controls, by command.
  static constexpr Entry kSkinCommands[] = {
      {SMC_NEWSKIN, &TkDrawnListBox::SkinNew},
      {SMC_REMOVESKIN, &TkDrawnListBox::SkinRemoved},
      {SMC_REFRESH, &TkDrawnListBox::SkinRefreshed},
      {SMC_PARENTPAINTED, &TkDrawnListBox::SkinParentPainted},
      {SMC_ISSKINNED, &TkDrawnListBox::SkinAskedIfSkinned},
  };
  // Skinned, after the link's common messages, before the window's own
  // handling.
  static constexpr Entry kSkinned[] = {
      {win::WM_LBUTTONDOWN, &TkDrawnListBox::SkinnedPress},
      {win::WM_LBUTTONDBLCLK, &TkDrawnListBox::SkinnedPress},
      {win::WM_NCPAINT, &TkDrawnListBox::SkinnedNcPaint},
      {win::WM_PRINT, &TkDrawnListBox::SkinnedPrint},
  };
  // Skinned, after the window's own handling.
  static constexpr FollowUpEntry kSkinnedAfter[] = {
      {win::WM_MOVE, &TkDrawnListBox::FrameMoved},
      {win::WM_KEYDOWN, &TkDrawnListBox::UpdateScrolls},
      {win::WM_MOUSEWHEEL, &TkDrawnListBox::UpdateScrolls},
      {win::WM_SIZE, &TkDrawnListBox::FrameResized},
      {forms::CM_ENABLEDCHANGED, &TkDrawnListBox::FrameResized},
      {win::LB_ADDSTRING, &TkDrawnListBox::RowsChanged},
      {win::LB_INSERTSTRING, &TkDrawnListBox::RowsChanged},
      {win::LB_DELETESTRING, &TkDrawnListBox::RowsChanged},
      {win::WM_MOUSEMOVE, &TkDrawnListBox::PointerMoved},
  };
  static_assert(win::DistinctMessages(kFirst));
  static_assert(win::DistinctMessages(kSkinCommands));
  static_assert(win::DistinctMessages(kSkinned));
  static_assert(win::DistinctMessages(kSkinnedAfter));

  // Runs the entry of `key` in `table`; answers whether it finished the
  // message.
  template <std::size_t N>
  static bool Run(TkDrawnListBox* list, const Entry (&table)[N], win::UINT key, TMessage& m) {
    const Entry* entry = win::FindMessageEntry(table, key);
    return entry && (list->*entry->handle)(m);
  }
  template <std::size_t N>
  static void Follow(TkDrawnListBox* list, const FollowUpEntry (&table)[N], win::UINT msg) {
    if (const FollowUpEntry* entry = win::FindMessageEntry(table, msg)) (list->*entry->handle)();
  }
};

// The skinned list's messages; answers whether it finished the message.
bool TkDrawnListBox::SkinnedMessage(TMessage& m) {
  if (skinData_->HandleCommonMessage(m)) return true;
  if (MessageTables::Run(this, MessageTables::kSkinned, m.Msg, m)) return true;
  forms::TWinControl::WndProc(m);
  MessageTables::Follow(this, MessageTables::kSkinnedAfter, m.Msg);
  return false;
}

void TkDrawnListBox::WndProc(TMessage& m) {
  TkCommonData* link = skinData_.get();
  // The window's last messages come after the link has gone.
  if (!link) {
    forms::TWinControl::WndProc(m);
    return;
  }
  if (MessageTables::Run(this, MessageTables::kFirst, m.Msg, m)) return;
  // The skin's command message is registered at run time, so no table can
  // hold it.
  if (m.Msg == SM_SKINCMD && link->ForThisManager(m) &&
      MessageTables::Run(this, MessageTables::kSkinCommands, static_cast<win::UINT>(SkinCmdOf(m.WParam)), m))
    return;
  if (m.Msg == win::WM_LBUTTONDOWN)
    ListMouseDown = true;
  else if (m.Msg == win::WM_LBUTTONUP)
    ListMouseDown = false;
  if (CanRepaintControl(this) && Skinned()) {
    if (SkinnedMessage(m)) return;
  } else {
    forms::TWinControl::WndProc(m);
  }
  FollowBoundLabel(boundLabel_.get(), this, m);
}

}  // namespace skins
