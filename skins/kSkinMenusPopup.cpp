// The open skinned popup: its one background picture (the "MAINMENU"
// section, the extra line, the icon column), the window taken over for
// its frame, and the dividers. One popup is open at a time, so its state
// is kept once for the program.
#include <algorithm>
#include <cstring>

#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinMenus.h"

namespace skins {

using namespace forms;

namespace {

// FirstItem is the key of the popup. ForgetPopupWhenFirstItemChanged and PreparePopupBackground
// compare against it to tell whether the kept picture and the extra line's answer still belong to
// the menu at hand.
struct PopupState {
  TMenuItem* FirstItem = nullptr;
  std::unique_ptr<TBitmap> Background;
  // Set only while the handler runs, so that a query made from inside it returns at once;
  // ExtraLineAsked then marks the answer as final until the next reset.
  bool ExtraLineAsking = false;
  bool ExtraLineAsked = false;
  bool ExtraLineVisible = false;
  String ExtraLineSection;
  String ExtraLineCaption;
  std::unique_ptr<TBitmap> ExtraLineGlyph;
  TkMenuItemType Kind = smNormal;
  // The corner runs the popup window is cut by (window coordinates).
  std::vector<TRect> RegionRects;
};

PopupState& State() {
  static PopupState state;
  return state;
}

constexpr const char* kSkinMenuItemName = "SkinSelectItem";
constexpr const char* kExtraLineReminder = "Don`t forget OnGetExtraLineData event...";

// The procedure of a popup window taken over: the platform neither paints
// its frame nor erases it, and its end forgets the popup.
win::LRESULT PopupFrameProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  // PaintPopupFrame stored the window's former procedure in its user data, so nothing else may
  // write to that slot while the window is taken over.
  const auto previous = reinterpret_cast<win::WNDPROC>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
  if (msg == win::WM_NCPAINT || msg == win::WM_ERASEBKGND) return 1;
  if (msg == win::WM_DESTROY) ResetPopupState();
  return previous ? win::CallWindowProcA(previous, hwnd, msg, wParam, lParam)
                  : win::DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Null both without a manager and for an index that is not valid, so callers can pass the result
// of FindMaskIndex straight in.
const TkMaskData* MaskAt(TkSkinManager* m, int32_t index) {
  return m && m->IsImageIndexValid(index) ? &m->Masks()[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

TBitmap* PopupBackground() { return State().Background.get(); }

// FirstItem and the extra line's answer stay, so the next PreparePopupBackground paints again
// without asking the handler a second time.
void FreePopupBackground() { State().Background.reset(); }

// Clearing ExtraLineAsked makes the next popup ask the handler anew. The section and caption may
// stay, because ExtraLineQuery writes them before they are shown again. ExtraLineAsking is left
// alone, so a reset during the handler does not let a nested query through.
void ResetPopupState() {
  PopupState& s = State();
  s.FirstItem = nullptr;
  s.Background.reset();
  s.ExtraLineVisible = false;
  s.ExtraLineAsked = false;
}

TkMenuItemType CurrentMenuItemType() { return State().Kind; }
void SetCurrentMenuItemType(TkMenuItemType kind) { State().Kind = kind; }

void TkSkinableMenus::ForgetPopupWhenFirstItemChanged(TMenuItem* item) {
  TMenuItem* parent = item->Parent();
  TMenuItem* first = parent && parent->Count() > 0 ? parent->Items(0) : nullptr;
  if (first == State().FirstItem) return;
  ResetPopupState();
  // Stored after the reset, which sets FirstItem to null. The popup's other items then find the
  // same key and leave its state alone.
  State().FirstItem = first;
}

int32_t TkSkinableMenus::ExtraLineSpace(bool forItem) {
  TskMenuSupport* support = owner_ ? owner_->MenuSupport() : nullptr;
  if (!support || !support->UseExtraLine() || !State().ExtraLineVisible) return 0;
  int32_t width = support->ExtraLineWidth();
  // With a line of 32, a BorderWidth of 3 and a skin frame of 1, items get 32 - (3 - 1) = 30,
  // while the picture keeps the full 32.
  if (forItem && SkinBorderWidth() < borderWidth_) width -= borderWidth_ - SkinBorderWidth();
  return width;
}

void TkSkinableMenus::ExtraLineQuery(TMenuItem* firstItem) {
  PopupState& s = State();
  if (s.ExtraLineAsked || s.ExtraLineAsking || !firstItem) return;
  // A first item of this name gets no extra line, and the handler is not called for it.
  if (firstItem->Name() == kSkinMenuItemName) {
    s.ExtraLineVisible = false;
    s.ExtraLineAsked = true;
    return;
  }
  s.ExtraLineAsking = true;
  // These are the defaults the handler receives by reference. What it leaves untouched is used as
  // it stands, and without a handler the line shows the reminder text.
  s.ExtraLineSection = "EXTRALINE";
  s.ExtraLineGlyph.reset();
  s.ExtraLineCaption = kExtraLineReminder;
  s.ExtraLineVisible = true;
  TBitmap* glyph = nullptr;
  try {
    if (owner_ && owner_->OnGetMenuExtraLineData)
      owner_->OnGetMenuExtraLineData(firstItem, s.ExtraLineSection, s.ExtraLineCaption, glyph, s.ExtraLineVisible);
  } catch (...) {
    // ExtraLineAsked is still false here, so a later query tries the handler again.
    s.ExtraLineAsking = false;
    throw;
  }
  // The handler hands its glyph over.
  s.ExtraLineGlyph.reset(glyph);
  s.ExtraLineCaption.erase(std::remove(s.ExtraLineCaption.begin(), s.ExtraLineCaption.end(), '&'),
                           s.ExtraLineCaption.end());
  if (!s.ExtraLineVisible) s.ExtraLineGlyph.reset();
  s.ExtraLineAsked = true;
  s.ExtraLineAsking = false;
}

void TkSkinableMenus::PaintExtraLine(TBitmap* background, int32_t height) {
  PopupState& s = State();
  TskMenuSupport* support = owner_->MenuSupport();
  if (!support || !support->UseExtraLine() || !s.ExtraLineVisible) return;
  const int32_t section = owner_->FindSectionIndex(s.ExtraLineSection);
  if (!owner_->IsSectionIndexValid(section)) return;
  const int32_t sbw = SkinBorderWidth();
  // The band lies inside the top and bottom frame: a popup 200 high with a frame of 3 gives a band
  // of 194.
  const int32_t lw = support->ExtraLineWidth(), lh = height - 2 * sbw;
  if (lw > 0 && lh > 0) {
    auto line = NewBitmap24(lw, lh);
    TCanvas* lc = line->Canvas();
    PaintSectionOnDC(section, s.ExtraLineSection, MakeBgCacheRef(background, sbw, sbw), owner_, lc->Handle(),
                     Point(0, 0), Rect(0, 0, lw, lh), 0, true);
    // The caption starts 12 pixels above the band's end, or above the glyph. In a band of 194 a
    // glyph 16 high is drawn from 166 to 182 and the caption starts at 158, 8 pixels clear of it.
    int32_t captionBottom = lh - 12;
    if (TBitmap* glyph = s.ExtraLineGlyph.get(); glyph && !glyph->Empty()) {
      lc->Draw((lw - glyph->Width()) / 2, lh - 12 - glyph->Height(), glyph);
      captionBottom = lh - (glyph->Height() + 20);
    }
    // The caption runs upwards from its start.
    TFont* font = support->ExtraLineFont();
    win::LOGFONTA lf{};
    lf.lfHeight = font->Size();
    lf.lfWeight = win::FW_NORMAL;
    // Tenths of a degree counted counterclockwise: -270 degrees equals a quarter turn to the left,
    // which makes the text read upwards.
    lf.lfEscapement = -2700;
    lf.lfOrientation = -2700;
    lf.lfItalic = font->Style().Contains(fsItalic) ? 1 : 0;
    lf.lfUnderline = font->Style().Contains(fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = font->Style().Contains(fsStrikeOut) ? 1 : 0;
    lf.lfCharSet = font->Charset();
    // Copies one character less than the field holds; the zeroed structure supplies the terminator
    // for a long name.
    std::strncpy(lf.lfFaceName, font->Name().c_str(), win::LF_FACESIZE - 1);
    lc->Font()->SetHandle(win::CreateFontIndirect(&lf));
    lc->Font()->SetColor(owner_->Sections()[static_cast<size_t>(section)].FontColor);
    lc->Brush()->SetStyle(bsClear);
    const int32_t th = lc->TextHeight(s.ExtraLineCaption);
    // Turned text has its height across the band, so a text height of 14 in a band of 32 starts at
    // x = 9.
    lc->TextRect(Rect(0, 0, lw, lh), (lw - th) / 2, captionBottom, s.ExtraLineCaption);
    CopyPixels(background, sbw, sbw, lw, lh, line.get(), 0, 0);
  }
  s.ExtraLineGlyph.reset();
}

void TkSkinableMenus::PaintIconColumn(TBitmap* background, TMenuItem* firstItem, int32_t height) {
  TskMenuSupport* support = owner_->MenuSupport();
  if (!support || support->IcoLineSkin().empty()) return;
  const int32_t section = owner_->FindSectionIndex(support->IcoLineSkin());
  if (!owner_->IsSectionIndexValid(section)) return;
  const int32_t sbw = SkinBorderWidth();
  // The first item's glyph sets the width for the whole column: margin 3, glyph 16 and spacing 6
  // give 25.
  const int32_t w = margin_ + GlyphSize(firstItem).cx + spacing_, h = height - 2 * sbw;
  if (w <= 0 || h <= 0) return;
  const int32_t x = ExtraLineSpace(false) + sbw;
  auto column = NewBitmap24(w, h);
  PaintSectionOnDC(section, support->IcoLineSkin(), MakeBgCacheRef(background, x, sbw), owner_,
                   column->Canvas()->Handle(), Point(0, 0), Rect(0, 0, w, h), 0, true);
  CopyPixels(background, x, sbw, w, h, column.get(), 0, 0);
}

void TkSkinableMenus::PreparePopupBackground(TMenuItem* firstItem, int32_t width, int32_t height, win::HWND window) {
  PopupState& s = State();
  // The size and window of a repeated call are ignored as long as the picture exists for the same
  // first item.
  if (s.Background && firstItem == s.FirstItem) return;
  // Must come before any painting, since both the band and the icon column's position depend on
  // ExtraLineVisible.
  if (!s.ExtraLineAsked) ExtraLineQuery(firstItem);
  s.FirstItem = firstItem;
  s.Background = NewBitmap24(std::max(width, 1), std::max(height, 1));
  const int32_t section = owner_ ? owner_->FindSectionIndex("MAINMENU") : -1;
  if (!owner_ || !owner_->IsSectionIndexValid(section)) return;
  TBitmap* b = s.Background.get();
  // Painted first, because the extra line and the icon column take this picture as the background
  // of their own sections.
  PaintSectionOnDC(section, "MAINMENU", TBgCacheRef{}, owner_, b->Canvas()->Handle(), Point(0, 0),
                   Rect(0, 0, width, height), 0, true);
  PaintExtraLine(b, height);
  if (firstItem) PaintIconColumn(b, firstItem, height);

  // A skin without a border mask leaves the list empty, which PaintPopupFrame takes as the sign to
  // copy the frame instead of cutting corners.
  s.RegionRects.clear();
  if (const TkMaskData* border = MaskAt(owner_, owner_->FindMaskIndex(section, "MAINMENU", "BORDERSMASK"))) {
    // An own bitmap 30 high gives corners of 5, so in a popup 200 high the lower runs start at
    // 195. A source rectangle 18 high with MaskMode 1 gives 18 / (2 * 3) = 3.
    const int32_t cornerHeight =
        border->OwnBitmap ? border->OwnBitmap->Height() / 6
                          : RectHeight(border->SourceRect) / ((std::max<int32_t>(border->MaskMode, 0) + 1) * 3);
    CollectCornerRuns(s.RegionRects, width, *border, 0, 0);
    CollectCornerRuns(s.RegionRects, width, *border, 1, height - cornerHeight);
  }
  if (window) PaintPopupFrame(window, b);
}

void TkSkinableMenus::PaintPopupFrame(win::HWND window, TBitmap* bitmap) {
  if (framePainting_ || !window || !win::IsWindow(window)) return;
  framePainting_ = true;
  const auto frameProc = reinterpret_cast<win::LONG_PTR>(&PopupFrameProc);
  // Taking the window over twice would store PopupFrameProc as its own predecessor, and each
  // forwarded message would then call itself without end.
  if (win::GetWindowLongPtr(window, win::GWLP_WNDPROC) != frameProc) {
    // The old procedure is stored before the new one goes in, because PopupFrameProc reads it for
    // every message it forwards.
    win::SetWindowLongPtr(window, win::GWLP_USERDATA, win::GetWindowLongPtr(window, win::GWLP_WNDPROC));
    win::SetWindowLongPtr(window, win::GWLP_WNDPROC, frameProc);
  }
  if (Is24(bitmap)) {
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    const std::vector<TRect>& runs = State().RegionRects;
    if (runs.empty()) {
      // The window's DC starts at the outer corner, frame included, so picture and window
      // coordinates agree.
      if (win::HDC dc = win::GetWindowDC(window)) {
        win::HDC src = bitmap->Canvas()->Handle();
        // The left strip also takes in the extra line, 32 + 3 = 35 pixels wide; the other three
        // sides are 3 pixels thick.
        win::BitBlt(dc, 0, 0, ExtraLineSpace(false) + 3, h, src, 0, 0, win::SRCCOPY);
        win::BitBlt(dc, 3, 0, w, 3, src, 3, 0, win::SRCCOPY);
        win::BitBlt(dc, w - 3, 3, 3, h, src, w - 3, 3, win::SRCCOPY);
        win::BitBlt(dc, 3, h - 3, w - 6, 3, src, 3, h - 3, win::SRCCOPY);
        win::ReleaseDC(window, dc);
      }
    } else {
      // The items paint the frame beside their rows; the window only loses
      // the corners.
      win::HRGN region = win::CreateRectRgn(0, 0, w, h);
      for (const TRect& r : runs) {
        win::HRGN cut = win::CreateRectRgn(r.left, r.top, r.right, r.bottom);
        win::CombineRgn(region, region, cut, win::RGN_DIFF);
        win::DeleteObject(cut);
      }
      // The system owns the region once it is set, so it is not deleted here as the cut pieces
      // are.
      win::SetWindowRgn(window, region, win::TRUE);
    }
  }
  framePainting_ = false;
}

void TkSkinableMenus::DrawDivider(TCanvas* canvas, const TRect& rect, TBitmap* background, TMenuItem*) {
  const TkMaskData* image = nullptr;
  if (owner_) {
    const int32_t divider = owner_->FindSectionIndex("DIVIDERV");
    // The trackbar's channel stands in only when the skin has no DIVIDERV section; a section
    // without the mask leads to the plain bevel below.
    if (divider >= 0) {
      image = MaskAt(owner_, owner_->FindMaskIndex(divider, "DIVIDERV", "BORDERSMASK"));
    } else {
      const int32_t track = owner_->FindSectionIndex("TRACKBAR");
      image = MaskAt(owner_, owner_->FindMaskIndex(track, "TRACKBAR", "SLIDERCHANNEL"));
    }
  }
  if (!image) {
    TRect r = rect;
    int32_t width = 1;
    DrawBevelFrame(canvas->Handle(), r, clGray, width, clWhite);
    return;
  }
  const int32_t w = RectWidth(rect), h = RectHeight(rect);
  if (w <= 0 || h <= 0) return;
  auto bitmap = NewBitmap24(w, h);
  // The picture covers the whole window while the rectangle starts inside its frame of 3: a
  // divider at top 40 takes its background from row 43.
  if (Is24(background)) CopyPixels(bitmap.get(), 0, 0, w, h, background, rect.left + 3, rect.top + 3);
  // The line starts past the extra line, margin and spacing, at 32 + 3 + 6 = 41, and ends one
  // margin before the right edge.
  DrawNinePart(bitmap.get(), Rect(ExtraLineSpace(false) + margin_ + spacing_, 0, w - margin_, h), true, 0, *image,
               TBgCacheRef{});
  win::BitBlt(canvas->Handle(), rect.left, rect.top, w, h, bitmap->Canvas()->Handle(), 0, 0, win::SRCCOPY);
}

}  // namespace skins
