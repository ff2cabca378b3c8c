#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Display.h"
#include "platform/win/Monitors.h"
#include "state/FormWaiting.h"
#include "state/ResStr.h"

namespace {

using namespace forms;
using state::TfrmWaiting;

class WaitingWindowTest : public formstest::FormsFixture {
protected:
  void TearDown() override {
    FormsFixture::TearDown();
    state::RestoreEnglishTexts();
  }
};

TEST_F(WaitingWindowTest, BorderlessStayOnTopPanelWithAHiddenSpeedLine) {
  std::unique_ptr<TfrmWaiting> w(new TfrmWaiting(nullptr));
  EXPECT_EQ(w->BorderStyle(), bsNone);
  EXPECT_EQ(w->FormStyle(), fsStayOnTop);
  EXPECT_EQ(w->Caption(), "Waiting...");
  EXPECT_EQ(w->ClientWidth(), 254 + 2 * 2);
  EXPECT_EQ(w->ClientHeight(), 52 + 2 * 2);

  controls::TstyImagePanel* panel = w->pnlWaiting();
  EXPECT_EQ(panel->Parent(), w.get());
  EXPECT_EQ(panel->BoundsRect(), Rect(2, 2, 256, 54));
  EXPECT_EQ(panel->Color(), clSkyBlue);
  EXPECT_EQ(panel->Font()->Name(), "Tahoma");
  EXPECT_EQ(panel->Font()->Size(), 8);
  EXPECT_TRUE(panel->Font()->Style().Contains(fsBold));

  TLabel* info = w->lblFTPinfo();
  EXPECT_EQ(info->Parent(), panel);
  EXPECT_EQ(info->Left(), 24);
  EXPECT_EQ(info->Top(), 32);
  EXPECT_FALSE(info->Visible());
}

TEST_F(WaitingWindowTest, PlacedAtTheBottomRightWithTheWaitingText) {
  state::IDS_WAITING_LABEL_INFO() = "Bitte warten...";
  // A desktop panel along the bottom and one along the right: the window
  // keeps clear of both.
  win::SetMonitorLayout({{Rect(0, 0, 1280, 1024), Rect(0, 0, 1240, 994)}});
  std::unique_ptr<TfrmWaiting> w(new TfrmWaiting(nullptr));
  win::SetMonitorLayout({});
  EXPECT_EQ(w->Left(), 1240 - w->Width());
  EXPECT_EQ(w->Top(), 994 - w->Height() - 50);
  EXPECT_EQ(w->pnlWaiting()->Caption(), "Bitte warten...");
  EXPECT_EQ(w->Caption(), "Waiting...") << "the window's own caption is no language text";
}

TEST_F(WaitingWindowTest, ShownPanelIsSkyBlueInsideAFrame) {
  std::unique_ptr<TfrmWaiting> w(new TfrmWaiting(nullptr));
  w->pnlWaiting()->SetCaption("");
  w->Show();
  Pump();
  w->Repaint();
  auto shot = win::CaptureWindow(w->Handle());
  ASSERT_NE(shot, nullptr);
  constexpr uint32_t kSkyBlue = 0xA6CAF0;  // as 0xRRGGBB
  EXPECT_EQ(shot->Pixel(10, 10) & 0xFFFFFF, kSkyBlue);
  EXPECT_EQ(shot->Pixel(2, 2) & 0xFFFFFF, kSkyBlue) << "the panel starts inside the two-pixel frame";
  EXPECT_NE(shot->Pixel(1, 1) & 0xFFFFFF, kSkyBlue);
}

TEST_F(WaitingWindowTest, AWindowInTheCornerKeepsItsRightEdgeThereWhileItsTextChangesItsWidth) {
  win::SetMonitorLayout({{Rect(0, 0, 1024, 768), Rect(0, 0, 1024, 768)}});
  std::unique_ptr<TfrmWaiting> w(new TfrmWaiting(nullptr));
  w->PlaceAtBottomRight(1);
  w->Show();
  Pump();
  // Every size the window passes through, as an observer of the desktop
  // would see it: never short of the screen's edge, not even for a moment.
  std::vector<int> rightEdges;
  w->OnResize = [&](TObject*) { rightEdges.push_back(w->Left() + w->Width()); };
  const int narrow = w->Width();
  w->SetStatusText("Uploading a picture with a rather long name to the server, please wait...");
  EXPECT_GT(w->Width(), narrow);
  w->SetStatusText("Done");
  EXPECT_EQ(w->Width(), narrow);
  w->OnResize = nullptr;
  win::SetMonitorLayout({});
  ASSERT_EQ(rightEdges.size(), 2u);
  for (int edge : rightEdges) EXPECT_EQ(edge, 1024);
  EXPECT_EQ(w->Left() + w->Width(), 1024);
}

// Every text the window shows fits what shows it, measured with the
// window's own canvas in that control's font: the status in the panel, the
// upload's speed line in its label, which stays inside the panel. So in
// English and in a language whose texts are longer; the window stays on the
// work area.
TEST_F(WaitingWindowTest, EveryTextFitsItsLabelInAnyLanguage) {
  const String kLongerTexts = String(VORIX_TEST_DATA) + "/pseudo.ini";
  win::SetMonitorLayout({{Rect(0, 0, 1024, 768), Rect(0, 0, 1024, 768)}});
  for (const bool longer : {false, true}) {
    SCOPED_TRACE(longer ? "longer texts" : "English");
    if (longer) {
      ASSERT_TRUE(state::LoadLanguage(kLongerTexts));
    }
    std::unique_ptr<TfrmWaiting> w(new TfrmWaiting(nullptr));
    w->AfterConstruction();
    w->PlaceAtBottomRight(3);
    w->lblFTPinfo()->SetVisible(true);
    w->Show();
    Pump();
    controls::TstyImagePanel* panel = w->pnlWaiting();
    TLabel* info = w->lblFTPinfo();
    auto measured = [&](TFont* font, String text) {
      // Both draw one line.
      std::replace_if(
          text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
      TCanvas* canvas = w->Canvas();
      canvas->Font()->Assign(font);
      return canvas->TextWidth(text);
    };
    auto onScreen = [&](const String& what) {
      EXPECT_LE(panel->Left() + panel->Width(), w->ClientWidth()) << what;
      EXPECT_GE(w->Left(), 0) << what;
      EXPECT_LE(w->Left() + w->Width(), 1024) << what;
      EXPECT_GE(w->Top(), 0) << what;
      EXPECT_LE(w->Top() + w->Height(), 768) << what;
    };
    // The longest of each kind the program shows: percentages up to 100,
    // upload speeds and times as wide as they come.
    const String statuses[] = {state::IDS_WAITING_LABEL_INFO(),
                               state::IDS_MOTIONDETECTION_SENDINGEMAIL(),
                               state::IDS_MOTIONDETECTION_AWAITINGREPLY(),
                               state::IDS_MOTIONDETECTION_CONNECTINGSERVER(),
                               "FTP:  " + state::IDS_MOTIONDETECTION_CONNECTINGSUCCESSFUL(),
                               state::IDS_MOTIONDETECTION_FTPCONNECTFAIL(),
                               "100" + state::MSG_MAIN_COMPELETEDPERCENT()};
    for (const String& status : statuses) {
      w->SetStatusText(status);
      Pump();
      EXPECT_GE(panel->Width(), measured(panel->Font(), status)) << status;
      onScreen(status);
    }
    const String speeds[] = {"2669.17 KB/s; Time remaining 0:00:00", "12345.67 KB/s; Time remaining 123:45:06",
                             "0.00 KB/s; Time remaining 999:59:59"};
    for (const String& speed : speeds) {
      w->SetSpeedText(speed);
      Pump();
      EXPECT_GE(info->Width(), measured(info->Font(), speed)) << speed;
      EXPECT_GE(info->Left(), 0) << speed;
      EXPECT_LE(info->Left() + info->Width(), panel->Width()) << speed;
      EXPECT_LE(info->Top() + info->Height(), panel->Height()) << speed;
      onScreen(speed);
    }
  }
  win::SetMonitorLayout({});
}

}  // namespace
