#include "app/WorkerStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>

#include "app/frmErrorHint.h"
#include "platform/forms/Timers.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "state/FormWaiting.h"
#include "state/ResStr.h"

namespace {

using namespace forms;
using app::TWorkerStatus;
using state::GlobalVars;
using state::TfrmWaiting;

// What the main window saw after handling each message.
struct Seen {
  win::UINT msg;
  int step;
  String caption;  // of the progress window the message is about, "-" when none
  String info;     // the upload window's speed line
  bool visible;
  bool infoVisible;
  bool onGuiThread;
};

// The main window's part that matters here: it hands the three messages to
// TWorkerStatus and notes what the progress windows show afterwards.
class StatusMainWindow : public TForm {
public:
  explicit StatusMainWindow(TComponent* owner) : TForm(owner) {}
  void Dispatch(TMessage& m) override {
    if (beforeStatus) beforeStatus(m);
    if (!status || !status->Dispatch(m)) {
      TForm::Dispatch(m);
      return;
    }
    TfrmWaiting* w = m.Msg == state::WM_FTPSTATUS ? status->FtpWaitingWindow() : status->MailWaitingWindow();
    Seen s{m.Msg, static_cast<int>(m.WParam), "-", "", false, false, rtl::IsMainThread()};
    if (w) {
      s.caption = w->pnlWaiting()->Caption();
      s.info = w->lblFTPinfo()->Caption();
      s.visible = w->Visible();
      s.infoVisible = w->lblFTPinfo()->Visible();
    }
    seen.push_back(s);
  }
  TWorkerStatus* status = nullptr;
  std::vector<Seen> seen;
  // Runs before the status handles a message (a test's moment to act).
  std::function<void(TMessage&)> beforeStatus;
};

// A worker that runs `body` on its own thread, then wakes the GUI thread.
class Worker : public rtl::TThread {
public:
  Worker(std::function<void()> body, std::atomic<int>& done, win::HWND wake)
      : TThread(true), body_(std::move(body)), done_(done), wake_(wake) {}

protected:
  void Execute() override {
    body_();
    ++done_;
    win::PostMessageA(wake_, win::WM_NULL, 0, 0);
  }

private:
  std::function<void()> body_;
  std::atomic<int>& done_;
  win::HWND wake_;
};

void SetShared(const std::function<void(state::TGlobalVars&)>& change) {
  state::TGlobalVars& g = GlobalVars();
  std::lock_guard lock(g.SharedLock);
  change(g);
}

class WorkerStatusTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    SetShared([](state::TGlobalVars& g) {
      g.HintText.clear();
      g.FtpStatusText.clear();
      g.FtpSpeedText.clear();
      g.bSendEmail = true;
    });
    main = new StatusMainWindow(Application);
    main->SetBounds(100, 80, 640, 480);
    hint = new app::TfrmHint(Application);
    timer = new TTimer(main);
    timer->SetInterval(50000);
    timer->SetEnabled(true);
    status = std::make_unique<TWorkerStatus>(main, hint, timer);
    main->status = status.get();
    hwnd = main->Handle();
  }
  void TearDown() override {
    main->status = nullptr;
    status.reset();
    FormsFixture::TearDown();
    state::RestoreEnglishTexts();
  }

  // Runs each body on a worker thread of its own, all at once, and handles
  // their messages on this (the GUI) thread until every one has ended.
  void RunWorkers(std::vector<std::function<void()>> bodies) {
    std::atomic<int> done{0};
    std::vector<std::unique_ptr<Worker>> workers;
    for (auto& body : bodies) workers.push_back(std::make_unique<Worker>(std::move(body), done, hwnd));
    for (auto& w : workers) w->Start();
    while (done < static_cast<int>(workers.size())) {
      win::WaitMessage();
      win::PumpMessages();
    }
    for (auto& w : workers) w->WaitFor();
    Pump();
  }
  void Send(win::UINT msg, int step = 0) { win::SendMessageA(hwnd, msg, static_cast<win::WPARAM>(step), 0); }
  // In the work area's bottom-right corner, its top `rowsUp` window
  // heights and 30 pixels above the work area's bottom.
  void ExpectInTheCorner(TfrmWaiting* w, int rowsUp) {
    const TRect work = Screen->WorkAreaRect();
    EXPECT_EQ(w->Left() + w->Width(), work.right);
    EXPECT_EQ(w->Top(), work.bottom - rowsUp * w->Height() - 30);
  }
  std::vector<String> HintLines() const {
    std::vector<String> lines;
    for (int i = 0; i < hint->MemoErrorHint()->Lines()->Count(); ++i)
      lines.push_back(hint->MemoErrorHint()->Lines()->Get(i));
    return lines;
  }

  StatusMainWindow* main = nullptr;
  app::TfrmHint* hint = nullptr;
  TTimer* timer = nullptr;
  std::unique_ptr<TWorkerStatus> status;
  win::HWND hwnd{};
};

