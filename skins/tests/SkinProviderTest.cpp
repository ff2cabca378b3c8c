/*
 * Attaches a skin provider to forms and checks the result from outside: captured window pixels,
 * hit-test answers, the window's region and sent or injected input. The usual path loads the skin,
 * makes the form with its provider, shows it and pumps the messages before anything is measured.
 * Points are kept in window coordinates and moved by the window's origin when a message or hit
 * test needs screen ones. The menu line tests build on the same fixture and add a main menu and a
 * script that runs while a popup is open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/forms/ControlMessages.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "skins/kSkinProvider.h"
#include "skins/tests/SkinButtonsTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace skin_provider_test {

// Colours of the fixture skin as the screen holds them (0xRRGGBB).
constexpr uint32_t kTitleActive = 0x4080C0;
constexpr uint32_t kClient = 0xF0E8D8;
constexpr uint32_t kButtonNormal = 0x30A030;
constexpr uint32_t kButtonHot = 0xE0C020;
constexpr uint32_t kButtonPressed = 0xC02020;

// Shared by the tests for the frame and, as a base, for the menu line. The provider is created
// with the form as its argument; the tests that delete a form leave the provider to it and get a
// new pair from SkinnedForm before they go on.
class SkinProviderTest : public SkinButtonsFixture {
protected:
  TkSkinManager* LoadFormSkin() {
    TkSkinManager* m = NewManager();
    m->SetSkinDirectory(FormFrameSkinRoot());
    m->SetSkinName("FORMSKIN");
    EXPECT_TRUE(m->SkinData().Active);
    return m;
  }
  // Border style and caption are set before the provider exists, so it meets the form as the test
  // wants it. Each call overwrites the provider member; a test with two forms must save the first
  // provider itself.
  forms::TForm* SkinnedForm(forms::TFormBorderStyle style = forms::bsSizeable, int w = 360, int h = 220) {
    forms::TForm* f = NewForm(w, h);
    f->SetBorderStyle(style);
    f->SetCaption("Provider");
    provider = new TkSkinProvider(f);
    return f;
  }
  // Takes a fresh picture of the whole window for each call. The mask clears the top byte, so the
  // failure value 0xFFFFFFFF cannot equal a colour, not even white, which is 0xFFFFFF here.
  static uint32_t WindowPixel(forms::TForm* f, int x, int y) {
    auto shot = win::CaptureWindow(f->Handle());
    return shot ? shot->Pixel(x, y) & 0xFFFFFF : 0xFFFFFFFF;
  }
  static forms::TPoint Centre(const forms::TRect& r) {
    return forms::Point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // The provider's hit test at a window point of the form.
  static win::LRESULT HitAt(TkSkinProvider* p, forms::TForm* f, forms::TPoint windowPoint) {
    win::RECT wr;
    win::GetWindowRect(f->Handle(), &wr);
    // Asks the provider itself, past the form's message handling. The call also moves the hot
    // state, so the order of hit tests matters to a test that reads HotCode or a button's State.
    return p->HitTest(wr.left + windowPoint.x, wr.top + windowPoint.y);
  }
  // Puts the question through the form's window procedure instead, so the answer also makes sense
  // when no skin is active. The two screen coordinates travel as 16-bit words in one parameter.
  static win::LRESULT HitMessageAt(forms::TForm* f, forms::TPoint windowPoint) {
    win::RECT wr;
    win::GetWindowRect(f->Handle(), &wr);
    return win::SendMessage(f->Handle(), win::WM_NCHITTEST, 0,
                            win::MAKELPARAM(static_cast<win::WORD>(wr.left + windowPoint.x),
                                            static_cast<win::WORD>(wr.top + windowPoint.y)));
  }
  // The hit code comes from the caller and is not checked against the point, so a test can claim
  // the minimise button and release elsewhere. Both messages are handled before SendMessage
  // returns; Pump then works off what they have queued.
  static void NcClick(forms::TForm* f, win::LRESULT code, forms::TPoint windowPoint) {
    win::RECT wr;
    win::GetWindowRect(f->Handle(), &wr);
    const win::LPARAM at = win::MAKELPARAM(static_cast<win::WORD>(wr.left + windowPoint.x),
                                           static_cast<win::WORD>(wr.top + windowPoint.y));
    win::SendMessage(f->Handle(), win::WM_NCLBUTTONDOWN, static_cast<win::WPARAM>(code), at);
    win::SendMessage(f->Handle(), win::WM_NCLBUTTONUP, static_cast<win::WPARAM>(code), at);
    Pump();
  }
  TkSkinProvider* provider = nullptr;
};

// What reaches a form's own window procedure, and what it answers.
struct Trace {
  std::vector<std::tuple<win::UINT, win::LRESULT>> messages;
  // Wraps the procedure the form has at this moment and records after it has answered, so a
  // message sent while another is being handled is listed before the outer one. The closure holds
  // this object's address: a trace must outlive the form it is attached to.
  void Attach(forms::TForm* f) {
    forms::TWndMethod inner = f->WindowProc;
    f->WindowProc = [this, inner](forms::TMessage& m) {
      inner(m);
      // Paint, erase and hit-test answers hold handles or coordinates of
      // their own window; their order and kind are what must agree.
      messages.emplace_back(m.Msg, m.Msg == win::WM_NCHITTEST || m.Msg == win::WM_SETCURSOR ? m.Result : 0);
    };
  }
};

TEST_F(SkinProviderTest, WithoutAManagerTheFormGetsEveryMessageAndLooksAsWithoutAProvider) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  // Both runs go through the same steps and differ only in the provider, so any difference in
  // messages or pixels is the provider's doing.
  auto run = [&](bool withProvider, std::vector<uint32_t>& pixels, Trace& trace) {
    forms::TForm* f = NewForm(300, 180);
    f->SetCaption("Traced");
    f->SetAutoScroll(true);
    // The trace goes in before the provider, which puts it nearer to the form than a hook the
    // provider adds later; it sees what the provider lets through.
    trace.Attach(f);
    if (withProvider) new TkSkinProvider(f);
    f->Show();
    Pump();
    f->SetBounds(0, 0, 320, 200);
    f->SetCaption("Traced again");
    Pump();
    win::RECT wr;
    win::GetWindowRect(f->Handle(), &wr);
    for (forms::TPoint p : {forms::Point(10, 10), forms::Point(300, 12), forms::Point(150, 100), forms::Point(1, 1)})
      win::SendMessage(f->Handle(), win::WM_NCHITTEST, 0,
                       win::MAKELPARAM(static_cast<win::WORD>(wr.left + p.x), static_cast<win::WORD>(wr.top + p.y)));
    MoveTo(f, 40, 40);
    win::InjectMouseButton(0, true);
    win::InjectMouseButton(0, false);
    Pump();
    auto shot = win::CaptureWindow(f->Handle());
    for (int y = 0; y < shot->Height(); ++y)
      for (int x = 0; x < shot->Width(); ++x) pixels.push_back(shot->Pixel(x, y));
    EXPECT_EQ(f->BorderIcons(), (forms::TBorderIcons{forms::biSystemMenu, forms::biMinimize, forms::biMaximize}));
    EXPECT_EQ(f->Color(), 0x00E0E0E0);
    EXPECT_TRUE(f->AutoScroll());
    // GetWindowRgn copies into a region that must exist already, and answers ERROR when the window
    // has none. The caller still has to delete its own region.
    win::HRGN rgn = win::CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(win::GetWindowRgn(f->Handle(), rgn), win::ERROR) << "a shape without a skin";
    win::DeleteObject(rgn);
    // Deleted inside the run so that the second form starts without the first one beside it.
    delete f;
    Pump();
  };
  std::vector<uint32_t> plainPixels, providedPixels;
  Trace plain, provided;
  run(false, plainPixels, plain);
  run(true, providedPixels, provided);
  EXPECT_EQ(provided.messages, plain.messages);
  // Guards against two empty traces that would agree with each other.
  EXPECT_GT(plain.messages.size(), 20u);
  EXPECT_TRUE(plainPixels == providedPixels);
}

TEST_F(SkinProviderTest, TheSkinnedFormShowsTheSkinsFrameAndItsShapeLosesTheCornerRuns) {
  LoadFormSkin();
  forms::TForm* f = SkinnedForm();
  f->Show();
  Pump();
  EXPECT_TRUE(f->BorderIcons().Empty()) << "the provider draws its own buttons";
  // Frame 4 plus caption 19 for a sizeable border.
  EXPECT_EQ(provider->TopAreaHeight(), 23);
  EXPECT_EQ(WindowPixel(f, 180, 12), kTitleActive);
  EXPECT_EQ(WindowPixel(f, 180, 120), kClient);
  const forms::TRect close = provider->ButtonOf(win::HTCLOSE)->Rect;
  EXPECT_EQ(close.right, 360 - 4);
  EXPECT_EQ(WindowPixel(f, close.left + 1, close.top + 1), kButtonNormal);
  win::HRGN rgn = win::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(win::GetWindowRgn(f->Handle(), rgn), win::ERROR);
  // Three pixels of each corner are cut; everything else is kept.
  auto cut = [](int x, int y) {
    // Near an edge cx and cy are the distances from it; elsewhere they are at least 2. At the
    // right edge (359, 1) gives 0 and 1, whose sum 1 is cut, while (1, 1) gives 2 and stays.
    const int cx = x < 2 ? x : 359 - x, cy = y < 2 ? y : 219 - y;
    return cx >= 0 && cy >= 0 && cx + cy < 2 && (x < 2 || x > 357) && (y < 2 || y > 217);
  };
  int mismatches = 0;
  // A point is wrong when it is in the region and cut, or outside and not cut. Counting reports
  // one number instead of up to 79,200 failures.
  for (int y = 0; y < 220; ++y)
    for (int x = 0; x < 360; ++x) mismatches += (win::PtInRegion(rgn, x, y) != 0) == cut(x, y);
  EXPECT_EQ(mismatches, 0);
  win::DeleteObject(rgn);
}

TEST_F(SkinProviderTest, TheHitTestFollowsTheButtonsTheBorderStyleAndIconsShow) {
  LoadFormSkin();
  using forms::biHelp;
  using forms::biMaximize;
  using forms::biMinimize;
  using forms::biSystemMenu;
  struct Case {
    forms::TFormBorderStyle style;
    forms::TBorderIcons icons;
    // Answers at the first to fourth button place counted from the right.
    std::vector<win::LRESULT> places;
  } cases[] = {
      {forms::bsSizeable, {biSystemMenu, biMinimize, biMaximize}, {win::HTCLOSE, win::HTMAXBUTTON, win::HTMINBUTTON}},
      // A sizeable border shows both boxes, disabled: they are caption.
      {forms::bsSizeable, {biSystemMenu}, {win::HTCLOSE, win::HTCAPTION, win::HTCAPTION}},
      {forms::bsSingle, {biSystemMenu}, {win::HTCLOSE}},
      {forms::bsSingle, {biSystemMenu, biMaximize}, {win::HTCLOSE, win::HTMAXBUTTON}},
      {forms::bsSizeable,
       {biSystemMenu, biMinimize, biMaximize, biHelp},
       {win::HTCLOSE, win::HTMAXBUTTON, win::HTMINBUTTON, win::HTHELP}},
      {forms::bsDialog, {biSystemMenu, biHelp}, {win::HTCLOSE, win::HTHELP}},
      {forms::bsToolWindow, {biSystemMenu}, {win::HTCLOSE}},
  };
  for (const Case& c : cases) {
    forms::TForm* f = SkinnedForm(c.style);
    // The wanted icons go to the provider, since the form's own set is empty while it is skinned.
    provider->SetBorderIcons(c.icons);
    f->Show();
    Pump();
    provider->RefreshNonClient();
    Pump();
    const int top = provider->ButtonOf(win::HTCLOSE)->Rect.top + 3;
    // Walks leftwards from the inner edge of the frame: the next button is the one whose right
    // edge equals the current edge. With width 360 and frame 4 the walk starts at 356, where the
    // close button ends.
    int right = f->Width() - provider->FrameWidth();
    std::vector<win::LRESULT> got;
    for (size_t i = 0; i < c.places.size(); ++i) {
      const TkButtonRecord* b = nullptr;
      // The button is found by its rectangle but its answer comes from the hit test, so a disabled
      // box is still found and then reports HTCAPTION.
      for (win::LRESULT code : {win::HTCLOSE, win::HTMAXBUTTON, win::HTMINBUTTON, win::HTHELP})
        if (provider->ButtonOf(static_cast<int32_t>(code))->Rect.right == right)
          b = provider->ButtonOf(static_cast<int32_t>(code));
      // A missing button leaves got shorter than expected, and the comparison below reports it.
      if (!b) break;
      got.push_back(HitAt(provider, f, forms::Point(b->Rect.left + 3, top)));
      right = b->Rect.left;
    }
    EXPECT_EQ(got, c.places) << "style " << c.style;
    // Left of the buttons the band is caption; the icon is the system menu
    // where the style shows one.
    EXPECT_EQ(HitAt(provider, f, forms::Point(right - 30, top)), win::HTCAPTION);
    if (provider->IconVisible())
      EXPECT_EQ(HitAt(provider, f, forms::Point(provider->FrameWidth() + 2, top)), win::HTSYSMENU);
    else
      EXPECT_EQ(provider->IconWidth(), 0);
    delete f;
    Pump();
  }
}

// A button's place is half open, as its picture is drawn: its left column
// belongs to it and the column at its right edge to whatever stands there
// (the next button, or the caption right of the close box), so two
// neighbours never both claim a column and none falls between them.
TEST_F(SkinProviderTest, EachButtonTakesItsLeftColumnAndLeavesTheColumnAtItsRightEdge) {
  LoadFormSkin();
  forms::TForm* f = SkinnedForm();
  provider->SetBorderIcons({forms::biSystemMenu, forms::biMinimize, forms::biMaximize, forms::biHelp});
  // The added title button takes the code kTitleButtonCodeBase and stands as the fifth, left of
  // the help button.
  provider->TitleButtons()->Add();
  f->Show();
  Pump();
  provider->RefreshNonClient();
  Pump();
  const int top = provider->ButtonOf(win::HTCLOSE)->Rect.top + 3;
  // Right to left, as they stand.
  const struct {
    win::LRESULT code;
    win::LRESULT rightOfIt;  // the answer at the column of its right edge
  } buttons[] = {
      {win::HTCLOSE, win::HTCAPTION},  {win::HTMAXBUTTON, win::HTCLOSE},    {win::HTMINBUTTON, win::HTMAXBUTTON},
      {win::HTHELP, win::HTMINBUTTON}, {kTitleButtonCodeBase, win::HTHELP},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.code);
    const forms::TRect r = provider->ButtonOf(static_cast<int32_t>(b.code))->Rect;
    ASSERT_GT(r.right - r.left, 2);
    EXPECT_EQ(HitAt(provider, f, forms::Point(r.left, top)), b.code) << "its left column";
    EXPECT_EQ(HitAt(provider, f, forms::Point(r.right - 1, top)), b.code) << "its right column";
    EXPECT_NE(HitAt(provider, f, forms::Point(r.left - 1, top)), b.code) << "left of it";
    // Only where the neighbour on the right starts at this edge is the
    // answer there its code.
    const bool adjacent =
        b.rightOfIt == win::HTCAPTION || provider->ButtonOf(static_cast<int32_t>(b.rightOfIt))->Rect.left == r.right;
    if (adjacent)
      EXPECT_EQ(HitAt(provider, f, forms::Point(r.right, top)), b.rightOfIt) << "the column at its right edge";
    else
      EXPECT_NE(HitAt(provider, f, forms::Point(r.right, top)), b.code) << "the column at its right edge";
  }
  delete f;
  Pump();
}

TEST_F(SkinProviderTest, DisabledTitleButtonsAreCaptionAndAMaximisedFormIsTransparentAtItsEdges) {
  LoadFormSkin();
  forms::TForm* f = SkinnedForm();
  TkTitleButton* on = provider->TitleButtons()->Add();
  TkTitleButton* off = provider->TitleButtons()->Add();
  off->SetEnabled(false);
  std::vector<std::pair<int, int>> downs;
  on->OnMouseDown = [&](forms::TObject* sender, forms::TMouseButton, forms::TShiftState, int x, int y) {
    EXPECT_EQ(sender, on);
    downs.emplace_back(x, y);
  };
  f->Show();
  Pump();
  const int top = provider->ButtonOf(win::HTCLOSE)->Rect.top + 3;
  EXPECT_EQ(HitAt(provider, f, forms::Point(on->Data.Rect.left + 2, top)), kTitleButtonCodeBase);
  // The hit test made the button hot as a side effect. Asking over the disabled button next takes
  // that away again, which the State checks below rely on.
  EXPECT_EQ(provider->HotCode(), kTitleButtonCodeBase);
  EXPECT_EQ(HitAt(provider, f, forms::Point(off->Data.Rect.left + 2, top)), win::HTCAPTION);
  EXPECT_LT(off->Data.State, 1) << "a disabled button is never hot";
  EXPECT_EQ(on->Data.State, 0);
  // Through the message, the title button's code comes back as it is.
  EXPECT_EQ(HitMessageAt(f, forms::Point(on->Data.Rect.left + 2, top)), kTitleButtonCodeBase);
  win::RECT wr;
  win::GetWindowRect(f->Handle(), &wr);
  NcClick(f, kTitleButtonCodeBase, forms::Point(on->Data.Rect.left + 2, top));
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0],
            std::make_pair(static_cast<int>(wr.left + on->Data.Rect.left + 2), static_cast<int>(wr.top + top)))
      << "screen coordinates";

  f->SetWindowState(forms::wsMaximized);
  Pump();
  // The band lets clicks through: 2 pixels at the left and top, 4 at the
  // right and bottom; the next pixel in is the form's again (below the top
  // band the title bar begins).
  const int w = f->Width(), h = f->Height();
  // Distances are counted from each edge. At d = 3 the right probe is column w - 4 and is
  // transparent, while w - 5, tested below, is not; on the left, columns 2 and 3 already answer 0.
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(HitAt(provider, f, forms::Point(d, 100)), d < 2 ? win::HTTRANSPARENT : 0) << "left " << d;
    EXPECT_EQ(HitAt(provider, f, forms::Point(w - 1 - d, 100)), win::HTTRANSPARENT) << "right " << d;
    EXPECT_EQ(HitAt(provider, f, forms::Point(100, h - 1 - d)), win::HTTRANSPARENT) << "bottom " << d;
  }
  for (int d = 0; d < 2; ++d) EXPECT_EQ(HitAt(provider, f, forms::Point(100, d)), win::HTTRANSPARENT) << "top " << d;
  EXPECT_NE(HitAt(provider, f, forms::Point(100, 2)), win::HTTRANSPARENT);
  EXPECT_EQ(HitAt(provider, f, forms::Point(w - 5, 100)), 0);
  EXPECT_EQ(HitAt(provider, f, forms::Point(100, h - 5)), 0);
}

TEST_F(SkinProviderTest, HotAndPressedButtonsAreDrawnAgainFromTheKeptBackground) {
  LoadFormSkin();
  forms::TForm* f = SkinnedForm();
  TkTitleButton* plain = provider->TitleButtons()->Add();
  // Without skin data it has no picture of its own, so only the background shows at the probed
  // point.
  plain->SetUseSkinData(false);
  f->Show();
  Pump();
  const forms::TRect close = provider->ButtonOf(win::HTCLOSE)->Rect;
  const uint32_t closeBefore = WindowPixel(f, close.left + 1, close.top + 1);
  EXPECT_EQ(closeBefore, kButtonNormal);
  // The picture is captured with no Pump in between, so a state change has to paint before the
  // setter returns.
  provider->SetHotButton(win::HTCLOSE);
  EXPECT_EQ(WindowPixel(f, close.left + 1, close.top + 1), kButtonHot);
  provider->SetPressedButton(win::HTCLOSE);
  EXPECT_EQ(WindowPixel(f, close.left + 1, close.top + 1), kButtonPressed);
  // Clearing the hot button ends the pressed state too; the normal colour must come back without a
  // release.
  provider->SetHotButton(0);
  EXPECT_EQ(WindowPixel(f, close.left + 1, close.top + 1), kButtonNormal);

  // A button without a picture shows the title bar kept behind it, not
  // whatever the cache held there since.
  const forms::TRect r = plain->Data.Rect;
  const uint32_t band = WindowPixel(f, r.left + 3, r.top + 3);
  EXPECT_EQ(band, kTitleActive);
  forms::TBitmap* cache = provider->SkinData()->CacheBitmap();
  // Spoils the cached picture with red under the button. Had the redraw started from the cache,
  // the probe would read red instead of the title colour.
  FillPixels(cache, r, 0x000000FF);
  provider->SetHotButton(kTitleButtonCodeBase);
  EXPECT_EQ(WindowPixel(f, r.left + 3, r.top + 3), band);
  EXPECT_EQ(plain->Data.State, 1);
}

TEST_F(SkinProviderTest, MinimizeOnTheMainFormMinimisesTheApplicationAndOnAnotherFormOnlyThatForm) {
  LoadFormSkin();
  int appMinimised = 0;
  // The handler refers to a local counter while Application outlives the test, hence the reset at
  // the end.
  forms::Application->OnMinimize = [&](forms::TObject*) { ++appMinimised; };
  forms::TForm* main = SkinnedForm();
  // Saved here because the next SkinnedForm call replaces the member.
  TkSkinProvider* mainProvider = provider;
  forms::TForm* other = SkinnedForm();
  forms::Application->SetMainForm(main);
  main->Show();
  other->Show();
  Pump();
  NcClick(other, win::HTMINBUTTON, Centre(provider->ButtonOf(win::HTMINBUTTON)->Rect));
  EXPECT_TRUE(win::IsIconic(other->Handle()));
  EXPECT_EQ(appMinimised, 0);
  // A release outside the button's rectangle does nothing.
  NcClick(main, win::HTMINBUTTON, forms::Point(20, 100));
  EXPECT_FALSE(win::IsIconic(main->Handle()));
  NcClick(main, win::HTMINBUTTON, Centre(mainProvider->ButtonOf(win::HTMINBUTTON)->Rect));
  EXPECT_EQ(appMinimised, 1);
  EXPECT_TRUE(win::IsIconic(main->Handle()));
  EXPECT_EQ(mainProvider->HotCode(), 0);
  forms::Application->OnMinimize = nullptr;
}

TEST_F(SkinProviderTest, MaximizeAndTheCaptionDoubleClickMaximiseAndRestore) {
  LoadFormSkin();
  forms::TForm* f = SkinnedForm();
  f->Show();
  Pump();
  const forms::TPoint max = Centre(provider->ButtonOf(win::HTMAXBUTTON)->Rect);
  NcClick(f, win::HTMAXBUTTON, max);
  EXPECT_TRUE(win::IsZoomed(f->Handle()));
  EXPECT_EQ(provider->HotCode(), 0);
  // The rectangle is asked for again: maximising changed the width and moved the button.
  NcClick(f, win::HTMAXBUTTON, Centre(provider->ButtonOf(win::HTMAXBUTTON)->Rect));
  EXPECT_FALSE(win::IsZoomed(f->Handle()));
  win::RECT wr;
  win::GetWindowRect(f->Handle(), &wr);
  // The hit code in the message says caption, so the same point serves in both window states,
  // although the origin was read from the restored window.
  const win::LPARAM caption =
      win::MAKELPARAM(static_cast<win::WORD>(wr.left + 100), static_cast<win::WORD>(wr.top + 10));
  win::SendMessage(f->Handle(), win::WM_NCLBUTTONDBLCLK, win::HTCAPTION, caption);
  Pump();
  EXPECT_TRUE(win::IsZoomed(f->Handle()));
  win::SendMessage(f->Handle(), win::WM_NCLBUTTONDBLCLK, win::HTCAPTION, caption);
  Pump();
  EXPECT_FALSE(win::IsZoomed(f->Handle()));
  // Without the maximise icon the double click does nothing, and on a
  // minimised form Maximize does nothing either.
  provider->SetBorderIcons({forms::biSystemMenu, forms::biMinimize});
  win::SendMessage(f->Handle(), win::WM_NCLBUTTONDBLCLK, win::HTCAPTION, caption);
  Pump();
  EXPECT_FALSE(win::IsZoomed(f->Handle()));
  win::ShowWindow(f->Handle(), win::SW_MINIMIZE);
  Pump();
  NcClick(f, win::HTMAXBUTTON, max);
  EXPECT_TRUE(win::IsIconic(f->Handle()));
  EXPECT_FALSE(win::IsZoomed(f->Handle()));
}

// The title icon answers a double click as the system menu's Close does.
TEST_F(SkinProviderTest, ADoubleClickOnTheTitleIconClosesTheForm) {
  LoadFormSkin();
  forms::TForm* f = SkinnedForm();
  int closes = 0;
  f->OnClose = [&closes](forms::TObject*, forms::TCloseAction&) { ++closes; };
  f->Show();
  Pump();
  provider->RefreshNonClient();
  Pump();
  ASSERT_TRUE(provider->IconVisible());
  const forms::TPoint icon = forms::Point(provider->FrameWidth() + 2, provider->ButtonOf(win::HTCLOSE)->Rect.top + 3);
  ASSERT_EQ(HitAt(provider, f, icon), win::HTSYSMENU);
  // A double click on the caption beside it leaves the form open.
  win::RECT wr;
  win::GetWindowRect(f->Handle(), &wr);
  // With the maximise icon gone a double click on the caption does not resize the form, so the
  // origin read above stays valid for the second double click.
  provider->SetBorderIcons({forms::biSystemMenu});
  Pump();
  win::InjectDoubleClick(wr.left + icon.x + 60, wr.top + icon.y);
  Pump();
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(win::IsWindowVisible(f->Handle()));
  win::InjectDoubleClick(wr.left + icon.x, wr.top + icon.y);
  Pump();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(win::IsWindowVisible(f->Handle()));
  // The counter is local and the form is still there, so the handler must go before the function
  // ends.
  f->OnClose = nullptr;
}

TEST_F(SkinProviderTest, RemovingTheSkinGivesTheFormItsIconsColourAndRectangleBack) {
  TkSkinManager* m = LoadFormSkin();
  forms::TForm* f = SkinnedForm();
  f->SetBorderIcons({forms::biSystemMenu, forms::biMaximize});
  // Made anew after the icons were set, so the new provider has this set to remember and give
  // back.
  delete provider;
  provider = new TkSkinProvider(f);
  f->Show();
  Pump();
  EXPECT_TRUE(f->BorderIcons().Empty());
  // Both sides go through ColorToRGB because a colour value can name a system colour instead of
  // holding one.
  EXPECT_EQ(forms::ColorToRGB(f->Color()), forms::ColorToRGB(m->GlobalSectionColor()));
  m->SetActive(false);
  Pump();
  EXPECT_EQ(f->BorderIcons(), (forms::TBorderIcons{forms::biSystemMenu, forms::biMaximize}));
  EXPECT_EQ(f->Color(), forms::clBtnFace);
  win::HRGN rgn = win::CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(win::GetWindowRgn(f->Handle(), rgn), win::ERROR);
  win::DeleteObject(rgn);
  EXPECT_FALSE(provider->Skinned());
  // Unskinned again, the form's hit test is the window system's.
  EXPECT_EQ(HitMessageAt(f, forms::Point(f->Width() - 10, 10)), win::HTCLOSE);
}

TEST_F(SkinProviderTest, ACaptionChangeRepaintsTheTitleBandAndKeepsItInTheShape) {
  LoadFormSkin();
  forms::TForm* f = SkinnedForm();
  f->SetCaption("A caption that runs far along the title bar");
  f->Show();
  Pump();
  // The right end of the caption's white text in the title band.
  auto textEnd = [&] {
    auto shot = win::CaptureWindow(f->Handle());
    // Zero stands for no white pixel at all. Icon and buttons lie outside the scanned columns, so
    // white in them is not taken for text.
    int end = 0;
    for (int y = 4; y < provider->TopAreaHeight(); ++y)
      for (int x = provider->IconRect().right + 1; x < provider->ButtonOf(win::HTMINBUTTON)->Rect.left; ++x)
        if ((shot->Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) end = std::max(end, x);
    return end;
  };
  EXPECT_GT(textEnd(), 200);
  f->SetCaption("Another");
  Pump();
  // A short caption must also wipe the old one: leftover letters would keep the end beyond 200.
  EXPECT_LT(textEnd(), 100);
  win::HRGN rgn = win::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(win::GetWindowRgn(f->Handle(), rgn), win::ERROR);
  for (int x = 3; x < 357; x += 7)
    for (int y = 2; y < provider->TopAreaHeight(); ++y) EXPECT_TRUE(win::PtInRegion(rgn, x, y)) << x << "," << y;
  win::DeleteObject(rgn);
  EXPECT_EQ(WindowPixel(f, 250, 12), kTitleActive);
}

TEST_F(SkinProviderTest, FrameMetricsFollowTheBorderStyle) {
  LoadFormSkin();
  struct Case {
    forms::TFormBorderStyle style;
    int frame, caption, icon;
  } cases[] = {
      {forms::bsNone, 0, 0, 0},    {forms::bsSingle, 3, 19, 16},    {forms::bsSizeable, 4, 19, 16},
      {forms::bsDialog, 3, 19, 0}, {forms::bsToolWindow, 3, 15, 0}, {forms::bsSizeToolWin, 4, 15, 0},
  };
  for (const Case& c : cases) {
    forms::TForm* f = SkinnedForm(c.style);
    f->Show();
    Pump();
    EXPECT_EQ(provider->FrameWidth(), c.frame) << c.style;
    EXPECT_EQ(provider->CaptionHeight(), c.caption) << c.style;
    EXPECT_EQ(provider->IconWidth(), c.icon) << c.style;
    EXPECT_EQ(provider->TopAreaHeight(), c.frame + c.caption) << c.style;
    delete f;
    Pump();
  }
  // The loop deleted its last form, so a new pair is needed. It is not shown: the icon's metrics
  // answer without a visible window, and a wider icon leaves the height at 16.
  SkinnedForm();
  provider->TitleIcon()->SetWidth(20);
  EXPECT_EQ(provider->IconWidth(), 20);
  EXPECT_EQ(provider->IconHeight(), 16);
}

// Colours of the fixture skin's menu line (0xRRGGBB).
constexpr uint32_t kMenuLine = 0x307050;
constexpr uint32_t kMenuItemHot = 0xF0A040;
constexpr uint32_t kMenuText = 0xFFFFF0;

// Adds a menu bar to the skinned form. Tests read item rectangles in window coordinates and judge
// the state of an item by how many of its pixels have a given colour, since text covers part of
// each.
class SkinMenuLineTest : public SkinProviderTest {
protected:
  forms::TForm* FormWithMenu(int w = 360) {
    LoadFormSkin();
    forms::TForm* f = SkinnedForm(forms::bsSizeable, w);
    menu = new forms::TMainMenu(f);
    for (const char* caption : {"&File", "&Edit", "&Help"}) {
      auto* top = new forms::TMenuItem(f);
      top->SetCaption(caption);
      menu->Items()->Add(top);
    }
    auto* open = new forms::TMenuItem(f);
    open->SetCaption("&Open");
    menu->Items()->Items(0)->Add(open);
    auto* copy = new forms::TMenuItem(f);
    copy->SetCaption("&Copy");
    menu->Items()->Items(1)->Add(copy);
    f->SetMenu(menu);
    // Takes the addresses of onIdle and idles, so a test can put in or exchange its script after
    // the form is made. Help has no submenu; File and Edit hold one entry each.
    RunScriptWhileMenuOpen(f, &onIdle, &idles);
    f->Show();
    Pump();
    return f;
  }
  // How many pixels of the item's rectangle (window coordinates) have the colour.
  static int CountIn(forms::TForm* f, const forms::TRect& r, uint32_t colour) {
    // One picture serves the whole count. Nothing is clipped, so the rectangle must lie within the
    // window.
    auto shot = win::CaptureWindow(f->Handle());
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += (shot->Pixel(x, y) & 0xFFFFFF) == colour;
    return n;
  }
  static int Area(const forms::TRect& r) { return (r.right - r.left) * (r.bottom - r.top); }
  forms::TMainMenu* menu = nullptr;
  std::function<void()> onIdle;
  // Counts the script's calls; a test sets it to zero before the next popup, as the scripts act
  // only at a count of 1.
  int idles = 0;
};

TEST_F(SkinMenuLineTest, TheLineIsPaintedFromTheSkinUnderTheTitleWithTheBarsItems) {
  forms::TForm* f = FormWithMenu();
  // A row is one pixel less than the system's menu height. If that were 20, the row would be 19
  // and the band 23 + 19 + 1 = 43.
  const int line = win::GetSystemMetrics(win::SM_CYMENU) - 1;
  EXPECT_TRUE(provider->MenuVisible());
  EXPECT_EQ(provider->MenuRowCount(), 1);
  EXPECT_EQ(provider->MenuLineHeight(), line);
  EXPECT_EQ(provider->TopAreaHeight(), 23 + line + 1) << "the band holds the title and the menu line";
  EXPECT_TRUE(menu->OwnerDraw());
  const auto items = provider->MenuLineItems();
  ASSERT_EQ(items.size(), 3u);
  win::RECT wr;
  win::GetWindowRect(f->Handle(), &wr);
  for (size_t i = 0; i < items.size(); ++i) {
    // The system gives the bar's rectangle in screen coordinates, so the window's left edge is
    // taken off before the comparison.
    forms::TRect bar{};
    ASSERT_TRUE(forms::GetMenuItemRect(f->Handle(), menu, static_cast<int>(i), bar));
    const forms::TRect& r = items[i].second;
    EXPECT_EQ(items[i].first, menu->Items()->Items(static_cast<int>(i)));
    EXPECT_EQ(r.right - r.left, bar.right - bar.left) << i;
    EXPECT_EQ(r.left, bar.left - wr.left) << "the line's items sit where the bar's are";
    EXPECT_EQ(r.top, 23);
    EXPECT_EQ(r.bottom, 23 + line);
  }
  // The line's colour fills the row beyond the items; the normal items show
  // it through, with the line's text colour on them.
  EXPECT_EQ(WindowPixel(f, 300, 23 + line / 2), kMenuLine);
  const forms::TRect file = items[0].second;
  EXPECT_GT(CountIn(f, file, kMenuLine), Area(file) / 2);
  EXPECT_GT(CountIn(f, file, kMenuText), 5);
  EXPECT_EQ(WindowPixel(f, 180, 12), kTitleActive);
  EXPECT_EQ(WindowPixel(f, 180, 23 + line + 20), kClient);

  // A disabled item is faded into the line: no bright text is left on it.
  auto bright = [&](const forms::TRect& r) {
    auto shot = win::CaptureWindow(f->Handle());
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += ((shot->Pixel(x, y) >> 16) & 0xFF) > 200;
    return n;
  };
  EXPECT_GT(bright(file), 5);
  menu->Items()->Items(0)->SetEnabled(false);
  Pump();
  EXPECT_EQ(bright(file), 0);
  EXPECT_GT(CountIn(f, file, kMenuLine), Area(file) / 2);

  // A changed caption shows on the line at once.
  const forms::TRect help = items[2].second;
  menu->Items()->Items(2)->SetCaption("&Help and about");
  Pump();
  const forms::TRect longer = provider->MenuLineItems().at(2).second;
  EXPECT_GT(longer.right, help.right + 20);
  // Text where the line was bare before.
  const forms::TRect added = forms::Rect(help.right + 5, longer.top, longer.right - 8, longer.bottom);
  EXPECT_GT(Area(added) - CountIn(f, added, kMenuLine), 30);
}

TEST_F(SkinMenuLineTest, AHotItemIsDrawnFromItsSectionAndAClickDropsItsPopup) {
  forms::TForm* f = FormWithMenu();
  const forms::TRect edit = provider->MenuLineItems().at(1).second;
  win::RECT wr;
  win::GetWindowRect(f->Handle(), &wr);
  const forms::TPoint mid = Centre(edit);
  EXPECT_EQ(HitMessageAt(f, mid), win::HTMENU);
  win::InjectMouseMove(wr.left + mid.x, wr.top + mid.y);
  Pump();
  EXPECT_GT(CountIn(f, edit, kMenuItemHot), Area(edit) / 2) << "hot under the mouse";
  EXPECT_EQ(CountIn(f, provider->MenuLineItems().at(0).second, kMenuItemHot), 0);
  win::InjectMouseMove(wr.left + mid.x, wr.top + 120);
  Pump();
  EXPECT_EQ(CountIn(f, edit, kMenuItemHot), 0) << "plain again once the mouse left";

  win::RECT placed{};
  int hotWhileOpen = 0;
  std::vector<std::string> shown;
  // Runs while the popup is open and acts on the first call alone. Escape closes the popup, so the
  // menu's loop ends and the checks after Pump are reached.
  onIdle = [&]() {
    if (idles != 1) return;
    win::GetWindowRect(forms::OpenMenuWindow(), &placed);
    for (forms::TMenuItem* i : forms::OpenMenuItems()) shown.push_back(i->Caption());
    hotWhileOpen = CountIn(f, edit, kMenuItemHot);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  win::InjectClick(wr.left + mid.x, wr.top + mid.y);
  Pump();
  onIdle = nullptr;
  EXPECT_EQ(shown, std::vector<std::string>{"&Copy"});
  EXPECT_EQ(placed.left, wr.left + edit.left);
  EXPECT_EQ(placed.top, wr.top + edit.bottom);
  EXPECT_GT(hotWhileOpen, Area(edit) / 2) << "pressed while its popup is down";
  EXPECT_EQ(forms::OpenMenuWindow(), nullptr);

  // Alt with File's letter drops File's popup through the skinned form.
  shown.clear();
  // Without the reset the count would not be 1 again and the script would leave the popup open.
  idles = 0;
  onIdle = [&]() {
    if (idles != 1) return;
    for (forms::TMenuItem* i : forms::OpenMenuItems()) shown.push_back(i->Caption());
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  // Alt is held down around the letter; released first, the F would be a plain key.
  win::InjectKey(win::VK_MENU, true);
  win::InjectKeyPress('F');
  win::InjectKey(win::VK_MENU, false);
  Pump();
  onIdle = nullptr;
  EXPECT_EQ(shown, std::vector<std::string>{"&Open"});
}

TEST_F(SkinMenuLineTest, ANarrowFormWrapsTheLineAndRemovingTheSkinUnhooksTheMenu) {
  forms::TForm* f = FormWithMenu();
  const int line = win::GetSystemMetrics(win::SM_CYMENU) - 1;
  menu->Items()->Items(0)->SetCaption("&File and folders");
  menu->Items()->Items(1)->SetCaption("&Edit the pictures");
  Pump();
  const auto one = provider->MenuLineItems();
  ASSERT_EQ(one.back().second.top, 23);
  // Help no longer fits after Edit.
  const int needed = one.back().second.right + 2 * provider->FrameWidth();
  // The width needed is Help's right edge plus the frame on both sides; ten pixels less cannot
  // hold Help on the first row, which makes two rows.
  f->SetWidth(needed - 10);
  Pump();
  EXPECT_EQ(provider->MenuRowCount(), 2);
  EXPECT_EQ(provider->TopAreaHeight(), 23 + 2 * line + 1);
  const auto two = provider->MenuLineItems();
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[2].second.top, 23 + line);
  EXPECT_EQ(two[2].second.left, provider->FrameWidth());
  EXPECT_EQ(WindowPixel(f, f->Width() - 12, 23 + line + line / 2), kMenuLine) << "the second row is painted";

  GlobalSkinManager->SetActive(false);
  Pump();
  EXPECT_FALSE(menu->OwnerDraw());
  // An empty handler tests false, so the provider must have taken its measuring and drawing hooks
  // off each of the three items.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(menu->Items()->Items(i)->OnMeasureItem) << i;
    EXPECT_FALSE(menu->Items()->Items(i)->OnAdvancedDrawItem) << i;
  }
  // The window system's bar is back, in the menu colour.
  forms::TRect bar{};
  ASSERT_TRUE(forms::GetMenuItemRect(f->Handle(), menu, 0, bar));
  win::RECT wr;
  win::GetWindowRect(f->Handle(), &wr);
  // A COLORREF keeps red in its low byte while captured pixels keep it high, so the channels
  // change places: 0x00C0B0A0 becomes 0xA0B0C0.
  const win::COLORREF c = forms::ColorToRGB(forms::clMenu);
  EXPECT_EQ(WindowPixel(f, f->Width() - 12, bar.top - wr.top + 3),
            (static_cast<uint32_t>(win::GetRValue(c)) << 16) | (win::GetGValue(c) << 8) | win::GetBValue(c));
}

}  // namespace skin_provider_test
