// Plain left-to-right Latin captions as the program draws them, pinned by a
// digest of their pixels and their measured extents: the shaping step that
// handles other scripts must leave these exactly as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/Font.h"
#include "platform/win/PenBrush.h"
#include "platform/win/tests/GdiTestUtil.h"

namespace {

using namespace win;
using gditest::Canvas;

// Runs a table of captions through the GDI text calls and compares each result with stored
// numbers. For each row the test makes a new canvas, selects the row's font, draws by the route
// its Call value picks, measures the string, then hashes the canvas. Drawing and measuring are
// checked separately, so a row can fail on one and pass on the other. Each digest covers the full
// kW by kH area, so changing either constant changes every stored digest.
constexpr int kW = 360, kH = 40;

// Xors in each pixel, then multiplies, row by row. The result depends on the order, so the same
// glyphs one pixel over give another digest.
uint64_t Digest(const Canvas& c) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The mask drops the top byte, so only the three colour bytes count.
      h ^= c.At(x, y) & 0xFFFFFF;
      h *= 1099511628211ull;
    }
  return h;
}

enum class Call { TextOut, ExtTextOutOpaque, DrawTextLeft, DrawTextCentreEllipsis, DrawTextWordBreak };

struct Caption {
  const char* face;
  int height;
  int weight;
  bool underline;
  Call call;
  const char* text;
  uint64_t digest;
  // Width of the whole string on one line, in logical units, even where the drawing shortens or
  // wraps it.
  int extent;
};

// Faces and sizes the program uses: the dialog and menu font, captions of
// the browser's thumbnails, button labels, bold headings, the overlay.
const Caption kCaptions[] = {
    {"MS Shell Dlg", -11, FW_NORMAL, false, Call::TextOut, "File  Edit  View  Capture  Help", 0x32b158ce96ef033dull,
     143},
    {"Tahoma", -11, FW_NORMAL, false, Call::DrawTextLeft, "&Options... Ctrl+O", 0x2b2cd40d8ed9ff5full, 106},
    {"MS Sans Serif", -11, FW_NORMAL, false, Call::DrawTextCentreEllipsis, "holiday_2024_beach_sunset_panorama.jpg",
     0xedb0c93c4ec3b6f5ull, 211},
    {"Arial", -12, FW_NORMAL, false, Call::ExtTextOutOpaque, "IMG_0042.JPG  1920x1080  245 KB", 0x3efa8bd83d95b772ull,
     197},
    {"Arial", -16, FW_BOLD, false, Call::TextOut, "Motion detected (Camera 1)", 0xee43f8e6e907953eull, 208},
    {"Tahoma", -13, FW_NORMAL, true, Call::DrawTextLeft, "Recording: 00:12:34", 0xa37002bb3d6a78caull, 129},
    {"Courier New", -12, FW_NORMAL, false, Call::TextOut, "C:\\Pictures\\Album\\clip01.avi", 0x43ccba6d77cbd994ull,
     196},
    {"Times New Roman", -20, FW_NORMAL, false, Call::DrawTextWordBreak,
     "Snapshot saved to the album folder, fine quality", 0x12bd9e0503951417ull, 390},
    {"Verdana", -10, FW_NORMAL, false, Call::DrawTextLeft,
     "Caf\xc3\xa9 Z\xc3\xbcrich \xc3\x85land -- na\xc3\xafve fa\xc3\xa7"
     "ade",
     0x38b2c106e8548971ull, 167},
};

TEST(LatinPixels, CaptionsDrawAndMeasureAsPinned) {
  for (const Caption& c : kCaptions) {
    Canvas canvas(kW, kH);
    LOGFONTA lf;
    lf.lfHeight = c.height;
    lf.lfWeight = c.weight;
    lf.lfUnderline = c.underline;
    std::strncpy(lf.lfFaceName, c.face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    SetTextColor(canvas.dc(), RGB(0, 0, 0));
    // With TRANSPARENT set below, this colour shows only where ETO_OPAQUE fills the box.
    SetBkColor(canvas.dc(), RGB(200, 220, 255));
    SetBkMode(canvas.dc(), TRANSPARENT);
    // A count of bytes, not characters: the é in the Verdana caption takes two.
    const int n = static_cast<int>(std::strlen(c.text));
    RECT box{4, 4, 300, 38};
    switch (c.call) {
      case Call::TextOut: TextOutA(canvas.dc(), 3, 5, c.text, n); break;
      case Call::ExtTextOutOpaque:
        // The text starts at x = 3 but the box at 4, so the clip cuts its first column.
        ExtTextOutA(canvas.dc(), 3, 5, ETO_OPAQUE | ETO_CLIPPED, &box, c.text, static_cast<UINT>(n), nullptr);
        break;
      // Without DT_NOPREFIX the & in "&Options" underlines the O and is not drawn, though the
      // measured extent counts it.
      case Call::DrawTextLeft: DrawTextA(canvas.dc(), c.text, n, &box, DT_LEFT | DT_SINGLELINE | DT_VCENTER); break;
      case Call::DrawTextCentreEllipsis:
        // Leaves 146 pixels for a name 211 wide, which forces the ellipsis.
        box.right = 150;
        DrawTextA(canvas.dc(), c.text, n, &box, DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        break;
      case Call::DrawTextWordBreak:
        // Leaves 196 pixels for text 390 wide, which forces a wrap.
        box.right = 200;
        DrawTextA(canvas.dc(), c.text, n, &box, DT_WORDBREAK | DT_CENTER);
        break;
    }
    SIZE size{};
    // Must run while the font is still selected, since the DC measures with its current font.
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc(), c.text, n, &size));
    // A font must be out of the DC before it is deleted.
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
    const uint64_t digest = Digest(canvas);
    char shown[32];
    // Prints the digest in the form the table uses.
    std::snprintf(shown, sizeof shown, "0x%016llxull", static_cast<unsigned long long>(digest));
    EXPECT_EQ(digest, c.digest) << c.face << " " << c.height << " \"" << c.text << "\" drew " << shown;
    EXPECT_EQ(size.cx, c.extent) << c.face << " " << c.height << " \"" << c.text << "\"";
  }
}

}  // namespace
