// The display windows: binding the renderers to the main and dual window,
// their forms (embedded in the control, floating, full screen), placing
// the video with its aspect ratio and zoom, and the mouse and keys in
// video coordinates.
#include "capture/VcDisplay.h"

#include <cmath>

#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/mg/Interfaces.h"
#include "platform/win/Api.h"
#include "platform/win/Monitors.h"

namespace capture {

// ---- geometry ------------------------------------------------------------------

TVideoRect FitVideoRect(int32_t AreaWidth, int32_t AreaHeight, int32_t SourceWidth, int32_t SourceHeight,
                        bool KeepAspectRatio) {
  // The whole area is the answer when the shape need not be kept or the source has no size; the
  // early return also keeps the division below away from a zero height.
  TVideoRect r{0, 0, AreaWidth, AreaHeight};
  if (!KeepAspectRatio || SourceWidth <= 0 || SourceHeight <= 0) return r;
  const double ratio = static_cast<double>(SourceWidth) / SourceHeight;
  // A sliver of a picture (1 x 65524) fitted into a panel comes to less
  // than a pixel across: it is drawn a pixel wide, not left out.
  const auto atLeastOne = [](double side, int32_t area) {
    // Under the default rounding mode nearbyint takes halves to the even number, so 2.5 becomes 2.
    // An area side of zero or less gets no forced pixel.
    const auto v = static_cast<int32_t>(std::nearbyint(side));
    return v < 1 && area > 0 ? 1 : v;
  };
  // The height the picture needs at full area width decides which side gets the bars. A 1920 x
  // 1080 source in 800 x 600 needs 450, so it is 800 x 450 with Top 75. In 800 x 400 the same 450
  // does not fit, so the width becomes 711 and Left 44.
  const int32_t h = atLeastOne(AreaWidth / ratio, AreaHeight);
  if (AreaHeight < h) {
    r.Width = atLeastOne(ratio * AreaHeight, AreaWidth);
    r.Left = (AreaWidth - r.Width) >> 1;
  } else {
    r.Height = h;
    r.Top = (AreaHeight - h) >> 1;
  }
  return r;
}

// Scales both sides by the percentage, so 720 x 576 at 50 gives 360 x 288. At 100 the size passes
// through without any floating-point step.
void ZoomVideoSize(int32_t Width, int32_t Height, int32_t ZoomPercent, int32_t& OutWidth, int32_t& OutHeight) {
  OutWidth = Width;
  OutHeight = Height;
  if (ZoomPercent == 100) return;
  OutWidth = static_cast<int32_t>(std::nearbyint(Width * (ZoomPercent / 100.0)));
  OutHeight = static_cast<int32_t>(std::nearbyint(Height * (ZoomPercent / 100.0)));
}

// Scales a point inside the shown rectangle to the video's own size: X 400 in a rectangle 800 wide
// over a 1920 wide video gives 960. The far edges count as inside, so X equal to RectWidth gives
// VideoWidth. On false the outputs are left untouched, which also covers an empty rectangle and
// its division by zero.
bool TranslateToVideo(int32_t X, int32_t Y, int32_t RectWidth, int32_t RectHeight, int32_t VideoWidth,
                      int32_t VideoHeight, int32_t& OutX, int32_t& OutY) {
  if (RectWidth <= 0 || RectHeight <= 0) return false;
  if (X < 0 || Y < 0 || X > RectWidth || Y > RectHeight) return false;
  // The product is formed in double, so a large coordinate times a large video size cannot
  // overflow 32 bits.
  OutX = static_cast<int32_t>(std::nearbyint(static_cast<double>(X) * VideoWidth / RectWidth));
  OutY = static_cast<int32_t>(std::nearbyint(static_cast<double>(Y) * VideoHeight / RectHeight));
  return true;
}

// ---- monitors --------------------------------------------------------------------

namespace {

// Filled by the enumeration callback in the order the system reports the monitors; that order is
// the index which the Monitor setting of a window refers to. monitorsFilled is both the count and
// the next free entry.
TMonitorInfo monitors[kMonitorEntries];
int32_t monitorsFilled = 0;

// A nonzero result tells the system to go on enumerating, so 1 is returned even when the table is
// full.
win::BOOL CollectMonitor(win::HMONITOR Monitor, win::HDC, win::RECT* Rect, win::LPARAM) {
  if (monitorsFilled >= kMonitorEntries) return 1;  // the rest are not kept
  TMonitorInfo& m = monitors[monitorsFilled];
  m.Found = true;
  m.Handle = Monitor;
  m.Index = monitorsFilled;
  if (Rect) m.Bounds = *Rect;
  ++monitorsFilled;
  return 1;
}

}  // namespace

void RefreshMonitorList() {
  // Every entry is reset first, so a monitor unplugged since the last call does not stay marked as
  // found.
  for (int32_t i = 0; i < kMonitorEntries; ++i) monitors[i] = TMonitorInfo{false, {}, nullptr, i};
  monitorsFilled = 0;
  win::EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, 0);
}

