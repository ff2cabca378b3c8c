/*
 * Checks the file dialogs in two ways: with a presenter that feeds scripted choices to the dialog,
 * and with the modal window itself, driven by injected keys. The scripted tests install the
 * presenter for their scope and call Execute, which hands over to Present and so to Accept, where
 * names, extensions and options are judged. The window tests install none and act from the
 * application's idle handler, because Execute does not return until the dialog closes. Both work
 * on a small folder tree made anew for each test.
 */
#include "platform/forms/FileDialogs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Display.h"
#include "tests/support/TempFolder.h"

using namespace forms;
using formstest::FormsFixture;
using formstest::RecordingPresenter;

namespace {

namespace fs = std::filesystem;

// Answers the dialog with typed choices in turn, as a user pressing OK
// again after each refusal; runs out as a user pressing Cancel.
struct ScriptedPresenter : TFileDialogPresenter {
  struct Choice {
    String typed;
    int filterIndex;
  };
  // Returns true at the first choice the dialog accepts, leaving the later ones untried, and false
  // when the list runs out. The list is not used up, so a second Execute offers the same choices
  // again.
  bool Present(TOpenDialog& dialog) override {
    title = dialog.DisplayTitle();
    for (const auto& c : choices) {
      ++tries;
      if (dialog.Accept(folder, c.typed, c.filterIndex)) return true;
    }
    return false;
  }
  String folder;
  std::vector<Choice> choices;
  // Counts over all calls of Present; a test that runs several dialogs resets it itself.
  int tries = 0;
  // The title the dialog gave when last presented.
  String title;
};

class FileDialogsTest : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    dir = temp_.Path();
    fs::create_directory(dir + "/sub");
    // One name without an extension, one outside the text filter and one in a subfolder: the
    // filters, the default extension and the change of folder each have something to work on.
    for (const char* f : {"a.txt", "b.txt", "c.log", "plain", "sub/d.txt"}) std::ofstream(dir + "/" + f) << "x";
    script.folder = dir;
  }
  void TearDown() override { FormsFixture::TearDown(); }
  testsupport::TempFolder temp_{"vorix-filedlg"};
  std::string dir;
  ScriptedPresenter script;
  RecordingPresenter boxes;
};

TEST_F(FileDialogsTest, FilterPairsAndMasks) {
  // Three pairs are written but the last has no masks. The masks are kept as typed, with their
  // space and capitals, so it is the matching that has to cope with both.
  const auto f = ParseFileFilter("Text (*.txt)|*.txt|Pictures|*.png; *.JPG|Broken|");
  ASSERT_EQ(f.size(), 2u) << "a description without masks is dropped";
  EXPECT_EQ(f[0].Description, "Text (*.txt)");
  EXPECT_EQ(f[1].Masks, "*.png; *.JPG");
  EXPECT_TRUE(MatchesFileFilter("x.jpg", f[1].Masks)) << "letters match ignoring case, spaces around ';' too";
  EXPECT_TRUE(MatchesFileFilter("y.png", f[1].Masks));
  EXPECT_FALSE(MatchesFileFilter("y.png.txt", f[1].Masks));
  // The mask for all files also takes a name without a dot.
  EXPECT_TRUE(MatchesFileFilter("anything", "*.*"));
  EXPECT_TRUE(ParseFileFilter("").empty());
}

// Filter indexes count from 1. A type with a definite mask gives its extension ahead of the
// default, so "new" under *.txt becomes new.txt although the default is bmp; under *.* the default
// is used, with or without its dot. An empty default adds nothing even under *.txt. A name with an
// extension keeps it, and a path leading out of the folder and back comes out in its plain form.
TEST_F(FileDialogsTest, NamesGetTheExtensionOfTheTypeOrTheDefault) {
  struct Case {
    bool save;
    const char* filter;
    int index;
    const char* defaultExt;
    std::string typed;
    std::string expected;  // relative to the folder
  } cases[] = {
      {true, "Text|*.txt|All|*.*", 1, "bmp", "new", "new.txt"},
      {true, "Text|*.txt|All|*.*", 2, "bmp", "new", "new.bmp"},
      {true, "Text|*.txt|All|*.*", 2, ".bmp", "new", "new.bmp"},
      {true, "Pics|*.png;*.jpg", 1, "png", "new", "new.png"},
      {true, "Text|*.txt", 1, "", "new", "new"},
      {true, "Text|*.txt", 1, "bmp", "new.log", "new.log"},
      {true, "Text|*.txt", 1, "bmp", "sub/new", "sub/new.txt"},
      {true, "Text|*.txt", 1, "txt", "plain", "plain.txt"},
      {false, "Text|*.txt", 1, "txt", "plain", "plain"},  // opening an existing file as typed
      {false, "Text|*.txt", 1, "txt", "a", "a.txt"},
      {false, "Text|*.txt", 1, "txt", "../" + fs::path(dir).filename().string() + "/b", "b.txt"},
  };
  ScopedFileDialogPresenter scoped(&script);
  for (const auto& c : cases) {
    // Saving and opening differ for "plain", which exists: saving adds the extension all the same,
    // opening takes the file as it is.
    std::unique_ptr<TOpenDialog> d(c.save ? new TSaveDialog(nullptr) : new TOpenDialog(nullptr));
    d->SetFilter(c.filter);
    d->SetDefaultExt(c.defaultExt);
    script.choices = {{c.typed, c.index}};
    ASSERT_TRUE(d->Execute()) << c.typed;
    EXPECT_EQ(d->FileName(), dir + "/" + c.expected) << c.filter << " " << c.index << " " << c.typed;
    EXPECT_EQ(d->FilterIndex(), c.index);
  }
}

