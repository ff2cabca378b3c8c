// A frame form with documents: the client window over what the aligned
// controls leave, which document is active, maximising, minimising and
// restoring inside the client with the frame's caption naming a maximised
// document, and the client's scroll ranges over documents that stand out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Actions.h"
#include "platform/forms/ControlMessages.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"
#include "platform/win/Mdi.h"

using namespace forms;
using namespace win;

namespace {

class MdiTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    frame = new TForm(Application);
    frame->SetFormStyle(fsMDIForm);
    frame->SetCaption("Frame");
    frame->SetBounds(40, 40, 500, 400);
    Application->SetMainForm(frame);
    bar = new TPanel(frame);
    bar->SetParent(frame);
    bar->SetAlign(alTop);
    bar->SetHeight(30);
    frame->Show();
    Pump();
  }
  void TearDown() override {
    for (TCustomForm* d : docs) delete d;
    docs.clear();
    FormsFixture::TearDown();
  }
  TForm* Doc(const char* caption, int left, int top, int width = 200, int height = 150) {
    auto* d = new TForm(Application);
    d->SetFormStyle(fsMDIChild);
    d->SetCaption(caption);
    d->SetBounds(left, top, width, height);
    docs.push_back(d);
    d->Show();
    Pump();
    return d;
  }
  static RECT InClient(HWND client, HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, client, p, 2);
    return RECT{p[0].x, p[0].y, p[1].x, p[1].y};
  }
  static std::u16string Text(HWND h) { return InternalGetWindowText(h); }
  bool Maximized() const {
    BOOL max = FALSE;
    SendMessageA(frame->ClientHandle(), WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&max));
    return max != FALSE;
  }

  TForm* frame = nullptr;
  TPanel* bar = nullptr;
  std::vector<TCustomForm*> docs;
};

TEST_F(MdiTest, DocumentsLiveInTheClientWhichTakesWhatTheAlignedControlsLeave) {
  const HWND client = frame->ClientHandle();
  ASSERT_TRUE(IsWindow(client));
  const RECT cr = InClient(frame->Handle(), client);
  EXPECT_EQ(cr.left, 0);
  EXPECT_EQ(cr.top, 30);
  EXPECT_EQ(cr.right, frame->ClientWidth());
  EXPECT_EQ(cr.bottom, frame->ClientHeight());

  TForm* a = Doc("A", 10, 10);
  TForm* b = Doc("B", 60, 50);
  EXPECT_EQ(GetParent(a->Handle()), client);
  EXPECT_EQ(MdiClientOf(b->Handle()), client);
  EXPECT_EQ(frame->MDIChildCount(), 2);
  EXPECT_EQ(frame->ActiveMDIChild(), b);
  EXPECT_TRUE(b->Active());
  EXPECT_FALSE(a->Active());
  // Document coordinates are the client's.
  EXPECT_EQ(InClient(client, a->Handle()).left, 10);

  // A click on the document behind makes it the active one, on top.
  Click(a, 5, 5);
  EXPECT_EQ(frame->ActiveMDIChild(), a);
  EXPECT_TRUE(a->Active());
  EXPECT_FALSE(b->Active());
  EXPECT_EQ(GetWindow(client, GW_CHILD), a->Handle());

  // A form that is not a document is not counted; without a frame a
  // document cannot be made.
  bool threw = false;
  Application->SetMainForm(nullptr);
  auto* orphan = new TForm(Application);
  orphan->SetFormStyle(fsMDIChild);
  try {
    orphan->HandleNeeded();
  } catch (const EInvalidOperation&) {
    threw = true;
  }
  delete orphan;
  Application->SetMainForm(frame);
  EXPECT_TRUE(threw);
}

// A document is part of its frame: the frame's shortcuts serve a key typed
// in it, after the document's own.
TEST_F(MdiTest, TheFramesShortCutsServeKeysTypedInADocument) {
  auto* list = new TActionList(frame);
  int frameRuns = 0, docRuns = 0;
  auto action = [](TComponent* owner, TActionList* in, const char* key, int& runs) {
    auto* a = new TAction(owner);
    a->SetActionList(in);
    a->SetShortCut(TextToShortCut(key));
    a->OnExecute = [&runs](TObject*) { ++runs; };
  };
  action(frame, list, "Ctrl+N", frameRuns);
  action(frame, list, "Ctrl+S", frameRuns);
  TForm* doc = Doc("Doc", 10, 10);
  action(doc, new TActionList(doc), "Ctrl+S", docRuns);
  auto* edit = new TEdit(doc);
  edit->SetParent(doc);
  edit->SetBounds(8, 8, 120, 22);
  edit->SetFocus();
  Pump();
  auto ctrl = [&](UINT vk) {
    InjectKey(VK_CONTROL, true);
    InjectKeyPress(vk);
    InjectKey(VK_CONTROL, false);
    Pump();
  };
  ctrl('N');
  EXPECT_EQ(frameRuns, 1);
  ctrl('S');
  EXPECT_EQ(docRuns, 1);
  EXPECT_EQ(frameRuns, 1) << "the document's own shortcut comes first";
}