// On false Rect is not written, so callers need their own fallback: PlaceWindow takes the primary
// screen's size for full screen, and for a floating window it uses the stored position without an
// offset.
bool GetMonitorRect(int32_t Index, win::RECT& Rect) {
  // Read anew each time: a monitor plugged in since start-up is used too.
  RefreshMonitorList();
  if (Index < 0 || Index >= kMonitorEntries || !monitors[Index].Found) return false;
  Rect = monitors[Index].Bounds;
  return true;
}

// ---- the display form ------------------------------------------------------------------

TDisplayForm::TDisplayForm(TVcEngine* Engine, int32_t AttachmentIndex)
    : forms::TForm(nullptr), engine_(Engine), attachment_(AttachmentIndex) {
  // The form starts hidden with provisional bounds. PlaceWindow works out the real place later,
  // and UpdateDisplayVisibility decides whether the form is shown.
  SetVisible(false);
  SetBorderStyle(forms::bsNone);
  SetKeyPreview(true);
  SetBounds(10, 10, Engine->VideoWidth(), Engine->VideoHeight());
  // Clicks go straight to the control's events with the control as sender. The mouse and key
  // handlers below go through TVcDisplays instead, because they need the attachment's window
  // number, the drag state or video coordinates.
  OnClick = [this](forms::TObject*) {
    TVidCap* c = engine_->Owner();
    if (c && engine_->CanRaiseEvent(c->OnClick)) c->OnClick(c);
  };
  OnDblClick = [this](forms::TObject*) {
    TVidCap* c = engine_->Owner();
    if (c && engine_->CanRaiseEvent(c->OnDblClick)) c->OnDblClick(c);
  };
  OnMouseDown = [this](forms::TObject*, forms::TMouseButton b, forms::TShiftState s, int x, int y) {
    engine_->Displays().DisplayMouseDown(*this, b, s, x, y);
  };
  OnMouseUp = [this](forms::TObject*, forms::TMouseButton b, forms::TShiftState s, int x, int y) {
    engine_->Displays().DisplayMouseUp(*this, b, s, x, y);
  };
  OnMouseMove = [this](forms::TObject*, forms::TShiftState s, int x, int y) {
    engine_->Displays().DisplayMouseMove(*this, s, x, y);
  };
  OnKeyDown = [this](forms::TObject*, uint16_t& key, forms::TShiftState s) {
    engine_->Displays().DisplayKeyDown(*this, key, s);
  };
  OnKeyPress = [this](forms::TObject*, char& key) { engine_->Displays().DisplayKeyPress(*this, key); };
}

TDisplayForm::~TDisplayForm() {
  // The handlers reach the engine through engine_, so they are dropped before it is cleared. The
  // base destructor runs after this body and finds no handler left to call.
  OnClick = nullptr;
  OnDblClick = nullptr;
  OnMouseDown = nullptr;
  OnMouseUp = nullptr;
  OnMouseMove = nullptr;
  OnKeyDown = nullptr;
  OnKeyPress = nullptr;
  engine_ = nullptr;
}

// A form without a parent keeps the base class's parameters for a top-level window. With a parent
// they are replaced by those of a bare child window, clipped against its siblings and children.
void TDisplayForm::CreateParams(forms::TCreateParams& Params) {
  forms::TForm::CreateParams(Params);
  if (!Parent()) return;
  // Embedded: a plain child of the control.
  Params.Style = win::WS_CHILD | win::WS_CLIPCHILDREN | win::WS_CLIPSIBLINGS;
  if (Visible()) Params.Style |= win::WS_VISIBLE;
  Params.ExStyle = 0;
  Params.WndParent = Parent()->Handle();
}

void TDisplayForm::Embed(forms::TWinControl* NewParent) {
  // ShowInForm calls this at every rebinding; with an unchanged parent the window is kept rather
  // than made anew.
  if (Parent() == NewParent) return;
  // The window's kind (child or top level) is fixed when it is made.
  if (HandleAllocated()) DestroyHandle();
  SetParent(NewParent);
  // In the control's panel the picture comes and goes as clips open and
  // previews start: it leaves the keyboard with the control that has it
  // (the list the user just clicked and presses Enter or Delete in). A
  // window of its own takes the keyboard as it shows.
  SetShowWithoutActivation(NewParent != nullptr);
}

// The form's own shortcuts come first. A floating or full-screen form then offers the key to the
// form that holds the control, so that form's shortcuts still work while the video window has the
// keyboard. A holding form that is disabled, as one is behind a modal dialog, is not asked.
bool TDisplayForm::IsShortCut(forms::TMessage& Message) {
  if (forms::TForm::IsShortCut(Message)) return true;
  TVidCap* control = engine_ ? engine_->Owner() : nullptr;
  if (Parent() || !control) return false;
  forms::TCustomForm* form = control->GetParentForm();
  return form && form != this && form->HandleAllocated() && win::IsWindowEnabled(form->Handle()) &&
         form->IsShortCut(Message);
}

