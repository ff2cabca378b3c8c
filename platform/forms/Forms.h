#pragma once
// Forms, the application object and the screen: top-level windows with
// their border, position and transparency settings, closing and modal
// showing, the message loop with idle handlers and the default exception
// handler, and what the program asks about the display.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/forms/ScrollBars.h"
#include "platform/win/Messages.h"

namespace forms {

class TMainMenu;
class TMenuItem;
class TFormMenuBar;
class TCustomForm;

// One of a form's own scroll bars (the window's WS_HSCROLL/WS_VSCROLL
// bar). Range is the extent of the form's content along the bar; with the
// form's AutoScroll it follows the controls (the farthest right or bottom
// edge of the unaligned controls anchored to the left or top and of those
// aligned to that side, plus the widths or heights of the controls aligned
// to the far side, plus Margin); setting Range by hand switches AutoScroll
// off. The bar shows while it is Visible and Range exceeds the client
// size; Position (0 up to Range less the client size) scrolls the form's
// controls by moving them. A line is Increment pixels, a page nine tenths
// of the client size; a Smooth bar's line is a tenth of its page.
// Tracking scrolls while the thumb is dragged, not only when it is let go.
class TControlScrollBar : public TPersistent {
public:
  TControlScrollBar(TCustomForm* control, TScrollBarKind kind) : control_(control), kind_(kind) {}
  TScrollBarKind Kind() const { return kind_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  int Range() const { return range_; }
  void SetRange(int v);
  int Position() const { return position_; }
  void SetPosition(int v);
  // The position the window's bar shows.
  int ScrollPos() const { return IsScrollBarVisible() ? position_ : 0; }
  int Increment() const { return increment_; }
  // 1 to 32767.
  void SetIncrement(int v);
  bool Smooth() const { return smooth_; }
  void SetSmooth(bool v);
  int Margin() const { return margin_; }
  void SetMargin(int v);
  bool Tracking() const { return tracking_; }
  void SetTracking(bool v) { tracking_ = v; }
  // Whether the window shows the bar.
  bool IsScrollBarVisible() const;
  void Assign(TPersistent* source) override;

private:
  friend class TCustomForm;
  // The client size along the bar.
  int ControlSize() const;
  void CalcAutoRange();
  // Sets the range without touching AutoScroll.
  void DoSetRange(int v);
  // Hands range, page and position to the window's bar.
  void Update();
  void ScrollMessage(win::WPARAM wParam);
  int ThumbPosition(win::WPARAM wParam) const;

  TCustomForm* control_;
  TScrollBarKind kind_;
  bool visible_ = true;
  int range_ = 0;
  int calcRange_ = 0;
  int position_ = 0;
  int increment_ = 8;
  int pageIncrement_ = 80;
  bool smooth_ = false;
  int margin_ = 0;
  bool tracking_ = false;
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = SetOf<TBorderIcon>;
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
using TFormState = SetOf<TFormStateItem>;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TShortCutEvent = std::function<void(TMessage& Msg, bool& Handled)>;

class TCustomForm : public TWinControl {
public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  void BeforeDestruction() override;

  // Runs OnCreate once, after the constructors of the derived form have
  // built its controls. CreateForm calls it; Show and ShowModal call it for
  // forms created otherwise.
  void AfterConstruction();

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle style);
  // A form that only informs (a progress or hint window) shows and comes
  // to the front without becoming the active window: the window the user
  // types into keeps the keyboard.
  bool ShowWithoutActivation() const { return showWithoutActivation_; }
  void SetShowWithoutActivation(bool v) { showWithoutActivation_ = v; }
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState state);
  // An empty margin inside the client area that aligned controls keep clear of.
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int width);
  // With AutoScroll the form's own scroll bars follow its controls; off,
  // their ranges are 0 unless set by hand.
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool v);
  TControlScrollBar* HorzScrollBar() const { return horzScrollBar_.get(); }
  TControlScrollBar* VertScrollBar() const { return vertScrollBar_.get(); }
  // Moves every control of the form by (dx, dy).
  void ScrollBy(int dx, int dy);
  // Shows, hides and sets the form's own bars from their settings.
  void UpdateScrollBars();
  // The client area grows or shrinks to hold the visible children.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool v) { keyPreview_ = v; }
  // While this form is the active one, its help comes from this file
  // instead of the application's (empty: the application's).
  const String& HelpFile() const { return helpFile_; }
  void SetHelpFile(const String& file) { helpFile_ = file; }

  // Pixels of the key colour show what is behind the form.
  bool TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(bool v);
  TColor TransparentColorValue() const { return transparentColorValue_; }
  void SetTransparentColorValue(TColor c);
  bool AlphaBlend() const { return alphaBlend_; }
  void SetAlphaBlend(bool v);
  uint8_t AlphaBlendValue() const { return alphaBlendValue_; }
  void SetAlphaBlendValue(uint8_t v);

  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  // The windowed control that has the focus on this form.
  TWinControl* FocusedControl() const { return focusedControl_; }
  // Told by a control of this form that it got the focus; false refuses.
  bool SetFocusedControl(TWinControl* control);
  void FocusControl(TWinControl* control);
  bool Active() const { return active_; }

  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  TFormState FormState() const { return formState_; }

  // The screen density (pixels per inch) the form was laid out at. When a
  // Scaled form finishes loading at another density than the screen's, its
  // client size, its controls' bounds and the pixel heights of the fonts
  // it and its controls hold are scaled by screen / designed density, and
  // the density becomes the screen's. A form that is not Scaled keeps its
  // pixels (a frame of pictures drawn pixel for pixel).
  bool Scaled() const { return scaled_; }
  void SetScaled(bool v) { scaled_ = v; }
  int PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int v) {
    if (v > 0) pixelsPerInch_ = v;
  }

  // A form of style fsMDIForm holds its documents (forms of style
  // fsMDIChild) in a client window over the client area its aligned
  // controls leave free.
  win::HWND ClientHandle() const { return clientHandle_; }
  // The active document, or null; the documents in the screen's form order.
  TCustomForm* ActiveMDIChild() const;
  int MDIChildCount() const;
  TCustomForm* MDIChildren(int index) const;

  TCanvas* Canvas() const { return canvas_.get(); }
  TIcon* Icon() const { return icon_.get(); }
  TMainMenu* Menu() const { return menu_; }
  // The form shows the menu's visible top items as a bar at the top of its
  // non-client area, under the caption; the client area is that much
  // lower. MDI children and dialogs show no bar.
  void SetMenu(TMainMenu* menu);
  // Told by its main menu that items changed: the bar is laid out and
  // drawn again. A document's change reaches its frame's bar while the
  // document is the active one (its menu shows there).
  void MenuChanged();

  void Show() override;
  void Hide() override;
  int ShowModal();
  void Close();
  bool CloseQuery();
  // Frees the form once the messages now queued have been handled.
  void Release();
  void BringToFront();

  void SetFocus() override;
  void SetClientWidth(int v) override;
  void SetClientHeight(int v) override;

  // Menu shortcuts and actions; answering true keeps the key from the
  // form's controls and OnKeyDown.
  virtual bool IsShortCut(TMessage& m);

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TShortCutEvent OnShortCut;

  void Dispatch(TMessage& message) override;
  void DefaultHandler(TMessage& message) override;

