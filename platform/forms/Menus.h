#pragma once
// Menus: trees of menu items, shown as popup windows drawn in the classic
// look and run by a modal loop with mouse and keyboard navigation. The
// chosen item's command is posted to the menus' hidden window, so OnClick
// runs once Popup has returned and the program's loop goes on.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/forms/Actions.h"
#include "platform/forms/Components.h"
#include "platform/forms/Controls.h"
#include "platform/forms/ImgList.h"

namespace forms {

class TMenu;
class TPopupList;
class TCustomForm;

enum TMenuItemAutoFlag { maAutomatic, maManual, maParent };
using TMenuAutoFlag = TMenuItemAutoFlag;
enum TPopupAlignment { paLeft, paRight, paCenter };
enum TOwnerDrawStateItem {
  odSelected,
  odGrayed,
  odDisabled,
  odChecked,
  odFocused,
  odDefault,
  odHotLight,
  odInactive,
  odNoAccel,
  odNoFocusRect,
  odComboBoxEdit  // the face of a drop-down list, not a row of its list
};
using TOwnerDrawState = SetOf<TOwnerDrawStateItem>;
// An item with mbBreak starts a new column of its popup.
enum TMenuBreak { mbNone, mbBreak };
enum TMenuAnimations { maLeftToRight, maRightToLeft, maTopToBottom, maBottomToTop, maNone };
using TMenuAnimation = SetOf<TMenuAnimations>;

using TMenuMeasureItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, int& Width, int& Height)>;
using TMenuDrawItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TOwnerDrawState State)>;

inline constexpr const char* cLineCaption = "-";

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const String& Caption() const { return caption_; }
  void SetCaption(const String& v);
  // The text the menu window shows for the item, as the menu keeps it: the
  // caption and, for an item with a shortcut below the menu bar, a tab and
  // the shortcut's text. Built again from the 8-bit caption whenever the
  // item changes; a wide menu item then writes its own text over it.
  const rtl::WideString& MenuText() const { return menuText_; }
  void SetMenuText(const rtl::WideString& text) { menuText_ = text; }
  // A caption of "-" makes the item a separator line.
  bool IsLine() const { return caption_ == cLineCaption; }
  bool Checked() const { return checked_; }
  // Checking a radio item unchecks the radio items of its group among
  // its siblings.
  void SetChecked(bool v);
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool v) { radioItem_ = v; }
  uint8_t GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(uint8_t v) { groupIndex_ = v; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  // Shown in bold: the item a double click on the menu's owner stands for.
  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut v);
  const String& Hint() const { return hint_; }
  void SetHint(const String& v) { hint_ = v; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v) { imageIndex_ = v; }
  TMenuItemAutoFlag AutoHotkeys() const { return autoHotkeys_; }
  void SetAutoHotkeys(TMenuItemAutoFlag v) { autoHotkeys_ = v; }
  // Whether "&" accelerators are added to captions without one, looking
  // through maParent up to the menu.
  bool IsAutoHotkeys() const;
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool v) { autoCheck_ = v; }
  // The number that identifies the item in WM_COMMAND.
  win::WORD Command() const { return command_; }
  TMenuBreak Break() const { return break_; }
  void SetBreak(TMenuBreak v);
  // The item's own picture for the glyph column, drawn when it is not
  // empty and the menu has no image for the item; made empty on first use.
  TBitmap* Bitmap() const;
  void SetBitmap(TBitmap* v);

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const;
  TMenuItem* operator[](int index) const { return Items(index); }
  TMenuItem* Parent() const { return parent_; }
  int MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }
  void SetMenuIndex(int index);
  // Adds at the end; the item leaves its old parent first.
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Frees the item at index.
  void Delete(int index);
  // Frees every sub-item.
  void Clear();
  // Takes the item out without freeing it.
  void Remove(TMenuItem* item);
  int IndexOf(const TMenuItem* item) const;
  // The sub-item of that caption, ignoring "&" and case; null when none.
  TMenuItem* Find(const String& caption) const;
  TMenu* GetParentMenu() const;

  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);

  // AutoCheck flips Checked; then OnClick, or the linked action.
  virtual void Click();
  // The sub-item (at any depth) of that shortcut, enabled or not.
  TMenuItem* FindShortCut(TShortCut sc);

  TNotifyEvent OnClick;
  TMenuMeasureItemEvent OnMeasureItem;
  TMenuDrawItemEvent OnDrawItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;

  // Inserts "&" before a letter no visible sibling uses yet, for the
  // sub-items without one (when automatic hotkeys are on).
  void RethinkHotkeys();

  // Owner drawing: the item is measured and drawn by these rather than
  // from its menu text when its menu is owner-drawn or it has a drawing
  // event. The class library's own versions call the events when set and
  // otherwise measure and draw the 8-bit caption and shortcut text in the
  // classic look, laid out by MenuItemTextLayout.
  bool IsOwnerDraw() const;
  virtual void MeasureItem(TCanvas* canvas, int& width, int& height);
  virtual void AdvancedDrawItem(TCanvas* canvas, const TRect& rect, TOwnerDrawState state, bool topLevel);

