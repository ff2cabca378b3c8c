#pragma once
// Wide menu items and the hot-key and shortcut-text routines the wide
// controls share. An ampersand marks the following character as the hot
// key; a doubled ampersand stands for one literal ampersand. In Far-East
// locales a parenthesised group "(&X)" after a caption is a marker as a
// whole.
#include <memory>

#include "platform/forms/Actions.h"
#include "platform/forms/Menus.h"
#include "platform/rtl/Types.h"

namespace controls {

using rtl::WideString;

// The system locale's kind, from the ANSI code page: Far East (932, 936,
// 949, 950) and Middle East (1255, 1256).
bool IsFarEastLocale();
bool IsMiddleEastLocale();

// The caption without hot-key markers.
WideString WideStripHotkey(const WideString& caption);
// 1-based position of the hot-key character after the last single
// ampersand; 0 when the caption has none.
int WideHotkeyPos(const WideString& caption);
// That character as a one-unit string, or empty.
WideString WideHotkey(const WideString& caption);
// The captions without markers, compared ignoring case / exactly.
bool WideSameCaption(const WideString& a, const WideString& b);
bool WideSameCaptionStr(const WideString& a, const WideString& b);
// The item's wide hint; an item of the class library gives its 8-bit hint.
WideString WideMenuItemHint(const forms::TMenuItem* item);
// "Ctrl+A" with the key's own character; keys with fixed names keep the
// class library's text.
WideString ShortCutToWideText(forms::TShortCut shortCut);

// Puts the wide caption (and, below the menu bar, a tab and the shortcut)
// into the menu's text of the item; separators are never rewritten.
void UpdateMenuItemCaption(forms::TMenuItem* item, forms::TMenu* menu);
// The same for the item's whole subtree, the last child first.
void UpdateMenuCaptions(forms::TMenuItem* item, forms::TMenu* menu);
// In Middle-East locales the menu's first item is written again.
void RefreshRightToLeftMenu(forms::TMenu* menu);

// A menu item with a wide caption and hint, each kept in step with the
// 8-bit one of the class library: a caption changed there (an automatic
// hot key, say) shows in the wide caption, with its markers at the same
// places.
class TUcMenuItem : public forms::TMenuItem {
public:
  explicit TUcMenuItem(forms::TComponent* owner) : forms::TMenuItem(owner) {}
  WideString Caption() const;
  void SetCaption(const WideString& caption);
  WideString Hint() const;
  void SetHint(const WideString& hint);
  // Not stored when they come from the linked action.
  bool IsCaptionStored() const;
  bool IsHintStored() const;

  // Owner-drawn items: the class library draws the background, check
  // mark and glyph; the wide caption and shortcut text go where it would
  // have put its own, measured as they are.
  void AdvancedDrawItem(forms::TCanvas* canvas, const forms::TRect& rect, forms::TOwnerDrawState state,
                        bool topLevel) override;
  void MeasureItem(forms::TCanvas* canvas, int& width, int& height) override;

protected:
  void MenuChanged(bool rebuild) override;
  std::shared_ptr<forms::TActionLink> CreateActionLink() override;
  void Loaded() override;

private:
  friend class TUcMenuActionLink;
  mutable WideString caption_;
  mutable WideString hint_;
  bool suppressMenuChange_ = false;
};

// A popup list that gives the application a wide hint when an item of one
// of its menus is selected. It remembers the class library's list when it
// is made; entering a menu loop puts that list back and refreshes its
// menus. The library makes one (UcPopupList) but never puts it in the
// class library's place: a program that does so gets the wide hints.
class TUcPopupList : public forms::TPopupList {
public:
  TUcPopupList() : saved_(forms::PopupList()) {}
  forms::TPopupList* SavedPopupList() const { return saved_; }

protected:
  void WndProc(forms::TMessage& m) override;

private:
  forms::TPopupList* saved_;
};

// The library's own wide popup list, made on first use.
TUcPopupList* UcPopupList();

}  // namespace controls
