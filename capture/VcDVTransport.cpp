// DV tape transport commands and states, the tape's time code, the DV
// signal standard and the DV decoder's output size.
#include "capture/VcDVTransport.h"

#include <utility>

#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "capture/VcWorker.h"
#include "capture/VidCap.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

// The state names are fixed English texts that no language file changes.
constexpr std::pair<int32_t, const char*> kTransportModes[16] = {
    {mg::ED_MODE_PLAY, "play"},
    {mg::ED_MODE_STOP, "stop"},
    {mg::ED_MODE_FREEZE, "freeze"},
    {mg::ED_MODE_THAW, "thaw"},
    {mg::ED_MODE_FF, "ff"},
    {mg::ED_MODE_REW, "rew"},
    {mg::ED_MODE_RECORD, "record"},
    {mg::ED_MODE_RECORD_FREEZE, "record freeze"},
    {mg::ED_MODE_RECORD_STROBE, "record strobe"},
    {mg::ED_MODE_STEP_FWD, "fwd"},
    {mg::ED_MODE_STEP_REV, "rev"},
    {mg::ED_MODE_SHUTTLE, "shuttle"},
    // The four speed modes follow each other from ED_BASE + 933.
    {mg::ED_BASE + 933, "fastest fwd"},
    {mg::ED_BASE + 934, "slowest fwd"},
    {mg::ED_BASE + 935, "fastest rev"},
    {mg::ED_BASE + 936, "slowest rev"},
};

// The high nibble is the tens digit and the low one the units: 0x59 gives 5 * 10 + 9 = 59.
int32_t FromBcd(uint32_t Byte) {
  return static_cast<int32_t>((Byte >> 4) & 0xF) * 10 + static_cast<int32_t>(Byte & 0xF);
}

}  // namespace

// The command number is the row in kTransportModes, so the order of the rows is fixed by what
// callers send: command 0 is play, command 12 is ED_BASE + 933. Moving a row changes what a number
// does.
int32_t TransportModeOfCommand(int32_t Command) {
  if (Command < 0 || Command > 15) return 0;
  return kTransportModes[Command].first;
}

rtl::String TransportStateName(int32_t Mode) {
  if (Mode == 0) return "not in VCR mode";
  // Modes are no row numbers, so the name is searched by value; shuttle and the speed modes are
  // found the same way.
  for (const auto& [mode, name] : kTransportModes)
    if (mode == Mode) return name;
  return "not supported";
}

TDVTimecode DecodeBcdTimecode(uint32_t Field) {
  TDVTimecode t;
  // 0xFF is not a pair of decimal digits. The group returned then has Valid false and zeros in its
  // numbers.
  if ((Field & 0xFF) == 0xFF || ((Field >> 8) & 0xFF) == 0xFF) return t;
  t.Valid = true;
  // For 0x01234510 the shifts give frames 10, seconds 45, minutes 23 and hours 1.
  t.Frames = FromBcd(Field & 0xFF);
  t.Seconds = FromBcd((Field >> 8) & 0xFF);
  t.Minutes = FromBcd((Field >> 16) & 0xFF);
  t.Hours = FromBcd((Field >> 24) & 0xFF);
  return t;
}

bool TVcEngine::SendDVCommand(int32_t Command) {
  // Tested before the busy cursor is switched on, so that every way out after that passes the line
  // that switches it off.
  if (!deviceSettings_.Video[vds_ExtTransportAvail].BoolValue) return false;
  SetBusyCursor(this, true);
  // Without a transport interface at hand a device graph is built to get one. If the build fails
  // the pointer stays null and the command returns false.
  if (!extTransport_) {
    LatchSettings(false);
    if (Builder().CreateDeviceGraph())
      extTransport_ = mg::QueryInterface<mg::IAMExtTransport>(graph_.VideoDeviceFilter);
  }
  bool result = false;
  if (extTransport_) {
    // The mode noted here is the one before the command, so the change that the command brings
    // still differs from LastTransportMode.
    result = InWorkerCycle([&] {
      mg::LONG mode = 0;
      if (extTransport_->get_Mode(&mode) == mg::S_OK) periodic_.LastTransportMode = mode;
      // A command outside 0..15 goes out as mode 0. Only an exact S_OK counts as success.
      return extTransport_->put_Mode(TransportModeOfCommand(Command)) == mg::S_OK;
    });
  }
  SetBusyCursor(this, false);
  return result;
}

// Returns -1 when there is no transport or the read fails, which keeps that apart from mode 0,
// "not in VCR mode". The stored modes change only on a good read.
int32_t TVcEngine::ReadDVTransportMode() {
  return InWorkerCycle([this]() -> int32_t {
    mg::LONG mode = 0;
    if (!periodic_.ExtTransport || periodic_.ExtTransport->get_Mode(&mode) != mg::S_OK) return -1;
    // The caller now knows this mode; the poll tells only what comes after.
    periodic_.LastTransportMode = mode;
    periodic_.TransportState = mode;
    return mode;
  });
}

