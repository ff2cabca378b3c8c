#pragma once
// The list box of the skin engine. It wraps a standard list window and
// owner-draws every row itself (the current row of an unfocused list stays
// highlighted, a disabled list greys its text by mixing font and
// background), selects rows by typed text, serves the virtual styles from
// its events, keeps its rows through a recreation of its window, and
// carries a bound caption label. With an active skin it also paints a
// two-pixel frame from its section and lays skinned scroll bars of its own
// over the window's bars.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/forms/StdCtrls.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"

namespace skins {

class TkDrawnListBox;
class TkScrollBar;

// A list window that refuses a row.
class EOutOfResources : public rtl::EOutOfMemory {
public:
  using rtl::EOutOfMemory::EOutOfMemory;
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };

using TLBGetDataEvent = std::function<void(forms::TWinControl* Control, int32_t Index, String& Data)>;
using TLBGetDataObjectEvent = std::function<void(forms::TWinControl* Control, int32_t Index, void*& DataObject)>;
using TLBFindDataEvent = std::function<int32_t(forms::TWinControl* Control, const String& FindString)>;

// Keeps no strings of its own: every operation goes to the owner's window.
class TListBoxStrings : public rtl::TStrings {
public:
  explicit TListBoxStrings(TkDrawnListBox* listBox) : listBox_(listBox) {}
  int32_t Count() const override;
  String Get(int32_t index) const override;
  void* GetObject(int32_t index) const override;
  void Put(int32_t index, const String& s) override;
  void PutObject(int32_t index, void* object) override;
  int32_t Add(const String& s) override;
  void Clear() override;
  void Delete(int32_t index) override;
  void Exchange(int32_t index1, int32_t index2) override;
  int32_t IndexOf(const String& s) const override;
  void Insert(int32_t index, const String& s) override;
  void Move(int32_t curIndex, int32_t newIndex) override;

protected:
  void SetUpdateState(bool updating) override;

private:
  TkDrawnListBox* listBox_;
};

class TkDrawnListBox : public forms::TWinControl {
public:
  explicit TkDrawnListBox(forms::TComponent* owner);
  ~TkDrawnListBox() override;

  TkCommonData* SkinData() const { return skinData_.get(); }
  TkBoundLabel* BoundLabel() const { return boundLabel_.get(); }
  rtl::TStrings* Items() const { return items_.get(); }
  // A virtual style becomes its stored counterpart first.
  void SetItems(const rtl::TStrings& value);
  forms::TControlCanvas* Canvas() const { return canvas_.get(); }

  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle value);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  bool ExtendedSelect() const { return extendedSelect_; }
  bool IntegralHeight() const { return integralHeight_; }
  void SetIntegralHeight(bool value);
  int32_t Columns() const { return columns_; }
  void SetColumns(int32_t value);
  // How wide the rows are, in pixels: wider than the client area, a
  // horizontal scroll bar lets the rest be read (LB_SETHORIZONTALEXTENT).
  // 0, the default, makes a list without one.
  int32_t ScrollWidth() const { return scrollWidth_; }
  void SetScrollWidth(int32_t value);
  int32_t TabWidth() const { return tabWidth_; }
  void SetTabWidth(int32_t value);
  forms::TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(forms::TBorderStyle value);
  int32_t ItemHeight();
  void SetItemHeight(int32_t value);
  bool AutoHideScroll() const { return autoHideScroll_; }
  void SetAutoHideScroll(bool value);
  bool AutoComplete() const { return autoComplete_; }
  void SetAutoComplete(bool value) { autoComplete_ = value; }
  TkDisabledKind DisabledKind() const { return disabledKind_; }
  void SetDisabledKind(TkDisabledKind value);

  // The caret row of a multiple-selection list, else the selected row; -1
  // when none.
  int32_t GetItemIndex();
  int32_t ItemIndex() { return GetItemIndex(); }
  void SetItemIndex(int32_t value);
  int32_t TopIndex();
  void SetTopIndex(int32_t value);
  bool Selected(int32_t index);
  void SetSelected(int32_t index, bool value);
  void ClearSelection();
  // Virtual styles: the stored row count; the others count their items.
  int32_t Count();
  void SetCount(int32_t value);
  int32_t ItemAtPos(forms::TPoint pos, bool existing);
  forms::TRect RowRect(int32_t index);
  bool IsVirtual() const { return style_ == lbVirtual || style_ == lbVirtualOwnerDraw; }
  // Brings the skinned scroll bars in line with the window.
  void UpdateScrolls();
  TkScrollBar* VerticalSkinBar() const { return vBar_; }
  TkScrollBar* HorizontalSkinBar() const { return hBar_; }
  // The text typed so far for auto-complete.
  const String& AutoCompleteFilter() const { return filter_; }

