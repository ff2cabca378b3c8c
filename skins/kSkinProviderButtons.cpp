// The skinned form's caption buttons: which ones the frame offers, their
// pictures and places, the provider's own hit test over the title band,
// hot and pressed looks repainted from the kept background, and what a
// click on the frame does.
#include <algorithm>

#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kMDIForm.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinProvider.h"

namespace skins {

using namespace forms;

namespace {

// Border styles whose title bar carries no minimise and maximise boxes. VisibleBox and
// VisibleRestore both go by this list.
bool NoBoxes(TFormBorderStyle s) { return s == bsNone || s == bsDialog || s == bsToolWindow || s == bsSizeToolWin; }

}  // namespace

// Which window commands the frame offers.

bool TkSkinProvider::VisibleClose() const { return borderIcons_.Contains(biSystemMenu); }

// A sizeable border shows both boxes whatever the icons say; a single one
// only the boxes it has icons for.
bool TkSkinProvider::VisibleBox(TBorderIcon icon) const {
  if (!form_) return false;
  // A minimised form counts both boxes as visible before border style or icons are looked at, so
  // even a dialog gets a slot for the button that restores it.
  if (Minimized()) return true;
  const TFormBorderStyle s = form_->BorderStyle();
  if (NoBoxes(s) || !borderIcons_.Contains(biSystemMenu)) return false;
  return !(s == bsSingle && !borderIcons_.Contains(icon));
}

bool TkSkinProvider::VisibleMax() const { return VisibleBox(biMaximize); }

bool TkSkinProvider::VisibleMin() const { return VisibleBox(biMinimize); }

// Goes by border style itself, not by VisibleMax: a bsSizeToolWin form shows no maximise box in
// its normal state but is accepted here, so a double click on its caption can still maximise it.
bool TkSkinProvider::EnabledMax() const {
  if (!form_) return false;
  const TFormBorderStyle s = form_->BorderStyle();
  return borderIcons_.Contains(biMaximize) && !Maximized() && (s == bsSingle || s == bsSizeable || s == bsSizeToolWin);
}

bool TkSkinProvider::EnabledMin() const { return borderIcons_.Contains(biMinimize) && !Minimized(); }

// Comes down to: minimised, or maximised with the biMaximize icon. A minimised form can be
// restored whatever its icons say, while a maximised one without biMaximize cannot.
bool TkSkinProvider::EnabledRestore() const {
  if (!form_) return false;
  return (borderIcons_.Contains(biMaximize) && (Maximized() || Minimized())) || Minimized();
}

bool TkSkinProvider::VisibleRestore() const {
  return form_ && !NoBoxes(form_->BorderStyle()) && borderIcons_.Contains(biSystemMenu);
}

// bsSingle passes here but fails in EnabledSize, so for such a form the size command is visible
// and disabled.
bool TkSkinProvider::VisibleSize() const {
  if (!form_) return false;
  const TFormBorderStyle s = form_->BorderStyle();
  return s != bsNone && s != bsDialog && s != bsToolWindow;
}

// Only the maximised state forbids moving; a minimised form may still be moved.
bool TkSkinProvider::EnabledMove() const { return form_ && !Maximized(); }

bool TkSkinProvider::EnabledSize() const { return form_ && form_->BorderStyle() != bsSingle && !Minimized(); }

// Chooses one picture set per skin and border style and stores mask indices in the button records.
// Widths, heights and painting read those indices, so this must run again when the skin or the
// border style changes.
void TkSkinProvider::LoadButtonImages() {
  TkSkinManager* m = Manager();
  // Leaves the indices of the previous load as they are when there is no manager or the skin has
  // no global section.
  if (!m || m->ConstData().IndexGlobalInfo < 0) return;
  // Only a running frame shows a maximised document's buttons.
  const bool documents = MDIParent() && !Designing();
  // Only a probe: a global BICONCLOSE decides whether the pictures come from the global section or
  // from the form's own. The branch below sets the index again by border style.
  buttonClose_.ImageIndex = GlobalMask("BICONCLOSE");
  if (buttonClose_.ImageIndex < 0) {
    buttonMin_.ImageIndex = FormMask("BICONMIN");
    buttonMax_.ImageIndex = FormMask("BICONMAX");
    buttonClose_.ImageIndex = FormMask("BICONCLOSE");
    buttonHelp_.ImageIndex = FormMask("BICONHELP");
    if (documents) {
      mdiMin_.ImageIndex = FormMask("BICONMIN");
      mdiRestore_.ImageIndex = FormMask("BICONMAX");
      mdiClose_.ImageIndex = FormMask("BICONCLOSE");
    }
  } else {
    const TFormBorderStyle s = form_ ? form_->BorderStyle() : bsSizeable;
    // Borders other than single and sizeable take the SICON pictures; the help button has just the
    // BICON one.
    if (s != bsSingle && s != bsSizeable) {
      buttonClose_.ImageIndex = GlobalMask("SICONCLOSE");
      buttonMin_.ImageIndex = GlobalMask("SICONMIN");
      buttonMax_.ImageIndex = GlobalMask("SICONMAX");
    } else {
      buttonMin_.ImageIndex = GlobalMask("BICONMIN");
      buttonMax_.ImageIndex = GlobalMask("BICONMAX");
      buttonClose_.ImageIndex = GlobalMask("BICONCLOSE");
    }
    buttonHelp_.ImageIndex = GlobalMask("BICONHELP");
    // The close picture stands for its whole set: if it is missing, minimise, maximise and help
    // are taken from the BICON names too, so that one title bar does not mix two sets.
    if (buttonClose_.ImageIndex < 0) {
      buttonMin_.ImageIndex = GlobalMask("BICONMIN");
      buttonMax_.ImageIndex = GlobalMask("BICONMAX");
      buttonClose_.ImageIndex = GlobalMask("BICONCLOSE");
      buttonHelp_.ImageIndex = GlobalMask("BICONHELP");
      if (documents) {
        mdiMin_.ImageIndex = GlobalMask("BICONMIN");
        mdiRestore_.ImageIndex = GlobalMask("BICONMAX");
        mdiClose_.ImageIndex = GlobalMask("BICONCLOSE");
      }
    } else if (documents) {
      // The document buttons sit on the menu line, so they prefer the SICON pictures even when the
      // title itself uses the BICON ones.
      mdiMin_.ImageIndex = GlobalMask("SICONMIN");
      mdiRestore_.ImageIndex = GlobalMask("SICONMAX");
      mdiClose_.ImageIndex = GlobalMask("SICONCLOSE");
      // A skin without small pictures lends the title's own.
      if (mdiMin_.ImageIndex < 0) {
        mdiMin_.ImageIndex = buttonMin_.ImageIndex;
        mdiRestore_.ImageIndex = buttonMax_.ImageIndex;
        mdiClose_.ImageIndex = buttonClose_.ImageIndex;
      }
    }
  }
  titleButtonMask_ = GlobalMask("TITLEBUTTON");
}

// The close picture sets the height of the whole button row. A picture in the shared skin bitmap
// is divided by MaskMode + 1, so a 42 pixel high source with MaskMode 1 gives 21; a negative
// MaskMode counts as 0. Without a picture the height is 21.
int32_t TkSkinProvider::ButtonHeight() const {
  const TkMaskData* close = Mask(buttonClose_.ImageIndex);
  if (!close) return 21;
  if (close->OwnBitmap) return close->OwnBitmap->Height() / 2;
  return RectHeight(close->SourceRect) / (std::max<int32_t>(close->MaskMode, 0) + 1);
}

// The states lie side by side in the picture, so one button is the width divided by the state
// count: 63 pixels with 3 states gives 21. A StateCount of 0 is taken as 1, which keeps the
// division valid.
int32_t TkSkinProvider::ButtonWidth(const TkButtonRecord& button) const {
  const TkMaskData* image = Mask(button.ImageIndex);
  if (!image) return 21;
  const int32_t states = std::max<int32_t>(image->StateCount, 1);
  if (image->OwnBitmap) return image->OwnBitmap->Width() / states;
  return RectWidth(image->SourceRect) / states;
}

// The wider of the glyph with a 2 pixel margin and one state of the skin picture. Without a skin
// picture a 24 pixel glyph gives 26, and a 10 pixel glyph gives the default 21.
int32_t TkSkinProvider::TitleButtonWidth(const TkTitleButton* button) const {
  const int32_t glyph = button && button->Glyph() ? button->Glyph()->Width() + 2 : 0;
  int32_t skin = 21;
  if (const TkMaskData* image = Mask(titleButtonMask_))
    skin = RectWidth(image->SourceRect) / std::max<int32_t>(image->StateCount, 1);
  return std::max(glyph, skin);
}

// Must add up the same buttons that PaintCaptionButtons places. System buttons count only with the
// biSystemMenu icon on a skinned form; the application's title buttons count either way.
int32_t TkSkinProvider::ButtonsWidth() const {
  int32_t w = 0;
  if (borderIcons_.Contains(biSystemMenu) && Skinned()) {
    w += ButtonWidth(buttonClose_);
    if (VisibleMax()) w += ButtonWidth(buttonMax_);
    if (VisibleMin()) w += ButtonWidth(buttonMin_);
    if (borderIcons_.Contains(biHelp)) w += ButtonWidth(buttonHelp_);
  }
  for (int i = 0; i < titleButtons_->Count(); ++i) w += TitleButtonWidth(titleButtons_->Items(i));
  return w;
}

// An own bitmap is always divided by 3 here, whereas a picture in the skin bitmap uses its
// StateCount.
int32_t TkSkinProvider::MDIButtonWidth() const {
  const TkMaskData* close = Mask(mdiClose_.ImageIndex);
  if (!close) return 16;
  if (close->OwnBitmap) return close->OwnBitmap->Width() / 3;
  return RectWidth(close->SourceRect) / std::max<int32_t>(close->StateCount, 1);
}

int32_t TkSkinProvider::MDIButtonHeight() const {
  const TkMaskData* close = Mask(mdiClose_.ImageIndex);
  if (!close) return 16;
  if (close->OwnBitmap) return close->OwnBitmap->Height() / 2;
  return RectHeight(close->SourceRect) / (std::max<int32_t>(close->MaskMode, 0) + 1);
}

// Starts from close, minimise and maximise, adds help and takes off the hidden boxes. A dialog in
// its normal state without help gives 3 + 0 - 1 - 1 = 1.
int32_t TkSkinProvider::SystemButtonCount() const {
  if (!borderIcons_.Contains(biSystemMenu) || !Skinned()) return 0;
  return 3 + (borderIcons_.Contains(biHelp) ? 1 : 0) - (VisibleMin() ? 0 : 1) - (VisibleMax() ? 0 : 1);
}

// Maps a hit code to its record: the standard codes, the three document codes, and
// kTitleButtonCodeBase + i for title button i, so 1002 is the third one. Codes such as 0,
// HTCAPTION and HTSYSMENU give null, which is how callers clear the hot button. A title button's
// record lives inside the button, so the pointer must not be kept across a change of the list.
TkButtonRecord* TkSkinProvider::ButtonOf(int32_t code) {
  switch (code) {
    case win::HTMINBUTTON: return &buttonMin_;
    case win::HTMAXBUTTON: return &buttonMax_;
    case win::HTCLOSE: return &buttonClose_;
    case win::HTHELP: return &buttonHelp_;
    case kMDICloseCode: return &mdiClose_;
    case kMDIRestoreCode: return &mdiRestore_;
    case kMDIMinCode: return &mdiMin_;
    default: break;
  }
  const int32_t i = code - kTitleButtonCodeBase;
  if (i >= 0 && i < titleButtons_->Count()) return &titleButtons_->Items(i)->Data;
  return nullptr;
}

// Places one button with its right side at right, then moves right to the button's left side so
// that the next call continues there. With a caption of 25, a frame height of 4 and a button
// height of 21 the top is (25 + 4 - 21) / 2 = 4; buttons lower than 16 pixels sit 2 pixels further
// down.
void TkSkinProvider::PlaceButton(TkButtonRecord& button, int32_t& right, int32_t width, bool enabled, int32_t image) {
  const int32_t h = ButtonHeight();
  int32_t top = (CaptionHeight() + FrameHeight() - h) / 2;
  if (h < 16) top += 2;
  // The rectangle is stored even when there is no picture to draw, because HitTest and
  // RepaintButton work from it.
  button.Rect = Rect(right - width, top, right, top + h);
  if (const TkMaskData* entry = Mask(image))
    DrawStateImage(skinData_->CacheBitmap(), TPoint{button.Rect.left, button.Rect.top}, std::max(button.State, 0),
                   *entry, formActive_ && enabled ? 1 : 0);
  right = button.Rect.left;
}

// Lays the buttons out from the right: close, maximise, minimise, help, then the title buttons.
// HitTest counts positions in this same order, so a change here has to be made there as well.
void TkSkinProvider::PaintCaptionButtons() {
  int32_t right = FormWidth() - FrameWidth();
  // The restore picture, which stands in the maximise slot of a maximised form and in the minimise
  // slot of a minimised one. The global section is asked before the form's own.
  const int32_t normImage = [&] {
    const int32_t g = GlobalMask("BICONNORM");
    return g >= 0 ? g : FormMask("BICONNORM");
  }();
  if (borderIcons_.Contains(biSystemMenu)) {
    // Without a picture the close button takes no room, and the next button starts at the frame's
    // edge.
    if (Mask(buttonClose_.ImageIndex))
      PlaceButton(buttonClose_, right, ButtonWidth(buttonClose_), true, buttonClose_.ImageIndex);
    if (VisibleMax()) {
      if (Maximized())
        PlaceButton(buttonMax_, right, ButtonWidth(buttonMax_), EnabledRestore(), normImage);
      else
        PlaceButton(buttonMax_, right, ButtonWidth(buttonMax_), EnabledMax(), buttonMax_.ImageIndex);
    }
    if (VisibleMin()) {
      if (Minimized())
        PlaceButton(buttonMin_, right, ButtonWidth(buttonMin_), EnabledRestore(), normImage);
      else
        PlaceButton(buttonMin_, right, ButtonWidth(buttonMin_), EnabledMin(), buttonMin_.ImageIndex);
    }
    if (borderIcons_.Contains(biHelp))
      PlaceButton(buttonHelp_, right, ButtonWidth(buttonHelp_), true, buttonHelp_.ImageIndex);
  }
  int32_t mask = titleButtonMask_;
  if (mask < -1) mask = FormMask("TITLEBUTTON");
  for (int i = 0; i < titleButtons_->Count(); ++i) {
    TkTitleButton* b = titleButtons_->Items(i);
    const bool skin = b->UseSkinData() && Mask(mask);
    // Remembered for RepaintButton, which draws from the record's own index and not from the local
    // mask.
    if (skin) b->Data.ImageIndex = mask;
    // A title button that does not use the skin is still placed, with no background picture, so
    // that its glyph has a position and it can be clicked.
    PlaceButton(b->Data, right, TitleButtonWidth(b), b->Enabled(), skin ? mask : -1);
    TBitmap* glyph = b->Glyph();
    if (!glyph->Empty()) {
      // The bottom left pixel names the transparent colour. It is set at each full paint because
      // SetGlyph may have changed the picture; RepaintButton draws the glyph without setting it
      // again.
      glyph->SetTransparentColor(static_cast<TColor>(glyph->Canvas()->Pixels(0, glyph->Height() - 1)));
      glyph->SetTransparent(true);
      skinData_->CacheBitmap()->Canvas()->Draw(b->Data.Rect.left + (TitleButtonWidth(b) - glyph->Width()) / 2,
                                               b->Data.Rect.top + (ButtonHeight() - glyph->Height()) / 2, glyph);
    }
  }
  PaintDocumentButtons();
}

// A maximised document has no title band of its own: its minimise, restore
// and close sit at the right end of the frame's menu line.
void TkSkinProvider::PaintDocumentButtons() {
  if (!form_->Menu() || !MenuLineDocument()) return;
  const int32_t w = MDIButtonWidth(), h = MDIButtonHeight();
  // Centres the button in the line's height and lifts it one pixel: a top area of 50, a line of 20
  // and a button of 16 give 50 - 2 - 16 - 1 = 31.
  const int32_t top = TopAreaHeight() - (MenuLineHeight() - h) / 2 - h - 1;
  const int32_t right = FormWidth() - FrameWidth();
  // The records are held by reference, so the loop below writes the rectangles into the provider's
  // own buttons. One pixel is left free after each: with right at 400 and a width of 16 they start
  // at 349, 366 and 383.
  const struct {
    TkButtonRecord& button;
    int32_t left;
    int32_t image;
  } places[] = {{mdiMin_, right - 3 * w - 3, mdiMin_.ImageIndex},
                {mdiRestore_, right - 2 * w - 2, DocumentRestoreImage()},
                {mdiClose_, right - w - 1, mdiClose_.ImageIndex}};
  for (const auto& p : places) {
    p.button.Rect = Rect(p.left, top, p.left + w, top + h);
    if (const TkMaskData* entry = Mask(p.image))
      DrawStateImage(skinData_->CacheBitmap(), TPoint{p.left, top}, std::max(p.button.State, 0), *entry,
                     formActive_ ? 1 : 0);
  }
}

// The restore picture of a maximised document: the skin's small one, or
// the title's own when the skin has none.
int32_t TkSkinProvider::DocumentRestoreImage() const {
  // Both sections are searched for the small name before the large one is tried. If neither
  // exists, the maximise picture that LoadButtonImages put into the restore record is used.
  for (const char* item : {"SICONNORM", "BICONNORM"}) {
    if (const int32_t g = GlobalMask(item); g >= 0) return g;
    if (const int32_t f = FormMask(item); f >= 0) return f;
  }
  return mdiRestore_.ImageIndex;
}

// Besides answering, this moves the hot look to the button under the mouse. The order matters:
// title band first, then the grip, the document buttons, and last the outer band of a maximised
// form.
win::LRESULT TkSkinProvider::HitTest(int32_t sx, int32_t sy) {
  const TPoint origin = WindowOrigin();
  const int32_t x = sx - origin.x, y = sy - origin.y;
  // With a frame thickness of 4, a caption of 25 and a button height of 21 the band covers y from
  // 4 to 25, both included. Inside it each point gets an answer, HTCAPTION at the least, so the
  // tests further down are not reached.
  const int32_t a = (FrameThickness() + CaptionHeight() - ButtonHeight()) / 2;
  if (y >= a && y <= a + ButtonHeight()) {
    if (x >= FrameWidth() && x <= FrameWidth() + IconWidth()) {
      SetHotButton(win::HTSYSMENU);
      return win::HTSYSMENU;
    }
    // The button under x, counted from the right.
    int32_t position = 0, count = 0;
    // Keeps the first button that contains x as a position counted from 1; 0 means none. The right
    // side is exclusive, so a point on the border of two neighbours belongs to one of them only.
    auto test = [&](const TkButtonRecord& b) {
      ++count;
      if (!position && x >= b.Rect.left && x < b.Rect.right) position = count;
    };
    if (borderIcons_.Contains(biSystemMenu)) {
      test(buttonClose_);
      if (VisibleMax()) test(buttonMax_);
      if (VisibleMin()) test(buttonMin_);
      if (borderIcons_.Contains(biHelp)) test(buttonHelp_);
    }
    for (int i = 0; i < titleButtons_->Count(); ++i) test(titleButtons_->Items(i)->Data);
    const int32_t h = (VisibleClose() ? 1 : 0) + (VisibleMax() ? 1 : 0) + (VisibleMin() || Minimized() ? 1 : 0);
    // The number of system buttons, help included; higher positions are title buttons. With close,
    // maximise and minimise shown and no help, mm is 3, so position 5 is title button 1 and
    // answers code 1001.
    const int32_t mm = h + (borderIcons_.Contains(biHelp) ? 1 : 0);
    win::LRESULT answer = win::HTCAPTION;
    if (position == 0 || position > mm) {
      const int32_t i = position - mm - 1;
      // A disabled title button answers as caption, so it is neither lit nor pressed.
      if (position > mm && i < titleButtons_->Count() && titleButtons_->Items(i)->Enabled())
        answer = kTitleButtonCodeBase + i;
    } else if (position == 1) {
      if (VisibleClose()) answer = win::HTCLOSE;
    } else if (position == 2) {
      // Position 2 belongs to the first button present after close: maximise, else minimise, else
      // help. A box that is shown but disabled answers as caption, so a press there acts on the
      // title bar.
      if (VisibleMax())
        answer = EnabledMax() || EnabledRestore() ? win::HTMAXBUTTON : win::HTCAPTION;
      else if (VisibleMin() || Minimized())
        answer = EnabledMin() ? win::HTMINBUTTON : win::HTCAPTION;
      else if (borderIcons_.Contains(biHelp))
        answer = win::HTHELP;
    } else if (position == 3) {
      // With both boxes shown the third place is minimise. It answers for a minimised form too,
      // where the same slot restores it.
      if (VisibleMin() || Minimized())
        answer = Minimized() || EnabledMin() ? win::HTMINBUTTON : win::HTCAPTION;
      else if (borderIcons_.Contains(biHelp))
        answer = win::HTHELP;
    } else if (position == 4) {
      if (borderIcons_.Contains(biHelp) && VisibleMax()) answer = win::HTHELP;
    }
    // For HTCAPTION there is no record, so this also takes the hot look off the button the mouse
    // has just left.
    SetHotButton(static_cast<int32_t>(answer));
    return answer;
  }
  if (gripMode_ == gmRightBottom)
    if (const TkMaskData* grip = Mask(GlobalMask("GRIPIMAGE"))) {
      const TPoint p = GripPosition(*grip);
      // The whole area to the right of and below the grip's corner sizes the form, beyond the
      // picture's own extent as well.
      if (x > p.x && y > p.y) return win::HTBOTTOMRIGHT;
    }
  if (form_->Menu() && MenuLineDocument()) {
    for (const int32_t code : {kMDICloseCode, kMDIRestoreCode, kMDIMinCode}) {
      const TRect& r = ButtonOf(code)->Rect;
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        SetHotButton(code);
        return code;
      }
    }
    // The mouse is on none of the document buttons, so a hot look left over from one of them goes.
    SetHotButton(0);
  }
  // A maximised form lets through a band outside (2, 2, Width - 4,
  // Height - 4), right and bottom sides exclusive: 2 pixels at the left and
  // top, 4 at the right and bottom.
  if (Maximized() && (x < 2 || y < 2 || x >= form_->Width() - 4 || y >= form_->Height() - 4)) {
    SetHotButton(0);
    return win::HTTRANSPARENT;
  }
  // Leaves the point to the form's own procedure.
  return 0;
}

