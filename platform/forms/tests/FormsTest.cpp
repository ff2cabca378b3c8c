/*
 * Tests forms and the application object by running windows, the message queue and injected input:
 * keys, modal loops, closing, ownership, hints, cursors, idling and worker threads. Small button,
 * edit and dialog classes stand in for standard controls and let a test see which of them a key or
 * click reached. Input is queued and takes effect when messages are pumped. ShowModal blocks while
 * it runs its own loop, so what should happen during it is started from a handler, usually
 * OnActivate, that was set before the call.
 */
#include "platform/forms/Forms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "platform/win/Monitors.h"
#include "platform/win/Paint.h"
#include "platform/win/Window.h"

using namespace forms;
using formstest::FormsFixture;
using formstest::RecordingPresenter;

namespace {

// A push button as the standard controls make it: Default reacts to Enter
// and Cancel to Esc through CM_DIALOGKEY, and a click hands its
// ModalResult to the form.
class TestButton : public TCustomControl {
public:
  explicit TestButton(TComponent* owner) : TCustomControl(owner) {
    SetTabStop(true);
    SetBounds(0, 0, 60, 24);
  }
  bool Default = false;
  bool Cancel = false;
  // Compared with the typed character after that is made upper case, so it has to be an upper-case
  // letter: 'O' answers to both o and O, while 'o' would answer to neither. Zero means no
  // accelerator.
  char accelerator = 0;
  TModalResult ModalResult = mrNone;
  int clicks = 0;

  // The form gets its result before the inherited Click runs, so an OnClick handler already finds
  // it set. With mrNone the form is left alone and the button just counts.
  void Click() override {
    ++clicks;
    if (ModalResult != mrNone)
      if (TCustomForm* form = GetParentForm()) form->SetModalResult(ModalResult);
    TCustomControl::Click();
  }
  void Dispatch(TMessage& m) override {
    // A result of 1 reports the character as used, so it does not go on to the focused control as
    // typed text.
    if (m.Msg == CM_DIALOGCHAR && accelerator && std::toupper(static_cast<int>(m.WParam)) == accelerator) {
      Click();
      m.Result = 1;
      return;
    }
    if (m.Msg == CM_DIALOGKEY) {
      const bool enter = m.WParam == win::VK_RETURN && Default;
      const bool esc = m.WParam == win::VK_ESCAPE && Cancel;
      // Enter or Esc counts just without Shift, Ctrl or Alt, and a button that cannot take the
      // focus, such as a disabled one, lets the key pass to the inherited handling.
      if ((enter || esc) && KeyDataToShiftState(m.LParam).Empty() && CanFocus()) {
        Click();
        m.Result = 1;
        return;
      }
    }
    TCustomControl::Dispatch(m);
  }
};

// A focusable control; it can ask for Enter for itself, as a multi-line
// edit does.
class TestEdit : public TCustomControl {
public:
  explicit TestEdit(TComponent* owner) : TCustomControl(owner) {
    SetTabStop(true);
    SetBounds(0, 0, 80, 20);
  }
  bool wantsReturn = false;
  bool wantsChars = false;
  void Dispatch(TMessage& m) override {
    // DLGC_WANTCHARS claims typed characters for this control, so they reach it even when a button
    // has the same letter as its accelerator.
    if (m.Msg == win::WM_GETDLGCODE && wantsChars) {
      m.Result = win::DLGC_WANTCHARS;
      return;
    }
    // A result of 1 claims Enter for the control, which keeps it from the default button. Other
    // special keys go on to the inherited handling.
    if (m.Msg == CM_WANTSPECIALKEY && m.WParam == win::VK_RETURN && wantsReturn) {
      m.Result = 1;
      return;
    }
    TCustomControl::Dispatch(m);
  }
};

// A dialog with an edit, a default OK and a cancelling button, used by many of the tests. Several
// of them rely on its numbers: its size of 240 by 120 for centring, and the buttons' right edge at
// 90 + 60 and bottom at 60 + 24 for automatic sizing.
class TDialogForm : public TForm {
public:
  explicit TDialogForm(TComponent* owner) : TForm(owner) {
    SetBorderStyle(bsDialog);
    SetBounds(0, 0, 240, 120);
    // The controls are made in the order Tab should visit them; one test expects Tab to lead from
    // the edit to the OK button.
    edit = new TestEdit(this);
    edit->SetParent(this);
    edit->SetBounds(10, 10, 100, 20);
    ok = new TestButton(this);
    ok->SetParent(this);
    ok->SetBounds(10, 60, 60, 24);
    ok->Default = true;
    ok->ModalResult = mrOk;
    cancel = new TestButton(this);
    cancel->SetParent(this);
    cancel->SetBounds(90, 60, 60, 24);
    cancel->Cancel = true;
    cancel->ModalResult = mrCancel;
    SetActiveControl(edit);
  }
  TestEdit* edit;
  TestButton* ok;
  TestButton* cancel;
};

class FormsTest : public FormsFixture {};

TEST_F(FormsTest, AFormsBorderWidthKeepsAlignedControlsOffItsEdges) {
  TForm form(nullptr);
  form.SetBounds(10, 10, 300, 200);
  TCustomControl fill(nullptr);
  fill.SetParent(&form);
  fill.SetAlign(alClient);
  const TRect client = form.ClientRect();
  EXPECT_EQ(fill.BoundsRect(), client);
  form.SetBorderWidth(7);
  // The border is taken off on four sides, so a width of 7 makes the filling control 14 narrower
  // and 14 lower.
  EXPECT_EQ(fill.BoundsRect(), Rect(client.left + 7, client.top + 7, client.right - 7, client.bottom - 7));
  form.SetBorderWidth(0);
  EXPECT_EQ(fill.BoundsRect(), client);
  // Both objects are on the stack and the control has no owner, so it is taken off the form before
  // either is destroyed.
  fill.SetParent(nullptr);
}

}  // namespace