protected:
  void Loaded() override;
  void AdjustClientRect(TRect& rect) const override;
  void CreateParams(TCreateParams& params) override;
  void DestroyWnd() override;
  void CreateWnd() override;
  void PaintWindow(win::HDC dc) override;
  void AlignControls(TControl* control, TRect& rect) override;
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  virtual void Paint();
  virtual void Activate();
  virtual void Deactivate();

private:
  friend class TWinControl;
  friend class TApplication;
  friend class TControlScrollBar;
  void UpdateVisible();
  // The window follows a new border style or new border icons.
  void BorderChanged();
  void PlaceOnFirstShow();
  void ApplyLayered();
  void CloseModal();
  void CMDialogKey(TMessage& m);
  // Forgets the focused and active control when they are inside `control`.
  void ControlRemoved(TWinControl* control);
  // The frame a document lives in, or null.
  TCustomForm* MdiFrame();

  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
  TPosition position_ = poDesigned;
  TFormStyle formStyle_ = fsNormal;
  TWindowState windowState_ = wsNormal;
  int borderWidth_ = 0;
  bool autoScroll_ = false;
  std::unique_ptr<TControlScrollBar> horzScrollBar_;
  std::unique_ptr<TControlScrollBar> vertScrollBar_;
  bool updatingScrollBars_ = false;
  bool autoSize_ = false;
  bool keyPreview_ = false;
  String helpFile_;
  bool transparentColor_ = false;
  TColor transparentColorValue_ = clBlack;
  bool alphaBlend_ = false;
  uint8_t alphaBlendValue_ = 255;
  TWinControl* activeControl_ = nullptr;
  TWinControl* focusedControl_ = nullptr;
  bool active_ = false;
  TModalResult modalResult_ = mrNone;
  TFormState formState_;
  std::unique_ptr<TControlCanvas> canvas_;
  std::unique_ptr<TIcon> icon_;
  TMainMenu* menu_ = nullptr;
  std::unique_ptr<TFormMenuBar> menuBar_;
  win::HWND clientHandle_ = nullptr;
  bool created_ = false;
  bool placed_ = false;
  bool sizingToContent_ = false;
  bool showWithoutActivation_ = false;
  bool scaled_ = true;
  int pixelsPerInch_ = 96;
};

