// What every windowed control does with its messages before its own class
// sees them, replayed against golden logs: focus, the mouse and the hint,
// keys and characters with the dialog keys and accelerators they may turn
// into, the window going away; sizing, cursors, the questions and
// notifications reflected to the child they speak for, context menus,
// capture, the property-change messages passed on to the children, and
// painting. A host control on a form holds a graphic child, a button, a
// windowed child that writes down what it hears and a bar aligned to its
// top; each line shows the host's bounds and window, the form's focus and
// the window system's, the mouse, capture and hint, what the children took
// over from the host, and the events fired.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/ControlMessages.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/tests/MessageReplay.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"

using formstest::MessageReplay;
using formstest::ReplayArg;
using formstest::ReplayCase;
using formstest::ReplayView;

// A class library message with its own name as the log shows it.
#define FORMS_NAMED(c) forms::c, #c

namespace win_control_replay_test {

// Six hex digits at least, padded with zeros: 0x010203 gives 010203. A value above 24 bits prints
// all its digits, up to eight, and still fits the buffer.
std::string Hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%06X", static_cast<unsigned>(v));
  return s;
}

// The control under test: it claims keys and characters as the test says.
class Host : public forms::TWinControl {
public:
  using TWinControl::TWinControl;
  // The answer to WM_GETDLGCODE. A case sets it in its setup, and it stays in force for the cases
  // after it until another setup changes it.
  win::LRESULT dlgCode = 0;
  // The answer to CM_WANTSPECIALKEY, kept from case to case in the same way as dlgCode.
  bool wantSpecial = false;
  // Answers the two questions about wanted keys from the fields and returns, so the base class
  // doesn't see them. Every other message goes to TWinControl::Dispatch, whose behaviour is what
  // the logs record.
  void Dispatch(forms::TMessage& m) override {
    if (m.Msg == win::WM_GETDLGCODE) {
      m.Result = dlgCode;
      return;
    }
    if (m.Msg == forms::CM_WANTSPECIALKEY) {
      m.Result = wantSpecial ? 1 : 0;
      return;
    }
    TWinControl::Dispatch(m);
  }
};

// A graphic child that paints a solid square, so its place shows.
class Square : public forms::TGraphicControl {
public:
  using TGraphicControl::TGraphicControl;

protected:
  // One flat colour over the whole client rectangle, so the hash made by Shown changes if the
  // square is missing or moved against the host's colour.
  void Paint() override {
    Canvas()->Brush()->SetColor(forms::clRed);
    Canvas()->FillRect(ClientRect());
  }
};

