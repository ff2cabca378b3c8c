#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/HelpTopics.h"
#include "platform/rtl/Text.h"
#include "skins/kBitBtn.h"
#include "skins/kDialogs.h"
#include "skins/kLabel.h"
#include "skins/kSkinProvider.h"
#include "skins/tests/SkinButtonsTestUtil.h"
#include "tests/support/TempFolder.h"

using namespace skins;
using namespace skins::testutil;

namespace skin_dialogs_test {

// The message font is Tahoma 8 pt, which the font table maps to DejaVu
// Sans at 11 px. FreeType, asked directly (FT_Set_Pixel_Sizes 11, hinted
// advances), gives 359 px for the 52 letters A-Z a-z and a line height
// (size metrics) of 13 px: the dialog's base units are 6 x 13.
constexpr int kCx = 6, kCy = 13;
constexpr int kHorzMargin = 24;    // 16 * 6 / 4
constexpr int kVertMargin = 20;    // 12 * 13 / 8 = 19.5, halves away from zero
constexpr int kHorzSpacing = 15;   // 10 * 6 / 4
constexpr int kVertSpacing = 16;   // 10 * 13 / 8 = 16.25
constexpr int kButtonWidth = 75;   // 50 * 6 / 4
constexpr int kButtonHeight = 23;  // 14 * 13 / 8 = 22.75
constexpr int kButtonSpacing = 6;  // 4 * 6 / 4
// "Disk is full" in DejaVu Sans 11 px, hinted advances summed by FreeType.
constexpr int kDiskFullWidth = 57;

class SkinDialogsTest : public SkinButtonsFixture {
protected:
  std::unique_ptr<TkMessageForm> Dialog(const forms::String& caption, const forms::String& msg, forms::TMsgDlgType type,
                                        forms::TMsgDlgButtons buttons) {
    return std::unique_ptr<TkMessageForm>(CreateSkinMessageDialog(caption, msg, type, buttons));
  }
  template <class T>
  static T* Child(forms::TCustomForm& f, const char* name) {
    return dynamic_cast<T*>(f.FindComponent(name));
  }
};

TEST_F(SkinDialogsTest, LayoutFollowsTheMessageFontsBaseUnits) {
  auto d = Dialog("", "Disk is full", forms::mtError, forms::mbOKCancel);
  EXPECT_EQ(d->Caption(), "Error");
  EXPECT_EQ(d->BorderStyle(), forms::bsDialog);
  EXPECT_EQ(d->SkinProvider()->SkinData()->SkinSection(), "DIALOG");
  EXPECT_FALSE(d->SkinProvider()->MakeSkinMenu());

  auto* image = Child<forms::TImage>(*d, "Image");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->BoundsRect(), forms::Rect(kHorzMargin, kVertMargin, kHorzMargin + 32, kVertMargin + 32));

  auto* message = Child<TkLabel>(*d, "Message");
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->WordWrap());
  const int iconTextWidth = kDiskFullWidth + 32 + kHorzSpacing;
  EXPECT_EQ(message->Width(), kDiskFullWidth);
  EXPECT_EQ(message->Height(), kCy);
  EXPECT_EQ(message->Left(), iconTextWidth - kDiskFullWidth + kHorzMargin);
  EXPECT_EQ(message->Top(), kVertMargin);

  // Two buttons of the minimum width are wider than icon and text.
  const int groupWidth = 2 * kButtonWidth + kButtonSpacing;
  ASSERT_GT(groupWidth, iconTextWidth);
  EXPECT_EQ(d->ClientWidth(), groupWidth + 2 * kHorzMargin);
  EXPECT_EQ(d->ClientHeight(), 32 + kButtonHeight + kVertSpacing + 2 * kVertMargin);
  const int y = 32 + kVertMargin + kVertSpacing;
  auto* ok = Child<TkBitBtn>(*d, "OK");
  auto* cancel = Child<TkBitBtn>(*d, "Cancel");
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(ok->BoundsRect(), forms::Rect(kHorzMargin, y, kHorzMargin + kButtonWidth, y + kButtonHeight));
  const int x2 = kHorzMargin + kButtonWidth + kButtonSpacing;
  EXPECT_EQ(cancel->BoundsRect(), forms::Rect(x2, y, x2 + kButtonWidth, y + kButtonHeight));
  EXPECT_EQ(ok->ModalResult(), forms::mrOk);
  EXPECT_EQ(cancel->ModalResult(), forms::mrCancel);
  // Centred on the screen.
  EXPECT_EQ(d->Left(), forms::Screen->Width() / 2 - d->Width() / 2);
  EXPECT_EQ(d->Top(), forms::Screen->Height() / 2 - d->Height() / 2);
  (void)kCx;
}

