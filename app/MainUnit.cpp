// The main window's definition: its controls with their places, its
// actions, menus and timers, and the pictures of its buttons. The layout is
// kept in this one file; the skin pictures (tools/make-skin.py) are drawn
// to the same sizes.
#include "app/MainUnit.h"

#include <algorithm>
#include <utility>

#include "alarms/MotionAlarm.h"
#include "app/AlarmWorkers.h"
#include "app/WorkerStatus.h"
#include "app/frmErrorHint.h"
#include "platform/forms/Graphics.h"
#include "platform/mg/AudioOutput.h"
#include "platform/win/Input.h"
#include "state/FormWaiting.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;
using controls::TPbButton;
using controls::TstyImagePanel;

TfrmMain* frmMain = nullptr;

TRect THomeCaption::Measured(int width, win::UINT flags) {
  TBitmap measure;
  measure.Canvas()->Font()->Assign(Font());
  const String text = Caption().empty() ? String(1, ' ') : Caption();
  TRect r{0, 0, width, 0};
  win::DrawTextA(measure.Canvas()->Handle(), text.c_str(), -1, &r, flags | win::DT_CALCRECT);
  return r;
}

// Wrapped at a width of one pixel without breaking words, every word
// stands whole on a line of its own.
int THomeCaption::WidestWord() { return Measured(1, DrawTextFlags() | win::DT_WORDBREAK).right; }

int THomeCaption::LinesHeight(int width) {
  return Measured(width, DrawTextFlags() | win::DT_WORDBREAK | win::DT_EDITCONTROL).bottom;
}

// Breaking a word that overruns the line is how a multi-line edit wraps;
// the caption is measured the same way, so its height holds every line.
void THomeCaption::DoDrawText(TRect& r, win::UINT flags) { TLabel::DoDrawText(r, flags | win::DT_EDITCONTROL); }

namespace {

// Toolbar and command buttons: an icon above a one-line caption.
constexpr int kToolW = 86, kToolH = 44;
// 88 leaves the motion button beside the other-device mode's three the
// room its caption, "Motion detection Setting", needs on one line.
constexpr int kCmdW = 88, kCmdH = 44;
constexpr int kPlayerW = 36, kPlayerH = 34;
constexpr int kPlayerShotW = 74;
constexpr int kPathW = 48, kPathH = 24;
constexpr int kFilterW = 70, kFilterH = 30;
constexpr int kBigW = 132, kBigH = 132;
// The start page: a big button every kHomePitch pixels, its name below it
// one line high in English, the status line under the names.
constexpr int kHomePitch = 148;
constexpr int kHomeCaptionTop = 258, kHomeCaptionH = 20;
constexpr int kExplainTop = 312;
// What stays free between two names side by side, and between the
// tallest name and the status line.
constexpr int kHomeCaptionGap = 4, kExplainGap = 8;

TstyImagePanel* Panel(TComponent* owner, TWinControl* parent, int x, int y, int w, int h) {
  auto* p = new TstyImagePanel(owner);
  p->SetParent(parent);
  p->SetBounds(x, y, w, h);
  p->SetTransparent(true);
  p->SetBevelOuter(bvNone);
  return p;
}

TLabel* Label(TComponent* owner, TWinControl* parent, int x, int y, int w, int h, int size, TColor color) {
  auto* l = new TLabel(owner);
  l->SetParent(parent);
  l->SetAutoSize(false);
  l->SetBounds(x, y, w, h);
  l->SetTransparent(true);
  l->Font()->SetName("Arial");
  l->Font()->SetSize(size);
  l->Font()->SetColor(color);
  return l;
}

// Every button of the window: a skin picture with a white caption, greyed
// when disabled, and its hint shown.
TPbButton* MainSkinButton(TComponent* owner, TWinControl* parent, const char* name, int x, int y, int w, int h) {
  auto* b = new TPbButton(owner);
  b->SetName(name);
  b->SetParent(parent);
  b->SetBounds(x, y, w, h);
  b->SetTransparent(true);
  b->SetEnableTransparentColor(true);
  b->SetDrawFocused(false);
  b->Font()->SetName("Arial");
  b->Font()->SetSize(8);
  b->Font()->SetColor(clWhite);
  b->FontMouseHover()->Assign(b->Font());
  b->FontMouseDown()->Assign(b->Font());
  b->FontDisabled()->Assign(b->Font());
  b->FontDisabled()->SetColor(TColor(0x00A09080));
  b->SetShowHint(true);
  return b;
}

// The icon above, the caption below.
void MainCaptionUnderIcon(TPbButton* b) {
  b->SetTextAlign(controls::taBottomCenter);
  b->SetTextX(0);
}

// A row of buttons: the field each is kept in and its name, left to right.
using MainButtonList = std::initializer_list<std::pair<TPbButton**, const char*>>;

// The command panels of the modes share one place under the video; the
// mode shown decides which one is visible.
TstyImagePanel* MainCommandPanel(TComponent* owner, TWinControl* workSpace, const char* name, const TMouseEvent& drag) {
  auto* p = Panel(owner, workSpace, 0, 304, 398, 82);
  p->SetName(name);
  p->OnMouseDown = drag;
  return p;
}

// A capture mode's command buttons along the top of its panel.
void MainCommandRow(TComponent* owner, TstyImagePanel* p, MainButtonList list) {
  int x = 2;
  for (const auto& [field, name] : list) {
    *field = MainSkinButton(owner, p, name, x, 2, kCmdW, kCmdH);
    MainCaptionUnderIcon(*field);
    x += kCmdW + 2;
  }
}

}  // namespace

