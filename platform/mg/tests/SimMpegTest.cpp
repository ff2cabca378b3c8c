/*
 * Checks the simulated MPEG card, and the FFmpeg demultiplexer fed by it, on the bytes that reach
 * a sink. RunCard plays a card into a sink and joins the samples into one stream, which is then
 * held against ffprobe's reading, the card's own count and hash, and a second run. The last test
 * puts the demultiplexer between the card and two sinks and examines every unit it hands on. The
 * tests that probe a stream need ffprobe to be installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/mg/ffmpeg/FfMpegDemux.h"
#include "platform/mg/tests/SimTestSupport.h"

using namespace mg;
using namespace mg::sim;
using namespace mg::simtest;

namespace {

// Pumps a new card for the given number of frame periods and joins the payloads in order of
// arrival. Through keep the caller gets the card itself, whose counters can be read after the
// graph is gone. The checks are EXPECT because a fatal assertion cannot be used in a function that
// returns a value.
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
  // The card's count and hash must match what the sink received, which shows that no byte was lost
  // or changed on the way.
  EXPECT_EQ(card->DeliveredBytes(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(card->DeliveredHash(), SimMpegCard::ContinueHash(SimMpegCard::kHashStart, bytes.data(), bytes.size()));
  const std::string path = "/tmp/simmpeg_" + std::to_string(::getpid()) + ".mpg";
  WriteFile(path, bytes);
  const std::string probe = RunCommand(
      "ffprobe -v error -count_frames -show_entries "
      "format=format_name:stream=codec_name,width,height,sample_rate,nb_read_frames -of compact " +
      path);
  // Deleted before the checks, so a failing one leaves no file behind.
  std::remove(path.c_str());
  EXPECT_NE(probe.find("codec_name=mpeg2video|width=720|height=576"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("format_name=mpeg"), std::string::npos) << probe;
  // The multiplexer holds back the last fraction of a second; what it let
  // out decodes to that many pictures.
  const size_t at = probe.find("nb_read_frames=", probe.find("mpeg2video"));
  ASSERT_NE(at, std::string::npos) << probe;
  // The search for the count began at "mpeg2video", so it does not pick up a count printed before
  // the video stream. "nb_read_frames=" is 15 characters long, and stoi stops at the first
  // character after the digits.
  const int pictures = std::stoi(probe.substr(at + 15));
  EXPECT_GE(pictures, 30) << probe;
  EXPECT_LE(pictures, 50) << probe;
}

// Two separately built cards must agree byte for byte, so nothing in the stream may vary from run
// to run.
TEST(SimMpeg, SameFramesGiveTheSameBytes) { EXPECT_EQ(RunCard(12), RunCard(12)); }

// The demultiplexer on the card's stream: pins made for the video and
// sound stream ids hand on whole pictures and whole audio frames.
TEST(FfMpeg2Demux, SplitsTheCardsStreamIntoPicturesAndAudioFrames) {
  auto card = std::make_shared<SimMpegCard>(std::make_shared<DevicePresence>(), MpegOptions{});
  auto demux = std::make_shared<ff::FfMpeg2Demux>();
  DeviceRun run(card, card->Output());
  run.graph->AddFilter(demux, "Demux");
  // DeviceRun has already connected the card to its own sink. That sink is removed to free the
  // card's output for the demultiplexer, and a new one takes its place in run.sink for the video.
  run.graph->RemoveFilter(run.sink);
  auto audioSink = std::make_shared<KeepSink>();
  run.sink = std::make_shared<KeepSink>();
  run.graph->AddFilter(run.sink, "Video");
  run.graph->AddFilter(audioSink, "Audio");
  AM_MEDIA_TYPE video, audio;
  video.majortype = MEDIATYPE_Video;
  video.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
  video.formattype = FORMAT_MPEG2Video;
  video.SetFormat(FORMAT_MPEG2Video, MPEG2VIDEOINFO{});
  audio.majortype = MEDIATYPE_Audio;
  audio.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
  audio.SetFormat(FORMAT_WaveFormatEx, MPEG1WAVEFORMAT{});
  std::shared_ptr<Pin> vout, aout;
  ASSERT_EQ(demux->CreateOutputPin(&video, "Video Out", &vout), S_OK);
  ASSERT_EQ(demux->CreateOutputPin(&audio, "Audio Out", &aout), S_OK);
  EXPECT_EQ(demux->CreateOutputPin(&audio, "Audio Out", &aout), E_INVALIDARG) << "names are unique";
  // In an MPEG program stream 0xE0 is the first video stream id and 0xC0 the first MPEG audio one.
  // Each pin is mapped to its id before the graph runs.
  ASSERT_EQ(vout->QueryInterface<IMPEG2StreamIdMap>()->MapStreamId(0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0), S_OK);
  ASSERT_EQ(aout->QueryInterface<IMPEG2StreamIdMap>()->MapStreamId(0xC0, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0), S_OK);
  ASSERT_EQ(run.graph->ConnectDirect(card->Output(), demux->Input(), nullptr), S_OK);
  ASSERT_EQ(run.graph->ConnectDirect(vout, run.sink->Input(), nullptr), S_OK);
  ASSERT_EQ(run.graph->ConnectDirect(aout, audioSink->Input(), nullptr), S_OK);
  ASSERT_EQ(run.graph->Run(), S_OK);
  run.scheduler->Pump(50);
  const auto pictures = run.sink->Samples();
  const auto frames = audioSink->Samples();
  // The multiplexer and the parser hold the last ones back.
  ASSERT_GE(pictures.size(), 30u);
  // Fifty periods are two seconds. At 48 kHz and 1152 samples a frame that makes about 83 audio
  // frames, so 40 leaves ample room for those held back.
  ASSERT_GE(frames.size(), 40u);
  std::vector<uint8_t> elementary;
  // Starts below zero so that a first picture stamped 0 passes the strict comparison.
  REFERENCE_TIME last = -1;
  for (const Received& r : pictures) {
    ASSERT_GE(r.bytes.size(), 4u);
    // A unit must open with the start code 00 00 01; the OR is zero only if both bytes are. The
    // fourth byte is B3 for a sequence header or 00 for a picture header.
    EXPECT_EQ(r.bytes[0] | r.bytes[1], 0);
    EXPECT_EQ(r.bytes[2], 1);
    EXPECT_TRUE(r.bytes[3] == 0xB3 || r.bytes[3] == 0x00) << int(r.bytes[3]);
    EXPECT_GT(r.start, last) << "pictures are stamped in order";
    last = r.start;
    elementary.insert(elementary.end(), r.bytes.begin(), r.bytes.end());
  }
  // Pictures are 40 ms apart on the card's clock.
  EXPECT_EQ(pictures[1].start - pictures[0].start, 400'000);
  for (const Received& r : frames) {
    ASSERT_GE(r.bytes.size(), 2u);
    EXPECT_EQ(r.bytes[0], 0xFF);
    // The sync is eleven set bits: all of the first byte and the top three of the second.
    EXPECT_EQ(r.bytes[1] & 0xE0, 0xE0) << "each unit starts with an MPEG audio frame's sync";
  }
  const std::string path = "/tmp/c13demux_" + std::to_string(::getpid()) + ".m2v";
  // The units joined again form a plain video stream. ffprobe must count as many pictures as there
  // were units, so a unit holding half a picture, or two, would show.
  WriteFile(path, elementary);
  const std::string probe = RunCommand(
      "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
      "-of compact " +
      path);
  std::remove(path.c_str());
  EXPECT_NE(probe.find("codec_name=mpeg2video|nb_read_frames=" + std::to_string(pictures.size())), std::string::npos)
      << probe;
}
