// The top items of a skinned form's main menu: measured for the form's menu
// bar and drawn on the menu line the form's provider paints, from the
// skin's "MENUITEM" section with the text colours of "MENULINE".
#include <algorithm>

#include "platform/forms/Actions.h"
#include "platform/forms/Forms.h"
#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kConst.h"
#include "skins/kMDIForm.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinMenus.h"
#include "skins/kSkinProvider.h"
#include "skins/kSkinText.h"

namespace skins {

using namespace forms;

namespace {

// The handlers are plain functions of the item: they hold nothing that
// could go before the menu does.
struct LineMeasure {
  void operator()(TObject* s, TCanvas* c, int& w, int& h) const { TkSkinableMenus::MeasureLineItem(s, c, w, h); }
};
struct LineDraw {
  void operator()(TObject* s, TCanvas* c, TRect r, TOwnerDrawState st) const {
    TkSkinableMenus::DrawLineItem(s, c, r, st);
  }
};

// The provider of the form that owns the item, asked by skin command; a
// document's items are shown on its frame's line.
TkSkinProvider* ProviderOf(TMenuItem* item) {
  for (TComponent* c = item; c; c = c->Owner())
    if (auto* form = dynamic_cast<TCustomForm*>(c)) {
      if (form->FormStyle() == fsMDIChild) return ActiveMdiProvider();
      const win::LRESULT answer = form->Perform(SM_SKINCMD, SkinCmdWParam(SMC_GETPROVIDER), 0);
      return reinterpret_cast<TkSkinProvider*>(answer);
    }
  return nullptr;
}

// The document commands' item a frame's client handler puts at the head of
// the menu while a document is maximised: it only holds the document's
// icon's place.
bool IsDocumentCommands(const TMenuItem* item, const TkSkinProvider* provider) {
  return provider && provider->MDIForm() && provider->MDIForm()->ChildCommands() == item;
}

// Room at the right of the line's last item, where the maximised
// document's own buttons go.
constexpr int kDocumentButtonsRoom = 40;

// Whether the item is the last visible top item of its form's menu line
// while a maximised document's icon heads that line.
bool LastBesideDocument(const TMenuItem* item, const TkSkinProvider* provider) {
  if (!provider || !provider->MenuLineDocument()) return false;
  const std::vector<TMenuItem*> items = MenuBarItems(provider->Form());
  const auto last = std::find_if(items.rbegin(), items.rend(), [](const TMenuItem* i) { return i->Visible(); });
  return last != items.rend() && *last == item;
}

String CaptionWithShortCut(const TMenuItem* item) {
  String text = item->Caption();
  if (item->ShortCut() != 0) text += ShortCutToText(item->ShortCut());
  return text;
}

}  // namespace

bool TkSkinableMenus::HasLineHandlers(const TMenuItem* item) {
  return item->OnMeasureItem.target<LineMeasure>() != nullptr || item->OnAdvancedDrawItem.target<LineDraw>() != nullptr;
}

void TkSkinableMenus::HookLineItem(TMenuItem* item) {
  item->OnAdvancedDrawItem = LineDraw{};
  item->OnMeasureItem = LineMeasure{};
}

void TkSkinableMenus::UnhookLineItem(TMenuItem* item) {
  if (item->OnAdvancedDrawItem.target<LineDraw>()) item->OnAdvancedDrawItem = nullptr;
  if (item->OnMeasureItem.target<LineMeasure>()) item->OnMeasureItem = nullptr;
}

void TkSkinableMenus::HookMainMenu(TMainMenu* menu, bool value) {
  if (!menu) return;
  TMenuItem* root = menu->Items();
  const bool loaded = owner_ && owner_->SkinData().Active;
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (value) {
      if (loaded) item->OnAdvancedDrawItem = LineDraw{};
      item->OnMeasureItem = LineMeasure{};
    } else {
      if (item->OnAdvancedDrawItem.target<LineDraw>()) item->OnAdvancedDrawItem = nullptr;
      if (item->OnMeasureItem.target<LineMeasure>()) item->OnMeasureItem = nullptr;
    }
  }
  if (!menu->ComponentState().Contains(csDestroying)) menu->SetOwnerDraw(value);
}