void TkSkinProvider::SetHotButton(int32_t code) {
  // Repeated hit tests over one button end here. That avoids repainting on every mouse move and
  // also keeps a pressed button pressed, since its state is not set back to hot.
  if (code == hotCode_) return;
  if (TkButtonRecord* old = ButtonOf(hotCode_)) {
    old->State = 0;
    RepaintButton(hotCode_);
  }
  hotCode_ = code;
  if (TkButtonRecord* now = ButtonOf(code)) {
    now->State = 1;
    RepaintButton(code);
  }
}

void TkSkinProvider::SetPressedButton(int32_t code) {
  if (code != hotCode_)
    if (TkButtonRecord* old = ButtonOf(hotCode_)) {
      old->State = 0;
      RepaintButton(hotCode_);
    }
  // Stored even when the button turns out not to press, so the next hot or pressed change knows
  // which button to reset.
  hotCode_ = code;
  TkButtonRecord* now = ButtonOf(code);
  if (!now) return;
  bool presses = true;
  if (code == win::HTMAXBUTTON) presses = EnabledMax() || (Maximized() && EnabledRestore());
  if (code == kMDIRestoreCode) presses = EnabledMax();
  // A disabled button keeps its state. NcLButtonUp looks for state 2 on a release in the client
  // area, so no command follows there.
  if (presses) now->State = 2;
  RepaintButton(code);
}

