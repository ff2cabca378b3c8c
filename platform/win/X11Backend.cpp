// The X11 display backend. Window-system changes arrive from any thread and
// are only noted here; the GUI thread's message retrieval then serves the X
// connection: it turns X events into messages and brings the X windows, their
// shapes and their pixels up to date.
#include "platform/win/X11Backend.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#ifdef VORIX_HAVE_XFIXES
#include <X11/extensions/Xfixes.h>
#endif
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/StartRecord.h"
#include "platform/rtl/Text.h"
#include "platform/win/AppIdentity.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Display.h"
#include "platform/win/FreshPages.h"
#include "platform/win/Input.h"
#include "platform/win/KeyMapRecord.h"
#include "platform/win/Messages.h"
#include "platform/win/Monitors.h"
#include "platform/win/Termination.h"
#include "platform/win/Window.h"
#include "platform/win/WindowInternal.h"

namespace win {
namespace {

using namespace detail;

// A row of an opaque window for the server: the pixels without the byte a
// 24-bit visual has no use for, four at a time (a whole window goes on
// every repaint).
void CopyOpaqueRow(uint32_t* out, const uint32_t* in, int count) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  for (; x + 4 <= count; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), rgb));
#endif
  for (; x < count; ++x) out[x] = in[x] & 0x00FFFFFFu;
}

// Whether this thread's queue holds a mouse button message the program has
// not yet taken.
bool ButtonMessageUntaken() {
  const auto q = CurrentQueue();
  if (!q) return false;
  std::lock_guard lock(q->mutex);
  return std::any_of(q->input.begin(), q->input.end(), [](const MSG& m) {
    return (m.message >= WM_LBUTTONDOWN && m.message <= WM_MBUTTONDBLCLK) ||
           (m.message >= WM_NCLBUTTONDOWN && m.message <= WM_NCMBUTTONDBLCLK);
  });
}

// What the X side needs of a top-level window, read under the tree lock.
struct WindowState {
  bool exists = false;
  bool visible = false;
  bool minimized = false;
  bool popup = false;
  bool topmost = false;
  bool noActivate = false;  // WS_EX_NOACTIVATE: never takes the keyboard
  HWND owner{};
  RECT rect{};
  std::optional<Region> shape;  // window coordinates
  DWORD layeredFlags = 0;       // LWA_* of SetLayeredWindowAttributes
  COLORREF colorKey = 0;
  BYTE alpha = 255;
  bool perPixel = false;  // shows an UpdateLayeredWindow picture
  DWORD ulwFlags = 0;
  COLORREF ulwKey = 0;
  std::shared_ptr<Surface> pixels;
  std::u16string title;
};

struct XWin {
  Window xid = 0;
  Window transientFor = 0;  // the owner's X window, as told to the window manager
  bool mapped = false;
  bool popup = false;
  bool topmost = false;
  bool minimized = false;
  RECT rect{};
  // The shape depends on the pixels (colour key or alpha).
  bool pixelShape = false;
  bool shaped = false;
  bool argb = false;  // a 32-bit visual: the compositor uses the alpha
  std::u16string title;
  XIC ic = nullptr;                // the input method's context for the keys typed here
  int preedit = IME_PREEDIT_ASIS;  // the switch last asked of the context
};

uint32_t keyPixel(COLORREF key) { return (GetRValue(key) << 16) | (GetGValue(key) << 8) | GetBValue(key); }

// Errors are counted, not fatal: a window may go away under a request.
std::atomic<int> xErrors{0};
int ignoreErrors(Display*, XErrorEvent*) {
  ++xErrors;
  return 0;
}

// A display server that goes away (a session that ends, a remote display
// dropped) is noticed by whichever connection to it makes the next call,
// inside that call, on that call's thread. Xlib's default is to end the
// process there: the program's static objects are then destroyed while
// they still talk to the dead connection, one of those calls fails the
// same way and ends the process again, and they are destroyed twice. Here
// the server is marked lost, no later call is made on any connection to it
// (it is never closed either: closing talks to the server), and the
// program is asked to end as a termination signal asks it, so a recording
// is finished and the settings are saved.
struct ServerLink {
  // Told to the program (and to its other threads) only once the end has
  // been asked for: with nobody to ask, the process ends first, so no
  // thread ever acts on a loss while the process is still being ended.
  std::atomic<bool> lost{false};
  std::atomic<bool> noticed{false};  // one connection has found the loss and handles it
  std::atomic<bool> closing{false};  // the display is being closed: its loss ends nothing
};

struct Connections {
  std::mutex mutex;
  std::map<Display*, std::shared_ptr<ServerLink>> open;
  // Connections to a lost server, kept (and reachable) rather than closed,
  // and their graphics contexts: freeing one is a request to the server.
  std::vector<Display*> abandoned;
  std::vector<GC> abandonedGcs;
};

Connections& connections() {
  // Never destroyed: a connection may be lost while static objects go.
  static Connections* c = new Connections;
  return *c;
}

int onConnectionLost(Display* dpy) {
  std::shared_ptr<ServerLink> link;
  {
    std::lock_guard lock(connections().mutex);
    if (auto it = connections().open.find(dpy); it != connections().open.end()) link = it->second;
  }
  if (!link) return 0;
  if (link->noticed.exchange(true)) {
    // Another connection found it first: this thread goes on only once
    // that one has told it (with nobody to ask, the process ends meanwhile).
    link->lost.wait(false);
    return 0;
  }
  const auto endNow = [dpy] {
    // Nothing takes the request: end as the signal's default would, with
    // no static object left to touch the connection.
    std::fprintf(stderr, "lost the connection to X display \"%s\"\n", DisplayString(dpy));
    std::fflush(stderr);
    std::_Exit(1);
  };
  if (!link->closing && !TerminationRequestsTaken()) endNow();
  // Told before the request goes: its handler may ask at once.
  link->lost = true;
  link->lost.notify_all();
  if (!link->closing && !RequestTermination()) endNow();  // the handler went meanwhile
  return 0;
}

// Returning leaves the connection marked broken: Xlib's calls on it then
// fail at once instead of ending the process.
void keepRunning(Display*, void*) {}

// Opens a connection to the server `link` stands for.
Display* openConnection(const char* name, const std::shared_ptr<ServerLink>& link) {
  static std::once_flag handlerSet;
  std::call_once(handlerSet, [] { XSetIOErrorHandler(onConnectionLost); });
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return nullptr;
  XSetIOErrorExitHandler(dpy, keepRunning, nullptr);
  std::lock_guard lock(connections().mutex);
  connections().open[dpy] = link;
  return dpy;
}

void closeConnection(Display* dpy, const ServerLink& link) {
  if (!dpy) return;
  // Not under the lock: the close may be what finds the server gone.
  if (!link.lost) XCloseDisplay(dpy);
  std::lock_guard lock(connections().mutex);
  connections().open.erase(dpy);
  if (link.lost) connections().abandoned.push_back(dpy);
}

// X keysyms to the platform's virtual keys (the unshifted keysym of the key).
UINT virtualKeyOf(KeySym ks) {
  if (ks >= XK_a && ks <= XK_z) return static_cast<UINT>('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z) return static_cast<UINT>('A' + (ks - XK_A));
  if (ks >= XK_0 && ks <= XK_9) return static_cast<UINT>('0' + (ks - XK_0));
  if (ks >= XK_F1 && ks <= XK_F24) return static_cast<UINT>(VK_F1 + (ks - XK_F1));
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (ks - XK_KP_0));
  switch (ks) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return VK_MENU;
    case XK_Pause: return VK_PAUSE;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Prior:
    case XK_KP_Prior: return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return VK_NEXT;
    case XK_End:
    case XK_KP_End: return VK_END;
    case XK_Home:
    case XK_KP_Home: return VK_HOME;
    case XK_Left:
    case XK_KP_Left: return VK_LEFT;
    case XK_Up:
    case XK_KP_Up: return VK_UP;
    case XK_Right:
    case XK_KP_Right: return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down: return VK_DOWN;
    case XK_Print: return VK_SNAPSHOT;
    case XK_Insert:
    case XK_KP_Insert: return VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete: return VK_DELETE;
    case XK_KP_Begin:
    case XK_Clear: return VK_CLEAR;
    case XK_KP_Separator: return VK_SEPARATOR;
    case XK_Super_L: return VK_LWIN;
    case XK_Super_R: return VK_RWIN;
    case XK_Menu: return VK_APPS;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return VK_SCROLL;
    case XK_semicolon: return VK_OEM_1;
    case XK_equal: return VK_OEM_PLUS;
    case XK_comma: return VK_OEM_COMMA;
    case XK_minus: return VK_OEM_MINUS;
    case XK_period: return VK_OEM_PERIOD;
    case XK_slash: return VK_OEM_2;
    case XK_grave: return VK_OEM_3;
    case XK_bracketleft: return VK_OEM_4;
    case XK_backslash: return VK_OEM_5;
    case XK_bracketright: return VK_OEM_6;
    case XK_apostrophe: return VK_OEM_7;
    default: return 0;
  }
}

// The character a keypad key types on the platform, 0 for an editing key.
char16_t keypadCharOf(UINT vk) {
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    default: return 0;
  }
}

bool isKeypadKeysym(unsigned long ks) { return ks >= XK_KP_Space && ks <= XK_KP_Equal; }

unsigned int fontCursorOf(uintptr_t id) {
  switch (id) {
    case IDC_IBEAM: return XC_xterm;
    case IDC_WAIT: return XC_watch;
    case IDC_APPSTARTING: return XC_watch;
    case IDC_CROSS: return XC_crosshair;
    case IDC_UPARROW: return XC_sb_up_arrow;
    case IDC_SIZE:
    case IDC_SIZEALL: return XC_fleur;
    case IDC_SIZENWSE: return XC_bottom_right_corner;
    case IDC_SIZENESW: return XC_bottom_left_corner;
    case IDC_SIZEWE: return XC_sb_h_double_arrow;
    case IDC_SIZENS: return XC_sb_v_double_arrow;
    case IDC_NO: return XC_pirate;
    case IDC_HAND: return XC_hand2;
    case IDC_HELP: return XC_question_arrow;
    default: return XC_left_ptr;
  }
}

