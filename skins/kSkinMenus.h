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

private:
  TkSkinManager* owner_;
  int32_t skinBorderWidth_ = 0;
  bool active_ = false;
};

}  // namespace skins
