// The default window procedure, replayed against golden logs. The windows
// are of the test's own classes, whose procedures pass every message to
// the default one and write down what they were sent meanwhile (by name,
// parameters by content, nested as sent) and what they answered; each
// line of the log shows that besides the answer, so a message the default
// procedure sends on (a system command, a context menu, a move and size)
// is held as well as its own answer.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/tests/MessageReplay.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "platform/win/Sound.h"

using namespace win;
using formstest::MessageReplay;
using formstest::ReplayArg;
using formstest::ReplayCase;
using formstest::ReplayView;

namespace def_proc_replay_test {

// How well a name tells its message: the window system's own over a
// control's, a message over the first or last of a range.
int Rank(const std::string& name) {
  // A WM_ name scores 2 or 3 and other names at most 1, so the prefix outweighs the range test:
  // WM_MOUSEMOVE gives 2 + 1 = 3, WM_MOUSEFIRST 2 + 0 = 2.
  const bool range = name.ends_with("FIRST") || name.ends_with("LAST");
  return (name.starts_with("WM_") ? 2 : 0) + (range ? 0 : 1);
}

// Message names, read from the header that numbers them.
const std::map<UINT, std::string>& MessageNames() {
  // Parsed once, on the first call, and kept for the rest of the run. If the header can't be
  // opened the map stays empty, and Describe then shows messages as bare numbers.
  static const std::map<UINT, std::string> names = [] {
    std::map<UINT, std::string> out;
    std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/platform/win/MessageIds.h");
    // Matches only constants written as a plain hexadecimal literal. One defined in decimal or
    // through another constant is skipped, and its message appears by number in the logs.
    const std::regex line(R"(inline constexpr UINT ([A-Z_0-9]+)\s*=\s*(0x[0-9A-Fa-f]+);)");
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      if (!std::regex_search(text, m, line)) continue;
      const UINT id = static_cast<UINT>(std::stoul(m[2].str(), nullptr, 16));
      // The first name read for a number stays unless a later one ranks strictly higher, so
      // between equal ranks the order of the header decides. Reordering the header can therefore
      // change the golden lines.
      auto [it, fresh] = out.try_emplace(id, m[1].str());
      if (!fresh && Rank(m[1].str()) > Rank(it->second)) it->second = m[1].str();
    }
    return out;
  }();
  return names;
}

std::string Hex(uint64_t v) {
  char buf[24];
  // The longest result is "0x", 16 digits and the terminator, 19 characters, so the 24 of the
  // buffer suffice.
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// The macros read signed halves, so points left of or above the origin keep their sign: 0xFFFF0005
// shows as "5,-1".
std::string At(LPARAM l) { return std::to_string(GET_X_LPARAM(l)) + "," + std::to_string(GET_Y_LPARAM(l)); }

// What the test's windows were sent, one entry a message, a message sent
// while another was handled after it with one more '>'.
class Recorder {
public:
  // The replay is borrowed, not owned. It must be attached before the first window is created, for
  // NameOf asks it for names while the creation messages arrive.
  void Attach(const MessageReplay* replay) { replay_ = replay; }
  // The next window created takes this name from its first message on.
  void NameNext(std::string name) { next_ = std::move(name); }
  std::string NameOf(HWND h) {
    // The pending name goes to the first window known neither here nor to the replay, and the
    // exchange empties it so that no second window takes it. A parent that hears of its child's
    // creation already has a name and so doesn't use up the child's. The literal must stay the
    // text the replay answers for a handle it doesn't know.
    if (!next_.empty() && h && !names_.count(h) && replay_->NameOf(h) == "unnamed window")
      names_[h] = std::exchange(next_, {});
    if (auto it = names_.find(h); it != names_.end()) return it->second;
    return replay_->NameOf(h);
  }
  // Starts an entry; answers its index.
  size_t Enter(std::string text) {
    // The depth before this message gives the prefix: a message sent by itself has none, one sent
    // while two others are being handled starts with ">> ".
    entries_.push_back(std::string(static_cast<size_t>(depth_), '>') + (depth_ ? " " : "") + std::move(text));
    ++depth_;
    // An index and not a reference, because messages nested in this one append to the vector and
    // may move its strings. For the same reason Take and Clear must not run while a message is
    // being handled: Leave would then index an entry that is gone.
    return entries_.size() - 1;
  }
  void Leave(size_t entry, const std::string& answer) {
    --depth_;
    entries_[entry] += " = " + answer;
  }
  // The entries since the last call, minus the harness's own reading of
  // the window's text after the message.
  std::string Take(HWND window) {
    // The blank after WM_GETTEXT keeps that prefix from matching a WM_GETTEXTLENGTH entry. Only a
    // length entry directly followed by a text entry at the very end is dropped; nested ones begin
    // with '>' and don't match, and reads made earlier by a case stay in the log.
    const std::string length = NameOf(window) + " WM_GETTEXTLENGTH", text = NameOf(window) + " WM_GETTEXT ";
    if (entries_.size() >= 2 && entries_[entries_.size() - 2].starts_with(length) &&
        entries_.back().starts_with(text)) {
      entries_.resize(entries_.size() - 2);
    }
    std::string out;
    for (const std::string& e : entries_) out += (out.empty() ? "" : "; ") + e;
    entries_.clear();
    // Entries are handed out once; a second call with no message in between answers "nothing".
    return out.empty() ? "nothing" : out;
  }
  void Clear() { entries_.clear(); }
  // Per window and message, the answer the window gives itself instead of
  // passing the message on.
  std::map<std::pair<HWND, UINT>, LRESULT> answers;

private:
  const MessageReplay* replay_ = nullptr;
  std::map<HWND, std::string> names_;
  std::vector<std::string> entries_;
  std::string next_;
  // How many recorded messages are being handled at this moment; Enter raises it and Leave lowers
  // it, so the two must stay paired.
  int depth_ = 0;
};

// Window procedures get no pointer to the fixture, so they reach the running test's recorder
// through this. It is set from SetUp to TearDown; while it is null, messages are passed on
// unrecorded.
Recorder* gRecorder = nullptr;

// Wide text is converted, so that the log reads alike for both kinds of window. A pointer that
// isn't null must lead to a terminated string.
std::string Text(LPARAM l, bool unicode) {
  if (!l) return "null";
  return "\"" +
         (unicode ? rtl::WideToAnsi(reinterpret_cast<const WCHAR*>(l))
                  : std::string(reinterpret_cast<const char*>(l))) +
         "\"";
}

std::string RectOf(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!lParam) return "null";
  // With a nonzero wParam, WM_NCCALCSIZE carries a structure whose first rectangle is the one to
  // show; otherwise, as for WM_MOVING and WM_SIZING, lParam points at a bare rectangle.
  const RECT& r = msg == WM_NCCALCSIZE && wParam ? reinterpret_cast<const NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                                                 : *reinterpret_cast<const RECT*>(lParam);
  return formstest::ShowRect(r);
}