TEST_F(WorkerStatusTest, MailRunFromAWorkerThreadDrivesItsOwnProgressWindow) {
  const int formsBefore = Screen->FormCount();
  RunWorkers({[this] {
    for (int step : {0, 4, 5, 6, 7, 2})
      win::SendMessageA(hwnd, state::WM_MAILSTATUS, static_cast<win::WPARAM>(step), 0);
  }});
  struct Expect {
    int step;
    String caption;
  } expected[] = {
      {0, state::IDS_MOTIONDETECTION_SENDINGEMAIL()},         {4, state::IDS_MOTIONDETECTION_CONNECTINGSERVER()},
      {5, state::IDS_MOTIONDETECTION_CONNECTINGSUCCESSFUL()}, {6, state::IDS_MOTIONDETECTION_SENDINGEMAIL()},
      {7, state::IDS_MOTIONDETECTION_AWAITINGREPLY()},        {2, state::IDS_MOTIONDETECTION_SENDSUCCESS()},
  };
  ASSERT_EQ(main->seen.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(main->seen[i].step, expected[i].step);
    EXPECT_EQ(main->seen[i].caption, expected[i].caption) << "step " << expected[i].step;
    EXPECT_TRUE(main->seen[i].visible);
    EXPECT_TRUE(main->seen[i].onGuiThread);
  }
  TfrmWaiting* w = status->MailWaitingWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Owner(), nullptr);
  ExpectInTheCorner(w, 2);
  EXPECT_EQ(Screen->FormCount(), formsBefore + 1);

  RunWorkers({[this] { win::SendMessageA(hwnd, state::WM_MAILSTATUS, 3, 0); }});
  EXPECT_EQ(status->MailWaitingWindow(), nullptr);
  EXPECT_EQ(Screen->FormCount(), formsBefore) << "the run's window is released";

  // The next run opens a window of its own.
  Send(state::WM_MAILSTATUS, 0);
  ASSERT_NE(status->MailWaitingWindow(), nullptr);
  EXPECT_TRUE(status->MailWaitingWindow()->Visible());
  EXPECT_EQ(Screen->FormCount(), formsBefore + 1);
}

TEST_F(WorkerStatusTest, MailFailureSwitchesMailOffWithOrWithoutAWindow) {
  // Without a window (the settings window's test mail) only the switch acts.
  Send(state::WM_MAILSTATUS, 1);
  EXPECT_FALSE(GlobalVars().bSendEmail);
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(status->MailWaitingWindow(), nullptr);

  SetShared([](state::TGlobalVars& g) { g.bSendEmail = true; });
  timer->SetEnabled(true);
  Send(state::WM_MAILSTATUS, 0);
  Send(state::WM_MAILSTATUS, 1);
  EXPECT_EQ(main->seen.back().caption, state::IDS_MOTIONDETECTION_SENDMAILFAIL());
  EXPECT_FALSE(GlobalVars().bSendEmail);
  EXPECT_FALSE(timer->Enabled());
}