void TkSkinProvider::RepaintButton(int32_t code) {
  TkButtonRecord* b = ButtonOf(code);
  TBitmap* cache = skinData_->CacheBitmap();
  // Nothing can be redrawn before the first full paint has filled the cache and the kept
  // backgrounds. A button pushed back as far as the icon is left alone so that it does not cover
  // it.
  if (!b || !cache || !cachePainted_ || b->Rect.left <= IconRect().right) return;
  const bool document = code == kMDICloseCode || code == kMDIRestoreCode || code == kMDIMinCode;
  // Once the document is no longer maximised its buttons are gone from the line.
  if (document && !MenuLineDocument()) return;
  int32_t w, h;
  if (document) {
    // On the menu line: its background is the line as painted before its items.
    w = MDIButtonWidth(), h = MDIButtonHeight();
    const int32_t lineTop = FrameHeight() + CaptionHeight() + FormBorderWidth();
    // The background goes back first, because the new look is drawn over it and the old one would
    // otherwise show through. The line's bitmap starts at the line's top: with a frame of 4 and a
    // caption of 25, a button at y 31 is read from row 2.
    CopyPixels(cache, b->Rect.left, b->Rect.top, w, h, menuLineCache_.get(), b->Rect.left, b->Rect.top - lineTop);
  } else {
    w = code >= kTitleButtonCodeBase ? TitleButtonWidth(titleButtons_->Items(code - kTitleButtonCodeBase))
                                     : ButtonWidth(*b);
    h = ButtonHeight();
    // The kept background lies at the same place from the title bar's right end.
    const int32_t keptLeft = FormWidth() - buttonsCache_->Width() - 1;
    CopyPixels(cache, b->Rect.left, b->Rect.top, w, h, buttonsCache_.get(), b->Rect.left - keptLeft, b->Rect.top);
  }
  auto either = [&](const char* item) {
    const int32_t g = GlobalMask(item);
    return g >= 0 ? g : FormMask(item);
  };
  int32_t image = b->ImageIndex;
  bool enabled = true;
  if (code == win::HTMAXBUTTON) {
    enabled = Maximized() ? EnabledRestore() : EnabledMax();
    if (Maximized()) image = GlobalMask("BICONNORM");
    // Tested after the maximised case so that it overrides it: in a minimised form the maximise
    // slot shows the maximise picture, while the minimise slot shows restore.
    if (Minimized()) {
      image = either("BICONMAX");
      enabled = EnabledMax();
    }
  } else if (code == win::HTMINBUTTON) {
    enabled = Minimized() ? EnabledRestore() : EnabledMin();
    if (Minimized()) image = either("BICONNORM");
  } else if (code == kMDIRestoreCode && MenuLineDocument()) {
    image = DocumentRestoreImage();
  }
  const bool titleButton = code >= kTitleButtonCodeBase;
  if (const TkMaskData* entry = Mask(image)) {
    bool faint;
    if (titleButton) {
      // Title buttons fade only with an inactive window, and not while hot or pressed. The system
      // buttons below fade when disabled as well.
      faint = b->State <= 0 && !formActive_;
      if (titleButtons_->Items(code - kTitleButtonCodeBase)->UseSkinData())
        DrawStateImage(cache, TPoint{b->Rect.left, b->Rect.top}, std::max(b->State, 0), *entry, faint ? 0 : 1);
    } else {
      faint = !enabled || (b->State <= 0 && !formActive_);
      DrawStateImage(cache, TPoint{b->Rect.left, b->Rect.top}, std::max(b->State, 0), *entry, faint ? 0 : 1);
    }
  }
  if (titleButton) {
    TBitmap* glyph = titleButtons_->Items(code - kTitleButtonCodeBase)->Glyph();
    if (!glyph->Empty()) {
      // A pressed glyph moves one pixel right and down.
      const int32_t shift = b->State == 2 ? 1 : 0;
      cache->Canvas()->Draw(b->Rect.left + (w - glyph->Width()) / 2 + shift,
                            b->Rect.top + (h - glyph->Height()) / 2 + shift, glyph);
    }
  }
  // Copies just this button to the window. The window DC has its origin at the window's corner, as
  // the cache does, so the same coordinates serve for both. Without a window only the cache is
  // updated.
  if (form_ && form_->HandleAllocated()) {
    win::HDC dc = win::GetWindowDC(form_->Handle());
    if (dc) {
      win::BitBlt(dc, b->Rect.left, b->Rect.top, w, h, cache->Canvas()->Handle(), b->Rect.left, b->Rect.top,
                  win::SRCCOPY);
      win::ReleaseDC(form_->Handle(), dc);
    }
  }
}

