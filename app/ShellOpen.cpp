#include "app/ShellOpen.h"

#include <mutex>

#include "app/MsgDlgCustomButtons.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Threads.h"
#include "platform/shell/DesktopOpen.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

namespace {

std::mutex g_openerLock;
TShellOpener g_opener;

void TellNotOpened(const String& text) {
  MessageDlgCustomButtons(text, MSG_APPLICATION_WARNING(), forms::mtWarning, {IDS_SETTING_BUTTON_OK()},
                          forms::TMsgDlgButtons{forms::mbOK});
}

}  // namespace

void SetShellOpener(TShellOpener opener) {
  std::lock_guard<std::mutex> guard(g_openerLock);
  g_opener = std::move(opener);
}

void ShellOpen(const String& target) {
  TShellOpener opener;
  {
    std::lock_guard<std::mutex> guard(g_openerLock);
    opener = g_opener;
  }
  if (opener) {
    opener(target);
    return;
  }
  // The opener may start, look for a program and find none (no browser,
  // no mail program set up): then it ends with a failure status, and the
  // user hears of it once it has ended rather than seeing nothing happen.
  const shell::OpenResult r = shell::OpenWithDesktop(target, [target](int status) {
    if (status <= 0) return;
    rtl::TThread::Queue(nullptr, [target, status] {
      TellNotOpened(FormatLanguageText(MSG_APPLICATION_NOTOPENED(), {target, rtl::IntToStr(status)}));
    });
  });
  if (r.status == shell::OpenStatus::Started) return;
  TellNotOpened(r.status == shell::OpenStatus::NoOpener ? FormatLanguageText(MSG_APPLICATION_NOOPENER(), {target})
                                                        : target + ": " + r.detail);
}

}  // namespace app
