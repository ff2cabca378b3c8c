#include <gtest/gtest.h>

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

}  // namespace