// A message as the recording shows it: parameters by what they mean.
std::string Describe(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
  // Needs a recorder in place; RecordingProc checks that before it calls here.
  Recorder& r = *gRecorder;
  const auto name = MessageNames().find(msg);
  std::string s = r.NameOf(hwnd) + " " + (name == MessageNames().end() ? Hex(msg) : name->second);
  auto window = [&](uintptr_t h) { return r.NameOf(reinterpret_cast<HWND>(h)); };
  switch (msg) {
    case WM_NCCREATE:
    case WM_CREATE:
      if (!lParam) return s + " null";
      return s + " name " +
             (unicode
                  ? Text(reinterpret_cast<LPARAM>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName), true)
                  : Text(reinterpret_cast<LPARAM>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpszName), false));
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED: {
      if (!lParam) return s + " null";
      const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      return s + " " + std::to_string(wp->x) + "," + std::to_string(wp->y) + " " + std::to_string(wp->cx) + "x" +
             std::to_string(wp->cy) + " flags " + Hex(wp->flags);
    }
    case WM_NCCALCSIZE:
    case WM_MOVING:
    case WM_SIZING: return s + " " + std::to_string(wParam) + " " + RectOf(msg, wParam, lParam);
    // Left without parameters, since lParam is an address and would differ from run to run.
    case WM_GETMINMAXINFO: return s;
    case WM_SETTEXT: return s + " " + Text(lParam, unicode);
    // The buffer holds no answer yet, so just its size is shown here; RecordingProc adds the text
    // once the message has been answered.
    case WM_GETTEXT: return s + " " + std::to_string(wParam) + (lParam ? "" : " null");
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return s + " " + window(wParam);
    case WM_SETCURSOR:
    case WM_MOUSEACTIVATE:
      // The hit code is signed: HTERROR travels as 0xFFFE in the low word and shows as -2.
      return s + " " + window(wParam) + " hit " + std::to_string(static_cast<int16_t>(LOWORD(lParam))) + " mouse " +
             Hex(HIWORD(lParam));
    case WM_CONTEXTMENU: return s + " " + window(wParam) + " at " + At(lParam);
    case WM_NOTIFYFORMAT: return s + " " + window(wParam) + " " + Hex(static_cast<uint64_t>(lParam));
    case WM_ACTIVATE:
    case WM_NCACTIVATE:
    case WM_CAPTURECHANGED:
    case WM_PARENTNOTIFY:
    case WM_ACTIVATEAPP: return s + " " + Hex(wParam) + " " + window(lParam);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    // A device context's handle value isn't stable between runs, so the log says merely whether
    // there was one.
    case WM_CTLCOLORSTATIC: return s + (wParam ? " dc " : " 0 ") + window(lParam);
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT:
    case WM_PRINT: return s + (wParam ? " dc " : " 0 ") + Hex(static_cast<uint64_t>(lParam));
    // The value 1 stands for the whole frame and is shown as it is; a larger one is a region's
    // handle, whose number would vary.
    case WM_NCPAINT: return s + (wParam > 1 ? " region" : " " + std::to_string(wParam));
    default: break;
  }
  // In these messages lParam packs a point, in screen coordinates for WM_NCHITTEST and the WM_NC
  // ones, in client coordinates for the rest. The wheel messages are numbered after
  // WM_MBUTTONDBLCLK and fall through to the plain form.
  const bool mouse = msg == WM_NCHITTEST || msg == WM_MOUSEMOVE || (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) ||
                     (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK);
  if (mouse) return s + " " + Hex(wParam) + " at " + At(lParam);
  return s + " " + Hex(wParam) + " " + Hex(static_cast<uint64_t>(lParam));
}

// The brush a control colour answer stands for.
std::string BrushName(LRESULT r) {
  // Brushes are told apart by handle, which works because GetSysColorBrush hands out the system's
  // own shared brush for an index. The log gets the name, as handle values aren't stable.
  for (const auto& [index, name] : {std::pair{COLOR_WINDOW, "window brush"}, std::pair{COLOR_BTNFACE, "face brush"},
                                    std::pair{COLOR_SCROLLBAR, "scroll bar brush"}})
    if (reinterpret_cast<HBRUSH>(r) == GetSysColorBrush(index)) return name;
  return r ? "another brush" : "0";
}