void TDisplayForm::WndProc(forms::TMessage& Message) {
  forms::TForm::WndProc(Message);
  // The base class handles the message first; then the pictures of all attachments are asked to
  // repaint, not just this form's, since moving one window can uncover another.
  if (Message.Msg == win::WM_WINDOWPOSCHANGING && engine_ && !engine_->Destroying())
    for (TDisplayAttachment& a : engine_->Attachments()) engine_->Displays().RepaintAttachment(a);
}

void TDisplayForm::Paint() {
  forms::TForm::Paint();
  if (engine_) engine_->Displays().RepaintAttachment(engine_->Attachments()[attachment_]);
}

void TDisplayForm::Resize() {
  forms::TForm::Resize();
  // Placing the windows can itself resize this form and lead back here; layoutBusy_ in
  // LayoutDisplays ends that recursion.
  if (engine_ && !engine_->Destroying()) engine_->Displays().LayoutDisplays();
}

// ---- the engine's display work ---------------------------------------------------------

TVideoWindowOptions& TVcDisplays::WindowOptions(int32_t Index) {
  // Only 1 selects the dual window; any other index, -1 included, gives the main window's options.
  return Index == 1 ? e_.Settings().DualDisplay : e_.Settings().Display;
}

bool TVcDisplays::WindowEmbedded(int32_t Index) {
  const TVideoWindowOptions& w = WindowOptions(Index);
  // Full screen overrides Embedded: the form then has to be a top-level window even though the
  // setting still says embedded.
  return w.Embedded && !w.FullScreen;
}

bool TVcDisplays::DisplayEngineReady() const { return e_.Owner() && !e_.Destroying() && e_.Initialized(); }

void TVcDisplays::VideoDisplaySize(int32_t& Width, int32_t& Height) const {
  ZoomVideoSize(e_.VideoWidth(), e_.VideoHeight(), e_.Settings().PreviewZoomSize, Width, Height);
}

// Both windows must be active. Use of the video port by either window rules the dual display out
// silently, while a color key does so with a reported error.
bool TVcDisplays::DualDisplayAllowed() {
  if (!e_.Settings().Display.Active || !e_.Settings().DualDisplay.Active) return false;
  if (e_.Builder().ThroughVideoPort() &&
      (e_.Settings().Display.VideoPortEnabled || e_.Settings().DualDisplay.VideoPortEnabled))
    return false;
  if (e_.Settings().ColorKeyEnabled) {
    e_.ReportIf(true, SEV_ERROR, "window transparency incompatible with dual display", e_incompatible_options);
    return false;
  }
  return true;
}

bool TVcDisplays::AutoSizeApplies(int32_t Index) const {
  const TVideoWindowOptions& w = Index == 1 ? e_.Settings().DualDisplay : e_.Settings().Display;
  // Auto size lets the video set the control's size, so it gives way wherever the layout of the
  // parent already sets it: a control that fills its parent, or one anchored to two opposite
  // sides.
  if (!(w.Embedded && !w.FullScreen) || !w.AutoSize || !e_.Owner()) return false;
  if (e_.Owner()->Align() == forms::alClient) return false;
  const forms::TAnchors anchors = e_.Owner()->Anchors();
  if (anchors.Contains(forms::akLeft) && anchors.Contains(forms::akRight)) return false;
  if (anchors.Contains(forms::akTop) && anchors.Contains(forms::akBottom)) return false;
  return true;
}

// Applies a changed window option by rebinding, placing and showing again, in that order, since
// placing needs the binding and showing uses the placement. Cases that return early leave the
// windows as they are.
void TVcDisplays::VideoWindowChanged(int32_t Window, int32_t Index, int32_t Value) {
  TVideoWindowOptions& w = WindowOptions(Window);
  TVideoWindowRuntime& rt = windowRuntime_[Window == 1 ? 1 : 0];
  const bool busy = e_.State() == es_Preview || e_.State() == es_Recording || e_.State() == es_PlayerOpen;
  switch (Index) {
    case vwp_Active:
      // No renderer is bound to the window yet, so rebinding alone may have nothing to show; a
      // preview refresh is requested as well.
      if (Value && !rt.Bound) e_.RequestPreviewRefresh("vwn");
      break;
    case vwp_MouseMovesWindow:
      // An x of -1 means that no drag is under way. A press on a window that cannot be dragged
      // leaves an anchor behind too, and without this reset the next mouse move would pull the
      // window along from that old point.
      if (Value) rt.DragAnchor.x = -1;
      [[fallthrough]];
    case vwp_AutoSize:
    case vwp_Embedded:
      // A full-screen window ignores these options, so while a picture is running nothing is
      // rebound. The new values are read when the window is next bound and placed.
      if (w.FullScreen && busy) return;
      break;
    case vwp_VideoPortEnabled:
      if (!e_.Builder().ThroughVideoPort()) return;
      break;
    default: break;
  }
  // A full-screen form holds the keyboard so that Escape reaches it.
  // Leaving full screen hides it or puts it back into the control, and the
  // window system then hands the keyboard to whatever window of ours lies
  // on top (the hint window, say), where the user's keys go nowhere.
  TDisplayForm* keyboardHolder = Index == vwp_FullScreen && !Value ? ActiveDisplayForm() : nullptr;
  BindAttachments();
  LayoutDisplays();
  UpdateDisplayVisibility();
  if (keyboardHolder && !(keyboardHolder->HandleAllocated() && win::GetActiveWindow() == keyboardHolder->Handle()))
    ReturnKeyboardToOwnerForm();
}

