/*
 * Runs a check box that either paints and toggles itself from a skin or lets the system's box do
 * so. WndProc sends each message through a fixed chain: skin commands, focus and hover, the link's
 * common messages, then the table for the skinned or the standard box, and at last the base class.
 * Skinned painting goes from PaintSkinned to PrepareCache, which builds section, caption and glyph
 * in the link's cache bitmap before it is copied to the window. The pressed_ flag ties input to
 * painting: a press sets it, a release toggles only if it is still set, and FrameIndex picks the
 * glyph's frame by it. GlyphRect is the common measure for drawing the glyph, placing the caption
 * and sizing the control.
 */
#include "skins/kCheckBox.h"

#include <algorithm>
#include <cstddef>

#include "platform/forms/Forms.h"
#include "platform/win/Api.h"
#include "platform/win/MessageTable.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kControlSkin.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kSkinText.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TMessage;
using forms::TRect;

namespace {

constexpr int32_t kCheckBoxKind = 32;

std::unique_ptr<forms::TBitmap> EmptyBitmap() { return std::make_unique<forms::TBitmap>(); }

// A missing bitmap and one without any area count alike, so callers need no null test of their
// own.
bool IsEmpty(const forms::TBitmap* b) { return !b || b->Width() == 0 || b->Height() == 0; }

// The bitmap as a 24-bit copy the masked copy can read.
std::unique_ptr<forms::TBitmap> As24(forms::TBitmap* b) {
  auto copy = NewBitmap24(b->Width(), b->Height());
  copy->Canvas()->Draw(0, 0, b);
  return copy;
}

}  // namespace

// Both glyph bitmaps exist from the start, empty, so the setters can assign into them and an empty
// one means that no glyph was given.
TkCheckBox::TkCheckBox(forms::TComponent* owner)
    : forms::TCustomCheckBox(owner), glyphChecked_(EmptyBitmap()), glyphUnChecked_(EmptyBitmap()) {
  skinData_ = NewSkinLink(this, kCheckBoxKind, false);
}

TkCheckBox::~TkCheckBox() {
  // Stopping the fade uses the skin link, so the link may only go afterwards.
  StopFading();
  skinData_.reset();
}

void TkCheckBox::Loaded() {
  forms::TCustomCheckBox::Loaded();
  skinData_->AfterLoad();
  // Sizing waits until here because AdjustSize does nothing while the form is being read.
  AdjustSize();
}

bool TkCheckBox::Skinned() const { return skinData_ && skinData_->IsSkinActive(true); }

void TkCheckBox::Changed() {
  if (autoSize_) AdjustSize();
}

void TkCheckBox::SetChecked(bool value) {
  if (ComponentState().Contains(forms::csLoading)) return;
  const bool differs = value != Checked();
  // The cache is marked before the base class changes the state. If that change already leads to a
  // paint, PrepareCache clears the mark and the second repaint below is left out.
  if (differs) skinData_->CacheStale = true;
  forms::TCustomCheckBox::SetChecked(value);
  if (differs && skinData_->CacheStale) Repaint();
}

void TkCheckBox::SetAutoSize(bool value) {
  if (autoSize_ == value) return;
  autoSize_ = value;
  if (value) AdjustSize();
}

void TkCheckBox::SetDisabledKind(TkDisabledKind value) {
  if (disabledKind_ == value) return;
  disabledKind_ = value;
  skinData_->Invalidate();
}

void TkCheckBox::SetGlyphChecked(forms::TBitmap* value) {
  glyphChecked_->Assign(value);
  Changed();
  skinData_->Invalidate();
}

void TkCheckBox::SetGlyphUnChecked(forms::TBitmap* value) {
  glyphUnChecked_->Assign(value);
  Changed();
  Invalidate();
}

void TkCheckBox::SetImages(forms::TCustomImageList* value) {
  if (images_ == value) return;
  // Only the pointer is kept: the box does not own the list, which must stay alive for as long as
  // it is set here.
  images_ = value;
  Changed();
  skinData_->Invalidate();
}

void TkCheckBox::SetImgChecked(int32_t value) {
  if (imgChecked_ == value) return;
  imgChecked_ = value;
  Changed();
  if (Checked()) skinData_->Invalidate();
}

