#pragma once
// The display windows of the capture control: where the video sits in a
// window (aspect ratio, zoom), the monitors a window can go to, the mouse
// position in video coordinates, and the hidden forms that host the
// renderers' windows (embedded in the control, floating, or full screen).
#include <cstdint>
#include <functional>
#include <memory>

#include "capture/VcTypes.h"
#include "platform/forms/Forms.h"
#include "platform/mg/Interfaces.h"
#include "platform/win/Types.h"

namespace capture {

class TVcEngine;
struct TDisplayAttachment;

// A rectangle as left, top, width and height.
struct TVideoRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TVideoRect&) const = default;
};

// Where the video goes in an area. With the aspect ratio kept, the video
// fills the width or the height and is centred along the other; a source
// with no size (nothing known yet, a broken stream) fills the whole area
// rather than dividing by zero.
TVideoRect FitVideoRect(int32_t AreaWidth, int32_t AreaHeight, int32_t SourceWidth, int32_t SourceHeight,
                        bool KeepAspectRatio);

// A size scaled by a zoom percentage (rounded unless the zoom is 100).
void ZoomVideoSize(int32_t Width, int32_t Height, int32_t ZoomPercent, int32_t& OutWidth, int32_t& OutHeight);

// A point of the video rectangle in the video's own pixels; false when it
// lies outside the rectangle (or the rectangle is empty).
bool TranslateToVideo(int32_t X, int32_t Y, int32_t RectWidth, int32_t RectHeight, int32_t VideoWidth,
                      int32_t VideoHeight, int32_t& OutX, int32_t& OutY);

// The desktop's monitors, ten entries filled in the order the window
// system reports them; the rest stay not found.
inline constexpr int32_t kMonitorEntries = 10;
struct TMonitorInfo {
  bool Found = false;
  win::RECT Bounds{};
  win::HMONITOR Handle = nullptr;
  int32_t Index = 0;
};
// Fills the entries anew from the window system.
void RefreshMonitorList();
// False for an index outside 0..9 or a monitor not found.
bool GetMonitorRect(int32_t Index, win::RECT& Rect);

// The run-time side of one video window (main or dual): what the layout
// computed, whether a renderer is bound, the drag in progress and the last
// key typed.
struct TVideoWindowRuntime {
  int32_t AreaWidth = 320;
  int32_t AreaHeight = 240;
  bool Bound = false;
  // X = -1 when no drag runs.
  win::POINT DragAnchor{-1, -1};
  char LastKey = ' ';
};

// Indexes of the window options, as the change handler receives them.
enum TVideoWindowProperty : int32_t {
  vwp_Active = 0,
  vwp_AutoSize = 1,
  vwp_Embedded = 2,
  vwp_FullScreen = 3,
  vwp_KeepAspectRatio = 4,
  vwp_StayOnTop = 5,
  vwp_MouseMovesWindow = 6,
  vwp_VideoPortEnabled = 7,
  vwp_Monitor = 8,
  vwp_AreaWidth = 9,
  vwp_AreaHeight = 10,
  vwp_Width = 11,
  vwp_Height = 12,
  vwp_Left = 13,
  vwp_Top = 14
};

// The host window of one renderer: a borderless form that is either a
// child of the control (embedded) or a window of its own.
class TDisplayForm : public forms::TForm {
public:
  TDisplayForm(TVcEngine* Engine, int32_t AttachmentIndex);
  ~TDisplayForm() override;
  TVcEngine* Engine() const { return engine_; }
  int32_t AttachmentIndex() const { return attachment_; }
  // The renderer's rectangle within the client area.
  TVideoRect VideoRect;
  // Makes the form a child of Parent (embedded) or a window of its own
  // (null); the window is made anew when that changes.
  void Embed(forms::TWinControl* Parent);
  bool IsEmbedded() const { return Parent() != nullptr; }
  // In a window of its own the video is still the control's: keys typed
  // there are the shortcuts of the control's form too (F2 takes a
  // snapshot in full screen), unless a modal window holds that form.
  bool IsShortCut(forms::TMessage& Message) override;

protected:
  void CreateParams(forms::TCreateParams& Params) override;
  void WndProc(forms::TMessage& Message) override;
  void Paint() override;
  void Resize() override;

private:
  TVcEngine* engine_;
  int32_t attachment_;
};

