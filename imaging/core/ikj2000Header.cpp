#include "imaging/core/ikj2000Header.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/rtl/ByteOrder.h"

namespace imaging {

// Named apart: the library's files are compiled in batches as one unit.
namespace j2kwalk {

// What the decoder allocates, as OpenJPEG 2.5 lays it out on a 64-bit
// machine, rounded up: a tile's coding parameters (its progression
// changes and rates) and each component's (step sizes and precinct
// sizes of every resolution); a code block's decoding state with its
// first ten segments and its share of the two tag trees; a precinct of
// one band.
constexpr int64_t kTileParameterBytes = 6 << 10;
constexpr int64_t kComponentParameterBytes = 1152;
constexpr int64_t kCodeBlockBytes = 640;
constexpr int64_t kPrecinctBytes = 256;
// A walk over more tile-components than this is not made: the counts are
// set beyond every bound instead.
constexpr int64_t kMostTileComponentsWalked = int64_t{1} << 22;
constexpr int64_t kBeyondEveryBound = int64_t{1} << 50;

// Counts saturate: a header may name more than 64 bits can count.
int64_t Mul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (a < 0 || b < 0) return 0;
  if (__builtin_mul_overflow(a, b, &r) || r > kBeyondEveryBound) return kBeyondEveryBound;
  return r;
}
int64_t Add(int64_t a, int64_t b) { return std::min(a + b, kBeyondEveryBound); }

int64_t CeilDivPow2(int64_t a, uint32_t b) { return -((-a) >> b); }
int64_t FloorDivPow2(int64_t a, uint32_t b) { return a >> b; }
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

struct ComponentCoding {
  uint32_t Resolutions = 6;  // decomposition levels + 1
  uint32_t BlockW = 6, BlockH = 6;
  std::array<uint8_t, 33> PrecinctW{}, PrecinctH{};
  ComponentCoding() {
    PrecinctW.fill(15);
    PrecinctH.fill(15);
  }
};

struct TileCoding {
  uint32_t Layers = 1;
  uint32_t Progression = 0;
  uint32_t Changes = 0;  // progression order changes (POC entries)
  bool HasCod = false;
  ComponentCoding Cod;
  std::vector<ComponentCoding> Components;  // after COC and COD
  std::vector<bool> HasCoc;
};

// Reads from a stream at offsets from a start, within an end.
class Bytes {
public:
  Bytes(rtl::TStream& s, int64_t start, int64_t end) : s_(s), start_(start), end_(end) {}
  int64_t Size() const { return end_ - start_; }
  bool Read(int64_t at, uint8_t* to, int64_t n) {
    if (at < 0 || n < 0 || at + n > Size()) return false;
    try {
      s_.SetPosition(start_ + at);
      return s_.Read(to, n) == n;
    } catch (...) {
      return false;
    }
  }
  bool ReadVector(int64_t at, std::vector<uint8_t>& to, int64_t n) {
    to.assign(static_cast<size_t>(std::max<int64_t>(n, 0)), 0);
    return Read(at, to.data(), n);
  }

private:
  rtl::TStream& s_;
  int64_t start_, end_;
};

uint32_t Be16(const uint8_t* p) { return rtl::BeU16(p); }
uint32_t Be32(const uint8_t* p) { return rtl::BeU32(p); }

// SPcod or SPcoc from its levels byte on; false for what the decoder
// refuses.
bool ReadComponentCoding(const uint8_t* p, size_t n, bool precincts, ComponentCoding& c) {
  if (n < 5) return false;
  const uint32_t levels = p[0];
  if (levels > 32) return false;
  c.Resolutions = levels + 1;
  c.BlockW = p[1] + 2u;
  c.BlockH = p[2] + 2u;
  if (p[1] > 8 || p[2] > 8 || c.BlockW + c.BlockH > 12) return false;
  c.PrecinctW.fill(15);
  c.PrecinctH.fill(15);
  if (precincts) {
    if (n < 5 + c.Resolutions) return false;
    for (uint32_t r = 0; r < c.Resolutions; ++r) {
      c.PrecinctW[r] = p[5 + r] & 0x0F;
      c.PrecinctH[r] = p[5 + r] >> 4;
      if (r > 0 && (c.PrecinctW[r] == 0 || c.PrecinctH[r] == 0)) return false;
    }
  }
  return true;
}

// One marker segment of a header (main or tile-part) into the coding it
// sets. False for a segment the decoder refuses.
bool ReadCodingMarker(uint32_t marker, const std::vector<uint8_t>& seg, uint32_t components, TileCoding& t) {
  const size_t n = seg.size();
  const uint8_t* p = seg.data();
  const size_t compBytes = components < 257 ? 1 : 2;
  switch (marker) {
    case 0xFF52: {  // COD
      if (n < 5) return false;
      t.HasCod = true;
      t.Progression = p[1];
      t.Layers = Be16(p + 2);
      if (t.Layers == 0) return false;
      if (!ReadComponentCoding(p + 5, n - 5, p[0] & 1, t.Cod)) return false;
      for (uint32_t c = 0; c < components; ++c)
        if (!t.HasCoc[c]) t.Components[c] = t.Cod;
      return true;
    }
    case 0xFF53: {  // COC
      if (n < compBytes + 1) return false;
      const uint32_t c = compBytes == 1 ? p[0] : Be16(p);
      if (c >= components) return false;
      t.HasCoc[c] = true;
      return ReadComponentCoding(p + compBytes + 1, n - compBytes - 1, p[compBytes] & 1, t.Components[c]);
    }
    case 0xFF5F: {  // POC
      const size_t entry = 5 + 2 * compBytes;
      t.Changes += static_cast<uint32_t>(n / entry);
      return true;
    }
    default: return true;
  }
}

// Walks the marker segments of a header from `at` until the marker that
// ends it (SOT for the main header, SOD for a tile-part's), left in
// `at`. Coding markers go to `coding`.
bool WalkHeader(Bytes& b, int64_t& at, int64_t end, uint32_t stopMarker, uint32_t components, TileCoding& coding) {
  std::vector<uint8_t> seg;
  while (true) {
    uint8_t m[4];
    // A main header the stream ends in has no tiles to walk.
    if (at + 2 > end) return stopMarker == 0xFF90;
    if (!b.Read(at, m, 2)) return false;
    const uint32_t marker = Be16(m);
    if (marker == stopMarker) return true;
    if ((marker & 0xFF00) != 0xFF00 || !b.Read(at + 2, m + 2, 2)) return false;
    const int64_t length = Be16(m + 2);
    if (length < 2 || at + 2 + length > end) return false;
    if (marker == 0xFF52 || marker == 0xFF53 || marker == 0xFF5F) {
      if (!b.ReadVector(at + 4, seg, length - 2) || !ReadCodingMarker(marker, seg, components, coding)) return false;
    }
    at += 2 + length;
  }
}

// The code stream box of a JP2 file: its offset and length, and the most
// channels any palette box before it names (0 without one). Every header
// box is looked into, each within its own length, and a palette outside
// them counts too (OpenJPEG takes a misplaced one, with a warning); the
// largest counts, whichever of several the decoder would take.
bool FindJp2CodeStream(Bytes& b, int64_t& at, int64_t& length, uint32_t& paletteChannels) {
  int64_t p = 0, end = b.Size();
  // Where the walk goes on once a header box's contents are walked.
  int64_t resume = -1;
  while (true) {
    if (p + 8 > end) {
      if (resume < 0) return false;
      p = resume;
      end = b.Size();
      resume = -1;
      continue;
    }
    uint8_t h[16];
    if (!b.Read(p, h, 8)) return false;
    int64_t boxLength = Be32(h);
    const uint32_t type = Be32(h + 4);
    int64_t header = 8;
    if (boxLength == 1) {
      if (!b.Read(p + 8, h + 8, 8)) return false;
      const uint64_t big = static_cast<uint64_t>(Be32(h + 8)) << 32 | Be32(h + 12);
      if (big > static_cast<uint64_t>(end)) return false;
      boxLength = static_cast<int64_t>(big);
      header = 16;
    } else if (boxLength == 0) {
      boxLength = end - p;
    }
    if (boxLength < header || p + boxLength > end) boxLength = end - p;
    if (type == 0x6A703263 && resume < 0) {  // jp2c
      at = p + header;
      length = boxLength - header;
      return true;
    }
    if (type == 0x6A703268 && resume < 0) {  // jp2h: look inside it
      resume = p + boxLength;
      end = resume;
      p += header;
      continue;
    }
    if (type == 0x70636C72) {  // pclr: entries (2), channels (1)
      uint8_t pc[3];
      if (boxLength - header >= 3 && b.Read(p + header, pc, 3))
        paletteChannels = std::max<uint32_t>(paletteChannels, pc[2]);
    }
    p += boxLength;
  }
}

// Counts one tile's structures into the totals.
void CountTile(const std::vector<TJ2kComponentGrid>& grid, const TileCoding& t, int64_t tx0, int64_t ty0, int64_t tx1,
               int64_t ty1, TJ2kCost& out) {
  int64_t blocks = 0, precinctBands = 0, packets = 0, samples = 0;
  int64_t mostPrecincts = 0, mostResolutions = 0, resolutions = 0;
  int64_t stepX = kBeyondEveryBound, stepY = kBeyondEveryBound;
  const uint32_t n = static_cast<uint32_t>(grid.size());
  for (uint32_t c = 0; c < n; ++c) {
    const ComponentCoding& cc = t.Components[c];
    const int64_t dx = grid[c].Dx, dy = grid[c].Dy;
    const int64_t cx0 = CeilDiv(tx0, dx), cy0 = CeilDiv(ty0, dy), cx1 = CeilDiv(tx1, dx), cy1 = CeilDiv(ty1, dy);
    samples = Add(samples, Mul(cx1 - cx0, cy1 - cy0));
    mostResolutions = std::max<int64_t>(mostResolutions, cc.Resolutions);
    resolutions += cc.Resolutions;
    for (uint32_t r = 0; r < cc.Resolutions; ++r) {
      const uint32_t level = cc.Resolutions - 1 - r;
      const int64_t rx0 = CeilDivPow2(cx0, level), ry0 = CeilDivPow2(cy0, level);
      const int64_t rx1 = CeilDivPow2(cx1, level), ry1 = CeilDivPow2(cy1, level);
      const uint32_t ppx = cc.PrecinctW[r], ppy = cc.PrecinctH[r];
      const int64_t pw = rx1 > rx0 ? CeilDivPow2(rx1, ppx) - FloorDivPow2(rx0, ppx) : 0;
      const int64_t ph = ry1 > ry0 ? CeilDivPow2(ry1, ppy) - FloorDivPow2(ry0, ppy) : 0;
      const int64_t precincts = Mul(pw, ph);
      mostPrecincts = std::max(mostPrecincts, precincts);
      const uint32_t bands = r == 0 ? 1 : 3;
      precinctBands = Add(precinctBands, Mul(precincts, bands));
      packets = Add(packets, Mul(precincts, t.Layers));
      // The position-driven orders step by the smallest precinct on the
      // reference grid.
      stepX = std::min(stepX, dx << std::min<uint32_t>(ppx + level, 40));
      stepY = std::min(stepY, dy << std::min<uint32_t>(ppy + level, 40));
      const uint32_t cbw = std::min<uint32_t>(cc.BlockW, r == 0 ? ppx : ppx - 1u);
      const uint32_t cbh = std::min<uint32_t>(cc.BlockH, r == 0 ? ppy : ppy - 1u);
      for (uint32_t band = r == 0 ? 0 : 1; band <= (r == 0 ? 0u : 3u); ++band) {
        int64_t bx0 = rx0, by0 = ry0, bx1 = rx1, by1 = ry1;
        if (r > 0) {
          const int64_t ox = band & 1, oy = band >> 1;
          bx0 = CeilDivPow2(cx0 - (ox << level), level + 1);
          by0 = CeilDivPow2(cy0 - (oy << level), level + 1);
          bx1 = CeilDivPow2(cx1 - (ox << level), level + 1);
          by1 = CeilDivPow2(cy1 - (oy << level), level + 1);
        }
        if (bx1 <= bx0 || by1 <= by0) continue;
        blocks = Add(blocks, Mul(CeilDivPow2(bx1, cbw) - FloorDivPow2(bx0, cbw),
                                 CeilDivPow2(by1, cbh) - FloorDivPow2(by0, cbh)));
      }
    }
  }
  // Every progression change walks its range again.
  const int64_t walks = std::max<int64_t>(1, t.Changes);
  int64_t steps = 0;
  if (t.Progression >= 2 || t.Changes > 0)
    steps = Mul(Mul(CeilDiv(ty1 - ty0, stepY) + 1, CeilDiv(tx1 - tx0, stepX) + 1), Mul(resolutions, walks));
  out.CodeBlocks = Add(out.CodeBlocks, blocks);
  out.PrecinctBands = Add(out.PrecinctBands, precinctBands);
  out.Packets = Add(out.Packets, Mul(packets, walks));
  out.PositionSteps = Add(out.PositionSteps, steps);
  out.MostTileSamples = std::max(out.MostTileSamples, samples);
  // The packet walk marks each packet it has seen in a table of every
  // layer, resolution, component and (the most) precincts.
  const int64_t table = Mul(Mul(2 * (int64_t{t.Layers} + 1), mostResolutions * n), mostPrecincts);
  out.MostTileStructureBytes = std::max(
      out.MostTileStructureBytes, Add(Add(Mul(blocks, kCodeBlockBytes), Mul(precinctBands, kPrecinctBytes)), table));
}

}  // namespace j2kwalk

