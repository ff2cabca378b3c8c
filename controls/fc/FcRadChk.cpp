/*
 * Draws a small glyph beside a caption and builds a check box with two or three states on top of
 * it. A paint composes the whole picture in a work bitmap: the cached background first, then the
 * glyph from ComposeGlyph, which gets it from the derived class through DrawGlyph, then the
 * caption and the focus frame. The cache is refilled only while backgroundStale_ is set, so
 * whatever changes the background has to set that flag. Mouse, keyboard, accelerator and action
 * link all end in SetState, which repaints and raises a click unless clicks are switched off.
 */
#include "controls/fc/FcRadChk.h"

#include <algorithm>

#include "controls/fc/FcGrafx.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/StringUtils.h"
#include "platform/win/Api.h"

namespace controls {

using forms::TBitmap;
using forms::TMessage;

// ---- glyph button ----

TFcCustomGlyphButton::TFcCustomGlyphButton(forms::TComponent* owner)
    : TFcCustomButton(owner), customGlyphs_(std::make_unique<TBitmap>()), background_(std::make_unique<TBitmap>()) {
  customGlyphs_->OnChange = [this](forms::TObject* s) { CustomGlyphsChanged(s); };
}

// Passing nullptr as the new controller ends the tie before the members go.
TFcCustomGlyphButton::~TFcCustomGlyphButton() { AttachFrameController(this, frameController_, nullptr); }

// A strip with a picture in it turns custom glyphs on, an empty one turns them off. The cell width
// is the strip's width divided by the number of states: with nine states a strip 117 pixels wide
// gives cells of 13.
void TFcCustomGlyphButton::CustomGlyphsChanged(forms::TObject*) {
  SetUseCustomGlyphs(!customGlyphs_->Empty());
  // The cell size follows the strip even when the switch did not change.
  if (useCustomGlyphs_) {
    glyphWidth_ = customGlyphs_->Width() / std::max(1, stateCount_);
    glyphHeight_ = customGlyphs_->Height();
  }
  backgroundStale_ = true;
  Invalidate();
}

void TFcCustomGlyphButton::SetCustomGlyphs(TBitmap* v) {
  if (v)
    customGlyphs_->Assign(v);
  else
    customGlyphs_->SetSize(0, 0);
  CustomGlyphsChanged(customGlyphs_.get());
}

// Turning the switch off brings back the built-in size of 13 by 13. Turning it on while the strip
// is 0 by 0 gives a cell of no size, which ComposeGlyph skips.
void TFcCustomGlyphButton::SetUseCustomGlyphs(bool v) {
  if (useCustomGlyphs_ == v) return;
  useCustomGlyphs_ = v;
  if (v) {
    glyphWidth_ = customGlyphs_->Width() / std::max(1, stateCount_);
    glyphHeight_ = customGlyphs_->Height();
  } else {
    glyphWidth_ = glyphHeight_ = 13;
  }
  Invalidate();
}

// None of these fields goes into background_, so the setters repaint without marking the cache
// stale.
#define FC_GLYPH_SETTER(Name, Type, field)       \
  void TFcCustomGlyphButton::Set##Name(Type v) { \
    if (field == v) return;                      \
    field = v;                                   \
    Invalidate();                                \
  }
FC_GLYPH_SETTER(Alignment, forms::TAlignment, alignment_)
FC_GLYPH_SETTER(FillColor, TColor, fillColor_)
FC_GLYPH_SETTER(FocusColor, TColor, focusColor_)
FC_GLYPH_SETTER(FrameColor, TColor, frameColor_)
FC_GLYPH_SETTER(DisabledColor, TColor, disabledColor_)
FC_GLYPH_SETTER(ReadOnly, bool, readOnly_)
FC_GLYPH_SETTER(ReadOnlyColor, TColor, readOnlyColor_)
FC_GLYPH_SETTER(ReadOnlyColorOnFocus, bool, readOnlyColorOnFocus_)
FC_GLYPH_SETTER(TransparentColor, TColor, transparentColor_)
FC_GLYPH_SETTER(WinMaskColor, TColor, winMaskColor_)
FC_GLYPH_SETTER(HotTrackStyle, TFcButtonHotTrackStyle, hotTrackStyle_)
#undef FC_GLYPH_SETTER

void TFcCustomGlyphButton::SetFrameController(TFcFrameController* v) {
  if (frameController_ == v) return;
  AttachFrameController(this, frameController_, v);
  Invalidate();
}