TEST_F(SkinDialogsTest, DefaultAndCancelButtonsFollowTheChosenKinds) {
  struct Row {
    forms::TMsgDlgButtons buttons;
    const char* defaultName;  // null: none of the chosen is default
    const char* cancelName;
  };
  const Row rows[] = {
      {{forms::mbYes, forms::mbNo}, "Yes", "No"},
      {{forms::mbAbort, forms::mbIgnore}, nullptr, nullptr},
      {{forms::mbAbort, forms::mbRetry, forms::mbIgnore}, "Retry", nullptr},
      {{forms::mbOK}, "OK", "OK"},
      {forms::mbYesNoCancel, "Yes", "Cancel"},
      {{forms::mbOK, forms::mbYes, forms::mbNo}, "OK", "No"},
  };
  for (const Row& row : rows) {
    auto d = Dialog("Ask", "Go on?", forms::mtConfirmation, row.buttons);
    int defaults = 0, cancels = 0, count = 0;
    int lastRight = -1;
    for (int i = 0; i < d->ComponentCount(); ++i) {
      auto* b = dynamic_cast<TkBitBtn*>(d->Components(i));
      if (!b) continue;
      ++count;
      EXPECT_GT(b->Left(), lastRight) << b->Name();  // in the table's order
      lastRight = b->Left() + b->Width() - 1;
      if (b->Default()) {
        ++defaults;
        EXPECT_EQ(b->Name(), row.defaultName ? row.defaultName : "");
      }
      if (b->Cancel()) {
        ++cancels;
        EXPECT_EQ(b->Name(), row.cancelName ? row.cancelName : "");
      }
    }
    int chosen = 0;
    for (int k = forms::mbYes; k <= forms::mbHelp; ++k)
      chosen += row.buttons.Contains(static_cast<forms::TMsgDlgBtn>(k));
    EXPECT_EQ(count, chosen);
    EXPECT_EQ(defaults, row.defaultName ? 1 : 0);
    EXPECT_EQ(cancels, row.cancelName ? 1 : 0);
    EXPECT_EQ(d->Caption(), "Ask");
  }
}

TEST_F(SkinDialogsTest, CustomTypeHasNoIconAndTheApplicationsTitleAndLongTextWraps) {
  forms::Application->SetTitle("Vorix");
  forms::String longText;
  for (int i = 0; i < 80; ++i) longText += "word ";
  auto d = Dialog("", longText, forms::mtCustom, {forms::mbOK});
  EXPECT_EQ(d->Caption(), "Vorix");
  EXPECT_EQ(Child<forms::TImage>(*d, "Image"), nullptr);
  auto* message = Child<TkLabel>(*d, "Message");
  ASSERT_NE(message, nullptr);
  EXPECT_LE(message->Width(), forms::Screen->Width() / 2);
  EXPECT_GT(message->Width(), forms::Screen->Width() / 2 - 40);
  EXPECT_GT(message->Height(), 2 * kCy);
  EXPECT_EQ(message->Height() % kCy, 0);
  EXPECT_EQ(message->Left(), kHorzMargin);
  EXPECT_EQ(d->ClientWidth(), message->Width() + 2 * kHorzMargin);
  EXPECT_EQ(d->ClientHeight(), message->Height() + kButtonHeight + kVertSpacing + 2 * kVertMargin);
}

// A program reading right to left gets the dialog mirrored: icon and
// message change sides, the message stands at its right edge and reads
// right to left (its first word, Latin, at the right end), while the
// buttons keep their order.
TEST_F(SkinDialogsTest, RightToLeftMirrorsIconAndMessageAndReadsTheMessageRightToLeft) {
  const forms::String message = "DV \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd";
  const forms::TMsgDlgButtons buttons{forms::mbYes, forms::mbNo, forms::mbCancel};
  auto ltr = Dialog("", message, forms::mtWarning, buttons);
  forms::Application->SetBiDiMode(forms::bdRightToLeft);
  auto rtl = Dialog("", message, forms::mtWarning, buttons);
  EXPECT_EQ(ltr->BiDiMode(), forms::bdLeftToRight);
  EXPECT_EQ(rtl->BiDiMode(), forms::bdRightToLeft);
  ASSERT_EQ(rtl->ClientWidth(), ltr->ClientWidth());
  ASSERT_EQ(rtl->ClientHeight(), ltr->ClientHeight());
  const int w = rtl->ClientWidth();
  auto* image = Child<forms::TImage>(*rtl, "Image");
  auto* label = Child<TkLabel>(*rtl, "Message");
  ASSERT_TRUE(image && label);
  EXPECT_EQ(image->BoundsRect(), formstest::Mirrored(Child<forms::TImage>(*ltr, "Image")->BoundsRect(), w));
  EXPECT_EQ(label->BoundsRect(), formstest::Mirrored(Child<TkLabel>(*ltr, "Message")->BoundsRect(), w));
  EXPECT_GT(image->Left(), label->Left() + label->Width()) << "the icon stands right of the message";
  for (const char* name : {"Yes", "No", "Cancel"})
    EXPECT_EQ(Child<TkBitBtn>(*rtl, name)->BoundsRect(), Child<TkBitBtn>(*ltr, name)->BoundsRect()) << name;

  // Drawn as DrawText draws it right-aligned in right-to-left reading
  // order, which shows otherwise than left-to-right reading.
  ltr.reset();
  rtl->Show();
  Pump();
  formstest::ExpectDrawnRightToLeft(label, label->Font()->Handle(), rtl::AnsiToWide(message),
                                    forms::ColorToRGB(rtl->Color()));
}

