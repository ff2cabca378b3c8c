// The save-parameters dialog: which pages show for each mask and mode, how
// typed values and coupled lists settle, what OK and Apply write, and that
// the sizes it shows are those of the files the same parameters give.
#include "imaging/views/iopreviews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <filesystem>
#include <string>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/ikwords.h"
#include "imaging/views/imgkitview.h"
#include "platform/forms/ColorDialog.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "tests/support/TempFolder.h"

namespace imaging {
namespace {

using namespace forms;

// Runs the save-parameters dialog against a component whose picture and parameters the test owns.
// A test opens the dialog with Open, works its controls directly, reads pending values from
// Working(), and after Button1Click finds the accepted ones in io.Params().
class PreviewsDialog : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    folder_ = temp_.Slashed();
    TIKBitmap* b = io.IKBitmap();
    b->Allocate(64, 48, ikRGB24);
    // The gradient stays within a byte for red (63 * 4 = 252) and green (47 * 5 = 235); blue wraps
    // by the mask. That gives far more than 256 colours, so palette and black-and-white choices
    // really have to reduce the picture.
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) b->SetPixelRGB24(x, y, CreateRGB(x * 4, y * 5, (x * y) & 255));
  }
  void TearDown() override {
    // ImgKit1 shows io's own bitmap, so it is detached before the dialog goes. A test that has
    // already deleted its dialog leaves the pointer null, and then nothing is done here.
    if (dialog) dialog->ImgKit1->SetExternalIKBitmap(nullptr);
    delete dialog;
    dialog = nullptr;
    FormsFixture::TearDown();
  }
  // The dialog as the component's parameters call fills it, shown without
  // a modal loop so the test can work it.
  void Open(int32_t fileType, uint16_t mask, bool simplified, bool lock = false) {
    // The type has to be set before SelectPages, whose choice of pages depends on it as well as on
    // the mask.
    io.Params().FileType = fileType;
    dialog = new TfIOPreviews(nullptr);
    dialog->Params = &io.Params();
    dialog->Simplified = simplified;
    dialog->DefaultLockPreview = lock;
    dialog->ImgKit1->SetExternalIKBitmap(io.IKBitmap());
    dialog->ImgKit2->ClearImage();
    // A failed assertion returns from Open only, before the dialog is shown; the pointer is
    // already set, so TearDown still deletes the dialog.
    ASSERT_TRUE(dialog->SelectPages(mask));
    dialog->Show();
    Pump();
    // Showing the form may not have activated it by now. The activation step is then called by
    // hand, and the check keeps it from running twice.
    if (!dialog->Activated()) dialog->FormActivate();
  }
  // Captions of the visible pages in page order, the active one marked with a star: with PNG and
  // TGA visible and PNG active the result is {"PNG*", "TGA"}.
  std::vector<std::string> ShownTabs() {
    std::vector<std::string> tabs;
    for (int i = 0; i < dialog->PageControl1->PageCount(); ++i) {
      TTabSheet* page = dialog->PageControl1->Pages(i);
      if (page->TabVisible()) tabs.push_back(page->Caption() + (page == dialog->PageControl1->ActivePage() ? "*" : ""));
    }
    return tabs;
  }
  // The user picks another page.
  void ChoosePage(TTabSheet* page) {
    // The order matters: PageControl1Changing has to run while the page being left is still the
    // active one, and PageControl1Change once the new one is.
    dialog->PageControl1Changing();
    dialog->PageControl1->SetActivePage(page);
    dialog->PageControl1Change();
  }
  // The user picks a list entry (which the list reports).
  static void Choose(TComboBox* list, int index) {
    // The handler is called directly, so the dialog's reaction, coupled lists included, is
    // finished when Choose returns. A list without a handler just takes the index.
    list->SetItemIndex(index);
    if (list->OnChange) list->OnChange(list);
  }
  // Reads the number before the first space, so "9216 bytes" gives 9216. A caption that does not
  // start with a number, an empty one included, makes stoll throw and fails the test.
  int64_t Bytes(const std::string& label) { return std::stoll(label.substr(0, label.find(' '))); }

  // Lives for the whole test, so parameters accepted in one dialog are the starting values of the
  // next one opened in the same test.
  TImgKitIO io{nullptr};
  // Open overwrites this pointer without freeing, so a test that opens a second dialog deletes the
  // first one itself.
  TfIOPreviews* dialog = nullptr;
  testsupport::TempFolder temp_{"vorix-previews"};
  std::string folder_;
};