// Forgets a controller that is being removed, since UpdateFrameControllerSettings and the
// destructor would otherwise use a dangling pointer.
void TFcCustomGlyphButton::Notification(forms::TComponent* component, forms::TOperation operation) {
  TFcCustomButton::Notification(component, operation);
  if (operation == forms::opRemove && component == frameController_) frameController_ = nullptr;
}

// Takes over one property, or all of them for fcpAll, but only while the controller's frame is
// visible. The fields are written directly, so a full update ends in a single Invalidate here
// instead of one for each field.
void TFcCustomGlyphButton::UpdateFrameControllerSettings(TFcFrameControllerProperty p) {
  TFcFrameController* fc = frameController_;
  if (!fc || !fc->FrameVisible()) return;
  // The control's own mask has the last word: with fcpAll and a mask lacking fcpColor, fillColor_
  // stays as it is.
  auto wanted = [&](TFcFrameControllerProperty q) { return (p == q || p == fcpAll) && notifications_.Contains(q); };
  SetHotTrack(true);
  if (wanted(fcpColor)) fillColor_ = fc->Color();
  if (wanted(fcpFrameColor)) frameColor_ = fc->FrameColor();
  if (wanted(fcpFocusColor)) focusColor_ = fc->FocusColor();
  if (wanted(fcpDisabledColor)) disabledColor_ = fc->DisabledColor();
  if (wanted(fcpReadOnlyColor)) readOnlyColor_ = fc->ReadOnlyColor();
  if (wanted(fcpReadOnlyColorOnFocus)) readOnlyColorOnFocus_ = fc->ReadOnlyColorOnFocus();
  // Has to come before the hot colour, which is taken only when the style just set is htsFrame.
  if (wanted(fcpFrameHotTrack)) hotTrackStyle_ = fc->FrameHotTrack() ? htsFrame : htsInterior;
  if (wanted(fcpFrameHotColor) && hotTrackStyle_ == htsFrame) SetHotTrackColor(fc->FrameHotColor());
  Invalidate();
}

// The alignment names the caption's side, not the glyph's: reading left to right, taRightJustify
// puts the glyph at x 0 and any other value puts it at the right edge, and right-to-left reading
// swaps the two. In a control 100 wide and 30 high, a 13-pixel glyph at the right edge starts at x
// 87; its y is 2 at the top, 8 centred and 15 at the bottom.
forms::TPoint TFcCustomGlyphButton::GlyphPosition() const {
  const bool rtl = UseRightToLeftReading();
  const int x = rtl == (alignment_ == forms::taRightJustify) ? Width() - glyphWidth_ : 0;
  int y = 2;
  if (AlignmentVertical() == avCenter)
    y = (Height() - glyphHeight_) / 2;
  else if (AlignmentVertical() == avBottom)
    y = Height() - glyphHeight_ - 2;
  return forms::Point(x, y);
}

TRect TFcCustomGlyphButton::HotTrackRect() {
  const forms::TPoint p = GlyphPosition();
  return forms::Bounds(p.x, p.y, glyphWidth_, glyphHeight_);
}

void TFcCustomGlyphButton::ShowPressedChange() {
  // Only the glyph shows the pressed look.
  if (!HandleAllocated()) return;
  const TRect r = HotTrackRect();
  // FALSE asks for no erase, so this repaint does not itself make the cached background stale.
  win::InvalidateRect(Handle(), &r, win::FALSE);
}

void TFcCustomGlyphButton::PaintParentImage(win::HDC dc) { CopyParentImage(this, dc, true); }

// Cell 4 of 13-pixel cells spans columns 52 to 64. Columns left over when the strip does not
// divide evenly lie at its right end and are not used.
void TFcCustomGlyphButton::CopyGlyphCell(TBitmap* strip, int index, TBitmap* dest) {
  const TRect to{0, 0, glyphWidth_, glyphHeight_};
  dest->Canvas()->CopyRect(to, strip->Canvas(), TRect{glyphWidth_ * index, 0, glyphWidth_ * (index + 1), glyphHeight_});
}