// Builds the controls, hooks their events and turns their state into log lines. Handlers add text
// to events_ while a message runs, and HostState writes that text into the line for the message
// and empties the list, so each line carries what happened since the one before. A test calls Open
// first, then Build or its own construction, then Run one or more times, and Check last.
class WinControlReplay : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    forms::RegisterStdControlClasses();
    // Keeps the handler that was there before the test. Later calls of LogPopups in Build drop
    // what they return, so this first one is what TearDown puts back.
    oldPopup_ = LogPopups();
    // This handler and the one below capture the fixture, so they must be gone before it is
    // destroyed; TearDown clears them.
    forms::Application->ShowHintWindow = [this](const forms::THintInfo& info) {
      Event("hint shown on " + Name(info.HintControl));
    };
    forms::Application->HideHintWindow = [this] { Event("hint hidden"); };
  }
  // Undoes SetUp while the fixture is still whole. The hint handlers are cleared before
  // CancelHint, so cancelling a hint can't add an event, and capture is given up before the base
  // fixture tears down.
  void TearDown() override {
    forms::SetPopupMenuHandler(oldPopup_);
    forms::Application->ShowHintWindow = nullptr;
    forms::Application->HideHintWindow = nullptr;
    forms::Application->CancelHint();
    ReleaseCapture();
    FormsFixture::TearDown();
  }
  // Creates the replay for one golden file under the test data directory. Build names windows
  // through replay_, so this has to run before it.
  void Open(const char* golden) {
    replay_ = std::make_unique<MessageReplay>(std::string(VORIX_TEST_DATA "/") + golden);
  }

  // Keeps the text until the next HostState call, which joins all waiting events into one log
  // line.
  void Event(const std::string& e) { events_.push_back(e); }
  // Menus write down where they would pop up (a new menu puts the real
  // handler back).
  forms::TPopupMenuHandler LogPopups() {
    // Installs the logging handler and hands back the one it replaced. Returning true reports the
    // popup as dealt with. The position is logged as the handler receives it.
    return forms::SetPopupMenuHandler([this](forms::TPopupMenu*, forms::TControl* c, forms::TPoint at) {
      Event("popup menu of " + Name(c) + " at " + std::to_string(at.x) + "," + std::to_string(at.y));
      return true;
    });
  }
  // Lets go of whatever control holds the mouse, and does nothing if none does. It is static, so a
  // case's setup can call it without capturing the fixture.
  static void ReleaseCapture() {
    if (forms::TControl* c = forms::CaptureControl()) c->SetMouseCapture(false);
  }
  // Looks a control up by its address alone and doesn't touch the object. Null gives "none", and a
  // control that was not registered with Named gives "another".
  std::string Name(const forms::TControl* c) const {
    if (!c) return "none";
    auto it = names_.find(c);
    return it == names_.end() ? "another" : it->second;
  }
  template <class C>
  C* Named(C* c, const std::string& name) {
    // Registers the control and returns it, so creation and naming fit in one expression. The
    // entry stays until names_ is cleared, so a deleted control must be taken out before
    // NameWindows walks the map again.
    names_[c] = name;
    return c;
  }
  // Hooks the mouse and context menu events of one control. The handlers hold the control's
  // pointer and look up its name when they fire.
  void LogEvents(forms::TControl* c) {
    c->OnMouseDown = [this, c](forms::TObject*, forms::TMouseButton b, forms::TShiftState, int x, int y) {
      Event(Name(c) + " mouse down " + std::to_string(int(b)) + " at " + std::to_string(x) + "," + std::to_string(y));
    };
    c->OnMouseUp = [this, c](forms::TObject*, forms::TMouseButton b, forms::TShiftState, int x, int y) {
      Event(Name(c) + " mouse up " + std::to_string(int(b)) + " at " + std::to_string(x) + "," + std::to_string(y));
    };
    c->OnMouseMove = [this, c](forms::TObject*, forms::TShiftState, int x, int y) {
      Event(Name(c) + " mouse move " + std::to_string(x) + "," + std::to_string(y));
    };
    c->OnMouseEnter = [this, c](forms::TObject*) { Event(Name(c) + " mouse enter"); };
    c->OnMouseLeave = [this, c](forms::TObject*) { Event(Name(c) + " mouse leave"); };
    c->OnMouseWheel = [this, c](forms::TObject*, forms::TShiftState, int delta, forms::TPoint, bool& handled) {
      Event(Name(c) + " wheel " + std::to_string(delta));
      // Claims the wheel for the control that got it.
      handled = true;
    };
    c->OnContextPopup = [this, c](forms::TObject*, forms::TPoint at, bool& handled) {
      Event(Name(c) + " context popup at " + std::to_string(at.x) + "," + std::to_string(at.y));
      // Only the presence of the control in takesMenu_ counts, not the bool stored with it.
      // Setting an entry to false would still claim the menu; a case stops the claim by clearing
      // the map.
      handled = takesMenu_.count(c) != 0;
    };
  }
  // Hooks the key and focus events of one control. Each key handler logs the key before changing
  // it, so the log shows what arrived, and what the control does next shows the change.
  void LogKeys(forms::TWinControl* c) {
    c->OnKeyDown = [this, c](forms::TObject*, uint16_t& key, forms::TShiftState) {
      Event(Name(c) + " key down " + std::to_string(key));
      // Setting the key to zero tells the caller that it has been used up, so Z is the swallowed
      // key and A, sent by the same cases, is the one left alone.
      if (key == 'Z') key = 0;
    };
    c->OnKeyUp = [this, c](forms::TObject*, uint16_t& key, forms::TShiftState) {
      Event(Name(c) + " key up " + std::to_string(key));
      if (key == 'Z') key = 0;
    };
    c->OnKeyPress = [this, c](forms::TObject*, char& key) {
      Event(Name(c) + " key press " + std::string(1, key));
      // The character handler has three outcomes to test: z is swallowed, u goes on as U, and the
      // rest pass unchanged. The two letters are lower case, so they don't clash with the virtual
      // key code 'Z' above.
      if (key == 'z') key = 0;
      if (key == 'u') key = 'U';
    };
    c->OnEnter = [this, c](forms::TObject*) { Event(Name(c) + " enter"); };
    c->OnExit = [this, c](forms::TObject*) { Event(Name(c) + " exit"); };
  }

  // A form with the host and its children, and an edit beside it; the
  // form's shortcut is F5.
  void Build(bool doubleBuffered = false) {
    form_ = Named(new forms::TForm(nullptr), "form");
    // With no border, the client area fills the form's bounds, so a host point turns into a screen
    // point by adding the two positions.
    form_->SetBorderStyle(forms::bsNone);
    form_->SetBounds(20, 20, 400, 300);
    // Takes F5 only. Other keys leave handled as it was and go on their usual way.
    form_->OnShortCut = [this](forms::TMessage& m, bool& handled) {
      if (m.WParam == win::VK_F5) {
        Event("form shortcut F5");
        handled = true;
      }
    };
    host_ = Named(new Host(form_), "host");
    host_->SetParent(form_);
    host_->SetBounds(10, 10, 240, 180);
    host_->SetDoubleBuffered(doubleBuffered);
    host_->SetTabStop(true);
    // These two limits are what the size cases run into: a proposed 20x500 is below the minimum
    // width of 50 and above the maximum height of 400, while 200x150 is within both.
    host_->Constraints()->SetMinWidth(50);
    host_->Constraints()->SetMaxHeight(400);
    LogEvents(host_);
    LogKeys(host_);
    host_->OnResize = [this](forms::TObject*) { Event("host resize"); };
    host_->OnCanResize = [this](forms::TObject*, int& w, int& h, bool& ok) {
      Event("host can resize " + std::to_string(w) + "x" + std::to_string(h));
      // refuseSize_ is read when the event fires, so a case's setup can turn one size change down
      // and the next setup can allow it again.
      ok = !refuseSize_;
    };
    square_ = Named(new Square(host_), "square");
    square_->SetParent(host_);
    // Covers 20 to 60 across and 40 to 80 down in the host, so the test point 30,50 is on the
    // square. The points 30,150 and 200,150 lie on no child, so they reach the host itself.
    square_->SetBounds(20, 40, 40, 40);
    square_->SetCursor(forms::crHandPoint);
    square_->SetHint("Square");
    square_->SetShowHint(true);
    LogEvents(square_);
    button_ = Named(new forms::TButton(host_), "button");
    button_->SetParent(host_);
    button_->SetBounds(100, 40, 80, 24);
    // The ampersand makes G the accelerator. The cases send g for a character that matches the
    // button and q for one that matches nothing.
    button_->SetCaption("&Go");
    // Makes this the button that Return can press when the focused control doesn't want the key.
    button_->SetDefault(true);
    button_->OnClick = [this](forms::TObject*) { Event("button click"); };
    child_ = Named(new forms::TWinControl(host_), "child");
    child_->SetParent(host_);
    child_->SetBounds(100, 100, 60, 40);
    // The four Parent settings let the child follow the host's colour, font, hint flag and reading
    // direction. HostState prints the child's values, so a change that was not passed on shows in
    // the line.
    child_->SetParentColor(true);
    child_->SetParentFont(true);
    child_->SetParentShowHint(true);
    child_->SetParentBiDiMode(true);
    child_->SetTabStop(true);
    bar_ = Named(new forms::TWinControl(host_), "bar");
    bar_->SetParent(host_);
    bar_->SetHeight(16);
    // The bar's width follows the host's client width, so the printed width tells whether the host
    // realigned its children after a size change.
    bar_->SetAlign(forms::alTop);
    edit_ = Named(new forms::TEdit(form_), "edit");
    edit_->SetParent(form_);
    edit_->SetBounds(260, 10, 120, 24);
    edit_->SetText("typed");
    LogKeys(edit_);
    // Neither menu is attached to a control yet. Cases in the message test attach them one after
    // the other.
    hostMenu_ = new forms::TPopupMenu(form_);
    squareMenu_ = new forms::TPopupMenu(form_);
    // Creating the two menus put the real handler back, so the logging one is installed again
    // after them.
    LogPopups();
    form_->Show();
    Pump();
    // Hooked only now, so the messages the child gets while the form is being built and shown are
    // not logged.
    HearChild();
    replay_->Name(form_->Handle(), "form");
    NameWindows();
    events_.clear();
  }
  // The child writes down the messages reflected or passed on to it, and
  // answers a reflected notification and command with 7.
  void HearChild() {
    // The previous window procedure is copied before it is replaced, because the new one still has
    // to call it. HearChild must run once for each child: a second run would wrap the first and
    // log everything twice.
    forms::TWndMethod own = child_->WindowProc;
    child_->WindowProc = [this, own](forms::TMessage& m) {
      // Only these messages are logged. Others still get their normal handling below but leave no
      // event.
      static const std::map<win::UINT, const char*> kHeard = {
          {forms::CM_FOCUSCHANGED, "CM_FOCUSCHANGED"},
          {forms::CM_PARENTCOLORCHANGED, "CM_PARENTCOLORCHANGED"},
          {forms::CM_PARENTFONTCHANGED, "CM_PARENTFONTCHANGED"},
          {forms::CM_PARENTSHOWHINTCHANGED, "CM_PARENTSHOWHINTCHANGED"},
          {forms::CM_PARENTBIDIMODECHANGED, "CM_PARENTBIDIMODECHANGED"},
          {forms::CM_SYSCOLORCHANGE, "CM_SYSCOLORCHANGE"},
          {forms::CM_DIALOGKEY, "CM_DIALOGKEY"},
          {forms::CM_DIALOGCHAR, "CM_DIALOGCHAR"},
          {forms::CN_COMMAND, "CN_COMMAND"},
          {forms::CN_HSCROLL, "CN_HSCROLL"},
          {forms::CN_VSCROLL, "CN_VSCROLL"},
          {forms::CN_CTLCOLORBTN, "CN_CTLCOLORBTN"},
          {forms::CN_CTLCOLOREDIT, "CN_CTLCOLOREDIT"},
          {forms::CN_CTLCOLORLISTBOX, "CN_CTLCOLORLISTBOX"},
          {forms::CN_CTLCOLORSTATIC, "CN_CTLCOLORSTATIC"},
          {forms::CN_CTLCOLORSCROLLBAR, "CN_CTLCOLORSCROLLBAR"},
          {forms::CN_CTLCOLORDLG, "CN_CTLCOLORDLG"},
          {forms::CN_CTLCOLORMSGBOX, "CN_CTLCOLORMSGBOX"},
          {forms::CN_DRAWITEM, "CN_DRAWITEM"},
          {forms::CN_MEASUREITEM, "CN_MEASUREITEM"},
          {forms::CN_DELETEITEM, "CN_DELETEITEM"},
          {forms::CN_COMPAREITEM, "CN_COMPAREITEM"},
          {forms::CN_NOTIFY, "CN_NOTIFY"},
      };
      // The child's own handling comes first, so the 7 set afterwards is the result that stands.
      // When there was no earlier procedure, WndProc is called directly.
      if (own)
        own(m);
      else
        child_->WndProc(m);
      auto it = kHeard.find(m.Msg);
      if (it == kHeard.end()) return;
      // A recognisable answer: if the log shows 7 as the host's result for WM_COMMAND or
      // WM_NOTIFY, it came from the child.
      if (m.Msg == forms::CN_NOTIFY || m.Msg == forms::CN_COMMAND) m.Result = 7;
      // A DC handle differs from run to run, so it is written as "dc" and other parameters as
      // numbers. The test of dc_ itself keeps a zero parameter from being taken for the DC before
      // DcArg has been called.
      Event("child heard " + std::string(it->second) + " " +
            (dc_ && m.WParam == dc_ ? std::string("dc") : std::to_string(m.WParam)));
    };
  }
  // Tells the replay which window belongs to which name. A control whose window is made again gets
  // a new handle, so this has to run again after CM_RECREATEWND.
  void NameWindows() {
    // Every control in names_ must still be alive here, since the cast reads the object. Graphic
    // controls fail the cast and are passed over, as are windowed ones that have no window yet.
    for (auto& [c, name] : names_)
      if (auto* w = dynamic_cast<forms::TWinControl*>(const_cast<forms::TControl*>(c)); w && w->HandleAllocated())
        replay_->Name(w->Handle(), name);
  }

  // The host's bounds, window and colour, the form's focus, the mouse,
  // capture and hint, what its children took over, the colours a reflected
  // colour question left in the DC, and the events.
  std::string HostState(forms::TWinControl* c) {
    std::string s = "at " + std::to_string(c->Left()) + "," + std::to_string(c->Top()) + " " +
                    std::to_string(c->Width()) + "x" + std::to_string(c->Height());
    // The window's own flags are read apart from the control's properties, so a line shows when
    // the two disagree. Without a window this part is left out.
    if (c->HandleAllocated())
      s += std::string(" window") + (win::IsWindowEnabled(c->Handle()) ? " enabled" : " disabled") +
           (win::IsWindowVisible(c->Handle()) ? " shown" : " hidden");
    s += " colour " + Hex(c->Color()) + " brush " + Hex(c->Brush()->Color());
    // A host in a bare window has no parent form, so its lines carry no form focus.
    if (forms::TCustomForm* f = c->GetParentForm())
      s += " focus " + Name(f->FocusedControl()) + " active " + Name(f->ActiveControl());
    // Handles are compared with the screen's cursors and logged by name, since their values aren't
    // stable. "none" is what a case sees if it cleared the cursor and the message set no other.
    const win::HCURSOR cursor = win::GetCursor();
    s += std::string(" cursor ") + (!cursor                                                ? "none"
                                    : cursor == forms::Screen->Cursors(forms::crHandPoint) ? "hand"
                                    : cursor == forms::Screen->Cursors(forms::crHourGlass) ? "hourglass"
                                                                                           : "other");
    s += " window focus " + replay_->NameOf(win::GetFocus());
    s += " mouse " + Name(forms::MouseControl()) + " capture " + Name(forms::CaptureControl());
    s += " hint " + std::to_string(forms::Application->HintShowing());
    // Lines about the edit, and about a host built without the windowed child, stop before this
    // part.
    if (c == host_ && child_)
      s += " | child colour " + Hex(child_->Color()) + " font " + std::to_string(child_->Font()->Size()) + " hints " +
           std::to_string(child_->ShowHint()) + " bidi " + std::to_string(int(child_->BiDiMode())) + " bar " +
           std::to_string(bar_->Width()) + " | dc text " + Hex(win::GetTextColor(dcHandle())) + " back " +
           Hex(win::GetBkColor(dcHandle()));
    std::string e;
    for (const std::string& one : events_) e += (e.empty() ? "" : ", ") + one;
    // Emptied as soon as the events are joined, so the next line starts afresh. That makes
    // HostState a call with a side effect: calling it twice for one message would lose the events
    // from the second line.
    events_.clear();
    return s + " | events [" + e + "]";
  }
  // Gives the replay the function that describes a control after a message.
  ReplayView View(forms::TWinControl* c) {
    return ReplayView{[this, c](win::HWND h) {
                        // Asks whether anything waits to be painted before HostState runs. Passing
                        // FALSE keeps the question from erasing the background, which would send a
                        // message of its own.
                        const bool asked = win::GetUpdateRect(h, nullptr, win::FALSE) != win::FALSE;
                        // Clears the update region after each case, so "repaint asked" speaks only
                        // for the latest one. It also means that a case for WM_PAINT must
                        // invalidate the window itself first.
                        win::ValidateRect(h, nullptr);
                        return HostState(c) + (asked ? " repaint asked" : "");
                      },
                      nullptr};
  }
  // What the form shows on the screen now, hashed.
  std::string Shown() const {
    auto shot = win::CaptureWindow(form_->Handle());
    if (!shot) return "nothing";
    // Each pixel is mixed in with an exclusive or and then a multiplication, row by row, so the
    // result depends on where the colours are and not just on which ones occur. Changing the order
    // of the loops would change every logged hash.
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < shot->Height(); ++y)
      for (int x = 0; x < shot->Width(); ++x) {
        // Only the 24 colour bits count; whatever the top byte of a pixel holds can't change the
        // hash.
        hash ^= shot->Pixel(x, y) & 0xFFFFFF;
        hash *= 1099511628211ull;
      }
    char s[20];
    // Fixed at sixteen digits with leading zeros, which with the ending zero fits the buffer of
    // 20.
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(hash));
    return s;
  }

  // A memory DC the colour questions carry.
  win::HDC dcHandle() {
    // Made at the first call and then shared by all the cases and by HostState. Colours set in it
    // therefore last until something else sets them, also across the two rounds of the painting
    // test.
    if (!dcHandle_) dcHandle_ = win::CreateCompatibleDC(nullptr);
    return dcHandle_;
  }
  ReplayArg DcArg() {
    // Remembers the handle as a message parameter, so the child's log can recognise it and write
    // "dc".
    dc_ = reinterpret_cast<win::WPARAM>(dcHandle());
    return ReplayArg::Named(static_cast<long long>(dc_), "dc");
  }
  // A screen point of the host's client point, as mouse messages on the
  // screen carry it.
  long long ScreenLp(int x, int y) const {
    // Worked out when the case list is built, not when the message is sent. With the form at 20,20
    // and the host at 10,10, the point 30,50 becomes 60,80. In the message test the host later
    // moves to 14,16, where 60,80 is its client point 26,44, still on the square; 200,150 becomes
    // 196,144, still on no child.
    const forms::TPoint p = host_->ClientToScreen(forms::Point(x, y));
    return static_cast<long long>(win::MAKELPARAM(static_cast<win::WORD>(p.x), static_cast<win::WORD>(p.y)));
  }
  // Moves the real mouse pointer. WM_MOUSELEAVE and WM_SETCURSOR carry no position, so what is
  // under the pointer has to be arranged before they are sent.
  void CursorAt(forms::TWinControl* c, int x, int y) {
    const forms::TPoint p = c->ClientToScreen(forms::Point(x, y));
    win::SetCursorPos(p.x, p.y);
  }
  // Puts the mouse on the square and lets the hint's pause pass.
  void ShowSquareHint() {
    const forms::TPoint on = square_->ClientToScreen(forms::Point(5, 5));
    win::SetCursorPos(on.x, on.y);
    Pump();
    // Takes the mouse off the form and back again. 0,0 is outside the form at 20,20, so the second
    // call is a fresh arrival on the square even if the mouse was already there.
    forms::UpdateMouseControl(forms::Point(0, 0));
    forms::UpdateMouseControl(on);
    // The clock is virtual: moving it on by the hint's pause makes the wait pass at once, and the
    // Pump after it lets what became due run.
    clock_.Advance(forms::Application->HintPause());
    Pump();
  }

  // Built before SetUp runs and, as the first member, destroyed after the others, so the whole
  // test works on virtual time.
  rtl::ScopedVirtualClock clock_;
  // One log for the test; it can take several runs under several headings before Check.
  std::unique_ptr<MessageReplay> replay_;
  forms::TPopupMenuHandler oldPopup_;
  std::vector<std::string> events_;
  // Control to log name, by address. NameWindows reads the objects behind these pointers.
  std::map<const forms::TControl*, std::string> names_;
  // The controls that claim a context menu; being in the map is what counts.
  std::map<const forms::TControl*, bool> takesMenu_;
  // When true, the host's OnCanResize turns every new size down.
  bool refuseSize_ = false;
  win::HDC dcHandle_ = nullptr;
  // Zero until DcArg has been called.
  win::WPARAM dc_ = 0;
  // The form owns the host, the edit and the menus, and the host owns its children, so deleting
  // the form leaves all the pointers below pointing at nothing usable until Build sets them again.
  forms::TForm* form_ = nullptr;
  Host* host_ = nullptr;
  Square* square_ = nullptr;
  forms::TButton* button_ = nullptr;
  forms::TWinControl* child_ = nullptr;
  forms::TWinControl* bar_ = nullptr;
  forms::TEdit* edit_ = nullptr;
  forms::TPopupMenu* hostMenu_ = nullptr;
  forms::TPopupMenu* squareMenu_ = nullptr;
};

