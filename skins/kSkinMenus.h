#pragma once
// Skinned menus. The menu handler switches the program's popup menus to
// owner drawing and hands their items measuring and painting events that
// draw them from the skin: items from "MENUITEM" over one background
// picture of the whole popup window painted from "MAINMENU", which may
// carry an extra line (a band at the left edge with an upward caption)
// and an icon column. The popup window is taken over so that the platform
// neither paints its frame nor erases it: the frame comes from the same
// background picture, or the window is cut to the skin's round corners.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/forms/Graphics.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"

namespace skins {

class TkSkinManager;

using TskGetExtraLineData = std::function<void(forms::TMenuItem* FirstItem, forms::String& SkinSection,
                                               forms::String& Caption, forms::TBitmap*& Glyph, bool& LineVisible)>;

class TskMenuSupport : public forms::TPersistent {
public:
  TskMenuSupport() : extraLineFont_(std::make_unique<forms::TFont>()) {}
  // The section painted behind the glyph column of popups.
  const forms::String& IcoLineSkin() const { return icoLineSkin_; }
  void SetIcoLineSkin(const forms::String& v) { icoLineSkin_ = v; }
  bool UseExtraLine() const { return useExtraLine_; }
  void SetUseExtraLine(bool v) { useExtraLine_ = v; }
  int32_t ExtraLineWidth() const { return extraLineWidth_; }
  void SetExtraLineWidth(int32_t v) { extraLineWidth_ = v; }
  forms::TFont* ExtraLineFont() const { return extraLineFont_.get(); }
  void SetExtraLineFont(forms::TFont* font) { extraLineFont_->Assign(font); }

private:
  forms::String icoLineSkin_;
  bool useExtraLine_ = false;
  int32_t extraLineWidth_ = 32;
  std::unique_ptr<forms::TFont> extraLineFont_;
};

enum TkMenuItemType { smCaption, smDivider, smNormal, smTopLine };
using TkMenuManagerDrawItemEvent =
    std::function<void(forms::TObject* Sender, forms::TCanvas* ACanvas, const forms::TRect& ARect,
                       forms::TOwnerDrawState State, TkMenuItemType ItemType)>;

// The background picture of the open skinned popup (null while none is
// prepared), and the state of that one popup forgotten.
forms::TBitmap* PopupBackground();
void ResetPopupState();
// Frees the background alone: a new or removed skin paints it again.
void FreePopupBackground();
// The kind the item of the last measure or paint had.
TkMenuItemType CurrentMenuItemType();
void SetCurrentMenuItemType(TkMenuItemType kind);

class TkSkinableMenus : public forms::TPersistent {
public:
  explicit TkSkinableMenus(TkSkinManager* owner);
  ~TkSkinableMenus() override;
  TkSkinManager* Owner() const { return owner_; }

  forms::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(forms::TAlignment v) { alignment_ = v; }
  int32_t BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int32_t v) { bevelWidth_ = v; }
  // The popup frame's thickness the items are placed by.
  int32_t BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int32_t v) { borderWidth_ = v; }
  forms::TFont* CaptionFont() const { return captionFont_.get(); }
  void SetCaptionFont(forms::TFont* font) { captionFont_->Assign(font); }
  // The skin's frame thickness: the corner limit of the "MAINMENU" border
  // picture (3 when that is not above 0; 0 without the picture), measured
  // again after a negative value was stored.
  int32_t SkinBorderWidth();
  int32_t StoredSkinBorderWidth() const { return skinBorderWidth_; }
  void SetSkinBorderWidth(int32_t v) { skinBorderWidth_ = v; }
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t v) { margin_ = v; }
  int32_t Spacing() const { return spacing_; }
  void SetSpacing(int32_t v) { spacing_ = v; }
  TkMenuManagerDrawItemEvent OnDrawItem;

  bool Active() const { return active_; }
  // Only a change hooks or unhooks the program's menus.
  void SetActive(bool value);
  // Follows whether the manager has a skin loaded.
  void UpdateActive();

  // Every item below `item`, at any depth: the popup item handlers where
  // an item has no measuring or drawing event of its own (menu-line items
  // left out), or this object's handlers taken away.
  void HookAllMenuItems(forms::TMenuItem* item, bool value);
  void HookPopupMenu(forms::TPopupMenu* menu, bool value);
  // One item about to be measured: its menu turns owner-drawn, and a
  // menu-line item takes the line handlers, any other the popup ones.
  void HookMenuItem(forms::TMenuItem* item, bool value);
  // An item of a main menu's top line.
  static bool IsMenuLineItem(const forms::TMenuItem* item);

  // The item events.
  void MeasurePopupItem(forms::TObject* sender, forms::TCanvas* canvas, int& width, int& height);
  void DrawPopupItem(forms::TObject* sender, forms::TCanvas* canvas, const forms::TRect& rect,
                     forms::TOwnerDrawState state);

  int32_t ItemHeight(forms::TCanvas* canvas, forms::TMenuItem* item);
  // The tallest column of the item's popup.
  int32_t PopupHeight(forms::TCanvas* canvas, forms::TMenuItem* item);
  forms::TSize GlyphSize(forms::TMenuItem* item) const;

  // The extra line's width while the open popup shows one; for placing
  // items, less what the skin's frame falls short of BorderWidth.
  int32_t ExtraLineSpace(bool forItem);
  // Paints the background of the popup whose first item is `firstItem`,
  // once per popup, and the window's frame when a window is given.
  void PreparePopupBackground(forms::TMenuItem* firstItem, int32_t width, int32_t height, win::HWND window);
  // Takes the popup window over (once) and gives it its frame from the
  // picture, or cuts it to the skin's corners.
  void PaintPopupFrame(win::HWND window, forms::TBitmap* bitmap);
  void DrawDivider(forms::TCanvas* canvas, const forms::TRect& rect, forms::TBitmap* background,
                   forms::TMenuItem* item);

  // Puts the menu-line handlers into (or takes them out of) the top items
  // of a main menu, and switches the menu's owner drawing with them.
  void HookMainMenu(forms::TMainMenu* menu, bool value);
  static void HookLineItem(forms::TMenuItem* item);
  static void UnhookLineItem(forms::TMenuItem* item);
  // The menu-line handlers: a top item measured and drawn on the form's
  // skinned menu line.
  static void MeasureLineItem(forms::TObject* sender, forms::TCanvas* canvas, int& width, int& height);
  static void DrawLineItem(forms::TObject* sender, forms::TCanvas* canvas, forms::TRect rect,
                           forms::TOwnerDrawState state);
  // Whether the item's events are the menu-line handlers.
  static bool HasLineHandlers(const forms::TMenuItem* item);

private:
  void ExtraLineQuery(forms::TMenuItem* firstItem);
  void PaintExtraLine(forms::TBitmap* background, int32_t height);
  void PaintIconColumn(forms::TBitmap* background, forms::TMenuItem* firstItem, int32_t height);
  void ForgetPopupWhenFirstItemChanged(forms::TMenuItem* item);
  void HookItem(forms::TMenuItem* item, bool value, bool lineTest);
  // The menus of the program's components, as SetActive walks them.
  void HookApplicationMenus(bool value);
  bool Running() const;

  TkSkinManager* owner_;
  forms::TAlignment alignment_ = forms::taLeftJustify;
  int32_t bevelWidth_ = 0;
  int32_t borderWidth_ = 3;
  std::unique_ptr<forms::TFont> captionFont_;
  int32_t skinBorderWidth_ = 0;
  int32_t margin_ = 3;
  int32_t spacing_ = 6;
  bool active_ = false;
  bool framePainting_ = false;
};

}  // namespace skins