TEST_F(MdiTest, AMaximisedDocumentFillsTheClientAndTheFrameCaptionNamesIt) {
  const HWND client = frame->ClientHandle();
  TForm* a = Doc("Alpha", 10, 10);
  TForm* b = Doc("Beta", 60, 50);
  const RECT before = InClient(client, b->Handle());

  b->SetWindowState(wsMaximized);
  Pump();
  EXPECT_TRUE(IsZoomed(b->Handle()));
  EXPECT_TRUE(Maximized());
  EXPECT_EQ(b->WindowState(), wsMaximized);
  RECT clientArea{};
  GetClientRect(client, &clientArea);
  // The document's client area is the whole client; its frame lies outside.
  EXPECT_EQ(b->ClientWidth(), clientArea.right);
  EXPECT_EQ(b->ClientHeight(), clientArea.bottom);
  POINT origin{0, 0};
  MapWindowPoints(b->Handle(), client, &origin, 1);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  EXPECT_EQ(Text(frame->Handle()), u"Frame - [Beta]");

  // The maximised state goes over to a document activated meanwhile.
  SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(a->Handle()), 0);
  Pump();
  EXPECT_TRUE(IsZoomed(a->Handle()));
  EXPECT_FALSE(IsZoomed(b->Handle()));
  EXPECT_EQ(InClient(client, b->Handle()).left, before.left);
  EXPECT_EQ(Text(frame->Handle()), u"Frame - [Alpha]");
  // A caption change of the frame or the document keeps the name shown.
  frame->SetCaption("Main");
  EXPECT_EQ(Text(frame->Handle()), u"Main - [Alpha]");
  a->SetCaption("Gamma");
  EXPECT_EQ(Text(frame->Handle()), u"Main - [Gamma]");

  // Restored by its command, the document is back in its place and the
  // frame shows its own caption.
  SendMessageA(a->Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
  Pump();
  EXPECT_FALSE(Maximized());
  EXPECT_EQ(a->WindowState(), wsNormal);
  const RECT back = InClient(client, a->Handle());
  EXPECT_EQ(back.left, 10);
  EXPECT_EQ(back.top, 10);
  EXPECT_EQ(back.right - back.left, 200);
  EXPECT_EQ(Text(frame->Handle()), u"Main");

  // Freeing a maximised document maximises the next one.
  SendMessageA(b->Handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  Pump();
  ASSERT_EQ(frame->ActiveMDIChild(), b);
  docs.erase(std::find(docs.begin(), docs.end(), b));
  delete b;
  Pump();
  EXPECT_EQ(frame->ActiveMDIChild(), a);
  EXPECT_TRUE(IsZoomed(a->Handle()));
  EXPECT_EQ(Text(frame->Handle()), u"Main - [Gamma]");
  EXPECT_EQ(frame->MDIChildCount(), 1);
}

TEST_F(MdiTest, MinimisedDocumentsLineUpAtTheClientsBottomAndCloseMinimises) {
  const HWND client = frame->ClientHandle();
  TForm* a = Doc("A", 10, 10);
  TForm* b = Doc("B", 60, 50);
  RECT area{};
  GetClientRect(client, &area);
  a->Close();
  Pump();
  EXPECT_EQ(a->WindowState(), wsMinimized);
  SendMessageA(b->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Pump();
  const RECT ra = InClient(client, a->Handle()), rb = InClient(client, b->Handle());
  EXPECT_EQ(ra.bottom, area.bottom);
  EXPECT_EQ(ra.left, 0);
  EXPECT_EQ(rb.left, GetSystemMetrics(SM_CXMINIMIZED));
  EXPECT_EQ(rb.bottom, area.bottom);
  ShowWindow(a->Handle(), SW_RESTORE);
  Pump();
  EXPECT_EQ(InClient(client, a->Handle()).top, 10);
  EXPECT_EQ(a->WindowState(), wsNormal);
}

TEST_F(MdiTest, TheClientScrollsOverDocumentsThatStandOutside) {
  const HWND client = frame->ClientHandle();
  RECT area{};
  GetClientRect(client, &area);
  TForm* a = Doc("A", 10, 10);
  SCROLLINFO h{};
  h.fMask = SIF_ALL;
  GetScrollInfo(client, SB_HORZ, &h);
  EXPECT_FALSE(GetWindowLongA(client, GWL_STYLE) & WS_HSCROLL);

  TForm* far = Doc("Far", area.right - 50, 20);
  GetClientRect(client, &area);
  ASSERT_TRUE(GetWindowLongA(client, GWL_STYLE) & WS_HSCROLL);
  GetScrollInfo(client, SB_HORZ, &h);
  EXPECT_EQ(h.nMin, 0);
  EXPECT_EQ(h.nMax, InClient(client, far->Handle()).right - 1);
  EXPECT_EQ(static_cast<int>(h.nPage), area.right);
  EXPECT_EQ(h.nPos, 0);

  // A thumb drop scrolls every document by the distance; the end of the
  // scroll measures again from the new places.
  const int by = 100;
  SendMessageA(client, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, by), 0);
  EXPECT_EQ(InClient(client, a->Handle()).left, 10 - by);
  EXPECT_EQ(GetScrollPos(client, SB_HORZ), by);
  SendMessageA(client, WM_HSCROLL, SB_ENDSCROLL, 0);
  GetScrollInfo(client, SB_HORZ, &h);
  EXPECT_EQ(h.nMin, 10 - by);
  EXPECT_EQ(h.nPos, 0);

  // A maximised document leaves nothing to scroll.
  far->SetWindowState(wsMaximized);
  Pump();
  EXPECT_FALSE(GetWindowLongA(client, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
}

}  // namespace

namespace {

TEST_F(MdiTest, BorderChangesKeepTheFrameAndItsDocumentsWindows) {
  TForm* a = Doc("A", 10, 10);
  a->SetWindowState(wsMaximized);
  Pump();
  const HWND frameWindow = frame->Handle(), client = frame->ClientHandle(), doc = a->Handle();
  frame->SetBorderIcons(TBorderIcons{biSystemMenu});
  a->SetBorderIcons(TBorderIcons{biSystemMenu});
  Pump();
  EXPECT_EQ(frame->Handle(), frameWindow);
  EXPECT_EQ(frame->ClientHandle(), client);
  EXPECT_EQ(a->Handle(), doc);
  EXPECT_TRUE(IsWindow(doc));
  EXPECT_TRUE(IsZoomed(doc));
  EXPECT_FALSE(GetWindowLongA(frameWindow, GWL_STYLE) & WS_MAXIMIZEBOX);
  EXPECT_FALSE(GetWindowLongA(doc, GWL_STYLE) & WS_MINIMIZEBOX);
}

}  // namespace

namespace {

TEST_F(MdiTest, OnlyTheActiveDocumentsFrameLooksActive) {
  TForm* a = Doc("A", 10, 10);
  TForm* b = Doc("B", 240, 10);
  auto captionPixel = [&](TForm* d) {
    RECT fw{}, dw{};
    GetWindowRect(frame->Handle(), &fw);
    GetWindowRect(d->Handle(), &dw);
    auto shot = CaptureWindow(frame->Handle());
    return shot ? shot->Pixel(dw.left - fw.left + d->Width() / 2, dw.top - fw.top + 6) & 0xFFFFFF : 0u;
  };
  // Painting the frames again keeps the looks (the window system paints a
  // plain child's frame as active).
  RedrawWindow(frame->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
  const uint32_t active = captionPixel(b), inactive = captionPixel(a);
  EXPECT_NE(active, inactive);
  Click(a, 5, 5);
  RedrawWindow(frame->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
  EXPECT_EQ(captionPixel(a), active);
  EXPECT_EQ(captionPixel(b), inactive);
}

}  // namespace

namespace {

// A frame with a menu bar of three groups and documents with menus of
// their own: what the frame's bar shows and where its clicks go.
class MdiMenuTest : public MdiTest {
protected:
  void SetUp() override {
    MdiTest::SetUp();
    frameMenu = new TMainMenu(frame);
    Item(frame, frameMenu->Items(), "&File", 0);
    Item(frame, frameMenu->Items(), "&View", 2);
    Item(frame, frameMenu->Items(), "&Window", 9);
    inner = frame->WindowProc;
    frame->WindowProc = [this](TMessage& m) {
      if (m.Msg == CM_MENUCHANGED) ++menuChanges;
      // The menu loop idles on its owner, the frame: a script runs there.
      if (m.Msg == WM_ENTERIDLE && onIdle) {
        if (++idles > 50)
          InjectKeyPress(VK_ESCAPE);
        else
          onIdle();
      }
      inner(m);
    };
    frame->SetMenu(frameMenu);
    Pump();
  }
  void TearDown() override {
    onIdle = nullptr;
    MdiTest::TearDown();
  }
  TMenuItem* Item(TComponent* owner, TMenuItem* parent, const char* caption, uint8_t group) {
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    item->SetGroupIndex(group);
    item->OnClick = [this, item](TObject*) { clicks.push_back(StripHotkey(item->Caption())); };
    parent->Add(item);
    return item;
  }
  // A document with a menu of four groups: one the frame has, the others
  // before, between and after the frame's.
  TForm* DocWithMenu(const char* caption, int left, int top) {
    TForm* d = Doc(caption, left, top);
    auto* menu = new TMainMenu(d);
    Item(d, Item(d, menu->Items(), "&Document", 0), "&Save", 0);
    Item(d, Item(d, menu->Items(), "&Edit", 1), "&Copy", 0);
    Item(d, menu->Items(), "&Picture", 5);
    Item(d, menu->Items(), "E&xtra", 12);
    d->SetMenu(menu);
    Pump();
    return d;
  }
  // The captions the frame's bar shows, in order, and its item rectangles
  // as the window layer gives them.
  std::vector<std::string> Bar() {
    std::vector<std::string> out;
    for (TMenuItem* i : MenuBarItems(frame))
      if (i->Visible()) out.push_back(StripHotkey(i->Caption()));
    return out;
  }
  std::vector<RECT> Rects() {
    std::vector<RECT> out;
    for (RECT r{}; GetMenuItemRect(frame->Handle(), frameMenu, static_cast<int>(out.size()), r);) out.push_back(r);
    return out;
  }
  void ClickBar(int position) {
    const RECT r = Rects().at(static_cast<size_t>(position));
    idles = 0;
    InjectMouseMove(r.left + 4, r.top + 4);
    InjectClick(r.left + 4, r.top + 4);
    Pump();
    Pump();
  }

  TMainMenu* frameMenu = nullptr;
  TWndMethod inner;
  int menuChanges = 0;
  std::vector<std::string> clicks;
  std::function<void()> onIdle;
  int idles = 0;
};

using Captions = std::vector<std::string>;

TEST_F(MdiMenuTest, TheActiveDocumentsMenuJoinsTheFramesBarByGroup) {
  TForm* plain = Doc("Plain", 240, 10);
  EXPECT_EQ(Bar(), (Captions{"File", "View", "Window"})) << "a document without a menu adds nothing";
  menuChanges = 0;
  TForm* a = DocWithMenu("Alpha", 10, 10);
  EXPECT_GT(menuChanges, 0) << "the frame hears of its bar's change";
  // The document's group 0 stands in for the frame's; groups 1 and 5 go in
  // group order among the frame's items, 12 after its last.
  EXPECT_EQ(Bar(), (Captions{"Document", "Edit", "View", "Picture", "Window", "Extra"}));
  // The document shows no bar of its own.
  EXPECT_EQ(a->ClientHeight(), plain->ClientHeight());

  // The bar lays the six out in one row.
  const std::vector<RECT> rects = Rects();
  ASSERT_EQ(rects.size(), 6u);
  for (size_t i = 1; i < rects.size(); ++i) {
    EXPECT_EQ(rects[i].left, rects[i - 1].right) << i;
    EXPECT_EQ(rects[i].top, rects[0].top) << i;
  }
  EXPECT_EQ(SendMessageA(frame->Handle(), WM_NCHITTEST, 0,
                         MAKELPARAM(static_cast<WORD>(rects[3].left + 3), static_cast<WORD>(rects[3].top + 3))),
            HTMENU);

  // A document's command without a popup runs on a click; its popup drops
  // under its item and the choice reaches the document's handler.
  ClickBar(5);
  EXPECT_EQ(clicks, Captions{"Extra"});
  std::vector<std::string> opened;
  onIdle = [&]() {
    if (idles != 1) return;
    for (TMenuItem* i : OpenMenuItems()) opened.push_back(StripHotkey(i->Caption()));
    InjectKeyPress('C');
  };
  ClickBar(1);
  EXPECT_EQ(opened, Captions{"Copy"});
  EXPECT_EQ(clicks, (Captions{"Extra", "Copy"}));
}

TEST_F(MdiMenuTest, ActivatingClosingAndChangingDocumentsChangeTheFramesBar) {
  TForm* a = DocWithMenu("Alpha", 10, 10);
  // Narrowed until the merged bar's last item starts a second row.
  std::vector<RECT> merged = Rects();
  ASSERT_EQ(merged.size(), 6u);
  frame->SetWidth(frame->Width() - frame->ClientWidth() + (merged[5].right - merged[0].left) - 4);
  Pump();
  merged = Rects();
  ASSERT_GT(merged[5].top, merged[0].top);
  const int twoRows = frame->ClientHeight();
  const int row = GetSystemMetrics(SM_CYMENU) - 1;

  // Another document, without a menu, becomes active: the frame's own
  // items alone, in one row, and the client area grows by the row.
  menuChanges = 0;
  TForm* b = Doc("Beta", 40, 40);
  EXPECT_EQ(frame->ActiveMDIChild(), b);
  EXPECT_EQ(Bar(), (Captions{"File", "View", "Window"}));
  EXPECT_EQ(Rects().size(), 3u);
  EXPECT_EQ(frame->ClientHeight(), twoRows + row);
  EXPECT_GT(menuChanges, 0);
  // Back to the first: merged again.
  SendMessageA(frame->ClientHandle(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(a->Handle()), 0);
  Pump();
  EXPECT_EQ(Bar().size(), 6u);
  EXPECT_EQ(frame->ClientHeight(), twoRows);

  // The active document's menu changing changes the bar.
  menuChanges = 0;
  Item(a, a->Menu()->Items(), "&Help", 12);
  Pump();
  EXPECT_GT(menuChanges, 0);
  EXPECT_EQ(Bar(), (Captions{"Document", "Edit", "View", "Picture", "Window", "Extra", "Help"}));
  EXPECT_EQ(Rects().size(), 7u);
  a->Menu()->Items()->Items(1)->SetVisible(false);
  Pump();
  EXPECT_EQ(Bar(), (Captions{"Document", "View", "Picture", "Window", "Extra", "Help"}));
  // An inactive document's menu changing does not.
  SendMessageA(frame->ClientHandle(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(b->Handle()), 0);
  Pump();
  auto* late = new TMainMenu(b);
  Item(b, late->Items(), "&Beta", 3);
  Item(b, late->Items(), "&Second document's own long item", 3);
  SendMessageA(frame->ClientHandle(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(a->Handle()), 0);
  Pump();
  b->SetMenu(late);
  Pump();
  EXPECT_EQ(Bar().size(), 6u);

  // The active document freed: the next one's menu shows, and with the
  // last one gone the frame's own.
  docs.erase(std::find(docs.begin(), docs.end(), a));
  delete a;
  Pump();
  EXPECT_EQ(frame->ActiveMDIChild(), b);
  EXPECT_EQ(Bar(), (Captions{"File", "View", "Beta", "Second document's own long item", "Window"}));
  EXPECT_EQ(frame->ClientHeight(), twoRows);
  docs.erase(std::find(docs.begin(), docs.end(), b));
  delete b;
  Pump();
  EXPECT_EQ(Bar(), (Captions{"File", "View", "Window"}));
  EXPECT_EQ(Rects().size(), 3u);
  EXPECT_EQ(frame->ClientHeight(), twoRows + row);

  // A document's window destroyed by its client while the form stays: the
  // client tells it that it is no longer active, and its menu leaves.
  TForm* c = DocWithMenu("Gamma", 10, 10);
  EXPECT_EQ(Bar().size(), 6u);
  SendMessageA(frame->ClientHandle(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(c->Handle()), 0);
  Pump();
  EXPECT_FALSE(c->HandleAllocated());
  EXPECT_EQ(Bar(), (Captions{"File", "View", "Window"}));
  EXPECT_EQ(frame->ClientHeight(), twoRows + row);
}

}  // namespace
