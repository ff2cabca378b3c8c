#pragma once
// TfIOPreviews: the modal dialog in which the user sets the save options of
// one picture format and sees the source image beside the image as it will
// look saved with them, with the original and the compressed size. The
// input/output component opens it for its parameters dialog and reads the
// result from the parameter set the dialog edits.
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "imaging/core/ikwords.h"
#include "imaging/core/imgkitioParams.h"
#include "platform/forms/ColorDialog.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

namespace imaging {

class TImgKitIO;
class TImgKitView;

// A plain bar of 0..100 filled from the left.
class TIKProgressBar : public forms::TGraphicControl {
public:
  explicit TIKProgressBar(forms::TComponent* owner);
  int32_t Position() const { return position_; }
  void SetPosition(int32_t value);

protected:
  void Paint() override;

private:
  int32_t position_ = 0;
};

class TfIOPreviews : public forms::TForm {
public:
  // The values the pages show, copied from and back to the parameters.
  struct TWorkingValues {
    int32_t JpegQuality = 80;
    int32_t JpegColorSpace = 2;
    int32_t JpegDctMethod = 0;
    bool JpegOptimalHuffman = false;
    int32_t JpegSmoothing = 0;
    bool JpegProgressive = false;
    double J2000Rate = 1.0;
    int32_t J2000ColorSpace = 1;
    int32_t TiffCompression = 0;
    int32_t TiffImageIndex = 0;
    int32_t TiffPhotometric = 2;
    int32_t TiffXPos = 0, TiffYPos = 0;
    String TiffDocumentName, TiffImageDescription, TiffPageName;
    int32_t TiffPageNumber = 0, TiffPageCount = 0;
    int32_t BitsPerSample = 8, SamplesPerPixel = 3;
    TTiffLzwDecompressProc TiffLzwDecompress = nullptr;
    TTiffLzwCompressProc TiffLzwCompress = nullptr;
    int32_t GifImageIndex = 0, GifLeft = 0, GifTop = 0, GifDelay = 0;
    bool GifTransparent = false;
    TRGB GifTransparentColor{};
    bool GifInterlaced = false;
    TRGB GifBackgroundColor{};
    int32_t GifBits = 8;
    TGifLzwDecodeProc GifLzwDecompress = nullptr;
    TGifLzwEncodeProc GifLzwCompress = nullptr;
    int32_t BmpCompression = 0, BmpColors = 3;
    int32_t PcxCompression = 1, PcxColors = 3;
    int32_t PngColors = 2;
    bool PngInterlaced = false;
    TRGB PngBackground{};
    int32_t PngFilter = 0, PngCompression = 5;
    int32_t TgaColors = 2;
    TRGB TgaBackground{};
    bool TgaCompressed = true;
    String TgaName, TgaDescription;
  };

  explicit TfIOPreviews(forms::TComponent* owner);

  // ---- state the caller sets before showing ----
  TIOParamsVals* Params = nullptr;
  bool Simplified = false;
  bool DefaultLockPreview = false;
  uint8_t DitherMethod = 1;
  // Stores the page mask (1 all pages, 2 the parameters' own format, or
  // page bits); false when there is nothing to show.
  bool SelectPages(uint16_t mask);
  uint16_t PageMask() const { return pageMask_; }
  void SetLanguage(TMsgLanguage language);
  void SetPreviewFont(forms::TFont* font);

  // ---- handlers ----
  void FormActivate();
  void PageControl1Changing();
  void PageControl1Change();
  void RunPreview();
  void Button1Click();  // OK
  void Button4Click();  // Apply
  void Button3Click() { RunPreview(); }
  void SpeedButton1Click();  // Lock Preview
  void ImgKit1ViewChange();
  // Reads the controls of the active page after the user changed one.
  void PageValuesChanged(bool affectsImage);

  bool Activated() const { return activated_; }
  const TWorkingValues& Working() const { return w_; }
  String CancelCaption() const { return cancelCaption_; }