TEST_F(FormsTest, EnterAndEscReachTheDefaultAndCancelButtons) {
  auto* form = new TDialogForm(nullptr);
  form->Show();
  Pump();
  ASSERT_TRUE(form->edit->Focused());
  Key(win::VK_RETURN);
  EXPECT_EQ(form->ok->clicks, 1);
  EXPECT_EQ(form->cancel->clicks, 0);
  Key(win::VK_ESCAPE);
  EXPECT_EQ(form->cancel->clicks, 1);
  EXPECT_EQ(form->ok->clicks, 1);

  // A control that wants Enter keeps it; the form's OnKeyDown with
  // KeyPreview sees keys first and can swallow them.
  form->edit->wantsReturn = true;
  Key(win::VK_RETURN);
  EXPECT_EQ(form->ok->clicks, 1);
  std::vector<uint16_t> previewed;
  form->SetKeyPreview(true);
  // Setting the key to 0 ends its journey. Esc is seen here but reaches neither the edit nor the
  // cancel button, while 'A' goes on to the edit, which therefore counts one key.
  form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    previewed.push_back(key);
    if (key == win::VK_ESCAPE) key = 0;
  };
  int editKeys = 0;
  form->edit->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++editKeys; };
  Key(win::VK_ESCAPE);
  Key('A');
  EXPECT_EQ(previewed, (std::vector<uint16_t>{win::VK_ESCAPE, 'A'}));
  EXPECT_EQ(editKeys, 1);
  EXPECT_EQ(form->cancel->clicks, 1);

  // Tab walks the tab order.
  Key(win::VK_TAB);
  EXPECT_TRUE(form->ok->Focused());
  EXPECT_EQ(form->ActiveControl(), form->ok);
  win::InjectKey(win::VK_SHIFT, true);
  Key(win::VK_TAB);
  // Shift is held by hand around the Tab, so it has to be released by hand or later keys would
  // still count as shifted.
  win::InjectKey(win::VK_SHIFT, false);
  Pump();
  EXPECT_TRUE(form->edit->Focused());
  delete form;
}

TEST_F(FormsTest, ShowModalReturnsTheResultOfAScriptedClickAndDisablesOtherWindows) {
  auto* main = new TForm(nullptr);
  main->SetBounds(0, 0, 400, 300);
  main->Show();
  auto* dialog = new TDialogForm(main);
  dialog->SetPosition(poOwnerFormCenter);
  bool mainDisabledDuringModal = false;
  // Script the user once the dialog is up: the modal loop delivers it.
  std::function<void()> script;
  dialog->OnActivate = [&](TObject*) {
    // The script is taken out of its variable before it is called, so being activated again does
    // not repeat it.
    if (script) std::exchange(script, nullptr)();
  };
  script = [&] {
    win::POINT p = dialog->ok->ClientToScreen(Point(5, 5));
    win::InjectClick(p.x, p.y);
  };
  // The owner's state is sampled inside the click because it is enabled again by the time
  // ShowModal returns.
  dialog->ok->OnClick = [&](TObject*) { mainDisabledDuringModal = !win::IsWindowEnabled(main->Handle()); };
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(mainDisabledDuringModal);
  EXPECT_TRUE(win::IsWindowEnabled(main->Handle()));
  EXPECT_FALSE(dialog->Visible());
  // Centred on its owner.
  EXPECT_EQ(dialog->Left(), (400 - 240) / 2);
  EXPECT_EQ(dialog->Top(), (300 - 120) / 2);

  // Esc during the loop, and a close query that refuses once.
  int queries = 0;
  // The first query answers no, so the first Esc leaves the dialog open and the loop running; the
  // second query says yes. That is why two Esc presses are queued: with one, the loop would go on
  // waiting.
  dialog->OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries > 1; };
  script = [&] {
    win::InjectKeyPress(win::VK_ESCAPE);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_EQ(queries, 2);
  // A form that is already visible cannot be shown modally, so the call throws before any loop
  // starts.
  EXPECT_THROW(
      {
        dialog->Show();
        dialog->ShowModal();
      },
      EInvalidOperation);
  delete main;
}

// The owner stays on the screen while a modal window holds the program:
// the modal loop paints it whenever it is invalidated, as often as asked.
TEST_F(FormsTest, TheModalLoopKeepsPaintingTheOwnerWhenItIsInvalidated) {
  auto* main = new TForm(nullptr);
  main->SetBounds(0, 0, 400, 300);
  int mainPaints = 0;
  main->OnPaint = [&](TObject*) { ++mainPaints; };
  main->Show();
  Pump();
  auto* dialog = new TDialogForm(main);
  dialog->SetPosition(poOwnerFormCenter);
  int rounds = 0, idleWithPaintPending = 0;
  const int kRounds = 3;
  dialog->OnActivate = [&](TObject*) { win::InvalidateRect(main->Handle(), nullptr, win::TRUE); };
  // Each idle moment of the loop checks the last invalidation was painted,
  // then invalidates again; after a few rounds the dialog closes.
  const auto previousIdle = Application->OnIdle;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = true;
    if (!dialog->Visible()) return;
    // An update region still pending at idle means that the loop ran out of work without painting
    // the owner.
    if (win::GetUpdateRect(main->Handle(), nullptr, win::FALSE)) ++idleWithPaintPending;
    // A missed paint also closes the dialog, so a failure ends the test instead of keeping it in
    // the loop.
    if (++rounds >= kRounds || idleWithPaintPending > 0) {
      dialog->SetModalResult(mrCancel);
      done = false;  // no wait for a message: the loop sees the result at once
      return;
    }
    win::InvalidateRect(main->Handle(), nullptr, win::TRUE);
  };
  const int before = mainPaints;
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  // The handler refers to locals of this test, so the former one is put back before they go out of
  // scope.
  Application->OnIdle = previousIdle;
  EXPECT_EQ(idleWithPaintPending, 0) << "the loop went idle with the owner still to paint";
  // Activation invalidates once and the first two idles once each; the third idle closes the
  // dialog. That makes three requests, of which at least two must have led to a paint between the
  // start and the end.
  EXPECT_GE(mainPaints - before, kRounds - 1);
  delete main;
}