TEST_F(PreviewsDialog, PagesFollowTheMaskTheFormatAndTheMode) {
  struct Case {
    int32_t fileType;
    uint16_t mask;
    bool simplified;
    std::vector<std::string> tabs;
  };
  // The star is on GIF because both cases that use this list open with ioGIF: showing every page
  // still activates the format's own.
  const std::vector<std::string> all = {"JPEG", "TIFF", "GIF*", "BMP", "PCX", "PNG", "TGA", "JPEG2000"};
  // Mask 1 brings up every page, 2 the page of the file type, and the pp flags add pages by
  // format. With ioBMP and only ppPNG and ppTGA the format's own page is not among those shown, so
  // the first visible one, PNG, becomes active.
  const Case cases[] = {
      {ioGIF, 2, false, {"GIF*"}},
      {ioGIF, 2, true, {"GIF*"}},
      {ioGIF, 1, false, all},
      {ioGIF, 1, true, all},
      {ioBMP, ppPNG | ppTGA, false, {"PNG*", "TGA"}},
      {ioJ2K, 2, true, {"JPEG2000*"}},
      {ioTIFF, 2 | ppJPEG, false, {"JPEG", "TIFF*"}},
  };
  for (const Case& c : cases) {
    Open(c.fileType, c.mask, c.simplified);
    EXPECT_EQ(ShownTabs(), c.tabs) << c.fileType << " " << c.mask << " " << c.simplified;
    // The short pages in the simplified mode, the full ones otherwise.
    if (c.fileType == ioGIF) {
      EXPECT_EQ(dialog->PageControl1->ActivePage(), c.simplified ? dialog->TabSheetGIF2 : dialog->TabSheetGIF1);
    }
    dialog->ImgKit1->SetExternalIKBitmap(nullptr);
    delete dialog;
    dialog = nullptr;
  }
  // Only the own page asked for, and the format has none.
  TfIOPreviews lone(nullptr);
  io.Params().FileType = ioWMF;
  lone.Params = &io.Params();
  EXPECT_FALSE(lone.SelectPages(2));
}

TEST_F(PreviewsDialog, TypedQualityMovesTheBarAndTextThatIsNoNumberCountsAsFifty) {
  io.Params().JpegQuality = 80;
  Open(ioJPEG, 2, false);
  EXPECT_EQ(dialog->Edit22->Text(), "80");
  EXPECT_EQ(dialog->TrackBar13->Position(), 80);
  // Setting the text is enough to trigger the dialog's reaction; no handler is called here as
  // Choose does for lists. The value, the bar and the text itself must all settle on 50.
  dialog->Edit22->SetText("abc");
  EXPECT_EQ(dialog->Working().JpegQuality, 50);
  EXPECT_EQ(dialog->TrackBar13->Position(), 50);
  EXPECT_EQ(dialog->Edit22->Text(), "50");
  EXPECT_TRUE(dialog->Button4->Enabled());
  dialog->Edit22->SetText("150");
  EXPECT_EQ(dialog->Working().JpegQuality, 100) << "the bar holds 0..100";
  dialog->Edit22->SetText("35");
  // Up to here the edits were checked in Working() only; the click writes them to the component,
  // where 35 replaces the 80 set at the start.
  dialog->Button1Click();
  EXPECT_EQ(io.Params().JpegQuality, 35);
  EXPECT_EQ(io.Params().FileType, ioJPEG);
  EXPECT_EQ(dialog->ModalResult(), mrOk);

  // The short page and the JPEG 2000 rate read their texts the same way.
  delete dialog;
  dialog = nullptr;
  Open(ioJPEG, 2, true);
  dialog->Edit16->SetText("x1");
  EXPECT_EQ(dialog->Working().JpegQuality, 50);
  delete dialog;
  dialog = nullptr;
  // The edit shows the rate in thousandths, so 0.25 appears as 250. Text that is no number falls
  // back to a rate of 1.0 here, not to the 50 used for quality.
  io.Params().J2kRate = 0.25;
  Open(ioJP2, 2, false);
  EXPECT_EQ(dialog->Edit15->Text(), "250");
  dialog->Edit15->SetText("rate");
  EXPECT_DOUBLE_EQ(dialog->Working().J2000Rate, 1.0);
}

