#include "platform/win/PngCodec.h"

#include <cstring>
#include <utility>

namespace win {

struct PngCallbacks {
  static void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void Warning(png_structp, png_const_charp) {}

  static void Read(png_structp png, png_bytep out, png_size_t length) {
    auto* codec = static_cast<PngCodec*>(png_get_io_ptr(png));
    if (!codec->source_(out, length)) png_error(png, "read");
  }

  static void Write(png_structp png, png_bytep data, png_size_t length) {
    auto* codec = static_cast<PngCodec*>(png_get_io_ptr(png));
    codec->sink_(data, length);
  }

  static void Flush(png_structp) {}
};

PngCodec::PngCodec(Direction direction) : direction_(direction) {
  png_ = direction == Direction::Read
             ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngCallbacks::Error, PngCallbacks::Warning)
             : png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngCallbacks::Error, PngCallbacks::Warning);
  if (png_) info_ = png_create_info_struct(png_);
}

PngCodec::~PngCodec() {
  if (!png_) return;
  if (direction_ == Direction::Read)
    png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  else
    png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
}

void PngCodec::ReadFrom(Source source) {
  source_ = std::move(source);
  png_set_read_fn(png_, this, PngCallbacks::Read);
}

void PngCodec::ReadFromMemory(const uint8_t* data, size_t size) {
  ReadFrom([data, size, at = size_t{0}](uint8_t* out, size_t length) mutable {
    if (length > size - at) return false;
    std::memcpy(out, data + at, length);
    at += length;
    return true;
  });
}

void PngCodec::WriteTo(Sink sink) {
  sink_ = std::move(sink);
  png_set_write_fn(png_, this, PngCallbacks::Write, PngCallbacks::Flush);
}

void PngCodec::WriteToMemory(std::vector<uint8_t>* out) {
  WriteTo([out](const uint8_t* data, size_t size) { out->insert(out->end(), data, data + size); });
}

void PngCodec::WriteToFile(std::FILE* file) { png_init_io(png_, file); }

bool WriteRgbPng(PngCodec& codec, int32_t width, int32_t height, bool alpha, int level,
                 const std::function<const uint8_t*(int32_t y)>& row) {
  return codec.Run([&] {
    png_structp png = codec.Png();
    png_set_IHDR(png, codec.Info(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, codec.Info());
    for (int32_t y = 0; y < height; ++y) png_write_row(png, row(y));
    png_write_end(png, codec.Info());
  });
}

}  // namespace win
