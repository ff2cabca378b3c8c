#include "state/FormWaiting.h"

#include <algorithm>

#include "platform/forms/Graphics.h"
#include "state/ResStr.h"

namespace app {

using namespace forms;

TfrmWaiting::TfrmWaiting(TComponent* owner) : TForm(owner) {
  SetName("frmWaiting");
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetCaption("Waiting...");
  // A borderless window has no frame of its own; the two-pixel border is
  // the form's colour showing around the panel.
  SetClientWidth(kPanelWidth + 2 * kBorderWidth);
  SetClientHeight(kPanelHeight + 2 * kBorderWidth);

  pnlWaiting_ = new controls::TstyImagePanel(this);
  pnlWaiting_->SetName("pnlWaiting");
  pnlWaiting_->SetParent(this);
  pnlWaiting_->SetBounds(kBorderWidth, kBorderWidth, kPanelWidth, kPanelHeight);
  pnlWaiting_->SetColor(clSkyBlue);
  pnlWaiting_->Font()->SetName("Tahoma");
  pnlWaiting_->Font()->SetSize(8);
  pnlWaiting_->Font()->SetStyle(TFontStyles{fsBold});
  pnlWaiting_->SetCaption("Waiting...");

  lblFTPinfo_ = new TLabel(this);
  lblFTPinfo_->SetName("lblFTPinfo");
  lblFTPinfo_->SetParent(pnlWaiting_);
  lblFTPinfo_->SetTransparent(true);
  lblFTPinfo_->SetLeft(24);
  lblFTPinfo_->SetTop(32);
  lblFTPinfo_->SetCaption("");
  lblFTPinfo_->SetVisible(false);

  // The window is placed as soon as it exists, so the opener can move it
  // to its own row before showing it.
  FormCreate(this);
}

namespace {

int TextWidth(TFont* font, const String& text) {
  // The panel and the label draw one line; a line break would only show
  // as a gap.
  String line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  TBitmap measure;
  measure.Canvas()->Font()->Assign(font);
  return measure.Canvas()->TextWidth(line);
}

}  // namespace

int TfrmWaiting::PanelWidthFor(const String& text) {
  return std::max(kPanelWidth, TextWidth(pnlWaiting_->Font(), text) + 2 * kTextMargin);
}

int TfrmWaiting::PanelWidthNeeded() {
  int width = PanelWidthFor(pnlWaiting_->Caption());
  // The speed line starts at its label's left edge, not in the middle.
  if (lblFTPinfo_->Visible() && !lblFTPinfo_->Caption().empty())
    width = std::max(width, lblFTPinfo_->Left() + TextWidth(lblFTPinfo_->Font(), lblFTPinfo_->Caption()) + kTextMargin);
  return width;
}

void TfrmWaiting::FitToText() {
  const TRect work = Screen->WorkAreaRect();
  const int workWidth = work.right - work.left;
  const int panelWidth = std::min(PanelWidthNeeded(), std::max(kPanelWidth, workWidth - 2 * kBorderWidth));
  if (panelWidth == pnlWaiting_->Width()) return;
  const int right = Left() + Width(), centre = Left() + Width() / 2;
  pnlWaiting_->SetWidth(panelWidth);
  SetClientWidth(panelWidth + 2 * kBorderWidth);
  const int left = atBottomRight_ ? right - Width() : centre - Width() / 2;
  const int first = work.left, last = std::max(first, static_cast<int>(work.right) - Width());
  SetLeft(std::clamp(left, first, last));
}

void TfrmWaiting::SetStatusText(const String& text) {
  pnlWaiting_->SetCaption(text);
  FitToText();
}

void TfrmWaiting::SetSpeedText(const String& text) {
  lblFTPinfo_->SetCaption(text);
  FitToText();
}

void TfrmWaiting::PlaceAtBottomRight(int rowsUp) {
  atBottomRight_ = true;
  const TRect work = Screen->WorkAreaRect();
  SetLeft(std::max(static_cast<int>(work.left), static_cast<int>(work.right) - Width()));
  SetTop(std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - rowsUp * Height() - 30));
}

void TfrmWaiting::CentreOver(const TControl* window, int row) {
  if (!window) return;
  atBottomRight_ = false;
  const TRect over = window->BoundsRect();
  const int left = (over.left + over.right - Width()) / 2;
  const int top = (over.top + over.bottom - Height()) / 2 + row * (Height() + kRowGap);
  SetLeft(std::clamp(left, 0, std::max(0, Screen->Width() - Width())));
  SetTop(std::clamp(top, 0, std::max(0, Screen->Height() - Height())));
}

void TfrmWaiting::FormCreate(TObject*) {
  // The work area rather than the whole screen: a panel along the bottom
  // of the desktop would otherwise hide the window.
  const TRect work = Screen->WorkAreaRect();
  atBottomRight_ = true;
  SetLeft(work.right - Width());
  SetTop(work.bottom - Height() - 50);
  pnlWaiting_->SetCaption(IDS_WAITING_LABEL_INFO);
}

}  // namespace app
