// An MPEG encoder card as the video source. Its program stream is recorded
// as it comes (the raw writer) and, for the preview, split into its video
// and sound by the MPEG-2 demultiplexer; a transport stream goes through
// the vendor's stream filter and decoder when they are installed.
#include "capture/VcEngine.h"
#include "capture/VcGraphBuilder.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"

namespace capture {

namespace {

// ACM's MPEG audio header values the demultiplexer's sound pin announces.
constexpr uint16_t kMpegModeStereo = 1;
constexpr uint16_t kMpegIdMpeg1 = 16;
constexpr uint32_t kMpeg2ProfileMain = 2;
constexpr uint32_t kMpeg2LevelMain = 2;

// These filters are optional: they are looked up by class id, and a failed insertion in
// RetrieveMPEGSourcePins is not treated as an error.
const mg::GUID kStreamFilter = mg::GUID::FromText("{FBE18D61-BF69-11D2-BAAA-00A024D857B2}");
const mg::GUID kVideoDecoderTN = mg::GUID::FromText("{81C81A03-D68F-4598-9827-051D9B5CB891}");
const mg::GUID kVideoDecoder = mg::GUID::FromText("{30146000-87BF-11D1-BE74-C94E44925F69}");

// Describes the video elementary stream to the demultiplexer's new pin. Compressed pictures vary
// in length, so the samples are not fixed in size and lSampleSize is 0.
mg::AM_MEDIA_TYPE DemuxVideoType() {
  mg::AM_MEDIA_TYPE mt;
  mt.majortype = mg::MEDIATYPE_Video;
  mt.subtype = mg::MEDIASUBTYPE_MPEG2_VIDEO;
  mt.bFixedSizeSamples = false;
  mt.bTemporalCompression = true;
  mt.lSampleSize = 0;
  mg::MPEG2VIDEOINFO info{};
  info.hdr.rcSource = {0, 0, 720, 576};
  info.hdr.rcTarget = {0, 0, 720, 576};
  info.hdr.dwInterlaceFlags = 0;
  info.dwProfile = kMpeg2ProfileMain;
  info.dwLevel = kMpeg2LevelMain;
  mt.SetFormat(mg::FORMAT_MPEG2Video, info);
  return mt;
}

mg::AM_MEDIA_TYPE DemuxAudioType() {
  mg::AM_MEDIA_TYPE mt;
  mt.majortype = mg::MEDIATYPE_Audio;
  mt.subtype = mg::MEDIASUBTYPE_MPEG1AudioPayload;
  mt.bFixedSizeSamples = false;
  mt.bTemporalCompression = true;
  mt.lSampleSize = 0;
  mg::MPEG1WAVEFORMAT wf{};
  wf.wfx.wFormatTag = mg::WAVE_FORMAT_MPEG;
  wf.wfx.nChannels = 2;
  wf.wfx.nSamplesPerSec = 48000;
  wf.wfx.nAvgBytesPerSec = 0;
  wf.wfx.nBlockAlign = 1;
  wf.wfx.wBitsPerSample = 0;
  // The bytes that follow the WAVEFORMATEX part: five 16-bit header fields and three 32-bit ones,
  // 10 + 12 = 22. A wrong count would make readers of the format misjudge its length.
  wf.wfx.cbSize = 22;
  wf.fwHeadLayer = mg::ACM_MPEG_LAYER2;
  wf.dwHeadBitrate = 0;
  wf.fwHeadMode = kMpegModeStereo;
  wf.fwHeadModeExt = 0;
  wf.wHeadEmphasis = 1;
  wf.fwHeadFlags = kMpegIdMpeg1;
  wf.dwPTSLow = wf.dwPTSHigh = 0;
  mt.SetFormat(mg::FORMAT_WaveFormatEx, wf);
  return mt;
}

}  // namespace

// Starts from the card's stream in mainVideoPin_ and leaves the preview branch there, the sound in
// audioPin_ and the branch to record in secondVideoPin_. The tee goes in ahead of the
// demultiplexer, so the recorded branch keeps the whole program stream while the preview branch is
// split.
bool TVcGraphBuilder::RetrieveMPEGSourcePins() {
  TraceLine(CF_DEFAULT, "is mpeg source");
  std::shared_ptr<mg::BaseFilter> splitTee;
  if (NativeRecordingWithPreview()) {
    TraceLine(CF_DEFAULT, "native capture splitter req");
    // This grabber sits before the tee, while the stream is still whole; the sc_Native one is
    // inserted at the end, once the branches are settled.
    if (e_.Settings().SampleCapture_Video == sc_Unsplitted && !e_.Grabbing().InsertSampleGrabber(mainVideoPin_, true))
      return false;
    std::shared_ptr<mg::Pin> input;
    if (!AddFilterGetInput(e_, mg::CLSID_InfTee, UniqueFilterName("Capture Inf Tee"), splitTee, input) ||
        !e_.Graph().FilterGraph || e_.Graph().FilterGraph->ConnectDirect(mainVideoPin_, input, nullptr) < 0)
      return false;
    // From here mainVideoPin_ stands for the preview branch, no longer for the card's own pin.
    mainVideoPin_ = FirstFreePin(splitTee, mg::PINDIR_OUTPUT);
    if (!mainVideoPin_) return false;
  }
  if (PreviewStreamNeeded()) {
    TraceLine(CF_DEFAULT, "preview stream req");
    // The decoders are tried only after the stream filter went in, and the second only when the
    // first could not. No result here ends the method.
    if (PinHasMediaType(mainVideoPin_, mg::MEDIATYPE_Stream, {mg::MEDIASUBTYPE_MPEG2_TRANSPORT})) {
      // Without the vendor's stream filter the transport stream goes to
      // the preview as it is.
      if (InsertFilterInline(kStreamFilter, UniqueFilterName("SnTS"), mainVideoPin_, &mg::MEDIATYPE_Video) &&
          !InsertFilterInline(kVideoDecoderTN, UniqueFilterName("SnVDTN"), mainVideoPin_, &mg::MEDIATYPE_Video))
        InsertFilterInline(kVideoDecoder, UniqueFilterName("SnVD"), mainVideoPin_, &mg::MEDIATYPE_Video);
    } else if (PinHasMediaType(mainVideoPin_, mg::MEDIATYPE_Stream, {mg::MEDIASUBTYPE_MPEG2_PROGRAM})) {
      // The demultiplexer's video output is written to mainVideoPin_, so the input has to be held
      // in a separate pointer; otherwise input and output would be the same variable.
      const std::shared_ptr<mg::Pin> program = std::move(mainVideoPin_);
      mainVideoPin_.reset();
      if (!InsertMPEG2Demultiplexer(e_.Graph().FilterGraph, program, audioPin_, mainVideoPin_)) return false;
      // The demultiplexer has to deliver both outputs even when the sound is not wanted; the sound
      // pin is then simply dropped, so that nothing is built on it.
      if (!e_.Latched().AudioRecording && !e_.Latched().AudioDeviceRendering) audioPin_.reset();
    }
  }
  if (NativeRecordingWithPreview()) {
    // A card with a second pin of its own records from that pin, through a tee; otherwise the
    // recording branch comes from the tee inserted above.
    if (secondVideoPin_) {
      std::shared_ptr<mg::Pin> unusedPreview;
      if (!InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("CtrlTee"), unusedPreview, secondVideoPin_,
                         secondVideoPin_))
        return false;
    } else if (splitTee) {
      TraceLine(CF_DEFAULT, "inserting splitter tee");
      secondVideoPin_ = FirstFreePin(splitTee, mg::PINDIR_OUTPUT);
      if (!secondVideoPin_) return false;
    }
    videoControlPin_ = secondVideoPin_;
  } else if (RecordsNativeStream()) {
    // With native recording and no preview the whole stream belongs to the recording, and
    // mainVideoPin_ is left empty to say that there is no preview branch.
    secondVideoPin_ = std::move(mainVideoPin_);
    mainVideoPin_.reset();
    TraceLine(CF_DEFAULT, "inserting sample notify");
    // Its frame notices are what the recording counts; the stream goes on
    // unchanged whether or not it could go in.
    e_.Grabbing().InsertNotifyGrabber(secondVideoPin_);
    videoControlPin_ = secondVideoPin_;
  }
  e_.Settings().Sel.IsDV = false;
  // The recording branch is preferred, and the main pin serves when there is none. Both operands
  // are lvalues of one type, so the call receives the member itself, not a copy.
  if (e_.Settings().SampleCapture_Video == sc_Native &&
      !e_.Grabbing().InsertSampleGrabber(secondVideoPin_ ? secondVideoPin_ : mainVideoPin_, true))
    return false;
  TraceLine(CF_DEFAULT, "source pins retrieved");
  return true;
}

