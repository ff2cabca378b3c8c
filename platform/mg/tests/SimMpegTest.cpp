#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/mg/tests/SimTestSupport.h"

using namespace mg;
using namespace mg::sim;
using namespace mg::simtest;

namespace {

std::vector<uint8_t> RunCard(int frames, std::shared_ptr<SimMpegCard>* keep = nullptr) {
  auto card = std::make_shared<SimMpegCard>(std::make_shared<DevicePresence>(), MpegOptions{});
  DeviceRun run(card, card->Output());
  EXPECT_EQ(run.connected, S_OK);
  EXPECT_EQ(run.graph->Run(), S_OK);
  run.scheduler->Pump(frames);
  std::vector<uint8_t> bytes;
  for (const Received& r : run.sink->Samples()) bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
  if (keep) *keep = card;
  return bytes;
}

}  // namespace

TEST(SimMpeg, OffersAProgramStreamOnItsCapturePin) {
  auto card = std::make_shared<SimMpegCard>(std::make_shared<DevicePresence>(), MpegOptions{});
  const auto types = card->Output()->MediaTypes();
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].majortype, MEDIATYPE_Stream);
  EXPECT_EQ(types[0].subtype, MEDIASUBTYPE_MPEG2_PROGRAM);
  EXPECT_EQ(card->Output()->Category(), PIN_CATEGORY_CAPTURE);
}

// The delivered bytes are a program stream that outside tools read: MPEG-2
// video of the card's size and MPEG audio at 48 kHz, every picture there.
TEST(SimMpeg, DeliversAStreamThatFfprobeReads) {
  std::shared_ptr<SimMpegCard> card;
  const std::vector<uint8_t> bytes = RunCard(50, &card);
  ASSERT_GT(bytes.size(), 10'000u);
  EXPECT_EQ(card->DeliveredBytes(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(card->DeliveredHash(), SimMpegCard::ContinueHash(SimMpegCard::kHashStart, bytes.data(), bytes.size()));
  const std::string path = "/tmp/c13/simmpeg.mpg";
  WriteFile(path, bytes);
  const std::string probe = RunCommand(
      "ffprobe -v error -count_frames -show_entries "
      "format=format_name:stream=codec_name,width,height,sample_rate,nb_read_frames -of compact " +
      path);
  if (!std::getenv("KEEPMPG")) std::remove(path.c_str());
  EXPECT_NE(probe.find("codec_name=mpeg2video|width=352|height=288"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("format_name=mpeg"), std::string::npos) << probe;
  // The multiplexer holds back the last fraction of a second; what it let
  // out decodes to that many pictures.
  const size_t at = probe.find("nb_read_frames=", probe.find("mpeg2video"));
  ASSERT_NE(at, std::string::npos) << probe;
  const int pictures = std::stoi(probe.substr(at + 15));
  EXPECT_GE(pictures, 30) << probe;
  EXPECT_LE(pictures, 50) << probe;
}

TEST(SimMpeg, SameFramesGiveTheSameBytes) { EXPECT_EQ(RunCard(12), RunCard(12)); }
