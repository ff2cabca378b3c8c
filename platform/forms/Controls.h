#pragma once
// Controls: the visual components. TControl carries bounds, alignment,
// colour, font, text and the mouse events and is painted by its parent
// (TGraphicControl); TWinControl owns a window of its own, created on
// demand, whose messages reach the replaceable WindowProc, then WndProc,
// then Dispatch to the message handlers, and last DefaultHandler (the
// window class's own procedure).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/forms/Components.h"
#include "platform/forms/ControlMessages.h"
#include "platform/forms/Graphics.h"
#include "platform/win/Messages.h"
#include "platform/win/Types.h"
#include "platform/win/Window.h"

namespace forms {

class TWinControl;
class TCustomForm;
class TPopupMenu;
class TBasicAction;
class TActionLink;

struct TMessage {
  win::UINT Msg = 0;
  win::WPARAM WParam = 0;
  win::LPARAM LParam = 0;
  win::LRESULT Result = 0;
};
using TWndMethod = std::function<void(TMessage& message)>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = SetOf<TAnchorKind>;

enum TControlStyleItem {
  csAcceptsControls,
  csCaptureMouse,
  csDesignInteractive,
  csClickEvents,
  csFramed,
  csSetCaption,
  csOpaque,
  csDoubleClicks,
  csFixedWidth,
  csFixedHeight,
  csNoDesignVisible,
  csReplicatable,
  csNoStdEvents,
  csDisplayDragImage,
  csReflector,
  csActionClient,
  csMenuEvents,
  csNeedsBorderPaint,
  csParentBackground
};
using TControlStyle = SetOf<TControlStyleItem>;

enum TControlStateItem {
  csLButtonDown,
  csClicked,
  csPalette,
  csReadingState,
  csAlignmentNeeded,
  csFocusing,
  csCreating,
  csPaintCopy,
  csCustomPaint,
  csDestroyingHandle,
  csDocking
};
using TControlState = SetOf<TControlStateItem>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = SetOf<TShiftStateItem>;

using TCursor = int16_t;
// clang-format off
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
    crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
    crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17,
    crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21, crSizeAll = -22, crSize = -22;
// clang-format on

using TModalResult = int;
using THelpContext = int32_t;
enum TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
enum THelpType { htKeyword, htContext };
enum TImeMode {
  imDisable,
  imClose,
  imOpen,
  imDontCare,
  imSAlpha,
  imAlpha,
  imHira,
  imSKata,
  imKata,
  imChinese,
  imSHanguel,
  imHanguel
};
// clang-format off
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;
// clang-format on

// What an owner-drawn item or button is like as it is drawn.
enum TCustomDrawStateItem {
  cdsSelected,
  cdsGrayed,
  cdsDisabled,
  cdsChecked,
  cdsFocused,
  cdsDefault,
  cdsHot,
  cdsMarked,
  cdsIndeterminate
};
using TCustomDrawState = SetOf<TCustomDrawStateItem>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
// WheelDelta in WHEEL_DELTA steps (120 a notch, positive away from the
// user); MousePos in screen coordinates.
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
// MousePos is in client coordinates, (-1, -1) when the keyboard asked.
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

// Dragging one control onto another. In automatic mode a left press starts
// the drag; in manual mode the control's code calls BeginDrag.
enum TDragMode { dmManual, dmAutomatic };
// Where the dragged pointer is, as the control under it is asked.
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// CM_DRAG's WParam; its LParam points to a TDragRec.
enum TDragMessage { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop };
struct TDragRec {
  TPoint Pos;  // screen coordinates
  TObject* Source = nullptr;
  TObject* Target = nullptr;
};
// Source is the control being dragged; X and Y are the asked control's
// client coordinates. Accept comes in True when a handler is there.
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TStartDragEvent = std::function<void(TObject* Sender)>;
// Target is the control that took the drop, null when the drag was
// refused or cancelled; X and Y are in its client coordinates.
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;

// The shift state carried by mouse messages' wParam (plus Alt, which they
// do not carry) and by key messages' lParam.
TShiftState MouseShiftState(win::WPARAM keys);
TShiftState KeyDataToShiftState(win::LPARAM keyData);
TShiftState CurrentShiftState();

struct TCreateParams {
  String Caption;
  win::DWORD Style = 0;
  win::DWORD ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  win::HWND WndParent{};
  void* Param = nullptr;
  win::WNDCLASSA WindowClass;
  String WinClassName;
};

struct THintWindowClassInfo;
// What CM_HINTSHOW carries (LParam points to it); handlers may change it.
// HintWindowClass is the kind of hint window that shows it (HintWindow.h).
struct THintInfo {
  class TControl* HintControl = nullptr;
  const THintWindowClassInfo* HintWindowClass = nullptr;
  TPoint HintPos;
  int HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  TRect CursorRect;
  TPoint CursorPos;
  int ReshowTimeout = 0;
  int HideTimeout = 0;
  String HintStr;
  void* HintData = nullptr;
};

// The least and greatest size a control takes (0: no limit). A change
// brings the control within the new limits at once.
class TSizeConstraints : public TPersistent {
public:
  explicit TSizeConstraints(class TControl* control) : control_(control) {}
  int MinWidth() const { return minWidth_; }
  int MinHeight() const { return minHeight_; }
  int MaxWidth() const { return maxWidth_; }
  int MaxHeight() const { return maxHeight_; }
  void SetMinWidth(int v) { Set(minWidth_, v); }
  void SetMinHeight(int v) { Set(minHeight_, v); }
  void SetMaxWidth(int v) { Set(maxWidth_, v); }
  void SetMaxHeight(int v) { Set(maxHeight_, v); }
  // Brings a size within the limits.
  void Apply(int& width, int& height) const;

private:
  void Set(int& field, int v);
  class TControl* control_;
  int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
};

using TCanResizeEvent = std::function<void(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize)>;
using TConstrainedResizeEvent =
    std::function<void(TObject* Sender, int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight)>;

class TControl : public TComponent {
public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  // The form the control sits on (walking up the parents), or null.
  TCustomForm* GetParentForm() const;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  TSizeConstraints* Constraints();
  bool HasConstraints() const { return constraints_ != nullptr; }
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top); }
  virtual TRect ClientRect() const;
  int ClientWidth() const { return ClientRect().right; }
  int ClientHeight() const { return ClientRect().bottom; }
  virtual void SetClientWidth(int v) { SetWidth(width_ - ClientWidth() + v); }
  virtual void SetClientHeight(int v) { SetHeight(height_ - ClientHeight() + v); }
  // The screen position of the client area's origin.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  virtual void Show() { SetVisible(true); }
  virtual void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* font) { font_->Assign(font); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);

  String Caption() const { return GetText(); }
  void SetCaption(const String& s) { SetText(s); }
  String Text() const { return GetText(); }
  // Fires CM_TEXTCHANGED only when the text differs.
  void SetText(const String& s);
  virtual String GetText() const;
  int GetTextLen() const { return static_cast<int>(GetText().size()); }

  const String& Hint() const { return hint_; }
  void SetHint(const String& s) { hint_ = s; }
  // The help topic the control asks for: a context number or a keyword,
  // whichever was set last (HelpType follows the setter used).
  THelpType HelpType() const { return helpType_; }
  void SetHelpType(THelpType type) { helpType_ = type; }
  THelpContext HelpContext() const { return helpContext_; }
  void SetHelpContext(THelpContext context) {
    helpContext_ = context;
    helpType_ = htContext;
  }
  const String& HelpKeyword() const { return helpKeyword_; }
  void SetHelpKeyword(const String& keyword) {
    helpKeyword_ = keyword;
    helpType_ = htKeyword;
  }
  // The reading order; with ParentBiDiMode (the default) the parent's, and
  // setting BiDiMode clears ParentBiDiMode. A change reaches the control
  // as CM_BIDIMODECHANGED and its children with ParentBiDiMode.
  TBiDiMode BiDiMode() const { return biDiMode_; }
  void SetBiDiMode(TBiDiMode mode);
  bool ParentBiDiMode() const { return parentBiDiMode_; }
  void SetParentBiDiMode(bool v);
  // Text reads right to left (every mode but left to right).
  bool UseRightToLeftReading() const { return biDiMode_ != bdLeftToRight; }
  // Text and controls are aligned from the right (bdRightToLeft only).
  bool UseRightToLeftAlignment() const { return biDiMode_ == bdRightToLeft; }
  // A vertical scroll bar sits at the left (bdRightToLeft and
  // bdRightToLeftNoAlign).
  bool UseRightToLeftScrollBar() const { return biDiMode_ == bdRightToLeft || biDiMode_ == bdRightToLeftNoAlign; }
  // DrawText flags in this control's reading order: a left or right
  // alignment turns around where the control is aligned from the right,
  // and DT_RTLREADING joins where it reads right to left.
  win::UINT DrawTextBiDiModeFlags(win::UINT flags) const;
  // Only the reading-order flag (DT_RTLREADING or 0).
  win::UINT DrawTextBiDiModeFlagsReadingOnly() const;
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
  // The linked action's Caption, Enabled, Hint and Visible show on the
  // control; a click runs the action when the control has no OnClick.
  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);
  TActionLink* GetActionLink() const { return actionLink_.get(); }

  TControlStyle ControlStyle() const { return controlStyle_; }
  void SetControlStyle(TControlStyle style) { controlStyle_ = style; }
  TControlState ControlState() const { return controlState_; }
  void SetControlState(TControlState state) { controlState_ = state; }

  // Replaceable: whoever replaces it keeps the old value and calls it for
  // what it does not handle itself.
  TWndMethod WindowProc;
  // True while WindowProc is still the control's own WndProc.
  bool IsOwnWindowProc() const;
  win::LRESULT Perform(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  virtual void WndProc(TMessage& message);
  // The message handlers: derived classes handle their messages and pass
  // the rest to the base class's Dispatch, which ends in DefaultHandler.
  virtual void Dispatch(TMessage& message);
  virtual void DefaultHandler(TMessage& message);

  virtual void Invalidate();
  void Repaint();
  virtual void Update();
  void Refresh() { Repaint(); }
  void BringToFront();
  void SendToBack();
  // The control's part of the parent's window is marked for painting;
  // with `erase` the parent's background is painted there first.
  void InvalidateControl(bool erase);

  bool MouseCapture() const;
  void SetMouseCapture(bool capture);

  TDragMode DragMode() const { return dragMode_; }
  void SetDragMode(TDragMode mode) { dragMode_ = mode; }
  // The pointer's shape while over a control that accepts the drop.
  TCursor DragCursor() const { return dragCursor_; }
  void SetDragCursor(TCursor cursor) { dragCursor_ = cursor; }
  // Starts dragging this control, unless a drag is on already. Not
  // immediate, the drag waits until the pointer has moved `threshold`
  // pixels (-1: the default, 5) from where it was; a release before then
  // ends it refused. The drag follows the pointer until the left button
  // is released (the drop), or Escape, the right button or a loss of the
  // capture cancels it.
  void BeginDrag(bool immediate, int threshold = -1);
  // Ends this control's drag: dropped where the pointer is, or cancelled.
  void EndDrag(bool drop);
  // True from BeginDrag until the drag ends, threshold or not.
  bool Dragging() const;
  virtual void DragDrop(TObject* source, int x, int y);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnResize;
  // Asked before every change of size, by code or by the user: may change
  // the size or refuse it (Resize := false leaves the bounds, place too, as
  // they are).
  TCanResizeEvent OnCanResize;
  // May tighten or loosen the Constraints for the change being made.
  TConstrainedResizeEvent OnConstrainedResize;
  TContextPopupEvent OnContextPopup;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TStartDragEvent OnStartDrag;
  TEndDragEvent OnEndDrag;

  virtual void Click();
  virtual void DblClick();

  // Re-reads the anchored distances to the parent's edges (after a move
  // made by code).
  void UpdateAnchorRules();

protected:
  friend class TWinControl;
  friend struct DragSession;

  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  // OnMouseWheel, then OnMouseWheelUp or Down; true when handled (the
  // parent gets the wheel otherwise).
  virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
  virtual void Resize();
  virtual bool CanResize(int& newWidth, int& newHeight);
  virtual void ConstrainedResize(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight);
  // The size a change of bounds takes after OnCanResize and the
  // constraints; false when refused.
  bool CheckNewSize(int& newWidth, int& newHeight);
  virtual void RequestAlign();
  // The drag's steps: automatic mode's start, OnStartDrag, the question
  // to the control under the pointer (Accept starts False), OnEndDrag, and
  // what the source does when its drag ends without a drop.
  virtual void BeginAutoDrag();
  virtual void DoStartDrag();
  virtual void DragOver(TObject* source, int x, int y, TDragState state, bool& accept);
  virtual void DoEndDrag(TObject* target, int x, int y);
  virtual void DragCanceled() {}
  void Loaded() override;
  virtual bool IsWindowed() const { return false; }
  // The link that shows an action on this control.
  virtual std::shared_ptr<TActionLink> CreateActionLink();

  // Bounds stored without side effects (the window told us where it is).
  void StoreBounds(int left, int top, int width, int height);
  void SetTextField(const String& s) { text_ = s; }
  void StoreVisible(bool v) { visible_ = v; }
  const String& TextField() const { return text_; }

  TControlStyle controlStyle_;
  TControlState controlState_;

private:
  void FontChanged(TObject*);
  void DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra);
  void DoMouseUp(TMessage& m, TMouseButton button);
  void HandleMouseMessage(TMessage& m);
  void WMContextMenu(TMessage& m);
  void CMDrag(TMessage& m);

  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  TAnchors anchors_{akLeft, akTop};
  TRect anchorBase_{};
  TSize anchorParentSize_{};
  bool anchorMoving_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clWindow;
  bool parentColor_ = false;
  std::unique_ptr<TFont> font_;
  std::unique_ptr<TSizeConstraints> constraints_;
  bool parentFont_ = true;
  bool fontFromParent_ = false;
  String text_;
  String hint_;
  TBiDiMode biDiMode_ = bdLeftToRight;
  bool parentBiDiMode_ = true;
  THelpType helpType_ = htContext;
  THelpContext helpContext_ = 0;
  String helpKeyword_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TCursor cursor_ = crDefault;
  TPopupMenu* popupMenu_ = nullptr;
  TDragMode dragMode_ = dmManual;
  TCursor dragCursor_ = crDrag;
  // Shared so that the link's type may stay unknown here.
  std::shared_ptr<TActionLink> actionLink_;

