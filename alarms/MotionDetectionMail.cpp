// The mail page's own work: the address check and the test mail, which
// runs on a thread of its own while a progress window shows its steps.
#include "alarms/MotionDetection.h"

#include <atomic>
#include <memory>
#include <regex>
#include <thread>

#include "alarms/AlarmWorkerHost.h"
#include "alarms/MotionDetectionParts.h"
#include "alarms/SendEmailTread.h"
#include "platform/forms/Dialogs.h"
#include "platform/net/SmtpClient.h"
#include "platform/rtl/StringList.h"
#include "platform/shell/MimeMessage.h"
#include "platform/win/Messages.h"
#include "state/FormWaiting.h"
#include "state/MailHandoff.h"
#include "state/ResStr.h"
#include "state/WorkerMessages.h"

namespace alarms {

using namespace forms;
using namespace state;
using namespace alarms::motionwindow;

bool IsValidMailAddress(const String& text) {
  // ECMAScript's \w is the ASCII word characters, as the pattern means.
  static const std::regex pattern(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)");
  return std::regex_search(text, pattern);
}

// The running test mail, shared with its thread: the window may go while
// the thread still waits for the server.
struct TfrmMotionDetection::TestMail {
  std::thread thread;
  std::atomic<bool> done{false};
  // What the user is told at the end: to whom and through which server it
  // went, or which server failed and why. Written by the thread before
  // `done`, read after it has been joined.
  String outcome;
};

TfrmMotionDetection::~TfrmMotionDetection() {
  if (testMail_ && testMail_->thread.joinable()) {
    // A thread still waiting for the server ends on its own; what it posts
    // then finds no window.
    if (testMail_->done)
      testMail_->thread.join();
    else
      testMail_->thread.detach();
  }
}

// --- Test mail ------------------------------------------------------------------

bool TfrmMotionDetection::TestMailRunning() const { return testMail_ && !testMail_->done; }

void TfrmMotionDetection::WaitForTestMail() {
  if (testMail_ && testMail_->thread.joinable()) testMail_->thread.join();
}

void TfrmMotionDetection::btnTestMailClick(TObject*) {
  // One test at a time; the mail goes with what the window shows now.
  if (TestMailRunning()) return;
  WaitForTestMail();
  TAlarmMailSettings s;
  s.bDefaultSend = rbtnDefaultAccounts->Checked();
  s.SendToAddress = editReceiveAdress->Text();
  s.CCAddress = editCC->Text();
  s.BccAddress = editBCC->Text();
  s.subject = editSubject->Text();
  s.body = MemoBody->Text();
  s.SMTPHost = editMailSMTP->Text();
  s.SMTPPort = SpinInt(VxeditPort);
  s.SendFromAddress = editSendPersonAdress->Text();
  s.UserName = editUserName->Text();
  s.Pasword = editPassWord->Text();
  s.bSMTPIdentity = ckboxSMTPServerIdentityValidate->Checked();
  const win::HWND window = Handle();
  const win::HWND mainWindow = host_.MainWindowHandle();

  btnTestMail->SetEnabled(false);
  if (!testMailWindow_) {
    testMailWindow_ = new TfrmWaiting(this);
    testMailWindow_->AfterConstruction();
    testMailWindow_->OnDestroy = [this](TObject*) { testMailWindow_ = nullptr; };
  }
  testMailWindow_->SetStatusText(IDS_MOTIONDETECTION_SENDINGEMAIL());
  testMailWindow_->CentreOver(this);
  testMailWindow_->Show();

  testMail_ = std::make_shared<TestMail>();
  auto run = testMail_;
  // The texts in the window's language, taken here: the thread reads no
  // language table.
  const String sentText = IDS_MOTIONDETECTION_TESTMAILSENT(), failText = IDS_MOTIONDETECTION_SENDMAILFAIL();
  run->thread = std::thread([run, s, window, mainWindow, sentText, failText] {
    auto post = [window](win::WPARAM step, win::LPARAM result) {
      win::PostMessage(window, WM_TESTMAILSTATUS, step, result);
    };
    bool ok = false;
    String outcome;
    if (s.bDefaultSend) {
      rtl::TStringList list;
      for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"to", &s.SendToAddress},
                                       {"CC", &s.CCAddress},
                                       {"BCC", &s.BccAddress},
                                       {"subject", &s.subject},
                                       {"body", &s.body}})
        if (!value->empty()) list.Add(std::string(key) + "=" + *value);
      String detail;
      ok = SendMailByMapi(mainWindow, list, &detail) == MAIL_HANDED_OVER;
      outcome = ok ? FormatLanguageText(sentText, {s.SendToAddress, String("sendmail")})
                   : failText + " (sendmail: " + (detail.empty() ? String("?") : detail) + ")";
    } else {
      shell::MimeMessage message;
      message.AddAddressHeader("From", s.SendFromAddress);
      message.AddAddressHeader("To", s.SendToAddress);
      message.AddAddressHeader("Cc", s.CCAddress);
      message.AddTextHeader("Subject", s.subject);
      message.SetBody(s.body);
      net::TSmtpRequest r = SmtpRequestFor(s);
      r.OnConnected = [&post] {
        post(msConnected, 0);
        post(msSending, 0);
      };
      r.OnMessageOut = [&post] { post(msAwaitingReply, 0); };
      post(msConnecting, 0);
      const net::TSmtpResult sent = net::SmtpSend(r, message.Build());
      ok = sent.Ok();
      // The server as the user typed it, and its own words (or libcurl's)
      // when it failed: what to mend is in the message.
      const String server = "SMTP " + s.SMTPHost + ":" + std::to_string(s.SMTPPort);
      outcome = ok ? FormatLanguageText(sentText, {s.SendToAddress, server})
                   : failText + " (" + server + ": " + (sent.Reason().empty() ? String("?") : sent.Reason()) + ")";
    }
    run->outcome = outcome;
    run->done = true;
    post(kTestMailDone, ok ? 0 : 1);
  });
}

