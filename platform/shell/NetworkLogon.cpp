/*
 * Builds the modal login box in code and runs a network attempt at most twice around it. The
 * attempt's errno value steers the flow: a refusal leads through AskAgainAfterRefusal to the box,
 * what was typed feeds the second attempt, and that attempt's answer decides whether the login is
 * remembered. No state is kept here between calls; remembered logins are read and stored through
 * NetworkClient's functions.
 */
#include "platform/shell/NetworkLogon.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>

#include "platform/forms/MsgDialogs.h"
#include "platform/rtl/Text.h"

namespace shell {

using namespace forms;

namespace {

// Goes by the real user id, not the environment. An account without an entry gives an empty name,
// and the box then opens with an empty user field.
std::string LoginName() {
  if (const passwd* p = getpwuid(getuid())) return p->pw_name;
  return {};
}

// Dialog units to pixels, rounded as the message dialogs round them.
int Scaled(int units, int base, int per) { return (units * base + per / 2) / per; }

}  // namespace

bool AskNetworkCredentials(const std::string& server, NetworkCredentials& credentials, bool refused) {
  std::unique_ptr<TMessageForm> form(new TMessageForm(Application));
  form->SetCaption("Connect to " + rtl::Utf8ToAnsi("\\\\" + server));
  form->SetPosition(poScreenCenter);
  // Widths count in quarters of du.x and heights in eighths of du.y: with du.x = 6, 180 units
  // become (180 * 6 + 2) / 4 = 270 pixels.
  const TPoint du = form->DialogUnits();
  const int left = Scaled(8, du.x, 4), width = Scaled(180, du.x, 4), field = Scaled(110, du.x, 4);
  form->SetClientWidth(width + 2 * left);
  auto* prompt = new TLabel(form.get());
  prompt->SetName("Prompt");
  prompt->SetParent(form.get());
  prompt->SetWordWrap(true);
  prompt->SetBounds(left, Scaled(8, du.y, 8), width, Scaled(20, du.y, 8));
  // Asked again, the box says why: the same box coming back without a
  // word looks as if what was typed had been lost.
  prompt->SetCaption(rtl::Utf8ToAnsi(refused ? "The server \\\\" + server +
                                                   " did not accept that user name and password. Type them again."
                                             : "The server \\\\" + server + " asks for a user name and password."));
  int top = prompt->Top() + prompt->Height() + 8;
  TEdit* edits[2] = {};
  const char* names[2] = {"User", "Password"};
  const char* captions[2] = {"&User name:", "&Password:"};
  for (int i = 0; i < 2; ++i) {
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    label->SetCaption(captions[i]);
    edits[i] = new TEdit(form.get());
    edits[i]->SetName(names[i]);
    edits[i]->SetParent(form.get());
    edits[i]->SetMaxLength(255);
    edits[i]->SetBounds(left + width - field, top, field, edits[i]->Height());
    label->SetFocusControl(edits[i]);
    label->SetBounds(left, top + 3, width - field - 4, label->Height());
    top += edits[i]->Height() + 6;
  }
  edits[0]->SetText(rtl::Utf8ToAnsi(credentials.user.empty() ? LoginName() : credentials.user));
  edits[1]->SetPasswordChar('*');
  form->SetActiveControl(edits[1]);
  const int buttonWidth = Scaled(50, du.x, 4), buttonHeight = Scaled(14, du.y, 8);
  top += 8;
  struct {
    const char* name;
    const char* caption;
    int result;
  } buttons[2] = {{"OK", "OK", mrOk}, {"Cancel", "Cancel", mrCancel}};
  for (int i = 0; i < 2; ++i) {
    auto* button = new TButton(form.get());
    button->SetName(buttons[i].name);
    button->SetParent(form.get());
    button->SetCaption(buttons[i].caption);
    button->SetModalResult(buttons[i].result);
    button->SetDefault(i == 0);
    button->SetCancel(i == 1);
    // Both buttons are right-aligned: Cancel ends at left + width, and OK ends 6 pixels before
    // Cancel starts.
    button->SetBounds(left + width - (2 - i) * (buttonWidth + 6) + 6, top, buttonWidth, buttonHeight);
  }
  form->SetClientHeight(top + buttonHeight + 10);
  // Any answer but OK returns before `credentials` is touched, so the caller's login stays as it
  // was.
  if (DialogPresenter()->ShowDialog(form.get()) != mrOk) return false;
  credentials.user = rtl::AnsiToUtf8(edits[0]->Text());
  credentials.password = rtl::AnsiToUtf8(edits[1]->Text());
  // "DOMAIN\user" names the domain too.
  const size_t slash = credentials.user.find('\\');
  // Only the first backslash splits: "WORK\ann" gives the domain "WORK" and the user "ann".
  // Without one, the domain passed in is kept.
  if (slash != std::string::npos) {
    credentials.domain = credentials.user.substr(0, slash);
    credentials.user.erase(0, slash + 1);
  }
  return true;
}

bool IsLoginRefused(int error) { return NetworkFailureOf(error) == NetworkFailure::LoginRefused; }

bool AskAgainAfterRefusal(const std::string& server, int error, bool mayAsk, NetworkCredentials& login,
                          const NetworkCredentials* tried) {
  // An empty server name means there is nobody to log in to, as for a local folder, so the error
  // goes back unasked.
  if (!IsLoginRefused(error) || !mayAsk || server.empty()) return false;
  // The login refused is the one just tried, else the one remembered; a
  // guest turned away refused none.
  NetworkCredentials remembered;
  const NetworkCredentials* refused = tried;
  if (!refused && RememberedNetworkCredentials(server, remembered)) refused = &remembered;
  NetworkCredentials asked;
  // The password is not offered again. Domain and user are joined with a backslash so that the box
  // can split them once more on OK.
  if (refused) asked.user = refused->domain.empty() ? refused->user : refused->domain + "\\" + refused->user;
  login = asked;
  return AskNetworkCredentials(server, login, refused != nullptr);
}

void RememberLoginThatWorked(const std::string& server, const NetworkCredentials& login, int error) {
  if (error == 0 || error == ENOENT || error == ENOTDIR) RememberNetworkCredentials(server, login);
}

// `attempt` may run twice, so it must reset its own results at its start, as ListChildren does. A
// second refusal is returned as it is; the user is asked once per call.
int AttemptWithLogin(const std::string& server, bool mayAsk,
                     const std::function<int(const NetworkCredentials* login)>& attempt) {
  const int error = attempt(nullptr);
  NetworkCredentials login;
  if (!AskAgainAfterRefusal(server, error, mayAsk, login)) return error;
  const int retried = attempt(&login);
  RememberLoginThatWorked(server, login, retried);
  return retried;
}

}  // namespace shell