TEST_F(WorkerStatusTest, StepsThatNeedAWindowChangeNothingWithoutOne) {
  const int formsBefore = Screen->FormCount();
  for (int step : {2, 3, 4, 5, 6, 7, -1}) Send(state::WM_MAILSTATUS, step);
  for (int step : {1, 2, 3, 4, 9}) Send(state::WM_FTPSTATUS, step);
  EXPECT_EQ(status->MailWaitingWindow(), nullptr);
  EXPECT_EQ(status->FtpWaitingWindow(), nullptr);
  EXPECT_EQ(Screen->FormCount(), formsBefore);
  EXPECT_TRUE(GlobalVars().bSendEmail);
  EXPECT_TRUE(timer->Enabled());
}

TEST_F(WorkerStatusTest, UploadRunFromAWorkerThreadShowsStatusAndSpeed) {
  RunWorkers({[this] {
    SetShared([](state::TGlobalVars& g) { g.FtpStatusText = "Resolving 127.0.0.1"; });
    win::SendMessageA(hwnd, state::WM_FTPSTATUS, 0, 0);
    SetShared([](state::TGlobalVars& g) {
      g.FtpStatusText = "Uploading 0001.jpg";
      g.FtpSpeedText = "12.5 KB/s  00:03";
    });
    win::SendMessageA(hwnd, state::WM_FTPSTATUS, 4, 0);
    win::SendMessageA(hwnd, state::WM_FTPSTATUS, 3, 0);
  }});
  ASSERT_EQ(main->seen.size(), 3u);
  EXPECT_EQ(main->seen[0].caption, "Resolving 127.0.0.1");
  EXPECT_TRUE(main->seen[0].visible);
  EXPECT_TRUE(main->seen[0].infoVisible);
  EXPECT_EQ(main->seen[1].caption, "FTP:  Uploading 0001.jpg");
  EXPECT_EQ(main->seen[1].info, "12.5 KB/s  00:03");
  EXPECT_FALSE(main->seen[2].visible) << "the run's end hides the window";

  TfrmWaiting* w = status->FtpWaitingWindow();
  ASSERT_NE(w, nullptr) << "kept between runs";
  EXPECT_EQ(w->Owner(), main);
  ExpectInTheCorner(w, 3);

  // A run that ends before any status change shows the previous status
  // text, in the same window.
  Send(state::WM_FTPSTATUS, 0);
  EXPECT_EQ(status->FtpWaitingWindow(), w);
  EXPECT_TRUE(w->Visible());
  EXPECT_EQ(main->seen.back().caption, "Uploading 0001.jpg");

  Send(state::WM_FTPSTATUS, 1);
  EXPECT_EQ(main->seen.back().caption, state::IDS_MOTIONDETECTION_CONNECTINGSUCCESSFUL());
  Send(state::WM_FTPSTATUS, 2);
  EXPECT_EQ(main->seen.back().caption, state::IDS_MOTIONDETECTION_FTPCONNECTFAIL());
}

// Both progress windows at once: stacked in the corner, the upload window
// just above the mail window, neither over the other nor over the main
// window's middle, with long texts too.
TEST_F(WorkerStatusTest, ProgressWindowsStackInTheCornerWithoutCoveringEachOther) {
  main->SetBounds(300, 200, 640, 480);
  main->Show();
  SetShared([](state::TGlobalVars& g) {
    g.FtpStatusText = "Uploading AlarmImage-20261211-201530-0001.jpg to the camera folder";
    g.FtpSpeedText = "12345.67 KB/s; Time remaining 12:34:56";
  });
  Send(state::WM_MAILSTATUS, 0);
  Send(state::WM_FTPSTATUS, 0);
  Send(state::WM_FTPSTATUS, 4);
  Send(state::WM_MAILSTATUS, 4);
  TfrmWaiting* mail = status->MailWaitingWindow();
  TfrmWaiting* ftp = status->FtpWaitingWindow();
  ASSERT_TRUE(mail && ftp);
  ExpectInTheCorner(mail, 2);
  ExpectInTheCorner(ftp, 3);
  const TRect m = mail->BoundsRect(), f = ftp->BoundsRect();
  EXPECT_EQ(f.bottom, m.top) << "the upload row sits just above the mail row";
  const bool overlap = m.left < f.right && f.left < m.right && m.top < f.bottom && f.top < m.bottom;
  EXPECT_FALSE(overlap) << "the two windows overlap";
  const int midX = main->Left() + main->Width() / 2, midY = main->Top() + main->Height() / 2;
  for (const TRect& r : {m, f})
    EXPECT_FALSE(midX >= r.left && midX < r.right && midY >= r.top && midY < r.bottom)
        << "a progress window covers the main window's middle";
}