// The key data that goes with a key message: the low word is the repeat count of 1, bit 29 says
// that Alt is down, and the two top bits mark a key being released. 0xC0000001 is an unsigned
// literal, so widening it keeps it positive.
constexpr long long kKeyData = 0x00000001, kAltKeyData = 0x20000001, kUpKeyData = static_cast<long long>(0xC0000001);

// Sends the host focus, mouse, key and character messages in one run, then repeats a few for the
// edit. The cases share the controls' state, so moving, adding or dropping one can change the
// lines after it.
TEST_F(WinControlReplay, FocusMouseKeysAndCharactersOnAForm) {
  Open("win-control-input.replay");
  Build();
  // Builds a setup that sets both of the host's answers. Leaving out the second argument turns
  // wantSpecial off again, so a case doesn't inherit it from an earlier one that used dlg.
  auto dlg = [this](win::LRESULT code, bool special = false) {
    return [this, code, special](win::HWND) {
      host_->dlgCode = code;
      host_->wantSpecial = special;
    };
  };
  // Has a hint on the screen before the message, so the line shows whether the message takes it
  // down.
  auto hint = [this](win::HWND) { ShowSquareHint(); };
  // WM_NULL itself does nothing; the case is there for its setup. It stands after keys that may
  // have moved the focus, so the next key starts from the host again.
  const ReplayCase focusHost(win::WM_NULL, "focus on host", 0, 0, [this](win::HWND) { host_->SetFocus(); });
  replay_->Heading("host on a form");
  // A case without a setup runs with the answers of the last dlg: the characters z and u, for
  // instance, are sent while the host still wants all keys. The hint cases pair a button press
  // with its release, so capture taken by the press can be seen to end.
  const std::vector<ReplayCase> cases = {
      {VORIX_NAMED(WM_SETFOCUS)},
      {VORIX_NAMED(WM_SETFOCUS)},
      {VORIX_NAMED(WM_MOUSEMOVE), 0, ReplayArg::Point(30, 50)},
      {VORIX_NAMED(WM_MOUSEMOVE), 0, ReplayArg::Point(30, 150)},
      {VORIX_NAMED(WM_MOUSELEAVE), 0, 0, [this](win::HWND) { CursorAt(host_, 30, 50); }},
      {VORIX_NAMED(WM_MOUSELEAVE), 0, 0, [this](win::HWND) { CursorAt(form_, 380, 280); }},
      {VORIX_NAMED(WM_LBUTTONDOWN), win::MK_LBUTTON, ReplayArg::Point(30, 50), hint},
      {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(30, 50)},
      {VORIX_NAMED(WM_RBUTTONDOWN), win::MK_RBUTTON, ReplayArg::Point(200, 150), hint},
      {VORIX_NAMED(WM_RBUTTONUP), 0, ReplayArg::Point(200, 150)},
      {VORIX_NAMED(WM_MBUTTONDOWN), win::MK_MBUTTON, ReplayArg::Point(30, 50), hint},
      {VORIX_NAMED(WM_MBUTTONUP), 0, ReplayArg::Point(30, 50)},
      {VORIX_NAMED(WM_LBUTTONDBLCLK), win::MK_LBUTTON, ReplayArg::Point(30, 50), hint},
      {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(200, 150), [this](win::HWND) { square_->SetMouseCapture(true); }},
      {VORIX_NAMED(WM_MOUSEWHEEL), static_cast<long long>(win::MAKEWPARAM(0, 120)), ScreenLp(30, 50)},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_F5, kKeyData, hint},
      {VORIX_NAMED(WM_KEYDOWN), 'A', kKeyData},
      {VORIX_NAMED(WM_KEYDOWN), 'Z', kKeyData},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_TAB, kKeyData, dlg(0)},
      focusHost,
      {VORIX_NAMED(WM_KEYDOWN), win::VK_TAB, kKeyData, dlg(win::DLGC_WANTTAB)},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_TAB, kKeyData, dlg(win::DLGC_WANTALLKEYS)},
      focusHost,
      {VORIX_NAMED(WM_KEYDOWN), win::VK_TAB, kKeyData, dlg(win::DLGC_WANTARROWS | win::DLGC_WANTCHARS)},
      focusHost,
      {VORIX_NAMED(WM_KEYDOWN), win::VK_RETURN, kKeyData, dlg(win::DLGC_WANTALLKEYS)},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_RETURN, kKeyData, dlg(0)},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_RETURN, kKeyData, dlg(win::DLGC_WANTARROWS)},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_RETURN, kKeyData, dlg(0, true)},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_RIGHT, kKeyData, dlg(win::DLGC_WANTARROWS)},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_RIGHT, kKeyData, dlg(win::DLGC_WANTALLKEYS)},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_RIGHT, kKeyData, dlg(win::DLGC_WANTTAB)},
      focusHost,
      {VORIX_NAMED(WM_KEYDOWN), win::VK_DOWN, kKeyData, dlg(0, true)},
      {VORIX_NAMED(WM_KEYDOWN), 'A', kKeyData, dlg(win::DLGC_WANTARROWS)},
      focusHost,
      {VORIX_NAMED(WM_KEYDOWN), win::VK_ESCAPE, kKeyData, dlg(0)},
      {VORIX_NAMED(WM_SYSKEYDOWN), win::VK_RETURN, kAltKeyData, dlg(0)},
      {VORIX_NAMED(WM_SYSKEYDOWN), win::VK_F5, kAltKeyData},
      {VORIX_NAMED(WM_KEYUP), 'A', kUpKeyData},
      {VORIX_NAMED(WM_KEYUP), 'Z', kUpKeyData},
      {VORIX_NAMED(WM_SYSKEYUP), 'A', kUpKeyData},
      {VORIX_NAMED(WM_CHAR), 'g', kKeyData, dlg(0)},
      {VORIX_NAMED(WM_CHAR), 'q', kKeyData, dlg(0)},
      {VORIX_NAMED(WM_CHAR), 'g', kKeyData, dlg(win::DLGC_WANTCHARS)},
      {VORIX_NAMED(WM_CHAR), 'g', kKeyData, dlg(win::DLGC_WANTALLKEYS)},
      {VORIX_NAMED(WM_CHAR), 'z', kKeyData},
      {VORIX_NAMED(WM_CHAR), 'u', kKeyData},
      {VORIX_NAMED(WM_SYSCHAR), 'g', kAltKeyData},
      {VORIX_NAMED(WM_SYSCHAR), 'q', kAltKeyData},
      {VORIX_NAMED(WM_KEYDOWN), 'B', kKeyData, [this](win::HWND) { form_->SetKeyPreview(true); }},
      {VORIX_NAMED(WM_CHAR), 'b', kKeyData},
      {VORIX_NAMED(WM_KEYUP), 'B', kUpKeyData},
  };
  // The form's handlers are in place before the run, and KeyPreview is switched on by the setup of
  // the B key case. This one leaves the key alone, so the control under the form can still get it.
  form_->OnKeyDown = [this](forms::TObject*, uint16_t& key, forms::TShiftState) {
    Event("form key down " + std::to_string(key));
  };
  form_->OnKeyPress = [this](forms::TObject*, char& key) {
    Event("form key press " + std::string(1, key));
    // The form swallows b, so the host's own key press event should be absent for it, while other
    // characters go on.
    if (key == 'b') key = 0;
  };
  form_->OnKeyUp = [this](forms::TObject*, uint16_t& key, forms::TShiftState) {
    Event("form key up " + std::to_string(key));
    // Every released key ends at the form once it previews keys.
    key = 0;
  };
  replay_->Run(host_->Handle(), cases, View(host_));
  // Turned off again, so the edit's cases below are not seen by the form first.
  form_->SetKeyPreview(false);

  // The edit's own characters: it wants them, so no accelerator takes one;
  // what it was typed survives its window made again.
  replay_->Heading("edit on a form");
  // Here g goes in as typed, LogKeys turns u into U and swallows z. The window is made again last,
  // because the run is bound to the handle it was given.
  const std::vector<ReplayCase> editCases = {
      {VORIX_NAMED(WM_SETFOCUS)},
      {VORIX_NAMED(WM_CHAR), 'g', kKeyData},
      {VORIX_NAMED(WM_CHAR), 'u', kKeyData},
      {VORIX_NAMED(WM_CHAR), 'z', kKeyData},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_RETURN, kKeyData},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_TAB, kKeyData},
      {FORMS_NAMED(CM_RECREATEWND)},
  };
  replay_->Run(edit_->Handle(), editCases, View(edit_));
  // The edit has a new window now. Its name is registered again, and the handle is read afresh for
  // the run below, whose WM_NULL only adds a line with the state after the change.
  NameWindows();
  replay_->Run(edit_->Handle(), {{VORIX_NAMED(WM_NULL)}}, View(edit_));
  replay_->Check();
}