void TkCheckBox::SetImgUnchecked(int32_t value) {
  if (imgUnchecked_ == value) return;
  imgUnchecked_ = value;
  Changed();
  if (!Checked()) skinData_->Invalidate();
}

void TkCheckBox::SetMargin(int32_t value) {
  if (margin_ == value) return;
  margin_ = value;
  Changed();
  Invalidate();
}

void TkCheckBox::SetTextIndent(int32_t value) {
  if (textIndent_ == value) return;
  textIndent_ = value;
  Changed();
  Invalidate();
}

void TkCheckBox::SetMultiLine(bool value) {
  if (multiLine_ == value) return;
  multiLine_ = value;
  // Automatic sizing must be off before Invalidate runs, since that would otherwise set multiLine_
  // back to false and the new value would be lost.
  if (autoSize_) autoSize_ = false;
  Invalidate();
}

void TkCheckBox::SetShowFocus(bool value) {
  if (showFocus_ == value) return;
  showFocus_ = value;
  Invalidate();
}

void TkCheckBox::Invalidate() {
  forms::TCustomCheckBox::Invalidate();
  // A box that sizes itself to one line of caption cannot wrap it.
  if (autoSize_) multiLine_ = false;
}

TkCheckBox::GlyphSource TkCheckBox::Source() const {
  // The order is the precedence: an image list with two usable indexes wins over own bitmaps, and
  // these win over the skin. Both indexes start at 0, so setting a list is enough to select it.
  if (images_ && imgChecked_ >= 0 && imgUnchecked_ >= 0) return GlyphSource::ImageList;
  // The checked bitmap alone decides here; an unchecked bitmap without it is not used.
  if (!IsEmpty(glyphChecked_.get())) return GlyphSource::Bitmaps;
  if (SkinGlyphMask() >= 0) return GlyphSource::Skin;
  return GlyphSource::None;
}

int32_t TkCheckBox::SkinGlyphMask() const {
  const TkSkinManager* m = skinData_->SkinManager();
  // With no manager or no active skin there is no entry to look up, and -1 tells Source to fall
  // through to None. An index the manager does not accept ends the same way.
  if (!m || !m->SkinData().Active) return -1;
  const TkConstantSkinData& c = m->ConstData();
  const int32_t index = State() == forms::cbChecked  ? c.CheckBoxChecked
                        : State() == forms::cbGrayed ? c.CheckBoxGrayed
                                                     : c.CheckBoxUnChecked;
  return m->IsImageIndexValid(index) ? index : -1;
}

forms::TSize TkCheckBox::FrameSize() const {
  switch (Source()) {
    case GlyphSource::ImageList: return forms::TSize{images_->Width() / 3, images_->Height() / 2};
    // A picture holds three frames side by side with their masks in a second row, so a bitmap of
    // 48 x 32 has frames of 16 x 16.
    case GlyphSource::Bitmaps: return forms::TSize{glyphChecked_->Width() / 3, glyphChecked_->Height() / 2};
    case GlyphSource::Skin: {
      // Source answers Skin only when the mask index is 0 or more, which also means there is a
      // manager, so neither is tested again.
      const TkMaskData& e = skinData_->SkinManager()->Masks()[SkinGlyphMask()];
      if (e.OwnBitmap) return forms::TSize{e.OwnBitmap->Width() / 3, e.OwnBitmap->Height() / 2};
      // An entry without states counts as one state, which keeps the division from failing on
      // zero.
      const int32_t n = std::max<int32_t>(e.StateCount, 1);
      return forms::TSize{RectWidth(e.SourceRect) / n, RectHeight(e.SourceRect) / (n + 1)};
    }
    case GlyphSource::None: break;
  }
  return forms::TSize{0, 0};
}

TRect TkCheckBox::GlyphRect() {
  // Without a glyph nothing is drawn, but the caption and the automatic size still reserve this 16
  // x 16 square.
  if (Source() == GlyphSource::None) return forms::Rect(0, 0, 16, 16);
  const forms::TSize s = FrameSize();
  const int32_t y = (Height() - s.cy) / 2;
  // Right justified means the caption stands on the right and the glyph on the left. In a 100 x 20
  // box with margin 2, a 16 x 16 glyph lies at (2, 2, 18, 18), or with the other alignment at (82,
  // 2, 98, 18).
  const int32_t x = Alignment() == forms::taRightJustify ? margin_ : Width() - s.cx - margin_;
  return forms::Rect(x, y, x + s.cx, y + s.cy);
}