// The character a keysym stands for, where no input method composes the
// text; control keysyms (Return, Tab, Delete, ...) give their control
// character, as the platform's keys do.
std::u16string textOfKeysym(KeySym ks) {
  const uint32_t cp = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(ks));
  if (cp == 0) return {};
  if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
  return {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

// Whether the locale's character set is UTF-8.
bool utf8Locale() {
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  if (!name) return false;
  std::string n(name);
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
  return n.find("utf-8") != std::string::npos || n.find("utf8") != std::string::npos;
}

// Opens the X input method. Xlib reads its compose table (dead keys,
// Compose sequences) and talks to an input method server in the character
// set of LC_CTYPE as it stands when the method opens, and the program runs
// in the C locale, whose table composes nothing: the method is opened under
// the user's locale when that is UTF-8, else C.UTF-8, and the program's
// locale is put back, the method keeping the one it opened with. An input
// method server named by XMODIFIERS that does not answer leaves the
// built-in method.
XIM openInputMethod(Display* dpy) {
  const std::string was = std::setlocale(LC_CTYPE, nullptr);
  if (!std::setlocale(LC_CTYPE, "") || !utf8Locale() || !XSupportsLocale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  XIM im = nullptr;
  if (XSupportsLocale()) {
    if (XSetLocaleModifiers("")) im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (!im && XSetLocaleModifiers("@im=none")) im = XOpenIM(dpy, nullptr, nullptr, nullptr);
  }
  std::setlocale(LC_CTYPE, was.c_str());
  return im;
}

// Keys whose keysym names no virtual key (a Greek, Hebrew or Cyrillic
// letter) are known by where they sit, as the platform knows them: by the
// key of the same name on the US layout, so Ctrl+C copies whatever the
// layout writes on that key. The server names its keys; libxkbcommon says
// what the US layout puts there.
class KeyPositions {
public:
  explicit KeyPositions(Display* dpy) : dpy_(dpy) {}
  void Forget() { known_ = false; }
  UINT Of(unsigned keycode) {
    if (!known_) Learn();
    return keycode < vk_.size() ? vk_[keycode] : 0;
  }

private:
  void Learn() {
    known_ = true;
    vk_.fill(0);
    XkbDescPtr desc = XkbGetMap(dpy_, 0, XkbUseCoreKbd);
    if (!desc) return;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (keymap && XkbGetNames(dpy_, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys) {
      for (int kc = desc->min_key_code; kc <= desc->max_key_code && kc < static_cast<int>(vk_.size()); ++kc) {
        const std::string name(desc->names->keys[kc].name, strnlen(desc->names->keys[kc].name, XkbKeyNameLength));
        const xkb_keycode_t key = xkb_keymap_key_by_name(keymap, name.c_str());
        const xkb_keysym_t* syms = nullptr;
        if (key != XKB_KEYCODE_INVALID && xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms) > 0)
          vk_[static_cast<size_t>(kc)] = virtualKeyOf(syms[0]);
      }
    }
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
    XkbFreeKeyboard(desc, 0, True);
  }

  Display* dpy_;
  bool known_ = false;
  std::array<UINT, 256> vk_{};
};

// File lists travel as text/uri-list: file URLs, one a line.
std::string fileUrl(const std::u16string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : rtl::WideToUtf8(path)) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::vector<std::u16string> pathsOfUriList(const std::string& list) {
  std::vector<std::u16string> out;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line.compare(0, 7, "file://") != 0) continue;
    const size_t slash = line.find('/', 7);  // past an optional host name
    if (slash == std::string::npos) continue;
    std::string path;
    for (size_t i = slash; i < line.size(); ++i) {
      if (line[i] == '%' && i + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
        path.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        path.push_back(line[i]);
      }
    }
    out.push_back(rtl::Utf8ToWide(path));
  }
  return out;
}

// A CF_HDROP block: a 20-byte header (offset of the list, drop point,
// non-client flag, wide flag), then the names, each ended by a zero, and a
// final zero.
std::vector<std::u16string> pathsOfDrop(HGLOBAL h) {
  std::vector<std::u16string> out;
  const size_t size = GlobalSize(h);
  const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
  if (!p || size < 20) return out;
  uint32_t offset, wide;
  std::memcpy(&offset, p, 4);
  std::memcpy(&wide, p + 16, 4);
  std::u16string cur;
  for (size_t i = offset; i < size;) {
    char16_t c;
    if (wide) {
      if (i + 2 > size) break;
      std::memcpy(&c, p + i, 2);
      i += 2;
    } else {
      c = p[i++];
    }
    if (c) {
      cur.push_back(c);
      continue;
    }
    if (cur.empty()) break;
    out.push_back(std::exchange(cur, {}));
  }
  GlobalUnlock(h);
  return out;
}

HGLOBAL dropOfPaths(const std::vector<std::u16string>& paths) {
  std::u16string list;
  for (const auto& path : paths) list += path + u'\0';
  list += u'\0';
  HGLOBAL h = GlobalAlloc(GHND, 20 + list.size() * 2);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  const uint32_t offset = 20, wide = 1;
  std::memcpy(p, &offset, 4);
  std::memcpy(p + 16, &wide, 4);
  std::memcpy(p + 20, list.data(), list.size() * 2);
  GlobalUnlock(h);
  return h;
}

std::function<void()>& activationHandler() {
  static std::function<void()> handler;
  return handler;
}

// Runs on the GUI thread, from the event service.
void HeardActivationRequest() {
  if (const auto handler = activationHandler()) handler();
}

// Both connections hear each change of the keyboard map as the keyboard
// extension announces it, selected alike on both, so each hears the same
// changes in the same order. -1 when the server lacks the extension.
// Only changes of keysyms and new keyboards (a layout loaded) count, and
// only as the core keyboard hears them: the server tells each keyboard
// device of a change in turn, and the first, the core keyboard's, comes
// while the new map is fresh.
struct KeyMapChanges {
  int eventBase = -1;
  int device = -1;
  bool Selected() const { return eventBase >= 0; }
  bool Is(const XEvent& e) const {
    if (eventBase < 0 || e.type != eventBase) return false;
    const auto& any = reinterpret_cast<const XkbAnyEvent&>(e);
    if (any.device != static_cast<unsigned>(device)) return false;
    return any.xkb_type == XkbNewKeyboardNotify ||
           (any.xkb_type == XkbMapNotify && (reinterpret_cast<const XkbMapNotifyEvent&>(e).changed & XkbKeySymsMask));
  }
};

KeyMapChanges SelectKeyMapChanges(Display* dpy) {
  KeyMapChanges changes;
  int eventBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(dpy, nullptr, &eventBase, nullptr, &major, &minor)) return changes;
  XkbDeviceInfoPtr core = XkbGetDeviceInfo(dpy, 0, XkbUseCoreKbd, 0, 0);
  if (!core) return changes;
  const int device = core->device_spec;
  XkbFreeDeviceInfo(core, XkbXI_AllDeviceFeaturesMask, True);
  if (!XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbMapNotify, XkbKeySymsMask, XkbKeySymsMask) ||
      !XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbNewKeyboardNotify, XkbAllNewKeyboardEventsMask,
                             XkbAllNewKeyboardEventsMask))
    return changes;
  changes.eventBase = eventBase;
  changes.device = device;
  return changes;
}

// The core keyboard map as one table: `perKey` keysyms for each key code
// from `minKey` on.
struct KeyMap {
  int minKey = 0, perKey = 0;
  std::vector<KeySym> syms;

  // The keysym a key gives with the modifiers of `state`: the first group,
  // its shifted column with Shift, Lock capitalising a letter.
  KeySym Of(unsigned keycode, unsigned state) const { return OfRow(Row(keycode), state); }

  // The keysyms of one key, empty for a key code outside the map.
  std::vector<KeySym> Row(unsigned keycode) const {
    const long index = (static_cast<long>(keycode) - minKey) * perKey;
    if (perKey <= 0 || index < 0 || static_cast<size_t>(index + perKey) > syms.size()) return {};
    return {syms.begin() + index, syms.begin() + index + perKey};
  }

  static KeySym OfRow(const std::vector<KeySym>& row, unsigned state) {
    if (row.empty()) return NoSymbol;
    const KeySym plain = row[0];
    const KeySym shifted = row.size() > 1 ? row[1] : NoSymbol;
    KeySym lower = plain, upper = plain;
    XConvertCase(plain, &lower, &upper);
    const bool shift = (state & ShiftMask) != 0;
    // A key given one keysym (as typing tools give a spare key) types it
    // as given; Shift or Lock make a letter capital.
    if (shifted == NoSymbol) return shift || (state & LockMask) ? upper : plain;
    if (shift) return shifted;
    return (state & LockMask) ? upper : plain;
  }
};

std::atomic<bool> useKeymapRecord{true};

// Tools that type what the keyboard lacks (on-screen keyboards, typing
// tools) put each character on a spare key for the moment of its press and
// then put the map back. Xlib reads the map only when a key is looked up,
// by which time, in a program that was busy, the map is the restored one
// and the character is gone. So a second connection follows the map on a
// thread of its own. Reading the map at each change still loses a
// character when that thread hears of the change late: by then the tool
// may have moved on and the map read is a later one. Where the server
// keeps a record of its clients' requests, the thread reads the map
// changes themselves and the key events in the order the server took
// them, so each key is told the keysyms it had, however late it is read.
// Elsewhere it reads the map at each change; both connections see the
// changes in the same order, so the n-th change one of them hears is the
// n-th the other hears, counted from a mark both see.
class KeyMapWatch {
public:
  static constexpr const char* kMarkName = "_VORIX_KEYMAP_MARK";