// A status or speed line longer than the window's own width shows whole:
// the window widens to the left, its right edge staying in the corner.
TEST_F(WorkerStatusTest, ProgressWindowsWidenToShowTheirWholeText) {
  SetShared([](state::TGlobalVars& g) {
    g.FtpStatusText.clear();
    g.FtpSpeedText.clear();
  });
  Send(state::WM_FTPSTATUS, 0);
  TfrmWaiting* w = status->FtpWaitingWindow();
  ASSERT_NE(w, nullptr);
  const int right = w->Left() + w->Width();
  const int frame = 2 * TfrmWaiting::kBorderWidth;
  TBitmap measure;
  measure.Canvas()->Font()->Assign(w->lblFTPinfo()->Font());
  struct Case {
    String status, speed;
    bool wider;
  } cases[] = {
      {"Uploading 0001.jpg", "", false},
      // The speed line the user saw cut at its last figure.
      {"Connected.", "2669.17 KB/s; Time remaining 0:00:00", true},
      {"Connected.", "", false},
      {"Connected.", "12.50 KB/s; Time remaining 123:45:06", true},
      {"Uploading AlarmImage-20261211-201530-0001.jpg to ftp://camera.example.org/incoming/door", "", true},
      {"Done", "", false},
      {String(400, 'W'), "", true},  // wider than the screen: as wide as the work area allows
  };
  for (const auto& c : cases) {
    SetShared([&](state::TGlobalVars& g) {
      g.FtpStatusText = c.status;
      g.FtpSpeedText = c.speed;
    });
    Send(state::WM_FTPSTATUS, 4);
    const TRect work = Screen->WorkAreaRect();
    const int needed = std::max(w->PanelWidthFor("FTP:  " + c.status),
                                c.speed.empty() ? 0 : 24 + measure.Canvas()->TextWidth(c.speed) + 8);
    EXPECT_EQ(w->Width() > TfrmWaiting::kPanelWidth + frame, c.wider) << c.status << " / " << c.speed;
    EXPECT_GE(w->pnlWaiting()->Width(), std::min(needed, int(work.right - work.left) - frame)) << c.status;
    EXPECT_EQ(w->pnlWaiting()->Width() + frame, w->Width());
    // The speed label reaches no further than the panel.
    if (!c.speed.empty()) {
      EXPECT_EQ(w->lblFTPinfo()->Caption(), c.speed);
      EXPECT_LE(w->lblFTPinfo()->Left() + measure.Canvas()->TextWidth(c.speed), w->pnlWaiting()->Width() - 8)
          << c.speed;
    }
    EXPECT_GE(w->Left(), work.left);
    EXPECT_EQ(w->Left() + w->Width(), right) << "the right edge left the corner: " << c.status;
  }
}

// The place of a top-level window in the stacking order, 0 at the top.
int StackPlace(win::HWND window) {
  int place = 0;
  for (win::HWND h = win::GetTopWindow(nullptr); h; h = win::GetWindow(h, win::GW_HWNDNEXT), ++place)
    if (h == window) return place;
  return -1;
}