void TkSkinableMenus::MeasureLineItem(TObject* sender, TCanvas* canvas, int& width, int& height) {
  height = win::GetSystemMetrics(win::SM_CYMENU) - 1;
  auto* item = dynamic_cast<TMenuItem*>(sender);
  if (!item || !canvas) return;
  TkSkinProvider* provider = ProviderOf(item);
  if (IsDocumentCommands(item, provider)) {
    // At least as wide as the icon that stands in it (one pixel in from the
    // line's start, two smaller than the line): the window layer adds no
    // room of its own to an owner-drawn item, and the next item would
    // cover the icon's rest.
    width = std::max(8, provider->MenuLineHeight() - 1);
    return;
  }
  canvas->Font()->Assign(Screen->MenuFont());
  width = std::max(width, canvas->TextWidth(CaptionWithShortCut(item)));
  // The room is added to the item's whole width, so that the item drawn
  // without it looks as it does with no document maximised.
  if (LastBesideDocument(item, provider)) width += kDocumentButtonsRoom;
}

void TkSkinableMenus::DrawLineItem(TObject* sender, TCanvas* canvas, TRect rect, TOwnerDrawState state) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  if (!item || !canvas) return;
  TkSkinProvider* provider = ProviderOf(item);
  // The document's icon, painted with the line, stands where this item is.
  if (IsDocumentCommands(item, provider)) return;
  if (LastBesideDocument(item, provider)) rect.right -= kDocumentButtonsRoom;
  TkSkinManager* m = provider ? provider->SkinData()->SkinManager() : nullptr;
  TBitmap* line = provider ? provider->MenuLineCache() : nullptr;
  if (!m || !line) return;
  const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return;
  const bool enabled = item->Enabled();
  const bool hot = state.Contains(odHotLight) || (enabled && state.Contains(odSelected));
  const bool textHot = enabled && (state.Contains(odSelected) || state.Contains(odHotLight));
  const int32_t y0 = provider->CaptionHeight() + provider->FrameHeight();  // the form has no inner border here
  // Drawn into a bitmap of the item's size and copied, whatever the canvas
  // is (the form's cache or its window).
  auto bitmap = NewBitmap24(w, h);
  const TBgCacheRef parent = MakeBgCacheRef(line, 0, 0);
  CopyPixels(bitmap.get(), 0, 0, w, h, line, rect.left, rect.top - y0);
  const int32_t itemSection = m->FindSectionIndex("MENUITEM");
  if (itemSection >= 0)
    PaintSectionFramed(itemSection, "MENUITEM", parent, -1, -1, m, bitmap.get(), TPoint{rect.left, rect.top - y0},
                       Rect(0, 0, w, h), hot ? 1 : 0, false);
  TCanvas* c = bitmap->Canvas();
  c->Font()->Assign(Screen->MenuFont());
  c->Font()->SetStyle(state.Contains(odDefault) ? TFontStyles{fsBold} : TFontStyles{});
  const int32_t margin = m->SkinableMenus() ? m->SkinableMenus()->Margin() : 3;
  const int32_t left = provider->FrameThickness();
  TRect text = Rect(left, 0, left + w - 2 * margin, h);
  const int32_t lineSection = m->FindSectionIndex("MENULINE");
  DrawSkinText(c, item->Caption(), true, m, textHot, lineSection,
               win::DT_LEFT | win::DT_CENTER | win::DT_VCENTER | win::DT_EXPANDTABS, text);
  if (item->ShortCut() != 0) {
    TRect keys = Rect(text.right - text.left, 0, text.right - 8, h);
    DrawSkinText(c, ShortCutToText(item->ShortCut()), true, m, textHot, lineSection,
                 win::DT_RIGHT | win::DT_VCENTER | win::DT_EXPANDTABS, keys);
  }
  if (!enabled)
    BlendBitmapAt(bitmap.get(), line, 102, TPoint{0, 0}, Rect(rect.left, rect.top - y0, rect.right, rect.bottom - y0));
  win::BitBlt(canvas->Handle(), rect.left, rect.top, w, h, c->Handle(), 0, 0, win::SRCCOPY);
}

}  // namespace skins
