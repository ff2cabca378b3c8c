/*
 * Runs a modal dialog for tuning image save parameters, with the source picture beside the result
 * they give. Values travel in a loop: LoadWorkingValues copies `Params` into the working set `w_`,
 * ShowPageValues puts `w_` into the active page's controls, and the control handlers store edits
 * back into `w_`. RunPreview encodes the source with `w_` to get the compressed size and fills the
 * result view; WriteParams copies `w_` to `Params` on OK or Apply. `controlsReady_` keeps handlers
 * quiet while code sets controls, and `activated_` holds previews back until the form is set up.
 * The caller sets `Params` before choosing pages and showing the form.
 */
#include "imaging/views/iopreviews.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsByteArray.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitioRegistry.h"
#include "imaging/core/imgkitprocReduce.h"
#include "imaging/views/ikutilsPalette.h"
#include "imaging/views/imgkitview.h"
#include "imaging/views/imgkitviewBackground.h"
#include "platform/rtl/Streams.h"

namespace imaging {

using namespace forms;

namespace {

// A number typed by the user; `fallback` when the text is not one.
int32_t ParseInt(const String& text, int32_t fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The whole text has to be a number: "12" gives 12, while "12a" and "abc" give the fallback.
  if (end == text.c_str() || *end != '\0') return fallback;
  return static_cast<int32_t>(v);
}

// Red goes to the low byte and blue to the third, so r=255, g=128, b=0 becomes 0x0080FF.
TColor ColorOf(const TRGB& c) {
  return static_cast<TColor>(c.r | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16);
}

// The inverse of ColorOf. ColorToRGB comes first because a TColor may name a system colour such as
// clBtnFace, whose bits are not red, green and blue values.
TRGB RGBOf(TColor color) {
  const win::COLORREF c = ColorToRGB(color);
  return CreateRGB(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16));
}

// As in the other helpers here, the parent is also passed as the owner, so this file holds plain
// pointers and deletes none of the controls.
TLabel* MakeLabel(TWinControl* parent, const String& caption, int x, int y) {
  auto* l = new TLabel(parent);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetLeft(x);
  l->SetTop(y);
  return l;
}

// The drop-down list style rules out free text, so a handler can work from ItemIndex alone. The
// order of `items` is therefore part of the stored value's meaning: reordering a list changes what
// is saved. The list may be empty and filled later, as for the TIFF compressions.
TComboBox* MakeCombo(TWinControl* parent, std::initializer_list<const char*> items, int x, int y, int width) {
  auto* c = new TComboBox(parent);
  c->SetParent(parent);
  c->SetStyle(csDropDownList);
  c->SetBounds(x, y, width, 21);
  for (const char* item : items) c->Items()->Add(item);
  return c;
}

TEdit* MakeEdit(TWinControl* parent, int x, int y, int width) {
  auto* e = new TEdit(parent);
  e->SetParent(parent);
  e->SetBounds(x, y, width, 21);
  return e;
}

TCheckBox* MakeCheck(TWinControl* parent, const String& caption, int x, int y, int width) {
  auto* c = new TCheckBox(parent);
  c->SetParent(parent);
  c->SetCaption(caption);
  c->SetBounds(x, y, width, 17);
  return c;
}

// The range starts at 0, so the position is the stored number itself: 0 to 100 for JPEG quality, 0
// to 1000 for the JPEG 2000 rate in thousandths.
TTrackBar* MakeTrack(TWinControl* parent, int max, int x, int y, int width) {
  auto* t = new TTrackBar(parent);
  t->SetParent(parent);
  t->SetBounds(x, y, width, 25);
  t->SetRange(0, max);
  t->SetThumbLength(10);
  t->SetTickStyle(tsNone);
  return t;
}

TUpDown* MakeUpDown(TWinControl* parent, TEdit* associate, int max) {
  auto* u = new TUpDown(parent);
  u->SetParent(parent);
  u->SetMax(max);
  u->SetAssociate(associate);
  return u;
}

TGroupBox* MakeGroup(TWinControl* parent, const String& caption, int x, int y, int width, int height) {
  auto* g = new TGroupBox(parent);
  g->SetParent(parent);
  g->SetCaption(caption);
  g->SetBounds(x, y, width, height);
  return g;
}

TPanel* MakeColorPanel(TWinControl* parent, int x, int y) {
  auto* p = new TPanel(parent);
  p->SetParent(parent);
  p->SetBounds(x, y, 33, 21);
  p->SetBevelOuter(bvLowered);
  return p;
}

// The order in which pages are made is the order of their tabs.
TTabSheet* MakePage(TPageControl* control, const String& caption) {
  auto* page = new TTabSheet(control);
  page->SetPageControl(control);
  page->SetCaption(caption);
  return page;
}

}  // namespace

// ---------------------------------------------------------------- progress

TIKProgressBar::TIKProgressBar(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 150, 12); }

void TIKProgressBar::SetPosition(int32_t value) {
  value = std::clamp(value, 0, 100);
  // Encoders may report the same percentage repeatedly; an unchanged value costs no repaint.
  if (value == position_) return;
  position_ = value;
  Invalidate();
}

void TIKProgressBar::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->Pen()->SetColor(clBtnShadow);
  c->Rectangle(r);
  // The frame takes one pixel on each side. At a width of 110 and position 50 the bar is (110 - 2)
  // * 50 / 100 = 54 pixels. Multiplying before dividing keeps the integer result from dropping to
  // 0 for every position below 100.
  const int filled = (r.right - r.left - 2) * position_ / 100;
  if (filled <= 0) return;
  c->Brush()->SetColor(clHighlight);
  c->FillRect(Rect(r.left + 1, r.top + 1, r.left + 1 + filled, r.bottom - 1));
}

// ---------------------------------------------------------------- the form

