// The title bar's collections (caption buttons and background sections)
// and its control-box menu.
#include "controls/sty/STYForm.h"
#include "controls/sty/STYMgr.h"
#include "controls/sty/STYPublic.h"
#include "controls/sty/STYTitleBar.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/win/Api.h"

namespace controls {

using namespace forms;

namespace {

// Slices (1-based) of the 18-slice title-button strip for the normal,
// hover and pressed pictures, by button type; the restore pictures of a
// maximize button follow.
constexpr int kSlices[6][3] = {{7, 8, 9}, {13, 14, 15}, {16, 17, 18}, {4, 5, 6}, {1, 2, 3}, {0, 0, 0}};
// Used in place of the maximize row of kSlices while the host form is maximized, in the same
// order: normal, hover, pressed.
constexpr int kRestoreSlices[3] = {10, 11, 12};
constexpr int kStripSlices = 18;

void ShowError(const char* text) { MessageDlg(text, mtError, TMsgDlgButtons{mbOK}, 0); }

}  // namespace

template <class Item>
void TstyTitleBarCollection<Item>::Clear() {
  items_.clear();
  Update();
}

// An index outside the list is ignored, without a repaint. Erasing shifts the later items down by
// one, so an index a caller has kept may name a different item afterwards.
template <class Item>
void TstyTitleBarCollection<Item>::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  Update();
}

// The setters of both item types end up here through their Changed(). It only asks for a repaint,
// and does nothing without a bar or once the bar is being destroyed, when there is no picture left
// to bring up to date.
template <class Item>
void TstyTitleBarCollection<Item>::Update() {
  if (bar_ && !bar_->ComponentState().Contains(csDestroying)) bar_->Invalidate();
}

// The template's member functions are defined in this source file, so both item types have to be
// instantiated here. Without these lines other files that call Clear, Delete or Update would not
// link.
template class TstyTitleBarCollection<TstyTitleBarButton>;
template class TstyTitleBarCollection<TstyTitleBarSection>;

void TstyTitleBarButtons::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TstyTitleBarButtons*>(source)) {
    // A control box is refused while another one is in the list, so the
    // copies start empty and the one control box arrives alone.
    Clear();
    // Add() appends, so the copies keep the order of the source list. Each item then takes over
    // its settings through its own Assign.
    for (int i = 0; i < other->Count(); ++i) Add()->Assign(other->Items(i));
    return;
  }
  TPersistent::Assign(source);
}

void TstyTitleBarSections::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TstyTitleBarSections*>(source)) {
    Clear();
    for (int i = 0; i < other->Count(); ++i) Add()->Assign(other->Items(i));
    return;
  }
  TPersistent::Assign(source);
}

// ---- buttons

TstyTitleBarButton::TstyTitleBarButton(TstyTitleBarButtons* collection)
    : collection_(collection),
      picNormal_(std::make_unique<TPicture>()),
      picMouseOn_(std::make_unique<TPicture>()),
      picMouseDown_(std::make_unique<TPicture>()) {
  // The three pictures are created in the initializer list because this call may already load
  // theme slices into them.
  SetUIStyle(DeepBlue);
}

TstyTitleBarButton::~TstyTitleBarButton() = default;

TstyTitleBar* TstyTitleBarButton::Bar() const { return collection_ ? collection_->Bar() : nullptr; }

// Searches by address, not by content, so two equal buttons still have different indexes. Returns
// -1 without a collection or while the button is not in the list.
int TstyTitleBarButton::Index() const {
  for (int i = 0; collection_ && i < collection_->Count(); ++i) {
    if (collection_->Items(i) == this) return i;
  }
  return -1;
}

void TstyTitleBarButton::Changed() {
  if (collection_) collection_->Update();
}

// The style has to be stored first, since LoadPictures reads uiStyle_ to choose the theme.
void TstyTitleBarButton::SetUIStyle(TstyUIStyle style) {
  uiStyle_ = style;
  LoadPictures();
  Changed();
}

