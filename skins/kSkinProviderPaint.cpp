// The skinned form's frame: its metrics, the window shape that cuts the
// skin's transparent corners away, the whole window image painted into the
// cache bitmap (frame, title band, icon, caption text, caption buttons) and
// the copies from the cache to the window's non-client area and client area.
#include <algorithm>

#include "platform/forms/Menus.h"
#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kMDIForm.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinProvider.h"
#include "skins/kSkinText.h"
#include "skins/kStyleSimply.h"
#include "skins/kUtils.h"

namespace skins {

using namespace forms;

namespace {

// The icon size a caption of this height takes.
int32_t IconSizeClass(int32_t height) {
  if (height < 9) return 0;
  if (height <= 16) return 8;
  if (height <= 27) return 16;
  return 32;
}

// A document's dialog frame is a sizing one.
bool FixedFrame(TFormBorderStyle style, bool document) {
  return style == bsSingle || style == bsToolWindow || (style == bsDialog && !document);
}

}  // namespace

int32_t TkSkinProvider::FrameWidth() const {
  if (!Bordered()) return 0;
  return win::GetSystemMetrics(FixedFrame(form_->BorderStyle(), MDIChild()) ? win::SM_CXFIXEDFRAME
                                                                            : win::SM_CXSIZEFRAME);
}

int32_t TkSkinProvider::FrameHeight() const {
  if (!Bordered()) return 0;
  return win::GetSystemMetrics(FixedFrame(form_->BorderStyle(), MDIChild()) ? win::SM_CYFIXEDFRAME
                                                                            : win::SM_CYSIZEFRAME);
}

bool TkSkinProvider::HiddenByMaximizedSibling() const {
  const TkMDIForm* handler = ParentMDIForm();
  if (!handler) return false;
  bool maximized = false;
  const TCustomForm* active = handler->ActiveChild(&maximized);
  return maximized && active && active != form_;
}

int32_t TkSkinProvider::FrameThickness() const { return FrameHeight() + FormBorderWidth(); }

int32_t TkSkinProvider::CaptionHeight() const {
  if (!Bordered()) return 0;
  const TFormBorderStyle s = form_->BorderStyle();
  return win::GetSystemMetrics(s == bsToolWindow || s == bsSizeToolWin ? win::SM_CYSMCAPTION : win::SM_CYCAPTION);
}

int32_t TkSkinProvider::MenuLineHeight() const {
  return form_ && form_->Menu() ? win::GetSystemMetrics(win::SM_CYMENU) - 1 : 0;
}

bool TkSkinProvider::MenuVisible() const {
  if (!form_ || form_->BorderStyle() == bsDialog || form_->FormStyle() == fsMDIChild) return false;
  const std::vector<TMenuItem*> items = MenuBarItems(form_);
  return std::any_of(items.begin(), items.end(), [](const TMenuItem* i) { return i->Visible(); });
}

std::vector<std::pair<TMenuItem*, TRect>> TkSkinProvider::MenuLineItems() const {
  std::vector<std::pair<TMenuItem*, TRect>> items;
  TMainMenu* menu = form_ ? form_->Menu() : nullptr;
  if (!menu || !form_->HandleAllocated()) return items;
  const int32_t lineHeight = MenuLineHeight();
  const int32_t limit = form_->Width() - 2 * FrameWidth() - 2 * FormBorderWidth();
  int32_t x = FrameWidth(), y = FrameHeight() + CaptionHeight();
  // The items the form's bar shows, an active document's merged in, so
  // that the line and the bar's clicks agree.
  for (TMenuItem* item : MenuBarItems(form_)) {
    if (!item->Visible() || !item->OnMeasureItem || !item->OnAdvancedDrawItem) continue;
    TRect r{};
    const int32_t width =
        GetMenuItemRect(form_->Handle(), menu, static_cast<int>(items.size()), r) ? r.right - r.left : 0;
    // An item wider than a whole row stays on the row it starts, rather
    // than leaving that row empty.
    if (x + width > limit && x > FrameWidth()) {
      x = FrameWidth();
      y += lineHeight;
    }
    items.emplace_back(item, Rect(x, y, x + width, y + lineHeight));
    x += width;
  }
  return items;
}

int32_t TkSkinProvider::MenuRowCount() {
  if (menuRowCount_ < 0) {
    const auto items = MenuLineItems();
    const int32_t top = FrameHeight() + CaptionHeight(), lineHeight = MenuLineHeight();
    menuRowCount_ = items.empty() || lineHeight <= 0 ? 1 : (items.back().second.top - top) / lineHeight + 1;
  }
  return menuRowCount_;
}

int32_t TkSkinProvider::FormWidth() const {
  if (!form_) return 0;
  if (Minimized() && form_->HandleAllocated()) {
    win::RECT r{};
    win::GetWindowRect(form_->Handle(), &r);
    return r.right - r.left;
  }
  return form_->Width();
}

int32_t TkSkinProvider::TopAreaHeight() const {
  if (!form_ || !form_->HandleAllocated()) return FrameHeight() + CaptionHeight();
  win::RECT w{}, c{};
  win::GetWindowRect(form_->Handle(), &w);
  win::GetClientRect(form_->Handle(), &c);
  int32_t h = (w.bottom - w.top) - (c.bottom - c.top) - (Bordered() ? FrameHeight() : 0);
  h = std::max(h, 0);
  if (Minimized()) h += FrameHeight();
  return h;
}

int32_t TkSkinProvider::ClientOffsetX() const {
  if (!form_ || !form_->HandleAllocated()) return FrameWidth();
  win::RECT w{}, c{};
  win::GetWindowRect(form_->Handle(), &w);
  win::GetClientRect(form_->Handle(), &c);
  return ((w.right - w.left) - (c.right - c.left)) / 2;
}

int32_t TkSkinProvider::ClientOffsetY() const {
  if (!form_ || !form_->HandleAllocated()) return FrameHeight() + CaptionHeight();
  win::RECT w{}, c{};
  win::GetWindowRect(form_->Handle(), &w);
  win::GetClientRect(form_->Handle(), &c);
  return (w.bottom - w.top) - (c.bottom - c.top) - (Bordered() ? FrameThickness() : 0);
}

bool TkSkinProvider::IconVisible() const {
  return form_ && (form_->BorderStyle() == bsSingle || form_->BorderStyle() == bsSizeable) && showAppIcon_;
}

int32_t TkSkinProvider::IconWidth() const {
  if (!IconVisible()) return 0;
  return titleIcon_->Width() != 0 ? titleIcon_->Width() : IconSizeClass(CaptionHeight());
}

int32_t TkSkinProvider::IconHeight() const {
  if (!IconVisible()) return 0;
  return titleIcon_->Height() != 0 ? titleIcon_->Height() : IconSizeClass(CaptionHeight());
}

TRect TkSkinProvider::IconRect() const {
  TRect r;
  r.left = FrameWidth();
  r.right = r.left + IconWidth();
  r.top = (CaptionHeight() + FrameHeight() - IconHeight()) / 2;
  r.bottom = r.top + IconHeight();
  return r;
}

TPoint TkSkinProvider::WindowOrigin() const {
  if (!form_ || !form_->HandleAllocated()) return TPoint{0, 0};
  win::RECT r{};
  win::GetWindowRect(form_->Handle(), &r);
  return TPoint{r.left, r.top};
}

const TkMaskData* TkSkinProvider::Mask(int32_t index) const {
  const TkSkinManager* m = Manager();
  return m && m->IsImageIndexValid(index) ? &m->Masks()[static_cast<size_t>(index)] : nullptr;
}

int32_t TkSkinProvider::GlobalMask(const char* item) const {
  const TkSkinManager* m = Manager();
  if (!m) return -1;
  const int32_t global = m->ConstData().IndexGlobalInfo;
  return global >= 0 ? m->FindMaskIndex(global, "GLOBALINFO", item) : -1;
}

int32_t TkSkinProvider::FormMask(const char* item) const {
  const TkSkinManager* m = Manager();
  return m ? m->FindMaskIndex(skinData_->SectionIndex, skinData_->SkinSection(), item) : -1;
}

TPoint TkSkinProvider::GripPosition(const TkMaskData& image) const {
  TBitmap* cache = skinData_->CacheBitmap();
  const int32_t cw = cache ? cache->Width() : 0, ch = cache ? cache->Height() : 0;
  if (image.OwnBitmap)
    return TPoint{cw - image.OwnBitmap->Width() / 3 - FrameWidth(), ch - image.OwnBitmap->Height() / 2 - FrameHeight()};
  const int32_t states = std::max<int32_t>(image.StateCount, 1);
  return TPoint{cw - RectWidth(image.SourceRect) / states - FrameWidth(),
                ch - RectHeight(image.SourceRect) / (std::max<int32_t>(image.MaskMode, 0) + 1) - FrameHeight()};
}

void TkSkinProvider::PrepareRegion() {
  regionRects_.clear();
  try {
    if (const TkMaskData* border = Mask(skinData_->BorderImageIndex)) {
      const int32_t cornerHeight =
          border->OwnBitmap ? border->OwnBitmap->Height() / 6
                            : RectHeight(border->SourceRect) / ((std::max<int32_t>(border->MaskMode, 0) + 1) * 3);
      CollectCornerRuns(regionRects_, FormWidth(), *border, 0, 0);
      CollectCornerRuns(regionRects_, FormWidth(), *border, 1, form_->Height() - cornerHeight);
    }
    TkSkinManager* m = Manager();
    const String title = titleSkin_.empty() ? String("FORMTITLE") : titleSkin_;
    const int32_t section = m ? m->FindSectionIndex(title) : -1;
    if (section >= 0)
      if (const TkMaskData* titleBorder = Mask(m->FindMaskIndex(section, title, "BORDERSMASK")))
        CollectCornerRuns(regionRects_, FormWidth(), *titleBorder, 0, 0);
  } catch (...) {
    // A shape that cannot be worked out leaves the window rectangular.
  }
  formChanged_ = false;
}

void TkSkinProvider::ApplyWindowRegion() {
  if (!form_ || !form_->HandleAllocated()) return;
  if (!cachePainted_ && form_->Perform(0xBC4D, 0x41A2, 0) == 0x41A2) return;
  rgnChanging_ = true;
  win::HRGN region = win::CreateRectRgn(0, 0, FormWidth(), form_->Height());
  for (const TRect& r : regionRects_) {
    win::HRGN cut = win::CreateRectRgn(r.left, r.top, r.right, r.bottom);
    win::CombineRgn(region, region, cut, win::RGN_DIFF);
    win::DeleteObject(cut);
  }
  win::SetWindowRgn(form_->Handle(), region, win::TRUE);
}

void TkSkinProvider::OnNcPaint(TMessage& m) {
  m.Result = 0;
  if (!form_->Visible() || ComponentState().Contains(csLoading) || FormCreating() || FormDestroying()) return;
  if (!form_->HandleAllocated()) return;
  if (skinData_->UpdateLock) return;
  if (HiddenByMaximizedSibling()) return;
  if (!rgnChanging_ && formChanged_ &&
      (Bordered() ||
       (form_->HandleAllocated() && (win::GetWindowLong(form_->Handle(), win::GWL_STYLE) & win::WS_THICKFRAME)))) {
    PrepareRegion();
    if (!rgnChanging_) ApplyWindowRegion();
  }
  if (!menuOwnerDrawSet_) {
    menuOwnerDrawSet_ = true;
    UpdateMenuOwnerDraw();
  }
  // The window's text can change without the form hearing of it (a frame
  // naming its maximised document): the title follows what it now reads.
  if (Bordered() && cachePainted_ && form_->Caption() != paintedCaption_) {
    skinData_->CacheStale = true;
    titleChanged_ = true;
  }
  win::HWND h = form_->Handle();
  win::HDC dc = win::GetWindowDC(h);
  if (dc) {
    const int saved = win::SaveDC(dc);
    const bool thick = (win::GetWindowLong(h, win::GWL_STYLE) & win::WS_THICKFRAME) != 0;
    if (Bordered() || !thick) {
      PaintNonClient(dc);
    } else {
      if (skinData_->CacheStale) PaintFormCache();
      TBitmap* cache = skinData_->CacheBitmap();
      const int32_t w = FormBorderWidth() + 3;
      win::HDC src = cache->Canvas()->Handle();
      const int32_t fw = form_->Width(), fh = form_->Height();
      win::BitBlt(dc, 0, 0, fw, w, src, 0, 0, win::SRCCOPY);
      win::BitBlt(dc, 0, w, w, fh - w, src, 0, w, win::SRCCOPY);
      win::BitBlt(dc, w, fh - w, fw - w, w, src, w, fh - w, win::SRCCOPY);
      win::BitBlt(dc, cache->Width() - w, w, w, fh - 2 * w, src, cache->Width() - w, w, win::SRCCOPY);
    }
    win::RestoreDC(dc, saved);
    win::ReleaseDC(h, dc);
  }
  rgnChanging_ = false;
  if (mdiForm_) mdiForm_->Connect();
  if (form_->Visible())
    if (TkMDIForm* handler = ParentMDIForm()) handler->UpdateScrollBars();
}

void TkSkinProvider::PaintNonClient(win::HDC dc) {
  if (skinData_->CacheStale) {
    PaintFormCache();
    skinData_->CacheStale = false;
    skinData_->UpdateLock = false;
  }
  TBitmap* cache = skinData_->CacheBitmap();
  if (!cache || cache->Width() == 0) return;
  win::HDC src = cache->Canvas()->Handle();
  const int32_t width = form_->Width(), height = form_->Height(), bw = FormBorderWidth();
  const int32_t y0 =
      (Minimized() ? 1 : 0) + FrameHeight() + CaptionHeight() + (MenuVisible() ? MenuRowCount() * MenuLineHeight() : 0);
  const int32_t thickness = FrameThickness();
  win::BitBlt(dc, 0, 0, width, TopAreaHeight(), src, 0, 0, win::SRCCOPY);
  win::BitBlt(dc, 0, y0 + bw, FrameWidth() + bw, height - (y0 + bw), src, 0, y0 + bw, win::SRCCOPY);
  win::BitBlt(dc, thickness, height - thickness, width - thickness, thickness, src, thickness, height - thickness,
              win::SRCCOPY);
  const int32_t rx = cache->Width() - FrameWidth() - bw;
  win::BitBlt(dc, rx, y0 + bw, FrameHeight() + bw, height - (y0 + bw), src, rx, y0 + bw, win::SRCCOPY);
}

int32_t TkSkinProvider::TitleBarMaskWidth(const TkMaskData& image) const {
  if (image.OwnBitmap) return ButtonsWidth() + image.OwnBitmap->Width() / 9 * 2;
  const int32_t states = std::max<int32_t>(image.StateCount, 1);
  return ButtonsWidth() + RectWidth(image.SourceRect) / (states * 3) * 2;
}

void TkSkinProvider::PaintFormCache() {
  if (FormCreating() || !skinData_->CacheStale) return;
  TBitmap* cache = skinData_->CacheBitmap();
  TkSkinManager* m = Manager();
  if (!cache || !m) return;
  const int32_t formWidth = FormWidth(), formHeight = form_->Height();
  const int32_t band = FrameHeight() + CaptionHeight();
  const TkGeneralData* section = skinData_->Section();
  const bool reserved = section && section->ReservedBoolean;
  skinData_->PaintingNow = true;

  if (!titleChanged_ && reserved && titleCache_ && titleCache_->Width() == formWidth && cache->Height() == formHeight &&
      Bordered()) {
    // Only the title band changed: its background comes from the copy kept
    // before the title was painted, the frame below stays as it is.
    CopyPixels(cache, 0, 0, titleCache_->Width(), titleCache_->Height(), titleCache_.get(), 0, 0);
    PaintTitleBand(Rect(0, 0, formWidth, titleCache_->Height()), true);
  } else {
    formChanged_ = true;
    if (cache->Width() != formWidth || cache->Height() != formHeight) cache->SetSize(formWidth, formHeight);
    const TRect paint = Minimized() ? Rect(0, 0, formWidth, band + 1) : Rect(0, 0, formWidth, formHeight);
    if (section) {
      if (Bordered())
        PaintControlSkin(skinData_.get(), TBgCacheRef{}, false, cache, TPoint{0, 0}, paint, formActive_ ? 1 : 0);
      else
        FillSkinSection(skinData_->SectionIndex, skinData_->SkinSection(), TBgCacheRef{}, kSkinKeyColor,
                        skinData_->HotTextureIndex, skinData_->TextureIndex, m, cache, TPoint{0, 0}, paint, false);
    }
    if (gripMode_ == gmRightBottom)
      if (const TkMaskData* grip = Mask(GlobalMask("GRIPIMAGE")))
        DrawStateImage(cache, GripPosition(*grip), 0, *grip, 1);
    if (reserved && band > 0) {
      if (!titleCache_ || titleCache_->Width() != formWidth) titleCache_ = NewBitmap24(formWidth, band);
      CopyPixels(titleCache_.get(), 0, 0, formWidth, band, cache, 0, 0);
    }
    if (!Bordered()) PaintMenuLine();
    PaintTitleBand(Minimized() ? paint : Rect(0, 0, formWidth, band), false);
    // The documents' client shows the skin's workspace section.
    if (mdiForm_) {
      const int32_t area = m->FindSectionIndex("MDIAREA");
      const int32_t x = mdiForm_->OffsetX(), y = mdiForm_->OffsetY();
      if (area >= 0)
        PaintSectionOnDC(area, "MDIAREA", MakeBgCacheRef(cache, 0, 0), m, cache->Canvas()->Handle(), TPoint{0, 0},
                         Rect(x, y, x + mdiForm_->ClientWidth(), y + mdiForm_->ClientHeight()), 0, true);
    }
    titleChanged_ = false;
  }
  cachePainted_ = true;
  skinData_->CacheStale = false;
  skinData_->UpdateLock = false;
  skinData_->PaintingNow = false;
}

void TkSkinProvider::PaintTitleBand(TRect clip, bool fastPath) {
  if (!Bordered()) return;
  TBitmap* cache = skinData_->CacheBitmap();
  TkSkinManager* m = Manager();
  const String title = titleSkin_.empty() ? String("FORMTITLE") : titleSkin_;
  const int32_t titleIndex = m->FindSectionIndex(title);
  const int32_t formWidth = FormWidth();
  if (titleIndex >= 0) {
    const TBgCacheRef parent =
        fastPath ? MakeBgCacheRef(cache, 0, 0) : TBgCacheRef{cache, ClientOffsetX(), ClientOffsetY(), true};
    PaintSectionFramed(titleIndex, title, parent, -1, -1, m, cache, TPoint{0, 0},
                       Rect(0, 0, formWidth, std::min<int32_t>(clip.bottom, FrameHeight() + CaptionHeight())),
                       formActive_ ? 1 : 0, false);
  }
  PaintIcon();
  if (SystemButtonCount() > 0)
    if (const TkMaskData* bar = Mask(FormMask("TITLEBAR"))) {
      const TRect r = Rect(formWidth - TitleBarMaskWidth(*bar), 0, cache->Width(), FrameHeight() + CaptionHeight());
      DrawNinePart(cache, r, true, formActive_ ? 1 : 0, *bar, TBgCacheRef{});
    }
  if (!fastPath) PaintMenuLine();
  // The buttons' background, kept so that a hot or pressed button can be
  // drawn again without painting the title.
  const int32_t keepWidth = ButtonsWidth() + FrameWidth();
  const int32_t keepHeight = std::min(TopAreaHeight(), cache->Height());
  buttonsCache_->SetSize(std::max(keepWidth, 0), std::max(keepHeight, 0));
  CopyPixels(buttonsCache_.get(), 0, 0, keepWidth, keepHeight, cache, formWidth - keepWidth - 1, 0);
  PaintCaptionButtons();
  PaintCaptionText(fastPath);
}

void TkSkinProvider::PaintMenuLine() {
  if (!form_->Menu() || !MenuVisible() || MenuLineHeight() <= 0) return;
  TBitmap* cache = skinData_->CacheBitmap();
  TkSkinManager* m = Manager();
  const String section =
      !menuLineSkin_.empty() && m->FindSectionIndex(menuLineSkin_) >= 0 ? menuLineSkin_ : String("MENULINE");
  const int32_t index = m->FindSectionIndex(section);
  const int32_t top = FrameHeight() + CaptionHeight();
  const int32_t height = MenuRowCount() * MenuLineHeight();
  if (index >= 0)
    PaintSectionFramed(index, section, MakeBgCacheRef(cache, 0, 0), -1, -1, m, cache, TPoint{0, 0},
                       Rect(0, top, cache->Width(), top + height), formActive_ ? 1 : 0, false);
  // The line as painted, before its items: the background they are drawn on.
  const int32_t formWidth = FormWidth();
  menuLineCache_->SetSize(formWidth, height);
  CopyPixels(menuLineCache_.get(), 0, 0, formWidth, height, cache, 0, top + FormBorderWidth());
  // A maximised document has no title band of its own: its icon heads the
  // frame's menu line, over the line's background but under no item.
  if (TCustomForm* doc = MenuLineDocument()) {
    win::HICON icon = nullptr;
    if (doc->Icon() && !doc->Icon()->Empty())
      icon = doc->Icon()->Handle();
    else if (AppSmallIcon && !AppSmallIcon->Empty())
      icon = AppSmallIcon->Handle();
    else
      icon = win::LoadIcon(nullptr, reinterpret_cast<const char*>(win::IDI_APPLICATION));
    const int32_t size = MenuLineHeight() - 2;
    if (icon && size > 0)
      win::DrawIconEx(cache->Canvas()->Handle(), FrameWidth() + 1, top + 1, icon, size, size, 0, nullptr,
                      win::DI_NORMAL);
  }
  for (const auto& [item, rect] : MenuLineItems())
    item->OnAdvancedDrawItem(item, cache->Canvas(), rect, TOwnerDrawState{});
}

TCustomForm* TkSkinProvider::MenuLineDocument() const {
  if (this != ActiveMdiProvider() || !mdiForm_ || !MenuVisible() || MenuLineHeight() <= 0) return nullptr;
  bool maximized = false;
  TCustomForm* doc = mdiForm_->ActiveChild(&maximized);
  return maximized ? doc : nullptr;
}

void TkSkinProvider::PaintIcon() {
  if (!IconVisible()) return;
  TBitmap* cache = skinData_->CacheBitmap();
  const TRect r = IconRect();
  TBitmap* glyph = titleIcon_->Glyph();
  if (glyph->Empty()) {
    win::HICON icon = nullptr;
    if (form_->Icon() && !form_->Icon()->Empty()) icon = form_->Icon()->Handle();
    int32_t w = IconWidth(), h = IconHeight();
    if (!icon) {
      w = titleIcon_->Width() != 0 ? titleIcon_->Width() : CaptionHeight() - r.top;
      h = titleIcon_->Height() != 0 ? titleIcon_->Height() : CaptionHeight() - r.top;
      if (h > 16 && AppLargeIcon && !AppLargeIcon->Empty())
        icon = AppLargeIcon->Handle();
      else if (AppSmallIcon && !AppSmallIcon->Empty())
        icon = AppSmallIcon->Handle();
      if (!icon) {
        icon = win::LoadIcon(nullptr, reinterpret_cast<const char*>(win::IDI_APPLICATION));
        w = IconWidth(), h = IconHeight();
      }
    }
    if (icon) win::DrawIconEx(cache->Canvas()->Handle(), r.left, r.top, icon, w, h, 0, nullptr, win::DI_NORMAL);
    return;
  }
  const int32_t w = titleIcon_->Width() != 0 ? titleIcon_->Width() : IconSizeClass(TopAreaHeight() - 2);
  const int32_t h = titleIcon_->Height() != 0 ? titleIcon_->Height() : IconSizeClass(TopAreaHeight() - 2);
  glyph->SetTransparentColor(kSkinKeyColor);
  glyph->SetTransparent(true);
  cache->Canvas()->StretchDraw(Rect(r.left, r.top, r.left + w, r.top + h), glyph);
}

void TkSkinProvider::PaintCaptionText(bool fastPath) {
  TBitmap* cache = skinData_->CacheBitmap();
  TCanvas* canvas = cache->Canvas();
  canvas->Font()->Assign(form_->Font());
  if (!fastPath) canvas->Font()->SetSize(GetStatusFontHeight());
  canvas->Font()->SetStyle(canvas->Font()->Style() + TFontStyles{fsBold});
  const int32_t formWidth = FormWidth();
  paintedCaption_ = form_->Caption();
  String text = ShortenWithEllipsis(canvas, paintedCaption_, formWidth - IconRect().right - ButtonsWidth() - 6);
  TRect r;
  r.left = (IconVisible() ? IconWidth() : 0) + FrameWidth() + 4;
  r.top = fastPath ? 0 : FrameHeight();
  r.right = formWidth - ButtonsWidth() - 6;
  r.bottom = fastPath ? FrameHeight() + CaptionHeight() : CaptionHeight();
  if (text.empty()) return;
  TkSkinManager* m = Manager();
  const String title = titleSkin_.empty() ? String("FORMTITLE") : titleSkin_;
  int32_t section = m->FindSectionIndex(title);
  if (section < 0) section = skinData_->SectionIndex;
  uint32_t flags = TextAlignFlags(form_, captionAlignment_) | win::DT_VCENTER | win::DT_EXPANDTABS;
  DrawSkinText(canvas, text, form_->Enabled(), m, formActive_, section, flags, r);
}

void TkSkinProvider::OnPaint(TMessage& m) {
  win::HWND h = form_->Handle();
  win::PAINTSTRUCT ps{};
  win::HDC dc = win::BeginPaint(h, &ps);
  if (!skinData_->PaintingSuspended() && !FormDestroying() && !HiddenByMaximizedSibling()) PaintFormClient(dc);
  win::EndPaint(h, &ps);
  m.Result = 0;
}

void TkSkinProvider::PaintFormClient(win::HDC dc) {
  if (skinData_->PaintingNow) return;
  TWinControl* target = nullptr;
  if (skinData_->ExtraData != 0)
    for (int i = 0; i < form_->ControlCount(); ++i)
      if (reinterpret_cast<win::LPARAM>(form_->Controls(i)) == skinData_->ExtraData)
        target = dynamic_cast<TWinControl*>(form_->Controls(i));
  if (!target) {
    if (!skinData_->FormPainting) PaintFormCache();
    TBitmap* cache = skinData_->CacheBitmap();
    if (!cache || cache->Width() == 0) return;
    CopyCacheToDC(form_, skinData_.get(), FrameWidth() + FormBorderWidth(), ClientOffsetY(), 0, 0, false, dc,
                  Rect(0, 0, form_->ClientWidth(), form_->ClientHeight()));
    NotifyChildrenPainted(form_);
    skinData_->PaintingNow = true;
    try {
      PaintGraphicChildren(dc, form_);
    } catch (...) {
      skinData_->PaintingNow = false;
      throw;
    }
    skinData_->PaintingNow = false;
    return;
  }
  skinData_->PaintingNow = true;
  const int saved = win::SaveDC(dc);
  win::SetWindowOrgEx(dc, -target->Left(), -target->Top(), nullptr);
  win::IntersectClipRect(dc, 0, 0, target->Width(), target->Height());
  if (target->ControlStyle().Contains(csOpaque)) {
    target->Perform(win::WM_PAINT, reinterpret_cast<win::WPARAM>(dc), 0);
  } else {
    auto temp = NewBitmap24(target->Width(), target->Height());
    CopyPixels(temp.get(), 0, 0, target->Width(), target->Height(), skinData_->CacheBitmap(),
               target->Left() + ClientOffsetX(), target->Top() + ClientOffsetY());
    target->Perform(win::WM_PAINT, reinterpret_cast<win::WPARAM>(temp->Canvas()->Handle()), 0);
    win::BitBlt(dc, 0, 0, target->Width(), target->Height(), temp->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  }
  win::RestoreDC(dc, saved);
  skinData_->PaintingNow = false;
}

}  // namespace skins
