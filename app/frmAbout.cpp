/*
 * Builds a fixed-size dialog from hard-coded coordinates: a picture on the left, texts and links
 * on the right, a button at the bottom. The constructor creates the controls without captions and
 * ends with ApplyLanguageTexts, which fills them in. FormShow calls that again at each show, so
 * the language strings are fetched anew. A click on either link hands its address to ShellOpen.
 */
#include "app/frmAbout.h"

#include "app/ShellOpen.h"
#include "platform/rtl/Files.h"
#include "state/Globals.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;

namespace {

constexpr TColor kAboutBackground = 0xFFDBBF;  // red 191, green 219, blue 255
constexpr int kPictureLeft = 14, kPictureTop = 14, kPictureWidth = 125, kPictureHeight = 278;
// The text column ends at 156 + 328 = 484, which is the client width of 498 less 14, so the right
// margin equals the left one.
constexpr int kTextLeft = 156, kTextWidth = 328;

}  // namespace

TAboutForm::TAboutForm(TComponent* owner) : TForm(owner) {
  SetName("AboutForm");
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  SetColor(kAboutBackground);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  imgAbout_ = new TImage(this);
  imgAbout_->SetName("ImgAbout");
  imgAbout_->SetParent(this);
  imgAbout_->SetBounds(kPictureLeft, kPictureTop, kPictureWidth, kPictureHeight);
  LoadPicture();

  lblProductTitle_ = new TLabel(this);
  lblProductTitle_->SetName("lblProductTitle");
  lblProductTitle_->SetParent(this);
  lblProductTitle_->SetTransparent(true);
  lblProductTitle_->Font()->SetSize(12);
  lblProductTitle_->Font()->SetStyle(TFontStyles{fsBold});
  lblProductTitle_->SetLeft(kTextLeft);
  lblProductTitle_->SetTop(20);

  NewLine("BevelTop", Rect(kTextLeft, 52, kTextLeft + kTextWidth, 54));

  lblWarning_ = new TLabel(this);
  lblWarning_->SetName("lblWarning");
  lblWarning_->SetParent(this);
  lblWarning_->SetTransparent(true);
  // Auto-sizing is off so that the notice wraps inside its fixed 312 x 100 box, which ends at 166,
  // above the line at 176.
  lblWarning_->SetAutoSize(false);
  lblWarning_->SetWordWrap(true);
  lblWarning_->SetBounds(kTextLeft, 66, 312, 100);

  NewLine("BevelBottom1", Rect(kTextLeft, 176, kTextLeft + kTextWidth, 178));
  lblHomePage_ = NewLink("lblHomePage", 190);
  lblHomePage_->OnClick = [this](TObject* sender) { lblHomePageClick(sender); };
  lblEmail_ = NewLink("lblEmail", 214);
  lblEmail_->OnClick = [this](TObject* sender) { lblEmailClick(sender); };
  NewLine("BevelBottom2", Rect(kPictureLeft, 302, kClientWidth - kPictureLeft, 304));

  btnOK_ = new TButton(this);
  btnOK_->SetName("btnOK");
  btnOK_->SetParent(this);
  // The left edge comes to 498 - 14 - 88 = 396, so the button ends at 484, flush with the lines
  // above it.
  btnOK_->SetBounds(kClientWidth - kPictureLeft - 88, 312, 88, 25);
  btnOK_->SetDefault(true);
  // The window's only button also answers Escape, as a dialog's close does.
  btnOK_->SetCancel(true);
  btnOK_->SetModalResult(mrOk);
  SetActiveControl(btnOK_);

  OnShow = [this](TObject* sender) { FormShow(sender); };
  ApplyLanguageTexts();
}

TLabel* TAboutForm::NewLink(const char* name, int top) {
  auto* link = new TLabel(this);
  link->SetName(name);
  link->SetParent(this);
  link->SetTransparent(true);
  // An ampersand in an address would otherwise be taken as an accelerator mark and not shown as
  // itself.
  link->SetShowAccelChar(false);
  link->Font()->SetColor(clBlue);
  link->Font()->SetStyle(TFontStyles{fsUnderline});
  link->SetCursor(crHandPoint);
  link->SetLeft(kTextLeft);
  link->SetTop(top);
  return link;
}

TBevel* TAboutForm::NewLine(const char* name, const TRect& bounds) {
  auto* bevel = new TBevel(this);
  bevel->SetName(name);
  bevel->SetParent(this);
  bevel->SetShape(bsTopLine);
  bevel->SetBoundsRect(bounds);
  return bevel;
}

void TAboutForm::LoadPicture() {
  // A missing or broken picture leaves the place empty; the window still
  // opens.
  const String path = SkinFolder + kAboutPictureFile;
  if (!rtl::FileExists(path)) return;
  try {
    imgAbout_->Picture()->LoadFromFile(path);
  } catch (const std::exception&) {
    // Drops whatever a failed load may have left in the picture; the exception goes no further, so
    // the constructor carries on with the other controls.
    imgAbout_->Picture()->SetGraphic(nullptr);
  }
}

void TAboutForm::FormShow(TObject*) { ApplyLanguageTexts(); }

void TAboutForm::ApplyLanguageTexts() {
  SetCaption(IDS_ABOUTFORM_Title());
  lblWarning_->SetCaption(IDS_ABOUTFORM_LABEL_Warning());
  btnOK_->SetCaption(IDS_ABOUTFORM_BUTTON_Ok());
  lblProductTitle_->SetCaption(String(kProductTitle) + " " + kProductVersion);
  lblHomePage_->SetCaption(kHomePageAddress);
  lblEmail_->SetCaption(kSupportAddress);
}

void TAboutForm::lblHomePageClick(TObject*) { ShellOpen(kHomePageAddress); }

void TAboutForm::lblEmailClick(TObject*) { ShellOpen(String("mailto:") + kSupportAddress); }

}  // namespace app
