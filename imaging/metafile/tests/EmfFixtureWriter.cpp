// Writes enhanced metafiles through libEMF, an outside library that records
// drawing calls as metafile records, so that the tests read files this
// system did not write. Usage: emf_fixture_writer <folder>; one file per
// case, named after what it draws.
#include <libEMF/emf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Draw = void (*)(HDC);

// Frames are in hundredths of a millimetre; 160 x 120 pixels at 96 per inch.
constexpr RECT kFrame{0, 0, 4233, 3175};

void Ellipses(HDC dc) {
  HBRUSH red = CreateSolidBrush(RGB(220, 30, 30));
  HPEN blue = CreatePen(PS_SOLID, 4, RGB(20, 40, 200));
  SelectObject(dc, red);
  SelectObject(dc, blue);
  Ellipse(dc, 10, 10, 150, 110);
  HBRUSH green = CreateSolidBrush(RGB(30, 180, 60));
  SelectObject(dc, green);
  Ellipse(dc, 50, 35, 110, 85);
}

void Polygons(HDC dc) {
  HBRUSH yellow = CreateSolidBrush(RGB(240, 200, 20));
  SelectObject(dc, yellow);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  const POINT star[] = {{80, 5},  {100, 60}, {155, 60}, {110, 90}, {130, 115},
                        {80, 95}, {30, 115}, {50, 90},  {5, 60},   {60, 60}};
  Polygon(dc, star, 10);
  HBRUSH teal = CreateSolidBrush(RGB(20, 150, 150));
  SelectObject(dc, teal);
  Rectangle(dc, 5, 5, 40, 30);
}

void Text(HDC dc) {
  HBRUSH white = CreateSolidBrush(RGB(250, 250, 250));
  SelectObject(dc, white);
  Rectangle(dc, 0, 0, 160, 120);
  HFONT font = CreateFontA(-40, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
  SelectObject(dc, font);
  SetTextColor(dc, RGB(10, 10, 120));
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 10, 30, "Vx", 2);
}

void Bitmaps(HDC dc) {
  // A 4 x 4 checker of two colours, stretched over most of the frame.
  struct {
    BITMAPINFOHEADER head;
  } info{};
  info.head.biSize = sizeof(BITMAPINFOHEADER);
  info.head.biWidth = 4;
  info.head.biHeight = 4;
  info.head.biPlanes = 1;
  info.head.biBitCount = 24;
  info.head.biCompression = BI_RGB;
  std::vector<unsigned char> pixels(4 * 12);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      unsigned char* p = &pixels[y * 12 + x * 3];
      const bool dark = (x + y) % 2;
      p[0] = dark ? 160 : 20;  // blue
      p[1] = dark ? 30 : 200;  // green
      p[2] = dark ? 40 : 230;  // red
    }
  StretchDIBits(dc, 0, 0, 160, 120, 0, 0, 4, 4, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                SRCCOPY);
}

void Clipping(HDC dc) {
  HBRUSH purple = CreateSolidBrush(RGB(150, 40, 170));
  SelectObject(dc, purple);
  SelectObject(dc, GetStockObject(NULL_PEN));
  // The clip rectangle (40, 20)-(120, 100) is put in front by ClipRecord:
  // the writer has no call for it.
  Ellipse(dc, 0, 0, 160, 120);
}

void Transforms(HDC dc) {
  // Half the size, moved 40 right and 30 down.
  XFORM half{0.5f, 0, 0, 0.5f, 40, 30};
  SetWorldTransform(dc, &half);
  HBRUSH orange = CreateSolidBrush(RGB(250, 130, 20));
  SelectObject(dc, orange);
  SelectObject(dc, GetStockObject(NULL_PEN));
  Rectangle(dc, 0, 0, 160, 120);
}

// Puts an intersecting clip rectangle record right after the header of a
// written file, counting it in the header's byte and record totals.
bool ClipRecord(const std::string& path, int left, int top, int right, int bottom) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> bytes;
  unsigned char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
  std::fclose(f);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  auto put = [](unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  };
  if (bytes.size() < 88) return false;
  const uint32_t headerSize = u32(4);
  unsigned char record[24];
  const uint32_t fields[] = {30,
                             24,
                             static_cast<uint32_t>(left),
                             static_cast<uint32_t>(top),
                             static_cast<uint32_t>(right),
                             static_cast<uint32_t>(bottom)};
  for (int i = 0; i < 6; ++i) put(record + 4 * i, fields[i]);
  bytes.insert(bytes.begin() + headerSize, record, record + sizeof record);
  put(&bytes[48], u32(48) + 24);
  put(&bytes[52], u32(52) + 1);
  f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

struct Case {
  const char* name;
  Draw draw;
};
constexpr Case kCases[] = {{"ellipses", Ellipses}, {"polygons", Polygons}, {"text", Text},
                           {"bitmaps", Bitmaps},   {"clipping", Clipping}, {"transforms", Transforms}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  for (const Case& c : kCases) {
    const std::string path = std::string(argv[1]) + "/" + c.name + ".emf";
    HDC dc = CreateEnhMetaFileA(0, path.c_str(), &kFrame, "fixture");
    if (!dc) return 1;
    c.draw(dc);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    if (!emf) return 1;
    DeleteEnhMetaFile(emf);
    if (c.draw == Clipping && !ClipRecord(path, 40, 20, 120, 100)) return 1;
  }
  return 0;
}