TfrmMain::TfrmMain(TComponent* owner) : TForm(owner) {
  SetName("frmMain");
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  SetClientWidth(640);
  SetClientHeight(480);
  SetColor(TColor(0x00533A1E));
  // The outline comes from the skin picture alone (imgMain's region). A
  // colour key on the whole window would also cut through the live video
  // wherever a camera delivers the key colour.
  SetKeyPreview(true);
  SetCaption(PRODUCT_TITLE);
  Font()->SetName("Arial");
  Font()->SetSize(8);
  BuildActions();
  BuildControls();
  BuildMenus();
  BuildTimers();
  BindCaptureEvents();
  BuildBrowser();
  capture_ = std::make_unique<TMainCapture>(VidCap);
  picturesAhead_ = std::make_unique<TPictureAhead>(
      [](const String& file, mg::StillPicture& picture, const std::atomic<bool>& cancel) {
        return ReadPictureForPlayer(file, picture, &cancel);
      },
      [this] {
        if (const win::HWND window = aheadWindow_.load()) win::PostMessage(window, WM_PICTUREAHEAD, 0, 0);
      });
  workerStatus_ = std::make_unique<TWorkerStatus>(this, nullptr, timerSendEmail);
  workerStatus_->ControlsToKeepClear = [this] { return ControlRects(); };
  BuildMotionAlarm();
  BuildAlarmWorkers();
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnShow = [this](TObject* s) { FormShow(s); };
}

TfrmMain::~TfrmMain() {
  // A recovered recording being compressed keeps its capture file: the
  // next start compresses it again.
  recovery_.reset();
  mg::SetAudioOutputMissingHandler(nullptr);
  mg::SetStillPictureReader(nullptr);
  // The mail and upload runs report to this window and use its timers:
  // they end (or are let go) while all of it is still there.
  EndAlarmWorkers(alarmWorkers_);
  // The capture component's threads call back into this window (the frame
  // overlay runs on every shown frame); it goes first, while the window is
  // still whole, rather than with the other owned components once only the
  // base form is left.
  delete VidCap;
  VidCap = nullptr;
  // The decode ahead ends before the window it reports to.
  aheadWindow_ = nullptr;
  picturesAhead_.reset();
  // The re-encoding window has no owner; it goes with the window that
  // made it, so it never reports its end to a window already gone.
  if (TfrmWaiting* window = reencodingWindow_) {
    reencodingWindow_ = nullptr;
    window->OnDestroy = nullptr;
    delete window;
  }
  if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::SetHintWindow(TfrmHint* hint) { workerStatus_->SetHintWindow(hint); }

namespace {
// Posted by NoteAudioOutputMissing; no parameters.
constexpr win::UINT WM_NOSOUNDDEVICE = 0x0400 + 50;
// Posted by QueueCaptureProblem; no parameters.
constexpr win::UINT WM_CAPTUREPROBLEM = 0x0400 + 51;
// Posted when the player refused the file the panel was to show.
constexpr win::UINT WM_PLAYERREFUSAL = 0x0400 + 52;
// Posted when a recording's start or stop ends with commands held for it.
constexpr win::UINT WM_HELDCOMMANDS = 0x0400 + 55;

// Whether the user works the control: a button, list, check box or slider
// (the live picture and the skin are no controls to keep clear).
bool Operable(const TControl* c) {
  return dynamic_cast<const controls::TPbButton*>(c) || dynamic_cast<const controls::TstyComboBox*>(c) ||
         dynamic_cast<const controls::TFcCheckBox*>(c) || dynamic_cast<const TTrackBar*>(c);
}

void CollectOperable(const TWinControl* parent, std::vector<TRect>& out) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    const TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    if (Operable(c)) {
      const TPoint at = c->ClientToScreen(TPoint{0, 0});
      out.push_back(TRect{at.x, at.y, at.x + c->Width(), at.y + c->Height()});
    } else if (const auto* w = dynamic_cast<const TWinControl*>(c)) {
      CollectOperable(w, out);
    }
  }
}

}  // namespace

std::vector<TRect> TfrmMain::ControlRects() const {
  std::vector<TRect> rects;
  if (Visible() && WindowState() != wsMinimized) CollectOperable(this, rects);
  return rects;
}

void TfrmMain::Dispatch(TMessage& message) {
  if (workerStatus_ && workerStatus_->Dispatch(message)) return;
  if (message.Msg == WM_NOSOUNDDEVICE) {
    TellAudioOutputMissing();
    message.Result = 0;
    return;
  }
  if (message.Msg == WM_CAPTUREPROBLEM) {
    if (!HoldWhileRecordingToggles(&queuedProblems_, [this] { TellQueuedCaptureProblems(); }))
      TellQueuedCaptureProblems();
    message.Result = 0;
    return;
  }
  if (message.Msg == WM_HELDCOMMANDS) {
    RunHeldCommands();
    message.Result = 0;
    return;
  }
  if (message.Msg == WM_STARTUPPROBLEMS) {
    if (!HoldWhileRecordingToggles(&startupProblems_, [this] { TellStartupProblems(); })) TellStartupProblems();
    message.Result = 0;
    return;
  }
  if (message.Msg == WM_PICTUREAHEAD) {
    ShowPictureAhead();
    message.Result = 0;
    return;
  }
  if (message.Msg == WM_PLAYERREFUSAL) {
    TellPlayerRefusal();
    message.Result = 0;
    return;
  }
  TForm::Dispatch(message);
}

// Any thread, inside the player's opening: only noted here, told from the
// message loop.
void TfrmMain::NotePlayerRefusal(const String& report) {
  {
    std::lock_guard lock(reportLock_);
    playerRefusal_ = report;
  }
  if (HandleAllocated()) win::PostMessageA(Handle(), WM_PLAYERREFUSAL, 0, 0);
}