class TForm : public TCustomForm {
public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// The top items a form's menu bar shows, in order, visible or not: its
// main menu's and, on a frame, the active document's main menu's merged in
// by group index. Before the frame's first item of a group, the document's
// items of the groups after the last group handled up to that one are
// placed; a frame item of a group the document has is left out (the
// document's items of that group stand in for it); the document's items
// of groups after the frame's last come at the end. A frame without a
// main menu shows no document's menu.
std::vector<TMenuItem*> MenuBarItems(const TCustomForm* form);

// The screen rectangle of the visible item at `position` of the menu bar
// that `window` shows for `menu` (its visible items counted in the order
// above); false when it shows no such item.
bool GetMenuItemRect(win::HWND window, const TMainMenu* menu, int position, TRect& rect);

using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
using TMessageEvent = std::function<void(win::MSG& Msg, bool& Handled)>;
// A hook on the application window's messages; true when handled.
using TWindowHook = std::function<bool(TMessage& Message)>;
// Asked before help is shown, with the help command (win::HELP_CONTEXT,
// HELP_KEY, HELP_CONTENTS) and its data (the context, or the keyword's
// characters); CallHelp false keeps the help file from being opened, and
// the answer is then the request's result.
using THelpEvent = std::function<bool(uint16_t Command, intptr_t Data, bool& CallHelp)>;
// Shows a help page: its file:// address, with the topic's anchor.
using THelpViewer = std::function<void(const String& url)>;

// The help viewer (null: none, and help requests are told so). The
// program puts its desktop opener here.
void SetHelpViewer(THelpViewer viewer);
bool HelpViewerInstalled();

class TApplication : public TComponent {
public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  void Initialize();
  // Makes a form owned by the application, stores it in `reference`
  // before its OnCreate runs; the first form made is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(this);
    reference = form;
    form->AfterConstruction();
    if (!mainForm_) mainForm_ = form;
  }
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles every message waiting, without idling.
  void ProcessMessages();
  // Handles one message, or idles (and waits for one) when there is none.
  void HandleMessage();