// Adds the demultiplexer, connects its input, creates one output for video and one for sound, then
// looks both up by media type. It returns true only when both were found.
bool TVcGraphBuilder::InsertMPEG2Demultiplexer(const std::shared_ptr<mg::FilterGraph>& Graph,
                                               const std::shared_ptr<mg::Pin>& InputPin,
                                               std::shared_ptr<mg::Pin>& AudioOut, std::shared_ptr<mg::Pin>& VideoOut) {
  std::shared_ptr<mg::BaseFilter> demux;
  if (!Graph || !e_.BindByName(mg::CLSID_LegacyAmFilterCategory, "MPEG-2 Demultiplexer", demux, 1)) return false;
  std::shared_ptr<mg::Pin> input = InputPin;
  if (!ConnectToNamedInput(input, demux, "MPEG-2 Stream")) return false;
  std::shared_ptr<mg::Pin> video, audio;
  // 0xE0 and 0xC0 are the ids of the first video and the first audio stream in an MPEG program
  // stream.
  if (!CreateDemuxOutputPin(demux, DemuxVideoType(), video, 0xE0, "Video Out") ||
      !CreateDemuxOutputPin(demux, DemuxAudioType(), audio, 0xC0, "Audio Out"))
    return false;
  FindPinByMediaType(demux, mg::PINDIR_OUTPUT, mg::MEDIATYPE_Audio, AudioOut);
  FindPinByMediaType(demux, mg::PINDIR_OUTPUT, mg::MEDIATYPE_Video, VideoOut);
  return AudioOut && VideoOut;
}