protected:
  // Non-zero while the control paints itself; a parent painting its
  // graphic children behind it then leaves it out.
  int painting_ = 0;
};

// A control with a window of its own.
class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  // Created on first use (the parent's window first).
  win::HWND Handle();
  bool HandleAllocated() const { return handle_ != nullptr; }
  void HandleNeeded() { Handle(); }
  // A window to be the parent of this control's window without a parent
  // control (hosting in a foreign window).
  win::HWND ParentWindow() const { return parentWindow_; }
  void SetParentWindow(win::HWND hwnd);
  void RecreateWnd();

  int ControlCount() const { return static_cast<int>(controls_.size() + winControls_.size()); }
  // Graphic controls first, then windowed ones, each in insertion order.
  TControl* Controls(int index) const;
  // The child under a client point, graphic controls first; disabled
  // ones only when asked.
  TControl* ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls = false) const;
  bool ContainsControl(const TControl* control) const;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  TRect ClientRect() const override;
  TPoint ClientOrigin() const override;
  void SetBounds(int left, int top, int width, int height) override;
  String GetText() const override;

  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();
  void Realign();
  // The brush of the control's Color: the background erase fills with it
  // and the reflected CN_CTLCOLOR* messages answer it.
  TBrush* Brush() const { return brush_.get(); }
  bool DoubleBuffered() const { return doubleBuffered_; }
  void SetDoubleBuffered(bool v) { doubleBuffered_ = v; }
  // What the input method is asked while the control has the focus: its
  // own composing of text off for imDisable and imClose, on for imOpen and
  // for the modes that name a script (an X input method has no modes per
  // script: it composes in the one its user chose), left as it stands for
  // imDontCare.
  TImeMode ImeMode() const { return imeMode_; }
  void SetImeMode(TImeMode v);

  int TabOrder() const;
  void SetTabOrder(int order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v);
  bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  // The windowed children in tab order, recursively, that can take focus.
  void GetTabOrderList(std::vector<TWinControl*>& list);
  TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent);
  void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);

  // Sends the message to every child until one answers non-zero.
  void Broadcast(TMessage& message);
  // Sends the message to every child.
  void NotifyControls(win::UINT msg);

  // Paints the window and its graphic children into `dc`.
  void PaintHandler(win::HDC dc);
  // Paints the graphic children (from `first` on, all when null).
  void PaintControls(win::HDC dc, TControl* first);

  void Invalidate() override;
  void Update() override;
  void SetEnabled(bool enabled) override;

  void Dispatch(TMessage& message) override;
  void DefaultHandler(TMessage& message) override;
  void WndProc(TMessage& message) override;

  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // The class procedure of the windows the class library makes: the first
  // message hands the window to CreationControl().
  static win::LRESULT InitWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  // The window procedure of a control's window after the hand-over.
  static win::LRESULT StdWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  // The procedure the control's messages default to (the window class's).
  win::WNDPROC DefWndProc() const { return defWndProc_; }
  void SetDefWndProc(win::WNDPROC proc) { defWndProc_ = proc; }