// Sent, not posted: the command has been carried out when this returns, and callers rely on that
// when they update the menu or repaint afterwards.
void TkSkinProvider::SysCommand(win::WPARAM command) {
  if (form_ && form_->HandleAllocated()) win::SendMessage(form_->Handle(), win::WM_SYSCOMMAND, command, 0);
}

void TkSkinProvider::NcLButtonDown(TMessage& m) {
  const auto code = static_cast<int32_t>(m.WParam);
  switch (code) {
    case win::HTSYSMENU: {
      TkSkinManager* manager = Manager();
      // Without skinned popups the form's own procedure gets the press and shows the window's own
      // menu.
      if (!manager || !manager->SkinnedPopups()) {
        PassOn(m);
        return;
      }
      SetHotButton(0);
      const TPoint origin = WindowOrigin();
      if (MDIChild() && ActiveMdiProvider())
        DropSystemMenu(origin.x, origin.y + CaptionHeight() + 4);
      else
        DropSystemMenu(origin.x + FrameWidth(), origin.y + IconHeight() + FrameThickness());
      return;
    }
    case win::HTMINBUTTON:
    case win::HTMAXBUTTON:
    case win::HTCLOSE:
    case win::HTHELP:
    case kMDICloseCode:
    case kMDIRestoreCode:
    // A press only changes the look; the command runs in NcLButtonUp. The message is not passed
    // on, because the system's own button tracking would take the mouse and the release with it.
    case kMDIMinCode: SetPressedButton(code); return;
    default: break;
  }
  const int32_t i = code - kTitleButtonCodeBase;
  if (i >= 0 && i < titleButtons_->Count()) {
    SetPressedButton(code);
    TkTitleButton* b = titleButtons_->Items(i);
    // The button already looks pressed when the handler runs. The coordinates are those of the
    // message, so they are screen coordinates.
    if (b->OnMouseDown)
      b->OnMouseDown(b, mbLeft, TShiftState{}, win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam));
    return;
  }
  if (Minimized()) {
    SysCommand(0xF012);
    return;
  }
  SetHotButton(0);
  if (Maximized() && code == win::HTCAPTION) {
    // A maximised form does not move: a click on its caption only activates it.
    if (!form_->Active() && form_->HandleAllocated()) win::SetActiveWindow(form_->Handle());
    return;
  }
  // Standard resizing, and a click on the menu in either mode, is left to the form's own
  // procedure; what remains starts the outline drag.
  if (resizeMode_ != rmBorder || code == win::HTMENU) {
    PassOn(m);
    return;
  }
  // The press is not passed on even on the caption: the window's own move
  // loop would move the form as well as the outline.
  StartBorderDrag(m);
}