// A modal window opened from a stay-on-top window would sit below it, out
// of sight while it holds the program.
TEST_F(FormsTest, AModalWindowOpenedFromAStayOnTopWindowShowsAboveIt) {
  auto* onTop = new TForm(nullptr);
  onTop->SetFormStyle(fsStayOnTop);
  onTop->SetBounds(0, 0, 400, 300);
  onTop->Show();
  Pump();
  auto* dialog = new TDialogForm(nullptr);
  bool topmostWhileShown = false;
  win::HWND topWhileShown = nullptr;
  dialog->OnActivate = [&](TObject*) {
    // Read while the dialog is up, since the topmost style is gone again after ShowModal returns.
    topmostWhileShown = (win::GetWindowLongA(dialog->Handle(), win::GWL_EXSTYLE) & win::WS_EX_TOPMOST) != 0;
    topWhileShown = win::GetTopWindow(nullptr);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_TRUE(topmostWhileShown);
  EXPECT_EQ(topWhileShown, dialog->Handle());
  EXPECT_FALSE(win::GetWindowLongA(dialog->Handle(), win::GWL_EXSTYLE) & win::WS_EX_TOPMOST)
      << "back to an ordinary window once closed";
  delete dialog;
  delete onTop;
}

// A window the main window owns (a hint) comes to the front while a modal
// window is open, and the main window is raised with it: the modal window
// stays above the main window all the same, and is its own window again
// once closed.
TEST_F(FormsTest, AModalWindowStaysAboveTheWindowItWasOpenedFrom) {
  auto* main = new TForm(nullptr);
  main->SetBounds(0, 0, 400, 300);
  main->Show();
  auto* hint = new TForm(nullptr);
  hint->SetBounds(20, 20, 200, 100);
  // Creates the window without showing it, because its owner must be set on an existing handle.
  hint->HandleNeeded();
  // For a top-level window this index sets the owner, not a parent, which ties the hint to the
  // main window in the stacking order.
  win::SetWindowLongPtr(hint->Handle(), win::GWL_HWNDPARENT,
                        static_cast<win::LONG_PTR>(win::HandleToValue(main->Handle())));
  Pump();
  auto* dialog = new TDialogForm(nullptr);
  // Walks the top-level windows from the front and lets the first of the two it meets decide. If
  // neither turns up, the answer is false.
  auto above = [](win::HWND a, win::HWND b) {
    for (win::HWND h = win::GetTopWindow(nullptr); h; h = win::GetWindow(h, win::GW_HWNDNEXT)) {
      if (h == a) return true;
      if (h == b) return false;
    }
    return false;
  };
  bool dialogAboveMain = false, hintShown = false;
  win::HWND ownerWhileShown = nullptr;
  dialog->OnActivate = [&](TObject*) {
    // Showing and raising windows in here may activate the dialog again, so the steps are kept to
    // one pass.
    if (hintShown) return;
    hintShown = true;
    ownerWhileShown = win::GetWindow(dialog->Handle(), win::GW_OWNER);
    hint->Show();
    win::SetWindowPos(main->Handle(), win::HWND_TOP, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
    hint->BringToFront();
    dialogAboveMain = above(dialog->Handle(), main->Handle());
    dialog->SetModalResult(mrCancel);
  };
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_TRUE(hintShown);
  // The dialog was made without an owner, so this one was lent to it for the modal run, and the
  // check after it closed finds none.
  EXPECT_EQ(ownerWhileShown, main->Handle());
  EXPECT_TRUE(dialogAboveMain) << "the modal window went behind the window it was opened from";
  EXPECT_EQ(win::GetWindow(dialog->Handle(), win::GW_OWNER), nullptr);
  delete dialog;
  delete hint;
  delete main;
}

// A form placed inside another window (a video display in a panel) that
// comes into view while a modal window is open leaves the modal window
// active with the keyboard: the window it sits in is disabled meanwhile.
// Without one, it takes the focus inside the window it sits in, which
// stays the active window. While another window is active it takes
// neither.
TEST_F(FormsTest, AFormShownInsideAWindowLeavesTheActiveWindowItsFocus) {
  // Made as a plain child window of its parent control.
  class ChildForm : public TForm {
  public:
    using TForm::TForm;
    // The inherited styles are replaced, not added to, which leaves a plain child without caption
    // or frame. The parent's handle is used here, so SetParent has to come before this form's
    // window is created.
    void CreateParams(TCreateParams& p) override {
      TForm::CreateParams(p);
      p.Style = win::WS_CHILD | win::WS_CLIPSIBLINGS;
      p.ExStyle = 0;
      p.WndParent = Parent()->Handle();
    }
  };
  auto* main = new TForm(nullptr);
  main->SetBounds(0, 0, 400, 300);
  main->Show();
  auto* inside = new ChildForm(nullptr);
  inside->SetParent(main);
  inside->SetBounds(10, 10, 100, 80);
  Pump();
  auto* dialog = new TDialogForm(nullptr);
  win::HWND activeAfter = nullptr, focusAfter = nullptr, focusBefore = nullptr;
  bool shownInside = false;
  dialog->OnActivate = [&](TObject*) {
    if (shownInside) return;
    shownInside = true;
    // Taken once the dialog is active and before the inner form shows, so that a change of focus
    // can be laid to Show alone.
    focusBefore = win::GetFocus();
    inside->Show();
    activeAfter = win::GetActiveWindow();
    focusAfter = win::GetFocus();
    dialog->SetModalResult(mrCancel);
  };
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_TRUE(shownInside);
  EXPECT_TRUE(inside->Visible());
  EXPECT_EQ(activeAfter, dialog->Handle());
  EXPECT_EQ(focusAfter, focusBefore);
  inside->Hide();
  // The second part needs the main window active and enabled with the inner form hidden, so that
  // showing it is what moves the focus.
  main->SetFocus();
  Pump();
  inside->Show();
  Pump();
  EXPECT_EQ(win::GetActiveWindow(), main->Handle());
  EXPECT_EQ(win::GetFocus(), inside->Handle());
  // Another window of the program is active, and the window the form sits
  // in is enabled (no modal window holds it): the form shows without
  // activating that window or taking the keyboard.
  inside->Hide();
  auto* other = new TDialogForm(nullptr);
  other->Show();
  Pump();
  ASSERT_EQ(win::GetActiveWindow(), other->Handle());
  // The check below first makes sure the focus really lies in the other window; otherwise finding
  // it unchanged later would prove nothing.
  const win::HWND typing = win::GetFocus();
  ASSERT_TRUE(typing == other->Handle() || win::IsChild(other->Handle(), typing));
  inside->Show();
  Pump();
  EXPECT_TRUE(inside->Visible());
  EXPECT_EQ(win::GetActiveWindow(), other->Handle());
  EXPECT_EQ(win::GetFocus(), typing);
  delete other;
  delete dialog;
  // The inner form has no owner, so it is deleted here explicitly, before the window it sits in.
  delete inside;
  delete main;
}

TEST_F(FormsTest, CloseActionsDecideWhatHappensToTheForm) {
  auto* main = new TForm(nullptr);
  // Gives the application another main form, so that closing f tests the close actions and does
  // not end the program.
  Application->SetMainForm(main);
  auto* f = new TForm(nullptr);
  f->Show();
  TCloseAction next = caHide;
  // The handler reads the variable at the time of closing, so the steps below choose an action
  // just by assigning it.
  f->OnClose = [&](TObject*, TCloseAction& a) { a = next; };
  bool canClose = false;
  f->OnCloseQuery = [&](TObject*, bool& c) { c = canClose; };
  // The query refuses, so the form stays visible although the action waiting is caHide: the query
  // is asked before the action counts.
  f->Close();
  EXPECT_TRUE(f->Visible());
  canClose = true;
  next = caNone;
  f->Close();
  EXPECT_TRUE(f->Visible());
  next = caMinimize;
  f->Close();
  EXPECT_EQ(f->WindowState(), wsMinimized);
  EXPECT_TRUE(win::IsIconic(f->Handle()));
  next = caHide;
  f->Close();
  EXPECT_FALSE(f->Visible());
  EXPECT_FALSE(win::IsWindowVisible(f->Handle()));

  // Freed once the loop comes round; a watcher hears of it.
  struct Watcher : TComponent {
    using TComponent::TComponent;
    bool gone = false;
    // Stays true once a removal has been heard, whatever notifications follow.
    void Notification(TComponent*, TOperation op) override { gone = gone || op == opRemove; }
  } watcher(nullptr);
  f->FreeNotification(&watcher);
  int destroyed = 0;
  f->OnDestroy = [&](TObject*) { ++destroyed; };
  f->AfterConstruction();
  next = caFree;
  const int formsBefore = Screen->FormCount();
  // With caFree the form still exists when Close returns, which lets it be closed from one of its
  // own handlers. It is destroyed while messages are pumped, so f must not be used after that.
  f->Close();
  EXPECT_FALSE(watcher.gone);
  Pump();
  EXPECT_TRUE(watcher.gone);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(Screen->FormCount(), formsBefore - 1);

  // Closing the main form ends the program's loop (in an application of
  // its own, as a terminated one stays so).
  TApplication* saved = Application;
  Application = new TApplication(nullptr);
  Application->SetMainForm(main);
  main->Close();
  // Closing asks for the end through a message, so the application counts as terminated once its
  // messages have been processed.
  EXPECT_FALSE(Application->Terminated());
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
  delete Application;
  // The other tests share this global, so the saved application goes back before the test ends.
  Application = saved;
}

namespace {
class TMainTestForm;
// Declared ahead of the class because the OnCreate handler compares it with the form being
// created.
TMainTestForm* frmMain = nullptr;
TForm* frmSecond = nullptr;
class TMainTestForm : public TForm {
public:
  explicit TMainTestForm(TComponent* owner) : TForm(owner) {
    // True if the variable already points to this form when OnCreate runs, which is what code in
    // such a handler relies on when it uses the global.
    OnCreate = [this](TObject*) { referenceSetInOnCreate = frmMain == this; };
  }
  bool referenceSetInOnCreate = false;
};
}  // namespace

TEST_F(FormsTest, CreateFormSetsTheReferenceBeforeOnCreateAndTheFirstIsTheMainForm) {
  Application->CreateForm(frmMain);
  Application->CreateForm(frmSecond);
  EXPECT_TRUE(frmMain->referenceSetInOnCreate);
  EXPECT_EQ(Application->MainForm(), frmMain);
  EXPECT_EQ(frmMain->Owner(), Application);
  // The application owns them: freeing one leaves the list.
  const int n = Application->ComponentCount();
  delete frmSecond;
  EXPECT_EQ(Application->ComponentCount(), n - 1);
  delete frmMain;
  // The globals outlive the deleted forms, so they are cleared to leave no stale pointers.
  frmMain = nullptr;
  frmSecond = nullptr;
}

TEST_F(FormsTest, OwnerFreesOwnedFormsAndControlsLastCreatedFirst) {
  std::vector<std::string> order;
  auto* owner = new TForm(nullptr);
  auto track = [&](TComponent* c, const std::string& id) {
    // Watches one component and logs its name on removal. It has no owner of its own, so deleting
    // the watched tree does not delete it, and the test holds it until the order has been
    // compared.
    struct Tag : TComponent {
      Tag(TComponent* watched, std::vector<std::string>* log, std::string id)
          : TComponent(nullptr), log_(log), id_(std::move(id)) {
        watched->FreeNotification(this);
      }
      void Notification(TComponent*, TOperation op) override {
        if (op == opRemove) log_->push_back(id_);
      }
      std::vector<std::string>* log_;
      std::string id_;
    };
    return std::make_unique<Tag>(c, &order, id);
  };
  auto* child = new TForm(owner);
  auto* panel = new TCustomControl(owner);
  panel->SetParent(owner);
  auto* label = new TGraphicControl(owner);
  // The label sits in the panel but belongs to the form. Its turn in the destruction therefore
  // follows the order of creation, not the nesting on screen.
  label->SetParent(panel);
  auto t1 = track(child, "child form");
  auto t2 = track(panel, "panel");
  auto t3 = track(label, "label");
  auto t4 = track(owner, "owner");
  owner->Show();
  child->Show();
  delete owner;
  // The owner announces its own removal first, then frees what it owns from the last created to
  // the first: label, panel, child form.
  EXPECT_EQ(order, (std::vector<std::string>{"owner", "label", "panel", "child form"}));
}

TEST_F(FormsTest, ColourKeyAndAlphaReachTheLayeredWindow) {
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetBounds(50, 50, 100, 100);
  f->SetColor(clFuchsia);
  f->SetTransparentColorValue(clFuchsia);
  f->SetTransparentColor(true);
  f->Show();
  // Paints at once, so the screen pixel read below comes from a drawn window.
  win::UpdateWindow(f->Handle());
  win::COLORREF key = 0;
  win::BYTE alpha = 0;
  win::DWORD flags = 0;
  ASSERT_TRUE(win::GetLayeredWindowAttributes(f->Handle(), &key, &alpha, &flags));
  EXPECT_EQ(key, win::RGB(255, 0, 255));
  // Alpha blending is still off, so the colour key is the one attribute in force.
  EXPECT_EQ(flags, win::LWA_COLORKEY);
  // The key colour shows what is behind: the desktop.
  EXPECT_NE(win::GetScreenPixel(60, 60), win::RGB(255, 0, 255));

  // The value is set before blending is turned on; both flags are then expected together, so one
  // attribute does not push out the other.
  f->SetAlphaBlendValue(128);
  f->SetAlphaBlend(true);
  ASSERT_TRUE(win::GetLayeredWindowAttributes(f->Handle(), &key, &alpha, &flags));
  EXPECT_EQ(alpha, 128);
  EXPECT_EQ(flags, win::LWA_COLORKEY | win::LWA_ALPHA);
  // A re-created window (new border) keeps the settings.
  f->SetBorderStyle(bsSingle);
  // The handle is asked for again because the new border style may have replaced the window; the
  // earlier handle could be gone.
  ASSERT_TRUE(win::GetLayeredWindowAttributes(f->Handle(), &key, &alpha, &flags));
  EXPECT_EQ(alpha, 128);
  EXPECT_TRUE(f->Visible());
  EXPECT_TRUE(win::IsWindowVisible(f->Handle()));
  delete f;
}

TEST_F(FormsTest, BorderStylesShapeTheWindowAndPositionsPlaceIt) {
  // The bits in has must all be set and those in hasNot all clear. Comparing with the full mask
  // matters because WS_CAPTION is made of two bits, and one of them alone would pass a plain
  // non-zero test.
  struct Row {
    TFormBorderStyle style;
    win::DWORD has, hasNot;
  };
  const std::vector<Row> rows = {
      {bsNone, win::WS_POPUP, win::WS_CAPTION | win::WS_THICKFRAME},
      {bsSingle, win::WS_CAPTION | win::WS_SYSMENU | win::WS_MINIMIZEBOX, win::WS_THICKFRAME},
      {bsSizeable, win::WS_CAPTION | win::WS_THICKFRAME | win::WS_MAXIMIZEBOX, 0},
      {bsDialog, win::WS_CAPTION | win::WS_SYSMENU, win::WS_THICKFRAME | win::WS_MINIMIZEBOX},
  };
  for (const Row& row : rows) {
    TForm f(nullptr);
    f.SetBorderStyle(row.style);
    // Asking for the handle creates the window, so the styles can be read without showing the
    // form.
    const auto style = static_cast<win::DWORD>(win::GetWindowLongA(f.Handle(), win::GWL_STYLE));
    EXPECT_EQ(style & row.has, row.has) << row.style;
    EXPECT_EQ(style & row.hasNot, 0u) << row.style;
  }
  TForm f(nullptr);
  f.SetBorderStyle(bsSingle);
  f.SetClientWidth(200);
  f.SetClientHeight(100);
  f.SetPosition(poScreenCenter);
  f.SetFormStyle(fsStayOnTop);
  f.Show();
  EXPECT_EQ(f.ClientWidth(), 200);
  EXPECT_EQ(f.ClientHeight(), 100);
  // Centring uses the outer size, frame included, and must leave the client size of 200 by 100 as
  // it was set.
  EXPECT_EQ(f.Left(), (Screen->Width() - f.Width()) / 2);
  EXPECT_EQ(f.Top(), (Screen->Height() - f.Height()) / 2);
  EXPECT_TRUE(win::GetWindowLongA(f.Handle(), win::GWL_EXSTYLE) & win::WS_EX_TOPMOST);
}

TEST_F(FormsTest, ShowHideActivateEventsAndTheScreensForms) {
  auto* a = new TForm(nullptr);
  auto* b = new TForm(nullptr);
  std::vector<std::string> log;
  // Logs whether the window is visible yet. The expected "show a 0" says that OnShow runs before
  // the window appears, so a handler can still arrange things unseen.
  a->OnShow = [&](TObject*) { log.push_back("show a " + std::to_string(win::IsWindowVisible(a->Handle()))); };
  a->OnHide = [&](TObject*) { log.push_back("hide a"); };
  a->OnActivate = [&](TObject*) { log.push_back("activate a"); };
  a->OnDeactivate = [&](TObject*) { log.push_back("deactivate a"); };
  b->OnActivate = [&](TObject*) { log.push_back("activate b"); };
  a->Show();
  Pump();
  EXPECT_EQ(Screen->ActiveForm(), a);
  b->Show();
  Pump();
  EXPECT_EQ(Screen->ActiveForm(), b);
  // The screen lists the active form first, although b was created after a.
  EXPECT_EQ(Screen->Forms(0), b);
  a->Hide();
  // Form a is deactivated before b is activated. Hiding a later adds no second deactivation, as it
  // was no longer active.
  EXPECT_EQ(log, (std::vector<std::string>{"show a 0", "activate a", "deactivate a", "activate b", "hide a"}));
  EXPECT_GE(Screen->FormCount(), 2);
  delete a;
  delete b;
  EXPECT_EQ(Screen->FormCount(), 0);
}

TEST_F(FormsTest, TheDefaultExceptionHandlerShowsABoxTitledWithTheTitle) {
  RecordingPresenter presenter;
  // Message boxes go to the recorder while this object lives, so nothing waits for a user to
  // answer.
  ScopedMessageBoxPresenter scope(&presenter);
  const String oldTitle = Application->Title();
  Application->SetTitle("Vorix Capture");
  try {
    throw rtl::EConvertError("'' is not a valid integer value");
  } catch (...) {
    // Called inside the catch block, where the exception is still current, as none is passed to
    // it.
    Application->HandleException(nullptr);
  }
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].caption, "Vorix Capture");
  EXPECT_EQ(presenter.boxes[0].text, "'' is not a valid integer value");
  EXPECT_EQ(presenter.boxes[0].flags & MB_ICONMASK, MB_ICONERROR);

  // From a handler deep in a message, the same way.
  auto* f = new TForm(nullptr);
  f->SetBounds(0, 0, 100, 100);
  f->OnClick = [](TObject*) { throw rtl::Exception("Value must be between 1 and 10"); };
  f->Show();
  Pump();
  // The exception thrown by the click handler must not come out of this call: the application
  // catches it during message handling and shows it as a second box.
  Click(f, 10, 10);
  ASSERT_EQ(presenter.boxes.size(), 2u);
  EXPECT_EQ(presenter.boxes[1].text, "Value must be between 1 and 10");
  Application->SetTitle(oldTitle);
  delete f;

  // With Yes, No and Cancel the second button is No. Without a default button flag the first one
  // counts, so OK and Cancel give OK.
  EXPECT_EQ(DefaultMessageBoxAnswer(MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(DefaultMessageBoxAnswer(MB_OKCANCEL), IDOK);
}

TEST_F(FormsTest, IdleHandlersAllRunAndAnyOfThemCanAskForMore) {
  std::vector<std::string> calls;
  Application->OnIdle = [&](TObject*, bool& done) {
    calls.push_back("OnIdle");
    done = true;
  };
  // The device manager's kind of handler: it keeps the loop from waiting.
  const int busy = Application->AddIdleHandler([&](TObject*, bool& done) {
    calls.push_back("devices");
    done = false;
  });
  const int other = Application->AddIdleHandler([&](TObject*, bool& done) {
    calls.push_back("other");
    done = true;
  });
  // Leaves one message in the queue, so the first HandleMessage has work and the second finds the
  // queue empty and idles.
  win::PostMessageA(nullptr, win::WM_NULL, 0, 0);
  Application->HandleMessage();
  EXPECT_TRUE(calls.empty()) << "a waiting message is handled without idling";
  Application->HandleMessage();
  EXPECT_EQ(calls, (std::vector<std::string>{"OnIdle", "devices", "other"}));
  calls.clear();
  Application->RemoveIdleHandler(other);
  // The handler that stays behind still answers that it is not done, so this call returns instead
  // of waiting for a message.
  Application->HandleMessage();
  EXPECT_EQ(calls, (std::vector<std::string>{"OnIdle", "devices"}));
  Application->RemoveIdleHandler(busy);
}

TEST_F(FormsTest, ScreenCursorMonitorsAndWorkArea) {
  win::SetMonitorLayout(
      {{Rect(0, 0, 1280, 1024), Rect(0, 0, 1280, 994)}, {Rect(1280, 0, 2304, 768), Rect(1280, 0, 2304, 768)}});
  EXPECT_EQ(Screen->MonitorCount(), 2);
  // The work area is that of the primary monitor, 30 lines shorter than its bounds of 1024.
  EXPECT_EQ(Screen->WorkAreaRect(), Rect(0, 0, 1280, 994));
  EXPECT_EQ(Screen->Monitors(1).BoundsRect(), Rect(1280, 0, 2304, 768));
  EXPECT_TRUE(Screen->Monitors(0).Primary());
  // The width is that of the primary monitor, not the 2304 that both span together.
  EXPECT_EQ(Screen->Width(), 1280);
  win::SetMonitorLayout({});

  Screen->SetCursor(crHourGlass);
  // Cursors are compared by their standard identifier, looked up from the handle now in use.
  EXPECT_EQ(win::StandardCursorId(win::GetCursor()), win::IDC_WAIT);
  EXPECT_EQ(Screen->Cursor(), crHourGlass);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(win::StandardCursorId(Screen->Cursors(crHandPoint)), win::IDC_HAND);
  win::HCURSOR custom = win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_CROSS));
  Screen->SetCursors(1778, custom);
  EXPECT_EQ(Screen->Cursors(1778), custom);

  // A control's cursor shows over it while the screen's is the default;
  // the screen's wins otherwise.
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, 100, 100);
  f->SetCursor(crIBeam);
  f->Show();
  MoveTo(f, 10, 10);
  EXPECT_EQ(win::StandardCursorId(win::GetCursor()), win::IDC_IBEAM);
  Screen->SetCursor(crHourGlass);
  // Goes to another point than before, so the mouse really moves and the cursor is chosen afresh.
  MoveTo(f, 11, 11);
  EXPECT_EQ(win::StandardCursorId(win::GetCursor()), win::IDC_WAIT);
  delete f;
}