// The display part of an engine: the forms hosting the renderers' windows
// (made on first need), where each goes and how big, the overlay's colour
// key, and the mouse and keys on a display form. The renderers and their
// attachments belong to the graph the engine builds; this part owns the
// windows around them.
class TVcDisplays {
public:
  explicit TVcDisplays(TVcEngine& Engine) : e_(Engine) {}
  TVcDisplays(const TVcDisplays&) = delete;
  TVcDisplays& operator=(const TVcDisplays&) = delete;

  // The run-time state of the main (0) and the dual (1) window.
  TVideoWindowRuntime& Runtime(int32_t Window) { return windowRuntime_[Window]; }
  // The form of an attachment (da_Main, da_Second, da_VideoPort); null
  // until one was needed.
  TDisplayForm* Form(int32_t AttachmentIndex) const { return displayForms_[AttachmentIndex].get(); }
  TVideoWindowOptions& WindowOptions(int32_t Index);
  bool DualDisplayAllowed();
  // A published window option changed: the windows follow at once.
  void VideoWindowChanged(int32_t Window, int32_t Index, int32_t Value);
  void LayoutDisplays();
  // The forms made so far take the background colour; later ones take it
  // as they are shown.
  void ColorDisplayForms();
  // After a graph build: the renderers' windows into their forms.
  void ShowDisplays();
  // Shows or hides each window by whether it has a video to show.
  void UpdateDisplayVisibility();
  void RepaintAttachment(TDisplayAttachment& Attachment);
  void CheckColorKey();
  // The display forms' mouse and keys.
  void DisplayMouseDown(TDisplayForm& Form, forms::TMouseButton Button, forms::TShiftState Shift, int X, int Y);
  void DisplayMouseMove(TDisplayForm& Form, forms::TShiftState Shift, int X, int Y);
  void DisplayMouseUp(TDisplayForm& Form, forms::TMouseButton Button, forms::TShiftState Shift, int X, int Y);
  void DisplayKeyDown(TDisplayForm& Form, uint16_t& Key, forms::TShiftState Shift);
  void DisplayKeyPress(TDisplayForm& Form, char& Key);
  void ReleaseDisplayForms();
  // The renderer whose window was attached last keeps its quality
  // properties here; they go with it (or with the player's graph).
  void ForgetQualityPropertiesOf(const std::shared_ptr<mg::BaseFilter>& Renderer);
  void ForgetQualityProperties() { qualityProperties_.reset(); }

private:
  // Embedded and not full screen.
  bool WindowEmbedded(int32_t Index);
  bool AutoSizeApplies(int32_t Index) const;
  bool DisplayEngineReady() const;
  TDisplayForm* CreateDisplayForm(int32_t AttachmentIndex);
  void AttachRendererWindow(TDisplayAttachment& Attachment);
  void ShowInForm(TDisplayAttachment& Attachment, bool Detach);
  void BindAttachments();
  void PlaceWindow(TDisplayAttachment& Attachment);
  win::HWND FindRendererHandle(TDisplayAttachment& Attachment);
  void VideoDisplaySize(int32_t& Width, int32_t& Height) const;
  // The point of a display form in video pixels; false when it lies
  // outside the video.
  bool DisplayPoint(TDisplayForm& Form, int32_t& X, int32_t& Y);
  // The display form that is the active window, when one of ours is.
  TDisplayForm* ActiveDisplayForm() const;
  // The control's form takes the keyboard back, with the control it had.
  void ReturnKeyboardToOwnerForm();

  TVcEngine& e_;
  std::shared_ptr<mg::IQualProp> qualityProperties_;
  TVideoWindowRuntime windowRuntime_[2];
  std::unique_ptr<TDisplayForm> displayForms_[3];
  bool layoutBusy_ = false;
  // The overlay's colour key: index and RGB (type 3), one colour.
  static constexpr mg::DWORD kColorKeyType = 3;
  win::COLORREF colorKeyLow_ = win::RGB(255, 0, 255);
  win::COLORREF colorKeyHigh_ = win::RGB(255, 0, 255);
};

}  // namespace capture