// Builds the glyph apart from `canvas` and draws it there in one go. Pixels in transparentColor_
// give way to the background: to a copy of what `canvas` already holds when transparent, to the
// control's colour otherwise. The background must therefore be on `canvas` before this is called.
void TFcCustomGlyphButton::ComposeGlyph(forms::TCanvas* canvas) {
  const int gw = glyphWidth_, gh = glyphHeight_;
  if (gw <= 0 || gh <= 0) return;
  const forms::TPoint at = GlyphPosition();
  const TRect r{0, 0, gw, gh};
  auto glyph = std::make_unique<TBitmap>();
  auto under = std::make_unique<TBitmap>();
  glyph->SetSize(gw, gh);
  under->SetSize(gw, gh);
  if (Transparent()) {
    // Themes are off: the glyph goes over what lies beneath, keyed.
    under->Canvas()->CopyRect(r, canvas, forms::Bounds(at.x, at.y, gw, gh));
    DrawGlyph(glyph.get());
    DrawTransparentStretched(under->Canvas(), glyph.get(), r, r, transparentColor_);
  } else {
    DrawGlyph(glyph.get());
    under->Canvas()->Brush()->SetColor(Color());
    under->Canvas()->BrushCopy(r, glyph.get(), r, transparentColor_);
  }
  // Points into `under` or `masked`, which both live until the function ends.
  TBitmap* result = under.get();
  std::unique_ptr<TBitmap> masked;
  // In custom strips a second key colour, winMaskColor_, is replaced by the system's window
  // colour, so the inside of a box can follow the user's colour scheme.
  if (useCustomGlyphs_) {
    masked = std::make_unique<TBitmap>();
    masked->SetSize(gw, gh);
    masked->Canvas()->Brush()->SetColor(forms::clWindow);
    masked->Canvas()->BrushCopy(r, under.get(), r, winMaskColor_);
    result = masked.get();
  }
  // Runs before the final Draw, so what the hook paints on the bitmap still reaches the control.
  if (Transparent()) TransparentGlyphHook(result);
  canvas->Draw(at.x, at.y, result);
}

void TFcCustomGlyphButton::Paint() {
  if (ComponentState().Contains(forms::csDestroying)) return;
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  auto work = std::make_unique<TBitmap>();
  work->SetSize(w, h);
  forms::TCanvas* wc = work->Canvas();
  wc->Font()->Assign(Font());
  wc->Brush()->SetColor(Color());
  // For a transparent control the canvas can serve as background only right after an erase. A
  // paint without one, as ShowPressedChange asks for, finds the old glyph and caption still on the
  // canvas and has to use the cached copy.
  if (backgroundStale_) {
    background_->SetSize(w, h);
    if (Transparent()) {
      // The erase that came before this paint drew the parent's image here.
      win::BitBlt(background_->Canvas()->Handle(), 0, 0, w, h, Canvas()->Handle(), 0, 0, win::SRCCOPY);
    } else {
      background_->Canvas()->Brush()->SetColor(Color());
      background_->Canvas()->FillRect(TRect{0, 0, w, h});
    }
    backgroundStale_ = false;
  }
  win::BitBlt(wc->Handle(), 0, 0, w, h, background_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  ComposeGlyph(wc);

  // The caption gets what the glyph leaves, less a gap of 4. With a 13-pixel glyph at the left of
  // a control 100 wide, the rectangle runs from 18 to 99, and from 17 to 100 once the one-pixel
  // inset is undone for the focus frame.
  const bool glyphRight = GlyphPosition().x > 0;
  TRect r = ClientRect();
  r = TRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  if (glyphRight)
    r.right -= glyphWidth_ + 4;
  else
    r.left += glyphWidth_ + 4;
  win::UINT format = win::DT_EXPANDTABS | win::DT_WORDBREAK;
  if (UseRightToLeftReading()) format |= win::DT_RIGHT;
  DrawCaption(wc, r, format);
  r = TRect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  const forms::String caption = Caption();
  if (Focused() && !caption.empty()) {
    // TextWidth measures with the canvas's font, so the control's own font is set again before
    // measuring.
    wc->Font()->Assign(Font());
    // The frame hugs the trimmed caption but never exceeds the room there is: with 83 pixels free,
    // a text 40 wide gets a frame of 43.
    const int fw = std::min(static_cast<int>(r.right - r.left), wc->TextWidth(rtl::Trim(caption)) + 3);
    if (UseRightToLeftReading())
      r.left = r.right - fw;
    else
      r.right = r.left + fw;
    PaintDottedFocusFrame(wc, r);
  }
  // The screen is touched only here, with the finished picture, which avoids flicker.
  win::BitBlt(Canvas()->Handle(), 0, 0, w, h, wc->Handle(), 0, 0, win::SRCCOPY);
}

void TFcCustomGlyphButton::MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  // Set before the inherited MouseDown and cleared after the inherited MouseUp, so that code run
  // by either sees UsingMouse() as true. Toggle relies on this to refuse the mouse on a read-only
  // box.
  usingMouse_ = true;
  TFcCustomButton::MouseDown(button, shift, x, y);
}