// A file the column lists but the player cannot open leaves the panel
// empty: the user hears why, as the column's placeholder shows it. The
// component's refusal names the file it was asked for; a refusal of a file
// the panel no longer stands for (another was clicked since) is not told.
void TfrmMain::TellPlayerRefusal() {
  String report;
  {
    std::lock_guard lock(reportLock_);
    report = std::exchange(playerRefusal_, String());
  }
  const TMediaKind kind = MediaKindOfFile(shownFile_);
  if (kind == mkOther || report != "cannot play " + shownFile_) return;
  // The panel shows nothing: a snapshot asked while it opened has no frame
  // to come, and a clip's buttons show it stopped, with nothing to pause,
  // stop or take (a picture's panel stays greyed). A show goes on past the
  // clip as past one that ended: waiting for its end, it would never end,
  // and the column's clicks would show nothing until then.
  DropPendingSnapshot();
  if (kind == mkVideo) {
    SetPlayerButtons(1);
    NextItemDue = true;
  }
  if (refusalTold_ == shownFile_) return;
  refusalTold_ = shownFile_;
  ShowErrorHint(
      Handle(),
      FormatLanguageText(kind == mkPicture ? MSG_MAIN_PICTUREUNREADABLE() : MSG_MAIN_VIDEOUNREADABLE(), {shownFile_}));
}

// Any thread, inside a graph's start: only noted here, told from the
// message loop.
void TfrmMain::NoteAudioOutputMissing(const String& why) {
  {
    std::lock_guard lock(soundLock_);
    if (soundMissingTold_ || !soundMissing_.empty()) return;
    soundMissing_ = why;
  }
  if (HandleAllocated()) win::PostMessageA(Handle(), WM_NOSOUNDDEVICE, 0, 0);
}

void TfrmMain::QueueCaptureProblem(const String& text) {
  queuedProblems_.push_back(text);
  if (!HandleAllocated() || !win::PostMessageA(Handle(), WM_CAPTUREPROBLEM, 0, 0)) TellQueuedCaptureProblems();
}

bool TfrmMain::HoldWhileRecordingToggles(const void* key, std::function<void()> command) {
  const auto same = [key](const auto& c) { return c.first == key; };
  if (!togglingRecording_) {
    // Asked again before the held one ran: it runs now, and only now.
    heldCommands_.erase(std::remove_if(heldCommands_.begin(), heldCommands_.end(), same), heldCommands_.end());
    return false;
  }
  if (std::none_of(heldCommands_.begin(), heldCommands_.end(), same))
    heldCommands_.emplace_back(key, std::move(command));
  return true;
}

namespace {

template <typename... Args>
void HoldInPlace(TfrmMain& main, std::function<void(TObject*, Args...)>& event) {
  std::function<void(TObject*, Args...)> command = std::move(event);
  main.BindHeld(event, std::move(command));
}

void HoldComponentEvents(TfrmMain& main, TComponent* c, const std::vector<const TComponent*>& ownRule) {
  if (std::find(ownRule.begin(), ownRule.end(), c) == ownRule.end()) {
    if (auto* action = dynamic_cast<TCustomAction*>(c)) HoldInPlace(main, action->OnExecute);
    if (auto* item = dynamic_cast<TMenuItem*>(c)) HoldInPlace(main, item->OnClick);
    if (auto* control = dynamic_cast<TControl*>(c)) {
      HoldInPlace(main, control->OnClick);
      HoldInPlace(main, control->OnDblClick);
    }
  }
  for (int i = 0; i < c->ComponentCount(); ++i) HoldComponentEvents(main, c->Components(i), ownRule);
}

}  // namespace

void TfrmMain::HoldUserEventsWhileRecordingToggles() {
  // The window itself: its keys (F3 takes a snapshot); the buttons that
  // start and stop a recording hold a press by their own rule.
  HoldInPlace(*this, OnKeyDown);
  for (int i = 0; i < ComponentCount(); ++i)
    HoldComponentEvents(*this, Components(i), {btnDVStart, btnTVStart, btnODStart});
  // The column opens its file menu, renames and deletes from its mouse-up
  // and keys, and opens the file selected (read when the held selection
  // runs, so the latest one opens); the album list moves the next
  // recording's folder.
  HoldInPlace(*this, imvViewer->OnMouseUp);
  HoldInPlace(*this, imvViewer->OnKeyDown);
  HoldInPlace(*this, imvViewer->OnImageSelect);
  HoldInPlace(*this, cmbPath->OnChange);
}

void TfrmMain::PostHeldCommands() {
  if (!HandleAllocated() || !win::PostMessageA(Handle(), WM_HELDCOMMANDS, 0, 0)) RunHeldCommands();
}

void TfrmMain::RunHeldCommands() {
  // A command may start a recording itself: what is left waits for its end.
  while (!heldCommands_.empty() && !togglingRecording_) {
    std::function<void()> command = std::move(heldCommands_.front().second);
    heldCommands_.pop_front();
    command();
  }
}

void TfrmMain::TellQueuedCaptureProblems() {
  while (!queuedProblems_.empty()) {
    const String text = std::move(queuedProblems_.front());
    queuedProblems_.pop_front();
    TellCaptureProblem(text);
  }
}

void TfrmMain::TellAudioOutputMissing() {
  String why;
  {
    std::lock_guard lock(soundLock_);
    if (soundMissingTold_ || soundMissing_.empty()) return;
    soundMissingTold_ = true;
    why = soundMissing_;
  }
  ShowErrorHint(Handle(), FormatLanguageText(MSG_APPLICATION_NOSOUNDDEVICE(), {why}));
}

