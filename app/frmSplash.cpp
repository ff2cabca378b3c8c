/*
 * Shows a borderless splash that closes itself. FormCreate starts the timer, loads the picture and
 * repaints; if the picture did not load, DrawPlainFace first paints a substitute onto the
 * background surface. When the timer fires, tmrShowTimer closes the window.
 */
#include "app/frmSplash.h"

#include <string>

#include "state/Globals.h"

using namespace state;

namespace app {

using namespace forms;

TSplashForm::TSplashForm(TComponent* owner) : TfrmLayered(owner, kWidth, kHeight) {
  SetName("SplashForm");
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  // One size, given before its window is made as well, so the layered
  // surfaces are made once (a borderless form's client area is the whole
  // form).
  SetBounds(Left(), Top(), kWidth, kHeight);
  SetCaption("Vorix Video Capture is starting");
  tmrShow = new TTimer(this);
  tmrShow->SetEnabled(false);
  tmrShow->SetInterval(kShowMs);
  tmrShow->OnTimer = [this](TObject* s) { tmrShowTimer(s); };
  OnCreate = [this](TObject* s) { FormCreate(s); };
}

void TSplashForm::FormCreate(TObject*) {
  // The 1500 ms start before the picture is read, so loading counts towards them.
  tmrShow->SetEnabled(true);
  SetBackgroundImage(SkinFolder + "Splash.png");
  if (!BackgroundImageLoaded()) DrawPlainFace();
  Repaint();
}

void TSplashForm::DrawPlainFace() {
  namespace gdip = win::Gdiplus;
  if (!BackgroundDC()) return;
  gdip::Graphics g(BackgroundDC());
  g.Clear(gdip::Color(kPlainColor));
  const gdip::Font font(BackgroundDC());
  const gdip::SolidBrush white(gdip::Color(0xFFFFFFFFu));
  gdip::StringFormat format;
  format.SetAlignment(gdip::StringAlignmentCenter);
  format.SetLineAlignment(gdip::StringAlignmentCenter);
  const std::u16string title = u"Vorix Video Capture";
  // The rectangle spans the whole surface, so the two centre alignments put the title in its
  // middle.
  const gdip::RectF all{0, 0, static_cast<float>(SurfaceWidth()), static_cast<float>(SurfaceHeight())};
  g.DrawString(title.c_str(), static_cast<win::INT>(title.size()), &font, all, &format, &white);
}

void TSplashForm::tmrShowTimer(TObject*) {
  // Stopped first, as the timer would otherwise keep firing after the window is closed.
  tmrShow->SetEnabled(false);
  Close();
}

}  // namespace app