TEST_F(PreviewsDialog, TiffColoursAndPhotometricFollowEachOther) {
  Open(ioTIFF, 2, false);
  // The two lists are coupled in both directions: the one just chosen keeps its entry and the
  // other moves to an entry that fits. Each step below starts from the state the previous one
  // left.
  Choose(dialog->ComboBox4, 1);  // "16"
  EXPECT_EQ(dialog->ComboBox3->ItemIndex(), 3) << "RGBPALETTE";
  Choose(dialog->ComboBox3, 2);  // RGB
  EXPECT_EQ(dialog->ComboBox4->ItemIndex(), 4) << "16M";
  Choose(dialog->ComboBox3, 5);  // CMYK
  EXPECT_EQ(dialog->Working().SamplesPerPixel, 4);
  // Coming from CMYK with four samples, 256 colours need a palette image, so the photometric list
  // drops to entry 3 and the samples to one.
  Choose(dialog->ComboBox4, 2);  // 256
  EXPECT_EQ(dialog->ComboBox3->ItemIndex(), 3) << "256 colours lower CMYK to RGBPALETTE";
  EXPECT_EQ(dialog->Working().SamplesPerPixel, 1);
  Choose(dialog->ComboBox4, 0);  // B/W
  EXPECT_EQ(dialog->ComboBox3->ItemIndex(), 1) << "BLACKISZERO";
  Choose(dialog->ComboBox2, 4);  // G4FAX
  // Text that is no number counts as image index 0, which is checked after the click.
  dialog->Edit1->SetText("two");
  dialog->Edit4->SetText("Scan");
  dialog->Button1Click();
  EXPECT_EQ(io.Params().FileType, ioTIFF);
  EXPECT_EQ(io.Params().TiffCompression, 4);
  EXPECT_EQ(io.Params().TiffPhotometric, 1);
  EXPECT_EQ(io.Params().BitsPerSample, 1);
  EXPECT_EQ(io.Params().SamplesPerPixel, 1);
  EXPECT_EQ(io.Params().TiffImageIndex, 0);
  EXPECT_EQ(io.Params().TiffDocumentName, "Scan");
}

TEST_F(PreviewsDialog, ShortTiffPageKeepsCompressionAndColoursCompatible) {
  Open(ioTIFF, 2, true);
  // Group 4 fax coding holds bilevel images only, so choosing it forces two colours. Choosing 256
  // colours afterwards wins in turn and gives up the compression, leaving 8 bits per sample.
  Choose(dialog->ComboBox16, 4);  // G4FAX
  EXPECT_EQ(dialog->ComboBox17->ItemIndex(), 0) << "2 colours";
  Choose(dialog->ComboBox17, 2);  // 256
  EXPECT_EQ(dialog->ComboBox16->ItemIndex(), 0) << "UNCOMPRESSED";
  EXPECT_EQ(dialog->Working().BitsPerSample, 8);
}

TEST_F(PreviewsDialog, OkOnJpeg2000GrayStoresOneSampleAndTheCodeStreamType) {
  Open(ioJP2, 2, false);
  Choose(dialog->ComboBox15, 0);
  dialog->Button1Click();
  // The dialog was opened for ioJP2, yet accepting the page stores ioJ2K; the gray entry also
  // brings one 8-bit sample and colour space 0.
  EXPECT_EQ(io.Params().FileType, ioJ2K);
  EXPECT_EQ(io.Params().SamplesPerPixel, 1);
  EXPECT_EQ(io.Params().BitsPerSample, 8);
  EXPECT_EQ(io.Params().J2kColorSpace, 0);
}