  // ---- controls (the form's names) ----
  forms::TButton *Button1, *Button2, *Button3, *Button4;
  forms::TCheckBox* chkLockPreview;
  forms::TPageControl* PageControl1;
  forms::TPanel* Panel2;
  forms::TLabel *Label1, *Label2;
  TImgKitView *ImgKit1, *ImgKit2;
  TIKProgressBar* ProgressBar1;
  forms::TTabSheet *TabSheetJPEG1, *TabSheetJPEG2, *TabSheetTIFF1, *TabSheetTIFF2, *TabSheetGIF1, *TabSheetGIF2,
      *TabSheetBMP1, *TabSheetPCX1, *TabSheetPNG1, *TabSheetTGA1, *TabSheetJ20001;
  // JPEG
  forms::TEdit *Edit22, *Edit23, *Edit16;
  forms::TTrackBar *TrackBar13, *TrackBar2;
  forms::TComboBox *ComboBox1, *ComboBox13;
  forms::TUpDown* UpDown11;
  forms::TCheckBox *CheckBox2, *CheckBox3;
  // TIFF
  forms::TComboBox *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox16, *ComboBox17;
  forms::TEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8;
  forms::TUpDown* UpDown1;
  // GIF
  forms::TEdit *Edit9, *Edit10, *Edit11, *Edit12;
  forms::TUpDown* UpDown2;
  forms::TComboBox *ComboBox5, *ComboBox18;
  forms::TCheckBox *CheckBox4, *CheckBox5;
  forms::TPanel *Panel3, *Panel4;
  // BMP, PCX
  forms::TComboBox *ComboBox6, *ComboBox7, *ComboBox8, *ComboBox9;
  // PNG
  forms::TComboBox *ComboBox10, *ComboBox11, *ComboBox12;
  forms::TCheckBox* CheckBox6;
  forms::TPanel* Panel1;
  forms::TLabel* Label54;
  // GroupBox1 holds the TIFF document fields; 5, 2 and 3 are the
  // "Advanced" groups of the JPEG, GIF and PNG pages.
  forms::TGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox5;
  // TGA
  forms::TComboBox* ComboBox14;
  forms::TPanel* Panel5;
  forms::TCheckBox* CheckBox1;
  forms::TEdit *Edit13, *Edit14;
  forms::TLabel *Label63, *Label31, *Label32;
  // JPEG 2000
  forms::TEdit* Edit15;
  forms::TTrackBar* TrackBar1;
  forms::TComboBox* ComboBox15;
  forms::TLabel* Label71;
  // For background colours when the result has no palette.
  forms::TColorDialog* ColorDialog1;

  // The original and compressed size labels of a page (by page).
  forms::TLabel* OriginalSizeLabel(forms::TTabSheet* page) const;
  forms::TLabel* CompressedSizeLabel(forms::TTabSheet* page) const;
  // The labels SetLanguage captions from the word table, with their word.
  const std::vector<std::pair<forms::TLabel*, int32_t>>& WordedLabels() const { return wordedLabels_; }

private:
  // The pages in their tab order, one builder each.
  void BuildPages();
  void BuildJpegFullPage();
  void BuildJpegShortPage();
  void BuildTiffFullPage();
  void BuildTiffShortPage();
  void BuildGifFullPage();
  void BuildGifShortPage();
  void BuildBmpPage();
  void BuildPcxPage();
  void BuildPngPage();
  void BuildTgaPage();
  void BuildJ2000Page();
  // The original and compressed size labels every page shows at `top`.
  void AddSizeLabels(forms::TTabSheet* page, int top);
  // The handler of a page control whose value the page reads back.
  forms::TNotifyEvent PageValuesHandler(bool affectsImage);
  // A label whose caption SetLanguage takes from the word table.
  forms::TLabel* Worded(forms::TLabel* label, int32_t word);
  void LoadWorkingValues();
  void ShowPageValues();
  void ValuesStored(bool affectsImage);
  void WriteBack(forms::TEdit* edit, const String& text);
  void JpegQualityEdited(forms::TEdit* edit, forms::TTrackBar* bar);
  void JpegControlsChanged();
  void WriteParams();
  void ShowCompressedSize(forms::TTabSheet* a, forms::TTabSheet* b, int64_t size);
  bool CopySourceToResult();
  void ReduceResult(bool keepPalette, bool allowGray);
  void PickPanelColor(forms::TPanel* panel, TRGB& value, bool paletteOnly);
  bool TiffLzwInstalled() const;
  int32_t TiffCompressionIndex(int32_t compression) const;
  int32_t TiffCompressionFromIndex(int32_t index) const;

  bool controlsReady_ = false;
  bool activated_ = false;
  int32_t progressBase_ = 0;
  int32_t progressDivisor_ = 1;
  uint16_t pageMask_ = 1;
  String cancelCaption_ = "&Cancel";
  TWorkingValues w_;
  struct TSizeLabels {
    forms::TTabSheet* Page;
    forms::TLabel *OriginalCaption, *Original, *CompressedCaption, *Compressed;
  };
  std::vector<TSizeLabels> sizeLabels_;
  std::vector<std::pair<forms::TLabel*, int32_t>> wordedLabels_;
};

// The parameters dialog for the component's image and parameters: built,
// shown modally when a page is to be shown, and released. True when the
// user confirmed it with OK.
bool ShowIOPreviewsDialog(TImgKitIO& io, uint16_t pages);
// Makes the component's parameters dialog this one.
void InstallIOPreviewsDialog();

}  // namespace imaging