// Creates an output and maps one stream to it, since a demultiplexer output delivers nothing until
// it is mapped. Pin is cleared first and set last, so a failure leaves it null.
bool TVcGraphBuilder::CreateDemuxOutputPin(const std::shared_ptr<mg::BaseFilter>& Demux,
                                           const mg::AM_MEDIA_TYPE& MediaType, std::shared_ptr<mg::Pin>& Pin,
                                           uint32_t StreamId, const String& Name) {
  Pin.reset();
  const auto demux = mg::QueryInterface<mg::IMpeg2Demultiplexer>(Demux);
  std::shared_ptr<mg::Pin> pin;
  if (!demux || demux->CreateOutputPin(&MediaType, Name, &pin) < 0 || !pin) return false;
  bool mapped = false;
  // The interface the new pin offers decides the mapping: by stream id for a program stream, by
  // PID for a transport stream, where StreamId is used as the PID.
  if (const auto ids = mg::QueryInterface<mg::IMPEG2StreamIdMap>(pin)) {
    mapped = ids->MapStreamId(StreamId, mg::MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0) >= 0;
  } else if (const auto pids = mg::QueryInterface<mg::IMPEG2PIDMap>(pin)) {
    const mg::ULONG pid = StreamId;
    mapped = pids->MapPID(1, &pid, mg::MEDIA_ELEMENTARY_STREAM) >= 0;
  }
  if (!mapped) return false;
  Pin = pin;
  return true;
}

}  // namespace capture