// The seven control colour messages have consecutive numbers, so the test of the two ends covers
// them.
bool IsControlColour(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

// Enters the message, gets its answer from the table or the default procedure, and completes the
// entry. Messages the default procedure sends to the test's windows come back through here before
// the outer call ends, which is what nests them in the log.
template <bool Unicode>
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto pass = [&] {
    return Unicode ? DefWindowProcW(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
  };
  // Reached while TearDown destroys the windows, when there is no recorder any more.
  if (!gRecorder) return pass();
  Recorder& r = *gRecorder;
  // Described before the message is passed on, because the default procedure may change the
  // structures lParam points at; what it left in them is added to the answer below.
  const size_t entry = r.Enter(Describe(hwnd, msg, wParam, lParam, Unicode));
  // Looked up once, before the default procedure runs. An answer added during the message
  // therefore counts from the next one on, and this entry of the map must not be erased while its
  // message is being handled.
  const auto answer = r.answers.find({hwnd, msg});
  const LRESULT result = answer != r.answers.end() ? answer->second : pass();
  std::string shown = IsControlColour(msg) ? BrushName(result) : std::to_string(result);
  // With a size of 0 nothing is written to the buffer, not even a terminator, so it must not be
  // read as text.
  if (msg == WM_GETTEXT && lParam && wParam > 0) shown += " " + Text(lParam, Unicode);
  if (msg == WM_NCCALCSIZE) shown += " " + RectOf(msg, wParam, lParam);
  // The size is shown again after the answer: where it differs from the one in the entry, the
  // default procedure has changed it, as for a size outside the tracking limits. A test case sends
  // null here, hence the check.
  if (msg == WM_WINDOWPOSCHANGING && lParam) {
    const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
    shown += " " + std::to_string(wp->cx) + "x" + std::to_string(wp->cy);
  }
  if (answer != r.answers.end()) shown += " (the test's own answer)";
  r.Leave(entry, shown);
  return result;
}

// The test's classes: with or without a cursor and a background brush,
// and one whose procedure takes wide characters.
const char* ClassA(bool cursor, bool brush) {
  // Classes stay registered for the whole process, and registering a name twice fails, so those
  // made are remembered across tests. The flags make the key: cursor 1, brush 2, so ClassA(true,
  // true) is key 3, "VorixDefProcReplay3".
  static std::map<int, std::string> made;
  const int key = (cursor ? 1 : 0) | (brush ? 2 : 0);
  if (auto it = made.find(key); it != made.end()) return it->second.c_str();
  const std::string name = "VorixDefProcReplay" + std::to_string(key);
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc<false>;
  wc.lpszClassName = name.c_str();
  // The I-beam differs from the arrow and the sizing cursors of the frame, so the log shows when
  // the class's own cursor was taken.
  if (cursor) wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_IBEAM));
  if (brush) wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  EXPECT_NE(RegisterClassA(&wc), 0);
  // The pointer answered is into the map's string and not the local one; map nodes don't move, so
  // it stays good when further classes are added.
  return made.emplace(key, name).first->second.c_str();
}

const WCHAR* ClassW() {
  // Registration is tried once per process, but its outcome is checked on each call, so a failure
  // shows in each test that needs the class.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc<true>;
    wc.lpszClassName = u"VorixDefProcReplayWide";
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return u"VorixDefProcReplayWide";
}

// Loading a system cursor again gives the same shared handle, so comparing handles is enough to
// find its name.
std::string CursorName(HCURSOR c) {
  if (!c) return "none";
  const std::pair<uintptr_t, const char*> known[] = {
      {IDC_ARROW, "arrow"},    {IDC_IBEAM, "ibeam"},        {IDC_SIZEWE, "size-we"},
      {IDC_SIZENS, "size-ns"}, {IDC_SIZENWSE, "size-nwse"}, {IDC_SIZENESW, "size-nesw"},
  };
  for (const auto& [id, name] : known)
    if (LoadCursorA(nullptr, MAKEINTRESOURCEA(id)) == c) return name;
  return "another cursor";
}

ReplayArg HitAndMouse(LRESULT hit, UINT mouse) {
  // Going through int16_t keeps a negative hit code's low 16 bits, -2 becoming 0xFFFE, which
  // Describe reads back with its sign.
  return ReplayArg::Named(MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(hit)), static_cast<WORD>(mouse)),
                          "hit " + std::to_string(hit) + " mouse " + Hex(mouse));
}

constexpr DWORD kOverlapped = WS_OVERLAPPEDWINDOW | WS_VISIBLE;

