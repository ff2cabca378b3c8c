#pragma once
// The drawing side of the metafile helper: answers one request (measure or
// draw) with the libraries that play metafiles. Standard metafiles go to
// libwmf's player; enhanced ones are converted to SVG by libemf2svg and
// drawn by librsvg onto a cairo surface. These libraries run only in the
// helper process, never in the program: crafted files make them end the
// process, allocate what they claim, or loop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/metafile/MetafileFormat.h"

namespace imaging::metafile {

// Answers the request whose header and metafile bytes are `message`:
// `answer` receives the response header and, for a drawing, the pixels.
// Malformed requests are answered with stMalformedRequest.
void HandleRequest(const uint8_t* message, size_t size, std::vector<uint8_t>& answer);

// Draws `size` metafile bytes stretched over width x height pixels (each
// 0xAARRGGBB) on `background`; a status other than stOk when nothing was
// drawn. With `withAlpha` AA is 255 where the picture drew and 0 where the
// background shows, else 0 throughout.
uint32_t DrawPicture(const uint8_t* data, size_t size, int32_t width, int32_t height, uint32_t background,
                     bool withAlpha, std::vector<uint32_t>& pixels);

// The size of what a metafile draws, in pixels at 96 per inch.
uint32_t MeasurePicture(const uint8_t* data, size_t size, int32_t& width, int32_t& height);

// Loads what the libraries load once (fontconfig's configuration and
// caches, the SVG renderer's types and picture loaders, the player and its
// font map), before the helper confines itself; returns the folders and
// files the libraries still read as they draw (fonts, caches, modules).
std::vector<std::string> PrepareLibraries();

}  // namespace imaging::metafile
