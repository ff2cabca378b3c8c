#include <gtest/gtest.h>

#include <functional>

#include "WinTestUtil.h"
#include "platform/win/Api.h"
#include "platform/win/Mdi.h"

namespace {

using namespace win;

// A Unicode class, as the class library registers its documents.
LRESULT DocumentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefMDIChildProcW(h, m, w, l); }

// A frame holding a document client with three documents, the last made
// active.
class Mdi : public ::testing::Test {
protected:
  HWND frame{}, client{};
  HWND docs[3]{};

  void SetUp() override {
    RegisterMdiClientClass();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DocumentProc;
    wc.lpszClassName = u"VorixMdiDocument";
    WNDCLASSW existing;
    if (!GetClassInfoW(nullptr, wc.lpszClassName, &existing)) {
      ASSERT_NE(RegisterClassW(&wc), 0);
    }
    frame = wintest::MakeTopLevel(20, 20, 500, 400, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetWindowTextA(frame, "Frame");
    RECT rc{};
    GetClientRect(frame, &rc);
    client = CreateWindowExA(0, "MDICLIENT", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, rc.right, rc.bottom,
                             frame, nullptr, nullptr, nullptr);
    ASSERT_NE(client, nullptr);
    const char16_t* names[] = {u"Alpha", u"Beta", u"Gamma"};
    for (int i = 0; i < 3; ++i) {
      docs[i] = CreateMDIWindowW(u"VorixMdiDocument", names[i], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10 + 40 * i,
                                 10 + 30 * i, 200, 120, client, nullptr, 0);
      ASSERT_NE(docs[i], nullptr);
    }
    PumpMessages();
  }
  void TearDown() override { wintest::Cleanup(); }

  std::pair<HWND, bool> Active() {
    BOOL max = FALSE;
    const HWND active =
        reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&max)));
    return {active, max != FALSE};
  }
  RECT InClient(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, client, p, 2);
    return RECT{p[0].x, p[0].y, p[1].x, p[1].y};
  }
};

// However another document is activated while one is maximised, the
// maximised state goes over to it: the one activated fills the client and
// the frame's caption names it, the one left goes back to its place.
TEST_F(Mdi, TheMaximisedStateGoesOverToTheDocumentActivated) {
  const struct {
    const char* how;
    std::function<void(HWND client, HWND doc)> activate;
  } ways[] = {
      {"WM_MDIACTIVATE to the client",
       [](HWND c, HWND d) { SendMessageA(c, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(d), 0); }},
      // What a click on a document sends it before the button message.
      {"WM_MOUSEACTIVATE to the document",
       [](HWND, HWND d) {
         SendMessageA(d, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(GetAncestor(d, GA_ROOT)),
                      MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    const HWND from = docs[2], to = docs[0];
    SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(from), 0);
    SendMessageA(client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(from), 0);
    PumpMessages();
    ASSERT_EQ(Active(), std::make_pair(from, true));
    ASSERT_EQ(InternalGetWindowText(frame), u"Frame - [Gamma]");

    way.activate(client, to);
    PumpMessages();
    EXPECT_EQ(Active(), std::make_pair(to, true));
    EXPECT_TRUE(IsZoomed(to));
    EXPECT_FALSE(IsZoomed(from));
    EXPECT_EQ(InternalGetWindowText(frame), u"Frame - [Alpha]");
    // It fills the client: its client area is the client's.
    RECT area{}, docArea{};
    GetClientRect(client, &area);
    GetClientRect(to, &docArea);
    EXPECT_EQ(docArea.right, area.right);
    EXPECT_EQ(docArea.bottom, area.bottom);
    POINT origin{0, 0};
    MapWindowPoints(to, client, &origin, 1);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    // The one left stands where it stood before it was maximised.
    const RECT back = InClient(from);
    EXPECT_EQ(back.left, 90);
    EXPECT_EQ(back.top, 70);
    EXPECT_EQ(back.right - back.left, 200);

    // Put back for the next way: restored, nothing maximised.
    SendMessageA(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(to), 0);
    PumpMessages();
    ASSERT_EQ(Active(), std::make_pair(to, false));
  }
}

// With nothing maximised, activating keeps every document as it stands.
TEST_F(Mdi, ActivatingARestoredDocumentMaximisesNone) {
  SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(docs[1]), 0);
  PumpMessages();
  EXPECT_EQ(Active(), std::make_pair(docs[1], false));
  for (HWND d : docs) EXPECT_FALSE(IsZoomed(d));
  EXPECT_EQ(InternalGetWindowText(frame), u"Frame");
  EXPECT_EQ(InClient(docs[1]).left, 50);
}

}  // namespace