TfIOPreviews::TfIOPreviews(TComponent* owner) : TForm(owner) {
  SetCaption("Parameters preview");
  SetBorderStyle(bsDialog);
  SetBorderIcons(TBorderIcons{biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientWidth(527);
  SetClientHeight(425);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);

  PageControl1 = new TPageControl(this);
  PageControl1->SetParent(this);
  PageControl1->SetBounds(4, 4, 519, 212);
  // The two events work as a pair: OnChanging silences the control handlers before the page
  // switches, and OnChange reloads the values, which lets the handlers work again.
  PageControl1->OnChanging = [this](TObject*, bool&) { PageControl1Changing(); };
  PageControl1->OnChange = [this](TObject*) { PageControl1Change(); };

  Panel2 = new TPanel(this);
  Panel2->SetParent(this);
  Panel2->SetBevelOuter(bvNone);
  Panel2->SetBounds(4, 220, 519, 168);
  Label1 = MakeLabel(Panel2, "Source:", 4, 2);
  Label2 = MakeLabel(Panel2, "Result:", 204, 2);
  ImgKit1 = new TImgKitView(Panel2);
  ImgKit1->SetParent(Panel2);
  ImgKit1->SetBounds(4, 18, 191, 135);
  ImgKit1->SetBackground(clWhite);
  // Zooming and scrolling by mouse are given to the source view; the result view gets its zoom and
  // origin from ImgKit1ViewChange.
  ImgKit1->SetMouseInteract(TIKMouseInteract{miZoom, miScroll});
  ImgKit1->SetCursor(1782);
  ImgKit1->SetEnableAlphaChannel(true);
  ImgKit1->OnViewChange = [this](TObject*, int32_t) { ImgKit1ViewChange(); };
  ImgKit2 = new TImgKitView(Panel2);
  ImgKit2->SetParent(Panel2);
  ImgKit2->SetBounds(204, 18, 191, 135);
  ImgKit2->SetBackground(clWhite);
  ImgKit2->SetCursor(1780);
  ImgKit2->SetEnableAlphaChannel(true);
  ProgressBar1 = new TIKProgressBar(Panel2);
  ProgressBar1->SetParent(Panel2);
  ProgressBar1->SetBounds(404, 141, 110, 12);
  // The divisor and base are read at each call, so RunPreview can split the bar between two
  // passes. With divisor 2 and base 0 encoding covers 0 to 50; with base 50 decoding covers the
  // rest, so 80 percent of the decoding shows as 80 / 2 + 50 = 90.
  auto progress = [this](TObject*, int32_t per) { ProgressBar1->SetPosition(per / progressDivisor_ + progressBase_); };
  ImgKit1->SetOnProgress(progress);
  ImgKit2->SetOnProgress(progress);

  chkLockPreview = MakeCheck(this, "Lock Preview", 8, 396, 110);
  chkLockPreview->SetHint("Automatically updates your preview with the changes you have selected");
  chkLockPreview->OnClick = [this](TObject*) { SpeedButton1Click(); };
  auto button = [this](const String& caption, int x) {
    auto* b = new TButton(this);
    b->SetParent(this);
    b->SetCaption(caption);
    b->SetBounds(x, 392, 75, 25);
    return b;
  };
  Button3 = button("&Preview", 128);
  Button3->OnClick = [this](TObject*) { Button3Click(); };
  Button4 = button("&Apply", 208);
  Button4->OnClick = [this](TObject*) { Button4Click(); };
  Button1 = button("OK", 364);
  Button1->SetDefault(true);
  Button1->SetModalResult(mrOk);
  Button1->OnClick = [this](TObject*) { Button1Click(); };
  Button2 = button("Cancel", 444);
  Button2->SetCancel(true);
  // Cancel has no click handler: the working values are dropped, but anything Apply has already
  // written to `Params` stays.
  Button2->SetModalResult(mrCancel);

  BuildPages();

  // What creation sets up.
  Button4->SetEnabled(false);
  // Has to follow BuildPages, which creates these four panels. Each displays a stored colour and
  // so must not take on its parent's.
  for (TPanel* p : {Panel1, Panel3, Panel4, Panel5}) p->SetParentColor(false);
  ColorDialog1 = new TColorDialog(this);
  // A form is activated again whenever it regains the focus, for instance after a colour dialog.
  // The flag limits the set-up to the first time; running it again would reload `w_` and lose
  // edits not yet applied.
  OnActivate = [this](TObject*) {
    if (!activated_) FormActivate();
  };
}

// JPEG, TIFF and GIF have a full and a short page each; the other formats have one page, which
// FormActivate thins out for the simplified dialog. All are built here whatever the caller asked
// for, and FormActivate decides which tabs show.
void TfIOPreviews::BuildPages() {
  BuildJpegFullPage();
  BuildJpegShortPage();
  BuildTiffFullPage();
  BuildTiffShortPage();
  BuildGifFullPage();
  BuildGifShortPage();
  BuildBmpPage();
  BuildPcxPage();
  BuildPngPage();
  BuildTgaPage();
  BuildJ2000Page();
}

// Each page gets its own two rows, 16 pixels apart: a top of 120 puts the compressed size at 136.
// The value labels start empty; ShowPageValues fills the original size and ShowCompressedSize the
// other. Keeping them in `sizeLabels_` lets SetLanguage and the simplified layout reach them
// without a member per page.
void TfIOPreviews::AddSizeLabels(TTabSheet* page, int top) {
  TSizeLabels s{page, MakeLabel(page, "Original size:", 330, top), MakeLabel(page, "", 432, top),
                MakeLabel(page, "Compressed size:", 330, top + 16), MakeLabel(page, "", 432, top + 16)};
  sizeLabels_.push_back(s);
}

// `affectsImage` is false for fields that merely describe the file, such as names and page
// numbers, so that typing in them does not start a preview. It is captured by value because the
// handler outlives this call.
TNotifyEvent TfIOPreviews::PageValuesHandler(bool affectsImage) {
  return [this, affectsImage](TObject*) { PageValuesChanged(affectsImage); };
}

// Registers the label for SetLanguage, which replaces the English caption by the word with this
// index. Returning the label lets the call wrap MakeLabel in place.
TLabel* TfIOPreviews::Worded(TLabel* label, int32_t word) {
  wordedLabels_.push_back({label, word});
  return label;
}

// This page has handlers of its own because PageValuesChanged has no branch for JPEG. They are
// attached after all controls exist, since JpegControlsChanged reads every one of them.
void TfIOPreviews::BuildJpegFullPage() {
  TabSheetJPEG1 = MakePage(PageControl1, "JPEG");
  Worded(MakeLabel(TabSheetJPEG1, "Quality:", 8, 12), 38);
  Edit22 = MakeEdit(TabSheetJPEG1, 70, 8, 40);
  TrackBar13 = MakeTrack(TabSheetJPEG1, 100, 116, 6, 200);
  GroupBox5 = MakeGroup(TabSheetJPEG1, " Advanced ", 8, 40, 310, 130);
  TGroupBox* advanced = GroupBox5;
  Worded(MakeLabel(advanced, "DCT Method:", 8, 20), 39);
  // The item index is stored as JpegDctMethod, 0 to 2; LoadWorkingValues and WriteParams both
  // check that range.
  ComboBox1 = MakeCombo(advanced, {"ISLOW", "IFAST", "FLOAT"}, 100, 16, 90);
  Worded(MakeLabel(advanced, "Smoothing factor:", 8, 48), 40);
  Edit23 = MakeEdit(advanced, 100, 44, 40);
  UpDown11 = MakeUpDown(advanced, Edit23, 100);
  CheckBox2 = MakeCheck(advanced, "&Optimal Huffman", 8, 74, 140);
  CheckBox3 = MakeCheck(advanced, "P&rogressive", 160, 74, 120);
  Worded(MakeLabel(advanced, "Photometric:", 8, 102), 49);
  ComboBox13 = MakeCombo(advanced, {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"}, 100, 98, 90);
  AddSizeLabels(TabSheetJPEG1, 120);
  Edit22->OnChange = [this](TObject*) { JpegQualityEdited(Edit22, TrackBar13); };
  // The text is the source here and the spinner follows it; a text that is not a number counts as
  // 0.
  Edit23->OnChange = [this](TObject*) {
    if (!controlsReady_) return;
    w_.JpegSmoothing = ParseInt(Edit23->Text(), 0);
    UpDown11->SetPosition(w_.JpegSmoothing);
    ValuesStored(true);
  };
  TrackBar13->OnChange = [this](TObject*) { JpegControlsChanged(); };
  for (TComboBox* c : {ComboBox1, ComboBox13}) c->OnChange = [this](TObject*) { JpegControlsChanged(); };
  for (TCheckBox* c : {CheckBox2, CheckBox3}) c->OnClick = [this](TObject*) { JpegControlsChanged(); };
}

void TfIOPreviews::BuildJpegShortPage() {
  TabSheetJPEG2 = MakePage(PageControl1, "JPEG");
  Worded(MakeLabel(TabSheetJPEG2, "Quality:", 8, 12), 38);
  Edit16 = MakeEdit(TabSheetJPEG2, 70, 8, 40);
  TrackBar2 = MakeTrack(TabSheetJPEG2, 100, 116, 6, 200);
  AddSizeLabels(TabSheetJPEG2, 61);
  Edit16->OnChange = [this](TObject*) { JpegQualityEdited(Edit16, TrackBar2); };
  // The short page shows the quality alone, so this handler leaves the other JPEG values as loaded
  // instead of going through JpegControlsChanged, which reads the full page's controls.
  TrackBar2->OnChange = [this](TObject*) {
    if (!controlsReady_) return;
    w_.JpegQuality = TrackBar2->Position();
    WriteBack(Edit16, std::to_string(w_.JpegQuality));
    ValuesStored(true);
  };
}

void TfIOPreviews::BuildTiffFullPage() {
  TabSheetTIFF1 = MakePage(PageControl1, "TIFF");
  Worded(MakeLabel(TabSheetTIFF1, "Compression:", 8, 12), 47);
  // Left empty: whether LZW belongs in the list is settled in FormActivate, which fills this box
  // and the short page's together.
  ComboBox2 = MakeCombo(TabSheetTIFF1, {}, 90, 8, 110);
  Worded(MakeLabel(TabSheetTIFF1, "Image index:", 210, 12), 48);
  Edit1 = MakeEdit(TabSheetTIFF1, 280, 8, 40);
  UpDown1 = MakeUpDown(TabSheetTIFF1, Edit1, 1000);
  Worded(MakeLabel(TabSheetTIFF1, "Photometric:", 8, 40), 49);
  ComboBox3 =
      MakeCombo(TabSheetTIFF1,
                {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"},
                90, 36, 110);
  Worded(MakeLabel(TabSheetTIFF1, "Colors:", 210, 40), 58);
  // The index selects samples and bits from the five-entry tables in PageValuesChanged, so list
  // and tables have to keep the same order.
  ComboBox4 = MakeCombo(TabSheetTIFF1, {"B/W", "16", "256", "65536", "16M"}, 260, 36, 60);
  GroupBox1 = MakeGroup(TabSheetTIFF1, " Scanned document info ", 8, 64, 312, 116);
  TGroupBox* scanned = GroupBox1;
  Worded(MakeLabel(scanned, "Horizontal position:", 8, 18), 56);
  Edit2 = MakeEdit(scanned, 110, 14, 40);
  Worded(MakeLabel(scanned, "Vertical:", 160, 18), 57);
  Edit3 = MakeEdit(scanned, 220, 14, 40);
  Worded(MakeLabel(scanned, "Name:", 8, 42), 51);
  Edit4 = MakeEdit(scanned, 110, 38, 190);
  Worded(MakeLabel(scanned, "Description:", 8, 66), 52);
  Edit5 = MakeEdit(scanned, 110, 62, 190);
  Worded(MakeLabel(scanned, "Page name:", 8, 90), 53);
  Edit6 = MakeEdit(scanned, 110, 86, 80);
  Worded(MakeLabel(scanned, "Page:", 196, 90), 54);
  Edit7 = MakeEdit(scanned, 230, 86, 28);
  Worded(MakeLabel(scanned, "of", 262, 90), 55);
  Edit8 = MakeEdit(scanned, 276, 86, 28);
  AddSizeLabels(TabSheetTIFF1, 120);
  // Compression, photometric and colours change the picture or its size and can start a preview;
  // the edits below are stored without one.
  for (TComboBox* c : {ComboBox2, ComboBox3, ComboBox4}) c->OnChange = PageValuesHandler(true);
  for (TEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8}) e->OnChange = PageValuesHandler(false);
}

void TfIOPreviews::BuildTiffShortPage() {
  TabSheetTIFF2 = MakePage(PageControl1, "TIFF");
  Worded(MakeLabel(TabSheetTIFF2, "Compression:", 8, 12), 47);
  ComboBox16 = MakeCombo(TabSheetTIFF2, {}, 90, 8, 110);
  Worded(MakeLabel(TabSheetTIFF2, "Colors:", 210, 12), 58);
  // Four entries, without the 65536 of the full page, so index 3 means 24-bit colour here.
  // PageValuesChanged keeps a separate table for this list.
  ComboBox17 = MakeCombo(TabSheetTIFF2, {"2", "16", "256", "16777216"}, 260, 8, 80);
  AddSizeLabels(TabSheetTIFF2, 61);
  for (TComboBox* c : {ComboBox16, ComboBox17}) c->OnChange = PageValuesHandler(true);
}

void TfIOPreviews::BuildGifFullPage() {
  TabSheetGIF1 = MakePage(PageControl1, "GIF");
  Worded(MakeLabel(TabSheetGIF1, "Image index:", 8, 12), 48);
  Edit9 = MakeEdit(TabSheetGIF1, 90, 8, 40);
  UpDown2 = MakeUpDown(TabSheetGIF1, Edit9, 1000);
  Worded(MakeLabel(TabSheetGIF1, "Colors:", 150, 12), 58);
  // Item i stands for i + 1 bits per pixel: "B/W" at 0 is 1 bit and "256" at 7 is 8 bits.
  ComboBox5 = MakeCombo(TabSheetGIF1, {"B/W", "4", "8", "16", "32", "64", "128", "256"}, 200, 8, 60);
  CheckBox4 = MakeCheck(TabSheetGIF1, "&Transparent:", 8, 40, 100);
  Panel3 = MakeColorPanel(TabSheetGIF1, 110, 38);
  CheckBox5 = MakeCheck(TabSheetGIF1, "I&nterlaced:", 160, 40, 100);
  Worded(MakeLabel(TabSheetGIF1, "Background:", 8, 68), 62);
  Panel4 = MakeColorPanel(TabSheetGIF1, 110, 64);
  GroupBox2 = MakeGroup(TabSheetGIF1, " Advanced ", 8, 92, 312, 80);
  TGroupBox* gifAdvanced = GroupBox2;
  Worded(MakeLabel(gifAdvanced, "Delay:", 8, 20), 65);
  Edit12 = MakeEdit(gifAdvanced, 100, 16, 40);
  // Not registered through Worded, so this unit reads the same in every language.
  MakeLabel(gifAdvanced, "1/100 s", 146, 20);
  Worded(MakeLabel(gifAdvanced, "Horizontal position:", 8, 48), 63);
  Edit10 = MakeEdit(gifAdvanced, 110, 44, 40);
  Worded(MakeLabel(gifAdvanced, "Vertical:", 160, 48), 64);
  Edit11 = MakeEdit(gifAdvanced, 220, 44, 40);
  AddSizeLabels(TabSheetGIF1, 120);
  ComboBox5->OnChange = PageValuesHandler(true);
  for (TCheckBox* c : {CheckBox4, CheckBox5}) c->OnClick = PageValuesHandler(true);
  for (TEdit* e : {Edit9, Edit10, Edit11, Edit12}) e->OnChange = PageValuesHandler(false);
  // The `true` asks for a colour from the result's palette, which a GIF colour has to belong to.
  // The reference leads straight into `w_`, where the pick is stored.
  Panel3->OnClick = [this](TObject*) { PickPanelColor(Panel3, w_.GifTransparentColor, true); };
  Panel4->OnClick = [this](TObject*) { PickPanelColor(Panel4, w_.GifBackgroundColor, true); };
}

void TfIOPreviews::BuildGifShortPage() {
  TabSheetGIF2 = MakePage(PageControl1, "GIF");
  Worded(MakeLabel(TabSheetGIF2, "Colors:", 8, 12), 58);
  ComboBox18 = MakeCombo(TabSheetGIF2, {"B/W", "4", "8", "16", "32", "64", "128", "256"}, 70, 8, 60);
  AddSizeLabels(TabSheetGIF2, 61);
  ComboBox18->OnChange = PageValuesHandler(true);
}

void TfIOPreviews::BuildBmpPage() {
  TabSheetBMP1 = MakePage(PageControl1, "BMP");
  Worded(MakeLabel(TabSheetBMP1, "Compression:", 8, 12), 47);
  ComboBox6 = MakeCombo(TabSheetBMP1, {"UNCOMPRESSED", "RLE"}, 90, 8, 110);
  Worded(MakeLabel(TabSheetBMP1, "Colors:", 8, 40), 58);
  ComboBox7 = MakeCombo(TabSheetBMP1, {"B/W", "16", "256", "16M", "16M (32bit)"}, 90, 36, 110);
  AddSizeLabels(TabSheetBMP1, 120);
  for (TComboBox* c : {ComboBox6, ComboBox7}) c->OnChange = PageValuesHandler(true);
}

void TfIOPreviews::BuildPcxPage() {
  TabSheetPCX1 = MakePage(PageControl1, "PCX");
  Worded(MakeLabel(TabSheetPCX1, "Compression:", 8, 12), 47);
  ComboBox8 = MakeCombo(TabSheetPCX1, {"UNCOMPRESSED", "RLE"}, 90, 8, 110);
  Worded(MakeLabel(TabSheetPCX1, "Colors:", 8, 40), 58);
  ComboBox9 = MakeCombo(TabSheetPCX1, {"B/W", "16", "256", "16M"}, 90, 36, 110);
  AddSizeLabels(TabSheetPCX1, 120);
  for (TComboBox* c : {ComboBox8, ComboBox9}) c->OnChange = PageValuesHandler(true);
}

void TfIOPreviews::BuildPngPage() {
  TabSheetPNG1 = MakePage(PageControl1, "PNG");
  Worded(MakeLabel(TabSheetPNG1, "Colors:", 8, 12), 58);
  ComboBox10 = MakeCombo(TabSheetPNG1, {"B/W", "256", "16M"}, 90, 8, 80);
  // This label is kept in a member because the simplified dialog hides it together with its colour
  // panel.
  Label54 = Worded(MakeLabel(TabSheetPNG1, "Background:", 190, 12), 62);
  Panel1 = MakeColorPanel(TabSheetPNG1, 270, 8);
  GroupBox3 = MakeGroup(TabSheetPNG1, " Advanced ", 8, 40, 310, 100);
  Worded(MakeLabel(GroupBox3, "Filter:", 8, 20), 66);
  ComboBox11 = MakeCombo(GroupBox3, {"None", "Sub", "Paeth"}, 100, 16, 80);
  CheckBox6 = MakeCheck(GroupBox3, "I&nterlaced", 200, 18, 100);
  Worded(MakeLabel(GroupBox3, "Compression:", 8, 50), 47);
  // The index is the compression level itself, from 0 for "None" to 9 for "Max".
  ComboBox12 = MakeCombo(GroupBox3, {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"}, 100, 46, 80);
  AddSizeLabels(TabSheetPNG1, 120);
  for (TComboBox* c : {ComboBox10, ComboBox11, ComboBox12}) c->OnChange = PageValuesHandler(true);
  CheckBox6->OnClick = PageValuesHandler(true);
  // Unlike the GIF panels, this one does not force a preview to obtain a palette; with a
  // true-colour result any colour may be picked.
  Panel1->OnClick = [this](TObject*) { PickPanelColor(Panel1, w_.PngBackground, false); };
}

void TfIOPreviews::BuildTgaPage() {
  TabSheetTGA1 = MakePage(PageControl1, "TGA");
  Worded(MakeLabel(TabSheetTGA1, "Colors:", 8, 12), 58);
  ComboBox14 = MakeCombo(TabSheetTGA1, {"B/W", "256", "16M"}, 90, 8, 80);
  Label63 = Worded(MakeLabel(TabSheetTGA1, "Background:", 190, 12), 62);
  Panel5 = MakeColorPanel(TabSheetTGA1, 270, 8);
  CheckBox1 = MakeCheck(TabSheetTGA1, "Compression:", 8, 40, 110);
  Label31 = Worded(MakeLabel(TabSheetTGA1, "Name:", 8, 70), 51);
  Edit13 = MakeEdit(TabSheetTGA1, 90, 66, 200);
  Label32 = Worded(MakeLabel(TabSheetTGA1, "Description:", 8, 98), 52);
  Edit14 = MakeEdit(TabSheetTGA1, 90, 94, 200);
  AddSizeLabels(TabSheetTGA1, 120);
  ComboBox14->OnChange = PageValuesHandler(true);
  CheckBox1->OnClick = PageValuesHandler(true);
  for (TEdit* e : {Edit13, Edit14}) e->OnChange = PageValuesHandler(false);
  Panel5->OnClick = [this](TObject*) { PickPanelColor(Panel5, w_.TgaBackground, false); };
}

void TfIOPreviews::BuildJ2000Page() {
  TabSheetJ20001 = MakePage(PageControl1, "JPEG2000");
  Worded(MakeLabel(TabSheetJ20001, "Rate:", 8, 12), 123);
  Edit15 = MakeEdit(TabSheetJ20001, 70, 8, 40);
  TrackBar1 = MakeTrack(TabSheetJ20001, 1000, 116, 6, 200);
  Label71 = Worded(MakeLabel(TabSheetJ20001, "Photometric:", 8, 44), 49);
  ComboBox15 = MakeCombo(TabSheetJ20001, {"GrayScale", "RGB", "YCbCr"}, 90, 40, 90);
  AddSizeLabels(TabSheetJ20001, 120);
  Edit15->OnChange = [this](TObject*) {
    if (!controlsReady_) return;
    // Typing "250" gives 0.25; a text that is not a number counts as 1000, a rate of 1.0.
    const double rate = ParseInt(Edit15->Text(), 1000) / 1000.0;
    // The track bar's handler stores the rate.
    if (rate != w_.J2000Rate) TrackBar1->SetPosition(static_cast<int>(std::nearbyint(rate * 1000)));
    Button4->SetEnabled(true);
  };
  // Serves the track bar and the colour space box alike, as it stores both values each time.
  // WriteBack silences the edit, so its handler does not call back into this one.
  auto rate = [this](TObject*) {
    if (!controlsReady_) return;
    w_.J2000Rate = TrackBar1->Position() / 1000.0;
    w_.J2000ColorSpace = ComboBox15->ItemIndex();
    // Rounded rather than cut off, because a fraction times 1000 may land just below the whole
    // number it came from.
    WriteBack(Edit15, std::to_string(static_cast<int>(std::nearbyint(w_.J2000Rate * 1000))));
    ValuesStored(true);
  };
  TrackBar1->OnChange = rate;
  ComboBox15->OnChange = rate;
}

TLabel* TfIOPreviews::OriginalSizeLabel(TTabSheet* page) const {
  for (const TSizeLabels& s : sizeLabels_)
    if (s.Page == page) return s.Original;
  return nullptr;
}

// Null for a page without labels, which ShowCompressedSize checks for.
TLabel* TfIOPreviews::CompressedSizeLabel(TTabSheet* page) const {
  for (const TSizeLabels& s : sizeLabels_)
    if (s.Page == page) return s.Compressed;
  return nullptr;
}

// Bit 2 asks for the pages that suit the current file type, looked up from `Params`, so that has
// to be set first. The bit itself stays in the mask: a result of exactly 2 means that the lookup
// added nothing and no other page was asked for, and the dialog is then not worth showing. With
// mask 2 and a format offering page bit 4 the mask becomes 6 and the result is true.
bool TfIOPreviews::SelectPages(uint16_t mask) {
  pageMask_ = mask;
  if ((mask & 2) && Params) {
    const TIKFormatDescriptor* format = FindFormatDescriptor(Params->FileType);
    if (format) pageMask_ |= format->DialogPages;
  }
  return pageMask_ != 2;
}

// Has to run after BuildPages, as it walks the labels registered there. The tab captions are
// format names and are left alone.
void TfIOPreviews::SetLanguage(TMsgLanguage language) {
  auto word = [language](int32_t index) { return LookupUIWord(index, language); };
  auto colon = [&](int32_t index) { return word(index) + ":"; };
  SetCaption(word(37));
  Label1->SetCaption(colon(1));
  Label2->SetCaption(colon(2));
  Button1->SetCaption(word(3));
  Button2->SetCaption(word(4));
  Button3->SetCaption(word(0));
  Button4->SetCaption(word(120));
  chkLockPreview->SetCaption(word(5));
  CheckBox2->SetCaption(word(42));
  CheckBox3->SetCaption(word(46));
  CheckBox4->SetCaption(colon(59));
  CheckBox5->SetCaption(colon(61));
  CheckBox6->SetCaption(word(61));
  CheckBox1->SetCaption(colon(47));
  for (const TSizeLabels& s : sizeLabels_) {
    s.OriginalCaption->SetCaption(colon(43));
    s.CompressedCaption->SetCaption(colon(44));
  }
  for (TGroupBox* g : {GroupBox5, GroupBox2, GroupBox3}) g->SetCaption(" " + word(45) + " ");
  GroupBox1->SetCaption(" " + word(50) + " ");
  // "of" between the page number and the page count takes no colon.
  for (const auto& [label, index] : wordedLabels_) label->SetCaption(index == 55 ? word(index) : colon(index));
  // Kept for the palette dialog, which PickPanelColor creates each time it is needed.
  cancelCaption_ = "&" + word(4);
}

void TfIOPreviews::SetPreviewFont(TFont* font) {
  // Null leaves both views with the fonts they have.
  if (!font) return;
  ImgKit1->GetIO();
  ImgKit2->GetIO();
  // The views' components draw their texts in this font.
  ImgKit1->Font()->Assign(font);
  ImgKit2->Font()->Assign(font);
}

// LZW is offered when a compressor has been hooked in. Its list entry sits before JPEG and
// PACKBITS, so its presence shifts their indexes by one; the list in FormActivate and the two
// conversions below all have to ask this same question.
bool TfIOPreviews::TiffLzwInstalled() const { return DefTiffLzwCompress != nullptr; }

int32_t TfIOPreviews::TiffCompressionIndex(int32_t compression) const {
  // Turns a stored compression into its place in the list. PACKBITS, stored as 8, is item 7 with
  // LZW and item 6 without. LZW itself when not installed, and any value without an entry, show as
  // item 0, UNCOMPRESSED.
  const bool lzw = TiffLzwInstalled();
  switch (compression) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: return compression;
    case 5: return lzw ? 5 : 0;
    case 7: return lzw ? 6 : 5;
    case 8: return lzw ? 7 : 6;
    default: return 0;
  }
}

int32_t TfIOPreviews::TiffCompressionFromIndex(int32_t index) const {
  // The reverse of TiffCompressionIndex. The first five entries equal their stored values, and -1
  // for no selection becomes 0.
  if (index <= 4) return std::max(index, 0);
  // Without LZW the index is moved up to where it would be with it: JPEG at item 5 becomes 6 and
  // so yields 7.
  const int32_t shifted = TiffLzwInstalled() ? index : index + 1;
  switch (shifted) {
    case 5: return 5;
    case 6: return 7;
    case 7: return 8;
    default: return 0;
  }
}

// Runs once, with `Params`, `Simplified` and the page mask already set. It picks the visible tabs,
// completes the TIFF lists, loads and shows the values, and ends with the first preview.
void TfIOPreviews::FormActivate() {
  controlsReady_ = true;
  // If setting the box fires its click handler, the preview asked for there returns at once
  // because `activated_` is still false.
  chkLockPreview->SetChecked(DefaultLockPreview);
  Button3->SetEnabled(!chkLockPreview->Checked());
  PageControl1->SetVisible(false);
  // Every tab is switched off first, so that the loop over `shown` has just the wanted ones to
  // turn on.
  for (int i = 0; i < PageControl1->PageCount(); ++i) PageControl1->Pages(i)->SetTabVisible(false);
  const TFormatRegistryRecord* record = Params ? FindFormatById(Params->FileType) : nullptr;
  // The pages belonging to the current file type, used to choose the tab that opens. Zero when
  // there are no parameters or the type is unknown.
  const uint16_t ownPages = record ? record->DialogPages : 0;

  struct Entry {
    TTabSheet* page;
    uint16_t bit;
  };
  std::vector<Entry> shown;
  // The simplified dialog swaps in the short pages for JPEG, TIFF and GIF and shares the remaining
  // five with the full one.
  if (Simplified) {
    shown = {{TabSheetJPEG2, ppJPEG}, {TabSheetTIFF2, ppTIFF}, {TabSheetGIF2, ppGIF}, {TabSheetBMP1, ppBMP},
             {TabSheetPCX1, ppPCX},   {TabSheetPNG1, ppPNG},   {TabSheetTGA1, ppTGA}, {TabSheetJ20001, ppJ2000}};
    for (const TSizeLabels& s : sizeLabels_) {
      // The full pages are not shown in this mode and keep their layout. The shared pages were
      // built with their size labels at 120 and move up to 61 and 77, where the short pages have
      // theirs.
      if (s.Page == TabSheetJPEG1 || s.Page == TabSheetTIFF1 || s.Page == TabSheetGIF1) continue;
      for (TLabel* l : {s.OriginalCaption, s.Original}) l->SetTop(61);
      for (TLabel* l : {s.CompressedCaption, s.Compressed}) l->SetTop(77);
    }
    // At 96 pixels per inch this is 96 * 151 / 48 = 302, four pixels below the top that
    // ShowIOPreviewsDialog gives the buttons.
    chkLockPreview->SetTop(static_cast<int>(std::trunc(Screen->PixelsPerInch() * 151.0 / 48)));
    // These belong to the full version of the PNG, TGA and JPEG 2000 pages and would not fit the
    // lower page control.
    for (TControl* c : std::initializer_list<TControl*>{Label54, Panel1, GroupBox3, Label63, Panel5, Label31, Edit13,
                                                        Label32, Edit14, Label71, ComboBox15})
      c->SetVisible(false);
  } else {
    shown = {{TabSheetJPEG1, ppJPEG}, {TabSheetTIFF1, ppTIFF}, {TabSheetGIF1, ppGIF}, {TabSheetBMP1, ppBMP},
             {TabSheetPCX1, ppPCX},   {TabSheetPNG1, ppPNG},   {TabSheetTGA1, ppTGA}, {TabSheetJ20001, ppJ2000}};
  }
  TTabSheet* active = nullptr;
  for (const Entry& e : shown) {
    // Bit 1 shows all pages; otherwise a page needs its own bit in the mask. If several visible
    // pages match the file type, the last one becomes active.
    if ((pageMask_ & 1) || (pageMask_ & e.bit)) {
      e.page->SetTabVisible(true);
      if (ownPages & e.bit) active = e.page;
    }
  }
  // When no visible page matches the file type, the first visible one opens.
  if (!active)
    for (const Entry& e : shown)
      if (e.page->TabVisible()) {
        active = e.page;
        break;
      }
  if (active) PageControl1->SetActivePage(active);

  // The order is fixed by TiffCompressionIndex: these five are stored as 0 to 4, followed by the
  // optional LZW, JPEG and PACKBITS.
  const std::initializer_list<const char*> compressions = {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX"};
  for (TComboBox* c : {ComboBox2, ComboBox16}) {
    c->Items()->Clear();
    for (const char* item : compressions) c->Items()->Add(item);
    if (TiffLzwInstalled()) c->Items()->Add("LZW");
    c->Items()->Add("JPEG");
    c->Items()->Add("PACKBITS");
  }
  ImgKit1->SetChessboardStyle(12, bsSolid);
  ImgKit2->SetChessboardStyle(12, bsSolid);
  PageControl1->SetVisible(true);
  // Has to come after the TIFF lists are filled, because ShowPageValues selects their entries by
  // index.
  LoadWorkingValues();
  ShowPageValues();
  ImgKit1->FitToWindow();
  // Lets pending messages, painting among them, through before the preview, which may take a
  // while.
  Application->ProcessMessages();
  // Loads and shows the values once more and disables Apply. A preview it asks for still does
  // nothing, as the flag below is not yet set.
  PageControl1Change();
  // Set before the call, since RunPreview returns at once without it. This first preview runs even
  // when the preview is not locked.
  activated_ = true;
  RunPreview();
}

// Called on activation and at every page change, so edits that were not applied are replaced by
// what `Params` holds. Without parameters `w_` keeps its values.
void TfIOPreviews::LoadWorkingValues() {
  if (!Params) return;
  const TIOParamsVals& p = *Params;
  w_.JpegQuality = p.JpegQuality;
  w_.JpegColorSpace = p.JpegColorSpace;
  // A method outside the three list entries is ignored and the previous one stays.
  if (p.JpegDctMethod <= 2) w_.JpegDctMethod = p.JpegDctMethod;
  w_.JpegOptimalHuffman = p.JpegOptimalHuffman;
  w_.JpegSmoothing = p.JpegSmoothing;
  w_.JpegProgressive = p.JpegProgressive;
  w_.J2000Rate = p.J2kRate;
  w_.J2000ColorSpace = p.J2kColorSpace;
  w_.TiffCompression = p.TiffCompression;
  w_.TiffImageIndex = p.TiffImageIndex;
  w_.TiffPhotometric = p.TiffPhotometric;
  w_.TiffXPos = p.TiffXPos;
  w_.TiffYPos = p.TiffYPos;
  w_.TiffDocumentName = p.TiffDocumentName;
  w_.TiffImageDescription = p.TiffImageDescription;
  w_.TiffPageName = p.TiffPageName;
  w_.TiffPageNumber = p.TiffPageNumber;
  w_.TiffPageCount = p.TiffPageCount;
  w_.BitsPerSample = p.BitsPerSample;
  w_.SamplesPerPixel = p.SamplesPerPixel;
  w_.TiffLzwDecompress = p.TiffLzwDecompress;
  w_.TiffLzwCompress = p.TiffLzwCompress;
  w_.GifImageIndex = p.GifImageIndex;
  w_.GifLeft = p.GifLeft;
  w_.GifTop = p.GifTop;
  w_.GifDelay = p.GifDelay;
  w_.GifTransparent = p.GifTransparent;
  w_.GifTransparentColor = p.GifTransparentColor;
  w_.GifInterlaced = p.GifInterlaced;
  w_.GifBackgroundColor = p.GifBackgroundColor;
  // GIF has at most 8 bits per pixel, and the list index is bits - 1, so the value has to lie in 1
  // to 8. An image of 16 bits per sample starts at 8.
  w_.GifBits = std::clamp(p.BitsPerSample, 1, 8);
  w_.GifLzwDecompress = p.GifLzwDecompress;
  w_.GifLzwCompress = p.GifLzwCompress;
  w_.BmpCompression = p.BmpCompression;
  w_.PcxCompression = p.PcxCompression ? 1 : 0;
  w_.PngInterlaced = p.PngInterlaced;
  w_.PngBackground = p.PngBackgroundColor;
  w_.PngFilter = p.PngFilter;
  w_.PngCompression = p.PngCompression;
  w_.TgaBackground = p.TgaKeyColor;
  w_.TgaCompressed = p.TgaCompressed;
  w_.TgaName = p.TgaJobName;
  w_.TgaDescription = p.TgaImageId;
  // The list index is derived from samples and bits: 1 x 1 gives 0, 1 x 4 gives 1, 1 x 8 gives 2,
  // and three samples of 5 or 8 bits give 3. A combination not listed leaves the index as it was.
  const int32_t s = p.SamplesPerPixel, b = p.BitsPerSample;
  if (s == 1 && b == 1)
    w_.BmpColors = 0;
  else if (s == 1 && b == 4)
    w_.BmpColors = 1;
  else if (s == 1 && b == 8)
    w_.BmpColors = 2;
  else if (s == 3 && (b == 5 || b == 8))
    w_.BmpColors = 3;
  // The same steps for PCX, except that three samples give 3 whatever their bit depth.
  if (s == 1 && b == 1)
    w_.PcxColors = 0;
  else if (s == 1 && b == 4)
    w_.PcxColors = 1;
  else if (s == 1 && b == 8)
    w_.PcxColors = 2;
  else if (s == 3)
    w_.PcxColors = 3;
  // PNG and TGA share a shorter list: 1 x 1 is B/W, any other single sample is 256 colours, and
  // everything else is 16M.
  const int32_t small = s == 1 && b == 1 ? 0 : s == 1 ? 1 : 2;
  w_.PngColors = small;
  w_.TgaColors = small;
}

void TfIOPreviews::ShowPageValues() {
  // Setting texts, positions and checks fires the same events as the user's input. With the flag
  // down, half-filled controls are not read back into `w_`.
  controlsReady_ = false;
  TIKBitmap* source = ImgKit1->ViewBitmap();
  // The size of the uncompressed pixels, bytes per row times rows: 300 x 200 gives "60000 bytes".
  // The product is widened to 64 bits first so that a large image does not overflow. Without a
  // source the text is empty.
  const String original =
      source ? std::to_string(static_cast<int64_t>(source->RowLength()) * source->Height()) + " bytes" : String();
  for (const TSizeLabels& s : sizeLabels_) s.Original->SetCaption(original);
  TTabSheet* page = PageControl1->ActivePage();
  if (page == TabSheetJPEG1) {
    Edit22->SetText(std::to_string(w_.JpegQuality));
    TrackBar13->SetPosition(w_.JpegQuality);
    ComboBox13->SetItemIndex(w_.JpegColorSpace);
    ComboBox1->SetItemIndex(w_.JpegDctMethod);
    CheckBox2->SetChecked(w_.JpegOptimalHuffman);
    CheckBox3->SetChecked(w_.JpegProgressive);
    Edit23->SetText(std::to_string(w_.JpegSmoothing));
    UpDown11->SetPosition(w_.JpegSmoothing);
  } else if (page == TabSheetJPEG2) {
    Edit16->SetText(std::to_string(w_.JpegQuality));
    TrackBar2->SetPosition(w_.JpegQuality);
  } else if (page == TabSheetJ20001) {
    const int32_t rate = static_cast<int32_t>(std::nearbyint(w_.J2000Rate * 1000));
    Edit15->SetText(std::to_string(rate));
    TrackBar1->SetPosition(rate);
    ComboBox15->SetItemIndex(w_.J2000ColorSpace);
  } else if (page == TabSheetTIFF1) {
    ComboBox2->SetItemIndex(TiffCompressionIndex(w_.TiffCompression));
    Edit1->SetText(std::to_string(w_.TiffImageIndex));
    UpDown1->SetPosition(w_.TiffImageIndex);
    ComboBox3->SetItemIndex(w_.TiffPhotometric);
    const int32_t s = w_.SamplesPerPixel, b = w_.BitsPerSample;
    // Starts from samples and bits, then lets the photometric decide. 5 and above show 16M; the
    // two gray ones show B/W for 1 bit and 256 otherwise; the rest cannot be B/W and show 16M
    // instead. So 1 x 4 shows as 256 with photometric 1, but as 16 with 3. Just the display is
    // adjusted, `w_` stays as it is.
    int32_t colors = 4;
    if (s == 1) colors = b == 1 ? 0 : b <= 4 ? 1 : b <= 8 ? 2 : b == 16 ? 3 : 4;
    if (w_.TiffPhotometric >= 5)
      colors = 4;
    else if (w_.TiffPhotometric <= 1)
      colors = b == 1 ? 0 : 2;
    else if (colors == 0)
      colors = 4;
    ComboBox4->SetItemIndex(colors);
    Edit2->SetText(std::to_string(w_.TiffXPos));
    Edit3->SetText(std::to_string(w_.TiffYPos));
    Edit4->SetText(w_.TiffDocumentName);
    Edit5->SetText(w_.TiffImageDescription);
    Edit6->SetText(w_.TiffPageName);
    Edit7->SetText(std::to_string(w_.TiffPageNumber));
    Edit8->SetText(std::to_string(w_.TiffPageCount));
  } else if (page == TabSheetTIFF2) {
    ComboBox16->SetItemIndex(TiffCompressionIndex(w_.TiffCompression));
    int32_t s = w_.SamplesPerPixel, b = w_.BitsPerSample;
    // The CCITT compressions, 1 to 4, are shown with two colours and JPEG, 7, with 24 bits. This
    // works on local copies, so opening the page does not alter the values.
    if (w_.TiffCompression >= 1 && w_.TiffCompression <= 4) s = 1, b = 1;
    if (w_.TiffCompression == 7) s = 3, b = 8;
    // 1 x 1 is item 0, up to 4 bits item 1, any other single sample item 2, and three samples item
    // 3.
    ComboBox17->SetItemIndex(s == 1 ? (b == 1 ? 0 : b <= 4 ? 1 : 2) : 3);
  } else if (page == TabSheetGIF1 || page == TabSheetGIF2) {
    (page == TabSheetGIF1 ? ComboBox5 : ComboBox18)->SetItemIndex(w_.GifBits - 1);
    // The short page has the colour list alone; the controls below exist on the full one.
    if (page == TabSheetGIF1) {
      Edit9->SetText(std::to_string(w_.GifImageIndex));
      UpDown2->SetPosition(w_.GifImageIndex);
      CheckBox4->SetChecked(w_.GifTransparent);
      Panel3->SetColor(ColorOf(w_.GifTransparentColor));
      Panel3->SetEnabled(w_.GifTransparent);
      CheckBox5->SetChecked(w_.GifInterlaced);
      Panel4->SetColor(ColorOf(w_.GifBackgroundColor));
      Edit12->SetText(std::to_string(w_.GifDelay));
      Edit10->SetText(std::to_string(w_.GifLeft));
      Edit11->SetText(std::to_string(w_.GifTop));
    }
  } else if (page == TabSheetBMP1) {
    ComboBox6->SetItemIndex(w_.BmpCompression ? 1 : 0);
    ComboBox7->SetItemIndex(w_.BmpColors);
  } else if (page == TabSheetPCX1) {
    ComboBox8->SetItemIndex(w_.PcxCompression);
    ComboBox9->SetItemIndex(w_.PcxColors);
  } else if (page == TabSheetPNG1) {
    ComboBox10->SetItemIndex(w_.PngColors);
    Panel1->SetColor(ColorOf(w_.PngBackground));
    ComboBox11->SetItemIndex(w_.PngFilter);
    CheckBox6->SetChecked(w_.PngInterlaced);
    ComboBox12->SetItemIndex(w_.PngCompression);
  } else if (page == TabSheetTGA1) {
    ComboBox14->SetItemIndex(w_.TgaColors);
    Panel5->SetColor(ColorOf(w_.TgaBackground));
    CheckBox1->SetChecked(w_.TgaCompressed);
    Edit13->SetText(w_.TgaName);
    Edit14->SetText(w_.TgaDescription);
  }
  // Also ends the silence that PageControl1Changing began, so a page switch has to come through
  // here.
  controlsReady_ = true;
}

// The shared handler of every page except JPEG and JPEG 2000. It reads the whole active page, not
// just the control that changed, and settles values that depend on each other before storing them.
void TfIOPreviews::PageValuesChanged(bool affectsImage) {
  if (!controlsReady_) return;
  // The code below selects list entries itself, which must not start this handler again.
  controlsReady_ = false;
  TTabSheet* page = PageControl1->ActivePage();
  if (page == TabSheetTIFF1) {
    // The photometric and the colours follow each other.
    const int32_t photometric = ComboBox3->ItemIndex();
    int32_t colors = ComboBox4->ItemIndex();
    // A photometric that differs from the stored one is what the user just changed, so the colours
    // follow it. Going from RGB with 16M to BLACKISZERO, for example, sets the colours to 256.
    if (photometric != w_.TiffPhotometric) {
      if (photometric <= 1 && colors > 0) colors = 2;
      if (photometric == 2 || photometric >= 5) colors = 4;
      if (photometric == 3) colors = 2;
      ComboBox4->SetItemIndex(colors);
      w_.TiffPhotometric = photometric;
    } else {
      // The photometric is unchanged, so the colours may have been edited and the photometric
      // follows. B/W brings it down to at most 1, 16 colours need the palette, and 256 colours
      // keep a gray photometric but turn anything else into the palette. Changing RGB from 16M to
      // 256 thus gives RGBPALETTE.
      int32_t p = photometric;
      if (colors == 0 && p > 1) p = 1;
      if (colors == 1) p = 3;
      if (colors == 2) {
        if (p == 2) p = 3;
        if (p > 3) p = 3;
      }
      ComboBox3->SetItemIndex(p);
      w_.TiffPhotometric = p;
    }
    w_.TiffCompression = TiffCompressionFromIndex(ComboBox2->ItemIndex());
    // Samples and bits by colour index: 1 x 1, 1 x 4, 1 x 8, 1 x 16 and 3 x 8.
    static const int32_t kS[] = {1, 1, 1, 1, 3}, kB[] = {1, 4, 8, 16, 8};
    // Read again because the branch above may have changed the selection; the clamp keeps an empty
    // selection, -1, inside the tables.
    colors = std::clamp(ComboBox4->ItemIndex(), 0, 4);
    // CMYK has four samples, making 4 x 8 = 32 bits per pixel.
    w_.SamplesPerPixel = w_.TiffPhotometric == 5 ? 4 : kS[colors];
    w_.BitsPerSample = kB[colors];
    w_.TiffImageIndex = ParseInt(Edit1->Text(), 0);
    w_.TiffXPos = ParseInt(Edit2->Text(), 0);
    w_.TiffYPos = ParseInt(Edit3->Text(), 0);
    w_.TiffDocumentName = Edit4->Text();
    w_.TiffImageDescription = Edit5->Text();
    w_.TiffPageName = Edit6->Text();
    w_.TiffPageNumber = ParseInt(Edit7->Text(), 0);
    w_.TiffPageCount = ParseInt(Edit8->Text(), 0);
  } else if (page == TabSheetTIFF2) {
    int32_t compression = TiffCompressionFromIndex(ComboBox16->ItemIndex());
    int32_t colors = ComboBox17->ItemIndex();
    // The same rule as on the full page: the control that changed leads. A CCITT compression
    // forces two colours and JPEG forces 24-bit colour, each with a matching photometric, which
    // this page has no control for.
    if (compression != w_.TiffCompression) {
      if (compression >= 1 && compression <= 4) {
        colors = 0;
        w_.TiffPhotometric = 1;
      } else if (compression == 7) {
        colors = 3;
        w_.TiffPhotometric = 6;
      }
      ComboBox17->SetItemIndex(colors);
    } else if ((compression >= 1 && compression <= 4 && colors > 0) || (compression == 7 && colors < 2)) {
      // Here the colours were changed to something the compression cannot hold, such as 256
      // colours under G4FAX, so the compression gives way and becomes UNCOMPRESSED.
      compression = 0;
      ComboBox16->SetItemIndex(0);
    }
    static const int32_t kS[] = {1, 1, 1, 3}, kB[] = {1, 4, 8, 8};
    colors = std::clamp(colors, 0, 3);
    w_.TiffCompression = compression;
    w_.SamplesPerPixel = kS[colors];
    w_.BitsPerSample = kB[colors];
  } else if (page == TabSheetGIF1 || page == TabSheetGIF2) {
    w_.GifBits = (page == TabSheetGIF1 ? ComboBox5 : ComboBox18)->ItemIndex() + 1;
    if (page == TabSheetGIF1) {
      w_.GifInterlaced = CheckBox5->Checked();
      w_.GifTransparent = CheckBox4->Checked();
      Panel3->SetEnabled(w_.GifTransparent);
      w_.GifImageIndex = ParseInt(Edit9->Text(), 0);
      w_.GifLeft = ParseInt(Edit10->Text(), 0);
      w_.GifTop = ParseInt(Edit11->Text(), 0);
      w_.GifDelay = ParseInt(Edit12->Text(), 0);
    }
  } else if (page == TabSheetBMP1) {
    w_.BmpCompression = ComboBox6->ItemIndex() != 0 ? 1 : 0;
    w_.BmpColors = ComboBox7->ItemIndex();
  } else if (page == TabSheetPCX1) {
    w_.PcxCompression = ComboBox8->ItemIndex() != 0 ? 1 : 0;
    w_.PcxColors = ComboBox9->ItemIndex();
  } else if (page == TabSheetPNG1) {
    w_.PngColors = ComboBox10->ItemIndex();
    w_.PngInterlaced = CheckBox6->Checked();
    w_.PngFilter = ComboBox11->ItemIndex();
    w_.PngCompression = ComboBox12->ItemIndex();
  } else if (page == TabSheetTGA1) {
    w_.TgaColors = ComboBox14->ItemIndex();
    w_.TgaCompressed = CheckBox1->Checked();
    w_.TgaName = Edit13->Text();
    w_.TgaDescription = Edit14->Text();
  }
  controlsReady_ = true;
  // Called with the handlers enabled again, after everything has been stored, because the preview
  // reads `w_` and not the controls.
  ValuesStored(affectsImage);
}

// The closing step of the handlers that store into `w_`. Apply becomes available even for fields
// that leave the picture alone, since those too still have to reach `Params`.
void TfIOPreviews::ValuesStored(bool affectsImage) {
  if (affectsImage && chkLockPreview->Checked()) {
    RunPreview();
    ImgKit2->Invalidate();
  }
  Button4->SetEnabled(true);
}

// Puts a value into an edit without running its change handler. An equal text is left untouched,
// so the edit the user is typing in is not rewritten. The flag is raised again unconditionally, so
// callers check `controlsReady_` before they get here.
void TfIOPreviews::WriteBack(TEdit* edit, const String& text) {
  if (edit->Text() == text) return;
  controlsReady_ = false;
  edit->SetText(text);
  controlsReady_ = true;
}

void TfIOPreviews::JpegQualityEdited(TEdit* edit, TTrackBar* bar) {
  if (!controlsReady_) return;
  // The track bar's handler stores the quality and shows it in the edit.
  bar->SetPosition(ParseInt(edit->Text(), 50));
  // Needed here as well: when the bar already stands at the typed value it does not move, and its
  // handler, which would enable Apply, does not run.
  Button4->SetEnabled(true);
}

void TfIOPreviews::JpegControlsChanged() {
  if (!controlsReady_) return;
  // The quality comes from the track bar, not the edit; a typed quality reaches the bar first
  // through JpegQualityEdited.
  w_.JpegQuality = TrackBar13->Position();
  w_.JpegSmoothing = ParseInt(Edit23->Text(), 0);
  w_.JpegColorSpace = ComboBox13->ItemIndex();
  w_.JpegDctMethod = ComboBox1->ItemIndex();
  w_.JpegOptimalHuffman = CheckBox2->Checked();
  w_.JpegProgressive = CheckBox3->Checked();
  WriteBack(Edit22, std::to_string(w_.JpegQuality));
  ValuesStored(true);
}

void TfIOPreviews::PickPanelColor(TPanel* panel, TRGB& value, bool paletteOnly) {
  TIKBitmap* result = ImgKit2->ViewBitmap();
  // A GIF colour needs a palette to choose from. If the result has none yet, for instance because
  // the preview is not locked, a preview is run to make one, and the bitmap is fetched again
  // afterwards.
  if (paletteOnly && (!result || result->PaletteLength() == 0)) RunPreview();
  result = ImgKit2->ViewBitmap();
  const int32_t entries = result ? result->PaletteLength() : 0;
  if (entries == 0) {
    // Without a palette to choose from any colour goes.
    ColorDialog1->SetColor(panel->Color());
    // Cancelling leaves both the panel and the stored value unchanged.
    if (!ColorDialog1->Execute()) return;
    panel->SetColor(ColorDialog1->Color());
    value = RGBOf(ColorDialog1->Color());
    return;
  }
  const int32_t bits = paletteOnly ? w_.GifBits : w_.BitsPerSample * w_.SamplesPerPixel;
  // An 8-bit bitmap may carry more entries than the chosen depth uses: with 4 GIF bits and 256
  // entries the dialog offers min(256, 16) = 16. The clamp keeps the shift between 2 and 256.
  const int32_t count = std::min(entries, 1 << std::clamp(bits, 1, 8));
  // The dialog takes a flat array of red, green and blue bytes, three per entry.
  std::vector<uint8_t> rgb(static_cast<size_t>(count) * 3);
  for (int32_t i = 0; i < count; ++i) {
    const TRGB c = result->GetPaletteColor(i);
    rgb[3 * i] = c.r;
    rgb[3 * i + 1] = c.g;
    rgb[3 * i + 2] = c.b;
  }
  TImgKitPaletteDialog dialog(nullptr);
  dialog.CancelButton()->SetCaption(cancelCaption_);
  dialog.SetPalette(rgb.data(), count);
  if (!dialog.Execute()) return;
  panel->SetColor(dialog.PickedColor());
  value = RGBOf(dialog.PickedColor());
}

// The full and the short page of a format are both updated, so the caller need not know which is
// in use. A format with a single page passes it twice.
void TfIOPreviews::ShowCompressedSize(TTabSheet* a, TTabSheet* b, int64_t size) {
  const String text = std::to_string(size) + " bytes";
  for (TTabSheet* page : {a, b})
    if (TLabel* l = CompressedSizeLabel(page)) l->SetCaption(text);
}

// Prepares the result view for formats that are simulated instead of decoded. The parameters go
// along with the pixels because ReduceResult reads samples and bits from the result's own
// component, so RunPreview has to set them on the source first.
bool TfIOPreviews::CopySourceToResult() {
  try {
    TIKBitmap* source = ImgKit1->ViewBitmap();
    // Thrown to share the handler below with failures of the copy itself: the user is told in the
    // caption, the result is emptied, and the caller skips the reduction.
    if (!source || source->IsEmpty()) throw rtl::Exception("no source");
    ImgKit2->GetIO()->IKBitmap()->Assign(source);
    ImgKit2->GetIO()->Params().Assign(ImgKit1->GetIO()->Params());
    return true;
  } catch (const rtl::Exception&) {
    SetCaption("Result can not be shown but parameters may be entered");
    ImgKit2->ClearImage();
    return false;
  }
}

// Brings the copied picture down to the colours the file would have. `keepPalette` leaves an
// indexed bitmap that the colour panels can pick from; `allowGray` lets an 8-bit gray TIFF stay
// gray instead of being quantized.
void TfIOPreviews::ReduceResult(bool keepPalette, bool allowGray) {
  TIKBitmap* result = ImgKit2->GetIO()->IKBitmap();
  const int32_t s = ImgKit2->GetIO()->Params().SamplesPerPixel, b = ImgKit2->GetIO()->Params().BitsPerSample;
  // Total bits per pixel: 1 x 4 gives 4 and so 16 colours below, 3 x 8 gives 24, and the 32 bits
  // of four samples are cut to 24.
  const int32_t bits = std::clamp(b * s, 1, 24);
  if (allowGray && s == 1 && b == 8 && (w_.TiffPhotometric == 0 || w_.TiffPhotometric == 1)) {
    result->SetPixelFormat(ikGray8);
    return;
  }
  // More than 8 bits means no palette, so the copy already looks as it should.
  if (bits > 8) return;
  const int32_t n = 1 << bits;
  if (result->PixelFormat() != ikRGB24) result->SetPixelFormat(ikRGB24);
  std::vector<TRGB> palette(static_cast<size_t>(n));
  if (n == 2) {
    // Black and white as the saved file has it: by the dither method, not
    // by the two colours a quantizer would pick.
    TProgressRec progress;
    if (DitherMethod == 0)
      ConvertToBWOrdered(result, progress);
    else
      ConvertToBWThreshold(result, -1, progress);
    // The conversion leaves a black and white bitmap; the indexing below reads 24-bit pixels
    // again.
    result->SetPixelFormat(ikRGB24);
    palette = {CreateRGB(0, 0, 0), CreateRGB(255, 255, 255)};
  } else {
    // Reduces the picture to at most `n` colours and hands back the palette, which the pixels are
    // matched against below.
    QuantizeInPlace(result, n, palette.data(), {}, this);
  }
  if (keepPalette) {
    // The palette the colour panels offer.
    TIKBitmap indexed;
    indexed.Allocate(result->Width(), result->Height(), ikPalette8);
    for (int32_t i = 0; i < n; ++i) indexed.SetPaletteColor(i, palette[static_cast<size_t>(i)]);
    for (int32_t y = 0; y < result->Height(); ++y)
      for (int32_t x = 0; x < result->Width(); ++x) {
        const TRGB c = result->GetPixelRGB24(x, y);
        // An exact match is looked for, as the pixels were just reduced to these colours; one
        // without a match would get entry 0. The search takes up to `n` comparisons per pixel, 256
        // at most.
        int32_t index = 0;
        for (int32_t i = 0; i < n; ++i)
          if (palette[static_cast<size_t>(i)] == c) {
            index = i;
            break;
          }
        indexed.SetPixelByte(x, y, static_cast<uint8_t>(index));
      }
    // The local bitmap goes away at the end of the block, so its contents are copied into the
    // result.
    result->Assign(&indexed);
  }
}

// Encodes the source with the active page's values, shows the size, and fills the result. JPEG and
// JPEG 2000 are decoded from the encoded bytes, so their losses are visible; the other formats
// copy the source and reduce its colours.
void TfIOPreviews::RunPreview() {
  if (!activated_ || !Params) return;
  const TCursor saved = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  TImgKitIO* io = ImgKit1->GetIO();
  io->SetDefaultDitherMethod(DitherMethod);
  // These are the parameters of the source view's component. A preview changes them freely, while
  // the caller's `Params` waits for WriteParams.
  TIOParamsVals& p = io->Params();
  TTabSheet* page = PageControl1->ActivePage();
  // An earlier JPEG preview leaves the base at 50.
  progressBase_ = 0;
  // For formats that are not decoded again the encoder's output matters for its length alone.
  auto counted = [&](auto save) {
    TNulStream counter;
    save(counter);
    return counter.Size();
  };
  if (page == TabSheetJPEG1 || page == TabSheetJPEG2) {
    progressDivisor_ = 2;
    p.JpegQuality = w_.JpegQuality;
    p.JpegColorSpace = static_cast<uint8_t>(w_.JpegColorSpace);
    p.JpegDctMethod = static_cast<uint8_t>(w_.JpegDctMethod);
    p.JpegOptimalHuffman = w_.JpegOptimalHuffman;
    p.JpegSmoothing = w_.JpegSmoothing;
    p.JpegProgressive = w_.JpegProgressive;
    rtl::TMemoryStream stream;
    io->SaveToStreamJPEG(stream);
    ShowCompressedSize(TabSheetJPEG1, TabSheetJPEG2, stream.Size());
    // Saving leaves the position at the end; decoding has to begin at the start.
    stream.SetPosition(0);
    progressBase_ = 50;
    ImgKit2->GetIO()->LoadFromStreamJPEG(stream);
  } else if (page == TabSheetJ20001) {
    progressDivisor_ = 2;
    p.J2kColorSpace = static_cast<uint8_t>(w_.J2000ColorSpace);
    p.J2kRate = w_.J2000Rate;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    rtl::TMemoryStream stream;
    io->SaveToStreamJ2K(stream);
    ShowCompressedSize(TabSheetJ20001, TabSheetJ20001, stream.Size());
    stream.SetPosition(0);
    progressBase_ = 50;
    ImgKit2->GetIO()->LoadFromStreamJ2K(stream);
  } else if (page == TabSheetTIFF1 || page == TabSheetTIFF2) {
    progressDivisor_ = 1;
    p.TiffCompression = static_cast<uint8_t>(w_.TiffCompression);
    p.TiffPhotometric = static_cast<uint8_t>(w_.TiffPhotometric);
    p.BitsPerSample = w_.BitsPerSample;
    p.SamplesPerPixel = w_.SamplesPerPixel;
    p.TiffLzwCompress = w_.TiffLzwCompress;
    p.TiffLzwDecompress = w_.TiffLzwDecompress;
    ShowCompressedSize(TabSheetTIFF1, TabSheetTIFF2, counted([&](rtl::TStream& s) { io->SaveToStreamTIFF(s); }));
    // From photometric 5 on, CMYK and beyond, the plain copy is shown without reducing colours.
    if (CopySourceToResult() && w_.TiffPhotometric < 5) ReduceResult(true, true);
  } else if (page == TabSheetGIF1 || page == TabSheetGIF2) {
    progressDivisor_ = 1;
    p.BitsPerSample = w_.GifBits;
    p.SamplesPerPixel = 1;
    p.GifInterlaced = w_.GifInterlaced;
    p.GifTransparent = w_.GifTransparent;
    p.GifTransparentColor = w_.GifTransparentColor;
    p.GifBackgroundColor = w_.GifBackgroundColor;
    ShowCompressedSize(TabSheetGIF1, TabSheetGIF2, counted([&](rtl::TStream& s) { io->SaveToStreamGIF(s); }));
    if (CopySourceToResult()) ReduceResult(true, false);
  } else if (page == TabSheetBMP1 || page == TabSheetPCX1) {
    progressDivisor_ = 1;
    static const int32_t kS[] = {1, 1, 1, 3, 3}, kB[] = {1, 4, 8, 8, 8};
    const bool bmp = page == TabSheetBMP1;
    const int32_t colors = std::clamp(bmp ? w_.BmpColors : w_.PcxColors, 0, 4);
    p.SamplesPerPixel = kS[colors];
    p.BitsPerSample = kB[colors];
    if (bmp) {
      p.BmpCompression = static_cast<uint8_t>(w_.BmpCompression);
      ShowCompressedSize(TabSheetBMP1, TabSheetBMP1, counted([&](rtl::TStream& s) { io->SaveToStreamBMP(s); }));
    } else {
      p.PcxCompression = w_.PcxCompression != 0;
      ShowCompressedSize(TabSheetPCX1, TabSheetPCX1, counted([&](rtl::TStream& s) { io->SaveToStreamPCX(s); }));
    }
    // BMP and PCX have no colour panels, so the result needs no palette and stays a 24-bit
    // picture.
    if (CopySourceToResult()) ReduceResult(false, false);
  } else if (page == TabSheetPNG1 || page == TabSheetTGA1) {
    progressDivisor_ = 1;
    static const int32_t kS[] = {1, 1, 3}, kB[] = {1, 8, 8};
    const bool png = page == TabSheetPNG1;
    const int32_t colors = std::clamp(png ? w_.PngColors : w_.TgaColors, 0, 2);
    p.SamplesPerPixel = kS[colors];
    p.BitsPerSample = kB[colors];
    if (png) {
      p.PngInterlaced = w_.PngInterlaced;
      p.PngFilter = static_cast<uint8_t>(w_.PngFilter);
      p.PngCompression = w_.PngCompression;
      ShowCompressedSize(TabSheetPNG1, TabSheetPNG1, counted([&](rtl::TStream& s) { io->SaveToStreamPNG(s); }));
    } else {
      p.TgaCompressed = w_.TgaCompressed;
      ShowCompressedSize(TabSheetTGA1, TabSheetTGA1, counted([&](rtl::TStream& s) { io->SaveToStreamTGA(s); }));
    }
    if (CopySourceToResult()) ReduceResult(true, false);
  }
  ImgKit2->Update();
  ProgressBar1->SetPosition(0);
  Screen->SetCursor(saved);
  // The result view now holds a new picture, so zoom and origin are taken from the source again.
  ImgKit1ViewChange();
}

// Runs one way, from source to result. The paint lock makes zoom and origin appear in one step
// instead of drawing the new zoom at the old position.
void TfIOPreviews::ImgKit1ViewChange() {
  ImgKit2->LockPaint();
  ImgKit2->SetZoom(ImgKit1->Zoom());
  ImgKit2->SetViewOrigin(ImgKit1->ViewOriginX(), ImgKit1->ViewOriginY());
  ImgKit2->UnlockPaint();
}

// Writes the active page's values alone, and sets the file type with them: the tab that is open
// when OK or Apply is pressed decides the format.
void TfIOPreviews::WriteParams() {
  if (!Params) return;
  TIOParamsVals& p = *Params;
  TTabSheet* page = PageControl1->ActivePage();
  if (page == TabSheetJPEG1 || page == TabSheetJPEG2) {
    p.FileType = ioJPEG;
    p.JpegQuality = w_.JpegQuality;
    p.JpegColorSpace = static_cast<uint8_t>(w_.JpegColorSpace);
    // Checked before the cast to a byte, which would turn an empty selection of -1 into 255.
    if (w_.JpegDctMethod >= 0 && w_.JpegDctMethod <= 2) p.JpegDctMethod = static_cast<uint8_t>(w_.JpegDctMethod);
    p.JpegOptimalHuffman = w_.JpegOptimalHuffman;
    p.JpegSmoothing = w_.JpegSmoothing;
    p.JpegProgressive = w_.JpegProgressive;
  } else if (page == TabSheetTIFF1 || page == TabSheetTIFF2) {
    p.FileType = ioTIFF;
    p.TiffCompression = static_cast<uint8_t>(w_.TiffCompression);
    p.TiffImageIndex = w_.TiffImageIndex;
    p.TiffPhotometric = static_cast<uint8_t>(w_.TiffPhotometric);
    p.TiffXPos = w_.TiffXPos;
    p.TiffYPos = w_.TiffYPos;
    p.TiffDocumentName = w_.TiffDocumentName;
    p.TiffImageDescription = w_.TiffImageDescription;
    p.TiffPageName = w_.TiffPageName;
    p.TiffPageNumber = w_.TiffPageNumber;
    p.TiffPageCount = w_.TiffPageCount;
    p.SamplesPerPixel = w_.SamplesPerPixel;
    p.BitsPerSample = w_.BitsPerSample;
  } else if (page == TabSheetGIF1 || page == TabSheetGIF2) {
    p.FileType = ioGIF;
    p.GifImageIndex = w_.GifImageIndex;
    p.GifLeft = w_.GifLeft;
    p.GifTop = w_.GifTop;
    p.GifDelay = w_.GifDelay;
    p.GifTransparent = w_.GifTransparent;
    p.GifTransparentColor = w_.GifTransparentColor;
    p.GifInterlaced = w_.GifInterlaced;
    p.GifBackgroundColor = w_.GifBackgroundColor;
    p.BitsPerSample = w_.GifBits;
    p.SamplesPerPixel = 1;
  } else if (page == TabSheetBMP1 || page == TabSheetPCX1) {
    static const int32_t kS[] = {1, 1, 1, 3, 3}, kB[] = {1, 4, 8, 8, 8};
    const bool bmp = page == TabSheetBMP1;
    // The clamp keeps an empty selection inside the tables: -1 is treated as 0, black and white.
    const int32_t colors = std::clamp(bmp ? w_.BmpColors : w_.PcxColors, 0, 4);
    p.FileType = bmp ? ioBMP : ioPCX;
    if (bmp)
      p.BmpCompression = static_cast<uint8_t>(w_.BmpCompression);
    else
      p.PcxCompression = w_.PcxCompression != 0;
    p.SamplesPerPixel = kS[colors];
    p.BitsPerSample = kB[colors];
  } else if (page == TabSheetPNG1 || page == TabSheetTGA1) {
    static const int32_t kS[] = {1, 1, 3}, kB[] = {1, 8, 8};
    const bool png = page == TabSheetPNG1;
    const int32_t colors = std::clamp(png ? w_.PngColors : w_.TgaColors, 0, 2);
    p.SamplesPerPixel = kS[colors];
    p.BitsPerSample = kB[colors];
    if (png) {
      p.FileType = ioPNG;
      // The background is stored here but takes no part in the preview.
      p.PngBackgroundColor = w_.PngBackground;
      p.PngInterlaced = w_.PngInterlaced;
      p.PngFilter = static_cast<uint8_t>(w_.PngFilter);
      p.PngCompression = w_.PngCompression;
    } else {
      p.FileType = ioTGA;
      p.TgaKeyColor = w_.TgaBackground;
      p.TgaCompressed = w_.TgaCompressed;
      p.TgaJobName = w_.TgaName;
      p.TgaImageId = w_.TgaDescription;
    }
  } else if (page == TabSheetJ20001) {
    p.FileType = ioJ2K;
    p.BitsPerSample = 8;
    // Gray is saved with one sample, the other two colour spaces with three. Any index other than
    // 0 and 1 is written as 2.
    if (w_.J2000ColorSpace == 0) {
      p.SamplesPerPixel = 1;
      p.J2kColorSpace = 0;
    } else {
      p.SamplesPerPixel = 3;
      p.J2kColorSpace = static_cast<uint8_t>(w_.J2000ColorSpace == 1 ? 1 : 2);
    }
    p.J2kRate = w_.J2000Rate;
  }
}

void TfIOPreviews::Button1Click() {
  // Has to happen before the form closes, because ShowIOPreviewsDialog reports nothing but
  // confirmed or not; the values travel through `Params`.
  WriteParams();
  SetModalResult(mrOk);
}

void TfIOPreviews::Button4Click() {
  WriteParams();
  // Stays disabled until a further change, as `w_` and `Params` now agree on this page.
  Button4->SetEnabled(false);
}

void TfIOPreviews::PageControl1Changing() { controlsReady_ = false; }

void TfIOPreviews::PageControl1Change() {
  // Loading comes before showing, so the new page displays what `Params` holds; edits left
  // unapplied on the previous page are gone.
  LoadWorkingValues();
  ShowPageValues();
  if (chkLockPreview->Checked()) RunPreview();
  // The page was just loaded from `Params`, so there is nothing to apply yet.
  Button4->SetEnabled(false);
}

void TfIOPreviews::SpeedButton1Click() {
  if (!controlsReady_) return;
  if (chkLockPreview->Checked()) RunPreview();
  // With the preview locked every relevant change refreshes the result by itself, and the Preview
  // button is not needed.
  Button3->SetEnabled(!chkLockPreview->Checked());
}

// ---------------------------------------------------------------- the call

bool ShowIOPreviewsDialog(TImgKitIO& io, uint16_t pages) {
  TfIOPreviews dialog(&io);
  // This and the settings below have to be in place before ShowModal, because FormActivate reads
  // them when the form first appears.
  dialog.DefaultLockPreview = io.PreviewsParams.Contains(ioppDefaultLockPreview);
  dialog.Button4->SetVisible(io.PreviewsParams.Contains(ioppApplyButton));
  dialog.Params = &io.Params();
  if (io.SimplifiedParamsDialogs) {
    const int ppi = Screen->PixelsPerInch();
    // The simplified form is laid out in fractions of an inch. At 96 pixels per inch the page
    // control is 122 high, the panel starts at 4 + 122 + 4 = 130, the form is 360 high and the
    // buttons sit at 302 - 4 = 298.
    dialog.PageControl1->SetHeight(static_cast<int>(std::trunc(ppi * 61.0 / 48)));
    dialog.Panel2->SetTop(dialog.PageControl1->Top() + dialog.PageControl1->Height() + 4);
    dialog.SetHeight(static_cast<int>(std::trunc(ppi * 3.75)));
    dialog.Simplified = true;
    const int buttonsTop = static_cast<int>(std::trunc(ppi * 151.0 / 48)) - 4;
    for (TButton* b : {dialog.Button1, dialog.Button2, dialog.Button3, dialog.Button4}) b->SetTop(buttonsTop);
  }
  dialog.DitherMethod = io.DefaultDitherMethod();
  dialog.SetLanguage(io.MsgLanguage);
  dialog.SetPreviewFont(io.PreviewFont());
  // The source view works directly on the caller's bitmap, without a copy.
  dialog.ImgKit1->SetExternalIKBitmap(io.IKBitmap());
  dialog.ImgKit2->ClearImage();
  bool confirmed = false;
  // False when only the current file type's pages were asked for and it has none; the dialog is
  // then not shown and the call counts as not confirmed.
  if (dialog.SelectPages(pages)) {
    // The application can adjust the finished dialog here, just before it is shown.
    if (io.OnIOPreview) io.OnIOPreview(&io, &dialog);
    confirmed = dialog.ShowModal() == mrOk;
  }
  // Detaches the borrowed bitmap before the dialog is destroyed at the end of this function, since
  // it belongs to the caller.
  dialog.ImgKit1->SetExternalIKBitmap(nullptr);
  return confirmed;
}

// Makes the dialog reachable through the IKPreviewsDialog hook, so that code calling the hook
// needs no direct reference to this form.
void InstallIOPreviewsDialog() { IKPreviewsDialog = ShowIOPreviewsDialog; }

}  // namespace imaging
