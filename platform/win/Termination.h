#pragma once
// Requests to end the program from outside its windows: SIGTERM (a logout,
// a shutdown, `kill`), SIGINT (Ctrl+C in its terminal) and SIGHUP (its
// terminal gone). Left to their default, each ends the process on the spot,
// with a recording unfinished and the session's settings unsaved; taken
// here, each becomes a call on the GUI thread, from its message retrieval,
// so the program ends the way its own Close command ends it. The X display
// server's loss (`X11DisplayLost`) asks the same through `RequestTermination`.
#include <functional>

namespace win {

// `handler` runs on the calling (GUI) thread once per request, from its
// message retrieval; the signal handler itself only writes a byte to a
// pipe. Null gives the signals back their default action.
void SetTerminationRequestHandler(std::function<void()> handler);

// Asks for the program's end as a termination signal does, from any thread
// and from inside a library's callback (the X display server gone under
// the program): the handler runs on the GUI thread. False when no handler
// is set, so the caller ends the process itself as the signal's default
// would.
bool RequestTermination();
// True while a handler takes the requests: what RequestTermination would
// answer now.
bool TerminationRequestsTaken();

}  // namespace win
