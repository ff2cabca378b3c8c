#include "controls/sty/STYMenu.h"

#include "controls/sty/STYMgr.h"
#include "platform/forms/Actions.h"
#include "platform/win/Api.h"

namespace controls {

using forms::TCanvas;
using forms::TColor;
using forms::TMenuItem;
using forms::TRect;

namespace {

constexpr int kMenuBarColor = 23, kMenuBackgroundColor = 21, kMenuFontColor = 22;
constexpr int kMenuSelectedBorderColor = 18, kMenuSelectedBackgroundColor = 19, kMenuSelectedFontColor = 20;
constexpr TColor kDisabledFontColor = 0x00808080;

void StretchMacBitmap(TCanvas* canvas, const TRect& rect, const char* name, int height) {
  forms::TBitmap bitmap;
  LoadStyBitmap(&bitmap, name);
  bitmap.SetHeight(height);
  canvas->StretchDraw(rect, &bitmap);
}

}  // namespace

void SetMenuDrawHandlers(TMenuItem* item, const forms::TMenuMeasureItemEvent& measure,
                         const forms::TMenuDrawItemEvent& draw) {
  if (!item) return;
  item->OnMeasureItem = measure;
  item->OnDrawItem = draw;
  for (int i = 0; i < item->Count(); ++i) SetMenuDrawHandlers(item->Items(i), measure, draw);
}

void FrameMenuRect(TCanvas* canvas, const TRect& rect, TColor color) {
  canvas->Brush()->SetColor(color);
  canvas->FrameRect(rect);
}

void FillMenuRect(TCanvas* canvas, const TRect& rect, TColor color) {
  canvas->Brush()->SetColor(color);
  canvas->FillRect(rect);
}

void DrawMenuSeparatorLine(TCanvas* canvas, const TRect& rect, TColor color, bool leftToRight, int barWidth) {
  canvas->Pen()->SetColor(color);
  const int y = rect.top + 2;
  if (leftToRight) {
    canvas->MoveTo(rect.left + barWidth + 4, y);
    canvas->LineTo(rect.right - 2, y);
  } else {
    canvas->MoveTo(rect.left + 2, y);
    canvas->LineTo(rect.right - barWidth - 4, y);
  }
}

void DrawMacMenuItem(TCanvas* canvas, const TRect& rect) { StretchMacBitmap(canvas, rect, "MACOS_MENU_BAR", 20); }

void DrawMacMenuSelected(TCanvas* canvas, const TRect& rect) {
  StretchMacBitmap(canvas, rect, "MACOS_MENU_SELECT", 20);
}

void DrawMacMenuSeparator(TCanvas* canvas, const TRect& rect) { StretchMacBitmap(canvas, rect, "MACOS_MENU_BAR", 12); }

void DrawPopupMenuBorder(win::HWND menuWindow, TColor frameColor, TColor lineColor) {
  win::RECT w;
  if (!win::GetWindowRect(menuWindow, &w)) return;
  win::HWND desktop = win::GetDesktopWindow();
  win::HDC dc = win::GetWindowDC(desktop);
  if (!dc) return;
  {
    TCanvas canvas;
    canvas.SetHandle(dc);
    FrameMenuRect(&canvas, forms::Rect(w.left, w.top + 1, w.right - 1, w.bottom - 1), frameColor);
    FrameMenuRect(&canvas, forms::Rect(w.left + 1, w.top + 2, w.right - 2, w.bottom - 2), forms::clWhite);
    canvas.Pen()->SetColor(lineColor);
    canvas.MoveTo(w.left, w.bottom - 1);
    canvas.LineTo(w.right - 1, w.bottom - 1);
    canvas.LineTo(w.right - 1, w.top);
    canvas.LineTo(w.right, w.top);
    canvas.LineTo(w.left, w.top);
    canvas.SetHandle(nullptr);
  }
  win::ReleaseDC(desktop, dc);
}

void AssignMenuFont(forms::TFont* font) {
  win::NONCLIENTMETRICSA metrics;
  metrics.cbSize = 340;
  if (!win::SystemParametersInfo(win::SPI_GETNONCLIENTMETRICS, 0, &metrics, 0)) return;
  font->SetHandle(win::CreateFontIndirect(&metrics.lfMenuFont));
  font->SetColor(forms::clMenuText);
}

void AddMenuCheckImage(forms::TCustomImageList* list) {
  forms::TBitmap check;
  LoadStyBitmap(&check, "MENU_CHECKED");
  list->AddMasked(&check, forms::clWhite);
}

// ---- the look ----

TstyMenuLook::~TstyMenuLook() = default;

void TstyMenuLook::InitLook(forms::TComponent* self, forms::TMenu* menu, forms::TComponent* owner) {
  self_ = self;
  menu_ = menu;
  menu_->SetOwnerDraw(true);
  SetUIStyle(OwnerFormUIStyle(owner));
}

void TstyMenuLook::SetUIStyle(TstyUIStyle style) {
  uiStyle_ = style;
  barWidth_ = 26;
  if (style == MacOS) {
    menuItemHeight_ = 20;
    separatorHeight_ = 12;
    separatorColor_ = 0x00000000;
  } else {
    menuItemHeight_ = 21;
    separatorHeight_ = 5;
    separatorColor_ = 0x00848284;
  }
  barColor_ = StyleColor(kMenuBarColor);
  color_ = StyleColor(kMenuBackgroundColor);
  fontColor_ = StyleColor(kMenuFontColor);
  selectedBorderColor_ = StyleColor(kMenuSelectedBorderColor);
  selectedColor_ = StyleColor(kMenuSelectedBackgroundColor);
  selectedFontColor_ = StyleColor(kMenuSelectedFontColor);
}

void TstyMenuLook::SetFileTheme(TstyFileTheme* theme) {
  if (fileTheme_ && fileTheme_ != theme && self_) fileTheme_->RemoveFreeNotification(self_);
  fileTheme_ = theme;
  if (fileTheme_ && self_) fileTheme_->FreeNotification(self_);
  SetUIStyle(uiStyle_);
}

void TstyMenuLook::SetMenuItemHeight(int v) {
  if (uiStyle_ == MacOS) return;
  menuItemHeight_ = v;
}

void TstyMenuLook::SetSeparatorHeight(int v) {
  if (uiStyle_ == MacOS) return;
  separatorHeight_ = v;
}

TColor TstyMenuLook::StyleColor(int index) const {
  TstyUIStyle builtIn;
  if (ResolveUIStyle(fileTheme_, uiStyle_, builtIn)) return fileTheme_->GetColor(index);
  return GetStyThemeColor(builtIn, index);
}

bool TstyMenuLook::RightToLeft() const {
  return biDiMode_ != bdLeftToRight && win::GetSystemMetrics(win::SM_MIDEASTENABLED) != 0;
}

void TstyMenuLook::HookItems() {
  if (!menu_) return;
  SetMenuDrawHandlers(
      menu_->Items(),
      [this](forms::TObject* sender, TCanvas* canvas, int& width, int& height) {
        MeasureItem(static_cast<TMenuItem*>(sender), canvas, width, height);
      },
      [this](forms::TObject* sender, TCanvas* canvas, TRect rect, bool selected) {
        DrawItem(static_cast<TMenuItem*>(sender), canvas, rect, selected);
      });
}

void TstyMenuLook::LookNotification(forms::TComponent* component, forms::TOperation operation) {
  if (operation == forms::opInsert && dynamic_cast<TMenuItem*>(component)) HookItems();
  if (operation == forms::opRemove && component && component == fileTheme_) {
    fileTheme_ = nullptr;
    SetUIStyle(DeepBlue);
  }
}

void TstyMenuLook::MeasureItem(TMenuItem* item, TCanvas* canvas, int& width, int& height) {
  height = item->Caption() == forms::cLineCaption ? separatorHeight_ : menuItemHeight_;
  const rtl::String shortcut = item->ShortCut() ? forms::ShortCutToText(item->ShortCut()) : rtl::String();
  width = canvas->TextWidth(item->Caption()) + canvas->TextWidth(shortcut) + barWidth_ + 40;
}

void TstyMenuLook::DrawItem(TMenuItem* item, TCanvas* canvas, const TRect& r, bool selected) {
  const bool rtl = RightToLeft();
  const bool mac = uiStyle_ == MacOS;
  if (flatMenu_) {
    if (win::HWND window = win::WindowFromDC(canvas->Handle())) DrawPopupMenuBorder(window, 0x00000000, StyleColor(15));
  }
  const TRect bar = rtl ? forms::Rect(r.right - barWidth_, r.top, r.right, r.bottom)
                        : forms::Rect(r.left, r.top, r.left + barWidth_, r.bottom);
  const TRect rest = rtl ? forms::Rect(r.left, r.top, r.right - barWidth_, r.bottom)
                         : forms::Rect(r.left + barWidth_, r.top, r.right, r.bottom);
  auto plainBackground = [&] {
    if (barWidth_ > 0) FillMenuRect(canvas, bar, barColor_);
    FillMenuRect(canvas, rest, color_);
  };

  if (item->Caption() == forms::cLineCaption) {
    if (mac) {
      DrawMacMenuSeparator(canvas, r);
    } else {
      plainBackground();
      DrawMenuSeparatorLine(canvas, r, separatorColor_, !rtl, barWidth_);
    }
    return;
  }

  const bool enabled = item->Enabled();
  if (selected && enabled) {
    if (mac) {
      DrawMacMenuSelected(canvas, r);
    } else {
      FillMenuRect(canvas, r, selectedColor_);
      FrameMenuRect(canvas, r, selectedBorderColor_);
    }
  } else if (mac) {
    DrawMacMenuItem(canvas, r);
  } else {
    plainBackground();
  }

  forms::TFont* font = canvas->Font();
  if (useSystemFont_) {
    AssignMenuFont(font);
  } else {
    font->SetName(fontName_);
    font->SetSize(fontSize_);
    font->SetCharset(fontCharset_);
  }
  canvas->Brush()->SetStyle(forms::bsClear);
  font->SetColor(!enabled ? kDisabledFontColor : selected ? selectedFontColor_ : fontColor_);
  // The canvas may come from the item painted before; only a default item
  // is bold.
  font->SetStyle(item->Default() ? forms::TFontStyles{forms::fsBold} : forms::TFontStyles{});

  const rtl::String& caption = item->Caption();
  win::RECT textRect = rtl ? win::RECT{r.left, r.top + 4, r.right - barWidth_ - 4, r.bottom}
                           : win::RECT{r.left + barWidth_ + 4, r.top + 4, r.right, r.bottom};
  canvas->RequiredState(forms::TCanvasStates{forms::csHandleValid, forms::csFontValid, forms::csBrushValid});
  win::DrawTextA(canvas->Handle(), caption.c_str(), static_cast<int>(caption.size()), &textRect,
                 win::DT_SINGLELINE | (rtl ? win::DT_RIGHT : win::DT_LEFT));

  if (item->ShortCut()) {
    const rtl::String shortcut = forms::ShortCutToText(item->ShortCut());
    const int width = canvas->TextWidth(shortcut);
    canvas->TextOut(rtl ? r.left + 16 : r.right - width - 16, r.top + 4, shortcut);
  }

  const int x = rtl ? r.right - 20 : r.left + 4;
  forms::TCustomImageList* images = ItemImages();
  // An index below -1 finds no image either: the list has none there.
  const bool hasImage = images && item->ImageIndex() >= 0 && item->ImageIndex() < images->Count();
  if (item->Checked()) {
    if (hasImage) {
      canvas->Brush()->SetStyle(forms::bsSolid);
      FrameMenuRect(canvas, forms::Rect(x - 2, r.top + 1, x + 17, r.top + 20), 0x00000000);
      FillMenuRect(canvas, forms::Rect(x - 1, r.top + 2, x + 16, r.top + 19), selectedColor_);
    } else if (forms::TCustomImageList* checks = CheckImages(); checks && checks->Count() > 0) {
      checks->Draw(canvas, x, r.top + 3, 0, enabled);
    }
  }
  if (hasImage) images->Draw(canvas, x, r.top + 3, item->ImageIndex(), enabled);
}

}  // namespace controls