using namespace j2kwalk;

int64_t J2kTilesPaidFor(int64_t streamBytes) { return 16 + 4 * streamBytes / 14; }

int64_t TJ2kCost::ReducedWidth(uint32_t reduce) const { return CeilDivPow2(X1, reduce) - CeilDivPow2(X0, reduce); }
int64_t TJ2kCost::ReducedHeight(uint32_t reduce) const { return CeilDivPow2(Y1, reduce) - CeilDivPow2(Y0, reduce); }
int64_t TJ2kCost::ReducedSamples(uint32_t reduce) const {
  int64_t total = 0;
  for (const TJ2kComponentGrid& c : Components) {
    const int64_t w = CeilDivPow2(CeilDiv(X1, c.Dx), reduce) - CeilDivPow2(CeilDiv(X0, c.Dx), reduce);
    const int64_t h = CeilDivPow2(CeilDiv(Y1, c.Dy), reduce) - CeilDivPow2(CeilDiv(Y0, c.Dy), reduce);
    total = Add(total, Mul(w, h));
  }
  return total;
}
int64_t TJ2kCost::DecodedSamples(uint32_t reduce) const {
  int64_t largest = 0;
  for (const TJ2kComponentGrid& c : Components) {
    const int64_t w = CeilDivPow2(CeilDiv(X1, c.Dx), reduce) - CeilDivPow2(CeilDiv(X0, c.Dx), reduce);
    const int64_t h = CeilDivPow2(CeilDiv(Y1, c.Dy), reduce) - CeilDivPow2(CeilDiv(Y0, c.Dy), reduce);
    largest = std::max(largest, Mul(w, h));
  }
  return Add(ReducedSamples(reduce), Mul(PaletteChannels, largest));
}