// The system's active window is a top-level one, so this finds a floating or full-screen form, not
// one embedded in the control.
TDisplayForm* TVcDisplays::ActiveDisplayForm() const {
  const win::HWND active = win::GetActiveWindow();
  if (!active) return nullptr;
  for (const auto& form : displayForms_)
    if (form && form->HandleAllocated() && form->Handle() == active) return form.get();
  return nullptr;
}

void TVcDisplays::ReturnKeyboardToOwnerForm() {
  forms::TCustomForm* form = e_.Owner() ? e_.Owner()->GetParentForm() : nullptr;
  // The form remembers its active control while another window is active;
  // focusing the form gives the keyboard back to that control.
  if (form && form->HandleAllocated() && form->CanFocus()) form->SetFocus();
}

// One form per attachment, made on first use and kept until ReleaseDisplayForms. The slot number
// equals the attachment's index, which the form uses to find its attachment again.
TDisplayForm* TVcDisplays::CreateDisplayForm(int32_t AttachmentIndex) {
  auto& slot = displayForms_[AttachmentIndex];
  if (!slot) slot = std::make_unique<TDisplayForm>(&e_, AttachmentIndex);
  return slot.get();
}

void TVcDisplays::AttachRendererWindow(TDisplayAttachment& Attachment) {
  if (!Attachment.Renderer) return;
  // The index comes from the position in the engine's array, so the argument must be a reference
  // to an element of that array, not a copy. The same holds for the other methods that compute it
  // this way.
  CreateDisplayForm(static_cast<int32_t>(&Attachment - e_.Attachments().data()));
  Attachment.RendererWindow = mg::QueryInterface<mg::IVideoWindow>(Attachment.Renderer);
  // With AutoShow off the renderer does not pop up its window by itself when the graph starts;
  // ShowInForm makes it visible once it has a host.
  if (Attachment.RendererWindow) Attachment.RendererWindow->put_AutoShow(mg::OAFALSE);
  qualityProperties_ = mg::QueryInterface<mg::IQualProp>(Attachment.Renderer);
}

void TVcDisplays::ForgetQualityPropertiesOf(const std::shared_ptr<mg::BaseFilter>& Renderer) {
  // qualityProperties_ belongs to the renderer attached last. It is dropped only when it is the
  // given renderer's, so removing one renderer does not lose the statistics of another.
  if (qualityProperties_ && qualityProperties_ == mg::QueryInterface<mg::IQualProp>(Renderer))
    qualityProperties_.reset();
}

// Moves the renderer's window out of its host, turns the form into a child or a top-level window
// as the options ask, then puts the renderer's window back. Detach forces a top-level form
// whatever the options say. An unbound attachment follows the main window's options.
void TVcDisplays::ShowInForm(TDisplayAttachment& Attachment, bool Detach) {
  const int32_t index = static_cast<int32_t>(&Attachment - e_.Attachments().data());
  TDisplayForm* form = CreateDisplayForm(index);
  const int32_t window = Attachment.Window < 0 ? 0 : Attachment.Window;
  const TVideoWindowOptions& w = WindowOptions(window);
  if (!w.FullScreen) form->Hide();
  // Parked while its host changes: the form's window may be made anew.
  if (Attachment.RendererWindow) {
    // Destroying a window destroys its children too, so the renderer's window must be out of the
    // form before Embed may destroy the form's handle.
    Attachment.RendererWindow->put_Visible(mg::OAFALSE);
    Attachment.RendererWindow->put_Owner(nullptr);
  }
  if (Detach || !WindowEmbedded(window)) {
    form->SetAlign(forms::alNone);
    form->Embed(nullptr);
    const forms::TFormStyle style = w.StayOnTop ? forms::fsStayOnTop : forms::fsNormal;
    if (form->FormStyle() != style) form->SetFormStyle(style);
  } else {
    form->Embed(e_.Owner());
    form->SetAlign(forms::alClient);
    form->SetColor(e_.Settings().BackgroundColor);
  }
  if (Attachment.RendererWindow) {
    // The handle is read only now, since Embed may have destroyed the earlier one. The message
    // drain passes mouse and keyboard input on the video to this form, whose handlers would
    // otherwise not see it.
    const win::HWND host = form->Handle();
    Attachment.RendererWindow->put_Owner(host);
    Attachment.RendererWindow->put_WindowStyle(static_cast<mg::LONG>(win::WS_CHILD | win::WS_CLIPSIBLINGS));
    Attachment.RendererWindow->put_MessageDrain(host);
    Attachment.RendererWindow->put_Visible(mg::OATRUE);
  }
  form->SetColor(e_.Settings().BackgroundColor);
}