void TfrmMain::BuildActions() {
  // The user's events bound here are held while a recording starts or
  // stops: HoldUserEventsWhileRecordingToggles (MainUnit.cpp) decides which.
  ActionList = new TActionList(this);
  auto make = [this](const char* name, TShortCut shortCut, void (TfrmMain::*handler)(TObject*)) {
    auto* a = new TAction(this);
    a->SetName(name);
    a->SetActionList(ActionList);
    if (shortCut) a->SetShortCut(shortCut);
    if (handler) a->OnExecute = [this, handler](TObject* s) { (this->*handler)(s); };
    return a;
  };
  ActionDVCapture = make("ActionDVCapture", 0, &TfrmMain::ActionDVCaptureExecute);
  ActionTVTunerCapture = make("ActionTVTunerCapture", 0, &TfrmMain::ActionTVTunerCaptureExecute);
  ActionOtherDeviceCapture = make("ActionOtherDeviceCapture", 0, &TfrmMain::ActionOtherDeviceCaptureExecute);
  ActionFileBrowse = make("ActionFileBrowse", 0, &TfrmMain::ActionFileBrowseExecute);
  ActionHome = make("ActionHome", 0, &TfrmMain::ActionHomeExecute);
  ActionEmail = make("ActionEmail", 0, &TfrmMain::ActionEmailExecute);
  ActionPrint = make("ActionPrint", 0, &TfrmMain::ActionPrintExecute);
  ActionSettings = make("ActionSettings", 0, &TfrmMain::ActionSettingsExecute);
  ActionDeviceSettings = make("ActionDeviceSettings", 0, &TfrmMain::ActionDeviceSettingsExecute);
  ActionFullScreen = make("ActionFullScreen", 0, &TfrmMain::ActionFullScreenExecute);
  ActionDisconnect = make("ActionDisconnect", 0, &TfrmMain::ActionDisconnectExecute);
  ActionNavigate = make("ActionNavigate", 0, &TfrmMain::ActionNavigateExecute);
  ActionClose = make("ActionClose", 0, &TfrmMain::ActionCloseExecute);
  ActionHelp = make("ActionHelp", ShortCut(win::VK_F1, {}), &TfrmMain::ActionHelpExecute);
  // The browser's file commands get their handlers with the thumbnail view.
  ActionOpen = make("ActionOpen", ShortCut('O', {ssCtrl}), nullptr);
  ActionCopy = make("ActionCopy", ShortCut('C', {ssCtrl}), nullptr);
  ActionDelete = make("ActionDelete", ShortCut(win::VK_DELETE, {}), nullptr);
  ActionRename = make("ActionRename", ShortCut(win::VK_F3, {}), nullptr);
  ActionPlay = make("ActionPlay", ShortCut('P', {ssCtrl}), nullptr);
  ActionRefresh = make("ActionRefresh", ShortCut(win::VK_F5, {}), nullptr);
  actShotFrame = make("actShotFrame", ShortCut(win::VK_F2, {}), nullptr);
  ActionPrint->SetCaption("Print");
}

// Controls are made back to front: each builder adds its area's controls
// in the order they stack and take focus.
void TfrmMain::BuildControls() {
  BuildTitleBar();
  BuildHomePage();
  BuildModeArea();
  BuildToolbar();
}

forms::TMouseEvent TfrmMain::WindowDragHandler() {
  return [this](TObject*, TMouseButton, TShiftState, int, int) { StartWindowDrag(); };
}

// The skin picture that outlines the window, the program's name over it,
// and the motion indicator.
void TfrmMain::BuildTitleBar() {
  const TMouseEvent drag = WindowDragHandler();
  imgMain = new controls::TstySkinForm(this);
  imgMain->SetParent(this);
  imgMain->SetBounds(0, 0, 640, 480);
  imgMain->OnMouseDown = drag;

  imgSoftName = new TImage(this);
  imgSoftName->SetParent(this);
  imgSoftName->SetBounds(16, 5, 300, 28);
  imgSoftName->SetTransparent(true);
  imgSoftName->OnMouseDown = drag;
  lblMainTitle = Label(this, this, 18, 9, 300, 20, 11, clWhite);
  lblMainTitle->Font()->SetStyle({fsBold});
  lblMainTitle->OnMouseDown = drag;
  ImagMotionDetection = new TImage(this);
  ImagMotionDetection->SetParent(this);
  ImagMotionDetection->SetBounds(0, 0, 32, 24);
  ImagMotionDetection->SetVisible(false);
}

