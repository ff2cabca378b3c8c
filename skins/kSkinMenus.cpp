// The menu handler: which items get the skinned painters, and the
// measuring and painting of popup items over the popup's background.
#include "skins/kSkinMenus.h"

#include <algorithm>
#include <cmath>

#include "platform/forms/Forms.h"
#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinText.h"

namespace skins {

using namespace forms;

namespace {

// The handlers are recognised by their type, so that taking them away
// leaves an item's own events alone.
struct PopupMeasureHandler {
  // Not owned. The destructor of TkSkinableMenus takes these handlers off the application's menus,
  // so that they do not outlive this pointer.
  TkSkinableMenus* menus;
  void operator()(TObject* sender, TCanvas* canvas, int& width, int& height) const {
    menus->MeasurePopupItem(sender, canvas, width, height);
  }
};
// A type separate from the measuring handler, so each event can be tested and released on its own.
struct PopupDrawHandler {
  TkSkinableMenus* menus;
  void operator()(TObject* sender, TCanvas* canvas, TRect rect, TOwnerDrawState state) const {
    menus->DrawPopupItem(sender, canvas, rect, state);
  }
};

// `target` gives null for an empty event and for a handler of another type. Comparing the pointer
// as well keeps one TkSkinableMenus from removing the handlers of another.
bool IsOurMeasure(const TMenuItem* item, const TkSkinableMenus* menus) {
  const auto* h = item->OnMeasureItem.target<PopupMeasureHandler>();
  return h && h->menus == menus;
}
bool IsOurDraw(const TMenuItem* item, const TkSkinableMenus* menus) {
  const auto* h = item->OnAdvancedDrawItem.target<PopupDrawHandler>();
  return h && h->menus == menus;
}

// The kind follows from the caption alone: "-Tools-" is a caption row, "-Tools" a normal item. The
// divider must be tested first, and the length test keeps a single dash from serving as both ends.
TkMenuItemType KindOf(const TMenuItem* item) {
  const String& c = item->Caption();
  if (c == cLineCaption) return smDivider;
  if (c.size() > 1 && c.front() == '-' && c.back() == '-') return smCaption;
  return smNormal;
}

// In the default rounding mode ties go to the even neighbour: a text height of 14 gives 17.5 and
// becomes 18, while 18 gives 22.5 and becomes 22.
int32_t RoundHalfToEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The items of the item's popup that are shown, in order.
std::vector<TMenuItem*> VisibleSiblings(const TMenuItem* item) {
  // Stays empty for an item without a parent, so callers must not assume that the item itself is
  // in the list.
  std::vector<TMenuItem*> out;
  if (TMenuItem* parent = item->Parent())
    for (int i = 0; i < parent->Count(); ++i)
      if (parent->Items(i)->Visible()) out.push_back(parent->Items(i));
  return out;
}

// Used both for measuring and for painting; a different font in one of them would make the text
// miss the space reserved for it.
void UseMenuFont(TCanvas* canvas) {
  if (Screen) canvas->Font()->Assign(Screen->MenuFont());
}

// Measures a fixed letter, not the caption, so rows have the same text height whatever they say.
int32_t TextHeightOfW(TCanvas* canvas) { return canvas->TextHeight("W"); }

// Walks a component and everything it owns.
template <class F>
void WalkOwned(TComponent* c, const F& visit) {
  // Goes depth first: a child is visited before the components it owns. The visitor should not add
  // or remove components, as the loop goes by index.
  for (int i = 0; i < c->ComponentCount(); ++i) {
    TComponent* child = c->Components(i);
    visit(child);
    WalkOwned(child, visit);
  }
}

}  // namespace

TkSkinableMenus::TkSkinableMenus(TkSkinManager* owner) : owner_(owner), captionFont_(std::make_unique<TFont>()) {}

TkSkinableMenus::~TkSkinableMenus() {
  // No menu may keep painters that call an object gone, whatever hooked
  // them; the menus' own settings stay as they are.
  if (!Application) return;
  // Goes through every kind of menu without asking whether popups are skinned, so handlers
  // attached one by one through HookMenuItem or HookPopupMenu are removed too.
  WalkOwned(Application, [this](TComponent* c) {
    if (auto* menu = dynamic_cast<TMenu*>(c)) HookItem(menu->Items(), false, false);
  });
}

// True only with a manager that is not being designed, so code behind this test may use owner_
// without checking it.
bool TkSkinableMenus::Running() const { return owner_ && !owner_->ComponentState().Contains(csDesigning); }

int32_t TkSkinableMenus::SkinBorderWidth() {
  // A negative width means not yet determined. The value is computed once and then kept.
  if (skinBorderWidth_ < 0) {
    // Set before the search, so that a skin without the section or the mask is remembered as 0 and
    // not searched again.
    skinBorderWidth_ = 0;
    if (owner_) {
      const int32_t section = owner_->FindSectionIndex("MAINMENU");
      const int32_t mask = section >= 0 ? owner_->FindMaskIndex(section, "MAINMENU", "BORDERSMASK") : -1;
      if (owner_->IsImageIndexValid(mask)) {
        const int32_t limit = owner_->Masks()[static_cast<size_t>(mask)].CornerLimit;
        // A CornerLimit of 5 gives a width of 5, while a mask with a limit of 0 or less gives 3.
        skinBorderWidth_ = limit > 0 ? limit : 3;
      }
    }
  }
  return skinBorderWidth_;
}

// ---- hooking ----

bool TkSkinableMenus::IsMenuLineItem(const TMenuItem* item) {
  // Compared by identity: matching by name would take every unnamed item of
  // a menu whose top line has an unnamed item for a menu-line item.
  auto* menu = dynamic_cast<TMainMenu*>(item->GetParentMenu());
  // The items on the menu line are the direct children of the main menu's root item; deeper items
  // and those of popup menus fail this test.
  return menu && item->Parent() == menu->Items();
}

// Works on the descendants of `item`, not on `item` itself. Hooking twice changes nothing, since
// only empty events are filled.
void TkSkinableMenus::HookItem(TMenuItem* item, bool value, bool lineTest) {
  for (int i = 0; i < item->Count(); ++i) {
    TMenuItem* child = item->Items(i);
    if (value) {
      // A skipped menu-line item is still descended into below, so its drop-down items get their
      // handlers.
      if (!lineTest || !IsMenuLineItem(child)) {
        if (!child->OnAdvancedDrawItem) child->OnAdvancedDrawItem = PopupDrawHandler{this};
        if (!child->OnMeasureItem) child->OnMeasureItem = PopupMeasureHandler{this};
      }
    } else {
      // Only this object's own handlers are cleared; an event the program assigned stays.
      if (IsOurDraw(child, this)) child->OnAdvancedDrawItem = nullptr;
      if (IsOurMeasure(child, this)) child->OnMeasureItem = nullptr;
    }
    HookItem(child, value, lineTest);
  }
}

void TkSkinableMenus::HookAllMenuItems(TMenuItem* item, bool value) {
  if (item) HookItem(item, value, true);
}

void TkSkinableMenus::HookPopupMenu(TPopupMenu* menu, bool value) {
  if (!menu) return;
  // The owner-draw setting makes the menu raise the measuring and drawing events that the items
  // are given below.
  menu->SetOwnerDraw(value);
  TMenuAnimation animation = menu->MenuAnimation();
  // maNone is added to the set and later removed from it, so the other members of the menu's
  // animation setting survive.
  if (value)
    animation.Include(maNone);
  else
    animation.Exclude(maNone);
  menu->SetMenuAnimation(animation);
  HookItem(menu->Items(), value, false);
}

// Treats this one item and leaves its children alone, unlike the other hooking methods.
void TkSkinableMenus::HookMenuItem(TMenuItem* item, bool value) {
  if (!item) return;
  if (TMenu* menu = item->GetParentMenu()) menu->SetOwnerDraw(value);
  // Removal comes before the tests of kind and of SkinnedPopups, so handlers come off even if the
  // item has moved or popup skinning has since been switched off.
  if (!value) {
    if (IsOurDraw(item, this)) item->OnAdvancedDrawItem = nullptr;
    if (IsOurMeasure(item, this)) item->OnMeasureItem = nullptr;
    UnhookLineItem(item);
    return;
  }
  // The menu line's items are drawn on the form's frame by the line's own
  // handlers; every other item is a popup's.
  if (IsMenuLineItem(item)) {
    HookLineItem(item);
    return;
  }
  if (!owner_ || !owner_->SkinnedPopups()) return;
  if (!item->OnAdvancedDrawItem) item->OnAdvancedDrawItem = PopupDrawHandler{this};
  if (!item->OnMeasureItem) item->OnMeasureItem = PopupMeasureHandler{this};
}

void TkSkinableMenus::SetActive(bool value) {
  if (value == active_) return;
  // Recorded even when the menus are not hooked, as at design time, so a repeated call with the
  // same value does nothing.
  active_ = value;
  if (Running()) HookApplicationMenus(value);
}

void TkSkinableMenus::HookApplicationMenus(bool value) {
  if (!Application) return;
  // owner_ is used unchecked: SetActive calls this only after Running() has confirmed it.
  const bool popups = owner_->SkinnedPopups();
  auto visit = [&](TComponent* c) {
    // The guard is set around each component, so one failure does not stop the walk over the rest.
    try {
      if (auto* main = dynamic_cast<TMainMenu*>(c)) {
        // Starts from the items of the menu line, so their drop-down contents are hooked even when
        // `popups` is false.
        for (int i = 0; i < main->Items()->Count(); ++i) HookAllMenuItems(main->Items()->Items(i), value);
      } else if (popups) {
        if (auto* popup = dynamic_cast<TPopupMenu*>(c)) {
          HookPopupMenu(popup, value);
        } else if (auto* item = dynamic_cast<TMenuItem*>(c)) {
          // Menu items are components too and turn up in the walk themselves. Those of a main menu
          // were already reached through their menu.
          if (!dynamic_cast<TMainMenu*>(item->GetParentMenu())) HookAllMenuItems(item, value);
        }
      }
    } catch (const std::exception&) {
      // A component that cannot be hooked keeps its look.
    }
  };
  WalkOwned(Application, visit);
}

void TkSkinableMenus::UpdateActive() { SetActive(owner_ && owner_->SkinData().Active); }

// ---- measuring ----

TSize TkSkinableMenus::GlyphSize(TMenuItem* item) const {
  // The item's own bitmap comes first, then the menu's image list, even if the item has no image
  // index. The 16 by 16 fallback reserves a glyph column where there is no picture.
  if (!item->Bitmap()->Empty()) return TSize{item->Bitmap()->Width(), item->Bitmap()->Height()};
  TMenu* menu = item->GetParentMenu();
  if (menu && menu->Images()) return TSize{menu->Images()->Width(), menu->Images()->Height()};
  return TSize{16, 16};
}

int32_t TkSkinableMenus::ItemHeight(TCanvas* canvas, TMenuItem* item) {
  UseMenuFont(canvas);
  const TkMenuItemType kind = KindOf(item);
  if (kind == smDivider) return 2;
  // With a text height of 16 and a margin of 3, the text takes 20 and a row with a 16-pixel glyph
  // is 26 high; a 24-pixel glyph makes it 30.
  const int32_t text = RoundHalfToEven(TextHeightOfW(canvas) * 1.25);
  if (kind == smCaption) return text + 2 * margin_;
  return std::max(text, static_cast<int32_t>(GlyphSize(item).cy)) + 2 * margin_;
}

int32_t TkSkinableMenus::PopupHeight(TCanvas* canvas, TMenuItem* item) {
  int32_t tallest = 0, column = 0;
  for (TMenuItem* sibling : VisibleSiblings(item)) {
    // A break closes the running column. Columns of 60 and 80 pixels make the popup 80 high; the
    // last one is counted in the return statement.
    if (sibling->Break() != mbNone) {
      tallest = std::max(tallest, column);
      column = 0;
    }
    column += ItemHeight(canvas, sibling);
  }
  return std::max(tallest, column);
}

void TkSkinableMenus::MeasurePopupItem(TObject* sender, TCanvas* canvas, int& width, int& height) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  if (!item || item->ComponentState().Contains(csDestroying)) return;
  ForgetPopupWhenFirstItemChanged(item);
  const TkMenuItemType kind = KindOf(item);
  SetCurrentMenuItemType(kind);
  if (TMenuItem* parent = item->Parent(); parent && parent->Count() > 0) ExtraLineQuery(parent->Items(0));
  UseMenuFont(canvas);
  const int32_t g = GlyphSize(item).cx;
  // Painting starts the text at one glyph, two margins and the spacing. What remains of this sum,
  // one glyph and one margin, is free space to the right of the text.
  const int32_t fixed = 2 * g + 3 * margin_ + spacing_;
  if (kind == smCaption) {
    width = fixed + canvas->TextWidth("-" + item->Caption() + "-");
  } else if (kind == smDivider) {
    width = fixed;
  } else {
    String text = item->Caption();
    if (item->ShortCut()) text += ShortCutToText(item->ShortCut());
    // Starts at zero width, so an item without text gets just the fixed part. DT_CALCRECT only
    // measures into this rectangle and draws nothing.
    win::RECT r{0, 0, 0, 0};
    if (!text.empty())
      win::DrawTextA(canvas->Handle(), text.c_str(), static_cast<int>(text.size()), &r,
                     win::DT_CALCRECT | win::DT_NOCLIP | win::DT_EXPANDTABS | win::DT_SINGLELINE);
    width = fixed + (r.right - r.left);
  }
  width += ExtraLineSpace(false);
  // The same function PopupHeight adds up, so the background is sized for the rows as they were
  // measured.
  height = ItemHeight(canvas, item);
}