int32_t TkCheckBox::FrameIndex() const {
  // A press outranks hover. A read-only box does not get the hover frame, so it does not look as
  // if it would react.
  if (pressed_) return 2;
  if (skinData_->IsControlHot() && !IsReadOnly()) return 1;
  return 0;
}

void TkCheckBox::DrawGlyph() {
  forms::TBitmap* cache = skinData_->CacheBitmap();
  const TRect g = GlyphRect();
  const forms::TSize s = FrameSize();
  const int32_t frame = FrameIndex();
  // The whole picture of the state, so that every look finds its frame:
  // the three frames above, their masks below.
  std::unique_ptr<forms::TBitmap> picture;
  switch (Source()) {
    // Only checked and not checked are told apart here, so a grayed box shows the unchecked
    // picture; the skin has an entry of its own for it.
    case GlyphSource::ImageList: picture = ImageListPicture24(images_, Checked() ? imgChecked_ : imgUnchecked_); break;
    case GlyphSource::Bitmaps: {
      forms::TBitmap* source = Checked() ? glyphChecked_.get() : glyphUnChecked_.get();
      // The unchecked bitmap may be empty although the checked one is set. Then no picture is made
      // and the box shows no glyph in that state.
      if (!IsEmpty(source)) picture = As24(source);
      break;
    }
    case GlyphSource::Skin:
      BorderBackColor = kSkinKeyColor;
      DrawStateImage(cache, forms::Point(g.left, g.top), frame, skinData_->SkinManager()->Masks()[SkinGlyphMask()], 1);
      break;
    case GlyphSource::None: break;
  }
  // Frame 2 of a 16 x 16 glyph is read from (32, 0, 48, 16). The picture is a temporary 24-bit
  // copy that ends with this method.
  if (picture)
    CopyMaskedOwnBitmap(g, forms::Rect(frame * s.cx, 0, (frame + 1) * s.cx, s.cy), cache, TBgCacheRef{}, picture.get());
}

void TkCheckBox::DrawCaption() {
  const String text = Caption();
  if (text.empty()) return;
  forms::TCanvas* c = skinData_->CacheBitmap()->Canvas();
  const int32_t glyphWidth = RectWidth(GlyphRect());
  // With a 16 pixel glyph, margin 2 and no indent, the caption starts at 16 + 0 + 2 + 4 = 22. In a
  // 100 x 20 box its rectangle is (22, 2, 96, 16) once the bottom is raised by 2.
  const int32_t left = glyphWidth + textIndent_ + margin_ + 4;
  TRect r;
  uint32_t flags = multiLine_ ? (win::DT_WORDBREAK | win::DT_CENTER) : (win::DT_SINGLELINE | win::DT_VCENTER);
  if (Alignment() == forms::taRightJustify) {
    r = forms::Rect(left, margin_, Width() - margin_ - 2, Height() - margin_);
    flags |= win::DT_LEFT;
  } else {
    // This mirrors the case above: the same offset is kept free on the right, so in that box the
    // text lies in (2, 2, 76, 16). A single line is set flush right to stand next to the glyph.
    r = forms::Rect(margin_, margin_, Width() - left - 2, Height() - margin_);
    if (!multiLine_) flags |= win::DT_RIGHT;
  }
  r.bottom -= 2;
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(forms::bsClear);
  DrawControlText(c, text, Enabled(), skinData_->IsControlHot() && !IsReadOnly(), skinData_.get(), flags, r);
  if (Focused() && showFocus_) {
    // Together these steps widen the frame by a pixel on both sides, leave the top and raise the
    // bottom by one: (22, 2, 96, 16) becomes (21, 2, 97, 15).
    r.top += 1;
    r.bottom -= 2;
    r.left -= 1, r.top -= 1, r.right += 1, r.bottom += 1;
    DrawDottedFrame(c, r);
  }
}