namespace {
// A control that edits its hint record, or refuses the hint.
class HintedControl : public TGraphicControl {
public:
  using TGraphicControl::TGraphicControl;
  bool refuse = false;
  void Dispatch(TMessage& m) override {
    if (m.Msg == CM_HINTSHOW) {
      // LParam points to the record itself, so what is changed here is what the hint window
      // receives: "Snapshot" arrives as "Snapshot!".
      auto* info = reinterpret_cast<THintInfo*>(m.LParam);
      info->HintStr += "!";
      m.Result = refuse ? 1 : 0;
      return;
    }
    TGraphicControl::Dispatch(m);
  }
};
}  // namespace

TEST_F(FormsTest, HintsShowAfterThePauseAndHideAfterTheirTime) {
  // Timers follow this clock, so the pauses pass through Advance and the test can stop one
  // millisecond short of them.
  rtl::ScopedVirtualClock clock;
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, 200, 100);
  auto* a = new HintedControl(f);
  a->SetBounds(10, 10, 40, 40);
  a->SetParent(f);
  // The part before the bar is for the hint window; the part after it becomes Application->Hint as
  // soon as the mouse is over the control.
  a->SetHint("Snapshot|Takes a picture now");
  a->SetShowHint(true);
  auto* b = new HintedControl(f);
  b->SetBounds(100, 10, 40, 40);
  b->SetParent(f);
  f->Show();
  Pump();
  std::vector<std::string> shown;
  Application->ShowHintWindow = [&](const THintInfo& info) {
    shown.push_back(info.HintStr + (info.HintControl == a ? " on a" : ""));
  };
  Application->HideHintWindow = [&] { shown.push_back("hide"); };

  MoveTo(a, 5, 5);
  EXPECT_EQ(Application->Hint(), "Takes a picture now");
  // One unit short of the pause nothing may show, and the next one brings the hint, which pins the
  // limit exactly.
  clock.Advance(Application->HintPause() - 1);
  EXPECT_TRUE(shown.empty());
  clock.Advance(1);
  EXPECT_EQ(shown, (std::vector<std::string>{"Snapshot! on a"}));
  clock.Advance(Application->HintHidePause());
  EXPECT_EQ(shown, (std::vector<std::string>{"Snapshot! on a", "hide"}));

  // Moving on hides at once; a control without a hint shows none.
  shown.clear();
  MoveTo(b, 5, 5);
  // Entering a again starts a new pause. Leaving it for b while the hint is up then logs "hide"
  // without any time passing.
  MoveTo(a, 6, 6);
  clock.Advance(Application->HintPause());
  MoveTo(b, 6, 6);
  EXPECT_EQ(shown, (std::vector<std::string>{"Snapshot! on a", "hide"}));
  EXPECT_EQ(Application->Hint(), "");
  // Control b has no hint and the last one is already hidden, so more time must add neither a hint
  // nor a second "hide".
  clock.Advance(5000);
  EXPECT_EQ(shown.size(), 2u);

  // Refused by the control, or cancelled by a click before the pause.
  shown.clear();
  a->refuse = true;
  MoveTo(a, 5, 5);
  // The control is asked when the pause ends. Its refusal leaves nothing on show, so moving away
  // afterwards logs no "hide" either.
  clock.Advance(Application->HintPause());
  a->refuse = false;
  MoveTo(b, 5, 5);
  MoveTo(a, 5, 5);
  // The click falls within the pause and cancels the waiting hint, so letting the full pause pass
  // shows nothing.
  Click(a, 5, 5);
  clock.Advance(Application->HintPause());
  EXPECT_TRUE(shown.empty());
  // Both handlers refer to locals of this test, so they are removed before those disappear.
  Application->ShowHintWindow = nullptr;
  Application->HideHintWindow = nullptr;
  delete f;
}