TEST_F(PreviewsDialog, LockPreviewRunsThePreviewAndDisablesThePreviewButton) {
  Open(ioPNG, 2, false);
  ASSERT_TRUE(dialog->Button3->Enabled());
  // Emptied first, so that any text found after the lock is set must come from a preview the lock
  // itself started.
  dialog->CompressedSizeLabel(dialog->TabSheetPNG1)->SetCaption("");
  dialog->chkLockPreview->SetChecked(true);
  EXPECT_FALSE(dialog->Button3->Enabled());
  EXPECT_FALSE(dialog->CompressedSizeLabel(dialog->TabSheetPNG1)->Caption().empty());
  // With the lock on every change of the image's values previews at once.
  Choose(dialog->ComboBox10, 0);  // B/W
  // The black-and-white result still carries a 256-entry palette, so its length says nothing about
  // the colours in use. The loop therefore counts the distinct indices among the pixels and allows
  // two at most.
  EXPECT_EQ(dialog->ImgKit2->ViewBitmap()->PaletteLength(), 256);
  int colours = 0;
  TIKBitmap* r = dialog->ImgKit2->ViewBitmap();
  std::vector<bool> seen(256);
  for (int32_t y = 0; y < r->Height(); ++y)
    for (int32_t x = 0; x < r->Width(); ++x)
      if (!seen[r->GetPixelByte(x, y)]) seen[r->GetPixelByte(x, y)] = true, ++colours;
  EXPECT_LE(colours, 2);
}

// What the dialog shows as compressed size is what a save with the values
// it writes produces; the saved file reads back in ImageMagick with them.
TEST_F(PreviewsDialog, ShownSizesAreThoseOfTheSavedFiles) {
  // Mask 1 shows all pages, which the later switch to the JPEG page in the same dialog relies on.
  Open(ioTIFF, 1, false);
  Choose(dialog->ComboBox2, 5);  // LZW (installed at start-up)
  Choose(dialog->ComboBox4, 2);  // 256
  dialog->RunPreview();
  const int64_t shown = Bytes(dialog->CompressedSizeLabel(dialog->TabSheetTIFF1)->Caption());
  // The original size is that of the 24-bit source, 64 * 3 * 48 = 9216 bytes, whatever colours are
  // chosen for the file.
  EXPECT_EQ(dialog->OriginalSizeLabel(dialog->TabSheetTIFF1)->Caption(), std::to_string(64 * 3 * 48) + " bytes");
  // The save below works from the component's parameters, so the dialog's values have to be
  // written there first; otherwise the two sizes would come from different settings.
  dialog->Button1Click();
  const std::string tif = folder_ + "saved.tif";
  io.SaveToFileTIFF(tif);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(tif)), shown);
  char line[256] = {};
  FILE* p = ::popen(("identify -format '%C %w %h %[tiff:photometric]' " + tif + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  // Null when identify printed nothing, for instance because it is not installed. The result is
  // kept and asserted only after pclose, so the pipe is closed in either case.
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  ASSERT_TRUE(got);
  EXPECT_STREQ(line, "LZW 64 48 palette");

  ChoosePage(dialog->TabSheetJPEG1);
  // The fallback to 50 is carried through to the file: identify must report quality 50 for the
  // saved JPEG below.
  dialog->Edit22->SetText("abc");
  dialog->RunPreview();
  const int64_t jpegShown = Bytes(dialog->CompressedSizeLabel(dialog->TabSheetJPEG1)->Caption());
  dialog->Button1Click();
  const std::string jpg = folder_ + "saved.jpg";
  io.SaveToFileJPEG(jpg);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(jpg)), jpegShown);
  p = ::popen(("identify -format '%Q %w' " + jpg + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  const bool gotJpeg = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  ASSERT_TRUE(gotJpeg);
  EXPECT_STREQ(line, "50 64");
  // The result view shows the decoded JPEG.
  EXPECT_EQ(dialog->ImgKit2->ViewBitmap()->Width(), 64);
}

// A black-and-white preview is what the saved file holds: black and white
// by the dither method, not two colours a quantizer picked; on every page
// offering B/W (BMP included, whose writer once threw there).
TEST_F(PreviewsDialog, BlackAndWhitePreviewsShowTheSavedFilesPixels) {
  struct Page {
    int32_t fileType;
    const char* extension;
    // A pointer to member, since the table is built before any dialog exists and is applied to a
    // new dialog on each pass.
    TComboBox* TfIOPreviews::*colours;
    // {in} to {out}.png; ImageMagick shows a 1-bit PCX inverted, against
    // its palette, so netpbm reads that one.
    const char* decode;
  };
  const Page pages[] = {{ioBMP, "bmp", &TfIOPreviews::ComboBox7, "convert {in} PNG24:{out}"},
                        {ioPCX, "pcx", &TfIOPreviews::ComboBox9, "pcxtoppm {in} | pnmtopng > {out}"},
                        {ioPNG, "png", &TfIOPreviews::ComboBox10, "convert {in} PNG24:{out}"},
                        {ioTGA, "tga", &TfIOPreviews::ComboBox14, "convert {in} PNG24:{out}"},
                        {ioGIF, "gif", &TfIOPreviews::ComboBox5, "convert {in} PNG24:{out}"}};
  for (const Page& page : pages) {
    for (const uint8_t dither : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << page.extension << ", dither method " << int{dither});
      Open(page.fileType, 2, false);
      // The preview dithers by the dialog's method and the save by the component's default, so
      // both get the same value; the pixel comparison below would otherwise compare two different
      // ditherings.
      dialog->DitherMethod = dither;
      Choose(dialog->*page.colours, 0);  // B/W
      ASSERT_NO_THROW(dialog->RunPreview());
      TIKBitmap* shown = dialog->ImgKit2->ViewBitmap();
      ASSERT_EQ(shown->Width(), 64);
      dialog->Button1Click();
      io.SetDefaultDitherMethod(dither);
      const std::string file = folder_ + "bw." + page.extension, png = folder_ + "decoded.png";
      io.SaveImageByFileName(file);
      ASSERT_FALSE(io.Aborting);
      std::string decode = page.decode;
      // The placeholder lengths, 4 for {in} and 5 for {out}, are those of the literal texts, and
      // each command holds both exactly once.
      decode.replace(decode.find("{in}"), 4, file);
      decode.replace(decode.find("{out}"), 5, png);
      ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
      // The decoded file is read through a second component into its own bitmap, so the source
      // picture in io stays intact for the next format.
      TIKBitmap saved;
      TImgKitIO reader(nullptr);
      reader.AttachIKBitmap(&saved);
      reader.LoadFromFile(png);
      ASSERT_EQ(saved.Width(), 64);
      // Counting both colours keeps an all-black or all-white result from passing. The red value
      // alone decides which counter rises, because the pixel has already been checked to be pure
      // black or pure white.
      int32_t black = 0, white = 0;
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
          const TRGB p = shown->GetPixelRGB(x, y);
          ASSERT_TRUE(p == CreateRGB(0, 0, 0) || p == CreateRGB(255, 255, 255)) << x << "," << y;
          ASSERT_EQ(p, saved.GetPixelRGB(x, y)) << x << "," << y;
          (p.r ? white : black) += 1;
        }
      EXPECT_GT(black, 0);
      EXPECT_GT(white, 0);
      dialog->ImgKit1->SetExternalIKBitmap(nullptr);
      delete dialog;
      dialog = nullptr;
    }
  }
}

