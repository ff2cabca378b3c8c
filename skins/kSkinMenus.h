#pragma once
// The skin manager's share of the skinned menus: the extra-line settings of
// skinned popups, the event that asks the program for an extra line's
// contents, and the object that switches the skinning of the program's
// menus with the skin. The menus' measuring and painting stand on these.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/forms/Graphics.h"
#include "platform/forms/Menus.h"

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

// The border picture of the open skinned popup, shared by the manager's
// window hook and the popup painting; null while no popup has one.
extern forms::TBitmap* MenuBorderBitmap;

class TkSkinableMenus {
public:
  explicit TkSkinableMenus(TkSkinManager* owner) : owner_(owner) {}
  TkSkinManager* Owner() const { return owner_; }

  // The skin's popup frame thickness; negative asks for it to be measured
  // again from the new skin.
  int32_t StoredSkinBorderWidth() const { return skinBorderWidth_; }
  void SetSkinBorderWidth(int32_t v) { skinBorderWidth_ = v; }

  bool Active() const { return active_; }
  // Switches the skinning of the program's menus; HookMenus does the work
  // once the skinned menu painters are installed.
  void SetActive(bool value) {
    active_ = value;
    if (HookMenus) HookMenus(value);
  }
  std::function<void(bool skinned)> HookMenus;
  // The popup window that shows a menu item (null when none is open), and
  // the painting of a popup window's frame from the border picture.
  std::function<win::HWND(forms::TMenuItem* item)> PopupWindowOfItem;
  std::function<void(win::HWND popup, forms::TBitmap* border)> PaintPopupFrame;

  // The inner margin of items.
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t v) { margin_ = v; }
  // An item of a main menu that one of its top items names (items
  // without names all match each other).
  static bool IsMenuLineItem(const forms::TMenuItem* item);
  // Puts the menu-line handlers into (or takes them out of) the top items
  // of a main menu, and switches the menu's owner drawing with them.
  void HookMainMenu(forms::TMainMenu* menu, bool value);
  // The menu-line handlers for one item about to be measured: its menu
  // turns owner-drawn and a menu-line item takes the line handlers.
  void HookMenuItem(forms::TMenuItem* item, bool value);
  // The menu-line handlers: a top item measured and drawn on the form's
  // skinned menu line.
  static void MeasureLineItem(forms::TObject* sender, forms::TCanvas* canvas, int& width, int& height);
  static void DrawLineItem(forms::TObject* sender, forms::TCanvas* canvas, forms::TRect rect,
                           forms::TOwnerDrawState state);
  // Whether the item's events are the menu-line handlers.
  static bool HasLineHandlers(const forms::TMenuItem* item);

private:
  TkSkinManager* owner_;
  int32_t skinBorderWidth_ = 0;
  int32_t margin_ = 3;
  bool active_ = false;
};

}  // namespace skins