protected:
  // The item's caption, shortcut or place changed: its menu text is built
  // again. A derived item puts its own text on after this.
  virtual void MenuChanged(bool rebuild);
  // The link that shows an action on this item.
  virtual std::shared_ptr<TActionLink> CreateActionLink();
  TActionLink* GetActionLink() const { return actionLink_.get(); }

private:
  friend class TMenu;
  // Tells the menu the item belongs to that it changed.
  void NotifyMenu(bool structure);
  rtl::WideString menuText_;
  String caption_;
  bool checked_ = false;
  bool radioItem_ = false;
  uint8_t groupIndex_ = 0;
  bool enabled_ = true;
  bool visible_ = true;
  bool default_ = false;
  TShortCut shortCut_ = 0;
  String hint_;
  int imageIndex_ = -1;
  TMenuItemAutoFlag autoHotkeys_ = maParent;
  bool autoCheck_ = false;
  win::WORD command_ = 0;
  TMenuBreak break_ = mbNone;
  mutable std::unique_ptr<TBitmap> bitmap_;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
  TMenu* menu_ = nullptr;  // set on the root item only
  std::shared_ptr<TActionLink> actionLink_;
};

class TMenu : public TComponent {
public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;

  TMenuItem* Items() const { return items_; }
  bool OwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool v) { ownerDraw_ = v; }
  TCustomImageList* Images() const { return images_; }
  void SetImages(TCustomImageList* v) { images_ = v; }
  TMenuAutoFlag AutoHotkeys() const { return autoHotkeys_; }
  void SetAutoHotkeys(TMenuAutoFlag v) { autoHotkeys_ = v; }
  // The window menus post their commands to.
  win::HWND WindowHandle() const;
  // Runs the enabled item of that shortcut (its OnClick); true when one
  // was found.
  bool IsShortCut(TShortCut sc);
  TMenuItem* FindItem(win::WORD command) const;
  // Told when one of its items changes: `structure` when items came or
  // went under `item`, else the item's caption, state or visibility.
  virtual void ItemChanged(TMenuItem* item, bool structure);

private:
  TMenuItem* items_;
  bool ownerDraw_ = false;
  TCustomImageList* images_ = nullptr;
  TMenuAutoFlag autoHotkeys_ = maAutomatic;
};

// What a menu item shows of its action: caption, state, hint and shortcut.
class TMenuActionLink : public TActionLink {
public:
  explicit TMenuActionLink(TMenuItem* item) : TActionLink(item), item_(item) {}
  void SetCaption(const String& v) override { item_->SetCaption(v); }
  void SetEnabled(bool v) override { item_->SetEnabled(v); }
  void SetHint(const String& v) override { item_->SetHint(v); }
  void SetVisible(bool v) override { item_->SetVisible(v); }
  void SetChecked(bool v) override { item_->SetChecked(v); }
  void SetShortCut(TShortCut v) override { item_->SetShortCut(v); }
  void SetImageIndex(int v) override { item_->SetImageIndex(v); }

protected:
  TMenuItem* Item() const { return item_; }

private:
  TMenuItem* item_;
};

class TMainMenu : public TMenu {
public:
  explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
  ~TMainMenu() override;
  // The form whose menu bar shows this menu hears of every change.
  void ItemChanged(TMenuItem* item, bool structure) override;

private:
  friend class TCustomForm;
  TCustomForm* form_ = nullptr;
};

