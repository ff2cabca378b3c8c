#pragma once
// The small stay-on-top progress window of the mail and upload runs and of
// the re-encoding: a sky-blue panel whose caption is the status text, and a
// second line for the transfer speed during uploads.
#include <vector>

#include "controls/sty/STYImagePanel.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win/Types.h"

namespace state {

using rtl::String;

// Where a pop-up of `width` x `height` goes on the work area `work`: at
// `preferred` (its own place by its rules) when that covers none of
// `keepClear` (the owner's controls, pop-ups already showing); otherwise
// at the place that covers the least of them, then the least of `owner`,
// then lies nearest `preferred`. The places tried are `preferred`, the
// work area's corners and the places beside each rectangle.
forms::TPoint PlacePopup(const forms::TRect& work, int width, int height, forms::TPoint preferred,
                         const std::vector<forms::TRect>& keepClear, const forms::TRect& owner = {});

// The screen rectangles of the program's other windows that a pop-up keeps
// clear of: every shown, not minimised top-level window with a caption
// (an open dialog, the hint window with its close button), but the
// windows in `except` (the pop-up itself, the main window whose controls
// are given one by one).
std::vector<forms::TRect> CaptionedWindowRects(const std::vector<win::HWND>& except);

class TfrmWaiting : public forms::TForm {
public:
  static constexpr int kPanelWidth = 254, kPanelHeight = 52;
  // The frame around the panel, in the form's own colour.
  static constexpr int kBorderWidth = 2;
  // Room left and right of the status text, and between stacked windows.
  static constexpr int kTextMargin = 16, kRowGap = 6;

  // Borderless and stay-on-top; placed at the bottom right of the work area.
  explicit TfrmWaiting(forms::TComponent* owner);

  controls::TstyImagePanel* pnlWaiting() const { return pnlWaiting_; }
  forms::TLabel* lblFTPinfo() const { return lblFTPinfo_; }

  // Left edge at the work area's right edge minus the window's width, top
  // at the work area's bottom minus the window's height minus 50; the panel
  // shows the waiting text.
  void FormCreate(forms::TObject* sender);

  // The status text in the panel. The window widens (never below its own
  // size) until the whole line shows, and stays on the work area: a window
  // in the corner keeps its right edge there, a centred one its centre.
  void SetStatusText(const String& text);
  // The upload's speed and time line under the status; widens the window
  // the same way when the line is longer than the panel.
  void SetSpeedText(const String& text);
  // In the bottom-right corner of the work area, its top `rowsUp` window
  // heights and 30 pixels above the work area's bottom: the mail window
  // takes two rows, the upload window three, so the two stack without
  // covering each other or the middle of the screen.
  void PlaceAtBottomRight(int rowsUp);
  // Centred over the window it reports for, `row` window heights (and a
  // gap) below that window's centre: a wait the user started from that
  // window; kept on the screen.
  void CentreOver(const forms::TControl* window, int row = 0);
  // The width the panel needs for the text on one line, with its margins.
  int PanelWidthFor(const String& text);
  // The width the panel needs for its status text and, when it shows, the
  // speed line from its left edge.
  int PanelWidthNeeded();

protected:
  // It only informs: never the active window, shown or clicked.
  void CreateParams(forms::TCreateParams& params) override;

private:
  // Resizes the panel and the window to what the texts need.
  void FitToText();

  controls::TstyImagePanel* pnlWaiting_;
  forms::TLabel* lblFTPinfo_;
  bool atBottomRight_ = true;
};

}  // namespace state