// The same kinds of messages for a host that has no form above it, only a plain window, so there
// is no form to move the focus, press a button or hear a shortcut.
TEST_F(WinControlReplay, FocusKeysAndCharactersWithoutAForm) {
  Open("win-control-bare.replay");
  // Declared before the host's owner, so at the end of the test the host is destroyed first and
  // its parent window after it.
  formstest::ReplayParent window(40, 40, 320, 240);
  host_ = Named(new Host(nullptr), "host");
  // The host was created without an owner, so the test has to free it. The square belongs to the
  // host and goes with it.
  std::unique_ptr<Host> owned(host_);
  // Parented by window handle alone, without a parent control, which leaves GetParentForm with
  // nothing to find. It has to come before the host is shown.
  host_->SetParentWindow(window.Handle());
  host_->SetBounds(10, 10, 200, 150);
  host_->SetText("bare");
  LogEvents(host_);
  LogKeys(host_);
  host_->Show();
  square_ = Named(new Square(host_), "square");
  square_->SetParent(host_);
  square_->SetBounds(20, 40, 40, 40);
  LogEvents(square_);
  replay_->Name(host_->Handle(), "host");
  replay_->Name(window.Handle(), "window");
  Pump();
  // Showing the host may already have fired events; they don't belong to the first case.
  events_.clear();
  replay_->Heading("host in a bare window");
  // WM_SETTEXT comes just before the window is made again, which is last because it ends the
  // handle that this run uses.
  const std::vector<ReplayCase> cases = {
      {VORIX_NAMED(WM_SETFOCUS)},
      {VORIX_NAMED(WM_MOUSEMOVE), 0, ReplayArg::Point(30, 50)},
      {VORIX_NAMED(WM_LBUTTONDOWN), win::MK_LBUTTON, ReplayArg::Point(30, 50)},
      {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(30, 50)},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_TAB, kKeyData},
      {VORIX_NAMED(WM_KEYDOWN), win::VK_RETURN, kKeyData},
      {VORIX_NAMED(WM_CHAR), 'g', kKeyData},
      {VORIX_NAMED(WM_SYSCHAR), 'g', kAltKeyData},
      {VORIX_NAMED(WM_KEYUP), win::VK_TAB, kUpKeyData},
      {FORMS_NAMED(CM_ENTER)},
      {FORMS_NAMED(CM_EXIT)},
      {VORIX_NAMED(WM_SETTEXT), 0, ReplayArg::Text("renamed")},
      {FORMS_NAMED(CM_RECREATEWND)},
  };
  replay_->Run(host_->Handle(), cases, View(host_));
  // Names the new window. Build was not used here, so the names are given by hand.
  replay_->Name(host_->Handle(), "host");
  replay_->Run(host_->Handle(), {{VORIX_NAMED(WM_NULL)}}, View(host_));
  replay_->Check();
}

