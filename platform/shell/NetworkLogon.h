#pragma once
// The box that asks for a login when a network server turns a guest away:
// "User name" and "Password" (typed as stars) with OK and Cancel, shown
// through the dialog presenter (platform/forms/MsgDialogs.h), so tests
// answer it by the edits' names "User" and "Password".
#include <string>

#include "platform/shell/NetworkClient.h"

namespace shell {

// True with what the user typed; false when the box was cancelled.
// `server` is shown as the UNC name \\server.
bool AskNetworkCredentials(const std::string& server, NetworkCredentials& credentials);

}  // namespace shell