void TkCheckBox::PrepareCache() {
  TkCommonData* link = skinData_.get();
  // The bitmap must be there before the font is set on it. From here on each step paints over the
  // last: section, caption, glyph, and the disabled look over the finished picture.
  link->EnsureCacheBitmap();
  link->CacheBitmap()->Canvas()->Font()->Assign(Font());
  const TBgCacheRef ref = link->QueryParentImage();
  PaintControlSkin(link, ref, true, link->CacheBitmap(), forms::Point(Left(), Top()),
                   forms::Rect(0, 0, Width(), Height()), link->IsControlHot() && !IsReadOnly() ? 1 : 0);
  DrawCaption();
  DrawGlyph();
  if (!Enabled()) {
    const TBgCacheRef again = link->QueryParentImage();
    PaintDisabledLook(link->CacheBitmap(), disabledKind_, Parent(), forms::Point(Left(), Top()), again);
  }
  link->CacheStale = false;
}

void TkCheckBox::PaintSkinned(win::HDC given) {
  win::PAINTSTRUCT ps{};
  const win::HWND hwnd = Handle();
  // A caller that hands in its own device context keeps charge of it; BeginPaint and EndPaint are
  // paired only when none was given.
  win::HDC dc = given ? given : win::BeginPaint(hwnd, &ps);
  BorderBackColor = Parent() ? static_cast<TColor>(forms::ColorToRGB(Parent()->Color())) : kSkinKeyColor;
  // Every way out runs this, the exception path too, because BorderBackColor is shared outside
  // this method and a BeginPaint must be matched by EndPaint.
  auto finish = [&] {
    BorderBackColor = kSkinKeyColor;
    if (!given) win::EndPaint(hwnd, &ps);
  };
  try {
    TkCommonData* link = skinData_.get();
    // While painting is suspended the box only notes that it owes a paint; SkinnedParentPainted
    // clears the note and repaints. The update region is still validated, so WM_PAINT does not
    // keep coming back.
    if (link->PaintingSuspended()) {
      link->UpdateLock = true;
    } else if (!(fadeTimer_ && fadeTimer_->Enabled())) {
      // The cache is rebuilt at each paint that gets here, whatever CacheStale says. During a
      // running fade nothing is drawn, so code that needs a new look at once stops the fade first.
      PrepareCache();
      FillAllSkinCorners(link, 0);
      forms::TBitmap* cache = link->CacheBitmap();
      win::BitBlt(dc, 0, 0, cache->Width(), cache->Height(), cache->Canvas()->Handle(), 0, 0, win::SRCCOPY);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TkCheckBox::AdjustSize() {
  if (!Skinned() || ComponentState().Contains(forms::csLoading) || !autoSize_) return;
  forms::TCanvas* c = skinData_->CacheBitmap() ? skinData_->CacheBitmap()->Canvas() : nullptr;
  // Before the first paint there may be no cache bitmap, so a scratch one lends its canvas for
  // measuring.
  forms::TBitmap measure;
  if (!c) c = measure.Canvas();
  c->Font()->Assign(Font());
  const String text = Caption();
  const forms::TSize t = text.empty() ? forms::TSize{0, 0} : c->TextExtent(text);
  const TRect g = GlyphRect();
  // A 16 x 16 glyph, margin 2, no indent and a 50 x 13 caption give 16 + 4 + 50 + 0 + 8 = 78 wide
  // and 16 + 4 + 2 = 22 high. The 8 covers the 4 and 2 that DrawCaption takes off, so the text has
  // 2 pixels to spare.
  const int32_t w = RectWidth(g) + 2 * margin_ + (text.empty() ? 0 : t.cx + textIndent_ + 8);
  const int32_t h = std::max<int32_t>(RectHeight(g), text.empty() ? 0 : t.cy) + 2 * margin_ + 2;
  if (w != Width() || h != Height()) SetBounds(Left(), Top(), w, h);
}

void TkCheckBox::ReleaseAndToggle() {
  // A release without a press still under way does nothing, for instance after the mouse has left
  // the box. The flag is cleared before Toggle, so code run by the toggle finds the press already
  // over.
  if (!pressed_) return;
  pressed_ = false;
  Toggle();
  skinData_->CacheStale = true;
  Repaint();
}

void TkCheckBox::TakeFocusQuietly() {
  if (Focused() || !CanFocus()) return;
  // Clicks are off while focus moves, so that taking focus cannot count as a click and toggle the
  // box a second time.
  SetClicksDisabled(true);
  SetFocus();
  SetClicksDisabled(false);
}

// A skin command the fading controls share: a new, removed or refreshed
// skin shows at once.
bool TkCheckBox::AnswerSkinCmd(TMessage& m) {
  switch (AnswerFadedSkinCmd(m, skinData_.get(), fadeTimer_, [this] { PrepareCache(); })) {
    case kSkinCmdNotTaken: return false;
    case SMC_REMOVESKIN:
      // SkinnedSetCheck keeps check changes from the system's button while a skin is on, so the
      // button must be told the present state before it paints itself again.
      if (HandleAllocated()) win::SendMessageA(Handle(), win::BM_SETCHECK, static_cast<win::WPARAM>(State()), 0);
      Repaint();
      return true;
    case SMC_REFRESH:
      // The refreshed skin may bring a glyph of another size, so the box is measured again before
      // it is painted.
      AdjustSize();
      Repaint();
      return true;
    default: return true;
  }
}

// ---- focus and hover of the skinned box ----

bool TkCheckBox::FocusGained(TMessage& m) {
  if (!Enabled()) return true;
  // The base class goes first, so that Focused() is already true when the caption draws its focus
  // frame.
  forms::TCustomCheckBox::WndProc(m);
  skinData_->CacheStale = true;
  if (fadeTimer_)
    fadeTimer_->ShowNextFrame();
  else
    Repaint();
  return true;
}

bool TkCheckBox::FocusLost(TMessage& m) {
  if (!Enabled()) return false;
  // A fade still running would keep PaintSkinned from drawing, so it ends before the repaint. Both
  // marks are cleared, even if the mouse is still over the box.
  StopFading();
  forms::TCustomCheckBox::WndProc(m);
  skinData_->FocusMark = false;
  skinData_->MouseOverMark = false;
  skinData_->Invalidate();
  return true;
}

bool TkCheckBox::MouseEntered(TMessage&) {
  TkCommonData* link = skinData_.get();
  // The mark keeps a repeated enter message from starting the fade again. The answer is false in
  // any case, so the message goes on down the procedure.
  if (!Enabled() || link->MouseOverMark) return false;
  link->MouseOverMark = true;
  RepaintFaded(fadeTimer_, link, false, 1, AnimEventAllowed(aeMouseEnter, animatEvents_));
  return false;
}

bool TkCheckBox::MouseLeft(TMessage&) {
  TkCommonData* link = skinData_.get();
  if (!Enabled()) return false;
  link->MouseOverMark = false;
  // Leaving the box cancels the press: a button released after that no longer toggles it.
  pressed_ = false;
  RepaintFaded(fadeTimer_, link, false, 2, AnimEventAllowed(aeMouseLeave, animatEvents_));
  return false;
}

// ---- the standard box ----
// While the user presses it, a read-only box lets none of the button's own
// state changes through, so it is neither pushed nor clicked.

bool TkCheckBox::StandardPress(TMessage&) {
  pressed_ = true;
  return false;
}

bool TkCheckBox::StandardRelease(TMessage&) {
  pressed_ = false;
  return false;
}

bool TkCheckBox::StandardStateChange(TMessage&) {
  // Changes made while the window is being created pass, so that a read-only box can still receive
  // its first state.
  return pressed_ && IsReadOnly() && !ControlState().Contains(forms::csCreating);
}

bool TkCheckBox::StandardDoubleClick(TMessage&) { return IsReadOnly(); }

// ---- the skinned box ----

// The control paints its whole face itself, frame included.
bool TkCheckBox::SkinnedIgnore(TMessage&) { return true; }

bool TkCheckBox::SkinnedEraseBackground(TMessage& m) {
  // A result of 1 tells Windows the background is done; erasing it first would only flicker under
  // the full copy of the cache.
  m.Result = 1;
  return true;
}

bool TkCheckBox::SkinnedPaint(TMessage& m) {
  PaintSkinned(reinterpret_cast<win::HDC>(m.WParam));
  if (ComponentState().Contains(forms::csDesigning)) forms::TCustomCheckBox::WndProc(m);
  return true;
}

// The skinned box paints its check itself: the button's own is not kept.
bool TkCheckBox::SkinnedSetCheck(TMessage&) {
  if (fadeTimer_ && fadeTimer_->Enabled()) StopFading();
  return true;
}

bool TkCheckBox::SkinnedKeyDown(TMessage& m) {
  if (m.WParam != win::VK_SPACE || !Active()) return false;
  // The key is taken without any effect or event, so it does not reach the system's button, which
  // would act on it.
  if (IsReadOnly()) return true;
  pressed_ = true;
  TakeFocusQuietly();
  Repaint();
  if (OnKeyDown) {
    // The handler gets a copy of the key, and a change it makes to it has no effect. The event is
    // fired here because the message does not go on to the base class.
    uint16_t key = win::VK_SPACE;
    OnKeyDown(this, key, forms::KeyDataToShiftState(m.LParam));
  }
  return true;
}

bool TkCheckBox::SkinnedKeyUp(TMessage& m) {
  if (!Active()) return false;
  if (IsReadOnly()) return true;
  // The key is not looked at here; the pressed_ test in ReleaseAndToggle keeps a key released
  // without a press from toggling.
  ReleaseAndToggle();
  if (OnKeyUp) {
    uint16_t key = static_cast<uint16_t>(m.WParam);
    OnKeyUp(this, key, forms::KeyDataToShiftState(m.LParam));
  }
  return true;
}

bool TkCheckBox::SkinnedButtonDown(TMessage& m) {
  if (!Active()) return false;
  if (IsReadOnly()) return true;
  pressed_ = true;
  RepaintFaded(fadeTimer_, skinData_.get(), true, 1, AnimEventAllowed(aeMouseDown, animatEvents_));
  TakeFocusQuietly();
  // Windows sends the second press of a quick pair as a double click. It counts as a press like
  // the first, or the second release would not toggle; only the event differs.
  if (m.Msg == win::WM_LBUTTONDBLCLK) {
    DblClick();
  } else if (OnMouseDown) {
    OnMouseDown(this, forms::mbLeft, forms::MouseShiftState(m.WParam), win::GET_X_LPARAM(m.LParam),
                win::GET_Y_LPARAM(m.LParam));
  }
  return true;
}

bool TkCheckBox::SkinnedButtonUp(TMessage& m) {
  if (!Active()) return false;
  if (IsReadOnly()) return true;
  // The toggle comes before the event, so a mouse-up handler sees the new state.
  ReleaseAndToggle();
  if (OnMouseUp)
    OnMouseUp(this, forms::mbLeft, forms::MouseShiftState(m.WParam), win::GET_X_LPARAM(m.LParam),
              win::GET_Y_LPARAM(m.LParam));
  return true;
}

bool TkCheckBox::SkinnedEnabledChanged(TMessage& m) {
  forms::TCustomCheckBox::WndProc(m);
  Repaint();
  return true;
}

bool TkCheckBox::SkinnedTextChanged(TMessage&) {
  // The new text may need another size, so the box is measured before it is repainted.
  if (autoSize_) AdjustSize();
  skinData_->CacheStale = true;
  Repaint();
  return true;
}

bool TkCheckBox::SkinnedChanged(TMessage&) {
  if (ComponentState().Contains(forms::csDesigning))
    skinData_->Invalidate();
  else
    RepaintFaded(fadeTimer_, skinData_.get(), false, 1, AnimEventAllowed(aeMouseUp, animatEvents_));
  return false;
}

// The parent painted: a box whose painting waited for it paints now.
bool TkCheckBox::SkinnedParentPainted(TMessage& m) {
  TkCommonData* link = skinData_.get();
  // Only a box that held back its painting, or that lies outside its parent, reacts; for others
  // the message goes on.
  if (SkinCmdOf(m.WParam) != SMC_PARENTPAINTED || !(link->PaintingSuspended() || link->OutsideParent)) return false;
  link->UpdateLock = false;
  Repaint();
  return true;
}

// Maps messages to handlers in three tables. WndProc tries the first ahead of the link's common
// messages and one of the other two after them, so a message the link finishes does not reach
// those. The tables are fixed at compile time.
struct TkCheckBox::MessageTables {
  using Entry = win::MessageEntry<MessageHandler>;
  // Skinned and not being designed, before the link's common messages.
  static constexpr Entry kFocusAndHover[] = {
      {win::WM_SETFOCUS, &TkCheckBox::FocusGained},      {forms::CM_ENTER, &TkCheckBox::FocusGained},
      {win::WM_KILLFOCUS, &TkCheckBox::FocusLost},       {forms::CM_EXIT, &TkCheckBox::FocusLost},
      {forms::CM_MOUSEENTER, &TkCheckBox::MouseEntered}, {forms::CM_MOUSELEAVE, &TkCheckBox::MouseLeft},
  };
  static constexpr Entry kStandard[] = {
      {win::WM_KEYDOWN, &TkCheckBox::StandardPress},
      {win::WM_LBUTTONDOWN, &TkCheckBox::StandardPress},
      {win::WM_KEYUP, &TkCheckBox::StandardRelease},
      {win::WM_LBUTTONUP, &TkCheckBox::StandardRelease},
      {win::BM_SETCHECK, &TkCheckBox::StandardStateChange},
      {win::BM_SETSTATE, &TkCheckBox::StandardStateChange},
      {win::WM_LBUTTONDBLCLK, &TkCheckBox::StandardDoubleClick},
  };
  static constexpr Entry kSkinned[] = {
      {win::WM_ENABLE, &TkCheckBox::SkinnedIgnore},
      {win::WM_NCPAINT, &TkCheckBox::SkinnedIgnore},
      {win::WM_ERASEBKGND, &TkCheckBox::SkinnedEraseBackground},
      {win::WM_PAINT, &TkCheckBox::SkinnedPaint},
      {win::BM_SETCHECK, &TkCheckBox::SkinnedSetCheck},
      {win::WM_KEYDOWN, &TkCheckBox::SkinnedKeyDown},
      {win::WM_KEYUP, &TkCheckBox::SkinnedKeyUp},
      {win::WM_LBUTTONDOWN, &TkCheckBox::SkinnedButtonDown},
      {win::WM_LBUTTONDBLCLK, &TkCheckBox::SkinnedButtonDown},
      {win::WM_LBUTTONUP, &TkCheckBox::SkinnedButtonUp},
      {forms::CM_ENABLEDCHANGED, &TkCheckBox::SkinnedEnabledChanged},
      {forms::CM_TEXTCHANGED, &TkCheckBox::SkinnedTextChanged},
      {forms::CM_CHANGED, &TkCheckBox::SkinnedChanged},
  };
  // A lookup yields a single entry, so a message listed twice in one table would leave a handler
  // that never runs; this stops the build instead.
  static_assert(win::DistinctMessages(kFocusAndHover));
  static_assert(win::DistinctMessages(kStandard));
  static_assert(win::DistinctMessages(kSkinned));

  // Runs the entry of m's message; answers whether it finished the message.
  template <std::size_t N>
  static bool Run(TkCheckBox* box, const Entry (&table)[N], TMessage& m) {
    const Entry* entry = win::FindMessageEntry(table, m.Msg);
    return entry && (box->*entry->handle)(m);
  }
};

bool TkCheckBox::SkinnedMessage(TMessage& m) {
  if (MessageTables::Run(this, MessageTables::kSkinned, m)) return true;
  // The skin's command message is registered at run time, so no table can
  // hold it.
  return m.Msg == SM_SKINCMD && SkinnedParentPainted(m);
}

void TkCheckBox::WndProc(TMessage& m) {
  if (AnswerSkinCmd(m)) return;
  // Focus and hover come before the link's common handling, so these handlers set the marks and
  // start the fades themselves. In the designer they are passed over.
  if (Skinned() && !ComponentState().Contains(forms::csDesigning) &&
      MessageTables::Run(this, MessageTables::kFocusAndHover, m))
    return;
  if (!CanRepaintControl(this)) {
    forms::TCustomCheckBox::WndProc(m);
    return;
  }
  if (skinData_->HandleCommonMessage(m)) return;
  // Skinned() is asked afresh here, since the steps before may have run code that changed the
  // skin. A handler that answers false leaves the message to the base class.
  const bool done = Skinned() ? SkinnedMessage(m) : MessageTables::Run(this, MessageTables::kStandard, m);
  if (!done) forms::TCustomCheckBox::WndProc(m);
}

}  // namespace skins