  KeyMapWatch(const char* displayName, std::shared_ptr<ServerLink> link) : link_(std::move(link)) {
    dpy_ = openConnection(displayName, link_);
    if (!dpy_) return;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                            &attributes);
    mark_ = XInternAtom(dpy_, kMarkName, False);
    changes_ = SelectKeyMapChanges(dpy_);
    XSync(dpy_, False);
    if (!changes_.Selected() || ::pipe(stop_) != 0) {
      stop_[0] = stop_[1] = -1;
      if (!link_->lost) XDestroyWindow(dpy_, window_);
      closeConnection(dpy_, *link_);
      dpy_ = nullptr;
    }
  }

  ~KeyMapWatch() {
    if (thread_.joinable()) {
      const char c = 0;
      [[maybe_unused]] const ssize_t n = ::write(stop_[1], &c, 1);
      thread_.join();
    }
    StopRecording();
    for (int fd : stop_)
      if (fd >= 0) ::close(fd);
    if (dpy_) {
      if (!link_->lost) XDestroyWindow(dpy_, window_);
      closeConnection(dpy_, *link_);
    }
  }

  bool Open() const { return dpy_ != nullptr; }
  Window MarkWindow() const { return window_; }

  // Sets the mark both connections count from (the other one listens to
  // the mark window's properties first) and starts following the map.
  void Start() {
    if (!dpy_) return;
    StartRecording();
    const unsigned char zero = 0;
    XChangeProperty(dpy_, window_, mark_, XA_INTEGER, 8, PropModeReplace, &zero, 1);
    XFlush(dpy_);
    thread_ = std::thread([this] { Run(); });
  }

  // The keysyms the key of an event had when the server took the event
  // in, from the server's record; nothing when there is no record or the
  // event is not in it. It waits for the record to reach the event, less
  // long once an event was missing, so a server that records no key
  // events costs typing one wait.
  std::optional<std::vector<KeySym>> RecordedRow(int type, unsigned keycode, unsigned long time, bool sent) {
    std::unique_lock lock(mutex_);
    if (!recording_) return std::nullopt;
    auto match = [&](const RecordedKey& k) {
      return k.type == type && k.keycode == keycode && k.time == static_cast<uint32_t>(time) && k.sent == sent;
    };
    // The release the server makes up before each repeat of a held key is
    // not in the record, but the repeat's press at the same moment is: an
    // input event the record has gone past is not coming.
    auto passed = [&](const RecordedKey& k) {
      return !sent && !k.sent && static_cast<int32_t>(k.time - static_cast<uint32_t>(time)) >= 0;
    };
    auto found = recordedKeys_.end();
    bool gonePast = false;
    const auto wait = recordMissed_ ? std::chrono::milliseconds(50) : std::chrono::milliseconds(500);
    const bool heard = heard_.wait_for(lock, wait, [&] {
      found = std::find_if(recordedKeys_.begin(), recordedKeys_.end(), match);
      gonePast = std::any_of(recordedKeys_.begin(), recordedKeys_.end(), passed);
      return found != recordedKeys_.end() || gonePast;
    });
    recordMissed_ = !heard;
    if (found == recordedKeys_.end()) return std::nullopt;
    auto row = std::move(found->row);
    // Keys before it went to other clients or were read already.
    recordedKeys_.erase(recordedKeys_.begin(), found + 1);
    return row;
  }

  // The map as it stood after the `changes`-th change past the mark. It
  // waits a moment for this connection to hear of a change the other one
  // has heard of; null when it cannot say.
  std::shared_ptr<const KeyMap> After(uint64_t changes) {
    std::unique_lock lock(mutex_);
    heard_.wait_for(lock, std::chrono::milliseconds(500), [&] { return marked_ && seen_ >= changes; });
    if (!marked_ || seen_ < changes) return nullptr;
    for (auto it = maps_.rbegin(); it != maps_.rend(); ++it)
      if (it->first <= changes) return it->second;
    return nullptr;
  }

  uint64_t ChangesSeen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

private:
  void Run() {
    pollfd fds[3] = {{ConnectionNumber(dpy_), POLLIN, 0}, {stop_[0], POLLIN, 0}, {-1, POLLIN, 0}};
    if (record_) fds[2].fd = ConnectionNumber(record_);
    for (;;) {
      if (link_->lost) return;
      if (record_) XRecordProcessReplies(record_);
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == PropertyNotify && e.xproperty.atom == mark_) {
          auto map = Read();
          std::lock_guard lock(mutex_);
          marked_ = true;
          seen_ = 0;
          maps_.assign(1, {0, std::move(map)});
        } else if (changes_.Is(e)) {
          auto map = Read();
          std::lock_guard lock(mutex_);
          // The server says a keyboard of another map took over (it does
          // so too when typing moves between the real keyboard and test
          // input). Keys set since keep their keysyms: heard on this
          // connection, the news may come before or after the record of
          // changes made before it.
          if (reinterpret_cast<const XkbAnyEvent&>(e).xkb_type == XkbNewKeyboardNotify) recordBase_ = map;
          ++seen_;
          maps_.emplace_back(seen_, std::move(map));
          while (maps_.size() > kKept) maps_.pop_front();
        } else {
          continue;
        }
        heard_.notify_all();
      }
      fds[0].revents = fds[1].revents = fds[2].revents = 0;
      if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLERR | POLLHUP)) return;
      if (fds[2].revents & (POLLERR | POLLHUP)) {
        std::lock_guard lock(mutex_);
        recording_ = false;
        fds[2].fd = -1;
      }
    }
  }

  // Records, from every client, the requests that set keysyms or send key
  // events and the key events the server takes in. Only keys are kept,
  // and only until the program reads them.
  void StartRecording() {
    int recordMajor = 0, recordMinor = 0;
    if (!XRecordQueryVersion(dpy_, &recordMajor, &recordMinor)) return;
    int xkbFirstEvent = 0, xkbFirstError = 0;
    XQueryExtension(dpy_, "XKEYBOARD", &xkbOpcode_, &xkbFirstEvent, &xkbFirstError);
    // Requests that set keysyms or send key events, the key events the
    // server takes in, and the XKB requests that set (SetMap) or load
    // (GetKbdByName) a whole map.
    std::vector<XRecordRange*> ranges;
    auto range = [&] {
      ranges.push_back(XRecordAllocRange());
      return ranges.back();
    };
    if (XRecordRange* r = range()) {
      r->core_requests = {X_ChangeKeyboardMapping, X_ChangeKeyboardMapping};
      r->device_events = {KeyPress, KeyRelease};
    }
    if (XRecordRange* r = range()) r->core_requests = {X_SendEvent, X_SendEvent};
    if (xkbOpcode_ > 0)
      for (uint8_t request : {detail::kXkbSetMap, detail::kXkbGetKbdByName})
        if (XRecordRange* r = range()) {
          const auto xkb = static_cast<unsigned char>(xkbOpcode_);
          r->ext_requests.ext_major = {xkb, xkb};
          r->ext_requests.ext_minor = {request, request};
        }
    XRecordClientSpec clients = XRecordAllClients;
    if (std::find(ranges.begin(), ranges.end(), nullptr) == ranges.end())
      context_ = XRecordCreateContext(dpy_, 0, &clients, 1, ranges.data(), static_cast<int>(ranges.size()));
    for (auto* r : ranges)
      if (r) XFree(r);
    if (!context_) return;
    XSync(dpy_, False);
    record_ = openConnection(DisplayString(dpy_), link_);
    {
      std::lock_guard lock(mutex_);
      Rebase(Read());
    }
    if (!record_ ||
        !XRecordEnableContextAsync(record_, context_, &KeyMapWatch::Recorded, reinterpret_cast<XPointer>(this))) {
      StopRecording();
      return;
    }
    // Keys are looked up in the record once the server says it started.
    XFlush(record_);
  }

  void StopRecording() {
    if (context_ && !link_->lost) {
      XRecordDisableContext(dpy_, context_);
      XRecordFreeContext(dpy_, context_);
      XSync(dpy_, False);
    }
    context_ = 0;
    closeConnection(record_, *link_);
    record_ = nullptr;
  }

  static void Recorded(XPointer self, XRecordInterceptData* data) {
    reinterpret_cast<KeyMapWatch*>(self)->Take(*data);
    XRecordFreeData(data);
  }

  void Take(const XRecordInterceptData& d) {
    if (d.category == XRecordStartOfData || d.category == XRecordEndOfData) {
      std::lock_guard lock(mutex_);
      recording_ = d.category == XRecordStartOfData;
      return;
    }
    if (d.category != XRecordFromServer && d.category != XRecordFromClient) return;
    const auto what = detail::ReadRecordedKeys(d.data, static_cast<size_t>(d.data_len) * 4,
                                               d.category == XRecordFromClient, d.client_swapped != 0, xkbOpcode_);
    using What = detail::RecordedKeys::What;
    if (what.what == What::WholeMap) {
      // Read as it stands now: such maps are set for good, not for a key.
      auto map = Read();
      std::lock_guard lock(mutex_);
      Rebase(std::move(map));
      return;
    }
    std::lock_guard lock(mutex_);
    if (what.what == What::Keysyms) {
      for (size_t k = 0; what.perKey && k < what.keysyms.size() / what.perKey; ++k) {
        const auto row = what.keysyms.begin() + static_cast<long>(k * what.perKey);
        rowsSet_[what.firstKey + static_cast<unsigned>(k)].assign(row, row + what.perKey);
      }
    } else if (what.what == What::Key) {
      auto set = rowsSet_.find(what.keycode);
      recordedKeys_.push_back({what.type, what.keycode, what.time, what.sent,
                               set != rowsSet_.end() ? set->second
                               : recordBase_         ? recordBase_->Row(what.keycode)
                                                     : std::vector<KeySym>{}});
      while (recordedKeys_.size() > kKept) recordedKeys_.pop_front();
      heard_.notify_all();
    }
  }

  // Called with the lock held.
  void Rebase(std::shared_ptr<const KeyMap> map) {
    recordBase_ = std::move(map);
    rowsSet_.clear();
  }

  std::shared_ptr<const KeyMap> Read() {
    int minKey = 0, maxKey = 0, perKey = 0;
    XDisplayKeycodes(dpy_, &minKey, &maxKey);
    KeySym* syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(minKey), maxKey - minKey + 1, &perKey);
    auto map = std::make_shared<KeyMap>();
    if (!syms) return map;
    map->minKey = minKey;
    map->perKey = perKey;
    map->syms.assign(syms, syms + static_cast<size_t>(maxKey - minKey + 1) * static_cast<size_t>(perKey));
    XFree(syms);
    return map;
  }

  // Enough for the keys a busy program has not yet read.
  static constexpr size_t kKept = 256;

  std::shared_ptr<ServerLink> link_;
  Display* dpy_ = nullptr;
  Window window_ = 0;
  Atom mark_ = 0;
  KeyMapChanges changes_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable heard_;
  bool marked_ = false;
  uint64_t seen_ = 0;
  std::deque<std::pair<uint64_t, std::shared_ptr<const KeyMap>>> maps_;

  struct RecordedKey {
    int type;
    unsigned keycode;
    uint32_t time;
    bool sent;
    std::vector<KeySym> row;
  };
  Display* record_ = nullptr;
  XRecordContext context_ = 0;
  int xkbOpcode_ = 0;
  bool recording_ = false, recordMissed_ = false;
  std::shared_ptr<const KeyMap> recordBase_;
  std::map<unsigned, std::vector<KeySym>> rowsSet_;
  std::deque<RecordedKey> recordedKeys_;
};

