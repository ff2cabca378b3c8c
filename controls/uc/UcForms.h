#pragma once
// The wide form and the program-wide wide application object, whose
// message hook delivers typed characters above U+00FF to Unicode windows
// intact, past the class library's 8-bit message loop.
#include <memory>

#include "platform/forms/Actions.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Types.h"

namespace controls {

using rtl::WideString;

// A form whose window is a Unicode window and whose caption and hint are
// wide; as a document (fsMDIChild) its window is a Unicode document window
// of the main form's client, and as a frame its unhandled messages go to
// the wide frame procedure. Selecting an item of its main menu shows the item's wide hint as
// the application's hint.
class TUcForm : public forms::TForm {
public:
  using forms::TForm::TForm;
  WideString Caption() const;
  void SetCaption(const WideString& caption);
  WideString Hint() const;
  void SetHint(const WideString& hint);

  // The class library's action update of the form (its action lists and
  // the actions of its controls), then the application's wide hint.
  virtual void UpdateActions();

  void Dispatch(forms::TMessage& m) override;
  void DefaultHandler(forms::TMessage& m) override;

protected:
  void CreateWindowHandle(const forms::TCreateParams& params) override;
  void CreateWnd() override;
  std::shared_ptr<forms::TActionLink> CreateActionLink() override;

private:
  void WMMenuSelect(forms::TMessage& m);
};

class TUcAppIdleEventControl;

class TUcApplication : public forms::TComponent {
public:
  TUcApplication();
  ~TUcApplication() override;
  // The application's title and hint as wide text; the class library's
  // 8-bit title and hint follow them, and a change made to those through
  // the class library shows here. While the application window exists
  // the title is that window's (wide) text.
  WideString Title() const;
  void SetTitle(const WideString& title);
  WideString Hint() const;
  void SetHint(const WideString& hint);
  // The hint becomes the long part of the wide hint of the control under
  // the mouse.
  void UpdateHint();

  // The control that gives a main form of the class library an idle action
  // update (null until the message hook made it).
  TUcAppIdleEventControl* IdleEventControl() const { return idleControl_; }
  // The message hook's work on its first run after the application has a
  // main form: a main form that is no wide form gets the idle-event
  // control. Settled once.
  void CheckMainForm();

protected:
  void Notification(forms::TComponent* component, forms::TOperation operation) override;

private:
  friend class TUcAppIdleEventControl;
  void Attach();
  void Detach();
  bool MainWindowHook(forms::TMessage& m);
  void Idle();

  WideString title_;
  WideString hint_;
  forms::TApplication* app_ = nullptr;
  int hookId_ = 0;
  int idleId_ = 0;
  bool mainFormChecked_ = false;
  TUcAppIdleEventControl* idleControl_ = nullptr;
};

// Lives on a main form of the class library, invisible in size, so that the
// idle action update also refreshes the wide application hint there.
class TUcAppIdleEventControl : public forms::TControl {
public:
  explicit TUcAppIdleEventControl(forms::TComponent* owner);
  ~TUcAppIdleEventControl() override;
};

// The one application object (made on first use).
TUcApplication* UcApplication();

// The library's start and end on the GUI thread: the WH_GETMESSAGE hook
// for that thread. Starting twice does nothing; a failure raises EOSError.
void InstallUcMessageHook();
void RemoveUcMessageHook();

}  // namespace controls