void TfrmMotionDetection::EndTestMailWindow() {
  if (!testMailWindow_) return;
  TfrmWaiting* w = testMailWindow_;
  testMailWindow_ = nullptr;
  w->OnDestroy = nullptr;
  w->Close();
  w->Release();
}

void TfrmMotionDetection::TestMailStep(win::WPARAM step, win::LPARAM result) {
  if (step != kTestMailDone) {
    if (!testMailWindow_) return;
    const String& text = step == msConnecting      ? IDS_MOTIONDETECTION_CONNECTINGSERVER()
                         : step == msConnected     ? IDS_MOTIONDETECTION_CONNECTINGSUCCESSFUL()
                         : step == msAwaitingReply ? IDS_MOTIONDETECTION_AWAITINGREPLY()
                                                   : IDS_MOTIONDETECTION_SENDINGEMAIL();
    testMailWindow_->SetStatusText(text);
    return;
  }
  WaitForTestMail();
  EndTestMailWindow();
  btnTestMail->SetEnabled(true);
  const String outcome = testMail_ ? testMail_->outcome : String();
  // A test tells how it went and changes nothing: the alarm's own mail
  // switch stays as the user set it.
  if (result == 0)
    MessageBox(Handle(), outcome.empty() ? IDS_MOTIONDETECTION_SENDSUCCESS() : outcome, MSG_APPLICATION_INFORMATION(),
               MB_OK | MB_ICONINFORMATION);
  else
    MessageBox(Handle(), outcome.empty() ? IDS_MOTIONDETECTION_SENDMAILFAIL() : outcome, MSG_APPLICATION_WARNING(),
               MB_OK | MB_ICONWARNING);
}

void TfrmMotionDetection::Dispatch(TMessage& message) {
  if (message.Msg == WM_TESTMAILSTATUS) {
    TestMailStep(message.WParam, message.LParam);
    message.Result = 0;
    return;
  }
  TForm::Dispatch(message);
}

}  // namespace alarms