class X11Display final : public DisplayBackend {
public:
  X11Display(Display* dpy, std::shared_ptr<ServerLink> link) : link_(std::move(link)), dpy_(dpy) {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    visual_ = DefaultVisual(dpy_, screen_);
    depth_ = DefaultDepth(dpy_, screen_);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
    int ev = 0, err = 0;
    hasShape_ = XShapeQueryExtension(dpy_, &ev, &err) != 0;
    // One round trip for all the names.
    const std::pair<const char*, Atom*> atoms[] = {{"_MOTIF_WM_HINTS", &motifHints_},
                                                   {"WM_DELETE_WINDOW", &deleteWindow_},
                                                   {"WM_PROTOCOLS", &wmProtocols_},
                                                   {"_NET_WM_STATE", &netState_},
                                                   {"_NET_WM_STATE_ABOVE", &netAbove_},
                                                   {"_NET_ACTIVE_WINDOW", &netActive_},
                                                   {"_VORIX_ACTIVATE", &activateRequest_},
                                                   {"_NET_WM_WINDOW_OPACITY", &netOpacity_},
                                                   {"_NET_SUPPORTING_WM_CHECK", &netCheck_},
                                                   {"CLIPBOARD", &clipboard_},
                                                   {"TARGETS", &targets_},
                                                   {"UTF8_STRING", &utf8_},
                                                   {"text/plain;charset=utf-8", &textPlain_},
                                                   {"text/uri-list", &uriList_},
                                                   {"x-special/gnome-copied-files", &copiedFiles_},
                                                   {"VORIX_SELECTION", &transfer_},
                                                   {"_NET_WM_NAME", &netWmName_},
                                                   {"_NET_WM_PID", &netWmPid_},
                                                   {"_NET_WM_ICON", &netWmIcon_},
                                                   {"_NET_WM_USER_TIME", &netWmUserTime_}};
    constexpr size_t kAtoms = std::size(atoms);
    char* names[kAtoms];
    Atom values[kAtoms] = {};
    for (size_t i = 0; i < kAtoms; ++i) names[i] = const_cast<char*>(atoms[i].first);
    if (!XInternAtoms(dpy_, names, static_cast<int>(kAtoms), False, values))
      for (size_t i = 0; i < kAtoms; ++i) values[i] = XInternAtom(dpy_, names[i], False);
    for (size_t i = 0; i < kAtoms; ++i) *atoms[i].second = values[i];
    XSetWindowAttributes ca{};
    ca.event_mask = PropertyChangeMask;
    clipWin_ = XCreateWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &ca);
#ifdef VORIX_HAVE_XFIXES
    int fixesError = 0;
    if (XFixesQueryExtension(dpy_, &fixesEvent_, &fixesError))
      XFixesSelectSelectionInput(dpy_, clipWin_, clipboard_, XFixesSetSelectionOwnerNotifyMask);
    else
      fixesEvent_ = -1;
#endif
    SetClipboardChangeListener([this] {
      if (importing_) return;
      {
        std::lock_guard lock(mutex_);
        claim_ = true;
      }
      RequestService();
    });
    XSetErrorHandler(ignoreErrors);
    useShm_ = XShmQueryExtension(dpy_) != 0;
    SetScreenSize(DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_));
  }

  // The key map is followed from the first window that takes keys (or the
  // first key, whichever is first): the watch opens two more connections
  // and reads the map, which is half the display's start, and nothing types
  // into a window before one that takes keys is shown. Not at the focus
  // the splash takes: the watch's own window, made then, would stand above
  // the splash and have it restacked.
  void FollowKeyMapOnce() {
    if (keymapFollowTried_) return;
    keymapFollowTried_ = true;
    keymapWatch_ = std::make_unique<KeyMapWatch>(DisplayString(dpy_), link_);
    if (keymapWatch_->Open() && (keymapChangeEvents_ = SelectKeyMapChanges(dpy_)).Selected()) {
      // Listening before the mark is set, so this side hears it.
      XSelectInput(dpy_, keymapWatch_->MarkWindow(), PropertyChangeMask);
      XSync(dpy_, False);
      keymapWatch_->Start();
    } else {
      keymapWatch_.reset();
    }
  }

  uint64_t KeymapChangesSeen() { return keymapWatch_ ? keymapWatch_->ChangesSeen() : 0; }

  ~X11Display() override {
    link_->closing = true;
    keymapWatch_.reset();
    SetClipboardChangeListener(nullptr);
    if (link_->lost) {
      {
        std::lock_guard lock(connections().mutex);
        for (GC gc : {gc_, argbGc_})
          if (gc) connections().abandonedGcs.push_back(gc);
      }
      closeConnection(dpy_, *link_);
      return;
    }
    XDestroyWindow(dpy_, clipWin_);
    for (auto& [hwnd, xw] : windows_) DestroyXWindow(xw);
    if (im_) XCloseIM(im_);
    for (auto& [id, c] : cursors_) XFreeCursor(dpy_, c);
    DropShm();
    XFreeGC(dpy_, gc_);
    if (argbGc_) XFreeGC(dpy_, argbGc_);
    if (argbVisual_) XFreeColormap(dpy_, argbColormap_);
    closeConnection(dpy_, *link_);
  }

  // The server went away: nothing more is asked of it.
  bool Lost() const { return link_->lost; }

  int Fd() const { return ConnectionNumber(dpy_); }

  // Every window of process `pid` below the root (a window manager puts
  // each top-level window into a frame of its own) hears the request.
  int SendActivationRequest(long pid) {
    const Atom pidAtom = netWmPid_;
    int sent = 0;
    std::function<void(Window, int)> visit = [&](Window w, int depth) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
              Success &&
          data) {
        const bool ours = format == 32 && count == 1 && *reinterpret_cast<long*>(data) == pid;
        XFree(data);
        if (ours) {
          XEvent e{};
          e.xclient.type = ClientMessage;
          e.xclient.window = w;
          e.xclient.message_type = activateRequest_;
          e.xclient.format = 32;
          XSendEvent(dpy_, w, False, NoEventMask, &e);
          ++sent;
          return;
        }
      }
      if (depth == 0) return;
      Window rootOut = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy_, w, &rootOut, &parent, &children, &n)) return;
      for (unsigned int i = 0; i < n; ++i) visit(children[i], depth - 1);
      if (children) XFree(children);
    };
    visit(root_, 3);
    XFlush(dpy_);
    return sent;
  }

  unsigned long WindowOf(HWND hwnd) {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? 0 : it->second.xid;
  }

  void WindowChanged(HWND topLevel) override {
    {
      std::lock_guard lock(mutex_);
      changed_.insert(topLevel);
    }
    RequestService();
  }
  void SurfaceChanged(HWND topLevel, const RECT& rect) override {
    {
      std::lock_guard lock(mutex_);
      dirty_[topLevel].push_back(rect);
    }
    RequestService();
  }
  void Beep(UINT) override {
    // Only a note for the GUI thread: Xlib is used from that thread alone.
    std::lock_guard lock(mutex_);
    beep_ = true;
  }
  void CursorChanged(HCURSOR cursor) override {
    {
      std::lock_guard lock(mutex_);
      cursor_ = cursor;
      cursorChanged_ = true;
    }
    RequestService();
  }

  // The switch as the context reports it: IME_PREEDIT_ON or _OFF, -1 when
  // the window has no context or its method keeps no such switch.
  int ContextPreedit(HWND hwnd) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || !it->second.ic) return -1;
    XIMPreeditState state = 0;
    XVaNestedList query = XVaCreateNestedList(0, XNPreeditState, &state, nullptr);
    if (!query) return -1;
    const bool refused = XGetICValues(it->second.ic, XNPreeditAttributes, query, nullptr) != nullptr;
    XFree(query);
    if (refused) return -1;
    if (state & XIMPreeditEnable) return IME_PREEDIT_ON;
    return state & XIMPreeditDisable ? IME_PREEDIT_OFF : -1;
  }

  // Runs on the GUI thread at every message retrieval.
  void Serve(bool roundTrip) {
    if (Lost()) return Abandon();
    if (roundTrip) XSync(dpy_, False);
    // A press or release waits on the connection while the program has not
    // taken the last button message: where it goes (the window holding the
    // capture, a double click or two single clicks) depends on what the
    // program does with that one. A busy program read the release and the
    // second press of a double click on a caption together, while the
    // first press still held the capture, and the double click was lost.
    // A move waits too, for the same reason: a busy program read a press
    // on a skinned frame's edge and the drag's first move together, the
    // move went to the frame as a non-client move before the press took
    // the capture, and the drag anchored on a later move, so its outline
    // trailed the pointer by the distance of the first.
    bool waiting = false;
    while (XPending(dpy_)) {
      XEvent e;
      XPeekEvent(dpy_, &e);
      const bool routedByCapture = e.type == ButtonPress || e.type == ButtonRelease || e.type == MotionNotify ||
                                   (e.type == LeaveNotify && e.xcrossing.mode == NotifyNormal);
      if (routedByCapture && ButtonMessageUntaken()) {
        waiting = true;
        break;
      }
      XNextEvent(dpy_, &e);
      Handle(e);
    }
    if (Lost()) return Abandon();
    std::set<HWND> changed;
    std::map<HWND, std::vector<RECT>> dirty;
    std::optional<HCURSOR> cursor;
    bool beep, claim;
    {
      std::lock_guard lock(mutex_);
      changed.swap(changed_);
      dirty.swap(dirty_);
      if (cursorChanged_) cursor = cursor_;
      cursorChanged_ = false;
      beep = std::exchange(beep_, false);
      claim = std::exchange(claim_, false);
    }
    // Destruction is not announced: windows whose handle went are dropped.
    for (auto& [h, xw] : windows_)
      if (!IsWindow(h)) changed.insert(h);
    for (HWND h : changed) Update(h);
    if (!changed.empty()) Restack();
    for (auto& [h, rects] : dirty) Push(h, rects);
    if (cursor) ApplyCursor(*cursor);
    FollowCapture();
    FollowActivation();
    FollowImePreedit();
    if (beep) XBell(dpy_, 0);
    if (claim) XSetSelectionOwner(dpy_, clipboard_, clipWin_, CurrentTime);
    XFlush(dpy_);
    // Round trips above may have read events off the connection, which then
    // no longer wakes the wait: come round again for them. Held input comes
    // round with the retrieval of the message it waits for.
    if (!waiting && XEventsQueued(dpy_, QueuedAlready) > 0) RequestService();
    if (Lost()) Abandon();
  }