void TVcDisplays::ColorDisplayForms() {
  for (auto& form : displayForms_)
    if (form) form->SetColor(e_.Settings().BackgroundColor);
}

// Hands out the two windows, at most one attachment to each: the video port first, then da_Main,
// then da_Second, with the main window preferred. With both windows active and no port renderer,
// da_Main gets 0 and da_Second gets 1. If the port holds 0, da_Main gets 1 and da_Second stays at
// -1.
void TVcDisplays::BindAttachments() {
  bool any = false;
  for (const TDisplayAttachment& a : e_.Attachments()) any = any || a.Renderer;
  // With no renderer at all, or an engine that is not ready, the previous binding is left
  // untouched.
  if (!any || !DisplayEngineReady()) return;
  for (TVideoWindowRuntime& rt : windowRuntime_) rt.Bound = false;
  for (TDisplayAttachment& a : e_.Attachments()) a.Window = -1;
  bool taken[2] = {false, false};
  TDisplayAttachment& port = e_.Attachments()[da_VideoPort];
  if (port.Renderer) {
    if (e_.Settings().Display.Active && e_.Settings().Display.VideoPortEnabled) {
      port.Window = 0;
    } else if (e_.Settings().DualDisplay.Active && e_.Settings().DualDisplay.VideoPortEnabled) {
      port.Window = 1;
    } else {
      // The port's picture still needs a host: shown once in the main
      // window's form, then left unbound.
      port.Window = 0;
      ShowInForm(port, false);
      PlaceWindow(port);
      // PlaceWindow skips an attachment whose window is negative, hence the 0 during the two
      // calls. Going back to -1 keeps the main window free for da_Main below.
      port.Window = -1;
    }
    if (port.Window >= 0) taken[port.Window] = true;
  }
  for (int32_t which : {da_Main, da_Second}) {
    TDisplayAttachment& a = e_.Attachments()[which];
    if (!a.Renderer) continue;
    if (e_.Settings().Display.Active && !taken[0])
      a.Window = 0;
    else if (e_.Settings().DualDisplay.Active && !taken[1])
      a.Window = 1;
    if (a.Window >= 0) taken[a.Window] = true;
  }
  // The forms are touched only after every window is assigned. Bound is what VideoWindowChanged
  // looks at to decide whether activating a window needs a preview refresh.
  for (TDisplayAttachment& a : e_.Attachments()) {
    if (a.Window < 0 || !a.Renderer) continue;
    ShowInForm(a, false);
    windowRuntime_[a.Window].Bound = true;
  }
}

// Works out the area of the window from its mode (full screen, embedded or floating), fits the
// video into it and stores both. The area is in screen coordinates for a top-level form, the video
// rectangle is relative to the form.
void TVcDisplays::PlaceWindow(TDisplayAttachment& Attachment) {
  const int32_t index = static_cast<int32_t>(&Attachment - e_.Attachments().data());
  TDisplayForm* form = displayForms_[index].get();
  if (Attachment.Window < 0 || !form || !e_.Owner()) return;
  const TVideoWindowOptions& w = WindowOptions(Attachment.Window);
  TVideoWindowRuntime& rt = windowRuntime_[Attachment.Window];
  const bool autoSize = AutoSizeApplies(Attachment.Window);
  // The control is larger than the video area by this amount: it is subtracted when the control
  // sets the area, and added when the area sets the control.
  const int32_t border = e_.Settings().Sel.BorderSize;
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool resizeComponent = false;
  if (w.FullScreen) {
    win::RECT r;
    if (GetMonitorRect(w.Monitor, r)) {
      x = r.left;
      y = r.top;
      width = r.right - r.left;
      height = r.bottom - r.top;
    } else {
      width = win::GetSystemMetrics(win::SM_CXSCREEN);
      height = win::GetSystemMetrics(win::SM_CYSCREEN);
    }
  } else if (w.Embedded) {
    // With auto size the zoomed video decides and the control is resized further down; without it
    // the control's present size decides.
    if (autoSize) {
      VideoDisplaySize(width, height);
      resizeComponent = true;
    } else {
      width = e_.Owner()->Width() - border;
      height = e_.Owner()->Height() - border;
    }
  } else {
    if (w.AutoSize)
      VideoDisplaySize(width, height);
    else {
      width = w.Width;
      height = w.Height;
    }
    // Left and Top are stored relative to the chosen monitor. With a monitor that starts at 1920,
    // a stored Left of 10 gives 1930 on the screen.
    x = w.Left;
    y = w.Top;
    win::RECT r;
    if (GetMonitorRect(w.Monitor, r)) {
      x += r.left;
      y += r.top;
    }
  }
  const bool port = Attachment.UsesVideoPort && w.VideoPortEnabled;
  // A picture whose pixels are not square is fitted by its shape, not by
  // its pixel count.
  const bool shaped = !port && e_.PictureAspectX() > 0 && e_.PictureAspectY() > 0;
  const TVideoRect video = FitVideoRect(width, height,
                                        port     ? e_.Builder().VideoPortFrameWidth()
                                        : shaped ? e_.PictureAspectX()
                                                 : e_.VideoWidth(),
                                        port     ? e_.Builder().VideoPortFrameHeight()
                                        : shaped ? e_.PictureAspectY()
                                                 : e_.VideoHeight(),
                                        w.KeepAspectRatio);
  rt.AreaWidth = width;
  rt.AreaHeight = height;
  if (resizeComponent) e_.Owner()->SetBounds(e_.Owner()->Left(), e_.Owner()->Top(), width + border, height + border);
  // An embedded form is aligned to the control and follows its size, so only a form with a window
  // of its own is given bounds.
  if (!form->IsEmbedded()) form->SetBounds(x, y, width, height);
  // Kept because UpdateDisplayVisibility sets these bounds again when it shows the form.
  Attachment.Placement = {x, y, width, height};
  form->VideoRect = video;
  if (Attachment.RendererWindow)
    Attachment.RendererWindow->SetWindowPosition(video.Left, video.Top, video.Width, video.Height);
}

