#pragma once
// Shared by the tests of the skinned buttons, check box and containers: a
// form to put them on, its pixels as the window holds them, the fixture
// skin loaded into a manager, and the form frame's skin.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "skins/kBitmapUtils.h"
#include "skins/tests/SkinLinkTestUtil.h"
#include "skins/tests/SkinTestUtil.h"

namespace skins::testutil {

class SkinButtonsFixture : public SkinFormsFixture {
protected:
  forms::TForm* NewForm(int w = 360, int h = 220) {
    auto* f = new forms::TForm(forms::Application);
    f->SetBounds(0, 0, w, h);
    f->SetColor(0x00E0E0E0);
    return f;
  }
  template <class C>
  C* Place(forms::TWinControl* parent, int x, int y, int w, int h, const char* caption) {
    auto* c = new C(parent);
    c->SetParent(parent);
    c->Font()->SetName("DejaVu Sans");
    c->Font()->SetSize(9);
    c->SetBounds(x, y, w, h);
    c->SetCaption(caption);
    return c;
  }
  // A control's pixels as the shown form's window holds them, row by row.
  static std::vector<uint32_t> Pixels(forms::TForm* f, forms::TControl* c) {
    auto shot = win::CaptureWindow(f->Handle());
    std::vector<uint32_t> out;
    if (!shot) return out;
    win::RECT wr;
    win::GetWindowRect(f->Handle(), &wr);
    const forms::TPoint o = c->ClientToScreen(forms::Point(0, 0));
    for (int y = 0; y < c->Height(); ++y)
      for (int x = 0; x < c->Width(); ++x) out.push_back(shot->Pixel(o.x - wr.left + x, o.y - wr.top + y) & 0xFFFFFF);
    return out;
  }
  TkSkinManager* LoadSkin() {
    TkSkinManager* m = NewManager();
    m->SetSkinDirectory(FixtureRoot());
    m->SetSkinName("TESTSKIN");
    EXPECT_TRUE(m->SkinData().Active);
    return m;
  }
  // A one-state masked border of 4-pixel parts added to the manager's
  // pictures: its picture is fuchsia in a three-pixel triangle of every
  // corner. Answers its index.
  static int32_t AddKeyedBorder(TkSkinManager* m, const char* section) {
    forms::TBitmap* master = m->MasterBitmap();
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 12; ++x) {
        uint8_t* p = PixelAddress(master, 20 + x, y);
        const bool key = y < 12 && KeyedCorner(x, y);
        // The mask half is black: the picture shows as it is.
        p[0] = key ? 255 : y < 12 ? 10 : 0, p[1] = key ? 0 : y < 12 ? 20 : 0, p[2] = key ? 255 : y < 12 ? 30 : 0;
      }
    TkMaskData& e = m->Tables().Masks.emplace_back();
    e.SectionName = section, e.ItemName = "KEYEDBORDER", e.SourceRect = forms::Rect(20, 0, 32, 24);
    e.StateCount = 1, e.MaskMode = 1, e.OwnerManager = m;
    return static_cast<int32_t>(m->Masks().size()) - 1;
  }
  // A check box's glyph frames of 10 x 10: red, green and blue above a
  // black mask (the picture shows as it is).
  static std::unique_ptr<forms::TBitmap> ThreeFrames() {
    auto b = Bitmap24(30, 20, forms::clBlack);
    const TColor colours[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
    for (int i = 0; i < 3; ++i) {
      b->Canvas()->Brush()->SetColor(colours[i]);
      b->Canvas()->FillRect(forms::Rect(i * 10, 0, i * 10 + 10, 10));
    }
    return b;
  }
  // Whether a pixel of the 12 x 12 border picture is fuchsia.
  static bool KeyedCorner(int x, int y) {
    auto c = [](int a, int b) { return a + b < 2; };
    return c(x, y) || c(11 - x, y) || c(x, 11 - y) || c(11 - x, 11 - y);
  }
};

// The form frame skin (make_form_skin.py), made once for the test program.
inline const std::string& FormFrameSkinRoot() {
  static forms::testutil::ScratchDir dir;
  static const std::string root = [] {
    const std::string path = dir / "formskin";
    const std::string python = Shell("test -x /usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string cmd =
        python + " " + std::string(VORIX_SOURCE_DIR) + "/skins/tests/make_form_skin.py " + path + " > /dev/null";
    if (!Shell(cmd)) ADD_FAILURE() << "the form skin generator failed: " << cmd;
    return path;
  }();
  return root;
}

// A menu loop idles on the form that dropped the menu: each idle runs the
// script once (*onIdle, while set), and a script that never lets the menu
// close is ended by Escape after 50 idles instead of hanging the test.
inline void RunScriptWhileMenuOpen(forms::TControl* form, std::function<void()>* onIdle, int* idles) {
  forms::TWndMethod inner = form->WindowProc;
  form->WindowProc = [onIdle, idles, inner](forms::TMessage& m) {
    if (m.Msg == win::WM_ENTERIDLE && *onIdle) {
      if (++*idles > 50)
        win::InjectKeyPress(win::VK_ESCAPE);
      else
        (*onIdle)();
    }
    inner(m);
  };
}

}  // namespace skins::testutil