protected:
  friend class TControl;
  friend class TCustomForm;

  std::shared_ptr<TActionLink> CreateActionLink() override;
  virtual void CreateParams(TCreateParams& params);
  // Replaces the window class by a system class the control subclasses.
  void CreateSubClass(TCreateParams& params, const char* className);
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& params);
  virtual void DestroyWnd();
  virtual void CreateHandle();
  void DestroyHandle();
  virtual void PaintWindow(win::HDC dc);
  virtual void AlignControls(TControl* control, TRect& rect);
  virtual void AdjustClientRect(TRect& rect) const;
  virtual bool IsWindowed() const override { return true; }

  // Key handling steps; each answers true when the key was consumed.
  bool DoKeyDown(TMessage& m);
  bool DoKeyPress(TMessage& m);
  bool DoKeyUp(TMessage& m);
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  // Menu shortcuts and actions get a key before anyone else.
  virtual bool IsMenuKey(TMessage& m);

  virtual void DoEnter();
  virtual void DoExit();

  void UpdateBounds();
  void ApplyImeMode();
  // Hands a mouse message to the graphic child it is for (the one holding
  // the mouse, else the one under the pointer); true when there was one.
  bool IsControlMouseMsg(TMessage& m);

private:
  // Realigns the children; `control` is the one asking, which wins ties
  // of position with controls on the same edge.
  void AlignFor(TControl* control);
  // WndProc's table: what every windowed control looks at before its class
  // does; each answers whether it finished the message.
  struct MessageTables;
  bool FocusArrived(TMessage& m);
  bool MouseMovedOver(TMessage& m);
  bool MouseWentAway(TMessage& m);
  bool ButtonWentDown(TMessage& m);
  bool KeyWentDown(TMessage& m);
  bool CharacterTyped(TMessage& m);
  bool SystemCharacterTyped(TMessage& m);
  bool KeyWentUp(TMessage& m);
  bool WindowDestroying(TMessage& m);
  bool WindowGone(TMessage& m);
  // Whether the control claims a key that would otherwise move the focus or
  // press a dialog's button.
  bool WantsSpecialKey(win::WPARAM key, win::LPARAM keyData);
  // Whether the parent form took the key or character as a dialog's.
  bool FormTookDialogKey(win::WPARAM key, win::LPARAM keyData);
  bool FormTookDialogChar(const TMessage& m);

  // Dispatch's table.
  void WMPaint(TMessage& m);
  void WMEraseBkgnd(TMessage& m);
  void WMWindowPosChanging(TMessage& m);
  void WMWindowPosChanged(TMessage& m);
  void WMSize(TMessage& m);
  void WMSetCursor(TMessage& m);
  void WMCommandReflect(TMessage& m);
  // Owner drawing and WM_NOTIFY, to the child they speak for, as CN_ messages.
  void WMOwnerReflect(TMessage& m);
  void WMContextMenuChildFirst(TMessage& m);
  void WMCancelMode(TMessage& m);
  void WMCaptureChanged(TMessage& m);
  void CMDialogKey(TMessage& m);
  void CMEnabledChanged(TMessage& m);
  void CMVisibleChanged(TMessage& m);
  void CMColorChanged(TMessage& m);
  void WMSysColorChange(TMessage& m);
  void CMSysColorChange(TMessage& m);
  void CNCtlColor(TMessage& m);
  void CMFontChanged(TMessage& m);
  void CMShowHintChanged(TMessage& m);
  void CMBiDiModeChanged(TMessage& m);
  void CMRecreateWnd(TMessage& m);
  void CMEnter(TMessage& m);
  void CMExit(TMessage& m);
  void CMFocusChanged(TMessage& m);

  win::HWND handle_ = nullptr;
  win::HWND parentWindow_ = nullptr;
  std::unique_ptr<TBrush> brush_;
  win::WNDPROC defWndProc_ = nullptr;
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> winControls_;
  std::vector<TWinControl*> tabList_;
  int alignDisabled_ = 0;
  bool alignPending_ = false;
  bool aligning_ = false;
  bool doubleBuffered_ = false;
  TImeMode imeMode_ = imDontCare;
  bool tabStop_ = false;
  bool recreating_ = false;
  bool beginPainting_ = false;
};