  TCustomForm* MainForm() const { return mainForm_; }
  void SetMainForm(TCustomForm* form) { mainForm_ = form; }
  bool ShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool v) { showMainForm_ = v; }
  // The hidden application window (messages posted to the program).
  win::HWND Handle();
  // Whether that window exists yet (Handle makes it).
  bool HandleAllocated() const;
  // The program's icon: its "MAINICON" resource when it has one.
  TIcon* Icon() const { return icon_.get(); }
  const String& Title() const { return title_; }
  void SetTitle(const String& title);
  const String& ExeName() const { return exeName_; }
  bool Active() const;
  // The program's reading order, which the message dialogs take when they
  // are made; the language the program shows sets it.
  TBiDiMode BiDiMode() const { return biDiMode_; }
  void SetBiDiMode(TBiDiMode mode) { biDiMode_ = mode; }

  void Minimize();
  void Restore();
  void BringToFront();

  // Idle work: OnIdle and then every added handler; Done false from any
  // of them keeps the loop from waiting.
  TIdleEvent OnIdle;
  int AddIdleHandler(TIdleEvent handler);
  void RemoveIdleHandler(int id);

  TExceptionEvent OnException;
  TMessageEvent OnMessage;
  // Further message events (one per application-events object), after
  // OnMessage, in the order added, until one handles the message.
  int AddMessageHandler(TMessageEvent handler);
  void RemoveMessageHandler(int id);
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnMinimize;
  TNotifyEvent OnRestore;
  // Call from a catch block: EAbort is silent; others go to OnException,
  // or to ShowException.
  void HandleException(TObject* sender);
  // The default: a message box titled with the Title showing the message.
  void ShowException(const std::exception& e);
  // A message box owned by the active form (MB_ flags, ID answers).
  int MessageBox(const String& text, const String& caption, win::UINT flags = 0);

  // Help is an HTML page: a context names the element whose
  // data-help-context attribute holds its number, a keyword the element
  // with that id, and the page opens in the help viewer at that element's
  // anchor; context 0 opens the page at its top. A relative help file is
  // taken from the program's folder. A missing file, an unknown topic or
  // no viewer is told in a message box and answers false.
  const String& HelpFile() const { return helpFile_; }
  void SetHelpFile(const String& file) { helpFile_ = file; }
  // The active form's help file when it names one, else HelpFile.
  String CurrentHelpFile() const;
  bool HelpContext(THelpContext context);
  bool HelpKeyword(const String& keyword);
  bool HelpShowTableOfContents();
  bool HelpCommand(uint16_t command, intptr_t data);
  THelpEvent OnHelp;

  // Hooks see the application window's messages first, newest last.
  int HookMainWindow(TWindowHook hook);
  void UnhookMainWindow(int id);

  // A modeless dialog window of the program that is no form: the message
  // loop lets IsDialogMessageA handle its messages (and its dialog keys)
  // before they are dispatched. Null for none.
  win::HWND DialogHandle() const { return dialogHandle_; }
  void SetDialogHandle(win::HWND dialog) { dialogHandle_ = dialog; }

  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v) { showHint_ = v; }
  int HintPause() const { return hintPause_; }
  void SetHintPause(int ms) { hintPause_ = ms; }
  int HintShortPause() const { return hintShortPause_; }
  void SetHintShortPause(int ms) { hintShortPause_ = ms; }
  int HintHidePause() const { return hintHidePause_; }
  void SetHintHidePause(int ms) { hintHidePause_ = ms; }
  TColor HintColor() const { return hintColor_; }
  void SetHintColor(TColor c) { hintColor_ = c; }
  // A control linked to an action with a shortcut shows "hint (shortcut)".
  bool HintShortCuts() const { return hintShortCuts_; }
  void SetHintShortCuts(bool v) { hintShortCuts_ = v; }
  // The long part of the hint of the control under the mouse. A new hint
  // goes to OnHint, or, without one, travels in a hint action to whichever
  // component of the active or main form shows hints (ExecuteAction).
  const String& Hint() const { return hint_; }
  void SetHint(const String& hint);
  TNotifyEvent OnHint;
  // Hints: HintPause after the mouse settles on a control with ShowHint
  // and a hint, the control gets CM_HINTSHOW (non-zero refuses), then
  // OnShowHint, then the hint window shows for the HideTimeout.
  using TShowHintEvent = std::function<void(String& HintStr, bool& CanShow, THintInfo& HintInfo)>;
  TShowHintEvent OnShowHint;
  // Where the hint window plugs in: shown with the final hint record,
  // hidden when the time is up or the mouse moves on.
  std::function<void(const THintInfo& info)> ShowHintWindow;
  std::function<void()> HideHintWindow;
  bool HintShowing() const { return hintShowing_; }
  // Hides the hint; none comes back until the mouse moves to another
  // control.
  void CancelHint();
  // Told by the controls when the mouse moves to another control.
  void MouseControlChanged(TControl* control);