class DefWindowProcReplay : public ::testing::Test {
protected:
  // The state an earlier test may have left (keys, queued messages, beeps, cursor) is cleared
  // because View writes it into the log lines. The recorder comes last, so that whatever the pump
  // delivers isn't recorded.
  void SetUp() override {
    ResetInputState();
    PumpMessages();
    ClearBeeps();
    SetCursor(nullptr);
    gRecorder = &recorder_;
  }
  void TearDown() override {
    // Cleared before the windows are destroyed, so that their last messages pass unrecorded.
    gRecorder = nullptr;
    for (HWND h : made_)
      if (IsWindow(h)) DestroyWindow(h);
    // A window may be gone already, closed by the test or destroyed with its parent, which stands
    // earlier in the list than its children.
    ResetInputState();
    PumpMessages();
  }
  // Must be the first call of a test: creating windows, notes and cases all use the replay it sets
  // up.
  void Open(const char* golden) {
    replay_ = std::make_unique<MessageReplay>(std::string(VORIX_SOURCE_DIR) + "/platform/forms/tests/data/" + golden);
    recorder_.Attach(replay_.get());
  }
  HWND Make(const std::string& name, const char* cls, const char* text, DWORD style, int x, int y, int w, int h,
            HWND parent = nullptr) {
    // The name is given beforehand because the first messages arrive inside CreateWindowExA,
    // before the handle is known here. Adopt then tells the replay the same name, once there is a
    // handle.
    recorder_.NameNext(name);
    HWND made = CreateWindowExA(0, cls, text, style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    Adopt(made, name, "create " + name);
    return made;
  }
  HWND MakeWide(const std::string& name, const WCHAR* text, DWORD style) {
    recorder_.NameNext(name);
    // Both the class and the creation call are the wide ones, so the procedure and the name it is
    // shown are in wide characters.
    HWND made = CreateWindowExW(0, ClassW(), text, style, 0, 0, 100, 50, nullptr, nullptr, nullptr, nullptr);
    Adopt(made, name, "create " + name);
    return made;
  }
  void Adopt(HWND h, const std::string& name, const std::string& heading) {
    replay_->Name(h, name);
    made_.push_back(h);
    // Writes the creation's messages to a line of their own, so they don't run into the first
    // case.
    Note(heading);
  }
  // A line of its own for what the windows were sent by steps outside the
  // cases.
  void Note(const std::string& what) { replay_->Heading(what + " | got: " + recorder_.Take(nullptr)); }
  // What the windows were sent, and what the window and input show.
  ReplayView View() {
    // The state callback empties the recorder, so a view that extends this one must call it once
    // per case. It captures the fixture and must not outlive it.
    return ReplayView{[this](HWND h) {
                        RECT wr{}, cr{};
                        GetWindowRect(h, &wr);
                        GetClientRect(h, &cr);
                        const std::string got = recorder_.Take(h);
                        // The style goes through uint32_t because WS_POPUP sets the top bit:
                        // widened from a signed long it would show as 0xFFFFFFFF8... instead of
                        // 0x8.... The beeps are counted from the clearing in SetUp, so a beep
                        // shows as a rise against the line before.
                        return "got: " + got + " | " + formstest::ShowRect(wr) + " client " + formstest::ShowRect(cr) +
                               " style " + Hex(static_cast<uint32_t>(GetWindowLongA(h, GWL_STYLE))) + " visible " +
                               std::to_string(IsWindowVisible(h) != 0) + " focus " + replay_->NameOf(GetFocus()) +
                               " active " + replay_->NameOf(GetActiveWindow()) + " capture " +
                               replay_->NameOf(GetCapture()) + " cursor " + CursorName(GetCursor()) + " beeps " +
                               std::to_string(RecordedBeeps().size());
                      },
                      [](HWND) { return std::vector<std::pair<std::string, HWND>>{}; }};
  }
  void Run(HWND window, const std::vector<ReplayCase>& cases) {
    // Drops what the windows were sent since the last line was written; messages that belong in
    // the log must be taken with Note before this. The tests that call the replay's own Run with
    // another view skip this clearing.
    recorder_.Clear();
    replay_->Run(window, cases, View());
  }
  // A case that sends nothing of its own: `step` does the work.
  static ReplayCase Step(std::string label, std::function<void(HWND)> step) {
    return ReplayCase(WM_NULL, std::move(label), 0, 0, std::move(step));
  }

  // Owns the replay that recorder_ merely points to.
  std::unique_ptr<MessageReplay> replay_;
  Recorder recorder_;
  // In order of creation, parents before their children; TearDown destroys what is left of them.
  std::vector<HWND> made_;
};

// Creation, the frame's answers and everything that places the window:
// hit tests, client areas, the frame's painting, tracking limits, the
// system commands and the presses on the frame that start them, a drag by
// the caption with real input, closing.
TEST_F(DefWindowProcReplay, FrameHitTestsPlacementAndSystemCommands) {
  Open("defproc-frame.replay");
  // Covers x 100 to 399 and y 100 to 299 on the screen; the points used below are chosen from
  // this, so moving or resizing the window changes what they hit.
  HWND top = Make("top", ClassA(true, true), "Top window", kOverlapped, 100, 100, 300, 200);
  HWND child = Make("child", ClassA(false, false), "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 60, top);
  HWND popup = Make("popup", ClassA(false, false), "Popup", WS_POPUP | WS_CAPTION | WS_VISIBLE, 450, 100, 200, 100);
  // Lets the first paints happen now and puts them on their own line; otherwise they would come up
  // in the middle of a later case.
  PumpMessages();
  Note("painted");

  replay_->Heading("hit tests across the frame");
  std::vector<ReplayCase> hits;
  // Five rows by eight columns, 40 points. Column 90 and row 320 lie outside the window, 101 is
  // just inside the left and top edges, 398 and 298 just inside the right and bottom ones.
  for (int y : {101, 112, 200, 298, 320})
    for (int x : {90, 101, 110, 200, 352, 368, 390, 398})
      hits.emplace_back(VORIX_NAMED(WM_NCHITTEST), 0, ReplayArg::Point(x, y));
  Run(top, hits);
  Run(child, {{VORIX_NAMED(WM_NCHITTEST), 0, ReplayArg::Point(115, 140)}});
  Run(popup, {{VORIX_NAMED(WM_NCHITTEST), 0, ReplayArg::Point(470, 112)},
              {VORIX_NAMED(WM_NCHITTEST), 0, ReplayArg::Point(640, 150)}});

  replay_->Heading("client areas");
  // Called anew for each case, since the default procedure writes its result over the rectangle it
  // is given.
  auto rect = [] { return ReplayArg::Out<RECT>(RECT{0, 0, 200, 100}, formstest::ShowRect); };
  auto params = [] {
    NCCALCSIZE_PARAMS p{};
    p.rgrc[0] = RECT{10, 20, 310, 220};
    return ReplayArg::Out<NCCALCSIZE_PARAMS>(
        p, [](const NCCALCSIZE_PARAMS& q) { return "client " + formstest::ShowRect(q.rgrc[0]); });
  };
  for (HWND h : {top, child, popup})
    Run(h, {{VORIX_NAMED(WM_NCCALCSIZE), FALSE, rect()}, {VORIX_NAMED(WM_NCCALCSIZE), TRUE, params()}});
  Run(top, {{VORIX_NAMED(WM_NCCALCSIZE), FALSE, 0}});

  replay_->Heading("frame painting: the caption's colour follows activation");
  // The point is 100 right of and 12 below the window's corner, inside the caption. Pending
  // messages are pumped first, so that the pixel is read after any queued painting.
  auto caption = [](HWND) {
    PumpMessages();
    return Hex(GetScreenPixel(200, 112));
  };
  const ReplayView paintedCaption{[&](HWND h) { return View().state(h) + " | caption " + caption(h); }, View().painted};
  // WM_NCPAINT follows a deactivation, so it shows the colour that painting the frame afresh picks
  // for an inactive window.
  replay_->Run(top,
               {{VORIX_NAMED(WM_NCACTIVATE), FALSE, 0},
                {VORIX_NAMED(WM_NCACTIVATE), TRUE, 0},
                {VORIX_NAMED(WM_NCACTIVATE), FALSE, 0},
                {VORIX_NAMED(WM_NCPAINT), 1, 0}},
               paintedCaption);
  Run(child, {{VORIX_NAMED(WM_NCPAINT), 1, 0}});

  replay_->Heading("tracking limits, and the moves and sizes a change tells");
  // Under SWP_NOMOVE the position given is ignored, under SWP_NOSIZE the size, hence the zeros in
  // the cases. The two flags added keep the stacking order and the activation out of the log.
  auto resize = [](int x, int y, int w, int h, UINT flags) {
    return [=](HWND hwnd) { SetWindowPos(hwnd, nullptr, x, y, w, h, flags | SWP_NOZORDER | SWP_NOACTIVATE); };
  };
  // The last step puts the window back at 100,100 with 300x200, which the later points on the
  // frame and the drag rely on.
  Run(top, {Step("sized to 20x10", resize(0, 0, 20, 10, SWP_NOMOVE)),
            Step("sized to 5000x5000", resize(0, 0, 5000, 5000, SWP_NOMOVE)),
            Step("placed back", resize(100, 100, 300, 200, 0))});
  // The popup isn't sized back. Its later cases name the hit in wParam, so their points needn't
  // lie on it any more.
  Run(popup, {Step("sized to 20x10", resize(0, 0, 20, 10, SWP_NOMOVE))});
  Run(child, {Step("sized to 2x3", resize(0, 0, 2, 3, SWP_NOMOVE)), Step("moved", resize(20, 30, 0, 0, SWP_NOSIZE))});
  // Starts from 10x10, so a size raised to the tracking minimum shows as a different one in the
  // result.
  auto pos = [](UINT flags) {
    WINDOWPOS wp{};
    wp.cx = 10, wp.cy = 10, wp.flags = flags;
    return ReplayArg::Out<WINDOWPOS>(
        wp, [](const WINDOWPOS& p) { return std::to_string(p.cx) + "x" + std::to_string(p.cy); });
  };
  // The null cases check that a missing structure is answered too. For WM_WINDOWPOSCHANGED, the
  // flags tell that the client area neither moved nor changed size, which spares the window
  // WM_MOVE and WM_SIZE.
  Run(top, {{VORIX_NAMED(WM_WINDOWPOSCHANGING), 0, pos(0)},
            {VORIX_NAMED(WM_WINDOWPOSCHANGING), 0, pos(SWP_NOSIZE)},
            {VORIX_NAMED(WM_WINDOWPOSCHANGING), 0, 0},
            {VORIX_NAMED(WM_WINDOWPOSCHANGED), 0, pos(0)},
            {VORIX_NAMED(WM_WINDOWPOSCHANGED), 0, pos(SWP_NOCLIENTMOVE | SWP_NOCLIENTSIZE)},
            {VORIX_NAMED(WM_WINDOWPOSCHANGED), 0, 0}});

  replay_->Heading("system commands");
  std::vector<ReplayCase> commands;
  // Each change of state is followed by SC_RESTORE, so that the move and size commands find a
  // normal window. The system uses the low four bits of a command for itself, which is where
  // HTCAPTION and the 8 are put.
  for (const auto& [cmd, name] :
       {std::pair{SC_MAXIMIZE, "SC_MAXIMIZE"}, std::pair{SC_RESTORE, "SC_RESTORE"},
        std::pair{SC_MINIMIZE, "SC_MINIMIZE"}, std::pair{SC_RESTORE, "SC_RESTORE"},
        std::pair{SC_MOVE | HTCAPTION, "SC_MOVE|HTCAPTION"}, std::pair{SC_SIZE | 8, "SC_SIZE|8"},
        std::pair{SC_KEYMENU, "SC_KEYMENU"}, std::pair{SC_TASKLIST, "SC_TASKLIST"}})
    commands.emplace_back(VORIX_NAMED(WM_SYSCOMMAND), ReplayArg::Named(static_cast<long long>(cmd), name));
  Run(top, commands);

  replay_->Heading("presses on the frame with the button up: the maximise box maximises, then restores");
  // Keeps the top window alive: the press on the close box ends in WM_CLOSE, which the default
  // procedure would answer by destroying the window.
  recorder_.answers[{top, WM_CLOSE}] = 0;
  std::vector<ReplayCase> presses;
  // HTMAXBUTTON stands twice because the second press undoes the first. HTMINBUTTON comes last and
  // leaves the window minimised, hence the restoring step before the close box.
  for (LRESULT hit : {HTCAPTION, HTLEFT, HTRIGHT, HTTOP, HTTOPLEFT, HTTOPRIGHT, HTBOTTOM, HTBOTTOMLEFT, HTBOTTOMRIGHT,
                      HTCLIENT, HTSYSMENU, HTVSCROLL, HTHSCROLL, HTMAXBUTTON, HTMAXBUTTON, HTMINBUTTON})
    presses.emplace_back(VORIX_NAMED(WM_NCLBUTTONDOWN), static_cast<long long>(hit), ReplayArg::Point(200, 112));
  presses.push_back(Step("restored", [](HWND h) { ShowWindow(h, SW_RESTORE); }));
  presses.emplace_back(VORIX_NAMED(WM_NCLBUTTONDOWN), static_cast<long long>(HTCLOSE), ReplayArg::Point(390, 112));
  Run(top, presses);
  replay_->Heading("the greyed boxes of a caption without them do nothing");
  // The popup has WS_CAPTION but neither of the styles that give it these boxes.
  Run(popup, {{VORIX_NAMED(WM_NCLBUTTONDOWN), static_cast<long long>(HTMINBUTTON), ReplayArg::Point(600, 112)},
              {VORIX_NAMED(WM_NCLBUTTONDOWN), static_cast<long long>(HTMAXBUTTON), ReplayArg::Point(600, 112)}});

  replay_->Heading("double clicks on the caption");
  // The caption is double-clicked twice, to maximise and to restore; the left edge follows on a
  // normal window.
  Run(top, {{VORIX_NAMED(WM_NCLBUTTONDBLCLK), static_cast<long long>(HTCAPTION), ReplayArg::Point(200, 112)},
            {VORIX_NAMED(WM_NCLBUTTONDBLCLK), static_cast<long long>(HTCAPTION), ReplayArg::Point(200, 112)},
            {VORIX_NAMED(WM_NCLBUTTONDBLCLK), static_cast<long long>(HTLEFT), ReplayArg::Point(101, 200)}});
  Run(popup, {{VORIX_NAMED(WM_NCLBUTTONDBLCLK), static_cast<long long>(HTCAPTION), ReplayArg::Point(600, 112)}});

  // A drag of 10 right and 20 down. The whole drag is injected before the pump, so the move loop
  // that the press starts finds its movement and the release already waiting and can end.
  Run(top, {Step("dragged by the caption", [](HWND) {
        InjectMouseMove(250, 110);
        InjectMouseButton(0, true);
        InjectMouseMove(260, 130);
        InjectMouseButton(0, false);
        PumpMessages();
      })});

  replay_->Heading("closing");
  // From here WM_CLOSE reaches the default procedure again and really destroys the window.
  recorder_.answers.erase({top, WM_CLOSE});
  Run(popup, {{VORIX_NAMED(WM_SYSCOMMAND), ReplayArg::Named(static_cast<long long>(SC_CLOSE), "SC_CLOSE")}});
  Run(top, {{VORIX_NAMED(WM_CLOSE)}});
  Note("after the close");
  replay_->Check();
}

// The text: the creation's name, setting and reading it through both
// character widths, cut to the buffer on a character's boundary.
TEST_F(DefWindowProcReplay, TextThroughBothCharacterWidths) {
  Open("defproc-text.replay");
  // The accented letter takes two bytes, the fourth and fifth of the text, so a buffer of 5, with
  // room for four and the terminator, would end in the middle of it.
  HWND top = Make("top", ClassA(false, false), "Caf\xC3\xA9 window", WS_POPUP | WS_CAPTION, 0, 0, 200, 100);
  HWND wide = MakeWide("wide", u"Wide \u00FC\u4E2D", WS_POPUP);
  HWND nameless = Make("nameless", ClassA(false, false), nullptr, WS_POPUP, 0, 0, 10, 10);
  // A creation message without its structure; Describe shows it as null.
  Run(nameless, {{VORIX_NAMED(WM_NCCREATE), 0, 0}});

  // Appends the same reads to whatever cases come first, so each text is read back through the
  // same sizes: 0, 1 for the terminator alone, some that cut it, 64 for the whole, and last a null
  // buffer.
  auto reads = [](std::vector<ReplayCase> cases) {
    cases.emplace_back(VORIX_NAMED(WM_GETTEXTLENGTH));
    for (size_t size : {0, 1, 4, 5, 7, 64})
      cases.emplace_back(VORIX_NAMED(WM_GETTEXT), static_cast<long long>(size), ReplayArg::Buffer(size));
    cases.emplace_back(VORIX_NAMED(WM_GETTEXT), 64, 0);
    return cases;
  };
  Run(top, reads({}));
  // The text is 1 + 2 + 3 + 1 bytes long. A buffer of 4 ends after the second character, 5 would
  // split the third, and 7 holds three characters but not the last. The literal is in two pieces
  // because a 'b' right after \xAD would be read as another hexadecimal digit.
  Run(top, reads({{VORIX_NAMED(WM_SETTEXT), 0,
                   ReplayArg::Text("a\xC3\xBC\xE4\xB8\xAD"
                                   "b")}}));
  Run(top, reads({{VORIX_NAMED(WM_SETTEXT), 0, 0}}));
  // The wide procedure's own reads, by wide messages.
  auto wideReads = [](HWND h) {
    SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
    for (size_t size : {0, 1, 6, 7, 64}) {
      // One unit longer than the largest size asked for, and filled with 'x', so that a missing
      // terminator would show as extra letters. What was read gets into the log through the
      // window's own procedure.
      std::u16string buf(65, u'x');
      SendMessageW(h, WM_GETTEXT, size, reinterpret_cast<LPARAM>(buf.data()));
    }
  };
  Run(wide, {Step("read wide", wideReads),
             Step("set wide and read",
                  [&](HWND h) {
                    SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"plain"));
                    wideReads(h);
                  }),
             Step("set wide to null and read", [&](HWND h) {
               SendMessageW(h, WM_SETTEXT, 0, 0);
               wideReads(h);
             })});
  // Narrow text set on and read from the window whose procedure is wide, so both directions go
  // through a conversion.
  Run(wide, reads({{VORIX_NAMED(WM_SETTEXT), 0, ReplayArg::Text("narrow \xC3\xA9")}}));
  replay_->Check();
}