// The start page: one big button per mode, each with its name below.
void TfrmMain::BuildHomePage() {
  const TMouseEvent drag = WindowDragHandler();
  pnlHome = Panel(this, this, 0, 38, 640, 442);
  pnlHome->OnMouseDown = drag;
  lblWhatToDo = Label(this, pnlHome, 40, 40, 560, 30, 16, clWhite);
  lblWhatToDo->Font()->SetStyle({fsBold});
  lblExplain = Label(this, pnlHome, 40, kExplainTop, 560, 24, 11, TColor(0x00FFE8C8));
  lblExplain->SetAlignment(taCenter);
  lblExplain->OnMouseDown = drag;
  btnDV = MainSkinButton(this, pnlHome, "btnDV", 28, 120, kBigW, kBigH);
  btnTV = MainSkinButton(this, pnlHome, "btnTV", 28 + kHomePitch, 120, kBigW, kBigH);
  btnOD = MainSkinButton(this, pnlHome, "btnOD", 28 + 2 * kHomePitch, 120, kBigW, kBigH);
  btnBF = MainSkinButton(this, pnlHome, "btnBF", 28 + 3 * kHomePitch, 120, kBigW, kBigH);
  btnDV->SetAction(ActionDVCapture);
  btnTV->SetAction(ActionTVTunerCapture);
  btnOD->SetAction(ActionOtherDeviceCapture);
  btnBF->SetAction(ActionFileBrowse);
  int column = 0;
  for (THomeCaption** name : {&lblHomeDV, &lblHomeTV, &lblHomeOD, &lblHomeBF}) {
    auto* l = new THomeCaption(this);
    l->SetParent(pnlHome);
    l->SetAutoSize(false);
    l->SetBounds(28 + kHomePitch * column++, kHomeCaptionTop, kBigW, kHomeCaptionH);
    l->SetTransparent(true);
    l->Font()->SetName("Arial");
    l->Font()->SetSize(10);
    l->Font()->SetColor(clWhite);
    l->SetAlignment(taCenter);
    l->SetWordWrap(true);
    *name = l;
  }
  for (TPbButton* b : {btnDV, btnTV, btnOD, btnBF}) {
    b->OnMouseEnter = [this](TObject* s) { btnDVMouseEnter(s); };
    b->OnMouseExit = [this](TObject* s) { btnDVMouseExit(s); };
  }
}

// A name keeps its button's width while every word fits it, and takes
// the gap beside the button when one does not; it grows downward by the
// lines it wraps onto, and the status line moves down clear of the
// tallest.
void TfrmMain::FitHomeCaptions() {
  const std::pair<THomeCaption*, TPbButton*> columns[] = {
      {lblHomeDV, btnDV}, {lblHomeTV, btnTV}, {lblHomeOD, btnOD}, {lblHomeBF, btnBF}};
  int lowest = 0;
  for (auto [caption, button] : columns) {
    const int width = caption->WidestWord() > kBigW ? kHomePitch - kHomeCaptionGap : kBigW;
    const int height = std::max(kHomeCaptionH, caption->LinesHeight(width));
    caption->SetBounds(button->Left() - (width - kBigW) / 2, kHomeCaptionTop, width, height);
    lowest = std::max(lowest, kHomeCaptionTop + height);
  }
  lblExplain->SetTop(std::max(kExplainTop, lowest + kExplainGap));
}

// The working area the four modes share: the album column on the left, the
// video with each mode's command panel below it on the right.
void TfrmMain::BuildModeArea() {
  pnlDV = Panel(this, this, 10, 86, 620, 386);
  pnlDV->OnMouseDown = WindowDragHandler();
  BuildAlbumColumn();
  BuildVideoPanel();
  BuildCaptureCommandPanels();
  BuildPlayerCommandPanel();
}

// The album list with its commands, the thumbnail viewer's place and the
// filter buttons under it.
void TfrmMain::BuildAlbumColumn() {
  const TMouseEvent drag = WindowDragHandler();
  pnlPathCommand = Panel(this, pnlDV, 0, 0, 216, 58);
  pnlPathCommand->OnMouseDown = drag;
  cmbPath = new controls::TstyComboBox(this);
  cmbPath->SetParent(pnlPathCommand);
  cmbPath->SetStyle(csDropDownList);
  cmbPath->SetBounds(6, 5, 204, 22);
  btnNewPath = MainSkinButton(this, pnlPathCommand, "btnNewPath", 6, 31, kPathW, kPathH);
  btnSelectPath = MainSkinButton(this, pnlPathCommand, "btnSelectPath", 6, 31, kPathW, kPathH);
  btnRenamePath = MainSkinButton(this, pnlPathCommand, "btnRenamePath", 58, 31, kPathW, kPathH);
  btnDeletePath = MainSkinButton(this, pnlPathCommand, "btnDeletePath", 110, 31, kPathW, kPathH);
  pnlViewerPlace = Panel(this, pnlDV, 0, 60, 216, 288);
  pnlViewerPlace->OnMouseDown = drag;
  pnlBrowseCommand = Panel(this, pnlDV, 0, 352, 216, 34);
  pnlBrowseCommand->OnMouseDown = drag;
  btnShowAll = MainSkinButton(this, pnlBrowseCommand, "btnShowAll", 2, 2, kFilterW, kFilterH);
  btnShowImage = MainSkinButton(this, pnlBrowseCommand, "btnShowImage", 73, 2, kFilterW, kFilterH);
  btnShowVideo = MainSkinButton(this, pnlBrowseCommand, "btnShowVideo", 144, 2, kFilterW, kFilterH);
  // The captions start with blanks that leave room for the icon.
  for (TPbButton* b : {btnShowAll, btnShowImage, btnShowVideo}) {
    b->SetTextAlign(controls::taCustom);
    b->SetTextX(b == btnShowAll ? 11 : 2);
    b->SetTextY(8);
  }
}