// One long run in a fixed order: sizing, cursors, commands and scrolling, colour questions, owner
// drawing, menus, capture and property changes. The lists are joined into one so that the state
// left by a case, such as the moved host or an attached menu, is there for the next.
TEST_F(WinControlReplay, SizingReflectionCaptureAndChangesPassedOn) {
  Open("win-control-messages.replay");
  Build();
  replay_->Heading("host on a form");
  // Read once and used in the parameters and for the run. The host's handle is good until
  // CM_RECREATEWND, which is why that case comes at the very end.
  win::HWND childWnd = child_->Handle(), hostWnd = host_->Handle();
  // A question about measuring an item names its control by number, not by window, so the child
  // needs an id of its own. 7 is the id that the item cases send.
  win::SetWindowLongPtr(childWnd, win::GWL_ID, 7);
  // Describes the proposed size as it stands in the structure, so the log can show a width or
  // height that the host changed. 20x500 is sent once as a real size and once with SWP_NOSIZE,
  // where the numbers don't count.
  auto pos = [](int cx, int cy, win::UINT flags) {
    win::WINDOWPOS wp{};
    wp.cx = cx, wp.cy = cy, wp.flags = flags;
    return ReplayArg::Out<win::WINDOWPOS>(wp, [](const win::WINDOWPOS& p) {
      return std::to_string(p.cx) + "x" + std::to_string(p.cy) + ((p.flags & win::SWP_NOSIZE) ? " no size" : " sized");
    });
  };
  auto drawItem = [](win::UINT type, win::HWND item) {
    win::DRAWITEMSTRUCT d{};
    d.CtlType = type;
    d.hwndItem = item;
    return ReplayArg::Out<win::DRAWITEMSTRUCT>(d, [](const win::DRAWITEMSTRUCT&) { return std::string("item"); });
  };
  // Starts at 0x0, so any other size in the log was filled in while the message was handled.
  auto measureItem = [](win::UINT type, win::UINT id) {
    win::MEASUREITEMSTRUCT d{};
    d.CtlType = type;
    d.CtlID = id;
    return ReplayArg::Out<win::MEASUREITEMSTRUCT>(d, [](const win::MEASUREITEMSTRUCT& m) {
      return "item " + std::to_string(m.itemWidth) + "x" + std::to_string(m.itemHeight);
    });
  };
  auto deleteItem = [](win::HWND item) {
    win::DELETEITEMSTRUCT d{};
    d.hwndItem = item;
    return ReplayArg::Out<win::DELETEITEMSTRUCT>(d, [](const win::DELETEITEMSTRUCT&) { return std::string("item"); });
  };
  auto compareItem = [](win::HWND item) {
    win::COMPAREITEMSTRUCT d{};
    d.hwndItem = item;
    return ReplayArg::Out<win::COMPAREITEMSTRUCT>(d,
                                                  [](const win::COMPAREITEMSTRUCT&) { return std::string("items"); });
  };
  // A notification that claims to come from the given window. Sending it with the child's window
  // and with the host's own shows when the host passes it on.
  auto notify = [](win::HWND from) {
    win::NMHDR n{};
    n.hwndFrom = from;
    n.code = 5;
    return ReplayArg::Out<win::NMHDR>(n, [](const win::NMHDR& h) { return "code " + std::to_string(int(h.code)); });
  };
  // The answer is a brush handle, which differs between runs, so only whether there is one gets
  // logged.
  auto brush = [](win::LRESULT r) { return std::string(r ? "a brush" : "none"); };
  // The low word says which part of the window the mouse is over, and the high word which mouse
  // message asked.
  const long long setCursorLp = static_cast<long long>(win::MAKELPARAM(win::HTCLIENT, win::WM_MOUSEMOVE));
  std::vector<ReplayCase> cases = {
      {VORIX_NAMED(WM_WINDOWPOSCHANGING), 0, pos(200, 150, 0)},
      {VORIX_NAMED(WM_WINDOWPOSCHANGING), 0, pos(20, 500, 0)},
      {VORIX_NAMED(WM_WINDOWPOSCHANGING), 0, pos(20, 500, win::SWP_NOSIZE)},
      {VORIX_NAMED(WM_WINDOWPOSCHANGING), 0, pos(200, 150, 0), [this](win::HWND) { refuseSize_ = true; }},
      {VORIX_NAMED(WM_WINDOWPOSCHANGING), 0, 0, [this](win::HWND) { refuseSize_ = false; }},
      {VORIX_NAMED(WM_WINDOWPOSCHANGED), 0, 0,
       [](win::HWND h) { win::SetWindowPos(h, nullptr, 14, 16, 260, 190, win::SWP_NOZORDER); }},
      {VORIX_NAMED(WM_SIZE), 0, static_cast<long long>(win::MAKELPARAM(260, 190))},
      {VORIX_NAMED(WM_SETCURSOR), ReplayArg::Window(hostWnd), setCursorLp,
       [this](win::HWND) {
         // The cursor is cleared first, so the one in the log was set by this message and isn't
         // left over from before. The pointer then goes to 30,50, on the square with its hand
         // cursor.
         win::SetCursor(nullptr);
         CursorAt(host_, 30, 50);
       }},
      {VORIX_NAMED(WM_SETCURSOR), ReplayArg::Window(hostWnd), setCursorLp,
       [this](win::HWND) {
         win::SetCursor(nullptr);
         // 200,150 is on no child, so the host's own cursor is asked for.
         CursorAt(host_, 200, 150);
       }},
      {VORIX_NAMED(WM_SETCURSOR), ReplayArg::Window(hostWnd), setCursorLp,
       [](win::HWND) {
         win::SetCursor(nullptr);
         // The screen cursor stays the hourglass for the child's case that follows too, until the
         // caption case puts the default back.
         forms::Screen->SetCursor(forms::crHourGlass);
       }},
      {VORIX_NAMED(WM_SETCURSOR), ReplayArg::Window(childWnd), setCursorLp, [](win::HWND) { win::SetCursor(nullptr); }},
      {VORIX_NAMED(WM_SETCURSOR), ReplayArg::Window(hostWnd),
       static_cast<long long>(win::MAKELPARAM(win::HTCAPTION, win::WM_MOUSEMOVE)),
       [this](win::HWND) {
         win::SetCursor(nullptr);
         // Ends the hourglass, so what the caption case logs isn't due to it.
         forms::Screen->SetCursor(forms::crDefault);
         CursorAt(host_, 30, 50);
       }},
      {VORIX_NAMED(WM_COMMAND), static_cast<long long>(win::MAKEWPARAM(1, win::BN_CLICKED)),
       ReplayArg::Window(button_->Handle())},
      {VORIX_NAMED(WM_COMMAND), 3, ReplayArg::Window(childWnd)},
      {VORIX_NAMED(WM_COMMAND), 3, ReplayArg::Window(hostWnd)},
      {VORIX_NAMED(WM_COMMAND), 3, 0},
      {VORIX_NAMED(WM_HSCROLL), 2, ReplayArg::Window(childWnd)},
      {VORIX_NAMED(WM_VSCROLL), 2, ReplayArg::Window(childWnd)},
      {VORIX_NAMED(WM_VSCROLL), 2, 0},
  };
  // One case for each kind of colour question, all naming the child as the control asked about.
  // The host should turn each into the matching CN_ message, which the child logs.
  for (auto [msg, name] : {std::pair{win::WM_CTLCOLORBTN, "WM_CTLCOLORBTN"},
                           {win::WM_CTLCOLOREDIT, "WM_CTLCOLOREDIT"},
                           {win::WM_CTLCOLORLISTBOX, "WM_CTLCOLORLISTBOX"},
                           {win::WM_CTLCOLORSTATIC, "WM_CTLCOLORSTATIC"},
                           {win::WM_CTLCOLORSCROLLBAR, "WM_CTLCOLORSCROLLBAR"},
                           {win::WM_CTLCOLORDLG, "WM_CTLCOLORDLG"},
                           {win::WM_CTLCOLORMSGBOX, "WM_CTLCOLORMSGBOX"}}) {
    cases.push_back({msg, name, DcArg(), ReplayArg::Window(childWnd),
                     [this](win::HWND) {
                       // Known colours go into the shared DC before each question, so "dc text
                       // 010203 back 040506" in the log means that nobody changed them.
                       win::SetTextColor(dcHandle(), 0x010203);
                       win::SetBkColor(dcHandle(), 0x040506);
                     },
                     brush});
  }
  // Asks for the button instead of the child. It has no setup, so the DC still holds what the last
  // question left there.
  cases.push_back({VORIX_NAMED(WM_CTLCOLORBTN), DcArg(), ReplayArg::Window(button_->Handle()), nullptr, brush});
  // Each kind of item is sent for the child and for a source that isn't one of the host's
  // children. The context menu cases build on each other: the square claims the menu, then stops,
  // then the host gets a menu, then the square its own. A position of -1 is what the keyboard
  // sends.
  const std::vector<ReplayCase> more = {
      {VORIX_NAMED(WM_DRAWITEM), 7, drawItem(win::ODT_BUTTON, childWnd)},
      {VORIX_NAMED(WM_DRAWITEM), 0, drawItem(win::ODT_MENU, childWnd)},
      {VORIX_NAMED(WM_DRAWITEM), 0, drawItem(win::ODT_BUTTON, hostWnd)},
      {VORIX_NAMED(WM_MEASUREITEM), 7, measureItem(win::ODT_LISTBOX, 7)},
      {VORIX_NAMED(WM_MEASUREITEM), 0, measureItem(win::ODT_LISTBOX, 0)},
      {VORIX_NAMED(WM_MEASUREITEM), 0, measureItem(win::ODT_MENU, 7)},
      {VORIX_NAMED(WM_DELETEITEM), 7, deleteItem(childWnd)},
      {VORIX_NAMED(WM_COMPAREITEM), 7, compareItem(childWnd)},
      {VORIX_NAMED(WM_NOTIFY), 7, notify(childWnd)},
      {VORIX_NAMED(WM_NOTIFY), 7, notify(hostWnd)},
      {VORIX_NAMED(WM_NOTIFY), 7, 0},
      {VORIX_NAMED(WM_CONTEXTMENU), 0, ScreenLp(30, 50), [this](win::HWND) { takesMenu_[square_] = true; }},
      {VORIX_NAMED(WM_CONTEXTMENU), 0, ScreenLp(30, 50), [this](win::HWND) { takesMenu_.clear(); }},
      {VORIX_NAMED(WM_CONTEXTMENU), 0, ScreenLp(30, 50), [this](win::HWND) { host_->SetPopupMenu(hostMenu_); }},
      {VORIX_NAMED(WM_CONTEXTMENU), 0, ScreenLp(200, 150)},
      {VORIX_NAMED(WM_CONTEXTMENU), 0, -1},
      {VORIX_NAMED(WM_CONTEXTMENU), 0, ScreenLp(30, 50), [this](win::HWND) { square_->SetPopupMenu(squareMenu_); }},
      {VORIX_NAMED(WM_CANCELMODE), 0, 0, [this](win::HWND) { square_->SetMouseCapture(true); }},
      {VORIX_NAMED(WM_CANCELMODE), 0, 0, [this](win::HWND) { host_->SetMouseCapture(true); }},
      {VORIX_NAMED(WM_CANCELMODE), 0, 0, [this](win::HWND) { button_->SetMouseCapture(true); }},
      {VORIX_NAMED(WM_CANCELMODE), 0, 0, [this](win::HWND) { edit_->SetMouseCapture(true); }},
      {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0, [this](win::HWND) { square_->SetMouseCapture(true); }},
      {VORIX_NAMED(WM_CAPTURECHANGED), 0, ReplayArg::Window(hostWnd),
       [this](win::HWND) { square_->SetMouseCapture(true); }},
      {VORIX_NAMED(WM_CAPTURECHANGED), 0, ReplayArg::Window(childWnd)},
      {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0, [this](win::HWND) { button_->SetMouseCapture(true); }},
      {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0, [this](win::HWND) { host_->SetMouseCapture(true); }},
      {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0, [this](win::HWND) { edit_->SetMouseCapture(true); }},
      {FORMS_NAMED(CM_DIALOGKEY), win::VK_RETURN, kKeyData, [](win::HWND) { ReleaseCapture(); }},
      {FORMS_NAMED(CM_DIALOGKEY), 'A', kKeyData},
      {FORMS_NAMED(CM_DIALOGCHAR), 'g', kKeyData},
      {FORMS_NAMED(CM_DIALOGCHAR), 'q', kKeyData},
      {FORMS_NAMED(CM_ENABLEDCHANGED), 0, 0, [this](win::HWND) { host_->SetEnabled(false); }},
      {FORMS_NAMED(CM_ENABLEDCHANGED), 0, 0, [](win::HWND h) { win::EnableWindow(h, win::TRUE); }},
      {FORMS_NAMED(CM_ENABLEDCHANGED), 0, 0, [this](win::HWND) { host_->SetEnabled(true); }},
      {FORMS_NAMED(CM_VISIBLECHANGED), 0, 0, [this](win::HWND) { host_->SetVisible(false); }},
      {FORMS_NAMED(CM_VISIBLECHANGED), 0, 0, [](win::HWND h) { win::ShowWindow(h, win::SW_SHOWNA); }},
      {FORMS_NAMED(CM_VISIBLECHANGED), 0, 0, [this](win::HWND) { host_->SetVisible(true); }},
      {FORMS_NAMED(CM_COLORCHANGED), 0, 0, [this](win::HWND) { host_->SetColor(forms::clAqua); }},
      {FORMS_NAMED(CM_COLORCHANGED), 0, 0, [this](win::HWND) { host_->Brush()->SetColor(forms::clLime); }},
      {VORIX_NAMED(WM_SYSCOLORCHANGE), 0, 0, [this](win::HWND) { host_->Brush()->SetColor(forms::clLime); }},
      {FORMS_NAMED(CM_SYSCOLORCHANGE), 0, 0, [this](win::HWND) { host_->Brush()->SetColor(forms::clLime); }},
  };
  // From here on the order is fixed in the log. The capture cases give the mouse to the square,
  // the host, the button and the edit in turn, and the first dialog key case lets it go. The
  // enabled and visible cases change the window behind the control's back, then send the message,
  // so the line shows whether the window is brought back to the property.
  cases.insert(cases.end(), more.begin(), more.end());
  // The reflected forms of the same questions, sent straight to the host as if its own parent had
  // passed them on. No child is named, so the host has to answer for itself.
  for (auto [msg, name] : {std::pair{forms::CN_CTLCOLORBTN, "CN_CTLCOLORBTN"},
                           {forms::CN_CTLCOLOREDIT, "CN_CTLCOLOREDIT"},
                           {forms::CN_CTLCOLORLISTBOX, "CN_CTLCOLORLISTBOX"},
                           {forms::CN_CTLCOLORSTATIC, "CN_CTLCOLORSTATIC"},
                           {forms::CN_CTLCOLORSCROLLBAR, "CN_CTLCOLORSCROLLBAR"},
                           {forms::CN_CTLCOLORDLG, "CN_CTLCOLORDLG"},
                           {forms::CN_CTLCOLORMSGBOX, "CN_CTLCOLORMSGBOX"}}) {
    cases.push_back({msg, name, DcArg(), 0,
                     [this](win::HWND) {
                       // Reset for each question as above, so that one answer's colours aren't
                       // mistaken for the next one's.
                       win::SetTextColor(dcHandle(), 0x010203);
                       win::SetBkColor(dcHandle(), 0x040506);
                     },
                     brush});
  }
  // Appended after the colour questions. The last case gives the host the focus before its window
  // is made again, so the line shows where the focus is afterwards.
  const std::vector<ReplayCase> last = {
      {FORMS_NAMED(CM_FONTCHANGED), 0, 0, [this](win::HWND) { host_->Font()->SetSize(14); }},
      {FORMS_NAMED(CM_FONTCHANGED)},
      {FORMS_NAMED(CM_SHOWHINTCHANGED), 0, 0, [this](win::HWND) { host_->SetShowHint(true); }},
      {FORMS_NAMED(CM_BIDIMODECHANGED), 0, 0, [this](win::HWND) { host_->SetBiDiMode(forms::bdRightToLeft); }},
      {FORMS_NAMED(CM_ENTER)},
      {FORMS_NAMED(CM_EXIT)},
      {FORMS_NAMED(CM_FOCUSCHANGED), 0, 0},
      {FORMS_NAMED(CM_MOUSEENTER)},
      {VORIX_NAMED(WM_USER), 5, 6},
      {FORMS_NAMED(CM_RECREATEWND), 0, 0, [this](win::HWND) { host_->SetFocus(); }},
  };
  cases.insert(cases.end(), last.begin(), last.end());
  replay_->Run(hostWnd, cases, View(host_));
  // The host's window, and with it those of its children, may have new handles now, so all the
  // names are registered again.
  NameWindows();
  // Uses the handle as it is now, since hostWnd belongs to the old window. The empty message logs
  // the state the host ended up in.
  replay_->Run(host_->Handle(), {{VORIX_NAMED(WM_NULL)}}, View(host_));
  replay_->Check();
}