TEST_F(FileDialogsTest, OptionsRefuseChoicesUntilOneFits) {
  ScopedFileDialogPresenter scoped(&script);
  ScopedMessageBoxPresenter scopedBoxes(&boxes);
  TOpenDialog open(nullptr);
  open.SetOptions({ofFileMustExist, ofPathMustExist});
  open.SetTitle("Pick");
  // The first fails for its file, the second for its folder, the third exists: three tries and two
  // messages.
  script.choices = {{"missing.txt", 1}, {"nosuch/x.txt", 1}, {"c.log", 1}};
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(script.tries, 3);
  EXPECT_EQ(open.FileName(), dir + "/c.log");
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_NE(boxes.boxes[0].text.find("File not found"), std::string::npos);
  EXPECT_NE(boxes.boxes[1].text.find("Path does not exist"), std::string::npos);
  EXPECT_EQ(boxes.boxes[0].caption, "Pick");

  // Saving over a file asks; No keeps the dialog open.
  TSaveDialog save(nullptr);
  save.SetOptions({ofOverwritePrompt});
  // A name set beforehand shows whether a refused dialog overwrites it.
  save.SetFileName("/kept");
  boxes.boxes.clear();
  // With the only choice refused, the script runs out and Execute fails as if cancelled.
  boxes.answer = IDNO;
  script.tries = 0;
  script.choices = {{"a.txt", 1}};
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName(), "/kept") << "a refused dialog leaves the name alone";
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The flags may carry more than the buttons, an icon for instance, so only the button type is
  // compared.
  EXPECT_EQ(boxes.boxes[0].flags & MB_TYPEMASK, static_cast<win::UINT>(MB_YESNO));
  boxes.answer = IDYES;
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), dir + "/a.txt");
  // No title was set on this dialog, so it shows its default.
  EXPECT_EQ(script.title, "Save As");
  boxes.boxes.clear();
  script.choices = {{"fresh.txt", 1}};
  EXPECT_TRUE(save.Execute());
  EXPECT_TRUE(boxes.boxes.empty()) << "a new name needs no question";
  // Without the overwrite option the existing a.txt is accepted with no question.
  save.SetOptions({});
  script.choices = {{"a.txt", 1}};
  EXPECT_TRUE(save.Execute());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FileDialogsTest, MultiSelectGivesEveryFile) {
  ScopedFileDialogPresenter scoped(&script);
  TOpenDialog open(nullptr);
  open.SetOptions({ofAllowMultiSelect, ofFileMustExist});
  // Several names are typed in quotes with spaces between. They come back in the order typed, not
  // sorted, and FileName is the first of them.
  script.choices = {{"\"b.txt\" \"a.txt\"", 2}};
  ASSERT_TRUE(open.Execute());
  ASSERT_EQ(open.Files()->Count(), 2);
  EXPECT_EQ(open.Files()->Get(0), dir + "/b.txt");
  EXPECT_EQ(open.Files()->Get(1), dir + "/a.txt");
  EXPECT_EQ(open.FileName(), dir + "/b.txt");
  open.SetOptions({ofFileMustExist});
  script.choices = {{"\"a.txt\"", 1}};
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.Files()->Count(), 1) << "one quoted name without multi-select is just a name";
  EXPECT_EQ(open.FileName(), dir + "/a.txt");
}

// Gives an empty list when the form has no list box of that name, so a renamed control shows up as
// a failed comparison, not as a crash.
std::vector<std::string> ItemsOf(TCustomForm* form, const char* name) {
  auto* list = dynamic_cast<TListBox*>(form->FindComponent(name));
  std::vector<std::string> out;
  if (!list) return out;
  for (int i = 0; i < list->Items()->Count(); ++i) out.push_back(list->Items()->Get(i));
  return out;
}