// The capture component in its black panel: the preview, the recording's
// picture and the player all show there.
void TfrmMain::BuildVideoPanel() {
  // The user's events bound here are held while a recording starts or
  // stops: HoldUserEventsWhileRecordingToggles (MainUnit.cpp) decides which.
  const TMouseEvent drag = WindowDragHandler();
  pnlWorkSpace = Panel(this, pnlDV, 222, 0, 398, 386);
  pnlWorkSpace->OnMouseDown = drag;
  pnlImage = Panel(this, pnlWorkSpace, 0, 0, 398, 300);
  pnlImage->SetTransparent(false);
  pnlImage->SetColor(clBlack);
  pnlImage->OnMouseDown = drag;
  VidCap = new capture::TVidCap(this);
  // Its name names its capture file ("VidCap.rec"); without one the file
  // would be hidden.
  VidCap->SetName("VidCap");
  VidCap->SetParent(pnlImage);
  VidCap->SetAlign(alClient);
  VidCap->SetAutoStartPreview(false);
  VidCap->SetAutoStartPlayer(true);
  VidCap->SetNotificationMethod(capture::nm_Timer);
  VidCap->SetNotificationSleepTime(-1);
  VidCap->SetJPEGQuality(100);
  VidCap->OnDblClick = [this](TObject* s) { VidCapDblClick(s); };
  VidCap->SetOnFrameOverlayUsingDC(
      [this](TObject* s, const capture::TFrameInfo& info, win::HDC dc) { VidCapFrameOverlayUsingDC(s, info, dc); });
}

// The command panels of the three capture modes, in one place under the
// video: settings, start and snapshot, with the tape commands and their
// hint in the DV mode and the motion alarm in the other-device mode.
void TfrmMain::BuildCaptureCommandPanels() {
  // The user's events bound here are held while a recording starts or
  // stops: HoldUserEventsWhileRecordingToggles (MainUnit.cpp) decides which.
  const TMouseEvent drag = WindowDragHandler();
  const int kMotionW = 398 - 4 - 3 * (kCmdW + 2);
  pnlDVCommand = MainCommandPanel(this, pnlWorkSpace, "pnlDVCommand", drag);
  MainCommandRow(this, pnlDVCommand,
                 {{&btnDVCaptureSetting, "btnDVCaptureSetting"},
                  {&btnDVCommand, "btnDVCommand"},
                  {&btnDVStart, "btnDVStart"},
                  {&btnDVShotFrame, "btnDVShotFrame"}});
  lblDVPlayHint = Label(this, pnlDVCommand, 6, 2 + kCmdH + 4, 398 - 12, 82 - kCmdH - 10, 8, TColor(0x00FFE8C8));
  lblDVPlayHint->SetName("lblDVPlayHint");
  lblDVPlayHint->SetWordWrap(true);
  pnlTVCommand = MainCommandPanel(this, pnlWorkSpace, "pnlTVCommand", drag);
  MainCommandRow(this, pnlTVCommand,
                 {{&btnTVCaptureSetting, "btnTVCaptureSetting"},
                  {&btnTVStart, "btnTVStart"},
                  {&btnTVShotFrame, "btnTVShotFrame"}});
  pnlODCommand = MainCommandPanel(this, pnlWorkSpace, "pnlODCommand", drag);
  MainCommandRow(this, pnlODCommand,
                 {{&btnODCaptureSetting, "btnODCaptureSetting"},
                  {&btnODStart, "btnODStart"},
                  {&btnODShotFrame, "btnODShotFrame"}});
  btnMotinoDetectionSetting =
      MainSkinButton(this, pnlODCommand, "btnMotinoDetectionSetting", 2 + 3 * (kCmdW + 2), 2, kMotionW, kCmdH);
  MainCaptionUnderIcon(btnMotinoDetectionSetting);
  cekBoxMotionDetection = new controls::TFcCheckBox(this);
  cekBoxMotionDetection->SetParent(pnlODCommand);
  cekBoxMotionDetection->SetBounds(6, 54, 200, 20);
  cekBoxMotionDetection->Font()->SetColor(clWhite);
  cekBoxMotionDetection->SetColor(TColor(0x00271D14));
  cekBoxMotionDetection->OnClick = [this](TObject* s) { cekBoxMotionDetectionClick(s); };
  for (TPbButton* b : {btnDVShotFrame, btnTVShotFrame, btnODShotFrame}) b->SetAction(actShotFrame);
}

// The browser's player: the position bar, then the transport buttons and
// the snapshot of the frame shown.
void TfrmMain::BuildPlayerCommandPanel() {
  pnlBFCommand = MainCommandPanel(this, pnlWorkSpace, "pnlBFCommand", WindowDragHandler());
  trkPlayProccess = new TTrackBar(this);
  trkPlayProccess->SetParent(pnlBFCommand);
  trkPlayProccess->SetBounds(2, 0, 394, 28);
  VidCap->SetPlayerTrackBar(trkPlayProccess);
  VidCap->SetBackgroundColor(clBlack);
  VidCap->SetColor(clBlack);
  int x = 2;
  for (auto [field, name] : MainButtonList{{&btnHead, "btnHead"},
                                           {&btnRewinds, "btnRewinds"},
                                           {&btnBack, "btnBack"},
                                           {&btnPlay, "btnPlay"},
                                           {&btnPause, "btnPause"},
                                           {&btnStop, "btnStop"},
                                           {&btnFastForwards, "btnFastForwards"},
                                           {&btnEnd, "btnEnd"},
                                           {&btnBFShotFrame, "btnBFShotFrame"}}) {
    *field = MainSkinButton(this, pnlBFCommand, name, x, 34, kPlayerW, kPlayerH);
    x += kPlayerW + 4;
  }

  // The snapshot of the player row carries its caption beside the icon.
  btnBFShotFrame->SetWidth(kPlayerShotW);
  btnBFShotFrame->SetTextAlign(controls::taCustom);
  btnBFShotFrame->SetTextX(26);
  btnBFShotFrame->SetTextY(10);
}

