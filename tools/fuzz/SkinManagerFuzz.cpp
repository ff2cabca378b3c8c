// libFuzzer driver for the skin manager loading a skin folder. The first
// two bytes are the hue offset and the saturation (signed), the rest the
// text of the skin's "Options.dat". Whatever the text, the manager either
// announces the skin or raises a conversion error; either way it must not
// stay marked as loading, an announced skin's constant indexes must point
// into its tables, and a skin that failed must leave no tables behind.
// Whatever loaded is then painted: every section framed, see-through and
// hot, over a parent image, and every picture entry as a border cut into a
// region and as a state picture, at sizes around the entries' own; and a
// form of each border style wearing the skin through a form skin provider
// paints its whole frame and answers hit tests over it; a popup menu's
// items of every kind are measured and painted by the skinned menu
// painters over the popup's background, extra line included.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/win/Region.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinMenus.h"
#include "skins/kSkinProvider.h"
#include "skins/kUtils.h"

using namespace skins;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

char g_folder[] = "/tmp/vorix-skin-manager-fuzz-XXXXXX";

const std::string& Folder() {
  static const std::string folder = [] {
    std::string dir = mkdtemp(g_folder);
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    std::filesystem::create_directories(dir + "/FUZZ");
    forms::TBitmap master;
    master.SetPixelFormat(forms::pf24bit);
    master.SetSize(64, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) master.Canvas()->SetPixel(x, y, (x * 7 + y * 13) * 0x010203);
    master.SaveToFile(dir + "/FUZZ/master.bmp");
    return dir;
  }();
  return folder;
}

void CheckIndex(const TkSkinManager& m, int16_t index, bool section) {
  if (index == -1) return;
  Check(section ? m.IsSectionIndexValid(index) : m.IsImageIndexValid(index));
}

void Paint(TkSkinManager& m, uint8_t seed) {
  if (!m.SkinData().Active) return;
  auto parent = NewBitmap24(40, 30);
  FillPixels(parent.get(), forms::Rect(0, 0, 40, 30), 0x00406080);
  const int sizes[][2] = {{1, 1}, {2, 3}, {7, 5}, {23, 17}};
  const int32_t sections = static_cast<int32_t>(m.Sections().size());
  for (int32_t i = 0; i < sections && i < 12; ++i) {
    const String& name = m.Sections()[static_cast<size_t>(i)].SectionName;
    for (const auto& wh : sizes) {
      auto b = NewBitmap24(wh[0], wh[1]);
      const TBgCacheRef ref = MakeBgCacheRef(parent.get(), seed % 50 - 10, seed % 7 - 3);
      for (int state : {0, 1, 5}) {
        PaintSectionFramed(i, name, ref, -1, -1, &m, b.get(), forms::Point(seed % 11 - 5, 2),
                           forms::Rect(0, 0, wh[0], wh[1]), state, state != 1);
        FillSkinSection(i, name, TBgCacheRef{}, kSkinKeyColor, 0, 0, &m, b.get(), forms::Point(0, 0),
                        forms::Rect(0, 0, wh[0], wh[1]), state == 1);
      }
      PaintDisabledLook(b.get(), TkDisabledKind{dkGrayed, dkBlended}, nullptr, forms::Point(1, 1), ref);
      const int32_t masks = static_cast<int32_t>(m.Masks().size());
      const int32_t image = masks ? seed % masks : -1;
      PaintSectionFramedEx(i, image, image, &m, b.get(), forms::Point(seed % 3, 1), forms::Rect(0, 0, wh[0], wh[1]),
                           seed % 3, seed % 2 == 0, ref, name, masks ? (seed / 3) % masks : -1);
      PaintSectionOnDC(i, name, ref, &m, parent->Canvas()->Handle(), forms::Point(0, 0),
                       forms::Rect(seed % 20, 1, seed % 20 + wh[0], 1 + wh[1]), seed % 3, true);
    }
  }
  for (const TkMaskData& e : m.Masks()) {
    const int w = std::max(1, (e.SourceRect.right - e.SourceRect.left) * (1 + seed % 3) / 2);
    const int h = std::max(1, (e.SourceRect.bottom - e.SourceRect.top) * (1 + seed % 2));
    auto b = NewBitmap24(std::min(w, 200), std::min(h, 200));
    win::HRGN region = win::CreateRectRgn(0, 0, b->Width(), b->Height());
    DrawNinePartCutRegion(b.get(), region, true, seed % 4, e);
    win::DeleteObject(region);
    DrawNinePart(b.get(), forms::Rect(-1, 0, b->Width(), b->Height()), true, seed % 3, e,
                 MakeBgCacheRef(parent.get(), 3, 3));
    DrawStateImage(b.get(), forms::Point(seed % 5 - 2, -1), seed % 4, e, seed % 2);
    forms::TRect left = forms::Rect(0, 0, b->Width(), b->Height());
    FillWithMaskedTexture(b.get(), left, MakeBgCacheRef(parent.get(), 0, 0), seed % 2 ? 10 : 0, e);
    left = forms::Rect(0, 0, b->Width(), b->Height());
    FillWithTexture(b.get(), left, nullptr, seed % 12, &e);
    // A form's window region reads the corner parts of any border.
    std::vector<forms::TRect> runs;
    CollectCornerRuns(runs, b->Width(), e, seed % 2, seed % 9 - 4);
  }
}