void TkSkinProvider::MinimizeButtonUp(TMessage& m) {
  const TPoint origin = WindowOrigin();
  const int32_t x = win::GET_X_LPARAM(m.LParam) - origin.x, y = win::GET_Y_LPARAM(m.LParam) - origin.y;
  const TRect& r = buttonMin_.Rect;
  // Letting go away from the button cancels the command. The place is tested only for the
  // non-client message, whose LParam holds screen coordinates; WM_LBUTTONUP carries client ones,
  // which do not fit the rectangle.
  if (m.Msg == win::WM_NCLBUTTONUP && !(x >= r.left && x < r.right && y >= r.top && y < r.bottom)) {
    PassOn(m);
    return;
  }
  SetHotButton(0);
  // The main form takes the whole application down with it; other forms get the plain command, and
  // a minimised form is restored by the same button.
  if (Application && Application->MainForm() == form_ && !Minimized())
    Application->Minimize();
  else if (Minimized())
    SysCommand(win::SC_RESTORE);
  else
    SysCommand(win::SC_MINIMIZE);
}

void TkSkinProvider::NcLButtonUp(TMessage& m) {
  // A release in the client area ends a caption-button press only when one
  // is pressed: its WParam holds key flags, not a hit-test code.
  if (m.Msg == win::WM_LBUTTONUP) {
    TkButtonRecord* pressed = ButtonOf(hotCode_);
    if (!pressed || pressed->State != 2) {
      PassOn(m);
      return;
    }
    // Puts the pressed button's code where a non-client release has it, so the switch below serves
    // both messages.
    m.WParam = static_cast<win::WPARAM>(hotCode_);
  }
  const auto code = static_cast<int32_t>(m.WParam);
  const int32_t i = code - kTitleButtonCodeBase;
  switch (code) {
    case win::HTMINBUTTON: MinimizeButtonUp(m); break;
    case win::HTMAXBUTTON:
      if (Minimized() && !EnabledMax()) break;
      // A document changes state inside the frame's client through the
      // command alone, with the frame's painting held until it has; its
      // window state set beforehand would change it before the command saw
      // where it came from.
      if (MDIChild())
        if (TkSkinProvider* parent = ParentProvider()) parent->skinData_->UpdateLock = true;
      SetHotButton(0);
      if (Maximized()) {
        if (!MDIChild()) form_->SetWindowState(wsNormal);
        SysCommand(win::SC_RESTORE);
      } else {
        if (!MDIChild()) form_->SetWindowState(wsMaximized);
        SysCommand(win::SC_MAXIMIZE);
      }
      // Lets messages queued by the state change be handled first, so that the menu items are set
      // from the form's final state.
      if (Application) Application->ProcessMessages();
      if (systemMenu_) systemMenu_->UpdateItems();
      break;
    case win::HTCLOSE:
      // Reset before the command, since closing can destroy the form and this provider with it.
      // After the command only the message is touched, and that must stay so.
      buttonClose_.State = 0;
      SysCommand(win::SC_CLOSE);
      break;
    case win::HTHELP:
      SysCommand(win::SC_CONTEXTHELP);
      SetHotButton(0);
      RefreshNonClient();
      break;
    case kMDICloseCode:
    case kMDIRestoreCode:
    case kMDIMinCode: DocumentButtonUp(code); break;
    default:
      if (i >= 0 && i < titleButtons_->Count()) {
        TkTitleButton* b = titleButtons_->Items(i);
        if (b->OnMouseUp)
          b->OnMouseUp(b, mbLeft, TShiftState{}, win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam));
        // Comes after the handler, so the button looks pressed while OnMouseUp runs.
        SetHotButton(0);
      } else if (TkSkinManager* manager = Manager();
                 Minimized() && ActiveMdiProvider() && manager && manager->SkinnedPopups()) {
        // A minimised document has no title band: its menu drops where it is clicked.
        win::POINT p{};
        win::GetCursorPos(&p);
        DropSystemMenu(p.x, p.y);
      } else {
        PassOn(m);
      }
      break;
  }
  // The hit code has been used up; clearing it keeps later handling of the message from acting on
  // the same button again.
  m.WParam = 0;
}

