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

int TfrmWaiting::PanelWidthFor(const String& text) {
  // The panel draws its caption on one line; a line break would only show
  // as a gap.
  String line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  TBitmap measure;
  measure.Canvas()->Font()->Assign(pnlWaiting_->Font());
  return std::max(kPanelWidth, measure.Canvas()->TextWidth(line) + 2 * kTextMargin);
}

void TfrmWaiting::SetStatusText(const String& text) {
  pnlWaiting_->SetCaption(text);
  const int screenWidth = Screen->Width();
  const int panelWidth = std::min(PanelWidthFor(text), std::max(kPanelWidth, screenWidth - 2 * kBorderWidth));
  if (panelWidth == pnlWaiting_->Width()) return;
  const int centre = Left() + Width() / 2;
  pnlWaiting_->SetWidth(panelWidth);
  SetClientWidth(panelWidth + 2 * kBorderWidth);
  SetLeft(std::clamp(centre - Width() / 2, 0, std::max(0, screenWidth - Width())));
}

void TfrmWaiting::CentreOver(const TControl* window, int row) {
  if (!window) return;
  const TRect over = window->BoundsRect();
  const int left = (over.left + over.right - Width()) / 2;
  const int top = (over.top + over.bottom - Height()) / 2 + row * (Height() + kRowGap);
  SetLeft(std::clamp(left, 0, std::max(0, Screen->Width() - Width())));
  SetTop(std::clamp(top, 0, std::max(0, Screen->Height() - Height())));
}

void TfrmWaiting::FormCreate(TObject*) {
  SetLeft(Screen->Width() - Width());
  SetTop(Screen->Height() - Height() - 50);
  pnlWaiting_->SetCaption(IDS_WAITING_LABEL_INFO);
}

}  // namespace app
