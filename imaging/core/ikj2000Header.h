#pragma once
// What decoding a JPEG 2000 code stream will cost, read from its own
// markers before the decoder is given it. OpenJPEG builds the structures
// of every tile, component, resolution, precinct and code block that the
// headers name, and walks every packet, before and whatever the data
// holds: a file of a hundred bytes can name millions of them. The walk
// here reads the main header (SIZ, COD, COC, POC) and each tile-part's
// header (the tile's own COD, COC and POC), jumping from tile-part to
// tile-part by their lengths, and counts what the decoder will build.
#include <cstdint>
#include <vector>

#include "platform/rtl/Streams.h"

namespace imaging {

struct TJ2kComponentGrid {
  uint32_t Dx = 1, Dy = 1;
};

struct TJ2kCost {
  // The image area on the reference grid and its components' steps.
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  std::vector<TJ2kComponentGrid> Components;
  int64_t Tiles = 0;
  // The largest reduction every tile-component allows (its number of
  // decomposition levels at the fewest).
  uint32_t MostReduce = 0;
  // Over every tile, component and resolution (a reduced decode builds
  // them all the same): code blocks, precincts of each band, packets
  // (precincts times layers, again for each progression change), and the
  // positions a position-driven progression steps through.
  int64_t CodeBlocks = 0;
  int64_t PrecinctBands = 0;
  int64_t Packets = 0;
  int64_t PositionSteps = 0;
  // Bytes the decoder holds for the coding parameters of all tiles at once,
  // and for the structures of the largest tile (built one tile at a time).
  int64_t ParameterBytes = 0;
  int64_t MostTileStructureBytes = 0;
  // Samples of the largest tile, over its components, at full resolution.
  int64_t MostTileSamples = 0;
  // Bytes of the code stream (a JP2 file's code stream box).
  int64_t StreamBytes = 0;
  // The channels a JP2 file's palette makes (0 without one). The decoder
  // makes each at the size of the component it maps, and holds them beside
  // the components while it applies the palette: a file of two kilobytes
  // can turn one component into 255.
  uint32_t PaletteChannels = 0;

  // The picture's size at a reduction (each halving rounds up, as the
  // decoder rounds).
  int64_t ReducedWidth(uint32_t reduce) const;
  int64_t ReducedHeight(uint32_t reduce) const;
  // Samples of the code stream's components at a reduction.
  int64_t ReducedSamples(uint32_t reduce) const;
  // Samples the decode makes at a reduction: the components' and the
  // palette's channels (each as large as the largest component). What a
  // load may hold, reduced for a thumbnail or whole, is judged by these.
  int64_t DecodedSamples(uint32_t reduce) const;
};

// The most tiles a code stream of so many bytes pays for: a complete one
// spends at least 14 bytes on each (SOT and SOD); four times as many are
// believed, for a stream cut short, and 16 whatever its length. The walk
// counts no tile of a stream that names more.
int64_t J2kTilesPaidFor(int64_t streamBytes);

// Reads the code stream's markers from the position (a bare code stream
// or a JP2 file, whose code stream box it finds); the position is kept.
// False when the markers cannot be read (cut short, or out of order):
// the decoder would fail on them too.
bool ReadJ2kCost(rtl::TStream& stream, bool jp2, TJ2kCost& cost);

}  // namespace imaging