void TkSkinProvider::DocumentButtonUp(int32_t code) {
  TCustomForm* doc = mdiForm_ ? mdiForm_->ActiveChild() : nullptr;
  if (!doc || !doc->HandleAllocated()) {
    SetHotButton(0);
    return;
  }
  // Taken before the commands are sent, because the document may be gone after SC_CLOSE; doc is
  // not used from here on.
  const win::HWND h = doc->Handle();
  if (code == kMDICloseCode) {
    mdiClose_.State = 0;
    win::SendMessage(h, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
    return;
  }
  if (code == kMDIRestoreCode) {
    win::SendMessage(h, win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
    // Follows the command on purpose: once the document is no longer maximised, RepaintButton
    // skips its buttons and does not draw one onto the changed line.
    SetHotButton(0);
    return;
  }
  // The line is painted once, after the document has gone down; a skinned
  // document lets the frame paint again itself, a plain one leaves it here.
  skinData_->UpdateLock = true;
  win::SendMessage(h, win::WM_SYSCOMMAND, win::SC_MINIMIZE, 0);
  SetHotButton(0);
  // A lock that is still set means nobody has painted the frame since the document went down, so
  // it is released and the frame painted here.
  if (skinData_->UpdateLock) {
    skinData_->UpdateLock = false;
    MarkChanged();
    if (form_->HandleAllocated()) win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
  }
}

void TkSkinProvider::NcLButtonDblClk(TMessage& m) {
  switch (static_cast<int32_t>(m.WParam)) {
    case win::HTCAPTION:
      if (EnabledMax() || EnabledRestore()) {
        // A maximised or minimised form goes back to normal; only a normal one is maximised. As
        // with the maximise button, a document's window state is left to the command alone.
        if (Maximized() || Minimized()) {
          SysCommand(win::SC_RESTORE);
        } else {
          if (!MDIChild()) form_->SetWindowState(wsMaximized);
          SysCommand(win::SC_MAXIMIZE);
        }
        if (systemMenu_) systemMenu_->UpdateItems();
      }
      // Cleared even when nothing was done, so that the double click no longer names the caption
      // and cannot change the window state a second time.
      m.WParam = 0;
      break;
    // A double click on the title icon closes the form, as it does on a standard window.
    case win::HTSYSMENU: form_->Close(); break;
    default: break;
  }
}

}  // namespace skins