TEST_F(FormsTest, WorkerThreadsReachTheGuiThreadThroughTheMessageLoop) {
  Application->Initialize();
  // Written by the worker and read by this thread, hence atomic.
  std::atomic<bool> done{false};
  uint32_t ranOn = 0;
  std::thread worker([&] {
    // Waits until the GUI thread has run the call, so that thread has to keep handling messages;
    // joining the worker before the loop would leave both waiting for each other.
    rtl::TThread::Synchronize(nullptr, [&] { ranOn = rtl::GetCurrentThreadId(); });
    done = true;
    win::PostMessageA(Application->Handle(), win::WM_NULL, 0, 0);  // wakes the loop to see it
  });
  while (!done) Application->HandleMessage();
  // The loop has ended, so the worker no longer needs this thread and can be joined without a
  // deadlock.
  worker.join();
  EXPECT_EQ(ranOn, rtl::GetCurrentThreadId());
}

TEST_F(FormsTest, AutoSizeMinimizeRestoreAndFocusLeavingADisabledControl) {
  auto* f = new TDialogForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetAutoSize(true);
  // The form shrinks around its controls: the right edge of the cancel button is at 90 + 60 = 150
  // and the bottom of both buttons at 60 + 24 = 84.
  EXPECT_EQ(f->ClientWidth(), 150);
  EXPECT_EQ(f->ClientHeight(), 84);
  f->ok->SetTop(100);
  // Moving OK down to 100 makes its bottom, 100 + 24, the new client height without another call.
  EXPECT_EQ(f->ClientHeight(), 124);

  Application->SetMainForm(f);
  f->Show();
  Pump();
  ASSERT_TRUE(f->edit->Focused());
  // Disabling the focused control has to move the focus away at once, and asking for it back is an
  // error rather than silently ignored.
  f->edit->SetEnabled(false);
  EXPECT_FALSE(f->edit->Focused());
  EXPECT_FALSE(f->edit->CanFocus());
  EXPECT_THROW(f->edit->SetFocus(), EInvalidOperation);

  int minimized = 0, restored = 0;
  Application->OnMinimize = [&](TObject*) { ++minimized; };
  Application->OnRestore = [&](TObject*) { ++restored; };
  Application->Minimize();
  EXPECT_TRUE(win::IsIconic(f->Handle()));
  EXPECT_EQ(f->WindowState(), wsMinimized);
  Application->Restore();
  EXPECT_FALSE(win::IsIconic(f->Handle()));
  EXPECT_EQ(f->WindowState(), wsNormal);
  EXPECT_EQ(minimized, 1);
  EXPECT_EQ(restored, 1);
  // The handlers count in locals, so they are taken off the application before the test returns.
  Application->OnMinimize = nullptr;
  Application->OnRestore = nullptr;
  delete f;
}

