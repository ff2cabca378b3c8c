#pragma once
// The messages by which the mail and upload workers (and the alarm
// window's test mail) report to the window that shows their progress, and
// the steps those messages carry. The window side that handles them is the
// main window's; these numbers are all the reporters need to know of it.
#include <cstdint>

#include "platform/win/Types.h"

namespace state {

inline constexpr win::UINT WM_MAILSTATUS = 0x0400 + 3;     // WParam: the mail run's step, 0..7
inline constexpr win::UINT WM_FTPSTATUS = 0x0400 + 4;      // WParam: the upload run's step, 0..4
inline constexpr win::UINT WM_SHOWERRORHINT = 0x0400 + 5;  // no parameters

// Steps of a mail run.
enum TMailStep : int32_t {
  msBegin = 0,
  msFailed = 1,
  msSent = 2,
  msEnd = 3,
  msConnecting = 4,
  msConnected = 5,
  msSending = 6,
  // The message is out; the server's word on it is awaited.
  msAwaitingReply = 7,
};
// Steps of an upload run.
enum TFtpStep : int32_t { fsBegin = 0, fsConnected = 1, fsConnectFailed = 2, fsEnd = 3, fsStatusChanged = 4 };

}  // namespace state
