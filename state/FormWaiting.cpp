#include "state/FormWaiting.h"

#include <algorithm>
#include <cstdlib>

#include "platform/forms/Graphics.h"
#include "platform/win/Styles.h"
#include "platform/win/Window.h"
#include "state/ResStr.h"

namespace state {

using namespace forms;

TfrmWaiting::TfrmWaiting(TComponent* owner) : TForm(owner) {
  SetName("frmWaiting");
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetCaption("Waiting...");
  // It pops up while the user may be typing into a dialog; the keys must
  // stay there.
  SetShowWithoutActivation(true);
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

int64_t Overlap(const TRect& a, const TRect& b) {
  const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

TPoint PlacePopup(const TRect& work, int width, int height, TPoint preferred, const std::vector<TRect>& keepClear,
                  const TRect& owner) {
  const int firstX = work.left, lastX = std::max(firstX, static_cast<int>(work.right) - width);
  const int firstY = work.top, lastY = std::max(firstY, static_cast<int>(work.bottom) - height);
  std::vector<int> xs{static_cast<int>(preferred.x), firstX, lastX};
  std::vector<int> ys{static_cast<int>(preferred.y), firstY, lastY};
  std::vector<TRect> edges = keepClear;
  if (owner.right > owner.left) edges.push_back(owner);
  for (const TRect& r : edges) {
    xs.insert(xs.end(), {static_cast<int>(r.right), static_cast<int>(r.left) - width, static_cast<int>(r.left),
                         static_cast<int>(r.right) - width});
    ys.insert(ys.end(), {static_cast<int>(r.bottom), static_cast<int>(r.top) - height, static_cast<int>(r.top),
                         static_cast<int>(r.bottom) - height});
  }
  struct Score {
    int64_t clash, notPreferred, ownerOverlap, distance;
    auto operator<=>(const Score&) const = default;
  };
  auto score = [&](int x, int y, bool isPreferred) {
    const TRect r{x, y, x + width, y + height};
    Score s{0, isPreferred ? 0 : 1, Overlap(r, owner), std::abs(x - preferred.x) + std::abs(y - preferred.y)};
    for (const TRect& k : keepClear) s.clash += Overlap(r, k);
    return s;
  };
  const int px = std::clamp(static_cast<int>(preferred.x), firstX, lastX);
  const int py = std::clamp(static_cast<int>(preferred.y), firstY, lastY);
  TPoint best{px, py};
  Score bestScore = score(px, py, true);
  for (int x : xs)
    for (int y : ys) {
      x = std::clamp(x, firstX, lastX);
      y = std::clamp(y, firstY, lastY);
      const Score s = score(x, y, x == px && y == py);
      if (s < bestScore) {
        bestScore = s;
        best = TPoint{x, y};
      }
    }
  return best;
}

std::vector<TRect> CaptionedWindowRects(const std::vector<win::HWND>& except) {
  struct Walk {
    const std::vector<win::HWND>* except;
    std::vector<TRect> rects;
  } walk{&except, {}};
  win::EnumWindows(
      [](win::HWND h, win::LPARAM data) -> win::BOOL {
        auto* w = reinterpret_cast<Walk*>(data);
        if (std::find(w->except->begin(), w->except->end(), h) != w->except->end()) return win::TRUE;
        if (!win::IsWindowVisible(h) || win::IsIconic(h)) return win::TRUE;
        // Tooltips, menus, drop-down lists and the progress windows have no
        // caption: they come and go, or are given by the caller.
        const auto style = static_cast<win::DWORD>(win::GetWindowLongPtr(h, win::GWL_STYLE));
        if ((style & win::WS_CAPTION) != win::WS_CAPTION) return win::TRUE;
        TRect r{};
        if (win::GetWindowRect(h, &r) && r.right > r.left && r.bottom > r.top) w->rects.push_back(r);
        return win::TRUE;
      },
      reinterpret_cast<win::LPARAM>(&walk));
  return walk.rects;
}

void TfrmWaiting::CreateParams(TCreateParams& params) {
  TForm::CreateParams(params);
  params.ExStyle |= win::WS_EX_NOACTIVATE;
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
  const int width = Width() - ClientWidth() + panelWidth + 2 * kBorderWidth;
  const int left = atBottomRight_ ? right - width : centre - width / 2;
  const int first = work.left, last = std::max(first, static_cast<int>(work.right) - width);
  pnlWaiting_->SetWidth(panelWidth);
  // One move-and-resize: a resize followed by a move would show the window
  // for a moment off its corner, with its right edge short of the screen's.
  SetBounds(std::clamp(left, first, last), Top(), width, Height());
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
  SetBounds(std::max(static_cast<int>(work.left), static_cast<int>(work.right) - Width()),
            std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - rowsUp * Height() - 30), Width(),
            Height());
}

void TfrmWaiting::CentreOver(const TControl* window, int row) {
  if (!window) return;
  atBottomRight_ = false;
  const TRect over = window->BoundsRect();
  const int left = (over.left + over.right - Width()) / 2;
  const int top = (over.top + over.bottom - Height()) / 2 + row * (Height() + kRowGap);
  SetBounds(std::clamp(left, 0, std::max(0, Screen->Width() - Width())),
            std::clamp(top, 0, std::max(0, Screen->Height() - Height())), Width(), Height());
}

void TfrmWaiting::FormCreate(TObject*) {
  // The work area rather than the whole screen: a panel along the bottom
  // of the desktop would otherwise hide the window.
  const TRect work = Screen->WorkAreaRect();
  atBottomRight_ = true;
  SetLeft(work.right - Width());
  SetTop(work.bottom - Height() - 50);
  pnlWaiting_->SetCaption(IDS_WAITING_LABEL_INFO());
}

}  // namespace state