void TVcDisplays::LayoutDisplays() {
  // Resizing the control or a form in here can trigger another layout through
  // TDisplayForm::Resize; the flag turns that inner call into a no-op.
  if (layoutBusy_ || !DisplayEngineReady()) return;
  layoutBusy_ = true;
  // The destructor clears the flag on every way out, an exception from an event handler included.
  // A flag left set would block all later layouts.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{layoutBusy_};
  if (e_.State() == es_Preview || e_.State() == es_Recording || e_.State() == es_PlayerOpen) {
    for (TDisplayAttachment& a : e_.Attachments()) PlaceWindow(a);
  } else {
    // Nothing is playing, so no window is placed, but an embedded window with auto size still
    // gives the control the video's size. The main window is preferred when both are embedded.
    const int32_t window = WindowEmbedded(0) ? 0 : WindowEmbedded(1) ? 1 : -1;
    if (window >= 0 && AutoSizeApplies(window) && e_.VideoWidth() > 0 && e_.VideoHeight() > 0) {
      TVideoWindowRuntime& rt = windowRuntime_[window];
      VideoDisplaySize(rt.AreaWidth, rt.AreaHeight);
      e_.Owner()->SetBounds(e_.Owner()->Left(), e_.Owner()->Top(), rt.AreaWidth + e_.Settings().Sel.BorderSize,
                            rt.AreaHeight + e_.Settings().Sel.BorderSize);
    }
  }
  // Raised after every completed layout, whether or not the size has changed, so a handler must
  // cope with repeated equal values.
  if (e_.CanRaiseEvent(e_.Owner()->OnResizeVideo))
    e_.Owner()->OnResizeVideo(e_.Owner(), e_.VideoWidth(), e_.VideoHeight());
  e_.Owner()->Invalidate();
}

win::HWND TVcDisplays::FindRendererHandle(TDisplayAttachment& Attachment) {
  const int32_t index = static_cast<int32_t>(&Attachment - e_.Attachments().data());
  TDisplayForm* form = displayForms_[index].get();
  Attachment.RendererHandle = nullptr;
  // ShowInForm has made the renderer's window a child of the form, so it is looked up there by its
  // class name. The handle stays null while there is no such child; RepaintAttachment then does
  // nothing and DisplayPoint falls back to the form.
  if (form && form->HandleAllocated())
    Attachment.RendererHandle = win::FindWindowExA(form->Handle(), nullptr, "VideoRenderer", nullptr);
  return Attachment.RendererHandle;
}

void TVcDisplays::UpdateDisplayVisibility() {
  if (!DisplayEngineReady()) return;
  for (int32_t i = 0; i < 3; ++i) {
    TDisplayAttachment& a = e_.Attachments()[i];
    TDisplayForm* form = displayForms_[i].get();
    if (!form) continue;
    // Three things must hold: the attachment is meant to be shown, it has a window, and that
    // window is active. A form that fails one of them is hidden here.
    const bool visible = a.Shown && a.Window >= 0 && WindowOptions(a.Window).Active;
    if (visible && !form->IsEmbedded())
      form->SetBounds(a.Placement.Left, a.Placement.Top, a.Placement.Width, a.Placement.Height);
    form->SetVisible(visible);
    if (visible && !form->IsEmbedded() && WindowOptions(a.Window).FullScreen) {
      // In front and with the keyboard, so that Escape reaches it.
      form->BringToFront();
      if (form->HandleAllocated()) win::SetFocus(form->Handle());
    }
  }
  // Looked up again after the forms are shown, because rebinding may have given a form a new
  // window and old handles would no longer fit.
  for (TDisplayAttachment& a : e_.Attachments()) FindRendererHandle(a);
  LayoutDisplays();
}

