#pragma once
// A skinned caption bar for a borderless form: three bitmap sections behind
// a row of caption buttons laid out from the right, a control-box button
// (or the program's icon) at the left and the caption, shortened with
// "..." when it does not fit. Dragging the bar moves the form, a
// double-click maximizes or restores it. The buttons, the sections and the
// bar's own control-box menu are collections the bar owns.
#include <functional>
#include <memory>
#include <vector>

#include "controls/sty/STYPopupMenu.h"
#include "controls/sty/STYThemes.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Graphics.h"

namespace controls {

class TstyTitleBar;
class TstyForm;

enum TstyTitleBarBtnType : uint8_t { styMax, styMin, styClose, styHelp, styControlBox, styCustom };
enum TstyTitleBarAlign : uint8_t { styLeft, styRight, styClient };

// The message a bar sends its frame's form to learn the width of the
// frame's left border.
inline constexpr win::UINT styFrameBorderWidthMessage = 0x26C3;

class TstyTitleBarButtons;
class TstyTitleBarSections;

// Where a maximized form goes: the work area widened by 4 pixels to the
// left, top and right and shortened by 1 at the bottom, so the form's own
// edges stay off the screen.
forms::TRect StyMaximizedFormRect();

class TstyTitleBarButton : public forms::TPersistent {
public:
  explicit TstyTitleBarButton(TstyTitleBarButtons* collection);
  ~TstyTitleBarButton() override;

  int Index() const;
  TstyUIStyle UIStyle() const { return uiStyle_; }
  // Reloads the pictures from the style (or the bar's theme file).
  void SetUIStyle(TstyUIStyle style);
  TstyTitleBarBtnType ButtonType() const { return buttonType_; }
  // A second control box in the same bar is refused with an error dialog.
  void SetButtonType(TstyTitleBarBtnType type);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  int Top() const { return top_; }
  void SetTop(int v);
  forms::TPopupMenu* ControlBoxMenu() const { return controlBoxMenu_; }
  void SetControlBoxMenu(forms::TPopupMenu* menu);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  forms::TPicture* PicNormal() const { return picNormal_.get(); }
  forms::TPicture* PicMouseOn() const { return picMouseOn_.get(); }
  forms::TPicture* PicMouseDown() const { return picMouseDown_.get(); }
  void SetPicNormal(forms::TPicture* p);
  void SetPicMouseOn(forms::TPicture* p);
  void SetPicMouseDown(forms::TPicture* p);

  void Assign(forms::TPersistent* source) override;
  // The button's action for the form that holds the bar.
  void Click();
  // A maximize button shows the restore pictures while the form is
  // maximized.
  void UpdateMaxPictures();

private:
  void LoadPictures();
  void Changed();
  TstyTitleBar* Bar() const;

  TstyTitleBarButtons* collection_;
  TstyUIStyle uiStyle_ = DeepBlue;
  TstyTitleBarBtnType buttonType_ = styCustom;
  bool transparent_ = false;
  int top_ = 2;
  forms::TPopupMenu* controlBoxMenu_ = nullptr;
  bool visible_ = true;
  std::unique_ptr<forms::TPicture> picNormal_, picMouseOn_, picMouseDown_;
};

class TstyTitleBarSection : public forms::TPersistent {
public:
  explicit TstyTitleBarSection(TstyTitleBarSections* collection);
  ~TstyTitleBarSection() override;

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  int Width() const { return width_; }
  void SetWidth(int v);
  TstyTitleBarAlign Align() const { return align_; }
  // A second client section in the same bar is refused with an error
  // dialog; a client section always stretches.
  void SetAlign(TstyTitleBarAlign v);
  forms::TPicture* Picture() const { return picture_.get(); }
  void SetPicture(forms::TPicture* p);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);

  void Assign(forms::TPersistent* source) override;

private:
  void Changed();

  TstyTitleBarSections* collection_;
  bool autoSize_ = false;
  int width_ = 10;
  TstyTitleBarAlign align_ = styLeft;
  std::unique_ptr<forms::TPicture> picture_;
  bool stretch_ = false;
};

// The collections: typed items in order, owned; a change repaints the bar.
template <class Item>
class TstyTitleBarCollection : public forms::TPersistent {
public:
  explicit TstyTitleBarCollection(TstyTitleBar* bar) : bar_(bar) {}
  TstyTitleBar* Bar() const { return bar_; }
  int Count() const { return static_cast<int>(items_.size()); }
  Item* Items(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
  }
  void Clear();
  void Delete(int index);
  void Update();

protected:
  Item* AddItem(Item* item) {
    items_.emplace_back(item);
    Update();
    return item;
  }

private:
  TstyTitleBar* bar_;
  std::vector<std::unique_ptr<Item>> items_;
};

class TstyTitleBarButtons : public TstyTitleBarCollection<TstyTitleBarButton> {
public:
  using TstyTitleBarCollection::TstyTitleBarCollection;
  TstyTitleBarButton* Add() { return AddItem(new TstyTitleBarButton(this)); }
  void Assign(forms::TPersistent* source) override;
};

class TstyTitleBarSections : public TstyTitleBarCollection<TstyTitleBarSection> {
public:
  using TstyTitleBarCollection::TstyTitleBarCollection;
  TstyTitleBarSection* Add() { return AddItem(new TstyTitleBarSection(this)); }
  void Assign(forms::TPersistent* source) override;
};