// Cursors, activation, focus and capture: a child's parent is asked first.
TEST_F(DefWindowProcReplay, CursorsActivationFocusAndCapture) {
  Open("defproc-cursor.replay");
  HWND top = Make("top", ClassA(true, true), "Top", kOverlapped, 100, 100, 300, 200);
  HWND child = Make("child", ClassA(false, false), "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 60, top);
  HWND second = Make("second", ClassA(false, false), "Second", kOverlapped, 450, 100, 200, 100);
  PumpMessages();
  Note("painted");

  replay_->Heading("cursors by hit");
  // The cursor is removed before each message, so that the one shown afterwards was set by this
  // message and not by the case before.
  auto cursor = [](HWND self, LRESULT hit, UINT mouse) {
    return ReplayCase(WM_SETCURSOR, "WM_SETCURSOR", ReplayArg::Window(self), HitAndMouse(hit, mouse),
                      [](HWND) { SetCursor(nullptr); });
  };
  // The class of this window has no cursor, in contrast to the client hit on the top window below.
  Run(second, {cursor(second, HTCLIENT, WM_MOUSEMOVE)});
  std::vector<ReplayCase> cases;
  for (LRESULT hit : {HTCLIENT, HTLEFT, HTRIGHT, HTTOP, HTBOTTOM, HTTOPLEFT, HTBOTTOMRIGHT, HTTOPRIGHT, HTBOTTOMLEFT,
                      HTCAPTION, HTSYSMENU})
    cases.push_back(cursor(top, hit, WM_MOUSEMOVE));
  // HTERROR is where the default procedure beeps when a button goes down; the count of beeps in
  // the view shows which of these messages did.
  for (UINT mouse : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_LBUTTONUP})
    cases.push_back(cursor(top, HTERROR, mouse));
  Run(top, cases);
  Run(child, {cursor(child, HTCLIENT, WM_MOUSEMOVE), cursor(child, HTLEFT, WM_MOUSEMOVE)});
  replay_->Heading("the parent takes the cursor");
  // The top window now says it has set the cursor, so the child must leave it alone: the log
  // should show no cursor. The answer is erased right after, so later cases see the default again.
  recorder_.answers[{top, WM_SETCURSOR}] = TRUE;
  Run(child, {cursor(child, HTLEFT, WM_MOUSEMOVE)});
  recorder_.answers.erase({top, WM_SETCURSOR});

  replay_->Heading("mouse activation: a child's parent decides unless it answers 0");
  auto activate = [&] {
    return ReplayCase(VORIX_NAMED(WM_MOUSEACTIVATE), ReplayArg::Window(top), HitAndMouse(HTCLIENT, WM_LBUTTONDOWN));
  };
  Run(top, {activate()});
  Run(child, {activate()});
  // The nonzero answer is handed on as the child's; 0 leaves the child to answer for itself.
  for (LRESULT parentSays : {LRESULT{MA_NOACTIVATEANDEAT}, LRESULT{0}}) {
    recorder_.answers[{top, WM_MOUSEACTIVATE}] = parentSays;
    Run(child, {activate()});
  }
  recorder_.answers.erase({top, WM_MOUSEACTIVATE});

  replay_->Heading("activation gives the focus unless minimised");
  // The focus is put on the child before each activation, so that it moving to the top window can
  // be seen. In the second, the high word 1 says the window is minimised, and the focus should
  // stay where it is.
  Run(top, {Step("second activated, the child focused",
                 [&](HWND) {
                   SetActiveWindow(second);
                   SetFocus(child);
                 }),
            {VORIX_NAMED(WM_ACTIVATE), WA_ACTIVE, 0},
            Step("the child focused", [&](HWND) { SetFocus(child); }),
            {VORIX_NAMED(WM_ACTIVATE), MAKEWPARAM(WA_CLICKACTIVE, 1), 0},
            {VORIX_NAMED(WM_ACTIVATE), WA_INACTIVE, 0}});
  Run(child, {{VORIX_NAMED(WM_ACTIVATE), WA_CLICKACTIVE, 0}});

  replay_->Heading("cancel mode releases the window's own capture only");
  // The capture belongs to the child, so WM_CANCELMODE to the top window must leave it; the next
  // run sends the same to the child, which gives it up.
  Run(top, {Step("the child captures", [&](HWND) { SetCapture(child); }), {VORIX_NAMED(WM_CANCELMODE)}});
  Run(child, {{VORIX_NAMED(WM_CANCELMODE)}});
  replay_->Check();
}

