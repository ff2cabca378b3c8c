#pragma once
// The keyboard of a modeless dialog window: a message loop hands each
// message to IsDialogMessage first. Tab and Shift+Tab move the focus among
// the dialog's tab stops, Enter presses the default button, Escape the
// cancel one, and a typed character that is a control's accelerator
// ("&X" in its text) focuses that control or, for a button, clicks it.
// Every other message for the dialog or its controls is translated and
// dispatched there.
#include "platform/win/Messages.h"

namespace win {

inline constexpr UINT DM_GETDEFID = 0x0400;
inline constexpr WORD DC_HASDEFID = 0x534B;

// TRUE when the message was for the dialog or one of its descendants (and
// was handled); FALSE, untouched, for any other window. The A form reads a
// character code up to $FF in the ANSI code page; above it, as UTF-16.
BOOL IsDialogMessageA(HWND dialog, MSG* msg);

}  // namespace win