private:
  // Windows go on in the in-memory screen while the program ends; the
  // connection's dead socket no longer wakes the message wait.
  void Abandon() {
    if (abandoned_) return;
    abandoned_ = true;
    SetExternalWaitSource(-1, nullptr);
    SetDisplayBackend(nullptr);
    SetMonitorLayout({});
  }

  static WindowState Read(HWND hwnd) {
    WindowState s;
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || w->destroyed || !IsTopLevel(*w)) return s;
    s.exists = true;
    s.visible = (w->style & WS_VISIBLE) != 0;
    s.minimized = (w->style & WS_MINIMIZE) != 0;
    s.popup = (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION && w->owner;
    s.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
    s.noActivate = (w->exStyle & WS_EX_NOACTIVATE) != 0;
    s.owner = w->owner;
    s.rect = w->window;
    s.shape = w->shape;
    const bool layered = (w->exStyle & WS_EX_LAYERED) != 0;
    s.perPixel = layered && w->layeredSurface;
    s.layeredFlags = layered ? w->layeredFlags : 0;
    s.colorKey = w->colorKey;
    s.alpha = s.perPixel ? w->layeredAlpha : w->alpha;
    s.ulwFlags = w->ulwFlags;
    s.ulwKey = w->ulwKey;
    // A layered window shows nothing until it says how.
    if (layered && !s.perPixel && !w->layeredFlags) s.visible = false;
    s.pixels = s.perPixel ? w->layeredSurface : w->surface;
    s.title = w->text;
    return s;
  }

  bool CompositorRuns() {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen_);
    return XGetSelectionOwner(dpy_, XInternAtom(dpy_, name.c_str(), False)) != None;
  }

  bool ArgbVisual() {
    if (argbVisual_) return true;
    XVisualInfo info;
    if (!XMatchVisualInfo(dpy_, screen_, 32, TrueColor, &info)) return false;
    argbVisual_ = info.visual;
    argbColormap_ = XCreateColormap(dpy_, root_, argbVisual_, AllocNone);
    return true;
  }

  bool WindowManagerRuns() {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    const bool runs = XGetWindowProperty(dpy_, root_, netCheck_, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                                         &data) == Success &&
                      n == 1;
    if (data) XFree(data);
    return runs;
  }

  void Update(HWND hwnd) {
    const WindowState s = Read(hwnd);
    auto it = windows_.find(hwnd);
    if (!s.exists) {
      if (it != windows_.end()) {
        DestroyXWindow(it->second);
        byX_.erase(it->second.xid);
        windows_.erase(it);
      }
      return;
    }
    const int w = std::max<LONG>(1, s.rect.Width()), h = std::max<LONG>(1, s.rect.Height());
    if (it == windows_.end()) {
      if (!s.visible) return;
      XSetWindowAttributes a{};
      a.override_redirect = s.popup ? True : False;
      a.background_pixmap = None;
      a.event_mask = kEventMask;
      XWin xw;
      // Per-pixel alpha shows as such when a compositor blends windows;
      // without one the alpha becomes a shape.
      if (s.perPixel && (s.ulwFlags & 0x2 /*ULW_ALPHA*/) && ArgbVisual() && CompositorRuns()) {
        a.colormap = argbColormap_;
        a.border_pixel = 0;
        xw.xid = XCreateWindow(dpy_, root_, s.rect.left, s.rect.top, w, h, 0, 32, InputOutput, argbVisual_,
                               CWOverrideRedirect | CWBackPixmap | CWEventMask | CWColormap | CWBorderPixel, &a);
        xw.argb = true;
      } else {
        xw.xid = XCreateWindow(dpy_, root_, s.rect.left, s.rect.top, w, h, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWEventMask, &a);
      }
      xw.popup = s.popup;
      xw.rect = s.rect;
      // No window-manager frame: the layer draws its own non-client area.
      const long hints[5] = {2, 0, 0, 0, 0};
      XChangeProperty(dpy_, xw.xid, motifHints_, motifHints_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(hints), 5);
      XSetWMProtocols(dpy_, xw.xid, &deleteWindow_, 1);
      XSizeHints size{};
      size.flags = PPosition | USPosition | PSize;
      size.x = s.rect.left, size.y = s.rect.top, size.width = w, size.height = h;
      XSetWMNormalHints(dpy_, xw.xid, &size);
      if (currentCursor_) XDefineCursor(dpy_, xw.xid, currentCursor_);
      Identify(xw.xid);
      AttachInputContext(xw);
      it = windows_.emplace(hwnd, xw).first;
      byX_[xw.xid] = hwnd;
    }
    XWin& xw = it->second;
    if (s.title != xw.title || !xw.mapped) SetTitle(xw, s.title);
    // The iconic placement (-32000, -32000, a small strip) is the window
    // system's own bookkeeping: the X window keeps its normal place, so the
    // window manager restores it there.
    if (!(xw.rect == s.rect) && !s.minimized) {
      XMoveResizeWindow(dpy_, xw.xid, s.rect.left, s.rect.top, w, h);
      xw.rect = s.rect;
    }
    if (s.topmost != xw.topmost || !xw.mapped) SetAbove(xw, s.topmost);
    SetOpacity(xw, s);
    Reshape(hwnd, xw, s);
    // A window manager keeps an owned window above its owner only when it
    // knows the owner.
    Window ownerX = 0;
    if (auto o = windows_.find(s.owner); s.owner && o != windows_.end()) ownerX = o->second.xid;
    if (ownerX != xw.transientFor) {
      if (ownerX)
        XSetTransientForHint(dpy_, xw.xid, ownerX);
      else
        XDeleteProperty(dpy_, xw.xid, XA_WM_TRANSIENT_FOR);
      xw.transientFor = ownerX;
    }
    const bool show = s.visible && !s.minimized;
    const bool mapping = show && !xw.mapped;
    // A layered picture (the start-up splash) takes no typing.
    if (mapping && !s.perPixel) FollowKeyMapOnce();
    if (mapping) {
      FocusOnMap(hwnd, xw, s.noActivate);
      XMapRaised(dpy_, xw.xid);
      xw.mapped = true;
    } else if (!show && xw.mapped) {
      if (s.minimized && WindowManagerRuns())
        XIconifyWindow(dpy_, xw.xid, screen_);
      else
        XUnmapWindow(dpy_, xw.xid);
      xw.mapped = false;
    }
    xw.minimized = s.minimized;
    // The whole picture goes out again after a change of size or mapping.
    if (!s.minimized) Push(hwnd, {RECT{0, 0, w, h}});
    if (mapping) rtl::NoteStartMoment(("map " + rtl::WideToUtf8(xw.title)).c_str());
    // A layered picture (the start-up splash) takes no typing: opening the
    // method for it would put the method's cost before the first thing the
    // user sees rather than before the first window that takes keys.
    if (xw.mapped && !s.perPixel) OpenInputMethodOnce();
  }

  // The X focus follows the program's own activation alone: a window
  // shown without being activated (a progress or hint window popping up
  // while the user types into a dialog) must not be given the focus by a
  // window manager either. A user time of 0 asks it not to focus the
  // window as it maps; a window that never takes the keyboard says so in
  // its input hint, so no click focuses it later.
  void FocusOnMap(HWND hwnd, XWin& xw, bool noActivate) {
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = noActivate ? False : True;
    XSetWMHints(dpy_, xw.xid, &hints);
    const Atom userTime = netWmUserTime_;
    if (noActivate || GetActiveWindow() != hwnd) {
      const long zero = 0;
      XChangeProperty(dpy_, xw.xid, userTime, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&zero), 1);
    } else {
      XDeleteProperty(dpy_, xw.xid, userTime);
    }
  }

  void DestroyXWindow(XWin& xw) {
    if (xw.ic) XDestroyIC(xw.ic);
    xw.ic = nullptr;
    XDestroyWindow(dpy_, xw.xid);
  }

  // The input method is opened once the first window that takes keys is
  // on the screen (or the first focus or key arrives, whichever is first):
  // Xlib reads the locale's tables and compose file to open it, the
  // largest part of the connection's start, and nothing can type into a
  // window before it shows. The windows made so far get their contexts
  // then.
  void OpenInputMethodOnce() {
    if (inputMethodTried_) return;
    inputMethodTried_ = true;
    XFlush(dpy_);  // the window goes out first
    im_ = openInputMethod(dpy_);
    if (!im_) return;
    // A server that goes away takes its contexts along; keys then come
    // through the keysyms.
    XIMCallback gone{reinterpret_cast<XPointer>(this), &X11Display::InputMethodGone};
    XSetIMValues(im_, XNDestroyCallback, &gone, nullptr);
    for (auto& [hwnd, xw] : windows_)
      if (!xw.ic) AttachInputContext(xw);
  }

  // The focus window's wish goes to its top-level window's context, once
  // per change: a window that asks nothing leaves the switch as the last
  // one set it. A method without the switch refuses the value, and typing
  // goes on as before.
  void FollowImePreedit() {
    const HWND focus = GetFocus();
    const int wish = focus ? GetWindowImePreedit(focus) : IME_PREEDIT_ASIS;
    if (wish == IME_PREEDIT_ASIS) return;
    auto it = windows_.find(GetAncestor(focus, GA_ROOT));
    if (it == windows_.end() || !it->second.ic || it->second.preedit == wish) return;
    it->second.preedit = wish;
    // The switch is one of the preedit attributes, set through their list.
    XVaNestedList state =
        XVaCreateNestedList(0, XNPreeditState, wish == IME_PREEDIT_ON ? XIMPreeditEnable : XIMPreeditDisable, nullptr);
    if (!state) return;
    XSetICValues(it->second.ic, XNPreeditAttributes, state, nullptr);
    XFree(state);
  }

  // Keys typed into the window go through the input method, which may want
  // more events of the window than the backend does.
  void AttachInputContext(XWin& xw) {
    if (!im_) return;
    xw.preedit = IME_PREEDIT_ASIS;
    xw.ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xw.xid, XNFocusWindow,
                      xw.xid, nullptr);
    if (!xw.ic) return;
    unsigned long wanted = 0;
    if (!XGetICValues(xw.ic, XNFilterEvents, &wanted, nullptr) && (wanted & ~kEventMask))
      XSelectInput(dpy_, xw.xid, kEventMask | wanted);
  }

  static void InputMethodGone(XIM, XPointer self, XPointer) {
    auto* d = reinterpret_cast<X11Display*>(self);
    d->im_ = nullptr;
    for (auto& [h, xw] : d->windows_) xw.ic = nullptr, xw.preedit = IME_PREEDIT_ASIS;
  }

  // The text a key press typed: what the input method made of it (a
  // composed letter, a server's conversion), else the character of its
  // keysym.
  std::u16string TypedText(HWND hwnd, XKeyEvent& key, KeySym ks) {
    auto it = windows_.find(hwnd);
    XIC ic = it == windows_.end() ? nullptr : it->second.ic;
    if (!ic) return textOfKeysym(ks);
    std::string text(64, '\0');
    Status status = 0;
    int n = Xutf8LookupString(ic, &key, text.data(), static_cast<int>(text.size()), nullptr, &status);
    if (status == XBufferOverflow) {
      text.resize(static_cast<size_t>(n));
      n = Xutf8LookupString(ic, &key, text.data(), n, nullptr, &status);
    }
    if ((status != XLookupChars && status != XLookupBoth) || n <= 0) return {};
    text.resize(static_cast<size_t>(n));
    return rtl::Utf8ToWide(text);
  }

  // Lets the desktop and other tools tell our windows apart and group them
  // under the program's name and icon in a task bar.
  void Identify(Window xid) {
    const AppIdentity identity = CurrentAppIdentity();
    XClassHint hint{};
    hint.res_name = const_cast<char*>(identity.instanceName.c_str());
    hint.res_class = const_cast<char*>(identity.className.c_str());
    XSetClassHint(dpy_, xid, &hint);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(dpy_, xid, netWmPid_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // A process id means something only on its machine.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
      XChangeProperty(dpy_, xid, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(host), static_cast<int>(strlen(host)));
    // Format-32 properties pass through Xlib as longs, whatever their size.
    const std::vector<unsigned long> computed =
        identity.netWmIcon ? std::vector<unsigned long>{} : NetWmIconData(identity);
    const std::vector<unsigned long>& icon = identity.netWmIcon ? *identity.netWmIcon : computed;
    if (!icon.empty())
      XChangeProperty(dpy_, xid, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
  }

  // The window text names the X window for task bars and window lookups.
  void SetTitle(XWin& xw, const std::u16string& title) {
    xw.title = title;
    const std::string utf8 = rtl::WideToUtf8(title);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const int n = static_cast<int>(utf8.size());
    XChangeProperty(dpy_, xw.xid, XA_WM_NAME, utf8_, 8, PropModeReplace, bytes, n);
    XChangeProperty(dpy_, xw.xid, netWmName_, utf8_, 8, PropModeReplace, bytes, n);
  }

  void SetAbove(XWin& xw, bool above) {
    xw.topmost = above;
    if (xw.mapped && WindowManagerRuns()) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = xw.xid;
      e.xclient.message_type = netState_;
      e.xclient.format = 32;
      e.xclient.data.l[0] = above ? 1 : 0;
      e.xclient.data.l[1] = static_cast<long>(netAbove_);
      e.xclient.data.l[3] = 1;
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else if (above) {
      XChangeProperty(dpy_, xw.xid, netState_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&netAbove_), 1);
    } else {
      XDeleteProperty(dpy_, xw.xid, netState_);
    }
  }

  void SetOpacity(const XWin& xw, const WindowState& s) {
    BYTE a = 255;
    if (s.perPixel) a = s.alpha;
    if (s.layeredFlags & LWA_ALPHA) a = s.alpha;
    if (a == 255) {
      XDeleteProperty(dpy_, xw.xid, netOpacity_);
      return;
    }
    const unsigned long v = static_cast<unsigned long>(a) * 0x01010101ul;
    XChangeProperty(dpy_, xw.xid, netOpacity_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&v), 1);
  }

  // The window region, less colour-keyed pixels and (for per-pixel layered
  // windows) fully transparent ones, as the X window's bounding shape.
  void Reshape(HWND, XWin& xw, const WindowState& s) {
    // Like its place, the X window keeps its normal shape while iconic: a
    // window manager may map it again before the program has taken the
    // restore, and a shape cut to the iconic strip would let the first
    // clicks on it fall through to whatever lies behind.
    if (!hasShape_ || s.minimized) return;
    const LONG w = s.rect.Width(), h = s.rect.Height();
    const bool keyed = (s.layeredFlags & LWA_COLORKEY) || (s.perPixel && (s.ulwFlags & 0x1 /*ULW_COLORKEY*/));
    const bool alpha = s.perPixel && (s.ulwFlags & 0x2 /*ULW_ALPHA*/) && !xw.argb;
    xw.pixelShape = (keyed || alpha) && s.pixels;
    if (!s.shape && !xw.pixelShape) {
      if (xw.shaped) XShapeCombineMask(dpy_, xw.xid, ShapeBounding, 0, 0, None, ShapeSet);
      xw.shaped = false;
      return;
    }
    Region area = s.shape ? *s.shape : Region(RECT{0, 0, w, h});
    area = area.Intersect(Region(RECT{0, 0, w, h}));
    std::vector<XRectangle> out;
    if (xw.pixelShape) {
      const uint32_t key = keyPixel(s.perPixel ? s.ulwKey : s.colorKey);
      std::vector<RECT> runs;
      {
        TreeGuard lock(TreeLock());
        const Surface& px = *s.pixels;
        for (LONG y = 0; y < std::min<LONG>(h, px.Height()); ++y) {
          const uint32_t* row = px.Row(y);
          LONG start = -1;
          for (LONG x = 0; x <= std::min<LONG>(w, px.Width()); ++x) {
            bool on = false;
            if (x < std::min<LONG>(w, px.Width())) {
              const uint32_t p = row[x];
              on = !(keyed && (p & 0xFFFFFFu) == key) && !(alpha && (p >> 24) == 0);
            }
            if (on && start < 0) start = x;
            if (!on && start >= 0) runs.push_back(RECT{start, y, x, y + 1}), start = -1;
          }
        }
      }
      area = area.Intersect(Region::FromRects(runs));
    }
    for (const RECT& r : area.Rects())
      out.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                               static_cast<unsigned short>(r.Width()), static_cast<unsigned short>(r.Height())});
    XShapeCombineRectangles(dpy_, xw.xid, ShapeBounding, 0, 0, out.data(), static_cast<int>(out.size()), ShapeSet,
                            Unsorted);
    xw.shaped = true;
  }

  // The X stacking follows the window list, top first.
  void Restack() {
    std::vector<Window> order;
    {
      TreeGuard lock(TreeLock());
      for (HWND h : DesktopWnd()->children) {
        auto it = windows_.find(h);
        if (it != windows_.end() && it->second.mapped) order.push_back(it->second.xid);
      }
    }
    if (order.empty()) return;
    if (WindowManagerRuns()) {
      RaiseOutOfOrder(order);
      return;
    }
    // With no window manager to arbitrate, a window brought to the front
    // goes above other programs' windows too, not only above our own.
    XRaiseWindow(dpy_, order.front());
    if (order.size() > 1) XRestackWindows(dpy_, order.data(), static_cast<int>(order.size()));
  }

  // The top-level X window holding ours: the frame a window manager put it
  // in, or itself.
  Window FrameOf(Window xid) {
    for (;;) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy_, xid, &root, &parent, &children, &n)) return 0;
      if (children) XFree(children);
      if (parent == root || !parent) return xid;
      xid = parent;
    }
  }

  // Under a window manager the stacking is the manager's, but windows the
  // program put in front of others (brought to the front, activated while
  // another client raised another of ours) ask to be raised: the manager
  // restacks on request. From the lowest window found below one it should
  // be over, each is raised in turn, bottom to top.
  void RaiseOutOfOrder(const std::vector<Window>& order) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, root_, &root, &parent, &children, &n)) return;
    std::map<Window, unsigned> place;  // bottom to top
    for (unsigned i = 0; i < n; ++i) place[children[i]] = i;
    if (children) XFree(children);
    std::vector<long> at;
    for (Window w : order) {
      auto it = place.find(FrameOf(w));
      at.push_back(it == place.end() ? -1 : static_cast<long>(it->second));
    }
    size_t lowest = order.size();
    for (size_t i = order.size() - 1; i-- > 0;)
      if (at[i] >= 0 && at[i + 1] >= 0 && at[i] < at[i + 1]) {
        lowest = i;
        break;
      }
    if (lowest == order.size()) return;
    for (size_t i = lowest + 1; i-- > 0;) XRaiseWindow(dpy_, order[i]);
  }

  void Push(HWND hwnd, const std::vector<RECT>& rects) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || !it->second.mapped) return;
    XWin& xw = it->second;
    const WindowState s = Read(hwnd);
    if (!s.exists || !s.pixels) return;
    if (xw.pixelShape) Reshape(hwnd, xw, s);
    Region all;
    for (const RECT& r : rects) all = all.Union(Region(r));
    TreeGuard lock(TreeLock());
    const Surface& px = *s.pixels;
    all = all.Intersect(
        Region(RECT{0, 0, std::min<LONG>(px.Width(), s.rect.Width()), std::min<LONG>(px.Height(), s.rect.Height())}));
    const auto rectList = all.Rects();
    size_t bytes = 0;
    for (const RECT& r : rectList) bytes += static_cast<size_t>(std::max<LONG>(0, r.Width())) * r.Height() * 4;
    // Through shared memory when the server offers it: all rectangles side
    // by side in one segment, one round trip before it is used again.
    const bool shm = bytes > 0 && EnsureShm(bytes);
    size_t offset = 0;
    Visual* visual = xw.argb ? argbVisual_ : visual_;
    const unsigned depth = xw.argb ? 32u : static_cast<unsigned>(depth_);
    if (xw.argb && !argbGc_) argbGc_ = XCreateGC(dpy_, xw.xid, 0, nullptr);
    GC gc = xw.argb ? argbGc_ : gc_;
    for (const RECT& r : rectList) {
      const int w = r.Width(), h = r.Height();
      if (w <= 0 || h <= 0) continue;
      const size_t size = static_cast<size_t>(w) * h * 4;
      char* data = shm ? shmInfo_.shmaddr + offset : static_cast<char*>(std::malloc(size));
      if (!data) continue;
      for (int y = 0; y < h; ++y) {
        const uint32_t* in = px.Row(r.top + y) + r.left;
        auto* out = reinterpret_cast<uint32_t*>(data) + static_cast<size_t>(y) * w;
        // Premultiplied as the compositor expects, like the layered picture.
        if (xw.argb)
          std::memcpy(out, in, static_cast<size_t>(w) * 4);
        else
          CopyOpaqueRow(out, in, w);
      }
      if (shm) {
        XImage* img = XShmCreateImage(dpy_, visual, depth, ZPixmap, data, &shmInfo_, static_cast<unsigned>(w),
                                      static_cast<unsigned>(h));
        if (img) {
          XShmPutImage(dpy_, xw.xid, gc, img, 0, 0, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h),
                       False);
          img->data = nullptr;  // the segment is not the image's to free
          XDestroyImage(img);
        }
        offset += size;
        continue;
      }
      XImage* img = XCreateImage(dpy_, visual, depth, ZPixmap, 0, data, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 32, w * 4);
      if (!img) {
        std::free(data);
        continue;
      }
      img->byte_order = LSBFirst;
      XPutImage(dpy_, xw.xid, gc, img, 0, 0, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
      XDestroyImage(img);
    }
    if (shm) XSync(dpy_, False);
  }

  bool EnsureShm(size_t bytes) {
    if (!useShm_) return false;
    if (shmInfo_.shmaddr && shmSize_ >= bytes) return true;
    DropShm();
    const size_t wanted = bytes;
    bytes = std::max<size_t>(bytes, 1 << 20);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return useShm_ = false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return useShm_ = false;
    }
    shmInfo_.shmid = id;
    shmInfo_.shmaddr = static_cast<char*>(addr);
    shmInfo_.readOnly = False;
    const int before = xErrors;
    XShmAttach(dpy_, &shmInfo_);
    XSync(dpy_, False);
    // Gone once both sides have let go of it.
    shmctl(id, IPC_RMID, nullptr);
    if (xErrors != before) {
      // A server on another machine cannot attach: plain requests it is.
      shmdt(shmInfo_.shmaddr);
      shmInfo_ = {};
      return useShm_ = false;
    }
    shmSize_ = bytes;
    // The push that made it writes this much of it at once.
    PopulateForWriting(shmInfo_.shmaddr, wanted);
    return true;
  }

  void DropShm() {
    if (!shmInfo_.shmaddr) return;
    XShmDetach(dpy_, &shmInfo_);
    XSync(dpy_, False);
    shmdt(shmInfo_.shmaddr);
    shmInfo_ = {};
    shmSize_ = 0;
  }

  void ApplyCursor(HCURSOR cursor) {
    const uintptr_t id = StandardCursorId(cursor);
    auto it = cursors_.find(id);
    if (it == cursors_.end()) it = cursors_.emplace(id, XCreateFontCursor(dpy_, fontCursorOf(id))).first;
    currentCursor_ = it->second;
    for (auto& [h, xw] : windows_) XDefineCursor(dpy_, xw.xid, currentCursor_);
  }

  // Capture (and the popup menus that use it) holds the pointer.
  void FollowCapture() {
    HWND capture = GetCapture();
    HWND top = capture ? GetAncestor(capture, GA_ROOT) : nullptr;
    if (top == grabbed_) return;
    if (grabbed_) XUngrabPointer(dpy_, CurrentTime);
    grabbed_ = nullptr;
    auto it = top ? windows_.find(top) : windows_.end();
    if (it != windows_.end() && it->second.mapped &&
        XGrabPointer(dpy_, it->second.xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess)
      grabbed_ = top;
  }

  // The program's active window gets the X input focus: through the window
  // manager when one runs, directly otherwise.
  void FollowActivation() {
    HWND active = GetActiveWindow();
    if (active == activated_) return;
    auto it = active ? windows_.find(active) : windows_.end();
    // A window not shown yet is focused once it is.
    if (it == windows_.end() || !it->second.mapped || it->second.popup) {
      if (!active) activated_ = nullptr;
      return;
    }
    activated_ = active;
    if (WindowManagerRuns()) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = it->second.xid;
      e.xclient.message_type = netActive_;
      e.xclient.format = 32;
      e.xclient.data.l[0] = 1;  // from an application
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XSetInputFocus(dpy_, it->second.xid, RevertToParent, CurrentTime);
    }
  }

  HWND Owner(Window xid) {
    auto it = byX_.find(xid);
    return it == byX_.end() ? nullptr : it->second;
  }

  // The platform's modifier keys follow the X event's state, so characters
  // come out shifted as the X side typed them.
  void SyncModifiers(unsigned int state) {
    const std::pair<unsigned int, UINT> mods[] = {
        {ShiftMask, VK_SHIFT}, {ControlMask, VK_CONTROL}, {Mod1Mask, VK_MENU}};
    for (auto [mask, vk] : mods) {
      const bool want = (state & mask) != 0;
      const bool down = GetAsyncKeyState(static_cast<int>(vk)) < 0;
      if (want != down) InjectKey(vk, want);
    }
  }

  // The keysyms a key had when it was pressed, where the map changed since
  // (Xlib looks keys up in the map as it is now).
  struct KeyThen {
    bool known = false, remapped = false;
    KeySym base = NoSymbol, typed = NoSymbol;
  };
  KeyThen KeyAsPressed(XKeyEvent& key) {
    KeyThen then;
    if (!keymapWatch_ || !key.keycode) return then;
    std::optional<std::vector<KeySym>> row;
    if (useKeymapRecord.load()) row = keymapWatch_->RecordedRow(key.type, key.keycode, key.time, key.send_event);
    if (row) {
      then.base = KeyMap::OfRow(*row, 0);
      then.typed = KeyMap::OfRow(*row, key.state);
    } else {
      if (!keymapMarked_) return then;
      const auto map = keymapWatch_->After(keymapChanges_);
      if (!map) return then;
      then.base = map->Of(key.keycode, 0);
      then.typed = map->Of(key.keycode, key.state);
    }
    then.known = true;
    then.remapped = then.base != XLookupKeysym(&key, 0);
    return then;
  }

  void Handle(XEvent& e) {
    if (TookKeymapEvent(e)) return;
    if (e.type == KeyPress) FollowKeyMapOnce();
    const KeyThen then = e.type == KeyPress || e.type == KeyRelease ? KeyAsPressed(e.xkey) : KeyThen{};
    // The input method takes what it needs first: a dead key waiting for
    // its letter, a key a server converts and sends back. A key whose map
    // is gone is not its to read.
    if ((e.type == FocusIn || e.type == KeyPress) && !inputMethodTried_) OpenInputMethodOnce();
    if (!then.remapped && XFilterEvent(&e, None)) return;
    HWND hwnd = Owner(e.xany.window);
    switch (e.type) {
      case Expose: HandleExpose(hwnd, e.xexpose); break;
      case MotionNotify: InjectMouseMove(e.xmotion.x_root, e.xmotion.y_root); break;
      case LeaveNotify:
        // The pointer went off the window to a place outside the program
        // (the desktop, another client), where no motion reaches us: the
        // move there is what tells the window it was left, or a control
        // under the pointer kept its hover look.
        if (e.xcrossing.mode == NotifyNormal) InjectMouseMove(e.xcrossing.x_root, e.xcrossing.y_root);
        break;
      case ButtonPress:
      case ButtonRelease: HandleButton(e.xbutton, e.type == ButtonPress); break;
      case KeyPress:
      case KeyRelease: HandleKey(hwnd, e.xkey, then, e.type == KeyPress); break;
      case SelectionRequest: AnswerSelection(e.xselectionrequest); break;
      case SelectionNotify: TakeSelection(e.xselection); break;
      case MappingNotify:
        XRefreshKeyboardMapping(&e.xmapping);
        positions_.Forget();
        break;
      case FocusIn: HandleFocusIn(hwnd); break;
      case FocusOut:
        if (auto it = windows_.find(hwnd); it != windows_.end() && it->second.ic) XUnsetICFocus(it->second.ic);
        break;
      case ConfigureNotify: HandleConfigure(hwnd, e.xconfigure); break;
      case MapNotify: HandleMap(hwnd); break;
      case UnmapNotify: HandleUnmap(hwnd, e.xunmap); break;
      case ClientMessage: HandleClientMessage(hwnd, e.xclient); break;
      default: HandleExtensionEvent(e); break;
    }
  }

  // Keyboard map changes and the mark a typing tool sets before it moves
  // the map: counted before anything may swallow them, as the count places
  // each key against the map changes around it.
  bool TookKeymapEvent(XEvent& e) {
    if (keymapWatch_ && keymapChangeEvents_.Is(e)) {
      if (keymapMarked_) ++keymapChanges_;
      if (reinterpret_cast<const XkbAnyEvent&>(e).xkb_type == XkbMapNotify)
        XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&e));
      positions_.Forget();
      return true;
    }
    if (e.type == PropertyNotify && keymapWatch_ && e.xproperty.window == keymapWatch_->MarkWindow()) {
      keymapMarked_ = true;
      keymapChanges_ = 0;
      return true;
    }
    return false;
  }

  void HandleExpose(HWND hwnd, const XExposeEvent& x) {
    if (!hwnd) return;
    std::lock_guard lock(mutex_);
    dirty_[hwnd].push_back(RECT{x.x, x.y, x.x + x.width, x.y + x.height});
  }

  void HandleButton(const XButtonEvent& b, bool down) {
    InjectMouseMove(b.x_root, b.y_root);
    if (b.button == Button4 || b.button == Button5) {
      if (down) InjectMouseWheel(b.button == Button4 ? 120 : -120);
    } else if (b.button >= Button1 && b.button <= Button3) {
      // The server names the window that was under the pointer when the
      // user pressed; the program may have shown another over that point
      // before reading the press (a busy program, a timer's message box).
      // The press goes where the user saw it land. While the pointer is
      // grabbed the server names the grabbing window instead, wherever the
      // pointer is.
      const HWND pressedOn = down && !grabbed_ ? Owner(b.window) : nullptr;
      InjectMouseButton(b.button == Button1   ? 0
                        : b.button == Button3 ? 1
                                              : 2,
                        down, static_cast<uint32_t>(b.time), pressedOn);
    }
  }

  void HandleKey(HWND hwnd, XKeyEvent& key, const KeyThen& then, bool down) {
    KeySym ks = 0;
    // Looked up on release too: the keypad's key follows NumLock both ways.
    XLookupString(&key, nullptr, 0, &ks, nullptr);
    KeySym base = XLookupKeysym(&key, 0);
    if (then.remapped) base = then.base, ks = then.typed;
    UINT vk = X11VirtualKey(base, ks);
    // A letter of another script: the key the US layout has there. A
    // composed letter (key code 0) and a dead key are keys of no place.
    bool keyOfPlace = false;
    if (!vk && key.keycode && xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(base)) >= 0x20) {
      vk = positions_.Of(key.keycode);
      keyOfPlace = vk != 0;
    }
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) SyncModifiers(key.state);
    const std::u16string chars = down ? KeyText(hwnd, key, then, ks) : std::u16string();
    if (KeyGoesInAsKey(key, vk, base, chars, keyOfPlace)) {
      InjectKey(vk, down);
    } else if (down && !chars.empty()) {
      InjectText(chars);
    }
  }

  // What a pressed key types. Xlib's input method reads a key in the map as
  // it is when the key is looked up, which a typing tool may already have
  // moved on. A key typed plainly (the first group, no AltGr, Ctrl or Alt,
  // off the keypad) writes its keysym in the map of its press.
  std::u16string KeyText(HWND hwnd, XKeyEvent& key, const KeyThen& then, KeySym ks) {
    const unsigned mods = ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask;
    const bool plain = !(key.state & mods) && XkbGroupForCoreState(key.state) == 0;
    if (then.known && plain && !isKeypadKeysym(then.base)) {
      const std::u16string own = textOfKeysym(then.typed);
      if (!own.empty() && own[0] >= 0x20 && own[0] != 0x7F) return own;
    }
    return then.remapped ? textOfKeysym(ks) : TypedText(hwnd, key, ks);
  }

  // A key the US layout types the same way goes in as that key; any other
  // character goes in as itself. DEL (the Delete key's text) is a control
  // character, so Delete stays a key, as it is on the platform.
  static bool KeyGoesInAsKey(const XKeyEvent& key, UINT vk, KeySym base, const std::u16string& chars, bool keyOfPlace) {
    if (vk == 0) return false;
    // With Alt alone such a letter is a caption's hot key: it goes in as
    // the letter itself, which menus and buttons match, not as the US key
    // at its place (Ctrl with it stays that key: Ctrl+C copies).
    if (keyOfPlace && !chars.empty() && (key.state & Mod1Mask) && !(key.state & ControlMask)) return false;
    if (chars.size() != 1 || chars[0] < 0x20 || chars[0] == 0x7F || (key.state & (ControlMask | Mod1Mask))) return true;
    if (isKeypadKeysym(base) && keypadCharOf(vk)) return keypadCharOf(vk) == chars[0];
    const int16_t scan = VkKeyScanW(static_cast<WCHAR>(chars[0]));
    return scan != -1 && static_cast<UINT>(scan & 0xFF) == vk &&
           ((scan & 0x100) != 0) == ((key.state & ShiftMask) != 0);
  }

  void HandleFocusIn(HWND hwnd) {
    if (auto it = windows_.find(hwnd); it != windows_.end() && it->second.ic) XSetICFocus(it->second.ic);
    // A window held by a modal one is not made active: the modal window it
    // owns is, as a click on the held window brings it up.
    if (hwnd && !IsWindowEnabled(hwnd)) hwnd = ModalWindowHolding(hwnd);
    if (hwnd && GetActiveWindow() != hwnd) SetActiveWindow(hwnd);
  }

  void HandleConfigure(HWND hwnd, const XConfigureEvent& c) {
    if (!hwnd || (!c.send_event && WindowManagerRuns())) return;
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || (it->second.rect.left == c.x && it->second.rect.top == c.y)) return;
    it->second.rect = RECT{c.x, c.y, c.x + it->second.rect.Width(), c.y + it->second.rect.Height()};
    SetWindowPos(hwnd, nullptr, c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Maps and unmaps we asked for are already noted in `mapped`; any other
  // came from the window manager (or another client) restoring or
  // iconifying the window, and reaches it as the same command its own
  // buttons give. The command is sent, not posted: input that came after
  // it in the same batch of X events is routed as soon as it is read,
  // against the window's placement, so the window must be back in its place
  // (not at the iconic -32000) by then, or a click right after a restore
  // from the task bar hits nothing. Sent in X's order, an unmap and a map
  // in one go (a manager iconifying and restoring a modal window's group at
  // once) leave the window restored: it never stays minimised here while it
  // shows on the screen, never drawn again.
  void HandleMap(HWND hwnd) {
    if (!hwnd) return;
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || it->second.mapped) return;
    it->second.mapped = true;
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  }

  void HandleUnmap(HWND hwnd, const XUnmapEvent& u) {
    if (!hwnd || u.window != u.event) return;
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || !it->second.mapped || it->second.popup) return;
    it->second.mapped = false;
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }

  void HandleClientMessage(HWND hwnd, const XClientMessageEvent& c) {
    if (hwnd && c.message_type == wmProtocols_ && static_cast<Atom>(c.data.l[0]) == deleteWindow_)
      PostMessageA(hwnd, WM_CLOSE, 0, 0);
    else if (hwnd && c.message_type == activateRequest_)
      HeardActivationRequest();
  }

  // Another client took the clipboard: what it offers is asked for at once.
  void HandleExtensionEvent([[maybe_unused]] const XEvent& e) {
#ifdef VORIX_HAVE_XFIXES
    if (fixesEvent_ >= 0 && e.type == fixesEvent_ + XFixesSelectionNotify) {
      const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
      if (n.owner != None && n.owner != clipWin_)
        XConvertSelection(dpy_, clipboard_, targets_, transfer_, clipWin_, n.selection_timestamp);
    }
#endif
  }

  // Another client asks for the program's clipboard.
  void AnswerSelection(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    const Atom property = r.property != None ? r.property : r.target;
    if (r.selection == clipboard_ && OpenClipboard(nullptr)) {
      const HGLOBAL text = GetClipboardData(CF_UNICODETEXT);
      const HGLOBAL drop = GetClipboardData(CF_HDROP);
      if (r.target == targets_) {
        std::vector<Atom> list{targets_};
        if (text) list.insert(list.end(), {utf8_, textPlain_, XA_STRING});
        if (drop) list.insert(list.end(), {uriList_, copiedFiles_});
        XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.xselection.property = property;
      } else if (text && (r.target == utf8_ || r.target == textPlain_ || r.target == XA_STRING)) {
        std::u16string wide(static_cast<const char16_t*>(GlobalLock(text)));
        GlobalUnlock(text);
        std::string bytes;
        if (r.target == XA_STRING) {
          for (char16_t c : wide) bytes.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        } else {
          bytes = rtl::WideToUtf8(wide);
        }
        XChangeProperty(dpy_, r.requestor, property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        reply.xselection.property = property;
      } else if (drop && r.target == uriList_) {
        std::string list;
        for (const auto& path : pathsOfDrop(drop)) list += fileUrl(path) + "\r\n";
        XChangeProperty(dpy_, r.requestor, property, uriList_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.xselection.property = property;
      } else if (drop && r.target == copiedFiles_) {
        // What file managers paste from: the operation, then one URL a
        // line. The program puts files there only for copying.
        std::string list = "copy";
        for (const auto& path : pathsOfDrop(drop)) list += "\n" + fileUrl(path);
        XChangeProperty(dpy_, r.requestor, property, copiedFiles_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.xselection.property = property;
      }
      CloseClipboard();
    }
    XSendEvent(dpy_, r.requestor, False, 0, &reply);
  }

  // Another client's clipboard arrives: first its list of targets, then the
  // chosen form (a file list before text).
  void TakeSelection(const XSelectionEvent& n) {
    if (n.selection != clipboard_ || n.requestor != clipWin_ || n.property == None) return;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, clipWin_, transfer_, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
      return;
    if (n.target == targets_) {
      Atom want = None;
      if (format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        auto has = [&](Atom a) { return std::find(atoms, atoms + count, a) != atoms + count; };
        want = has(uriList_) ? uriList_ : has(utf8_) ? utf8_ : has(XA_STRING) ? XA_STRING : None;
      }
      if (data) XFree(data);
      // The owner's reply may carry a time older than its ownership, which
      // the server would refuse; ask as of now.
      if (want != None) XConvertSelection(dpy_, clipboard_, want, transfer_, clipWin_, CurrentTime);
      return;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), format == 8 ? count : 0);
    if (data) XFree(data);
    HGLOBAL block = nullptr;
    UINT cf = CF_UNICODETEXT;
    if (n.target == uriList_) {
      const auto paths = pathsOfUriList(bytes);
      if (paths.empty()) return;
      block = dropOfPaths(paths);
      cf = CF_HDROP;
    } else {
      std::u16string wide;
      if (n.target == XA_STRING) {
        for (unsigned char c : bytes) wide.push_back(c);
      } else {
        wide = rtl::Utf8ToWide(bytes);
      }
      block = GlobalAlloc(GHND, (wide.size() + 1) * 2);
      std::memcpy(GlobalLock(block), wide.c_str(), (wide.size() + 1) * 2);
      GlobalUnlock(block);
    }
    if (!OpenClipboard(nullptr)) {
      GlobalFree(block);
      return;
    }
    importing_ = true;
    EmptyClipboard();
    SetClipboardData(cf, block);
    CloseClipboard();
    importing_ = false;
  }

  static constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                     KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask |
                                     EnterWindowMask | LeaveWindowMask;

  std::shared_ptr<ServerLink> link_;
  bool abandoned_ = false;  // GUI thread only
  Display* dpy_;
  XIM im_ = nullptr;
  bool inputMethodTried_ = false;
  KeyPositions positions_{dpy_};
  bool keymapFollowTried_ = false;
  std::unique_ptr<KeyMapWatch> keymapWatch_;
  // GUI thread only: whether the watch's mark came, and the map changes
  // heard since.
  KeyMapChanges keymapChangeEvents_;
  bool keymapMarked_ = false;
  uint64_t keymapChanges_ = 0;
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 24;
  GC gc_;
  bool useShm_ = false;
  XShmSegmentInfo shmInfo_{};
  size_t shmSize_ = 0;
  Visual* argbVisual_ = nullptr;
  Colormap argbColormap_ = 0;
  GC argbGc_ = nullptr;
  bool hasShape_ = false;
  Atom motifHints_, deleteWindow_, wmProtocols_, netState_, netAbove_, netActive_, netOpacity_, netCheck_;
  Atom netWmName_, netWmPid_, netWmIcon_, netWmUserTime_;

  Atom clipboard_, targets_, utf8_, textPlain_, uriList_, transfer_;
  Atom copiedFiles_;
  Atom activateRequest_;
  Window clipWin_ = 0;
  int fixesEvent_ = -1;
  // Set while a selection from another client becomes the clipboard, so
  // its change does not claim the selection back.
  std::atomic<bool> importing_{false};

  std::mutex mutex_;  // guards the notes below
  std::set<HWND> changed_;
  std::map<HWND, std::vector<RECT>> dirty_;
  HCURSOR cursor_{};
  bool cursorChanged_ = false;
  bool beep_ = false;
  bool claim_ = false;

  // GUI thread only.
  std::map<HWND, XWin> windows_;
  std::map<Window, HWND> byX_;
  std::map<uintptr_t, Cursor> cursors_;
  Cursor currentCursor_ = 0;
  HWND grabbed_{};
  HWND activated_{};
};

std::unique_ptr<X11Display>& instance() {
  static std::unique_ptr<X11Display> d;
  return d;
}

void markAllTopLevels(X11Display& d) {
  std::vector<HWND> tops;
  {
    TreeGuard lock(TreeLock());
    tops = DesktopWnd()->children;
  }
  for (HWND h : tops) d.WindowChanged(h);
}

}  // namespace

