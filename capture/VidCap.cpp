/*
 * Ties a form's panel to a capture engine that the control owns. Construction sets the engine up
 * in steps and, outside a form designer, starts its worker; destruction takes this apart, clearing
 * the event handlers only after the threads that call them have ended. Start and stop calls check
 * the engine's state, then post a task or stop everything. Window messages and painting pass
 * through here first, so that the panel keeps off the area a video covers. The flag constructed_
 * holds back painting and removal notices while the control is half built.
 */
#include "capture/VidCap.h"

#include <algorithm>

#include "capture/VcLog.h"
#include "platform/win/MessageIds.h"

namespace capture {

namespace {
bool designTime = false;
}  // namespace

bool DesignTime() { return designTime; }

TVidCap::TVidCap(forms::TComponent* AOwner) : forms::TCustomPanel(AOwner) {
  constructed_ = false;
  if (!designTime && ComponentState().Contains(forms::csDesigning)) designTime = true;
  engine_ = std::make_unique<TVcEngine>(this);
  if (designTime) {
    SetCaption(Name());
  } else {
    // The manager is given a raw pointer, so the destructor has to detach the engine before it is
    // freed.
    engine_->Settings().UniqueID = AttachEngineToDeviceManager(engine_.get());
    // The video covers the panel: a change of size paints only what it uncovers.
    SetFullRepaint(false);
    engine_->ClearGraph(true);
    for (int32_t location = tpf_VideoSource; location <= tpf_AudioRecording; ++location)
      ThirdPartyFilter_ClearList(static_cast<TThirdPartyFilterList>(location));
    TraceLine("+", CF_GREY, "component initialized");
    engine_->StartWorker();
    // Marked last, once the lists are empty and the worker runs. In a designer the engine stays
    // unmarked, which is why Loaded keeps the name as caption there.
    engine_->MarkInitialized();
  }
  SetBevelInner(forms::bvNone);
  SetBevelOuter(forms::bvNone);
  SetBorderWidth(0);
  SetHeight(320);
  SetWidth(240);
  SetBorderStyle(forms::bsSingle);

  // The panel's own events come back as the control's, with the window
  // index -1 that marks events of the control itself.
  forms::TControl::OnClick = [this](TObject*) {
    if (engine_ && engine_->CanRaiseEvent(OnClick)) OnClick(this);
  };
  forms::TControl::OnDblClick = [this](TObject*) {
    if (engine_ && engine_->CanRaiseEvent(OnDblClick)) OnDblClick(this);
  };
  forms::TControl::OnMouseDown = [this](TObject*, forms::TMouseButton b, forms::TShiftState s, int x, int y) {
    if (engine_ && engine_->CanRaiseEvent(OnMouseDown)) OnMouseDown(this, -1, b, s, x, y);
  };
  forms::TControl::OnMouseUp = [this](TObject*, forms::TMouseButton b, forms::TShiftState s, int x, int y) {
    if (engine_ && engine_->CanRaiseEvent(OnMouseUp)) OnMouseUp(this, -1, b, s, x, y);
  };
  forms::TControl::OnMouseMove = [this](TObject*, forms::TShiftState s, int x, int y) {
    if (engine_ && engine_->CanRaiseEvent(OnMouseMove)) OnMouseMove(this, -1, s, x, y);
  };
  // Set after the size and border calls above, so a paint they cause takes the plain panel path.
  constructed_ = true;
}

TVidCap::~TVidCap() {
  // Paint and Notification test this flag, so from here on they leave the engine alone while it is
  // being taken down.
  constructed_ = false;
  TVcEngine& e = *engine_;
  if (DeviceManagerExists()) DetachEngineFromDeviceManager(&e);
  e.UnlinkMultiplexing();
  e.BeginDestruction();
  // The worker thread checks the handlers when it posts events, so it ends
  // before they are cleared.
  e.EndWorker();
  // The graph's streaming threads call the frame handlers cleared below
  // (overlays, samples): they end with the graph, before the handlers go.
  e.ClearGraph(true);
  e.Settings().ShapeOverlay = nullptr;
  e.Settings().PlayerTrackBar = nullptr;
  OnAudioDeviceSelected = nullptr;
  OnBacktimedFramesCountReached = nullptr;
  OnBitmapsLoadingProgress = nullptr;
  OnClick = nullptr;
  OnColorKeyChange = nullptr;
  OnCopyPreallocDataStarted = nullptr;
  OnCopyPreallocDataProgress = nullptr;
  OnCopyPreallocDataCompleted = nullptr;
  OnCreatePreallocFileStarted = nullptr;
  OnCreatePreallocFileProgress = nullptr;
  OnCreatePreallocFileCompleted = nullptr;
  OnDblClick = nullptr;
  OnDeviceArrivalOrRemoval = nullptr;
  OnDeviceLost = nullptr;
  OnDirectNetworkStreamingHostUrl = nullptr;
  OnDiskFull = nullptr;
  OnDVCommandCompleted = nullptr;
  OnFrameCaptureCompleted = nullptr;
  onFrameOverlayUsingDC_ = nullptr;
  OnFrameOverlayUsingDIB = nullptr;
  OnFrameOverlayUsingVIDEOHDR = nullptr;
  OnFrameProgress = nullptr;
  OnInactive = nullptr;
  OnKeyPress = nullptr;
  OnLog = nullptr;
  OnMotionDetected = nullptr;
  OnMotionNotDetected = nullptr;
  OnMouseDown = nullptr;
  OnMouseMove = nullptr;
  OnMouseUp = nullptr;
  OnNoVideoDevices = nullptr;
  OnPlayerBufferingData = nullptr;
  OnPlayerEndOfStream = nullptr;
  OnPlayerOpened = nullptr;
  OnPreviewStarted = nullptr;
  OnRecordingCompleted = nullptr;
  OnRecordingReadyToStart = nullptr;
  OnRecordingStarted = nullptr;
  OnReencodingStarted = nullptr;
  OnReencodingProgress = nullptr;
  OnReencodingCompleted = nullptr;
  OnReinitializing = nullptr;
  OnResizeVideo = nullptr;
  OnSampleCapture_Audio = nullptr;
  OnSampleCapture_Video = nullptr;
  OnThirdPartyFilterConnected = nullptr;
  OnTVChannelSelected = nullptr;
  OnTVChannelScanStarted = nullptr;
  OnTVChannelScanCompleted = nullptr;
  OnVideoCompressionSettings = nullptr;
  OnVideoDeviceSelected = nullptr;
  OnVideoFromBitmaps_FormatNeeded = nullptr;
  OnVideoFromBitmaps_NextFrameNeeded = nullptr;
  engine_.reset();
}

bool TVidCap::StartPreview() {
  TVcEngine& e = *engine_;
  if (e.UsesCaptureDevice()) {
    // CheckIndex answers true for a bad index. Devices are bound only once the index has passed,
    // and before the state is checked.
    if (e.CheckIndex(e.Settings().VideoDevice, e.VideoDeviceCount(), "video capture device")) return false;
    e.EnsureDevicesBound();
  }
  if (!e.CheckPreconditions({es_Idle, es_Preview, es_PlayerOpen}, SEV_ERROR, true)) return false;
  e.PostTask(TASK_START_PREVIEW);
  return e.State() == es_Preview;
}

bool TVidCap::StartRecording() {
  TVcEngine& e = *engine_;
  // Here the state comes first, the other way round from StartPreview: a refused recording neither
  // checks the index nor binds a device.
  if (!e.CheckPreconditions({es_Idle, es_Preview, es_PlayerOpen}, SEV_ERROR, false)) return false;
  if (e.UsesCaptureDevice()) {
    if (e.CheckIndex(e.Settings().VideoDevice, e.VideoDeviceCount(), "video capture device")) return false;
    e.EnsureDevicesBound();
  }
  e.PostTask(TASK_START_RECORDING);
  return e.State() == es_Recording;
}

bool TVidCap::Stop() {
  TVcEngine& e = *engine_;
  if (e.State() == es_Idle) return false;
  e.CancelPendingPreview();
  e.StopAll();
  return true;
}

void TVidCap::StopPreview() {
  TVcEngine& e = *engine_;
  // A preview still waiting to start is cancelled even when the state check below then refuses the
  // stop.
  e.CancelPendingPreview();
  if (e.CheckPreconditions({es_Preview}, SEV_ERROR, true)) e.StopAll();
}

void TVidCap::StopRecording() {
  TVcEngine& e = *engine_;
  // ReportIf hands back its condition, so StopAll runs only while recording.
  if (!e.ReportIf(e.State() != es_Recording, SEV_ERROR, "not recording", e_not_recording)) e.StopAll();
}

bool TVidCap::IsFrameBusy() const { return engine_->FrameBusy(); }

void TVidCap::Loaded() {
  forms::TCustomPanel::Loaded();
  if (engine_->Initialized()) SetCaption("");
}

void TVidCap::Notification(forms::TComponent* AComponent, forms::TOperation Operation) {
  if (constructed_ && Operation == forms::opRemove && engine_) {
    TVcEngine& e = *engine_;
    // The cast gives null for a null component or another class, so only a departing capture
    // control is dropped from multiplexing.
    if (auto* other = dynamic_cast<TVidCap*>(AComponent)) {
      e.ForgetMultiplexedEngine(other->Engine());
    }
    // Settings that point at the component being removed are cleared, or they would go on pointing
    // at a destroyed object.
    if (AComponent && AComponent == e.Settings().PropertyPageSaver) e.Settings().PropertyPageSaver = nullptr;
    if (AComponent && AComponent == e.Settings().PlayerTrackBar) e.Settings().PlayerTrackBar = nullptr;
  }
  forms::TCustomPanel::Notification(AComponent, Operation);
}

void TVidCap::SetParent(forms::TWinControl* AParent) {
  if (!designTime && engine_ && !engine_->Destroying()) {
    // Without a parent the control still needs a window for the graph's
    // events: the device manager's hidden form takes it in.
    if (!AParent && !ParentWindow()) AParent = DeviceManagerForm();
  }
  forms::TCustomPanel::SetParent(AParent);
}

void TVidCap::WndProc(forms::TMessage& Message) {
  // Number 0 is WM_NULL: the second test lets it pass to the panel even when GraphEventMessage
  // gives 0.
  if (engine_ && Message.Msg == GraphEventMessage() && Message.Msg != 0) {
    engine_->ProcessGraphEvents();
    Message.Result = 0;
    return;
  }
  forms::TCustomPanel::WndProc(Message);
}

namespace {
// Whether a video display covers the panel. A clip without a picture (a
// sound file) shows none: the panel then paints itself, or the picture of
// the clip before stayed in it while the sound played.
bool VideoShownInPanel(TVcEngine& e) {
  // Both conditions must hold for the same attachment; with no attachments the answer is false and
  // the panel paints itself.
  return std::any_of(e.Attachments().begin(), e.Attachments().end(),
                     [](const TDisplayAttachment& a) { return a.Shown && a.Renderer; });
}
}  // namespace

void TVidCap::Dispatch(forms::TMessage& Message) {
  if (Message.Msg == win::WM_ERASEBKGND && engine_) {
    TVcEngine& e = *engine_;
    // One embedded window that is not full screen is enough. The erase then never reaches the
    // panel, which would fill its background over the video.
    const bool embedded = (e.Settings().Display.Embedded && !e.Settings().Display.FullScreen) ||
                          (e.Settings().DualDisplay.Embedded && !e.Settings().DualDisplay.FullScreen);
    if (embedded && e.GraphState() != gs_Stopped && VideoShownInPanel(e)) {
      Message.Result = 0;
      return;
    }
  }
  forms::TCustomPanel::Dispatch(Message);
}

void TVidCap::Paint() {
  if (!constructed_) {
    forms::TCustomPanel::Paint();
    return;
  }
  TVcEngine& e = *engine_;
  if (e.GraphState() == gs_Running && VideoShownInPanel(e)) return;
  forms::TGraphic* logo = e.Logo() ? e.Logo()->Graphic() : nullptr;
  if (!e.Settings().LogoDisplayed || !logo || logo->Empty()) {
    forms::TCustomPanel::Paint();
    return;
  }
  forms::TCanvas* canvas = Canvas();
  const int w = logo->Width(), h = logo->Height();
  switch (e.Settings().LogoLayout) {
    case lg_Stretched: canvas->StretchDraw(ClientRect(), logo); break;
    case lg_Repeated:
      // A zero width or height would keep the loops below from advancing. With a 100 by 100 logo
      // on a panel 240 wide and 320 high, x runs over 0, 100, 200 and y over 0 to 300: twelve
      // copies, the last ones reaching past the edge.
      if (w < 1 || h < 1) break;
      for (int y = 0; y < Height(); y += h)
        for (int x = 0; x < Width(); x += w) canvas->Draw(x, y, logo);
      break;
    case lg_Centered:
      // Only this layout can leave a margin, so the panel paints its background first. On a 240 by
      // 320 panel a 100 by 50 logo lands at 70, 135; one 300 wide would give -30 and is held at 0,
      // so its left edge stays visible.
      forms::TCustomPanel::Paint();
      canvas->Draw(std::max(0, (Width() - w) / 2), std::max(0, (Height() - h) / 2), logo);
      break;
  }
}

}  // namespace capture
