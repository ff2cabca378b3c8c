// libFuzzer driver for the sty controls' theme-file reader. A theme's
// offsets and sizes come from the file, so any bytes must either load or
// raise the reader's error, never loop, over-allocate or read outside the
// input. What loads must answer its own lookups.
#include <cstdint>
#include <cstdlib>

#include "controls/sty/STYThemeFile.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

using namespace controls;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::TMemoryStream input;
  input.Write(data, static_cast<int64_t>(size));
  try {
    TstyThemeFileReader reader(input);
    const auto& images = reader.Images();
    for (int32_t i = 0; i < images.Count(); ++i) {
      auto* stream = static_cast<rtl::TMemoryStream*>(images.Objects(i));
      // Every picture is a copy of bytes of the input.
      Check(stream->Size() <= static_cast<int64_t>(size));
      rtl::TMemoryStream* found = reader.GetThemeStream(images.Get(i));
      Check(found != nullptr && found->Position() == 0);
    }
    for (int32_t i = 0; i < reader.Integers().Count(); ++i) {
      const rtl::String name = reader.Integers().Names(i);
      if (name.empty()) continue;
      reader.GetThemeInteger(name);
    }
    for (int32_t i = 0; i < reader.Booleans().Count(); ++i) {
      const rtl::String name = reader.Booleans().Names(i);
      if (name.empty()) continue;
      reader.GetThemeBoolean(name);
    }
    reader.GetThemeStream("ButtonImage");
    reader.GetThemeInteger("FormBorderWidthInt");
    reader.GetThemeBoolean("ButtonTransparentBool");
  } catch (const EstyThemeFileError&) {
  } catch (const rtl::EReadError&) {
  }
  return 0;
}