// The window's own buttons in the title bar, then the toolbar under it.
void TfrmMain::BuildToolbar() {
  // The user's events bound here are held while a recording starts or
  // stops: HoldUserEventsWhileRecordingToggles (MainUnit.cpp) decides which.
  btnMin = MainSkinButton(this, this, "btnMin", 572, 5, 30, 24);
  btnClose = MainSkinButton(this, this, "btnClose", 604, 5, 30, 24);
  btnMin->OnClick = [this](TObject* s) { btnMinClick(s); };
  btnClose->SetAction(ActionClose);
  int x = 10;
  for (auto [field, name] : MainButtonList{{&btnHome, "btnHome"},
                                           {&btnEmail, "btnEmail"},
                                           {&btnSetting, "btnSetting"},
                                           {&btnDeviceSetting, "btnDeviceSetting"},
                                           {&btnFullScreen, "btnFullScreen"},
                                           {&btnConnect, "btnConnect"},
                                           {&btnHelp, "btnHelp"}}) {
    *field = MainSkinButton(this, this, name, x, 38, kToolW, kToolH);
    MainCaptionUnderIcon(*field);
    x += kToolW + 2;
  }
  btnHome->SetAction(ActionHome);
  btnEmail->SetAction(ActionEmail);
  btnSetting->SetAction(ActionSettings);
  btnDeviceSetting->SetAction(ActionDeviceSettings);
  btnFullScreen->SetAction(ActionFullScreen);
  btnConnect->SetAction(ActionDisconnect);
  btnHelp->OnClick = [this](TObject* s) { btnHelpClick(s); };
}

void TfrmMain::BuildMenus() {
  // The user's events bound here are held while a recording starts or
  // stops: HoldUserEventsWhileRecordingToggles (MainUnit.cpp) decides which.
  auto item = [this](TMenuItem* parent, const char* name, TBasicAction* action = nullptr) {
    auto* m = new TMenuItem(this);
    m->SetName(name);
    if (action) m->SetAction(action);
    parent->Add(m);
    return m;
  };
  auto line = [this](TMenuItem* parent) {
    auto* m = new TMenuItem(this);
    m->SetCaption("-");
    parent->Add(m);
  };
  PopupMenuNavigate = new TPopupMenu(this);
  mniDV = item(PopupMenuNavigate->Items(), "mniDV", ActionDVCapture);
  mniTV = item(PopupMenuNavigate->Items(), "mniTV", ActionTVTunerCapture);
  mniOD = item(PopupMenuNavigate->Items(), "mniOD", ActionOtherDeviceCapture);
  mniBF = item(PopupMenuNavigate->Items(), "mniBF", ActionFileBrowse);

  mnuDVCommand = new TPopupMenu(this);
  static const char* const kDVNames[16] = {
      "mniDVPlay",         "mniStop",           "mniFreeze",         "mniThaw",          "mniFf",      "mniRew",
      "mniRecord",         "mniRecordFreeze",   "mniRecordStrobe",   "mniStepFwd",       "mniStepRev", "mniModeShuttle",
      "mniPlayFastestFwd", "mniPlaySlowestFwd", "mniPlayFastestRev", "mniPlaySlowestRev"};
  for (int i = 0; i < 16; ++i) {
    mniDVCommands[i] = item(mnuDVCommand->Items(), kDVNames[i]);
    mniDVCommands[i]->SetTag(i);
  }

  mnuFile = new TPopupMenu(this);
  mniFile_Open = item(mnuFile->Items(), "mniFile_Open", ActionOpen);
  mniFile_Copy = item(mnuFile->Items(), "mniFile_Copy", ActionCopy);
  mniFile_Cut = item(mnuFile->Items(), "mniFile_Cut");
  mniFile_Cut->SetVisible(false);
  mniFile_Delete = item(mnuFile->Items(), "mniFile_Delete", ActionDelete);
  mniFile_Rename = item(mnuFile->Items(), "mniFile_Rename", ActionRename);
  mniFile_Play = item(mnuFile->Items(), "mniFile_Play", ActionPlay);
  line(mnuFile->Items());
  mniFile_Refresh = item(mnuFile->Items(), "mniFile_Refresh", ActionRefresh);

  mnuSelectDeviceType = new TPopupMenu(this);
  mniSelect_DV = item(mnuSelectDeviceType->Items(), "mniSelect_DV");
  mniSelect_TV = item(mnuSelectDeviceType->Items(), "mniSelect_TV");
  mniSelect_OD = item(mnuSelectDeviceType->Items(), "mniSelect_OD");

  mnuHelp = new TPopupMenu(this);
  mniHelp = item(mnuHelp->Items(), "mniHelp");
  mniHelp->SetShortCut(ShortCut(win::VK_F1, {}));
  mniHelp->OnClick = [this](TObject* s) { ActionHelpExecute(s); };
  line(mnuHelp->Items());
  mnuLanguage = item(mnuHelp->Items(), "mnuLanguage");
  line(mnuHelp->Items());
  mniOnlineResources = item(mnuHelp->Items(), "mniOnlineResources");
  mniOnlineResources->OnClick = [this](TObject* s) { mniOnlineResourcesClick(s); };
  mniContactTechnicalSupport = item(mnuHelp->Items(), "mniContactTechnicalSupport");
  mniContactTechnicalSupport->OnClick = [this](TObject* s) { mniContactTechnicalSupportClick(s); };
  line(mnuHelp->Items());
  mniAbout = item(mnuHelp->Items(), "mniAbout");
  mniAbout->OnClick = [this](TObject* s) { mniAboutClick(s); };
}

