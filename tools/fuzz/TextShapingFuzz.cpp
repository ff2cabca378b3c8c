// libFuzzer driver for text layout: names read from disk, typed overlay
// text and window texts reach the shaping step as they are. The bytes are
// UTF-16 units (lone surrogates, controls, marks without a base and
// explicit direction marks included) after one byte of switches: reading
// order, wrapping, ellipses, tab expansion and caller-given steps. The text
// is drawn and measured through every call, and the edit placements are
// asked of it; nothing may crash, over-read, or disagree with itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/Bitmap.h"
#include "platform/win/Dc.h"
#include "platform/win/Font.h"
#include "platform/win/GdiObject.h"
#include "platform/win/PenBrush.h"

using namespace win;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;
  std::u16string text;
  for (size_t i = 0; i + 1 < size && text.size() < 512; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  static HDC dc = [] {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 200;
    info.bmiHeader.biHeight = -60;
    info.bmiHeader.biBitCount = 32;
    HDC d = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    SelectObject(d, CreateDIBSection(d, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    LOGFONTA lf;
    lf.lfHeight = -13;
    SelectObject(d, CreateFontIndirectA(&lf));
    return d;
  }();
  const int n = static_cast<int>(text.size());
  const UINT rtl = (flags & 1) ? ETO_RTLREADING : 0;
  std::vector<INT> dx(text.size(), 3 + (flags >> 5));
  ExtTextOutW(dc, 2, 2, rtl | ETO_CLIPPED, nullptr, text.c_str(), static_cast<UINT>(n),
              (flags & 2) ? dx.data() : nullptr);
  RECT box{0, 0, 20 + (flags >> 2) * 5, 60};
  UINT format = DT_NOPREFIX;
  if (flags & 1) format |= DT_RTLREADING;
  if (flags & 4) format |= DT_WORDBREAK;
  if (flags & 8) format |= DT_SINGLELINE | DT_END_ELLIPSIS;
  if (flags & 16) format = (format & ~DT_NOPREFIX) | DT_EXPANDTABS | DT_PATH_ELLIPSIS;
  RECT calc = box;
  DrawTextW(dc, text.c_str(), n, &calc, format | DT_CALCRECT);
  DrawTextW(dc, text.c_str(), n, &box, format);

  SIZE extent{};
  int fit = 0;
  std::vector<int> extents(text.size() + 1);
  GetTextExtentExPointW(dc, text.c_str(), n, 100, &fit, extents.data(), &extent);
  SIZE plain{};
  GetTextExtentPoint32W(dc, text.c_str(), n, &plain);
  if (plain.cx != extent.cx) std::abort();  // measured alike with and without the steps asked

  const std::vector<int> carets = TextCaretsW(dc, text, rtl);
  if (carets.size() != text.size() + 1) std::abort();
  for (int x : {-5, 0, extent.cx / 2, extent.cx, extent.cx + 5}) {
    const int at = TextPositionAtW(dc, text, rtl, x);
    if (at < 0 || at > n) std::abort();
  }
  for (const auto& [left, right] : TextRangePiecesW(dc, text, rtl, n / 3, n))
    if (left > right) std::abort();
  return 0;
}