class AnswerWith : public forms::TDialogPresenter {
public:
  explicit AnswerWith(const char* button) : button_(button) {}
  int ShowDialog(forms::TCustomForm* dialog) override {
    shown = dynamic_cast<TkMessageForm*>(dialog);
    position = dialog->Position();
    left = dialog->Left();
    top = dialog->Top();
    helpContext = shown ? shown->HelpContext() : -1;
    auto* b = dynamic_cast<TkBitBtn*>(dialog->FindComponent(button_));
    if (!b) return forms::mrNone;
    b->Click();
    return dialog->ModalResult();
  }
  TkMessageForm* shown = nullptr;
  forms::TPosition position{};
  int left = 0, top = 0, helpContext = 0;

private:
  const char* button_;
};

TEST_F(SkinDialogsTest, ShownDialogAnswersTheClickedButtonAndPlacesItself) {
  {
    AnswerWith answer("No");
    forms::ScopedDialogPresenter scope(&answer);
    EXPECT_EQ(SkinMessageDlg("Save?", forms::mtConfirmation, forms::mbYesNoCancel, 7), forms::mrNo);
    EXPECT_NE(answer.shown, nullptr);
    EXPECT_EQ(answer.position, forms::poScreenCenter);
    EXPECT_EQ(answer.helpContext, 7);
  }
  {
    AnswerWith answer("Retry");
    forms::ScopedDialogPresenter scope(&answer);
    EXPECT_EQ(SkinMessageDlgPosHelp("", "Again?", forms::mtWarning, forms::mbAbortRetryIgnore, 0, 40, -1, ""),
              forms::mrRetry);
    EXPECT_EQ(answer.left, 40);
    EXPECT_NE(answer.position, forms::poScreenCenter);
  }
  {
    AnswerWith answer("OK");
    forms::ScopedDialogPresenter scope(&answer);
    ShowError("Broken skin");
    ASSERT_NE(answer.shown, nullptr);
  }
}

// Help shows the topic of the dialog's context from the dialog's own help
// file while the dialog is the active form, and leaves it open.
TEST_F(SkinDialogsTest, HelpShowsTheDialogsContextInItsHelpFile) {
  testsupport::TempFolder folder("vorix-skindialog-help");
  const std::string page = folder / "manual.html";
  std::ofstream(page) << "<h2 id=\"skins\" data-help-context=\"42\">Skins</h2>";
  std::vector<forms::String> opened;
  forms::SetHelpViewer([&](const forms::String& url) { opened.push_back(url); });
  class ClickHelp : public forms::TDialogPresenter {
  public:
    int ShowDialog(forms::TCustomForm* dialog) override {
      dialog->OnActivate = [this, dialog](forms::TObject*) {
        dynamic_cast<TkBitBtn*>(dialog->FindComponent("Help"))->Click();
        stayedOpen = dialog->ModalResult() == forms::mrNone;
        dialog->SetModalResult(forms::mrOk);
      };
      return dialog->ShowModal();
    }
    bool stayedOpen = false;
  } answer;
  forms::ScopedDialogPresenter scope(&answer);
  EXPECT_EQ(SkinMessageDlgPosHelp("", "Help?", forms::mtInformation, {forms::mbOK, forms::mbHelp}, 42, -1, -1, page),
            forms::mrOk);
  forms::SetHelpViewer(nullptr);
  EXPECT_TRUE(answer.stayedOpen);
  EXPECT_EQ(opened, (std::vector<forms::String>{forms::HelpPageUrl(page, "skins")}));
}

}  // namespace skin_dialogs_test