  virtual void PrepareCache();
  virtual void MeasureItem(int32_t index, int32_t& height);
  virtual void DrawItem(int32_t index, forms::TRect rect, forms::TOwnerDrawState state);

  // Row data (used by the strings object; a subclass may keep its own).
  virtual win::LPARAM GetItemData(int32_t index);
  virtual void SetItemData(int32_t index, win::LPARAM data);
  virtual void DeleteString(int32_t index);
  virtual void ResetContent();

  TLBGetDataEvent OnData;
  TLBGetDataObjectEvent OnDataObject;
  TLBFindDataEvent OnDataFind;
  forms::TDrawItemEvent OnDrawItem;
  forms::TMeasureItemEvent OnMeasureItem;
  forms::TNotifyEvent OnVScroll;

  void WndProc(forms::TMessage& m) override;

protected:
  friend class TListBoxStrings;
  void CreateParams(forms::TCreateParams& p) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void Loaded() override;
  void Notification(forms::TComponent* component, forms::TOperation operation) override;
  void Dispatch(forms::TMessage& m) override;
  // The ItemIndex setter's work without the check for a change.
  void ChangeItemIndex(int32_t value);
  bool Moving() const { return moving_; }
  void SetMoving(bool v) { moving_ = v; }
  // A drag that ended without a drop lets the window finish the click it
  // started.
  void DragCanceled() override;

private:
  bool Skinned() const;
  void SetColumnWidth();
  void CNDrawItem(forms::TMessage& m);
  void WMLButtonDown(forms::TMessage& m);
  void RedrawRow(int32_t index);
  // Answers true when the typed character was consumed.
  bool AutoCompleteChar(forms::TMessage& m);
  void PaintSkinFrame();
  void SkinBarMoved(TkScrollBar* bar);
  TkScrollBar* MakeSkinBar(bool vertical);
  void FreeSkinBar(TkScrollBar*& bar);
  void PlaceSkinBars();
  String VirtualText(int32_t index);

  // The window procedure's handlers, listed in the tables of MessageTables;
  // each answers whether it finished the message (else the message goes on
  // down the procedure). The follow-ups run after the window's own
  // handling of a skinned list's message.
  using MessageHandler = bool (TkDrawnListBox::*)(forms::TMessage& m);
  using FollowUp = void (TkDrawnListBox::*)();
  struct MessageTables;
  bool AnswerVirtualText(forms::TMessage& m);
  bool TypedChar(forms::TMessage& m);
  // The skin's commands.
  bool SkinNew(forms::TMessage& m);
  bool SkinRemoved(forms::TMessage& m);
  bool SkinRefreshed(forms::TMessage& m);
  bool SkinParentPainted(forms::TMessage& m);
  bool SkinAskedIfSkinned(forms::TMessage& m);
  // With a skin.
  bool SkinnedMessage(forms::TMessage& m);
  bool SkinnedPress(forms::TMessage& m);
  bool SkinnedNcPaint(forms::TMessage& m);
  bool SkinnedPrint(forms::TMessage& m);
  void FrameMoved();
  void FrameResized();
  void RowsChanged();
  void PointerMoved();

  std::unique_ptr<TkCommonData> skinData_;
  std::unique_ptr<TkBoundLabel> boundLabel_;
  std::unique_ptr<forms::TControlCanvas> canvas_;
  std::unique_ptr<TListBoxStrings> items_;
  TListBoxStyle style_ = lbStandard;
  bool sorted_ = false;
  bool multiSelect_ = false;
  bool extendedSelect_ = true;
  bool integralHeight_ = false;
  int32_t columns_ = 0;
  int32_t scrollWidth_ = 0;
  int32_t tabWidth_ = 0;
  forms::TBorderStyle borderStyle_ = forms::bsSingle;
  int32_t itemHeight_ = 16;
  bool autoHideScroll_ = true;
  bool autoComplete_ = true;
  TkDisabledKind disabledKind_{dkBlended};
  int32_t count_ = 0;
  TkScrollBar* vBar_ = nullptr;
  TkScrollBar* hBar_ = nullptr;
  bool scrolling_ = false;
  bool moving_ = false;
  String filter_;
  uint32_t lastKeyTime_ = 0;
  // The first half of a character whose second half is still to come.
  uint32_t pendingLead_ = 0;
  std::unique_ptr<rtl::TStringList> savedItems_;
  int32_t savedCount_ = -1;
  int32_t savedTopIndex_ = 0;
  int32_t savedItemIndex_ = -1;
};

class TkListBox : public TkDrawnListBox {
public:
  using TkDrawnListBox::TkDrawnListBox;
};

// The bound label follows its control's size, place, visibility and
// enabled state (called last by the control's window procedure).
void FollowBoundLabel(TkBoundLabel* label, forms::TControl* control, const forms::TMessage& m);

}  // namespace skins