// Keys and clicks that ask for the menu or a context menu, and what a
// child hands its parent.
TEST_F(DefWindowProcReplay, KeysMenusAndWhatAChildHandsItsParent) {
  Open("defproc-keys.replay");
  HWND top = Make("top", ClassA(false, true), "Top", kOverlapped, 100, 100, 300, 200);
  HWND child = Make("child", ClassA(false, false), "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 60, top);
  HWND inner = Make("inner", ClassA(false, false), "inner", WS_CHILD | WS_VISIBLE, 5, 5, 40, 30, child);
  PumpMessages();
  Note("painted");
  // Alt+F4 below ends in WM_CLOSE at the top window; this answer keeps the window for the rest of
  // the test.
  recorder_.answers[{top, WM_CLOSE}] = 0;
  // Bit 29 of a key message's lParam says that Alt was held. The F4 cases come with and without
  // it.
  const long long altDown = 1LL << 29;

  replay_->Heading("system keys and characters");
  Run(inner, {{VORIX_NAMED(WM_SYSKEYDOWN), VK_F4, altDown},
              {VORIX_NAMED(WM_SYSKEYUP), VK_F10, 0},
              {VORIX_NAMED(WM_SYSKEYUP), VK_MENU, altDown},
              {VORIX_NAMED(WM_SYSCHAR), 'f', altDown},
              {VORIX_NAMED(WM_KEYUP), VK_APPS, 0},
              {VORIX_NAMED(WM_KEYUP), 'A', 0}});
  Run(top, {{VORIX_NAMED(WM_SYSKEYDOWN), VK_F4, 0},
            {VORIX_NAMED(WM_SYSKEYDOWN), 'A', altDown},
            {VORIX_NAMED(WM_SYSKEYUP), 'A', altDown},
            {VORIX_NAMED(WM_SYSCHAR), '\r', altDown},
            {VORIX_NAMED(WM_SYSCHAR), 0x1B, altDown}});
  replay_->Heading("shift+F10");
  // Shift is pressed through real input and pumped before the key message, so that the key state
  // read during it shows shift down. The next step releases it, or it would still be held in the
  // cases that follow.
  Run(inner, {ReplayCase(VORIX_NAMED(WM_SYSKEYUP), VK_F10, 0,
                         [](HWND) {
                           InjectKey(VK_SHIFT, true);
                           PumpMessages();
                         }),
              Step("shift released", [](HWND) {
                InjectKey(VK_SHIFT, false);
                PumpMessages();
              })});

  replay_->Heading("clicks that ask for a context menu");
  Run(inner, {{VORIX_NAMED(WM_RBUTTONUP), 0, ReplayArg::Point(3, 4)}});
  std::vector<ReplayCase> clicks{{VORIX_NAMED(WM_RBUTTONUP), 0, ReplayArg::Point(50, 60)}};
  for (LRESULT hit : {HTCAPTION, HTSYSMENU, HTLEFT, HTCLIENT})
    clicks.emplace_back(VORIX_NAMED(WM_NCRBUTTONUP), static_cast<long long>(hit), ReplayArg::Point(150, 112));
  Run(top, clicks);

  replay_->Heading("the wheel and context menus go up to the parent, which may answer");
  // The first case of each round shows the message going up unanswered. The top window's answer is
  // set in the second case's own step and not before the run, where it would affect the first as
  // well, and is erased before the next round.
  for (const auto& [msg, name] :
       {std::pair{WM_CONTEXTMENU, "WM_CONTEXTMENU"}, std::pair{WM_MOUSEWHEEL, "WM_MOUSEWHEEL"},
        std::pair{WM_MOUSEHWHEEL, "WM_MOUSEHWHEEL"}}) {
    const UINT m = msg;
    Run(inner, {{m, name, MAKEWPARAM(0, 120), ReplayArg::Point(130, 140)},
                ReplayCase(m, std::string(name) + " (the top answers 7)", MAKEWPARAM(0, 120),
                           ReplayArg::Point(130, 140), [&, m](HWND) {
                             recorder_.answers[{top, m}] = 7;
                           })});
    recorder_.answers.erase({top, m});
  }
  Run(top, {{VORIX_NAMED(WM_CONTEXTMENU), 0, ReplayArg::Point(130, 140)}});
  replay_->Check();
}

// Painting, printing, redrawing and the plain answers.
TEST_F(DefWindowProcReplay, PaintingPrintingAndPlainAnswers) {
  Open("defproc-paint.replay");
  HWND top = Make("top", ClassA(false, true), "Top", kOverlapped, 100, 100, 300, 200);
  HWND bare = Make("bare", ClassA(false, false), "Bare", WS_POPUP | WS_VISIBLE, 450, 100, 100, 100);
  HWND child = Make("child", ClassA(false, false), "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 60, top);
  HWND wide = MakeWide("wide", u"Wide", WS_POPUP);
  PumpMessages();
  Note("painted");

  replay_->Heading("erasing by the class brush");
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen's context: a fresh memory context holds a one-colour bitmap, and a bitmap
  // compatible with it would have one colour too.
  HBITMAP sheet = CreateCompatibleBitmap(screen, 8, 8);
  ReleaseDC(nullptr, screen);
  // The previous bitmap is kept, as it must be selected back before this one can be deleted.
  HGDIOBJ old = SelectObject(memory, sheet);
  const ReplayArg dc = ReplayArg::Named(reinterpret_cast<long long>(memory), "dc");
  const ReplayView pixel{[&](HWND h) { return View().state(h) + " | pixel " + Hex(GetPixel(memory, 5, 5)); },
                         View().painted};
  // The pixel is marked before each message: if the mark is still there afterwards, nothing was
  // erased. The first window's class has a brush, the second's has none.
  for (HWND h : {top, bare}) {
    replay_->Run(h, {ReplayCase(VORIX_NAMED(WM_ERASEBKGND), dc, 0, [&](HWND) { SetPixel(memory, 5, 5, 0x123456); })},
                 pixel);
  }
  replay_->Heading("painting validates");
  const ReplayView update{[&](HWND h) {
                            RECT r{};
                            return View().state(h) + " | update left " + std::to_string(GetUpdateRect(h, &r, FALSE));
                          },
                          View().painted};
  // Invalidated first, so that there is an update region for WM_PAINT to validate; the view then
  // asks whether any of it is left.
  replay_->Run(top, {ReplayCase(VORIX_NAMED(WM_PAINT), 0, 0, [](HWND h) { InvalidateRect(h, nullptr, FALSE); })},
               update);

  replay_->Heading("printing");
  std::vector<ReplayCase> prints;
  for (long long flags : {0x1 | 0x4 | 0x8, 0x4, 0x8, 0x10}) prints.emplace_back(VORIX_NAMED(WM_PRINT), dc, flags);
  Run(top, prints);
  // The hidden window gets two of the flag sets already sent to the visible one, so the lines show
  // what being hidden changes.
  Run(bare, {Step("hidden", [](HWND h) { ShowWindow(h, SW_HIDE); }),
             {VORIX_NAMED(WM_PRINT), dc, 0x1 | 0x4 | 0x8},
             {VORIX_NAMED(WM_PRINT), dc, 0x4}});

  replay_->Heading("redraw off and on: a child counts as hidden meanwhile");
  // Redraw is turned on again within the same run, so each window is back to normal for the next.
  for (HWND h : {child, top}) Run(h, {{VORIX_NAMED(WM_SETREDRAW), FALSE, 0}, {VORIX_NAMED(WM_SETREDRAW), TRUE, 0}});

  replay_->Heading("control colours");
  const ReplayView colours{[&](HWND h) {
                             return View().state(h) + " | text " + Hex(GetTextColor(memory)) + " back " +
                                    Hex(GetBkColor(memory));
                           },
                           View().painted};
  // Two unlikely colours set before each message, so that either one being changed by the default
  // procedure can be seen.
  auto inks = [&](HWND) {
    SetTextColor(memory, 0x123456);
    SetBkColor(memory, 0x654321);
  };
  std::vector<ReplayCase> colourCases;
  for (const auto& [msg, name] :
       {std::pair{WM_CTLCOLORMSGBOX, "WM_CTLCOLORMSGBOX"}, std::pair{WM_CTLCOLOREDIT, "WM_CTLCOLOREDIT"},
        std::pair{WM_CTLCOLORLISTBOX, "WM_CTLCOLORLISTBOX"}, std::pair{WM_CTLCOLORBTN, "WM_CTLCOLORBTN"},
        std::pair{WM_CTLCOLORDLG, "WM_CTLCOLORDLG"}, std::pair{WM_CTLCOLORSCROLLBAR, "WM_CTLCOLORSCROLLBAR"},
        std::pair{WM_CTLCOLORSTATIC, "WM_CTLCOLORSTATIC"}})
    colourCases.emplace_back(msg, name, dc, ReplayArg::Window(child), inks, BrushName);
  // The same without a device context or a control, to pin down the answer for null parameters.
  colourCases.emplace_back(VORIX_NAMED(WM_CTLCOLORBTN), 0, 0, inks, BrushName);
  replay_->Run(top, colourCases, colours);
  // The order matters: a bitmap can't be deleted while it is selected. The views above read this
  // context, so none of them may be used from here on.
  SelectObject(memory, old);
  DeleteObject(sheet);
  DeleteDC(memory);

  replay_->Heading("plain answers");
  Run(top, {{VORIX_NAMED(WM_NOTIFYFORMAT), ReplayArg::Window(child), NF_QUERY},
            {VORIX_NAMED(WM_QUERYENDSESSION)},
            {VORIX_NAMED(WM_VKEYTOITEM), 'A', 0},
            {VORIX_NAMED(WM_CHARTOITEM), 'a', 0},
            {WM_USER + 5, "WM_USER+5", 1, 2},
            {VORIX_NAMED(WM_APP), 1, 2},
            {VORIX_NAMED(WM_CHAR), 'a', 2},
            {VORIX_NAMED(WM_TIMER), 1, 0},
            {VORIX_NAMED(WM_LBUTTONDOWN), 1, ReplayArg::Point(2, 3)},
            {VORIX_NAMED(WM_MOUSEMOVE), 0, ReplayArg::Point(2, 3)},
            {VORIX_NAMED(WM_COMMAND), 1, 0}});
  // The same query to a window of the wide class; the answer goes by the character width of the
  // window asked.
  Run(wide, {{VORIX_NAMED(WM_NOTIFYFORMAT), ReplayArg::Window(top), NF_QUERY}});
  replay_->Check();
}

}  // namespace def_proc_replay_test
