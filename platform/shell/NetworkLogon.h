#pragma once
// The box that asks for a login when a network server turns a guest away:
// "User name" and "Password" (typed as stars) with OK and Cancel, shown
// through the dialog presenter (platform/forms/MsgDialogs.h), so tests
// answer it by the edits' names "User" and "Password".
//
// It holds too the one rule every caller follows when a server turns a
// login away, the remembered one included: ask the user for another, try
// once more with it, and remember it only once the server let it in. The
// rule comes whole (AttemptWithLogin) or in its two halves, for a caller
// that asks on its GUI thread and tries on a worker.
#include <functional>
#include <string>

#include "platform/shell/NetworkClient.h"

namespace shell {

// True with what the user typed; false when the box was cancelled.
// `server` is shown as the UNC name \\server; the user name offered is
// the one in `credentials`, else the account's. `refused`: the box says the
// server did not accept the login given before.
bool AskNetworkCredentials(const std::string& server, NetworkCredentials& credentials, bool refused = false);

// The server's refusal of a login (an errno value: EACCES, EPERM).
bool IsLoginRefused(int error);
// After an attempt that answered `error`: when the server refused and
// `mayAsk`, asks the user for a login and answers true with it to try once
// more. `tried` is the login that attempt used (null: the remembered one,
// else a guest's); a login refused is said so in the box, its user name
// offered again.
bool AskAgainAfterRefusal(const std::string& server, int error, bool mayAsk, NetworkCredentials& login,
                          const NetworkCredentials* tried = nullptr);
// After the attempt made with `login` answered `error`: a login the server
// let in (the object found, or found missing) is remembered for it; one
// refused, or not heard, leaves what was remembered.
void RememberLoginThatWorked(const std::string& server, const NetworkCredentials& login, int error);
// The rule whole, on the calling thread: `attempt` with the remembered login
// (null), then, refused, with the one asked for. Answers the last attempt's
// errno value, 0 when it succeeded.
int AttemptWithLogin(const std::string& server, bool mayAsk,
                     const std::function<int(const NetworkCredentials* login)>& attempt);

}  // namespace shell
