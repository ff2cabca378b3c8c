#pragma once
// Wide hints: when a wide control is about to show its hint (CM_HINTSHOW),
// PrepareWideHint switches the plain hint window class to the wide one and
// marks the hint record; the wide hint window then fetches the wide text
// itself and draws it with the wide text functions.
#include "platform/forms/HintWindow.h"
#include "platform/rtl/Types.h"

#include <functional>

namespace controls {

using rtl::WideString;

// ---- Wide captions and hints of any control ----
//
// The class library keeps a control's caption and hint as 8-bit strings.
// A Unicode window keeps the caption itself; for every other control the
// wide text lives in a holder beside the control and is trusted only while
// its 8-bit form still equals the control's 8-bit text: once other code
// changed that, the wide text is rebuilt from it.

class TWideCaptionHolder : public forms::TComponent {
public:
  explicit TWideCaptionHolder(forms::TControl* control);
  ~TWideCaptionHolder() override;
  forms::TControl* Control() const { return control_; }
  WideString& WideCaption() { return caption_; }
  WideString& WideHint() { return hint_; }

protected:
  // The control's end is the holder's.
  void Notification(forms::TComponent* component, forms::TOperation operation) override;

private:
  forms::TControl* control_;
  WideString caption_;
  WideString hint_;
};

// The control's holder; a new one when there is none and `create` is set.
TWideCaptionHolder* LookupWideCaptionHolder(forms::TControl* control, bool create);
// The wide string, rebuilt from `ansi` first when its 8-bit form differs.
const WideString& ReadSyncedWide(WideString& wide, const rtl::String& ansi);
// Stores `value` in `wide` and hands its 8-bit form to `setter`. A value
// that does not survive the trip to 8 bits and whose 8-bit form is already
// set goes through an empty string first, so whoever watches the 8-bit
// text sees the change.
void WriteSyncedWide(const WideString& value, WideString& wide, const rtl::String& ansi,
                     const std::function<void(const rtl::String&)>& setter);
WideString GetControlWideText(forms::TControl* control);
void SetControlWideText(forms::TControl* control, const WideString& value);
// The holder's caption (kept in step with the 8-bit text), or `def` when
// the control has no holder.
WideString GetControlStoredWideText(forms::TControl* control, const WideString& def);
void SetControlStoredWideText(forms::TControl* control, const WideString& value);
// A caption (hint) shown from a linked action is not the control's own.
bool IsControlCaptionStored(forms::TControl* control);
bool IsControlHintStored(forms::TControl* control);
WideString GetControlWideHint(forms::TControl* control);
void SetControlWideHint(forms::TControl* control, const WideString& value);

// The parts of a hint split at '|'.
WideString WideShortHint(const WideString& hint);
WideString WideLongHint(const WideString& hint);
// The hint a control shows: its own wide hint, else that of the nearest
// parent with one.
WideString GetInheritedWideHint(forms::TControl* control);

class TUcCustomHintWindow : public forms::THintWindow {
public:
  static const forms::THintWindowClassInfo ClassInfo;
  explicit TUcCustomHintWindow(forms::TComponent* owner) : forms::THintWindow(owner) {}

  const WideString& WideCaption() const { return caption_; }
  void SetWideCaption(const WideString& caption);

  void ActivateHint(forms::TRect rect, const rtl::String& hint) override;
  void ActivateHintData(forms::TRect rect, const rtl::String& hint, void* data) override;
  forms::TRect CalcHintRect(int maxWidth, const rtl::String& hint, void* data) override;

protected:
  void Paint() override;

private:
  WideString caption_;
  bool activating_ = false;
  bool blockPaint_ = false;
};

// The CM_HINTSHOW work of a wide control (LParam: the hint record).
void PrepareWideHint(forms::TMessage& message);
bool IsWideHintData(void* data);
WideString GetWideHintText(const forms::THintInfo& info);

}  // namespace controls

namespace controls {

// Unicode windows for the class library's windowed controls. The class
// library speaks 8-bit text to its windows; a wide control's window is a
// Unicode one instead, and a trap in its message path translates: the
// control's handlers get 8-bit copies of the window's text messages while
// the window's own (default) procedure still gets the wide originals, the
// class library's own text messages reach the window converted by the
// system, and a typed character above U+00FF shows the key handlers the
// placeholder $FF while the window gets the character itself.
class TWinControlTrap : public forms::TComponent {
public:
  // Only windowed controls have windows to trap.
  explicit TWinControlTrap(forms::TComponent* control);
  ~TWinControlTrap() override;
  forms::TWinControl* Control() const { return control_; }
  win::HWND Window() const { return window_; }
  // Active calls of the trap's window procedure.
  int NestingLevel() const { return nesting_; }

  // The trap of a window, or null.
  static TWinControlTrap* OfWindow(win::HWND hwnd);
  // The traps waiting for their live control's next window.
  static int PendingCount();

protected:
  void Notification(forms::TComponent* component, forms::TOperation operation) override;

private:
  friend struct TrapAccess;
  void Attach(win::HWND hwnd);
  void Detach();
  bool IsHookInPlace();
  void HookMessage(forms::TMessage& m);
  win::LRESULT WindowProc(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  win::LRESULT DefaultProc(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

  forms::TWinControl* control_;
  win::HWND window_ = nullptr;
  win::WNDPROC prevWndProc_ = nullptr;
  win::WNDPROC prevDefProc_ = nullptr;
  forms::TWndMethod prevWindowProc_;
  win::UINT lastWindowMessage_ = 0;
  int nesting_ = 0;
  bool destroyPending_ = false;
  bool hookTest_ = false;
  bool hookSeen_ = false;
  uint64_t serial_;
};

// Registers (or re-registers) the Unicode twin of the parameters' window
// class, "<class>.UnicodeClass", and answers its name; raises EOSError on
// failure.
WideString RegisterUnicodeClass(const forms::TCreateParams& params);
// Makes the control's window from its creation parameters, for the control
// the class library is creating (called from CreateWindowHandle). With a
// system class name the messages the control does not handle go to that
// class's procedure, else to the wide default procedure. Off the Unicode
// platform an 8-bit window is made.
void CreateUnicodeHandle(forms::TWinControl* control, const forms::TCreateParams& params,
                         const WideString& systemClassName);
// The same on the Unicode platform, with `defaultProc` as the procedure
// the control's unhandled messages go to, and the window made by `create`
// from the twin class's name (a document window is made in its frame's
// client so). A null window raises the last operating-system error.
void CreateUnicodeHandleWith(forms::TWinControl* control, const forms::TCreateParams& params, win::WNDPROC defaultProc,
                             const std::function<win::HWND(const WideString& className)>& create);
// Puts the control's trap into the message path of its (Unicode) window and
// gives the window the control's wide caption, or `caption` converted.
void SubClassUnicodeControl(forms::TWinControl* control, const rtl::String& caption);

}  // namespace controls
