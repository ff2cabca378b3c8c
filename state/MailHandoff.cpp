/*
 * Turns a list of name=value lines into one MIME message and pipes it to the system's sendmail
 * program. The message is completed in memory first, attachments included, and only then handed
 * over, so a failure while building it sends nothing. The exported function wraps that work and
 * turns a standard exception into a result code and a text.
 */
#include "state/MailHandoff.h"

#include <fstream>
#include <iterator>

#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Text.h"
#include "platform/shell/MimeMessage.h"
#include "platform/shell/Sendmail.h"

namespace state {

namespace {

using rtl::String;

// The first line of a repeated name wins. A missing name and an empty value both give an empty
// string, which is why the callers test only for empty.
String ValueOf(const rtl::TStrings& list, const String& name) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (rtl::SameText(list.Names(i), name)) return list.ValueFromIndex(i);
  return {};
}

bool ReadWholeFile(const String& path, std::string& bytes) {
  if (!rtl::FileExists(path)) return false;  // a folder opens as a stream, too
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int32_t HandOff(const rtl::TStrings& list, String& why) {
  shell::MimeMessage message;
  // The mail system rather than we decides what a recipient text holds, so
  // each goes whole into its header; sendmail drops Bcc after reading it.
  static const std::pair<const char*, const char*> kRecipients[] = {{"to", "To"}, {"CC", "Cc"}, {"BCC", "Bcc"}};
  for (const auto& [name, header] : kRecipients) {
    const String value = ValueOf(list, name);
    if (!value.empty()) message.AddAddressHeader(header, rtl::AnsiToUtf8(value));
  }
  const String subject = ValueOf(list, "subject");
  if (!subject.empty()) message.AddTextHeader("Subject", rtl::AnsiToUtf8(subject));
  // Set even when empty, whereas an empty subject or recipient adds no header.
  message.SetBody(rtl::AnsiToUtf8(ValueOf(list, "body")));

  for (int k = 0;; ++k) {
    const String path = ValueOf(list, "attachment" + std::to_string(k));
    // With attachment0 and attachment2 alone, k = 1 finds nothing and only the first file is
    // attached.
    if (path.empty()) break;
    shell::MimeAttachment file;
    if (!ReadWholeFile(path, file.data)) {
      why = "cannot read the attachment " + path;
      return MAIL_ATTACHMENT_UNREADABLE;
    }
    file.fileName = rtl::AnsiToUtf8(rtl::ExtractFileName(path));
    message.AddAttachment(std::move(file));
  }

  const shell::SendmailResult sent = shell::PipeToSendmail(message.Build(), shell::SendmailPath());
  why = sent.detail;
  switch (sent.status) {
    case shell::SendmailStatus::Accepted: return MAIL_HANDED_OVER;
    case shell::SendmailStatus::NoSendmail: return MAIL_NO_SENDMAIL;
    case shell::SendmailStatus::Failed: break;
  }
  // Shared by Failed and any status the switch does not list.
  return MAIL_SEND_FAILED;
}

}  // namespace

int32_t SendMailByMapi(win::HWND WindowHandle, const rtl::TStrings& MailList, rtl::String* detail) {
  (void)WindowHandle;
  String why;
  int32_t result;
  try {
    result = HandOff(MailList, why);
  } catch (const std::exception& e) {
    why = e.what();
    result = MAIL_SEND_FAILED;
  }
  // Written on success too, replacing what the caller's string held, so success is judged by the
  // result.
  if (detail) *detail = why;
  return result;
}

}  // namespace state