// Without a palette to offer, the PNG and TGA backgrounds are chosen in
// the colour dialog; the PNG written with the choice carries it in bKGD.
TEST_F(PreviewsDialog, BackgroundsWithoutAPaletteComeFromTheColourDialog) {
  // Stands in for the user: notes the colour the dialog opened with, then accepts pick. The
  // initial -1 differs from the colour expected later, so a presenter that was not called is
  // noticed.
  struct Answer : TColorDialogPresenter {
    TColor shown = -1;
    TColor pick = 0;
    bool Present(TColorDialog& dialog) override {
      shown = dialog.Color();
      dialog.Accept(pick);
      return true;
    }
  } answer;
  ScopedColorDialogPresenter scope(&answer);
  for (const int32_t fileType : {ioPNG, ioTGA}) {
    SCOPED_TRACE(fileType);
    Open(fileType, 2, false);
    TPanel* panel = fileType == ioPNG ? dialog->Panel1 : dialog->Panel5;
    // 16M colours leave the preview without a palette, the condition under which a click on the
    // panel leads to the colour dialog. The assertion below makes sure of it before the click.
    Choose(fileType == ioPNG ? dialog->ComboBox10 : dialog->ComboBox14, 2);  // 16M
    dialog->RunPreview();
    ASSERT_EQ(dialog->ImgKit2->ViewBitmap()->PaletteLength(), 0);
    // The dialog opens on the panel's colour.
    panel->SetColor(static_cast<TColor>(win::RGB(200, 100, 50)));
    answer.pick = static_cast<TColor>(win::RGB(12, 34, 56));
    panel->OnClick(panel);
    EXPECT_EQ(answer.shown, static_cast<TColor>(win::RGB(200, 100, 50)));
    EXPECT_EQ(panel->Color(), answer.pick);
    dialog->Button1Click();
    // The same click path ends in a different parameter for each format, the background colour for
    // PNG and the key colour for TGA.
    const TRGB chosen = fileType == ioPNG ? io.Params().PngBackgroundColor : io.Params().TgaKeyColor;
    EXPECT_EQ(chosen, CreateRGB(12, 34, 56));
    if (fileType == ioPNG) {
      const std::string png = folder_ + "bg.png", report = folder_ + "check.txt";
      io.SaveImageByFileName(png);
      ASSERT_FALSE(io.Aborting);
      ASSERT_EQ(std::system(("pngcheck -v " + png + " > " + report).c_str()), 0);
      std::ifstream in(report);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      // pngcheck prints the bKGD samples as 16-bit hexadecimal: 12, 34 and 56 are 0x0c, 0x22 and
      // 0x38.
      EXPECT_NE(text.find("red = 0x000c, green = 0x0022, blue = 0x0038"), std::string::npos) << text;
    }
    // A cancelled dialog leaves the colour.
    struct Cancel : TColorDialogPresenter {
      bool Present(TColorDialog&) override { return false; }
    } cancel;
    // Takes over from the accepting presenter until the end of this pass; the TGA pass needs the
    // outer one back in place.
    ScopedColorDialogPresenter cancelled(&cancel);
    panel->OnClick(panel);
    EXPECT_EQ(panel->Color(), answer.pick);
    dialog->ImgKit1->SetExternalIKBitmap(nullptr);
    delete dialog;
    dialog = nullptr;
  }
}