// Sends key presses, not characters. Letters and digits have their upper-case ASCII code as key
// code, and with no Shift held they arrive in lower case: "NEW" is typed as new. Of the
// punctuation only '/' is translated; a '.' would be sent as 0x2E, which is the Delete key.
void Type(const char* text) {
  for (const char* p = text; *p; ++p)
    win::InjectKeyPress(*p == '/' ? 0xBF : static_cast<win::UINT>(std::toupper(static_cast<unsigned char>(*p))));
}

TEST_F(FileDialogsTest, ModalWindowDrivenByKeys) {
  TSaveDialog save(nullptr);
  save.SetFilter("Text|*.txt|All|*.*");
  save.SetDefaultExt("dat");
  save.SetInitialDir(dir);
  save.SetTitle("Save capture");
  int step = 0;
  std::vector<std::string> files0, folders0, files1;
  std::string caption, folderShown;
  // Called from the message loop inside Execute. Each call with a visible dialog does one step,
  // and the keys it injects are handled before the next.
  Application->OnIdle = [&](TObject*, bool& done) {
    // Asks for further idle calls; otherwise the loop could wait for a message and the next step
    // would not come.
    done = false;
    TCustomForm* dialog = Screen->ActiveForm();
    // Idle calls also come before the dialog is up, and these must not use up a step.
    if (!dialog || !dialog->Visible()) return;
    if (step == 0) {
      caption = dialog->Caption();
      files0 = ItemsOf(dialog, "Files");
      folders0 = ItemsOf(dialog, "Folders");
      EXPECT_TRUE(win::SaveWindowPng(dialog->Handle(), ::testing::TempDir() + "filedialog_sheet.png"));
      Type("SUB");
      win::InjectKeyPress(win::VK_RETURN);  // a folder's name opens it
    } else if (step == 1) {
      folderShown = dynamic_cast<TLabel*>(dialog->FindComponent("FolderLabel"))->Caption();
      files1 = ItemsOf(dialog, "Files");
      Type("NEW");
      win::InjectKeyPress(win::VK_RETURN);
    }
    ++step;
  };
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(caption, "Save capture");
  // The text filter hides c.log and plain.
  EXPECT_EQ(files0, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(folders0, (std::vector<std::string>{"..", "sub"}));
  EXPECT_EQ(folderShown, dir + "/sub");
  EXPECT_EQ(files1, (std::vector<std::string>{"d.txt"}));
  // The name joins the folder opened by keys, and the extension comes from the text filter, not
  // from the default "dat".
  EXPECT_EQ(save.FileName(), dir + "/sub/new.txt");
  EXPECT_EQ(save.FilterIndex(), 1);

  // Esc cancels and leaves everything as it was.
  step = 0;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    TCustomForm* dialog = Screen->ActiveForm();
    // The step is counted only once the dialog is visible, as the tests before it end the
    // condition early; the keys are therefore sent a single time.
    if (!dialog || !dialog->Visible() || step++ > 0) return;
    Type("OTHER");
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName(), dir + "/sub/new.txt");
}

TEST_F(FileDialogsTest, ModalWindowPicksSeveralFilesFromItsList) {
  TOpenDialog open(nullptr);
  open.SetFilter("All|*.*");
  open.SetInitialDir(dir);
  open.SetOptions({ofAllowMultiSelect, ofFileMustExist});
  bool acted = false;
  String typed;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    TCustomForm* dialog = Screen->ActiveForm();
    if (!dialog || !dialog->Visible() || acted) return;
    acted = true;
    // The controls are looked up by their component names, so these tests depend on the names the
    // dialog gives them.
    auto* files = dynamic_cast<TListBox*>(dialog->FindComponent("Files"));
    ASSERT_TRUE(files->MultiSelect());
    files->SetSelected(files->Items()->IndexOf("b.txt"), true);
    files->SetSelected(files->Items()->IndexOf("plain"), true);
    files->OnClick(files);  // as the list tells a pick by the user
    // Read before Enter is injected, while the dialog is still open.
    typed = dynamic_cast<TEdit*>(dialog->FindComponent("FileName"))->Text();
    win::InjectKeyPress(win::VK_RETURN);
  };
  ASSERT_TRUE(open.Execute());
  // The picks are written in the quoted form that the dialog also accepts when typed, so Enter
  // takes the same path as for a typed name.
  EXPECT_EQ(typed, "\"b.txt\" \"plain\"");
  ASSERT_EQ(open.Files()->Count(), 2);
  EXPECT_EQ(open.Files()->Get(1), dir + "/plain");
}

}  // namespace