// When another control box is found, the user gets a message and the button keeps its old type and
// pictures. Otherwise the type is stored before LoadPictures, which picks the slices by it.
void TstyTitleBarButton::SetButtonType(TstyTitleBarBtnType type) {
  if (type == styControlBox && collection_) {
    for (int i = 0; i < collection_->Count(); ++i) {
      if (collection_->Items(i)->buttonType_ == styControlBox) {
        ShowError("Sorry, only one button's ButtonType property can be \"styControlBox\"");
        return;
      }
    }
  }
  buttonType_ = type;
  LoadPictures();
  Changed();
}

void TstyTitleBarButton::SetTransparent(bool v) { transparent_ = v, Changed(); }
void TstyTitleBarButton::SetTop(int v) { top_ = v, Changed(); }
void TstyTitleBarButton::SetControlBoxMenu(TPopupMenu* menu) {
  controlBoxMenu_ = menu;
  // The menu belongs to someone else, so the bar asks to be told when it is freed.
  if (menu && Bar()) menu->FreeNotification(Bar());
  Changed();
}
void TstyTitleBarButton::SetVisible(bool v) { visible_ = v, Changed(); }
void TstyTitleBarButton::SetPicNormal(TPicture* p) { picNormal_->Assign(p), Changed(); }
void TstyTitleBarButton::SetPicMouseOn(TPicture* p) { picMouseOn_->Assign(p), Changed(); }
void TstyTitleBarButton::SetPicMouseDown(TPicture* p) { picMouseDown_->Assign(p), Changed(); }

// The pictures are copied after the type and the style, because SetButtonType and SetUIStyle
// reload theme pictures for a button that is not custom and would overwrite the copies. If the
// target's list already has a control box, SetButtonType refuses that type and the other settings
// are still copied.
void TstyTitleBarButton::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TstyTitleBarButton*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  SetVisible(other->visible_);
  SetButtonType(other->buttonType_);
  SetTransparent(other->transparent_);
  SetTop(other->top_);
  SetUIStyle(other->uiStyle_);
  picNormal_->Assign(other->picNormal_.get());
  picMouseOn_->Assign(other->picMouseOn_.get());
  picMouseDown_->Assign(other->picMouseDown_.get());
  SetControlBoxMenu(other->controlBoxMenu_);
}

// Fills the pictures, the transparency and the top offset from the theme. A custom button returns
// at once and so keeps what was set by hand; for the other types, values set earlier are replaced.
void TstyTitleBarButton::LoadPictures() {
  if (buttonType_ == styCustom) return;
  TstyTitleBar* bar = Bar();
  TstyFileTheme* theme = bar ? bar->FileTheme() : nullptr;
  TstyUIStyle builtIn;
  // Tells whether the settings come from the bar's theme file or from a built-in theme. builtIn is
  // read only in the second case, and theme only in the first.
  const bool fromFile = ResolveUIStyle(theme, uiStyle_, builtIn);
  transparent_ = fromFile ? theme->GetBool(6) : GetStyThemeFlag(builtIn, 6) != 0;
  // The button type's enum value is the row number, so the rows of kSlices must stay in the order
  // of the enum.
  const int* slices = kSlices[buttonType_];
  TPicture* pics[3] = {picNormal_.get(), picMouseOn_.get(), picMouseDown_.get()};
  for (int i = 0; i < 3; ++i) {
    if (fromFile)
      theme->GetBitmapSlice(styTitleBarButtonImage, pics[i]->Bitmap(), kStripSlices, slices[i]);
    else
      GetStyThemeBitmapSlice(builtIn, styTitleBarButtonImage, pics[i]->Bitmap(), kStripSlices, slices[i]);
  }
  top_ = fromFile ? theme->GetInt(9) : GetStyThemeInt(builtIn, 9);
  // The loop above has loaded the maximize pictures; this call replaces them with the restore
  // pictures if the form is maximized.
  if (buttonType_ == styMax) UpdateMaxPictures();
}

