#pragma once
// The X11 display: top-level windows shown as X windows, X input turned into
// the platform's messages. No X types appear here; Xlib stays in the .cpp.
#include "platform/win/Types.h"

namespace win {

// Opens the named X display (null for $DISPLAY) and shows windows there from
// now on. False when the server does not answer; the headless display stays.
bool InitX11Display(const char* name);
bool X11DisplayActive();
// The open display's server went away under the program. The windows then
// live on in the in-memory screen, no call reaches the dead connection, and
// the program is asked to end through `RequestTermination`
// (`platform/win/Termination.h`); where nothing takes that request the
// process ends with status 1.
bool X11DisplayLost();
// The X window (an XID) that shows a top-level window, 0 when none.
unsigned long X11WindowOf(HWND hwnd);
// A round trip to the server, then every event it sent is turned into
// messages and every pending change is pushed: after it, input that other
// clients sent before the call is in the message queue.
void X11Sync();
// The virtual key of an X key event: `base` is the key's first keysym,
// `typed` the keysym its modifiers chose (NumLock, Shift), 0 when unknown.
// Delete and the keypad's Delete with NumLock off are both VK_DELETE; the
// keypad with NumLock on gives VK_NUMPAD0..9 and VK_DECIMAL.
UINT X11VirtualKey(unsigned long base, unsigned long typed);
// The preedit switch of a top-level window's input context as the input
// method reports it (IME_PREEDIT_ON or IME_PREEDIT_OFF), -1 when the window
// has no context or the method keeps no such switch.
int X11InputContextPreedit(HWND topLevel);
// How many keyboard map changes the backend has read the map after, so a
// test knows the map it gave a key was read before it changes again.
uint64_t X11KeymapChangesFollowed();
// Whether keys are looked up in the server's record of map changes and key
// events, where it keeps one; off, they are matched to the map read at each
// change, as on a server without the record. For tests of that path.
void X11UseKeymapRecord(bool use);

}  // namespace win