// The bar's own menu: Minimize, Maximize/Restore and Close for its form,
// each enabled only while the bar shows the matching button.
class TstyTitleBarPopupMenu : public TstyPopupMenu {
public:
  TstyTitleBarPopupMenu(forms::TComponent* owner, TstyTitleBar* bar);
  void Popup(int x, int y) override;

private:
  TstyTitleBar* bar_;
};

using TstyTitleBarButtonClickEvent = std::function<void(forms::TObject* Sender, int ButtonIndex)>;

class TstyTitleBar : public forms::TCustomPanel, public IstyStyled {
public:
  explicit TstyTitleBar(forms::TComponent* owner);
  ~TstyTitleBar() override;

  bool Custom() const { return custom_; }
  void SetCustom(bool v) { custom_ = v; }
  TstyUIStyle UIStyle() const { return uiStyle_; }
  void SetUIStyle(TstyUIStyle style) override;
  TstyFileTheme* FileTheme() const override { return fileTheme_; }
  // Re-applies the style; the caption's colour stays as it is.
  void SetFileTheme(TstyFileTheme* theme) override;
  bool AutoSize() const { return autoSize_; }
  // With sections the height always follows the first section's picture.
  void SetAutoSize(bool v);
  TstyTitleBarSections* Sections() const { return sections_.get(); }
  void SetSections(TstyTitleBarSections* v) { sections_->Assign(v); }
  TstyTitleBarButtons* Buttons() const { return buttons_.get(); }
  void SetButtons(TstyTitleBarButtons* v) { buttons_->Assign(v); }
  int ButtonInterval() const { return buttonInterval_; }
  void SetButtonInterval(int v);
  // The bar's own caption (not the window text of the panel).
  const rtl::String& Caption() const { return caption_; }
  void SetCaption(const rtl::String& v);
  bool FormActive() const { return formActive_; }
  void SetFormActive(bool v);
  int LeftBtnXOffset() const { return leftBtnXOffset_; }
  void SetLeftBtnXOffset(int v);
  int RightBtnXOffset() const { return rightBtnXOffset_; }
  void SetRightBtnXOffset(int v);
  bool DrawAppIcon() const { return drawAppIcon_; }
  void SetDrawAppIcon(bool v);
  // Right-to-left reading puts the caption at the right, when the system's
  // locale reads that way too.
  TBiDiMode BiDiMode() const { return biDiMode_; }
  void SetBiDiMode(TBiDiMode v);
  // Where the latest paint put the caption's left edge.
  int DrawnCaptionLeft() const { return drawnCaptionLeft_; }
  // Kept for the frame, which shapes the window with them.
  int RoundCorner() const { return roundCorner_; }
  void SetRoundCorner(int v) { roundCorner_ = v; }
  int RoundCornerBottom() const { return roundCornerBottom_; }
  void SetRoundCornerBottom(int v) { roundCornerBottom_ = v; }
  int ButtonHeight() const { return buttonHeight_; }
  int ButtonTop() const { return buttonTop_; }
  TstyTitleBarPopupMenu* ControlBoxMenu() const { return menu_; }

  // True when the bar sits directly on a themed frame.
  bool IsInStyForm() const;
  void UpdateMaxButtons();
  bool HasThreeSections() const { return sections_->Count() == 3; }
  // The index in Buttons of the button under the mouse at the latest
  // paint, -1 for none.
  int HoverIndex() const { return hoverIndex_; }
  // Where the latest paint put the button of that index in Buttons (empty
  // for a hidden one or before the first paint).
  forms::TRect ButtonRect(int index) const;
  // The caption as the latest paint drew it.
  const rtl::String& DrawnCaption() const { return drawnCaption_; }
  // The form the bar acts on.
  forms::TCustomForm* HostForm() const { return GetParentForm(); }

  TstyTitleBarButtonClickEvent OnCustomBtnsClick;
  TstyTitleBarButtonClickEvent OnHelpBtnClick;

  void Dispatch(forms::TMessage& message) override;

protected:
  void Paint() override;
  virtual void DrawSections(forms::TBitmap* bar);
  virtual void DrawButtonsAndCaption(forms::TBitmap* bar);
  void Notification(forms::TComponent* component, forms::TOperation operation) override;
  void DblClick() override;
  void MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) override;
  void MouseMove(forms::TShiftState shift, int x, int y) override;
  void MouseUp(forms::TMouseButton button, forms::TShiftState shift, int x, int y) override;

private:
  int FrameOffset();
  void ApplyStyle(bool keepFontColor);

  bool custom_ = false;
  TstyUIStyle uiStyle_ = DeepBlue;
  TstyFileTheme* fileTheme_ = nullptr;
  bool autoSize_ = false;
  std::unique_ptr<TstyTitleBarSections> sections_;
  std::unique_ptr<TstyTitleBarButtons> buttons_;
  int buttonInterval_ = 0;
  rtl::String caption_;
  rtl::String drawnCaption_;
  bool formActive_ = true;
  int leftBtnXOffset_ = 0;
  int rightBtnXOffset_ = 0;
  bool drawAppIcon_ = false;
  TBiDiMode biDiMode_ = bdLeftToRight;
  int drawnCaptionLeft_ = 0;
  int roundCorner_ = 0;
  int roundCornerBottom_ = 0;
  int buttonHeight_ = 0;
  int buttonTop_ = 0;
  TstyTitleBarPopupMenu* menu_ = nullptr;
  bool pressed_ = false;
  int hoverIndex_ = -1;
  std::vector<forms::TRect> buttonRects_;
};

}  // namespace controls