bool InitX11Display(const char* name) {
  ShutdownDisplay();
  auto link = std::make_shared<ServerLink>();
  Display* dpy = openConnection(name, link);
  if (!dpy) return false;
  auto& d = instance();
  d = std::make_unique<X11Display>(dpy, std::move(link));
  X11Display* raw = d.get();
  SetDisplayBackend(raw);
  SetExternalWaitSource(raw->Fd(), [raw] { raw->Serve(false); });
  markAllTopLevels(*raw);
  return true;
}

bool X11DisplayActive() { return instance() != nullptr; }

bool X11DisplayLost() { return instance() && instance()->Lost(); }

unsigned long X11WindowOf(HWND hwnd) { return instance() ? instance()->WindowOf(hwnd) : 0; }

UINT X11VirtualKey(unsigned long base, unsigned long typed) {
  // The keypad is two sets of keys on the platform: with NumLock on (and
  // no Shift) the digits and the decimal point, else the editing keys. The
  // keysym the modifiers chose tells which; every other key is known by
  // its first keysym, whatever the modifiers.
  return virtualKeyOf(isKeypadKeysym(base) && typed ? typed : base);
}

void X11Sync() {
  if (instance()) instance()->Serve(true);
}

int X11InputContextPreedit(HWND topLevel) {
  return instance() && !instance()->Lost() ? instance()->ContextPreedit(topLevel) : -1;
}

uint64_t X11KeymapChangesFollowed() { return instance() ? instance()->KeymapChangesSeen() : 0; }

void X11UseKeymapRecord(bool use) { useKeymapRecord = use; }

void SetActivationRequestHandler(std::function<void()> handler) { activationHandler() = std::move(handler); }

bool RequestActivationOfProcess(int pid) {
  return pid > 0 && instance() && !instance()->Lost() && instance()->SendActivationRequest(pid) > 0;
}

bool InitDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  return InitX11Display(name);
}

void ShutdownDisplay() {
  auto& d = instance();
  if (!d) return;
  SetExternalWaitSource(-1, nullptr);
  SetDisplayBackend(nullptr);
  d.reset();
  SetMonitorLayout({});
}

}  // namespace win