class TPopupMenu : public TMenu {
public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  // OnPopup, then the menu at that screen point, kept on the work area;
  // returns when it closes (the chosen item's OnClick runs after).
  virtual void Popup(int x, int y);
  // The control whose context menu asked for this popup, until the next.
  TComponent* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* c) { popupComponent_ = c; }
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool v) { autoPopup_ = v; }
  TPopupAlignment Alignment() const { return alignment_; }
  void SetAlignment(TPopupAlignment v) { alignment_ = v; }
  // Kept for the program to read: popups open at once here, unanimated.
  TMenuAnimation MenuAnimation() const { return menuAnimation_; }
  void SetMenuAnimation(TMenuAnimation v) { menuAnimation_ = v; }

  TNotifyEvent OnPopup;

private:
  friend class TPopupList;
  TPopupList* list_ = nullptr;  // the list it joined
  TComponent* popupComponent_ = nullptr;
  bool autoPopup_ = true;
  TPopupAlignment alignment_ = paLeft;
  TMenuAnimation menuAnimation_;
};

// Where an owner-drawn item's text goes: the caption's rectangle (the
// shortcut ends kMenuShortCutMargin before the item's right edge) and the
// DrawText format of the item's menu (expanded tabs, one line, the popup's
// alignment, the hidden prefix when the state asks for no accelerators).
inline constexpr int kMenuShortCutMargin = 10;
struct TMenuItemTextLayout {
  TRect text;
  win::UINT format = 0;
};
TMenuItemTextLayout MenuItemTextLayout(const TMenuItem* item, const TRect& rect, TOwnerDrawState state, bool topLevel);
// Draws (or, with DT_CALCRECT, measures into `rect`) one text of an
// owner-drawn item: bold for the default item, the engraved look when it
// is disabled. An empty text or a lone "&" is measured as a space.
void MenuItemDrawText(TCanvas* canvas, const TMenuItem* item, const rtl::WideString& text, TRect& rect, bool selected,
                      win::UINT format);
// The caption measured and centred in the layout's height, then drawn; the
// shortcut text (below the menu bar) right-aligned after it.
void MenuItemDrawTexts(TCanvas* canvas, const TMenuItem* item, const rtl::WideString& caption,
                       const rtl::WideString& shortcut, const TRect& rect, TOwnerDrawState state, bool topLevel);

// The window of the popup menus: the chosen item's WM_COMMAND and the menu
// loop's messages (WM_ENTERMENULOOP, WM_MENUSELECT) reach its WndProc. The
// popup menus made while a list is the class library's join it.
class TPopupList {
public:
  TPopupList();
  virtual ~TPopupList();
  TPopupList(const TPopupList&) = delete;
  TPopupList& operator=(const TPopupList&) = delete;
  win::HWND Window();
  void Add(TPopupMenu* menu);
  void Remove(TPopupMenu* menu);
  int Count() const { return static_cast<int>(menus_.size()); }
  TPopupMenu* Items(int index) const { return menus_.at(static_cast<size_t>(index)); }

protected:
  // Runs the item of a WM_COMMAND; everything else goes to DefWindowProc.
  virtual void WndProc(TMessage& message);

private:
  static win::LRESULT Proc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  win::HWND window_ = nullptr;
  std::vector<TPopupMenu*> menus_;
};

// The class library's popup list. Setting null puts its own list back.
TPopupList* PopupList();
void SetPopupList(TPopupList* list);

// The popup window of a menu open now (the deepest level), or null.
win::HWND OpenMenuWindow();
// The open popup window that shows the item, or null.
win::HWND OpenMenuWindowOf(const TMenuItem* item);
// The item rectangles of the deepest open level, in that window's client
// coordinates (separators and all visible items, in order).
std::vector<TRect> OpenMenuItemRects();
// The visible items of the deepest open level and the selected one (-1).
std::vector<TMenuItem*> OpenMenuItems();
int OpenMenuSelection();

// The text of a caption without its "&" markers ("&&" is one "&").
String StripHotkey(const String& caption);
// The accelerator letter of a caption ("&x"), 0 when none.
char GetHotkey(const String& caption);

}  // namespace forms