// The order matters: the renderers need their window interface before BindAttachments can host
// them, and they need a binding before they can be shown. A renderer that already has its
// interface is not attached twice.
void TVcDisplays::ShowDisplays() {
  CheckColorKey();
  for (TDisplayAttachment& a : e_.Attachments())
    if (a.Renderer && !a.RendererWindow) AttachRendererWindow(a);
  BindAttachments();
  UpdateDisplayVisibility();
}

void TVcDisplays::CheckColorKey() {
  if (!e_.Settings().ColorKeyEnabled) return;
  // The overlay mixer's when the graph has one, else the renderer's own.
  std::shared_ptr<mg::IOverlay> overlay = e_.Graph().OverlayInterface;
  if (!overlay) overlay = mg::QueryInterface<mg::IOverlay>(e_.Attachments()[da_Main].Renderer);
  if (!overlay) return;
  mg::COLORKEY key;
  // A key set while the graph was built stays.
  if (overlay->GetColorKey(&key) == mg::S_OK && key.KeyType == kColorKeyType && key.LowColorValue == colorKeyLow_ &&
      key.HighColorValue == colorKeyHigh_)
    return;
  key = mg::COLORKEY{kColorKeyType, 0, colorKeyLow_, colorKeyHigh_};
  mg::COLORKEY back;
  // The key is read back after it is set, so the event carries the color the overlay reports
  // rather than the one requested.
  if (overlay->SetColorKey(&key) == mg::S_OK && overlay->GetColorKey(&back) == mg::S_OK) {
    if (e_.CanRaiseEvent(e_.Owner()->OnColorKeyChange))
      e_.Owner()->OnColorKeyChange(e_.Owner(), static_cast<forms::TColor>(back.LowColorValue));
  } else {
    e_.ReportIf(true, SEV_WARNING, "cannot use color key", w_cannot_use_color_key);
  }
}

void TVcDisplays::RepaintAttachment(TDisplayAttachment& Attachment) {
  if (!Attachment.Shown || !Attachment.Renderer) return;
  // A paint asked, not the window invalidated: the renderer draws again
  // what the window system says was damaged. Invalidating the whole window
  // at every cycle of a paused player pushed the same picture to the screen
  // forty times a second while a photo was merely shown.
  if (Attachment.RendererHandle) win::PostMessage(Attachment.RendererHandle, win::WM_PAINT, 0, 0);
}

// The other methods accept an empty slot, and CreateDisplayForm fills it again when a form is next
// needed.
void TVcDisplays::ReleaseDisplayForms() {
  for (auto& form : displayForms_) form.reset();
}

// ---- mouse and keys -----------------------------------------------------------------------

namespace {

// Only a floating window can be dragged: an embedded one follows the control and a full-screen one
// covers its monitor.
bool DragApplies(const TVideoWindowOptions& w) { return w.MouseMovesWindow && !w.FullScreen && !w.Embedded; }

}  // namespace

// Turns the position into video coordinates. True with X and Y unchanged means that no translation
// applies; false means the cursor is off the picture, and the callers then raise no event. When
// translating, the incoming values are replaced by the current cursor position, taken relative to
// the renderer's window if it is known.
bool TVcDisplays::DisplayPoint(TDisplayForm& Form, int32_t& X, int32_t& Y) {
  if (!e_.GraphActive() || !e_.Settings().TranslateMouseCoordinates) return true;
  TDisplayAttachment& a = e_.Attachments()[Form.AttachmentIndex()];
  win::POINT p{};
  win::GetCursorPos(&p);
  if (a.RendererHandle)
    win::ScreenToClient(a.RendererHandle, &p);
  else if (Form.HandleAllocated())
    win::ScreenToClient(Form.Handle(), &p);
  return TranslateToVideo(p.x, p.y, Form.VideoRect.Width, Form.VideoRect.Height, e_.VideoWidth(), e_.VideoHeight(), X,
                          Y);
}