void PaintForm(TkSkinManager& m, uint8_t seed) {
  if (!m.SkinData().Active) return;
  const forms::TFormBorderStyle styles[] = {forms::bsNone,   forms::bsSingle,     forms::bsSizeable,
                                            forms::bsDialog, forms::bsToolWindow, forms::bsSizeToolWin};
  forms::TForm form(nullptr);
  form.SetBorderStyle(styles[seed % 6]);
  form.SetBounds(0, 0, 1 + seed % 97, 1 + (seed * 7) % 61);
  form.SetCaption("A caption of a fuzzed form");
  TkSkinProvider provider(&form);
  provider.SkinData()->SetSkinManager(&m);
  provider.SetGripMode(seed % 2 ? gmRightBottom : gmNone);
  TkTitleButton* extra = provider.TitleButtons()->Add();
  extra->SetEnabled(seed % 3 != 0);
  provider.LoadButtonImages();
  provider.PaintFormCache();
  for (int y = -2; y < form.Height() + 2; y += 3)
    for (int x = -2; x < form.Width() + 2; x += 5) provider.HitTest(x, y);
  for (int32_t code : {int32_t{win::HTCLOSE}, int32_t{win::HTMAXBUTTON}, int32_t{win::HTMINBUTTON},
                       int32_t{win::HTHELP}, kTitleButtonCodeBase}) {
    provider.SetHotButton(code);
    provider.SetPressedButton(code);
  }
  provider.SetHotButton(0);
}

void PaintPopup(TkSkinManager& m, uint8_t seed) {
  if (!m.SkinData().Active) return;
  TkSkinableMenus* menus = m.SkinableMenus();
  menus->SetSkinBorderWidth(-1);
  m.MenuSupport()->SetUseExtraLine(seed % 2 == 0);
  m.MenuSupport()->SetExtraLineWidth(seed % 40);
  forms::TPopupMenu popup(nullptr);
  const char* captions[] = {"&Open\tx", "-", "-Title-", "Checked", "\bRight", "Off", "Next", ""};
  auto glyph = NewBitmap24(1 + seed % 20, 1 + seed % 13);
  for (int i = 0; i < 8; ++i) {
    auto* item = new forms::TMenuItem(&popup);
    item->SetCaption(captions[i]);
    item->SetChecked(i == 3);
    item->SetRadioItem(seed % 3 == 0);
    item->SetEnabled(i != 5);
    item->SetBreak(i == 6 ? forms::mbBreak : forms::mbNone);
    if (i == 0) item->SetShortCut(0x4000 | 'O');
    if (i == 7) item->SetBitmap(glyph.get());
    popup.Items()->Add(item);
  }
  menus->HookPopupMenu(&popup, true);
  auto canvasBitmap = NewBitmap24(300, 200);
  forms::TCanvas* canvas = canvasBitmap->Canvas();
  int top = 0;
  for (int i = 0; i < popup.Items()->Count(); ++i) {
    forms::TMenuItem* item = popup.Items()->Items(i);
    int w = 0, h = 0;
    item->MeasureItem(canvas, w, h);
    forms::TOwnerDrawState state;
    if (item->Checked()) state.Include(forms::odChecked);
    if (i == seed % 8) state.Include(forms::odSelected);
    item->AdvancedDrawItem(canvas, forms::Rect(seed % 5, top, seed % 5 + std::min(w, 250), top + std::min(h, 60)),
                           state, false);
    top = (top + h) % 150;
  }
  menus->PopupHeight(canvas, popup.Items()->Items(0));
  menus->HookPopupMenu(&popup, false);
  ResetPopupState();
}

}  // namespace

// The font library reads its configuration at its first use and keeps it
// for the process (a little of it unreachable: see lsan.supp); that first
// use happens here, once, rather than inside the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto b = NewBitmap24(40, 20);
  forms::TFont formFont;
  for (int size : {0, GetStatusFontHeight()}) {
    b->Canvas()->Font()->Assign(&formFont);
    if (size) b->Canvas()->Font()->SetSize(size);
    b->Canvas()->Font()->SetStyle(forms::TFontStyles{forms::fsBold});
    b->Canvas()->TextOut(0, 0, "Warm");
    b->Canvas()->TextWidth("Warm...");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::ofstream(Folder() + "/FUZZ/Options.dat", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
  TkSkinManager manager(nullptr);
  manager.SetSkinDirectory(Folder());
  try {
    manager.SetHueOffset(static_cast<int8_t>(data[0]) * 3);
    manager.SetSaturation(static_cast<int8_t>(data[1]));
    manager.SetSkinName("FUZZ");
  } catch (const rtl::EConvertError&) {
    Check(!manager.SkinData().Active);
    Check(manager.Sections().empty() && manager.Masks().empty() && manager.Patterns().empty());
  }
  Check(!SkinChanging && !SkinAnnouncing);
  const TkConstantSkinData& c = manager.ConstData();
  CheckIndex(manager, c.IndexGlobalInfo, true);
  for (int16_t i :
       {c.CheckBoxChecked, c.CheckBoxUnChecked, c.CheckBoxGrayed, c.RadioButtonChecked, c.SmallCheckBoxGrayed})
    CheckIndex(manager, i, false);
  for (int k = 0; k < 4; ++k) {
    CheckIndex(manager, c.IndexScrollBar[k], true);
    CheckIndex(manager, c.MaskScrollBar[k], false);
    CheckIndex(manager, c.GlyphScrollButton[k], false);
  }
  manager.GlobalSectionColor();
  manager.GlobalSectionFontColor();
  manager.SkinInfo();
  Paint(manager, data[0]);
  PaintForm(manager, data[0]);
  PaintPopup(manager, data[0]);
  return 0;
}