void TFcCustomGlyphButton::MouseUp(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  TFcCustomButton::MouseUp(button, shift, x, y);
  usingMouse_ = false;
}

// Marks the cached background stale after the inherited handling, for each message that can change
// its size or content. The next Paint then refills it.
void TFcCustomGlyphButton::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case win::WM_ERASEBKGND:
      TFcCustomButton::Dispatch(m);
      backgroundStale_ = true;
      return;
    case win::WM_SIZE:
      TFcCustomButton::Dispatch(m);
      backgroundStale_ = true;
      return;
    case forms::CM_ENABLEDCHANGED:
    case forms::CM_COLORCHANGED:
    case forms::CM_PARENTCOLORCHANGED:
      TFcCustomButton::Dispatch(m);
      backgroundStale_ = true;
      Invalidate();
      return;
    default: TFcCustomButton::Dispatch(m);
  }
}

// ---- checked action link ----

TFcCheckedActionLink::TFcCheckedActionLink(TFcCustomCheckBox* client) : TActionLink(client), box_(client) {}

// False without an action or with one that is no TCustomAction; otherwise true only while the box
// and the action agree.
bool TFcCheckedActionLink::IsCheckedLinked() const {
  auto* action = dynamic_cast<forms::TCustomAction*>(Action());
  return action && box_->Checked() == action->Checked();
}

void TFcCheckedActionLink::SetChecked(bool value) { box_->SetCheckedFromAction(value); }

// ---- check box ----

TFcCustomCheckBox::TFcCustomCheckBox(forms::TComponent* owner) : TFcCustomGlyphButton(owner) {
  SetAlignmentVertical(avTop);
  // Three states, each in a normal, a pressed and a disabled look; DrawGlyph picks cells 0 to 8.
  stateCount_ = 9;
}

// The link holds a plain pointer to this box, so it goes first, while the box is still whole.
TFcCustomCheckBox::~TFcCustomCheckBox() { checkedLink_.reset(); }

// The new state is stored and shown before Click runs, so handlers find it in place. Setting the
// state the box already has does nothing, which also stops a handler that sets it again from
// looping.
void TFcCustomCheckBox::SetState(TCheckBoxState v) {
  if (state_ == v) return;
  state_ = v;
  Repaint();
  if (!ClicksDisabled()) Click();
}

// Restores the earlier setting rather than false, so a nested call does not switch clicks back on
// too early, and does so on an exception as well.
void TFcCustomCheckBox::SetCheckedFromAction(bool v) {
  const bool was = ClicksDisabled();
  SetClicksDisabled(true);
  try {
    SetChecked(v);
  } catch (...) {
    SetClicksDisabled(was);
    throw;
  }
  SetClicksDisabled(was);
}

void TFcCustomCheckBox::SetAction(forms::TBasicAction* action) {
  TControl::SetAction(action);
  if (!action) {
    checkedLink_.reset();
    return;
  }
  if (!checkedLink_) checkedLink_ = std::make_unique<TFcCheckedActionLink>(this);
  // Linking hands over the action's Checked at once; a box checked already
  // stays checked when the link first takes hold.
  const bool wasChecked = Checked();
  // May change the state through SetChecked, which is why wasChecked is read beforehand. An
  // existing link is reused for a new action.
  checkedLink_->SetAction(action);
  if (wasChecked) SetCheckedFromAction(true);
}