// Does nothing for other button types or on a bar marked Custom, whose pictures stay as they are.
// It has to run again whenever the window state changes, as Click does through the bar.
void TstyTitleBarButton::UpdateMaxPictures() {
  TstyTitleBar* bar = Bar();
  if (buttonType_ != styMax || (bar && bar->Custom())) return;
  TCustomForm* form = bar ? bar->HostForm() : nullptr;
  // Without a bar or a host form the button counts as not maximized. On a maximized form slices
  // 10, 11 and 12 become the normal, hover and pressed pictures.
  const int* slices = form && form->WindowState() == wsMaximized ? kRestoreSlices : kSlices[styMax];
  TstyFileTheme* theme = bar ? bar->FileTheme() : nullptr;
  TstyUIStyle builtIn;
  const bool fromFile = ResolveUIStyle(theme, uiStyle_, builtIn);
  TPicture* pics[3] = {picNormal_.get(), picMouseOn_.get(), picMouseDown_.get()};
  for (int i = 0; i < 3; ++i) {
    if (fromFile)
      theme->GetBitmapSlice(styTitleBarButtonImage, pics[i]->Bitmap(), kStripSlices, slices[i]);
    else
      GetStyThemeBitmapSlice(builtIn, styTitleBarButtonImage, pics[i]->Bitmap(), kStripSlices, slices[i]);
  }
  Changed();
}

TRect StyMaximizedFormRect() {
  TRect r;
  GetWorkAreaRect(r);
  // The form reaches 4 pixels past the work area at the left, top and right and stops 1 pixel
  // short at the bottom. A work area of (0, 0, 1920, 1040) gives (-4, -4, 1924, 1039).
  return Rect(r.left - 4, r.top - 4, r.right + 4, r.bottom - 1);
}

namespace {

// The application's main form is minimized by the system command, the same message its window menu
// would send. Other forms just change their window state.
void MinimizeForm(TCustomForm* form) {
  if (!form) return;
  if (Application && form == Application->MainForm())
    win::SendMessageA(form->Handle(), win::WM_SYSCOMMAND, win::SC_MINIMIZE, 0);
  else
    form->SetWindowState(wsMinimized);
}

}  // namespace

void TstyTitleBarButton::Click() {
  TstyTitleBar* bar = Bar();
  TCustomForm* form = bar ? bar->HostForm() : nullptr;
  if (!bar || !form) return;
  switch (buttonType_) {
    case styMax:
      if (form->WindowState() == wsMaximized) {
        form->SetWindowState(wsNormal);
      } else {
        form->SetWindowState(wsMaximized);
        // A bar outside a sty form has to set the maximized bounds itself, after the state change,
        // so that they replace those the change gave the form.
        if (!bar->IsInStyForm()) SetControlRect(form, StyMaximizedFormRect());
      }
      // Must follow the state change, because the pictures are chosen from the form's current
      // WindowState.
      bar->UpdateMaxButtons();
      break;
    case styMin: MinimizeForm(form); break;
    case styClose: form->Close(); break;
    case styControlBox:
      if (controlBoxMenu_) {
        // The menu opens at the bar's lower left corner. On a form that starts at x = -4, as
        // StyMaximizedFormRect places it, the position is moved to 0 to keep the menu on the
        // screen.
        TPoint p = bar->ClientToScreen(Point(0, bar->Height()));
        if (p.x < 0) p.x = 0;
        controlBoxMenu_->Popup(p.x, p.y);
      }
      break;
    default: break;
  }
}

// ---- sections

TstyTitleBarSection::TstyTitleBarSection(TstyTitleBarSections* collection)
    : collection_(collection), picture_(std::make_unique<TPicture>()) {}

TstyTitleBarSection::~TstyTitleBarSection() = default;

void TstyTitleBarSection::Changed() {
  if (collection_) collection_->Update();
}

void TstyTitleBarSection::SetAutoSize(bool v) {
  autoSize_ = v;
  if (picture_->Graphic() && !picture_->Graphic()->Empty()) width_ = picture_->Width();
  Changed();
}