// Reports the stored TransportState and does not ask the device, so the state has to be set before
// this is called.
void TVcEngine::RaiseDVCommandCompleted() {
  TVidCap* c = owner_;
  if (c && CanRaiseEvent(c->OnDVCommandCompleted))
    c->OnDVCommandCompleted(c, periodic_.TransportState, TransportStateName(periodic_.TransportState));
}

// True only for a valid time code that differs from the last one. Info is filled in even when the
// result is false, except without a reader, when it is left untouched.
bool TVcEngine::ReadTimeCode(TFrameInfo& Info) {
  if (!timecodeReader_) return false;
  mg::TIMECODE_SAMPLE sample;
  sample.dwFlags = mg::ED_DEVCAP_TIMECODE_READ;
  TDVTimecode t;
  // A failed read leaves t at its defaults, so Info gets an invalid group of zeros.
  if (timecodeReader_->GetTimecode(&sample) == mg::S_OK) t = DecodeBcdTimecode(sample.timecode.dwFrames);
  Info.DVTimecodeValid = t.Valid;
  Info.DVTimecodeHours = t.Hours;
  Info.DVTimecodeMinutes = t.Minutes;
  Info.DVTimecodeSeconds = t.Seconds;
  Info.DVTimecodeFrames = t.Frames;
  // An invalid reading does not replace lastTimeCode_, so the same code coming back after a gap is
  // not reported as new.
  if (!t.Valid || t == lastTimeCode_) return false;
  lastTimeCode_ = t;
  return true;
}

bool TVcEngine::ReadDVSignalStandard(int64_t& FrameDuration) {
  if (!extTransport_) return false;
  mg::LONG signal = 0;
  std::string data;
  if (extTransport_->GetTransportBasicParameters(mg::ED_TRANSBASIC_INPUT_SIGNAL, &signal, &data) != mg::S_OK)
    return false;
  // Durations are in units of 100 ns: 333667 is about 29.97 frames a second, 400000 is 25. An
  // unknown signal still sets a duration, but returns false and leaves vds_IsDVPal alone.
  switch (signal) {
    case mg::ED_TRANSBASIC_SIGNAL_525_60_SD:
    case mg::ED_TRANSBASIC_SIGNAL_525_60_SDL:
      FrameDuration = 333667;
      deviceSettings_.Video[vds_IsDVPal].BoolValue = false;
      return true;
    case mg::ED_TRANSBASIC_SIGNAL_625_50_SD:
    case mg::ED_TRANSBASIC_SIGNAL_625_50_SDL:
      FrameDuration = 400000;
      deviceSettings_.Video[vds_IsDVPal].BoolValue = true;
      return true;
    default: FrameDuration = 333667; return false;
  }
}

}  // namespace capture

namespace capture {

void TVcEngine::ApplyDVDecoderSettings(const std::shared_ptr<mg::BaseFilter>& Filter, bool FeedsGrabber) {
  const auto decoder = mg::QueryInterface<mg::IIPDVDec>(Filter);
  if (!decoder) return;
  const int32_t count = Sel.VideoSizes.Count();
  if (count == 0) {
    TraceLine(CF_RED, "ERROR: NO FORMATS");
    return;
  }
  // A reference, so the correction to 0 below is stored in the device settings. Index 0 exists
  // because an empty list has already returned.
  int32_t& index = deviceSettings_.Video[vds_VideoSize].IntValue;
  if (index >= count || index < 0) {
    index = 0;
    ReportIf(true, SEV_ERROR, "DV VideoSize index out of range, index 0 used instead", e_index_out_of_range);
  }
  // The comparison is exact and in lower case; an entry that matches none of the three names keeps
  // the half size.
  const String entry = rtl::Trim(Sel.VideoSizes[index]);
  int resolution = mg::DVRESOLUTION_HALF;
  if (entry == "dc")
    resolution = mg::DVRESOLUTION_DC;
  else if (entry == "quarter")
    resolution = mg::DVRESOLUTION_QUARTER;
  else if (entry == "full")
    resolution = mg::DVRESOLUTION_FULL;
  // Left at Default, a snapshot at 100 % is the video's own size, not the
  // preview's; a size the user chose is the size the pictures come in.
  if (FeedsGrabber && index == 0) resolution = mg::DVRESOLUTION_FULL;
  decoder->put_IPDisplay(resolution);
  if (const auto rgb = mg::QueryInterface<mg::IDVRGB219>(Filter)) rgb->SetRGB219(DVRgb219 ? -1 : 0);
}

}  // namespace capture