// With AllowGrayed the order is unchecked, grayed, checked, unchecked. Without it, a box that code
// has set to grayed goes to checked. Only the mouse is refused here for a read-only box; the key
// and accelerator handlers test ReadOnly themselves.
void TFcCustomCheckBox::Toggle() {
  if (UsingMouse() && ReadOnly()) return;
  switch (state_) {
    case cbUnchecked: SetState(AllowGrayed() ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TFcCustomCheckBox::DrawGlyph(TBitmap* glyph) {
  const TRect r{0, 0, GlyphWidth(), GlyphHeight()};
  if (UseCustomGlyphs()) {
    int cell;
    // A checked box (1) held down uses cell 1 + 3 = 4, a disabled grayed one cell 6 + 2 = 8. A
    // disabled box ignores the pressed look.
    if (Enabled())
      cell = static_cast<int>(state_) + (ShowingPressed() ? 3 : 0);
    else
      cell = 6 + static_cast<int>(state_);
    CopyGlyphCell(CustomGlyphs(), cell, glyph);
    return;
  }
  if (HotTrack()) {
    TColor c1, c2;
    if (HotTrackColorType() == htctActual) {
      c2 = HotTrackColor();
      c1 = MixColors(forms::clWhite, HotTrackColor(), 190);
    } else {
      c1 = ComplementaryColor(HotTrackColor(), 180);
      c2 = DarkenColor(c1, 30);
    }
    // Disabled wins over pressed, and pressed over the mouse hovering.
    int look = 0;
    if (!Enabled())
      look = 3;
    else if (ShowingPressed())
      look = 1;
    else if (MouseOverButton())
      look = 2;
    TCheckGlyphColors colors;
    colors.frame = FrameColor();
    colors.mark = HighlightColor();
    colors.fill = FillColor();
    colors.focus = FocusColor();
    colors.disabled = DisabledColor();
    colors.hot1 = c1;
    colors.hot2 = c2;
    colors.readOnly = ReadOnly();
    colors.readOnlyColorOnFocus = ReadOnlyColorOnFocus();
    colors.readOnlyColor = ReadOnlyColor();
    PaintCheckGlyph(glyph->Canvas(), r, state_, look, Focused(), HotTrackStyle(), colors);
    return;
  }
  win::UINT flags = win::DFCS_BUTTONCHECK;
  if (state_ == cbChecked) flags |= win::DFCS_CHECKED;
  // The system draws its grayed tick only when both flags are set together.
  if (state_ == cbGrayed) flags |= win::DFCS_CHECKED | win::DFCS_BUTTON3STATE;
  if (ShowingPressed()) flags |= win::DFCS_PUSHED;
  if (!Enabled()) flags |= win::DFCS_INACTIVE;
  // DrawFrameControl takes a pointer to a changeable rectangle, so it gets a copy.
  win::RECT fr = r;
  win::DrawFrameControl(glyph->Canvas()->Handle(), &fr, win::DFC_BUTTON, flags);
}

void TFcCustomCheckBox::KeyDown(uint16_t& key, forms::TShiftState shift) {
  // Turns Enter into Tab before anything else sees the key, on a read-only box too. The Tab is
  // posted, not sent, so it is handled after this key has been finished with.
  if (key == win::VK_RETURN && TabOnEnter()) {
    key = 0;
    win::PostMessageA(Handle(), win::WM_KEYDOWN, win::VK_TAB, 0);
    return;
  }
  TFcCustomGlyphButton::KeyDown(key, shift);
  if (ReadOnly()) return;
  // `key` is tested after the inherited call, so a handler that sets it to 0 suppresses these
  // steps. Space only arms the toggle; Escape disarms it before the key comes up.
  if (key == win::VK_ESCAPE) {
    keyToggle_ = false;
    SetPressedLook(false);
    Repaint();
  } else if (key == win::VK_SPACE) {
    keyToggle_ = true;
    SetPressedLook(true);
    Repaint();
  }
}

void TFcCustomCheckBox::KeyUp(uint16_t& key, forms::TShiftState shift) {
  TFcCustomGlyphButton::KeyUp(key, shift);
  if (ReadOnly() || key != win::VK_SPACE) return;
  SetPressedLook(false);
  // A space released without having been pressed here, or after Escape, changes nothing. The flag
  // is cleared before Toggle because click handlers may run inside it.
  if (keyToggle_) {
    keyToggle_ = false;
    Toggle();
  }
  Repaint();
}

void TFcCustomCheckBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case win::BM_GETCHECK: m.Result = static_cast<win::LRESULT>(state_); return;
    case forms::CM_DIALOGCHAR:
      if (forms::IsAccel(m.WParam, Caption()) && CanFocus()) {
        SetFocus();
        // The focus may not have arrived even after SetFocus, and then the state is left alone. A
        // read-only box still takes the focus and claims the key.
        if (Focused() && !ReadOnly()) {
          Toggle();
          Repaint();
        }
        m.Result = 1;
        return;
      }
      break;
    case forms::CM_EXIT:
      TFcCustomGlyphButton::Dispatch(m);
      // The release of a held key goes to the control that has the focus next, so the pressed look
      // has to end here.
      SetPressedLook(false);
      Repaint();
      return;
    default: break;
  }
  TFcCustomGlyphButton::Dispatch(m);
}

TFcCheckBox::TFcCheckBox(forms::TComponent* owner) : TFcCustomCheckBox(owner) { SetParentColor(true); }

}  // namespace controls
