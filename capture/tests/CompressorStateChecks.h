#pragma once
// What the user set in a compressor's dialog is stored under its device key
// and must come back with every compression that binds the compressor,
// whether it binds while the recording runs or for the compression after
// it: the checks both kinds share. The control's own compression values
// are left at -1, so only the stored state can change what is made.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/VcDevices.h"
#include "capture/VcRegistry.h"
#include "capture/VidCap.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfCompressor.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimVfwCodec.h"
#include "platform/rtl/Registry.h"

namespace captest {

// Records through the video compressor at `index` of the compressor list
// and gives the final file, with the bound compressor's quality while it
// works in `*quality` (-1 when it has none).
using TRecordThrough = std::function<std::string(int32_t index, double* quality)>;

// Binds the compressor at `index` with the control's own compression
// values left at -1, so only what is stored can set them.
inline void LeaveCompressionToStoredState(capture::TVidCap* vc, int32_t index) {
  vc->SetVideoCompressor(index);
  vc->SetCompressionType(capture::ct_Video);
  vc->SetVideoCompression_KeyFrameRate(-1);
  vc->SetVideoCompression_PFramesPerKeyFrame(-1);
  vc->SetVideoCompression_Quality(-1);
  vc->SetVideoCompression_WindowSize(-1);
}

// The Motion JPEG quality reaches the bound compressor and shows in the
// file's size; a Video for Windows codec gets its whole state back (black
// and white: grey pictures); a stored value that is damaged or of another
// size is refused, the file made at the compressor's own defaults.
// `makeLists` builds the device lists once the simulated codec is plugged
// in; `frames` counts a file's video frames, `expectedFrames` of each.
inline void ExpectCompressorStatesRestored(const std::function<void()>& makeLists, const TRecordThrough& record,
                                           const std::function<int(const std::string&)>& frames, int expectedFrames) {
  mg::ff::RegisterFfmpegFilters();
  const mg::sim::VfwCodecOptions vfwOptions;
  auto vfw = std::make_shared<mg::sim::SimVfwCodecProvider>("Sim VfW Codec", vfwOptions);
  mg::SystemDeviceEnum::AddProvider(vfw);
  struct Remove {
    std::shared_ptr<mg::sim::SimVfwCodecProvider> provider;
    ~Remove() { mg::SystemDeviceEnum::RemoveProvider(provider); }
  } remove{vfw};
  makeLists();
  const capture::TDevices* list = capture::VideoCompressors();
  ASSERT_NE(list, nullptr);
  auto indexOf = [&](const char* name) {
    for (int32_t i = 0; i < list->Count(); ++i)
      if (list->GetName(i) == name) return i;
    return -1;
  };
  const int32_t mjpeg = indexOf("Motion JPEG Compressor"), codec = indexOf("Sim VfW Codec");
  ASSERT_GE(mjpeg, 0);
  ASSERT_GE(codec, 0);
  const String mjpegKey = list->GetRegistryKey(mjpeg), codecKey = list->GetRegistryKey(codec);

  auto sizeOf = [](const std::string& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? uintmax_t{0} : size;
  };
  auto store = [](const String& key, const std::function<void(rtl::TRegistry&)>& write) {
    rtl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    write(reg);
  };
  auto codecOf = [](const std::string& file) {
    return Shell(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name "
        "-of default=noprint_wrappers=1:nokey=1 '" +
        file + "' 2>&1");
  };
  // Whether every pixel of the file's first picture is grey.
  auto grey = [](const std::string& file) {
    const std::string rgb =
        Shell("ffmpeg -v error -i '" + file + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    if (rgb.size() < 3) return false;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      if (rgb[i] != rgb[i + 1] || rgb[i] != rgb[i + 2]) return false;
    return true;
  };

  double quality = 0;
  const std::string plain = record(mjpeg, &quality);
  ASSERT_FALSE(plain.empty());
  EXPECT_DOUBLE_EQ(quality, 0.75) << "nothing stored: the compressor's own default";
  EXPECT_EQ(codecOf(plain), "mjpeg\n");
  EXPECT_EQ(frames(plain), expectedFrames);
  {
    auto own = mg::ff::CreateCompressor(mg::ff::FindEncoder("mjpeg")->clsid);
    ASSERT_EQ(mg::QueryInterface<mg::IAMVideoCompression>(own)->put_Quality(0.25), mg::S_OK);
    ASSERT_TRUE(capture::WriteFilterStateToRegistry(own, mjpegKey));
  }
  const std::string restored = record(mjpeg, &quality);
  EXPECT_DOUBLE_EQ(quality, 0.25);
  EXPECT_EQ(codecOf(restored), "mjpeg\n");
  EXPECT_EQ(frames(restored), expectedFrames);
  EXPECT_LT(sizeOf(restored) * 5 / 4, sizeOf(plain)) << "the lower quality is in the file";
  store(mjpegKey, [](rtl::TRegistry& r) { r.WriteInteger("WDMStateSize", r.ReadInteger("WDMStateSize") + 1); });
  const std::string damaged = record(mjpeg, &quality);
  EXPECT_DOUBLE_EQ(quality, 0.75) << "a size that does not match the state is refused";
  EXPECT_EQ(frames(damaged), expectedFrames);

  std::vector<uint8_t> blackAndWhite(static_cast<size_t>(vfwOptions.stateSize));
  {
    mg::sim::SimVfwCodec own(vfwOptions);
    own.SetBlackAndWhite(true);
    int size = static_cast<int>(blackAndWhite.size());
    ASSERT_EQ(own.GetState(blackAndWhite.data(), &size), mg::S_OK);
  }
  store(codecKey, [&](rtl::TRegistry& r) {
    r.WriteBinaryData("VfwState", blackAndWhite.data(), static_cast<int32_t>(blackAndWhite.size()));
  });
  const std::string greyFile = record(codec, &quality);
  ASSERT_NE(vfw->LastMade(), nullptr);
  EXPECT_TRUE(vfw->LastMade()->BlackAndWhite());
  EXPECT_EQ(frames(greyFile), expectedFrames);
  EXPECT_TRUE(grey(greyFile));
  std::vector<uint8_t> shortState(blackAndWhite.begin(), blackAndWhite.end() - 1);
  store(codecKey, [&](rtl::TRegistry& r) {
    r.WriteBinaryData("VfwState", shortState.data(), static_cast<int32_t>(shortState.size()));
  });
  const std::string colourFile = record(codec, &quality);
  EXPECT_FALSE(vfw->LastMade()->BlackAndWhite()) << "a state of another size never reaches the codec";
  EXPECT_EQ(frames(colourFile), expectedFrames);
  EXPECT_FALSE(grey(colourFile));
}

}  // namespace captest