TEST_F(WorkerStatusTest, EachHintMessageAddsOneLineInOrderAndRaisesTheWindow) {
  auto* other = new TForm(Application);
  other->Show();
  RunWorkers({[this] {
    app::ShowErrorHint(hwnd, "Send an e-mail failure!\r");
    app::ShowErrorHint(hwnd, "Send an e-mail failure! (again)\r");
  }});
  EXPECT_EQ(HintLines(), (std::vector<String>{"Send an e-mail failure!", "Send an e-mail failure! (again)"}));
  EXPECT_TRUE(hint->Visible());
  // In front, while the window the user works in keeps the keyboard.
  EXPECT_LT(StackPlace(hint->Handle()), StackPlace(other->Handle()));
  EXPECT_EQ(win::GetActiveWindow(), other->Handle());
  EXPECT_EQ(GlobalVars().HintText, "Send an e-mail failure! (again)\r") << "the last hint stays in the record";

  // A sender on the GUI thread that fills the record and sends the message
  // itself gets the record's text.
  other->Show();
  SetShared([](state::TGlobalVars& g) { g.HintText = "Do not have enough space!"; });
  Send(state::WM_SHOWERRORHINT);
  EXPECT_EQ(HintLines().back(), "Do not have enough space!");
  EXPECT_EQ(HintLines().size(), 3u) << "texts are never removed";
  EXPECT_LT(StackPlace(hint->Handle()), StackPlace(other->Handle()));

  // The user may close the window; the next hint opens it again.
  hint->Close();
  app::ShowErrorHint(hwnd, "Failure to connect to the FTP server\r");
  EXPECT_TRUE(hint->Visible());
  EXPECT_EQ(HintLines().size(), 4u);
}

// At start-up the main window is placed when it first shows: hints told
// before wait for it, in order, and then keep off it.
TEST_F(WorkerStatusTest, HintsToldBeforeTheMainWindowShowsWaitForIt) {
  status->HoldHintsUntilMainWindowShown();
  main->SetBounds(0, 0, 640, 480);
  RunWorkers({[this] {
    app::ShowErrorHint(hwnd, "Connecting mail server, please check mail settings!\r");
    app::ShowErrorHint(hwnd, "Failure to connect to the FTP server\r");
  }});
  EXPECT_FALSE(hint->Visible());
  EXPECT_TRUE(HintLines().empty() || HintLines() == std::vector<String>{""});
  const TRect work = Screen->WorkAreaRect();
  main->SetBounds((work.right - 640) / 2, (work.bottom - 480) / 2, 640, 480);
  main->Show();
  status->MainWindowShown();
  Pump();
  ASSERT_TRUE(hint->Visible());
  EXPECT_EQ(HintLines(), (std::vector<String>{"Connecting mail server, please check mail settings!",
                                              "Failure to connect to the FTP server"}));
  const TRect h = hint->BoundsRect(), m = main->BoundsRect();
  EXPECT_FALSE(h.left < m.right && m.left < h.right && h.top < m.bottom && m.top < h.bottom)
      << "the hint " << hint->Left() << "," << hint->Top() << " covers the main window where it now stands";
  // Later hints show at once.
  app::ShowErrorHint(hwnd, "Do not have enough space!\r");
  EXPECT_EQ(HintLines().back(), "Do not have enough space!");
}

// A failure's hint shows above the main window, owned by it, and stays
// above it when the user brings the main window forward again.
TEST_F(WorkerStatusTest, TheHintWindowStaysAboveTheMainWindow) {
  main->Show();
  RunWorkers({[this] { app::ShowErrorHint(hwnd, "Connecting mail server, please check mail settings!\r"); }});
  ASSERT_TRUE(hint->Visible());
  EXPECT_EQ(win::GetWindow(hint->Handle(), win::GW_OWNER), hwnd);
  EXPECT_LT(StackPlace(hint->Handle()), StackPlace(hwnd));
  for (auto raise : std::initializer_list<std::function<void()>>{
           [this] { main->BringToFront(); },
           [this] { win::SetWindowPos(hwnd, win::HWND_TOP, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE); },
           [this] { main->Show(); }}) {
    raise();
    Pump();
    EXPECT_LT(StackPlace(hint->Handle()), StackPlace(hwnd));
  }
}

