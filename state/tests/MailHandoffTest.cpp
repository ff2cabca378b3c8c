/*
 * Sends mail through state::SendMailByMapi and checks what a real SMTP exchange delivers. Each
 * test passes "name=value" lines to Send, which go through msmtp to a server started for that
 * test; Last then parses the newest message that server stored. Envelope and headers are checked
 * apart, because hidden recipients may appear only in the envelope. Failures are checked by result
 * code and detail text, and by the server's count staying at zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "tests/support/MailServer.h"
#include "state/MailHandoff.h"

namespace {

using mailtest::ParsedMail;
using Strings = std::vector<std::string>;

// Each test mails through msmtp to its own SMTP server on loopback.
class MailHandoffTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The server starts first, because the msmtp script needs its port. A failed ASSERT here keeps
    // the test body from running.
    server_ = std::make_unique<mailtest::SmtpServer>(dir_.Path());
    ASSERT_GT(server_->Port(), 0) << "the SMTP test server did not start";
    sendmail_ = std::make_unique<mailtest::ScopedEnv>("VORIX_SENDMAIL",
                                                      mailtest::WriteMsmtpSendmail(dir_.Path(), server_->Port()));
    std::filesystem::create_directories(files_);
  }

  int32_t Send(const Strings& lines, std::string* detail = nullptr) {
    rtl::TStringList list;
    for (const auto& line : lines) list.Add(line);
    return state::SendMailByMapi(nullptr, list, detail);
  }

  // Uses the count of received messages as the number of the newest one, so it may be called only
  // after a message has arrived.
  ParsedMail Last() const { return mailtest::ParseMail(server_->Message(server_->Received()) + ".eml"); }

  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = files_ + name;
    mailtest::WriteFile(path, bytes);
    return path;
  }

  // Declaration order matters: files_ is built from dir_, and members are destroyed in reverse, so
  // the environment variable and the server go before the folder they use.
  mailtest::TempDir dir_;
  std::string files_ = dir_ / "files/";
  std::unique_ptr<mailtest::SmtpServer> server_;
  std::unique_ptr<mailtest::ScopedEnv> sendmail_;
};

// The order of the lines does not matter: with BCC first and TO last, the envelope still lists to,
// CC and BCC in turn. A comma list stays one text in the To header but becomes two envelope
// recipients.
TEST_F(MailHandoffTest, RecipientsGoWhereTheirNamesSay) {
  struct Case {
    const char* name;
    Strings lines;
    Strings envelope;  // in the order sendmail read them
    Strings to, cc;
  };
  const Case cases[] = {
      {"only to", {"to=anna@example.org"}, {"anna@example.org"}, {"anna@example.org"}, {}},
      {"to and BCC without CC",
       {"to=anna@example.org", "BCC=hidden@example.org"},
       {"anna@example.org", "hidden@example.org"},
       {"anna@example.org"},
       {}},
      {"all three, names in any case",
       {"BCC=hidden@example.org", "Cc=carl@example.org", "TO=anna@example.org"},
       {"anna@example.org", "carl@example.org", "hidden@example.org"},
       {"anna@example.org"},
       {"carl@example.org"}},
      {"a comma list is one recipient text",
       {"to=anna@example.org, bob@example.org"},
       {"anna@example.org", "bob@example.org"},
       {"anna@example.org, bob@example.org"},
       {}},
      {"empty values count as absent",
       {"to=anna@example.org", "CC=", "BCC="},
       {"anna@example.org"},
       {"anna@example.org"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one server, so arrivals are counted from here; each Send must add exactly
    // one message, however many recipients it has.
    const int before = server_->Received();
    std::string detail;
    ASSERT_EQ(Send(c.lines, &detail), state::MAIL_HANDED_OVER) << detail;
    ASSERT_EQ(server_->Received(), before + 1);
    const ParsedMail mail = Last();
    EXPECT_EQ(mail.envelopeTo, c.envelope);
    EXPECT_EQ(mail.Header("To"), c.to);
    EXPECT_EQ(mail.Header("Cc"), c.cc);
    // A hidden recipient is served through the envelope alone; a Bcc header in the delivered mail
    // would show it to the others.
    EXPECT_TRUE(mail.Header("Bcc").empty());
    EXPECT_TRUE(mail.attachments.empty());
    EXPECT_TRUE(mail.Header("Subject").empty());
  }
}

TEST_F(MailHandoffTest, WithoutRecipientsSendmailRefusesAndNothingArrives) {
  std::string detail;
  const int32_t result = Send({"subject=nobody", "body=text"}, &detail);
  // Sendmail was found and ran, so the result must differ from both success and a missing program.
  // The exact code is left open, and the detail has to say something.
  EXPECT_NE(result, state::MAIL_HANDED_OVER);
  EXPECT_NE(result, state::MAIL_NO_SENDMAIL);
  EXPECT_FALSE(detail.empty());
  EXPECT_EQ(server_->Received(), 0);
}

TEST_F(MailHandoffTest, SubjectBodyAndAttachmentsArriveIntact) {
  const std::string jpeg = files_ + "Flur Kamera ä.jpg";
  // Needs ImageMagick's convert on the path. The quotes keep the spaces in the file name together
  // for the shell.
  ASSERT_EQ(std::system(("convert -size 64x48 gradient:blue-yellow '" + jpeg + "'").c_str()), 0);
  std::string allBytes;
  // 256 * 40 = 10240 bytes, each value forty times. Zero bytes, CR and LF are among them, so
  // cutting at a zero or converting line ends would show.
  for (int i = 0; i < 256 * 40; ++i) allBytes += static_cast<char>(i);
  const std::string binary = File("alarm.log.bin", allBytes);

  // The alarm mail's body: the user's text, CR, the log block.
  ASSERT_EQ(Send({"attachment0=" + jpeg, "attachment1=" + binary, "to=anna@example.org",
                  "subject=Bewegung erkannt – Kamera 2 — 检测到运动",
                  "body=Bitte prüfen!\r2026-12-10 15:00:01 happen Alarm!\r"}),
            state::MAIL_HANDED_OVER);
  const ParsedMail mail = Last();
  EXPECT_EQ(mail.defects, 0);
  EXPECT_EQ(mail.Header("Subject"), Strings{"Bewegung erkannt – Kamera 2 — 检测到运动"});
  // A lone CR in the given body arrives as a line break, so the log block starts on a line of its
  // own.
  EXPECT_EQ(mail.body, "Bitte prüfen!\n2026-12-10 15:00:01 happen Alarm!\n");
  ASSERT_EQ(mail.attachments.size(), 2u);
  EXPECT_EQ(mail.attachments[0].fileName, "Flur Kamera ä.jpg");
  EXPECT_EQ(mail.attachments[0].contentType, "image/jpeg");
  EXPECT_EQ(mail.attachments[0].bytes, mailtest::ReadFile(jpeg));
  EXPECT_EQ(mail.attachments[1].fileName, "alarm.log.bin");
  EXPECT_EQ(mail.attachments[1].bytes, allBytes);
}

// Attachments are looked up as 0, 1, 2 and so on until one is absent or empty. With 0 and 2 given
// only 0 is sent, and "attachment01" does not stand for 1. The number sets the order, not the
// place of the line.
TEST_F(MailHandoffTest, AttachmentsStopAtTheFirstMissingIndex) {
  const std::string a = File("a.txt", "first"), b = File("b.txt", "second"), c = File("c.txt", "third");
  struct Case {
    const char* name;
    Strings lines;
    Strings sent;
  };
  const Case cases[] = {
      {"0 and 2 without 1", {"attachment0=" + a, "attachment2=" + c}, {"first"}},
      {"an empty 0 hides the rest", {"attachment0=", "attachment1=" + b}, {}},
      {"no leading zeros", {"attachment0=" + a, "attachment01=" + b}, {"first"}},
      {"names in any case, any order",
       {"ATTACHMENT1=" + b, "Attachment0=" + a, "attachment2=" + c},
       {"first", "second", "third"}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Strings lines = cs.lines;
    lines.push_back("to=anna@example.org");
    ASSERT_EQ(Send(lines), state::MAIL_HANDED_OVER);
    Strings sent;
    for (const auto& att : Last().attachments) sent.push_back(att.bytes);
    EXPECT_EQ(sent, cs.sent);
  }
}

TEST_F(MailHandoffTest, TextInAnotherCodePageIsSentAsUtf8) {
  rtl::SetAnsiCodePage(1252);
  // The bytes are code page 1252: FC is ü, DF is ß, 80 is € and C4 is Ä. The final e is written as
  // \x65 because a hex escape takes in all hex digits that follow, and a plain e would be read as
  // part of \xDF.
  const int32_t result = Send({"to=anna@example.org", "subject=Gr\xFC\xDF\x65", "body=\x80 5 f\xFCr \xC4pfel"});
  // Code page 65001 is UTF-8. It is put back before the ASSERT, which would otherwise leave the
  // test with 1252 still set for the following ones.
  rtl::SetAnsiCodePage(65001);
  ASSERT_EQ(result, state::MAIL_HANDED_OVER);
  const ParsedMail mail = Last();
  EXPECT_EQ(mail.Header("Subject"), Strings{"Grüße"});
  EXPECT_EQ(mail.body, "€ 5 für Äpfel\n");
}

// Line breaks in a subject, a recipient text or a file name never become
// headers of their own, so none can add a hidden recipient.
TEST_F(MailHandoffTest, LineBreaksCannotAddRecipients) {
  // Linux allows CR and LF in file names, so such a file can really exist.
  const std::string file = File("shot\r\nBcc: evil@example.org.jpg", "jpeg");
  ASSERT_EQ(Send({"to=anna@example.org", "subject=Alarm\r\nBcc: evil@example.org", "CC=carl@example.org\r\n",
                  "attachment0=" + file}),
            state::MAIL_HANDED_OVER);
  const ParsedMail mail = Last();
  // Only the given recipients are served, and the line break at the end of the CC value is
  // dropped.
  EXPECT_EQ(mail.envelopeTo, (Strings{"anna@example.org", "carl@example.org"}));
  EXPECT_TRUE(mail.Header("Bcc").empty());
  EXPECT_EQ(mail.Header("Subject"), Strings{"Alarm Bcc: evil@example.org"});
  ASSERT_EQ(mail.attachments.size(), 1u);
  // CR and LF each become an underscore in a file name, hence two of them, while in the subject
  // the pair became a single space.
  EXPECT_EQ(mail.attachments[0].fileName, "shot__Bcc: evil@example.org.jpg");
}

TEST_F(MailHandoffTest, FailuresAreResultsAndSendNothing) {
  const std::string refusing = dir_ / "refusing-sendmail";
  // The script reads its whole input before it fails, so the sender meets no broken pipe and has
  // only the exit status and the error text to go by. Mode 0700 makes it executable.
  mailtest::WriteFile(refusing, "#!/bin/sh\ncat > /dev/null\necho 'mail queue is full' >&2\nexit 75\n", 0700);
  struct Case {
    const char* name;
    std::string sendmail;  // empty: the msmtp one
    Strings extra;
    int32_t result;
    const char* detailHas;
  };
  const Case cases[] = {
      {"no sendmail", dir_ / "no-such-sendmail", {}, state::MAIL_NO_SENDMAIL, "no-such-sendmail"},
      {"sendmail refuses", refusing, {}, state::MAIL_SEND_FAILED, "mail queue is full"},
      {"attachment gone", "", {"attachment0=" + files_ + "gone.jpg"}, state::MAIL_ATTACHMENT_UNREADABLE, "gone.jpg"},
      {"attachment is a folder",
       "",
       {"attachment0=" + dir_.Path()},
       state::MAIL_ATTACHMENT_UNREADABLE,
       dir_.Path().c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<mailtest::ScopedEnv> env;
    // Replaces the fixture's sendmail for this case only. The object ends with the loop pass, so
    // the attachment cases run with the msmtp one again.
    if (!c.sendmail.empty()) env.emplace("VORIX_SENDMAIL", c.sendmail);
    Strings lines = {"to=anna@example.org", "subject=s", "body=b"};
    lines.insert(lines.end(), c.extra.begin(), c.extra.end());
    std::string detail;
    EXPECT_EQ(Send(lines, &detail), c.result);
    EXPECT_NE(detail.find(c.detailHas), std::string::npos) << detail;
  }
  // Checked once for all cases: even with a working sendmail, an unreadable attachment stops the
  // whole mail and it does not go out without it.
  EXPECT_EQ(server_->Received(), 0);
}

}  // namespace
