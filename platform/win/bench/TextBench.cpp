// Drawing a page of the media browser's thumbnail captions: each file name
// centred under its thumbnail, shortened with an ellipsis, measured first
// as the browser does for its layout. Plain Latin names, the common case,
// and a page of Hebrew, Arabic and Chinese names beside them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/Text.h"
#include "platform/win/Bitmap.h"
#include "platform/win/Dc.h"
#include "platform/win/Font.h"
#include "platform/win/GdiObject.h"
#include "platform/win/PenBrush.h"

namespace {

using namespace win;

// Measures and draws 48 captions per iteration on an 800x600 memory bitmap, once with Latin names
// and once with names in other scripts. Names builds the strings and Page the DC, bitmap and font
// before timing starts, so DrawPage's loop holds only the measuring and drawing. Page deletes its
// DC first, because the bitmap and font are still selected into it.
struct Page {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HFONT font = nullptr;
  Page() {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 800;
    info.bmiHeader.biHeight = -600;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    SelectObject(dc, bitmap);
    LOGFONTA lf;
    lf.lfHeight = -11;
    std::strcpy(lf.lfFaceName, "Tahoma");
    font = CreateFontIndirectA(&lf);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
  }
  ~Page() {
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(font);
  }
};

// Cycles through the stems and numbers each name, so all 48 differ: with six stems, entries 0 and
// 6 are holiday_1000.jpg and holiday_1006.jpg. `count` must not exceed the length of `stems`.
std::vector<std::u16string> Names(const char* const* stems, int count) {
  std::vector<std::u16string> out;
  for (int i = 0; i < 48; ++i)
    out.push_back(rtl::Utf8ToWide(std::string(stems[i % count]) + "_" + std::to_string(1000 + i) + ".jpg"));
  return out;
}

void DrawPage(benchmark::State& state, const std::vector<std::u16string>& names) {
  Page page;
  for (auto _ : state) {
    for (size_t i = 0; i < names.size(); ++i) {
      const int col = static_cast<int>(i % 8), row = static_cast<int>(i / 8);
      // A 92x16 box in a grid of 100-pixel cells, 8 to a row. Name 9 is column 1, row 1: (104,
      // 180) to (196, 196). The last, 47, ends at (796, 596), inside the bitmap.
      RECT r{col * 100 + 4, row * 100 + 80, col * 100 + 96, row * 100 + 96};
      SIZE size;
      GetTextExtentPoint32W(page.dc, names[i].c_str(), static_cast<int>(names[i].size()), &size);
      DrawTextW(page.dc, names[i].c_str(), static_cast<int>(names[i].size()), &r,
                DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
      benchmark::DoNotOptimize(size);
    }
  }
  // Counts captions, so the reported rate is captions per second and not pages.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void BM_LatinCaptions(benchmark::State& state) {
  static const char* const stems[] = {"holiday", "IMG", "garden_party", "clip", "Snapshot", "birthday-cake"};
  DrawPage(state, Names(stems, 6));
}
BENCHMARK(BM_LatinCaptions);

void BM_WorldCaptions(benchmark::State& state) {
  static const char* const stems[] = {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7",
                                      "\xe5\x81\x87\xe6\x97\xa5", "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t"};
  DrawPage(state, Names(stems, 4));
}
BENCHMARK(BM_WorldCaptions);

}  // namespace

BENCHMARK_MAIN();