bool ReadJ2kCost(rtl::TStream& stream, bool jp2, TJ2kCost& cost) {
  cost = TJ2kCost{};
  int64_t position = 0, size = 0;
  try {
    position = stream.Position();
    size = stream.Size();
  } catch (...) {
    return false;
  }
  struct Restore {
    rtl::TStream& s;
    int64_t at;
    ~Restore() {
      try {
        s.SetPosition(at);
      } catch (...) {
      }
    }
  } restore{stream, position};

  int64_t start = position, end = size;
  uint32_t paletteChannels = 0;
  if (jp2) {
    Bytes file(stream, position, size);
    int64_t at = 0, length = 0;
    if (!FindJp2CodeStream(file, at, length, paletteChannels)) return false;
    start = position + at;
    end = start + length;
  }
  Bytes b(stream, start, end);
  cost.StreamBytes = b.Size();
  uint8_t siz[42];
  if (!b.Read(0, siz, 42) || Be16(siz) != 0xFF4F || Be16(siz + 2) != 0xFF51) return false;
  const uint8_t* s = siz + 4;
  const uint32_t lsiz = Be16(s), csiz = Be16(s + 36);
  const int64_t xsiz = Be32(s + 4), ysiz = Be32(s + 8), xo = Be32(s + 12), yo = Be32(s + 16);
  const int64_t xt = Be32(s + 20), yt = Be32(s + 24), xto = Be32(s + 28), yto = Be32(s + 32);
  if (csiz == 0 || csiz > 16384 || lsiz != 38 + 3 * csiz || xo >= xsiz || yo >= ysiz || xt == 0 || yt == 0 ||
      xto > xo || yto > yo || xto + xt <= xo || yto + yt <= yo)
    return false;
  std::vector<uint8_t> comps;
  if (!b.ReadVector(42, comps, 3 * int64_t{csiz})) return false;
  cost.X0 = xo;
  cost.Y0 = yo;
  cost.X1 = xsiz;
  cost.Y1 = ysiz;
  for (uint32_t c = 0; c < csiz; ++c) {
    const uint8_t* p = comps.data() + 3 * c;
    if ((p[0] & 0x7F) > 37 || p[1] == 0 || p[2] == 0) return false;
    cost.Components.push_back({p[1], p[2]});
  }
  const int64_t across = CeilDiv(xsiz - xto, xt), down = CeilDiv(ysiz - yto, yt);
  cost.Tiles = Mul(across, down);

  TileCoding main;
  main.Components.assign(csiz, ComponentCoding{});
  main.HasCoc.assign(csiz, false);
  int64_t at = 2 + 2 + lsiz;
  if (!WalkHeader(b, at, b.Size(), 0xFF90, csiz, main) || !main.HasCod) return false;

  // The tiles' own coding, from each tile-part's header. A tile-part
  // holds at least its SOT and SOD: the walk ends by the stream's length.
  std::map<int64_t, TileCoding> tiles;
  while (at + 12 <= b.Size()) {
    uint8_t sot[12];
    if (!b.Read(at, sot, 12) || Be16(sot) != 0xFF90 || Be16(sot + 2) != 10) break;
    const int64_t tile = Be16(sot + 4), length = Be32(sot + 6);
    if (tile >= cost.Tiles) return false;
    auto found = tiles.find(tile);
    if (found == tiles.end()) {
      TileCoding t = main;
      t.HasCod = false;
      t.HasCoc.assign(csiz, false);
      found = tiles.emplace(tile, std::move(t)).first;
    }
    int64_t header = at + 12;
    const int64_t partEnd = length == 0 ? b.Size() : std::min(b.Size(), at + length);
    if (!WalkHeader(b, header, partEnd, 0xFF93, csiz, found->second)) return false;
    if (length == 0 || length < 14) break;
    at += length;
  }

  cost.ParameterBytes = Mul(cost.Tiles + 1, kTileParameterBytes + int64_t{csiz} * kComponentParameterBytes);
  uint32_t fewestResolutions = 33;
  auto fewest = [&](const TileCoding& t) {
    for (const ComponentCoding& c : t.Components) fewestResolutions = std::min(fewestResolutions, c.Resolutions);
  };
  fewest(main);
  for (const auto& [index, t] : tiles) fewest(t);
  cost.MostReduce = fewestResolutions - 1;
  cost.PaletteChannels = paletteChannels;
  const std::vector<TJ2kComponentGrid>& grid = cost.Components;

  if (cost.Tiles > J2kTilesPaidFor(cost.StreamBytes) || Mul(cost.Tiles, csiz) > kMostTileComponentsWalked) {
    cost.CodeBlocks = cost.PrecinctBands = cost.Packets = kBeyondEveryBound;
    return true;
  }
  for (int64_t q = 0; q < down; ++q)
    for (int64_t p = 0; p < across; ++p) {
      const int64_t tx0 = std::max(xto + p * xt, xo), tx1 = std::min(xto + (p + 1) * xt, xsiz);
      const int64_t ty0 = std::max(yto + q * yt, yo), ty1 = std::min(yto + (q + 1) * yt, ysiz);
      const auto found = tiles.find(q * across + p);
      const TileCoding& t = found == tiles.end() ? main : found->second;
      CountTile(grid, t, tx0, ty0, tx1, ty1, cost);
    }
  return true;
}

}  // namespace imaging