void TVcDisplays::DisplayMouseDown(TDisplayForm& Form, forms::TMouseButton Button, forms::TShiftState Shift, int X,
                                   int Y) {
  TDisplayAttachment& a = e_.Attachments()[Form.AttachmentIndex()];
  if (a.Window < 0) return;
  TVideoWindowRuntime& rt = windowRuntime_[a.Window];
  win::POINT cursor{};
  win::GetCursorPos(&cursor);
  rt.DragAnchor = {cursor.x - 1, cursor.y - 1};
  int32_t x = X - 1, y = Y - 1;
  // On a window that can be dragged the press belongs to the drag, so OnMouseDown is not raised.
  if (DragApplies(WindowOptions(a.Window))) return;
  if (!e_.CanRaiseEvent(e_.Owner()->OnMouseDown) || !DisplayPoint(Form, x, y)) return;
  e_.Owner()->OnMouseDown(e_.Owner(), a.Window, Button, Shift, x, y);
}

void TVcDisplays::DisplayMouseMove(TDisplayForm& Form, forms::TShiftState Shift, int X, int Y) {
  TDisplayAttachment& a = e_.Attachments()[Form.AttachmentIndex()];
  if (a.Window < 0) return;
  TVideoWindowOptions& w = WindowOptions(a.Window);
  TVideoWindowRuntime& rt = windowRuntime_[a.Window];
  if (rt.DragAnchor.x != -1 && DragApplies(w)) {
    win::POINT cursor{};
    win::GetCursorPos(&cursor);
    // The form moves by the distance from the anchor. A press at 500 stores 499; with the cursor
    // at 510 the step is 509 - 499 = 10. The anchor is then set to the new position, so each move
    // adds just its own step.
    const int32_t left = cursor.x - 1 - rt.DragAnchor.x + Form.Left();
    const int32_t top = cursor.y - 1 - rt.DragAnchor.y + Form.Top();
    Form.SetBounds(left, top, Form.Width(), Form.Height());
    // Keeps the stored placement in step with the drag; otherwise the next UpdateDisplayVisibility
    // would put the form back where it was.
    a.Placement.Left = left;
    a.Placement.Top = top;
    win::RECT r;
    // Stored relative to the window's monitor, as placing reads them.
    const bool known = GetMonitorRect(w.Monitor, r);
    // The reverse of the sum in PlaceWindow: a form at 2000 on a monitor that starts at 1920 is
    // stored as 80.
    w.Left = known ? left - r.left : left;
    w.Top = known ? top - r.top : top;
    rt.DragAnchor = {cursor.x - 1, cursor.y - 1};
    return;
  }
  int32_t x = X, y = Y;
  if (!e_.CanRaiseEvent(e_.Owner()->OnMouseMove) || !DisplayPoint(Form, x, y)) return;
  e_.Owner()->OnMouseMove(e_.Owner(), a.Window, Shift, x, y);
}

void TVcDisplays::DisplayMouseUp(TDisplayForm& Form, forms::TMouseButton Button, forms::TShiftState Shift, int X,
                                 int Y) {
  TDisplayAttachment& a = e_.Attachments()[Form.AttachmentIndex()];
  if (a.Window < 0) return;
  TVideoWindowRuntime& rt = windowRuntime_[a.Window];
  // Releasing the button ends the drag and raises no OnMouseUp, matching the press that raised no
  // OnMouseDown.
  if (DragApplies(WindowOptions(a.Window))) {
    rt.DragAnchor.x = -1;
    return;
  }
  if (!e_.CanRaiseEvent(e_.Owner()->OnMouseUp)) {
    rt.DragAnchor.x = -1;
    return;
  }
  int32_t x = X, y = Y;
  if (!DisplayPoint(Form, x, y)) return;
  e_.Owner()->OnMouseUp(e_.Owner(), a.Window, Button, Shift, x, y);
}

void TVcDisplays::DisplayKeyDown(TDisplayForm& Form, uint16_t& Key, forms::TShiftState Shift) {
  TDisplayAttachment& a = e_.Attachments()[Form.AttachmentIndex()];
  const int32_t window = a.Window < 0 ? 0 : a.Window;
  TVideoWindowRuntime& rt = windowRuntime_[window];
  // The character of a key comes after its key-down; Escape's is known
  // now, so a single press leaves full screen.
  if (Key == win::VK_ESCAPE) rt.LastKey = 27;
  // The event gets the attachment's real window number, which is -1 for an unbound one, while the
  // key state and the full-screen switch below use the main window in that case.
  if (e_.CanRaiseEvent(e_.Owner()->OnKeyPress)) e_.Owner()->OnKeyPress(e_.Owner(), a.Window, rt.LastKey, Key, Shift);
  if (rt.LastKey == 27) {
    rt.LastKey = ' ';
    if (window == 1)
      e_.Owner()->SetDualDisplay_FullScreen(false);
    else
      e_.Owner()->SetDisplay_FullScreen(false);
  }
}

void TVcDisplays::DisplayKeyPress(TDisplayForm& Form, char& Key) {
  TDisplayAttachment& a = e_.Attachments()[Form.AttachmentIndex()];
  // Remembered for the window because the key-down event also reports a character, and the
  // character message arrives after its key-down.
  windowRuntime_[a.Window < 0 ? 0 : a.Window].LastKey = Key;
}

}  // namespace capture