// A dialog open with the caret in its field while an alarm mails and
// uploads: the progress windows and the hint window show, change and go,
// and every key still reaches the field.
TEST_F(WorkerStatusTest, PopUpsTakeNoKeyboardFromAnOpenDialog) {
  main->Show();
  auto* dialog = new TForm(Application);
  dialog->SetBounds(200, 150, 300, 200);
  auto* field = new TEdit(dialog);
  field->SetParent(dialog);
  dialog->Show();
  field->SetFocus();
  ASSERT_EQ(win::GetFocus(), field->Handle());
  std::string typed;
  auto type = [&](char c) {
    typed += c;
    win::InjectText(std::u16string(1, static_cast<char16_t>(c)));
    Pump();
    EXPECT_EQ(win::GetActiveWindow(), dialog->Handle());
    EXPECT_EQ(win::GetFocus(), field->Handle());
  };
  type('A');
  RunWorkers({[this] {
    for (int step : {0, 4}) win::SendMessageA(hwnd, state::WM_MAILSTATUS, static_cast<win::WPARAM>(step), 0);
    win::SendMessageA(hwnd, state::WM_FTPSTATUS, 0, 0);
  }});
  type('B');
  RunWorkers({[this] {
    win::SendMessageA(hwnd, state::WM_FTPSTATUS, 4, 0);
    win::SendMessageA(hwnd, state::WM_MAILSTATUS, 1, 0);
    app::ShowErrorHint(hwnd, "Connecting mail server, please check mail settings!\r");
    win::SendMessageA(hwnd, state::WM_MAILSTATUS, 3, 0);
  }});
  type('C');
  // A click on a progress window leaves the keyboard where it was.
  Click(status->FtpWaitingWindow(), 10, 10);
  type('D');
  EXPECT_TRUE(hint->Visible());
  EXPECT_TRUE(status->FtpWaitingWindow()->Visible());
  EXPECT_EQ(field->Text(), typed);
}

// Pop-ups go where they cover none of the main window's controls, and a
// later one does not cover an earlier one.
TEST_F(WorkerStatusTest, PopUpsKeepClearOfTheControlsAndOfEachOther) {
  const TRect work = Screen->WorkAreaRect();
  // A main window whose buttons fill the work area's bottom-right corner,
  // where the pop-ups would go by their own rules.
  main->SetBounds(work.right - 640, work.bottom - 480, 640, 480);
  main->Show();
  const TRect buttons{work.right - 420, work.bottom - 90, work.right - 20, work.bottom - 10};
  status->ControlsToKeepClear = [&] { return std::vector<TRect>{buttons}; };
  auto overlap = [](const TRect& a, const TRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  app::ShowErrorHint(hwnd,
                     "Connecting mail server, please check mail settings! (SMTP 127.0.0.1:25: connection refused)\r");
  Send(state::WM_MAILSTATUS, 0);
  Send(state::WM_FTPSTATUS, 0);
  const std::vector<std::pair<const char*, TRect>> shown{{"hint", hint->BoundsRect()},
                                                         {"mail", status->MailWaitingWindow()->BoundsRect()},
                                                         {"upload", status->FtpWaitingWindow()->BoundsRect()}};
  for (size_t i = 0; i < shown.size(); ++i) {
    const TRect& r = shown[i].second;
    EXPECT_FALSE(overlap(r, buttons)) << shown[i].first << " covers the buttons";
    EXPECT_GE(r.left, work.left);
    EXPECT_LE(r.right, work.right);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.bottom, work.bottom);
    for (size_t j = 0; j < i; ++j)
      EXPECT_FALSE(overlap(r, shown[j].second)) << shown[i].first << " covers " << shown[j].first;
  }
}