// ---- painting ----

void TkSkinableMenus::DrawPopupItem(TObject* sender, TCanvas* canvas, const TRect& rect, TOwnerDrawState state) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  if (!owner_ || !item || !item->Parent() || item->Parent()->Count() == 0) return;
  ForgetPopupWhenFirstItemChanged(item);
  if (forms::TControl* opener = MenuOpenControl) {
    // The menu a control opened is up: its hints come back and it is told.
    MenuOpenControl = nullptr;
    if (SavedShowHint && Application) Application->SetShowHint(true);
    // MenuOpenControl is already null here, so the next item painted does not send the command
    // again.
    opener->Perform(SM_SKINCMD, SkinCmdWParam(kMenuOpenedCommand), 0);
  }
  TMenuItem* first = item->Parent()->Items(0);
  const std::vector<TMenuItem*> shown = VisibleSiblings(item);
  const int32_t bw = borderWidth_;

  // Gives null when the canvas belongs to a memory bitmap and not to a window; the popup's size
  // then has to be calculated.
  win::HWND window = win::WindowFromDC(canvas->Handle());
  if (window) {
    win::RECT wr{};
    win::GetWindowRect(window, &wr);
    PreparePopupBackground(first, wr.right - wr.left, wr.bottom - wr.top, window);
  } else {
    // Without a window to ask, the outer size is the row width and the tallest column, each with a
    // border on both sides: a row of 120 and a border of 3 give 126.
    PreparePopupBackground(first, RectWidth(rect) + 2 * bw, PopupHeight(canvas, item) + 2 * bw, nullptr);
  }
  TBitmap* b = PopupBackground();
  if (!b) return;

  if (window) {
    // The frame beside the item's row, from the same picture: the window
    // is taken over, so no one else paints it.
    if (win::HDC dc = win::GetWindowDC(window)) {
      // GetWindowDC covers the whole window including its frame, so one pair of coordinates serves
      // for both the window and the background picture.
      win::HDC src = b->Canvas()->Handle();
      auto copy = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
        if (w > 0 && h > 0) win::BitBlt(dc, x, y, w, h, src, x, y, win::SRCCOPY);
      };
      // The first shown item paints the top strip and the last one the bottom strip. Each row adds
      // the pieces at its own left and right, offset by the border because `rect` does not include
      // the frame.
      if (!shown.empty() && shown.front() == item) copy(0, 0, b->Width(), bw);
      if (!shown.empty() && shown.back() == item) copy(0, b->Height() - bw, b->Width(), bw);
      copy(0, bw + rect.top, ExtraLineSpace(false) + SkinBorderWidth(), RectHeight(rect));
      copy(b->Width() - bw, bw + rect.top, bw, RectHeight(rect));
      win::ReleaseDC(window, dc);
    }
  } else if (Application && Application->Handle()) {
    // Without a window the manager paints the frame once the popup is up.
    win::HWND app = Application->Handle();
    win::MSG pending;
    // Looks for a queued border message without removing it, so a popup with many items does not
    // post one for each row.
    if (!win::PeekMessageA(&pending, app, kMenuItemBorderMessage, kMenuWindowBorderMessage, win::PM_NOREMOVE))
      win::PostMessageA(app, kMenuItemBorderMessage, 0, reinterpret_cast<win::LPARAM>(item));
  }

  const TkMenuItemType kind = KindOf(item);
  SetCurrentMenuItemType(kind);
  // Dividers and captions leave before the row picture is built, so OnDrawItem is not called for
  // them.
  if (kind == smDivider) {
    DrawDivider(canvas, rect, b, item);
    return;
  }
  if (kind == smCaption) return;

  // The column below the last item, and the gap before a new column, show
  // the background.
  const auto at = std::find(shown.begin(), shown.end(), item);
  // A hidden item is not in the list; both flags are then false and no space below it is filled.
  const bool lastShown = at != shown.end() && at + 1 == shown.end();
  const bool nextBreaks = at != shown.end() && at + 1 != shown.end() && (*(at + 1))->Break() != mbNone;
  const int32_t columnBottom = b->Height() - 6;
  win::HDC target = canvas->Handle();
  win::HDC src = b->Canvas()->Handle();
  if ((nextBreaks || lastShown) && rect.bottom < columnBottom)
    win::BitBlt(target, rect.left, rect.bottom, RectWidth(rect), columnBottom - rect.bottom, src, rect.left + 3,
                rect.bottom + 3, win::SRCCOPY);
  if (item->Break() != mbNone && rect.left >= 4)
    win::BitBlt(target, rect.left - 4, 0, 4, columnBottom, src, rect.left - 4 + 3, 3, win::SRCCOPY);

  const int32_t extra = ExtraLineSpace(true);
  const int32_t iw = RectWidth(rect) - extra, ih = RectHeight(rect);
  // A row narrower than the extra space leaves nothing to paint, and no bitmap of zero or negative
  // size is requested.
  if (iw <= 0 || ih <= 0) return;
  auto picture = NewBitmap24(iw, ih);
  TCanvas* pc = picture->Canvas();
  // The row is composed off screen over its own piece of the background, so the section, glyph and
  // text blend with the right pixels and reach the popup in a single copy.
  CopyPixels(picture.get(), 0, 0, iw, ih, b, extra + rect.left + 3, rect.top + 3);
  const bool enabled = item->Enabled();
  const int32_t section = owner_->FindSectionIndex("MENUITEM");
  // Without a MENUITEM section the row keeps the plain background, and its text is still drawn. A
  // selected but disabled item is painted in the normal state.
  if (owner_->IsSectionIndexValid(section))
    PaintSectionOnDC(section, "MENUITEM", MakeBgCacheRef(b, 3, 3), owner_, pc->Handle(),
                     Point(extra + rect.left, rect.top), Rect(0, 0, iw, ih),
                     enabled && state.Contains(odSelected) ? 1 : 0, true);

  if (state.Contains(odChecked)) {
    const int32_t info = owner_->FindSectionIndex("GLOBALINFO");
    int32_t mask = owner_->FindMaskIndex(info, "GLOBALINFO", item->RadioItem() ? "RADIOCHECKED" : "CHECK");
    // BOXCHECKED is the fallback for radio and check marks alike; if that is missing too, no mark
    // is drawn.
    if (!owner_->IsImageIndexValid(mask)) mask = owner_->FindMaskIndex(info, "GLOBALINFO", "BOXCHECKED");
    if (owner_->IsImageIndexValid(mask)) {
      const TkMaskData& image = owner_->Masks()[static_cast<size_t>(mask)];
      // The source height is divided by MaskMode + 1, a negative mode counting as 0. A source 32
      // high with mode 1 gives 16, which a row of 22 centres at 3.
      const int32_t h = RectHeight(image.SourceRect) / (std::max<int32_t>(image.MaskMode, 0) + 1);
      DrawStateImage(picture.get(), Point(margin_, (ih - h) / 2), state.Contains(odSelected) && enabled ? 1 : 0, image,
                     1);
    }
  }

  const TSize glyph = GlyphSize(item);
  TMenu* menu = item->GetParentMenu();
  if (!item->Bitmap()->Empty()) {
    // The same distance serves for left and top: a 16-pixel bitmap in a 24-pixel row sits 4 from
    // both edges.
    const int32_t d = (ih - item->Bitmap()->Height()) / 2;
    pc->Draw(d, d, item->Bitmap());
  } else if (menu && menu->Images() && item->ImageIndex() >= 0) {
    const int32_t d = (ih - menu->Images()->Height()) / 2;
    menu->Images()->Draw(pc, d, d, item->ImageIndex(), enabled);
  }

  // The row picture has a canvas of its own, so the menu font must be set again here.
  UseMenuFont(pc);
  pc->Font()->SetStyle(state.Contains(odDefault) ? TFontStyles{fsBold} : TFontStyles{});
  const int32_t textLeft = glyph.cx + 2 * margin_ + spacing_;
  const bool hot = enabled && (state.Contains(odSelected) || state.Contains(odHotLight));
  uint32_t align = alignment_ == taRightJustify ? win::DT_RIGHT
                   : alignment_ == taCenter     ? win::DT_CENTER
                                                : win::DT_LEFT;
  String caption = item->Caption();
  // A leading backspace asks for right alignment whatever alignment_ says. It is stripped, and the
  // added blanks keep the text off the right edge.
  if (!caption.empty() && caption.front() == '\b') {
    caption = caption.substr(1) + "      ";
    align = win::DT_RIGHT;
  }
  TRect textRect = Rect(textLeft, 0, RectWidth(rect), ih);
  DrawSkinText(pc, caption, enabled, owner_, hot, section,
               align | win::DT_SINGLELINE | win::DT_EXPANDTABS | win::DT_NOCLIP | win::DT_HIDEPREFIX, textRect);
  if (item->ShortCut()) {
    // Drawn apart from the caption and ending 8 pixels before the right edge of the row picture,
    // so shortcuts line up below each other.
    TRect keys = Rect(RectWidth(rect) - textLeft - extra, 0, RectWidth(rect) - 8 - extra, ih);
    DrawSkinText(pc, ShortCutToText(item->ShortCut()), enabled, owner_, hot, section, win::DT_RIGHT | win::DT_VCENTER,
                 keys);
  }
  // The handler paints on the row picture, with coordinates starting at 0. It runs before the
  // blending of disabled items and the final copy, so what it draws is dimmed and shown along with
  // the rest.
  if (OnDrawItem) OnDrawItem(item, pc, Rect(0, 0, iw, ih), state, kind);
  if (!enabled)
    BlendPictureAt(picture.get(), 0, 0, clFuchsia, 0.4,
                   Rect(rect.left + extra + bw, rect.top + bw, rect.right + extra + bw, rect.bottom + bw), b);
  win::BitBlt(target, extra + rect.left, rect.top, iw, ih, pc->Handle(), 0, 0, win::SRCCOPY);
}

}  // namespace skins