TEST_F(FormsTest, OnMessageAndWindowHooksSeeMessagesFirst) {
  constexpr win::UINT kPrivate = 0xBCB3;  // a number the program posts itself
  std::vector<std::string> seen;
  // Returning true marks the message as dealt with and hands m.Result to the sender; false lets
  // other messages through.
  const int hook = Application->HookMainWindow([&](TMessage& m) {
    if (m.Msg != kPrivate) return false;
    seen.push_back("hook " + std::to_string(m.WParam));
    m.Result = 1;
    return true;
  });
  Application->OnMessage = [&](win::MSG& msg, bool& handled) {
    if (msg.message != kPrivate) return;
    seen.push_back("OnMessage " + std::to_string(msg.wParam));
    // Message 2 is marked as handled on its way out of the queue, so it does not reach the window
    // and the hook does not see it.
    handled = msg.wParam == 2;
  };
  win::PostMessageA(Application->Handle(), kPrivate, 1, 0);
  win::PostMessageA(Application->Handle(), kPrivate, 2, 0);
  Pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"OnMessage 1", "hook 1", "OnMessage 2"}));
  // A sent message does not pass through the queue. It goes straight to the window, where the hook
  // answers it with 1.
  EXPECT_EQ(win::SendMessageA(Application->Handle(), kPrivate, 3, 0), 1);
  Application->UnhookMainWindow(hook);
  seen.clear();
  win::SendMessageA(Application->Handle(), kPrivate, 4, 0);
  // With the hook gone nothing is logged, which also shows that OnMessage is not called for a sent
  // message.
  EXPECT_TRUE(seen.empty());
}

TEST_F(FormsTest, CharactersWorkAsAcceleratorsUnlessTheFocusedControlTakesThem) {
  auto* form = new TDialogForm(nullptr);
  form->ok->accelerator = 'O';
  form->Show();
  Pump();
  ASSERT_TRUE(form->edit->Focused());
  std::string typed;
  form->edit->OnKeyPress = [&](TObject*, char& key) { typed += key; };
  Key('O');
  EXPECT_EQ(form->ok->clicks, 1);
  // The button took the letter as its accelerator, so the edit did not receive it as text.
  EXPECT_EQ(typed, "");
  Key('Q');
  // The key is pressed without Shift, so the character is lower case. No button claims it, and it
  // is typed.
  EXPECT_EQ(typed, "q");
  // From here the edit claims characters for itself: the same key that clicked OK before is now
  // typed, and the click count stays at 1.
  form->edit->wantsChars = true;
  Key('O');
  EXPECT_EQ(form->ok->clicks, 1);
  EXPECT_EQ(typed, "qo");
  delete form;
}