TEST_F(WorkerStatusTest, PopUpsKeepClearOfTheProgramsOtherWindows) {
  // Another window of the program (an open dialog; the hint window the
  // user moved there) stands where the upload window goes by its own
  // rules, or just left of it, where the window grows when a long status
  // comes. The upload window covers neither, however it got its size.
  const TRect work = Screen->WorkAreaRect();
  auto overlap = [](const TRect& a, const TRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  TForm dialog(Application);
  dialog.SetCaption("Motion Detection Setting");
  dialog.SetBorderStyle(bsDialog);
  SetShared([](state::TGlobalVars& g) { g.FtpStatusText = "Connecting to 127.0.0.1"; });
  // The upload window's own place: the work area's right edge, three rows
  // and 30 pixels up.
  const int ftpTop = work.bottom - 3 * (TfrmWaiting::kPanelHeight + 4) - 30;
  struct Case {
    const char* what;
    bool isHint;
    TRect at;
  } cases[] = {
      {"a dialog over the upload window's place", false,
       TRect{work.right - 300, ftpTop - 40, work.right - 20, ftpTop + 90}},
      {"a dialog just left of it", false, TRect{work.right - 560, ftpTop - 60, work.right - 262, ftpTop + 120}},
      {"the hint window just left of it", true, TRect{work.right - 560, ftpTop - 20, work.right - 262, ftpTop + 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TForm* other = &dialog;
    if (c.isHint) {
      dialog.Hide();
      app::ShowErrorHint(hwnd, "Connecting mail server, please check mail settings!\r");
      other = hint;
    } else {
      hint->Hide();
      dialog.Show();
    }
    other->SetBounds(c.at.left, c.at.top, c.at.right - c.at.left, c.at.bottom - c.at.top);
    ASSERT_TRUE(other->Visible());
    Send(state::WM_FTPSTATUS, 0);
    TfrmWaiting* ftp = status->FtpWaitingWindow();
    ASSERT_NE(ftp, nullptr);
    EXPECT_FALSE(overlap(ftp->BoundsRect(), other->BoundsRect())) << "at the start of the run";
    // A status three times the panel's width: the window widens to show it.
    SetShared([](state::TGlobalVars& g) {
      g.FtpStatusText = "Uploading 2026-12-12-10-20-10-301.jpg to /AlarmPicture/2026-12-12 (3 of 17 waiting)";
      g.FtpSpeedText = "12.5 KB/s, 4 s left";
    });
    Send(state::WM_FTPSTATUS, 4);
    const TRect r = ftp->BoundsRect();
    EXPECT_GT(r.right - r.left, TfrmWaiting::kPanelWidth + 40) << "the long status widened the window";
    EXPECT_FALSE(overlap(r, other->BoundsRect())) << "after widening";
    EXPECT_GE(r.left, work.left);
    EXPECT_LE(r.right, work.right);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.bottom, work.bottom);
    Send(state::WM_FTPSTATUS, 3);
    SetShared([](state::TGlobalVars& g) {
      g.FtpStatusText = "Connecting to 127.0.0.1";
      g.FtpSpeedText.clear();
    });
  }
}

// After a failure the hint window's last line says mail is broken; the
// first mail that goes through once the user switched mail on again says
// so beneath it, in the window where it stands. A closed hint window is
// left closed, and later mails add nothing.
TEST_F(WorkerStatusTest, TheFirstMailThroughAfterAFailureSaysSoInTheOpenHint) {
  const String failure = "Connecting mail server, please check mail settings! (SMTP 127.0.0.1:25: connection refused).";
  for (bool closedByUser : {false, true}) {
    SCOPED_TRACE(closedByUser ? "hint closed by the user" : "hint left open");
    hint->MemoErrorHint()->Lines()->Clear();
    Send(state::WM_MAILSTATUS, 0);
    Send(state::WM_MAILSTATUS, 1);
    app::ShowErrorHint(hwnd, failure + "\r");
    Send(state::WM_MAILSTATUS, 3);
    if (closedByUser) hint->Close();
    SetShared([](state::TGlobalVars& g) { g.bSendEmail = true; });
    const TPoint at{hint->Left(), hint->Top()};
    for (int run = 0; run < 2; ++run) {
      Send(state::WM_MAILSTATUS, 0);
      Send(state::WM_MAILSTATUS, 2);
      Send(state::WM_MAILSTATUS, 3);
    }
    const std::vector<String> lines = HintLines();
    if (closedByUser) {
      EXPECT_EQ(lines, std::vector<String>{failure});
      EXPECT_FALSE(hint->Visible());
    } else {
      EXPECT_EQ(lines, (std::vector<String>{failure, state::IDS_MOTIONDETECTION_SENDSUCCESS()}));
      EXPECT_EQ(hint->Left(), at.x) << "the news moved the window";
      EXPECT_EQ(hint->Top(), at.y) << "the news moved the window";
    }
  }
}

TEST_F(WorkerStatusTest, SimultaneousMailAndUploadFailuresBothShow) {
  // Both workers fail at the same moment, many times over; every text must
  // come out exactly once.
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    std::latch start(2);
    const String mailText = "mail failed " + std::to_string(round) + "\r";
    const String ftpText = "upload failed " + std::to_string(round) + "\r";
    RunWorkers({[&] {
                  start.arrive_and_wait();
                  app::ShowErrorHint(hwnd, mailText);
                },
                [&] {
                  start.arrive_and_wait();
                  app::ShowErrorHint(hwnd, ftpText);
                }});
  }
  const std::vector<String> lines = HintLines();
  ASSERT_EQ(lines.size(), 2u * kRounds);
  for (int round = 0; round < kRounds; ++round) {
    const String a = lines[2 * static_cast<size_t>(round)], b = lines[2 * static_cast<size_t>(round) + 1];
    const String mail = "mail failed " + std::to_string(round), ftp = "upload failed " + std::to_string(round);
    EXPECT_TRUE((a == mail && b == ftp) || (a == ftp && b == mail)) << a << " / " << b;
  }
}

// Two senders at once: the second queues its text while the first one's
// message waits to be handled. The texts show in the order they were
// queued, whichever message is handled first.
TEST_F(WorkerStatusTest, HintsQueuedAtOnceShowInTheOrderTheyCame) {
  std::atomic<int> secondDone{0};
  std::unique_ptr<Worker> second;
  main->beforeStatus = [&](TMessage& m) {
    if (m.Msg != state::WM_SHOWERRORHINT || second) return;
    // The first sender's message is in hand, its text still queued: the
    // second sender's message is handled in the meantime, in this one.
    second = std::make_unique<Worker>([this] { app::ShowErrorHint(hwnd, "second failure\r"); }, secondDone, hwnd);
    second->Start();
    win::WaitHandlingSentMessages([&] { return secondDone.load() == 1; }, 10);
  };
  RunWorkers({[this] { app::ShowErrorHint(hwnd, "first failure\r"); }});
  ASSERT_NE(second, nullptr);
  second->WaitFor();
  main->beforeStatus = nullptr;
  Pump();
  EXPECT_EQ(HintLines(), (std::vector<String>{"first failure", "second failure"}));
}

TEST_F(WorkerStatusTest, ProgressWindowsFreedElsewhereAreForgotten) {
  // A run that ends and a new one that begins before the old window has
  // gone: the old window's going leaves the new one in place.
  Send(state::WM_MAILSTATUS, 0);
  Send(state::WM_MAILSTATUS, 3);
  Send(state::WM_MAILSTATUS, 0);
  TfrmWaiting* second = status->MailWaitingWindow();
  Pump();
  EXPECT_EQ(status->MailWaitingWindow(), second);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->Visible());

  // At the program's end the windows may go before the handlers' owner.
  Send(state::WM_FTPSTATUS, 0);
  delete status->FtpWaitingWindow();
  EXPECT_EQ(status->FtpWaitingWindow(), nullptr);
  delete status->MailWaitingWindow();
  EXPECT_EQ(status->MailWaitingWindow(), nullptr);
  Send(state::WM_MAILSTATUS, 4);
  Send(state::WM_FTPSTATUS, 4);
  main->status = nullptr;
  status.reset();  // frees nothing twice (checked by the sanitizer build)

  // And the other way round: the owner of the handlers goes first.
  status = std::make_unique<TWorkerStatus>(main, hint, timer);
  main->status = status.get();
  Send(state::WM_MAILSTATUS, 0);
  Send(state::WM_FTPSTATUS, 0);
  TfrmWaiting* ftp = status->FtpWaitingWindow();
  main->status = nullptr;
  status.reset();
  delete ftp;  // its owner's handlers are gone; freeing it touches nothing of theirs
}

TEST_F(WorkerStatusTest, OtherMessagesAreLeftToTheWindow) {
  TMessage m{win::WM_USER + 6, 0, 0, 0};
  EXPECT_FALSE(status->Dispatch(m));
  m.Msg = state::WM_SHOWERRORHINT;
  m.Result = 77;
  EXPECT_TRUE(status->Dispatch(m));
  EXPECT_EQ(m.Result, 0);
}

}  // namespace