// A canvas drawing on a control: its own window's DC, or the parent's
// clipped to the control for graphic controls. While the control paints,
// the canvas draws on the paint DC instead.
class TControlCanvas : public TCanvas {
public:
  explicit TControlCanvas(TControl* control) : control_(control) {}
  ~TControlCanvas() override;
  TControl* Control() const { return control_; }
  void FreeHandle();
  // Draws on `dc` (the paint DC) until called again with null.
  void SetPaintDC(win::HDC dc);
  // Runs `paint` with the canvas locked and drawing on `dc`, counting it in
  // `depth`; the canvas is handed back even when `paint` throws.
  void PaintOn(win::HDC dc, int& depth, const std::function<void()>& paint);

protected:
  void CreateHandle() override;

private:
  TControl* control_;
  win::HDC ownDC_ = nullptr;
  win::HWND ownWindow_ = nullptr;
};

// A control without a window, painted into its parent's DC.
class TGraphicControl : public TControl {
public:
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;
  TCanvas* Canvas() const { return canvas_.get(); }
  void Dispatch(TMessage& message) override;

protected:
  virtual void Paint() {}

private:
  std::unique_ptr<TControlCanvas> canvas_;
};

// A windowed control that paints itself through its Canvas.
class TCustomControl : public TWinControl {
public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  TCanvas* Canvas() const { return canvas_.get(); }

protected:
  virtual void Paint() {}
  void PaintWindow(win::HDC dc) override;

private:
  std::unique_ptr<TControlCanvas> canvas_;
};