// Every label of the pages takes its caption from the word table.
TEST_F(PreviewsDialog, SetLanguageCaptionsEveryLabelFromTheWordTable) {
  // The table has to be filled before words are looked up, both by the dialog and by the test.
  FillWordTable();
  Open(ioJPEG, 1, false);
  for (const TMsgLanguage language : {msGerman, msFrench}) {
    SCOPED_TRACE(static_cast<int>(language));
    dialog->SetLanguage(language);
    std::vector<String> words;
    // A caption need only be some word of this language. The test finds labels left untranslated,
    // not labels given the wrong word.
    for (int32_t i = 0; i < IKWordCount; ++i) words.push_back(LookupUIWord(i, language));
    int32_t checked = 0;
    // Walks the control tree depth first. It is a std::function because the lambda calls itself by
    // name for nested containers.
    std::function<void(TWinControl*)> visit = [&](TWinControl* parent) {
      for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (auto* w = dynamic_cast<TWinControl*>(c)) visit(w);
        auto* label = dynamic_cast<TLabel*>(c);
        if (!label) continue;
        String caption = label->Caption();
        // Sizes are numbers and the delay's unit is no word.
        if (caption.empty() || std::isdigit(static_cast<unsigned char>(caption[0])) || caption == "1/100 s") continue;
        // The colon belongs to the label and not to the word, so it is taken off before the
        // lookup.
        if (caption.back() == ':') caption.pop_back();
        EXPECT_NE(std::find(words.begin(), words.end(), caption), words.end()) << label->Caption();
        ++checked;
      }
    };
    visit(dialog->PageControl1);
    // A lower bound, so that a walk that finds few or no labels cannot pass by checking nothing.
    EXPECT_GE(checked, 50);
  }
}

// Goes through the component's own entry point instead of Open. With ioWMF and mask 2 no page
// fits, so DoPreviews must return false, and the picture must still be in the component
// afterwards.
TEST_F(PreviewsDialog, TheComponentsCallShowsNothingWhenNoPageFits) {
  InstallIOPreviewsDialog();
  io.Params().FileType = ioWMF;
  EXPECT_FALSE(io.DoPreviews(2));
  EXPECT_EQ(io.IKBitmap()->Width(), 64) << "the image is given back";
}

}  // namespace
}  // namespace imaging