// Checks painting by hashing what the form shows, once with plain and once with double-buffered
// controls. Each round builds a new scene and takes it down again, and both go into the same log.
TEST_F(WinControlReplay, PaintingAndErasing) {
  Open("win-control-paint.replay");
  for (bool buffered : {false, true}) {
    replay_->Heading(buffered ? "double-buffered host" : "host");
    Build(buffered);
    // Without this a WM_PAINT would find nothing to paint, since View validates the window after
    // every case. TRUE asks for the background to be erased too.
    auto invalidate = [](win::HWND h) { win::InvalidateRect(h, nullptr, win::TRUE); };
    // Runs as the setup of a WM_NULL case, so the hash appears among that case's events, one line
    // after the paint it belongs to.
    auto shown = [this](win::HWND) { Event("shows " + Shown()); };
    const std::vector<ReplayCase> cases = {
        {VORIX_NAMED(WM_PAINT), 0, 0, invalidate},
        {VORIX_NAMED(WM_NULL), 0, 0, shown},
        {VORIX_NAMED(WM_ERASEBKGND), DcArg()},
        {VORIX_NAMED(WM_ERASEBKGND), 0, 0},
        {VORIX_NAMED(WM_PAINT), 0, 0,
         [this](win::HWND h) {
           // A new colour before the second paint, so its hash can be compared with the first.
           host_->SetColor(forms::clYellow);
           win::InvalidateRect(h, nullptr, win::TRUE);
         }},
        {VORIX_NAMED(WM_NULL), 0, 0, shown},
    };
    replay_->Run(host_->Handle(), cases, View(host_));
    replay_->Heading(buffered ? "double-buffered edit" : "edit");
    // Build sets double buffering for the host only, so the edit is switched here, before its own
    // cases.
    edit_->SetDoubleBuffered(buffered);
    const std::vector<ReplayCase> editCases = {
        {VORIX_NAMED(WM_PAINT), 0, 0, invalidate},
        {VORIX_NAMED(WM_NULL), 0, 0, shown},
        {VORIX_NAMED(WM_ERASEBKGND), DcArg()},
    };
    replay_->Run(edit_->Handle(), editCases, View(edit_));
    // Takes the host, its children, the edit and the menus with it, so the next round starts with
    // no window left from this one.
    delete form_;
    // The names point at deleted controls now. The next Build calls NameWindows, which reads every
    // object in the map, so the old entries must be gone by then.
    names_.clear();
    // Lets messages left over from closing the form run before the next round is built.
    Pump();
  }
  // Once, after both rounds, because they share one golden log.
  replay_->Check();
}

}  // namespace win_control_replay_test