// A hint's two parts are split by '|': the short one shows in the hint
// window, the long one goes to Application->Hint (a status bar).
String GetShortHint(const String& hint);
String GetLongHint(const String& hint);

// Pops a control's PopupMenu up at a screen point; answers true when it
// did. The menus install it.
using TPopupMenuHandler = std::function<bool(TPopupMenu* menu, TControl* control, TPoint screenPos)>;
// Answers the handler it replaces.
TPopupMenuHandler SetPopupMenuHandler(TPopupMenuHandler handler);

// The control of a window made by the class library, or null.
TWinControl* FindControl(win::HWND hwnd);
// The control (windowed or graphic) under a screen point.
TControl* FindDragTarget(TPoint screenPos, bool allowDisabled);
// Ends the drag of a control that goes away (without asking it anything)
// and stops asking it when it was the drag's target.
void ForgetDragControl(TControl* control);
// The control the mouse was last seen over (it got CM_MOUSEENTER).
TControl* MouseControl();
// Moves the mouse control to what is under `screenPos`, sending
// CM_MOUSELEAVE and CM_MOUSEENTER when it changes.
void UpdateMouseControl(TPoint screenPos);
// The graphic or windowed control holding the mouse, if any.
TControl* CaptureControl();
// Paints what `control`'s parent shows behind the control into `dc`: the
// parent's background and its graphic children, at the control's offset.
void DrawParentBackground(TControl* control, win::HDC dc);

// The module instance the class library registers its window classes with.
win::HINSTANCE HInstance();
// The windowed control whose window is being created on this thread; the
// first message to the new window takes it.
TWinControl*& CreationControl();
// The names of the window properties that lead from a window to its
// control ("ControlOfs" + instance + thread id) and to its procedure.
String ControlAtomName();
String WindowAtomName();
win::ATOM ControlAtom();
win::ATOM WindowAtom();

}  // namespace forms
