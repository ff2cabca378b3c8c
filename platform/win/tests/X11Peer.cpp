/*
 * Opens its own connection to an X server and uses it to read window, focus, pointer and keyboard
 * state, or to send keys, rebind them and grab the server. The constructor makes the one
 * connection the methods share; they pass it to Xlib untested, so a caller checks Open() first.
 * Xlib buffers requests, so the methods that change server state end with XSync, which returns
 * once the server has processed them.
 */
#include "X11Peer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace x11test {

namespace {
Display* d(void* p) { return static_cast<Display*>(p); }
// Xlib's default handler ends the process on a protocol error such as a bad window id. With this
// one the failing call just reports failure to its caller.
int ignore(Display*, XErrorEvent*) { return 0; }
}  // namespace

// The error handler belongs to the process, not to this connection, and stays set after the Peer
// is gone.
Peer::Peer(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) { XSetErrorHandler(ignore); }

Peer::~Peer() {
  if (dpy_) XCloseDisplay(d(dpy_));
}

std::vector<PeerRect> Peer::ShapeRects(unsigned long window) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d(dpy_), window, ShapeBounding, &count, &ordering);
  std::vector<PeerRect> out;
  for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  if (rects) XFree(rects);
  return out;
}

std::string Peer::Property(unsigned long window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // The length counts 32-bit units, so 1024 reads at most 4096 bytes and a longer property is cut
  // there.
  if (XGetWindowProperty(d(dpy_), window, XInternAtom(d(dpy_), name, False), 0, 1024, False, AnyPropertyType, &type,
                         &format, &n, &after, &data) == Success &&
      data) {
    // Xlib hands format 32 items over as C longs, 8 bytes each on 64-bit Linux, hence the cast to
    // long and not to a 32-bit type.
    if (format == 8)
      out.assign(reinterpret_cast<const char*>(data), n);
    else if (format == 32 && n > 0)
      out = std::to_string(*reinterpret_cast<const long*>(data));
  }
  if (data) XFree(data);
  return out;
}

std::vector<unsigned long> Peer::Values(unsigned long window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d(dpy_), window, XInternAtom(d(dpy_), name, False), 0, 1L << 22, False, AnyPropertyType, &type,
                         &format, &n, &after, &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + n);
  }
  if (data) XFree(data);
  return out;
}

bool Peer::Geometry(unsigned long window, PeerRect* rect, bool* viewable) {
  XWindowAttributes a;
  // On failure neither output is written.
  if (!XGetWindowAttributes(d(dpy_), window, &a)) return false;
  *rect = {a.x, a.y, a.width, a.height};
  *viewable = a.map_state == IsViewable;
  return true;
}

unsigned long Peer::FocusWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d(dpy_), &focus, &revert);
  return focus;
}

int Peer::Depth(unsigned long window) {
  XWindowAttributes a;
  return XGetWindowAttributes(d(dpy_), window, &a) ? a.depth : 0;
}

bool Peer::PointerGrabbedElsewhere() {
  // A trial grab is the test: AlreadyGrabbed means another client has the pointer. A grab that
  // succeeds is released at once so the program under test keeps its mouse input.
  const int r = XGrabPointer(d(dpy_), DefaultRootWindow(d(dpy_)), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                             None, None, CurrentTime);
  if (r == GrabSuccess) XUngrabPointer(d(dpy_), CurrentTime);
  XSync(d(dpy_), False);
  return r == AlreadyGrabbed;
}

bool Peer::KeysRepeat() {
  XKeyboardState state{};
  XGetKeyboardControl(d(dpy_), &state);
  return state.global_auto_repeat != AutoRepeatModeOff;
}

void Peer::ClaimCompositor() {
  // The window is not mapped; it exists to own the selection, which lasts until the connection
  // closes.
  Window w = XCreateSimpleWindow(d(dpy_), DefaultRootWindow(d(dpy_)), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d(dpy_), XInternAtom(d(dpy_), "_NET_WM_CM_S0", False), w, CurrentTime);
  XSync(d(dpy_), False);
}

std::vector<uint32_t> Peer::Pixels(unsigned long window, int width, int height, bool alpha) {
  std::vector<uint32_t> out;
  XImage* img =
      XGetImage(d(dpy_), window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // XGetImage fails, for example, when the rectangle reaches outside the window, and the result is
  // then empty.
  if (!img) return out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.push_back(static_cast<uint32_t>(XGetPixel(img, x, y) & (alpha ? 0xFFFFFFFFul : 0xFFFFFFul)));
  XDestroyImage(img);
  return out;
}

unsigned Peer::SpareKeycode() {
  int minKey = 0, maxKey = 0, perKey = 0;
  XDisplayKeycodes(d(dpy_), &minKey, &maxKey);
  KeySym* syms = XGetKeyboardMapping(d(dpy_), static_cast<KeyCode>(minKey), maxKey - minKey + 1, &perKey);
  if (!syms) return 0;
  unsigned spare = 0;
  // Searches from the highest code down. The table holds perKey keysyms per code, so with minKey 8
  // and perKey 7, code 10 starts at index 14.
  for (int kc = maxKey; kc >= minKey && !spare; --kc) {
    bool empty = true;
    for (int i = 0; i < perKey; ++i)
      if (syms[(kc - minKey) * perKey + i] != NoSymbol) empty = false;
    if (empty) spare = static_cast<unsigned>(kc);
  }
  XFree(syms);
  return spare;
}

bool Peer::BindKey(unsigned keycode, const char* keysym) {
  const KeySym sym = keysym ? XStringToKeysym(keysym) : NoSymbol;
  // An unknown name is refused before the map is touched; a null name passes, as NoSymbol is what
  // empties the key.
  if (keysym && sym == NoSymbol) return false;
  KeySym both[2] = {sym, sym};
  XChangeKeyboardMapping(d(dpy_), static_cast<int>(keycode), 2, both, 1);
  XSync(d(dpy_), False);
  return true;
}

void Peer::SendKeyPress(unsigned long window, unsigned keycode) {
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.display = d(dpy_);
  e.xkey.window = window;
  e.xkey.root = DefaultRootWindow(d(dpy_));
  e.xkey.time = CurrentTime;
  e.xkey.keycode = keycode;
  e.xkey.same_screen = True;
  // Both events go straight to the window, whatever has the focus, and arrive with send_event set.
  XSendEvent(d(dpy_), window, True, KeyPressMask, &e);
  e.xkey.type = KeyRelease;
  XSendEvent(d(dpy_), window, True, KeyReleaseMask, &e);
  XSync(d(dpy_), False);
}

bool Peer::TypeKey(unsigned keycode) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d(dpy_), &event, &error, &major, &minor)) return false;
  XTestFakeKeyEvent(d(dpy_), keycode, True, CurrentTime);
  XTestFakeKeyEvent(d(dpy_), keycode, False, CurrentTime);
  XSync(d(dpy_), False);
  return true;
}

void Peer::HoldServer(bool hold) {
  if (hold) {
    XGrabServer(d(dpy_));
  } else {
    XUngrabServer(d(dpy_));
  }
  // Without the sync a release could stay in the buffer and keep the other clients waiting.
  XSync(d(dpy_), False);
}

}  // namespace x11test