void TfrmMain::BuildTimers() {
  auto timer = [this](const char* name, uint32_t interval) {
    auto* t = new TTimer(this);
    t->SetName(name);
    t->SetEnabled(false);
    t->SetInterval(interval);
    return t;
  };
  TimerShowControls = timer("TimerShowControls", 500);
  TimerShowControls->OnTimer = [this](TObject* s) { TimerShowControlsTimer(s); };
  tmrPlayMediaFiles = timer("tmrPlayMediaFiles", 1000);
  tmrAutoShotFrame = timer("tmrAutoShotFrame", 10000);
  timerAlarmDelay = timer("timerAlarmDelay", 10);
  timerFreeSpaceDetection = timer("timerFreeSpaceDetection", 1000);
  timerStopRecord = timer("timerStopRecord", 2000);
  timerStartRecordVideo = timer("timerStartRecordVideo", 1);
  timerSendEmail = timer("timerSendEmail", 20000);
  timerSavePicture = timer("timerSavePicture", 2000);
  timerFTPUpload = timer("timerFTPUpload", 2000);
}

// The four state pictures of every picture button: skin/<button>.png for
// the normal face and <button>_hover, _down and _disabled for the others.
// Buttons of one meaning share a picture name. A picture that is missing
// or does not load leaves that state without a picture.
void TfrmMain::LoadButtonPictures() {
  const std::pair<TPbButton*, const char*> faces[] = {
      {btnDV, "btnDV"},
      {btnTV, "btnTV"},
      {btnOD, "btnOD"},
      {btnBF, "btnBF"},
      {btnNewPath, "btnNewPath"},
      {btnSelectPath, "btnSelectPath"},
      {btnRenamePath, "btnRenamePath"},
      {btnDeletePath, "btnDeletePath"},
      {btnShowAll, "btnShowAll"},
      {btnShowImage, "btnShowImage"},
      {btnShowVideo, "btnShowVideo"},
      {btnDVCaptureSetting, "btnCaptureSetting"},
      {btnTVCaptureSetting, "btnCaptureSetting"},
      {btnODCaptureSetting, "btnCaptureSetting"},
      {btnDVCommand, "btnDVCommand"},
      {btnDVStart, "btnStart"},
      {btnTVStart, "btnStart"},
      {btnODStart, "btnStart"},
      {btnDVShotFrame, "btnShotFrame"},
      {btnTVShotFrame, "btnShotFrame"},
      {btnODShotFrame, "btnShotFrame"},
      {btnMotinoDetectionSetting, "btnMotionSetting"},
      {btnHead, "btnHead"},
      {btnBack, "btnBack"},
      {btnPause, "btnPause"},
      {btnPlay, "btnPlay"},
      {btnStop, "btnStop"},
      {btnRewinds, "btnRewinds"},
      {btnFastForwards, "btnFastForwards"},
      {btnEnd, "btnEnd"},
      {btnBFShotFrame, "btnBFShotFrame"},
      {btnHome, "btnHome"},
      {btnEmail, "btnEmail"},
      {btnSetting, "btnSetting"},
      {btnDeviceSetting, "btnDeviceSetting"},
      {btnFullScreen, "btnFullScreen"},
      {btnConnect, "btnConnect"},
      {btnHelp, "btnHelp"},
      {btnMin, "btnMin"},
      {btnClose, "btnClose"},
  };
  const std::pair<const char*, void (TPbButton::*)(TPicture*)> states[] = {
      {"", &TPbButton::SetPicNormal},
      {"_hover", &TPbButton::SetPicMouseHover},
      {"_down", &TPbButton::SetPicMouseDown},
      {"_disabled", &TPbButton::SetPicDisabled},
  };
  for (const auto& [b, face] : faces) {
    for (const auto& [suffix, set] : states) {
      TPicture picture;
      try {
        picture.LoadFromFile(SkinFolder + face + suffix + ".png");
      } catch (const std::exception&) {
        NoteBadSkinFile(SkinFolder + face + suffix + ".png");
        continue;
      }
      (b->*set)(&picture);
    }
  }
  // The record buttons change face with the recording: both sets are kept.
  for (auto [set, face] : {std::pair{&startFaces_, "btnStart"}, std::pair{&stopFaces_, "btnStopRecording"}}) {
    for (size_t i = 0; i < std::size(states); ++i) {
      const String file = SkinFolder + face + states[i].first + ".png";
      auto picture = std::make_unique<TPicture>();
      try {
        picture->LoadFromFile(file);
      } catch (const std::exception&) {
        if (set == &stopFaces_) NoteBadSkinFile(file);  // the start faces were noted above
        picture.reset();
      }
      (*set)[i] = std::move(picture);
    }
  }
}

// A face missing from the skin leaves the one the button has.
void TfrmMain::ShowRecordFaces(TPbButton* button, bool stopping) {
  const auto& faces = stopping ? stopFaces_ : startFaces_;
  if (faces[0]) button->SetPicNormal(faces[0].get());
  if (faces[1]) button->SetPicMouseHover(faces[1].get());
  if (faces[2]) button->SetPicMouseDown(faces[2].get());
  if (faces[3]) button->SetPicDisabled(faces[3].get());
}

// The window's background and outline. A picture that cannot be read
// leaves the one shown before (or none) and the window still opens.
void TfrmMain::LoadSkinPicture(const String& fileName) {
  try {
    if (imgMain->Glyph()->Empty()) {
      TBitmap glyph;
      glyph.LoadFromFile(SkinFolder + fileName);
      imgMain->SetGlyph(&glyph);
    } else {
      // As the skin control expects: a new picture in the glyph it holds,
      // without building the outline again.
      imgMain->Glyph()->LoadFromFile(SkinFolder + fileName);
    }
  } catch (const std::exception&) {
    NoteBadSkinFile(SkinFolder + fileName);
  }
  imgMain->Invalidate();
}

}  // namespace app