private:
  friend class TCustomForm;
  bool ProcessMessage(win::MSG& msg);
  void Idle();
  void ActivateChanged(bool active);
  void ActivateHint();
  void HideHint();
  void StartHintTimer(int ms);
  void StopHintTimer();
  static win::LRESULT AppWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  bool ShowHelpTopic(uint16_t command, THelpContext context, const String& keyword);
  // CM_ACTIONEXECUTE: the active form's components, then the main form's.
  bool DispatchActionExecute(TBasicAction* action);

  TCustomForm* mainForm_ = nullptr;
  bool showMainForm_ = true;
  bool terminated_ = false;
  bool appActive_ = false;
  win::HWND handle_ = nullptr;
  win::HWND dialogHandle_ = nullptr;
  std::unique_ptr<TIcon> icon_;
  String title_;
  TBiDiMode biDiMode_ = bdLeftToRight;
  String exeName_;
  String helpFile_;
  std::vector<std::pair<int, TIdleEvent>> idleHandlers_;
  int nextIdleId_ = 1;
  std::vector<std::pair<int, TMessageEvent>> messageHandlers_;
  int nextMessageHandlerId_ = 1;
  std::vector<std::pair<int, TWindowHook>> hooks_;
  int nextHookId_ = 1;
  bool showHint_ = true;
  int hintPause_ = 500;
  int hintShortPause_ = 50;
  int hintHidePause_ = 2500;
  TColor hintColor_ = clInfoBk;
  bool hintShortCuts_ = true;
  String hint_;
  TControl* hintControl_ = nullptr;
  bool hintShowing_ = false;
  bool hintTimer_ = false;
};

class TMonitor {
public:
  win::HMONITOR Handle() const { return handle_; }
  int MonitorNum() const { return num_; }
  TRect BoundsRect() const { return bounds_; }
  TRect WorkareaRect() const { return work_; }
  int Left() const { return bounds_.left; }
  int Top() const { return bounds_.top; }
  int Width() const { return bounds_.right - bounds_.left; }
  int Height() const { return bounds_.bottom - bounds_.top; }
  bool Primary() const { return num_ == 0; }

private:
  friend class TScreen;
  win::HMONITOR handle_{};
  int num_ = 0;
  TRect bounds_{};
  TRect work_{};
};

class TScreen : public TComponent {
public:
  explicit TScreen(TComponent* owner);
  ~TScreen() override;

  // crDefault lets every control show its own cursor.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  // Shows the screen's cursor again, or with crDefault the one the window
  // under the pointer asks for (after something else set the shape).
  void RestoreCursor();
  // The cursor handle for a cursor number: the standard ones built in,
  // others registered with SetCursors.
  win::HCURSOR Cursors(TCursor index) const;
  void SetCursors(TCursor index, win::HCURSOR cursor);

  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* Forms(int index) const;
  TCustomForm* ActiveForm() const { return activeForm_; }
  TWinControl* ActiveControl() const { return activeForm_ ? activeForm_->ActiveControl() : nullptr; }

  int Width() const;
  int Height() const;
  int MonitorCount() const;
  TMonitor Monitors(int index) const;
  TMonitor MonitorFromWindow(win::HWND hwnd) const;
  // The primary monitor's work area.
  TRect WorkAreaRect() const;
  int WorkAreaLeft() const { return WorkAreaRect().left; }
  int WorkAreaTop() const { return WorkAreaRect().top; }
  int WorkAreaWidth() const { return WorkAreaRect().right - WorkAreaRect().left; }
  int WorkAreaHeight() const { return WorkAreaRect().bottom - WorkAreaRect().top; }
  TFont* HintFont() const;
  TFont* MenuFont() const;
  // The logical density of the screen (LOGPIXELSY of its device context).
  int PixelsPerInch() const;

  TNotifyEvent OnActiveFormChange;

private:
  friend class TCustomForm;
  void AddForm(TCustomForm* form);
  void RemoveForm(TCustomForm* form);
  void SetActiveForm(TCustomForm* form);

  TCursor cursor_ = crDefault;
  std::map<TCursor, win::HCURSOR> cursors_;
  std::vector<TCustomForm*> forms_;
  TCustomForm* activeForm_ = nullptr;
  mutable std::unique_ptr<TFont> hintFont_;
  mutable std::unique_ptr<TFont> menuFont_;
};

// The program's application object and screen, made at start-up.
extern TApplication* Application;
extern TScreen* Screen;

}  // namespace forms