void TstyTitleBarSection::SetWidth(int v) { width_ = v, Changed(); }

// A second client section is refused with a message, leaving the old alignment in place.
void TstyTitleBarSection::SetAlign(TstyTitleBarAlign v) {
  if (v == styClient && collection_) {
    for (int i = 0; i < collection_->Count(); ++i) {
      if (collection_->Items(i)->align_ == styClient) {
        ShowError("Sorry, only one section's Align property can be \"styClient\"");
        return;
      }
    }
  }
  // A client section is stretched in any case, and SetStretch holds to that as long as the
  // alignment stays. Changing to another alignment later leaves stretch_ on until it is set.
  if (v == styClient) stretch_ = true;
  align_ = v;
  Changed();
}

// The width follows the picture only with autosize on. A null picture leaves the width as it was.
void TstyTitleBarSection::SetPicture(TPicture* p) {
  picture_->Assign(p);
  if (p && autoSize_) width_ = picture_->Width();
  Changed();
}

void TstyTitleBarSection::SetStretch(bool v) {
  stretch_ = align_ == styClient ? true : v;
  Changed();
}

// Writes the fields directly, so the width is copied as it stands instead of being taken from the
// picture, and there is a single repaint at the end.
void TstyTitleBarSection::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TstyTitleBarSection*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  width_ = other->width_;
  align_ = other->align_;
  picture_->Assign(other->picture_.get());
  stretch_ = other->stretch_;
  autoSize_ = other->autoSize_;
  Changed();
}

// ---- control-box menu

TstyTitleBarPopupMenu::TstyTitleBarPopupMenu(TComponent* owner, TstyTitleBar* bar) : TstyPopupMenu(owner), bar_(bar) {
  // The captions below bring their own accelerator keys, so automatic ones are turned off.
  SetAutoHotkeys(maManual);
  // Popup enables these entries by position: 0 minimize, 1 maximize, 3 close, with the separator
  // at 2. Reordering them means changing Popup too.
  struct Entry {
    const char* caption;
    std::function<void()> action;
  } entries[] = {
      {"Mi&nimize", [this] { MinimizeForm(bar_->HostForm()); }},
      {"Ma&ximize/Restore",
       [this] {
         // Goes through the button's own Click, so the menu and the button share the same maximize
         // and restore steps, including the change of pictures.
         for (int i = 0; i < bar_->Buttons()->Count(); ++i) {
           TstyTitleBarButton* b = bar_->Buttons()->Items(i);
           if (b->Visible() && b->ButtonType() == styMax) b->Click();
         }
       }},
      {"-", nullptr},
      {"&Close",
       [this] {
         if (TCustomForm* form = bar_->HostForm()) form->Close();
       }},
  };
  for (Entry& e : entries) {
    auto* item = new TMenuItem(this);
    item->SetCaption(e.caption);
    // The action is copied into the handler because entries is a local array that is gone when the
    // constructor returns. The separator has no action and gets no handler.
    if (e.action) item->OnClick = [action = e.action](TObject*) { action(); };
    Items()->Add(item);
  }
  HookItems();
}

// The states are worked out at each opening, so buttons hidden, shown or retyped since the last
// time are taken into account. A command is enabled only if a visible button of its type exists.
void TstyTitleBarPopupMenu::Popup(int x, int y) {
  bool hasMin = false, hasMax = false, hasClose = false;
  for (int i = 0; i < bar_->Buttons()->Count(); ++i) {
    TstyTitleBarButton* b = bar_->Buttons()->Items(i);
    if (!b->Visible()) continue;
    hasMin |= b->ButtonType() == styMin;
    hasMax |= b->ButtonType() == styMax;
    hasClose |= b->ButtonType() == styClose;
  }
  Items()->Items(0)->SetEnabled(hasMin);
  Items()->Items(1)->SetEnabled(hasMax);
  Items()->Items(3)->SetEnabled(hasClose);
  TstyPopupMenu::Popup(x, y);
}

}  // namespace controls
