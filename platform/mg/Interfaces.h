/*
 * Declares the abstract classes through which a program controls capture devices, codecs,
 * renderers, splitters and file writers, with the constants and small structs their methods
 * exchange. Methods report status as an HRESULT and hand values back through pointers, so a caller
 * checks the result before reading what it pointed at; GetMiscFlags is the exception and returns
 * its value directly. Settings can also travel as data: ISpecifyPropertyPages fills PropertyPage
 * lists, and OleCreatePropertyFrame hands such pages to the installed presenter. TvOnlyTuner alone
 * contains working code, and it keeps no state.
 */
#pragma once
// The control interfaces devices and filters implement, with the platform's
// method names and HRESULT results. Out-parameters stay pointers where the
// callers pass "nil" for values they do not want.
#include <functional>
#include <string>
#include <vector>

#include "platform/mg/MediaType.h"
#include "platform/mg/Object.h"

namespace mg {

// Pin appears below just as Pin* and inside std::shared_ptr<Pin>*, so a declaration is enough
// here. Code that calls into a pin needs the full definition.
class Pin;
class BaseFilter;

using BOOL = int32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using ULONG = uint32_t;

// ---- stream control and statistics -------------------------------------

inline constexpr DWORD AM_STREAM_INFO_START_DEFINED = 0x1;
// The AM_STREAM_INFO_ values are single bits of dwFlags and combine: a stream with both times set
// that is discarding now reads 0x1 | 0x2 | 0x4 = 0x7. Test them with &, not ==.
inline constexpr DWORD AM_STREAM_INFO_STOP_DEFINED = 0x2;
inline constexpr DWORD AM_STREAM_INFO_DISCARDING = 0x4;
inline constexpr DWORD AM_STREAM_INFO_STOP_SEND_EXTRA = 0x10;

// What GetInfo reports. Zero is a valid stream time, so tStart and tStop cannot show by their
// value whether they were set; look at the two DEFINED bits in dwFlags first.
struct AM_STREAM_INFO {
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  // The cookies are the caller's own numbers, passed to StartAt and StopAt, by which it can tell
  // which of its requests is meant.
  DWORD dwStartCookie = 0;
  DWORD dwStopCookie = 0;
  DWORD dwFlags = 0;
};

// Starts and stops a single stream at given times while the rest of the graph keeps running.
class IAMStreamControl {
public:
  virtual ~IAMStreamControl() = default;
  // nullptr: now; MAX_TIME: never (cancels a pending start or stop).
  virtual HRESULT StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) = 0;
  // bSendExtra asks for one more sample after the stop time. A filter further down that waits for
  // a sample past the stop would otherwise not learn that the stop was reached. The request shows
  // up in GetInfo as 0x10.
  virtual HRESULT StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) = 0;
  virtual HRESULT GetInfo(AM_STREAM_INFO* pInfo) = 0;
};

class IAMDroppedFrames {
public:
  virtual ~IAMDroppedFrames() = default;
  virtual HRESULT GetNumDropped(LONG* plDropped) = 0;
  virtual HRESULT GetNumNotDropped(LONG* plNotDropped) = 0;
  // lSize is the room in plArray, counted in elements and not bytes. More frames may have been
  // dropped than fit, so read just the first *plNumCopied entries.
  virtual HRESULT GetDroppedInfo(LONG lSize, LONG* plArray, LONG* plNumCopied) = 0;
  virtual HRESULT GetAverageFrameSize(LONG* plAverageSize) = 0;
};

// Playback quality figures of a video renderer. They are plain integers, so fractions are either
// scaled, as in the frame rate, or lost.
class IQualProp {
public:
  virtual ~IQualProp() = default;
  virtual HRESULT get_FramesDroppedInRenderer(int* pcFrames) = 0;
  virtual HRESULT get_FramesDrawn(int* pcFramesDrawn) = 0;
  // For example, 2997 stands for 29.97; divide by 100.0, since an integer division would give 29.
  virtual HRESULT get_AvgFrameRate(int* piAvgFrameRate) = 0;  // hundredths of frames per second
  virtual HRESULT get_Jitter(int* iJitter) = 0;
  // The mean and, in get_DevSyncOffset, the spread of how far frames are drawn from their due
  // time, in milliseconds. A steady offset gives a large mean with a small deviation; an uneven
  // one shows in the deviation even when the mean is near 0.
  virtual HRESULT get_AvgSyncOffset(int* piAvg) = 0;
  virtual HRESULT get_DevSyncOffset(int* piDev) = 0;
};

// ---- formats -------------------------------------------------------------

class IAMStreamConfig {
public:
  virtual ~IAMStreamConfig() = default;
  virtual HRESULT SetFormat(const AM_MEDIA_TYPE* pmt) = 0;
  // The caller supplies the struct that is filled, so the call hands back no pointer to a newly
  // allocated media type.
  virtual HRESULT GetFormat(AM_MEDIA_TYPE* pmt) = 0;
  // Call this before GetStreamCaps: *piCount bounds its index (0 to count - 1) and *piSize is the
  // number of bytes its buffer must hold. A smaller buffer would be overrun, because GetStreamCaps
  // is not told the buffer's length.
  virtual HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) = 0;
  // pSCC receives a VIDEO_STREAM_CONFIG_CAPS or AUDIO_STREAM_CONFIG_CAPS of piSize bytes.
  virtual HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE* pmt, uint8_t* pSCC) = 0;
};

// ---- crossbar, tuner, decoder, TV audio ----------------------------------

enum PhysicalConnectorType : LONG {
  // Video connectors count up from 1 and audio connectors from 4096, so a comparison with 4096
  // tells the two kinds apart. Zero is no connector. These are plain codes, not bits, and must not
  // be combined.
  PhysConn_Video_Tuner = 1,
  PhysConn_Video_Composite = 2,
  PhysConn_Video_SVideo = 3,
  PhysConn_Video_RGB = 4,
  PhysConn_Video_YRYBY = 5,
  PhysConn_Video_SerialDigital = 6,
  PhysConn_Video_ParallelDigital = 7,
  PhysConn_Video_SCSI = 8,
  PhysConn_Video_AUX = 9,
  PhysConn_Video_1394 = 10,
  PhysConn_Video_USB = 11,
  PhysConn_Video_VideoDecoder = 12,
  PhysConn_Video_VideoEncoder = 13,
  PhysConn_Video_SCART = 14,
  PhysConn_Video_Black = 15,
  PhysConn_Audio_Tuner = 4096,
  PhysConn_Audio_Line = 4097,
  PhysConn_Audio_Mic = 4098,
  PhysConn_Audio_AESDigital = 4099,
  PhysConn_Audio_SPDIFDigital = 4100,
  PhysConn_Audio_SCSI = 4101,
  PhysConn_Audio_AUX = 4102,
  PhysConn_Audio_1394 = 4103,
  PhysConn_Audio_USB = 4104,
  PhysConn_Audio_AudioDecoder = 4105,
};

// A switch between input and output connectors. Inputs and outputs are numbered separately, so
// index 0 names one input and also one output.
class IAMCrossbar {
public:
  virtual ~IAMCrossbar() = default;
  // The output count comes first, as the output index does in the routing calls. Both arguments
  // are LONG*, so swapping them compiles without a warning.
  virtual HRESULT get_PinCounts(LONG* OutputPinCount, LONG* InputPinCount) = 0;
  virtual HRESULT CanRoute(LONG OutputPinIndex, LONG InputPinIndex) = 0;
  virtual HRESULT Route(LONG OutputPinIndex, LONG InputPinIndex) = 0;
  virtual HRESULT get_IsRoutedTo(LONG OutputPinIndex, LONG* InputPinIndex) = 0;
  // IsInputPin decides which of the two numberings PinIndex belongs to. *PhysicalType receives a
  // PhysicalConnectorType value as a plain LONG, and *PinIndexRelated the pin that goes with this
  // one, such as the audio input that belongs to a video input.
  virtual HRESULT get_CrossbarPinInfo(BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated, LONG* PhysicalType) = 0;
};

// One bit for each standard, so that a single LONG can list several: NTSC_M and PAL_B together are
// 0x1 | 0x10 = 0x11. The get_AvailableTVFormats methods answer with such a mask, while
// get_TVFormat names the standard in use.
enum AnalogVideoStandard : LONG {
  AnalogVideo_None = 0,
  AnalogVideo_NTSC_M = 0x1,
  AnalogVideo_NTSC_M_J = 0x2,
  AnalogVideo_NTSC_433 = 0x4,
  AnalogVideo_PAL_B = 0x10,
  AnalogVideo_PAL_D = 0x20,
  AnalogVideo_PAL_G = 0x40,
  AnalogVideo_PAL_H = 0x80,
  AnalogVideo_PAL_I = 0x100,
  AnalogVideo_PAL_M = 0x200,
  AnalogVideo_PAL_N = 0x400,
  AnalogVideo_PAL_60 = 0x800,
  AnalogVideo_SECAM_B = 0x1000,
  AnalogVideo_SECAM_D = 0x2000,
  AnalogVideo_SECAM_G = 0x4000,
  AnalogVideo_SECAM_H = 0x8000,
  AnalogVideo_SECAM_K = 0x10000,
  AnalogVideo_SECAM_K1 = 0x20000,
  AnalogVideo_SECAM_L = 0x40000,
  AnalogVideo_SECAM_L1 = 0x80000,
  AnalogVideo_PAL_N_COMBO = 0x100000,
};

enum TunerInputType : LONG { TunerInputCable = 0, TunerInputAntenna = 1 };
// The modes are bits because GetAvailableModes lists them in one LONG: television and FM radio
// together give 0x1 | 0x2 = 0x3. DEFAULT is 0, so it cannot be found in such a mask with &.
enum AMTunerModeType : LONG {
  AMTUNER_MODE_DEFAULT = 0,
  AMTUNER_MODE_TV = 0x1,
  AMTUNER_MODE_FM_RADIO = 0x2,
  AMTUNER_MODE_AM_RADIO = 0x4,
  AMTUNER_MODE_DSS = 0x8,
};
// The answers of SignalPresent. "Cannot tell" is -1, so a test for nonzero would take it for a
// signal; compare with AMTUNER_SIGNALPRESENT instead.
inline constexpr LONG AMTUNER_HASNOSIGNALSTRENGTH = -1;
inline constexpr LONG AMTUNER_NOSIGNAL = 0;
inline constexpr LONG AMTUNER_SIGNALPRESENT = 1;
// The two special sub-channel arguments of put_Channel are negative, which keeps them apart from
// real sub-channel numbers.
inline constexpr LONG AMTUNER_SUBCHAN_NO_TUNE = -2;
inline constexpr LONG AMTUNER_SUBCHAN_DEFAULT = -1;

class IAMTuner {
public:
  virtual ~IAMTuner() = default;
  virtual HRESULT put_Channel(LONG lChannel, LONG lVideoSubChannel, LONG lAudioSubChannel) = 0;
  virtual HRESULT get_Channel(LONG* plChannel, LONG* plVideoSubChannel, LONG* plAudioSubChannel) = 0;
  // Gives the lowest and highest channel, both included: a scan over 2 to 69 tries 68 channels.
  virtual HRESULT ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax) = 0;
  virtual HRESULT put_CountryCode(LONG lCountryCode) = 0;
  virtual HRESULT get_CountryCode(LONG* plCountryCode) = 0;
  virtual HRESULT put_TuningSpace(LONG lTuningSpace) = 0;
  virtual HRESULT get_TuningSpace(LONG* plTuningSpace) = 0;
  virtual HRESULT SignalPresent(LONG* plSignalStrength) = 0;
  virtual HRESULT put_Mode(AMTunerModeType lMode) = 0;
  virtual HRESULT get_Mode(AMTunerModeType* plMode) = 0;
  virtual HRESULT GetAvailableModes(LONG* plModes) = 0;
};

// Adds television to the general tuner. The virtual destructor comes from IAMTuner, so deleting
// through either type is well defined.
class IAMTVTuner : public IAMTuner {
public:
  virtual HRESULT get_AvailableTVFormats(LONG* lAnalogVideoStandard) = 0;
  virtual HRESULT get_TVFormat(LONG* plAnalogVideoStandard) = 0;
  // Whether a station was found is told by *plFoundSignal; the HRESULT alone does not say so.
  // StoreAutoTune then keeps the fine tuning that was found.
  virtual HRESULT AutoTune(LONG lChannel, LONG* plFoundSignal) = 0;
  virtual HRESULT StoreAutoTune() = 0;
  virtual HRESULT get_NumInputConnections(LONG* plNumInputConnections) = 0;
  // lIndex counts the tuner's input connections from 0 to get_NumInputConnections - 1. It says
  // which socket is meant, and InputType whether a cable or an antenna is plugged into it.
  virtual HRESULT put_InputType(LONG lIndex, TunerInputType InputType) = 0;
  virtual HRESULT get_InputType(LONG lIndex, TunerInputType* pInputType) = 0;
  virtual HRESULT put_ConnectInput(LONG lIndex) = 0;
  virtual HRESULT get_ConnectInput(LONG* plIndex) = 0;
  // Both frequencies are in hertz. A LONG reaches 2147483647, about 2.1 GHz, so a 500 MHz carrier
  // (500000000) fits.
  virtual HRESULT get_VideoFrequency(LONG* lFreq) = 0;
  virtual HRESULT get_AudioFrequency(LONG* lFreq) = 0;
};

// A TV tuner that tunes television only (no radio or other bands): the
// mode answers every such tuner gives.
class TvOnlyTuner : public IAMTVTuner {
public:
  // Nothing is stored, since one value is possible. The match is exact: AMTUNER_MODE_DEFAULT (0)
  // is refused with E_INVALIDARG, and so is a combination such as 0x1 | 0x2 = 0x3.
  HRESULT put_Mode(AMTunerModeType mode) override { return mode == AMTUNER_MODE_TV ? S_OK : E_INVALIDARG; }
  HRESULT get_Mode(AMTunerModeType* mode) override {
    // The null test comes before the write, so a missing out-parameter gives an error code and not
    // a crash. A caller cannot pass nullptr here to skip the value.
    if (!mode) return E_POINTER;
    *mode = AMTUNER_MODE_TV;
    return S_OK;
  }
  // This answer is a mask, whereas get_Mode's is a single mode. With one bit set the two numbers
  // are the same, 0x1.
  HRESULT GetAvailableModes(LONG* modes) override {
    if (!modes) return E_POINTER;
    *modes = AMTUNER_MODE_TV;
    return S_OK;
  }
};

// The chip that turns analog video into digital pictures. Its two get_ format methods have the
// same signatures as those of IAMTVTuner, so a class that inherits both interfaces answers both
// with one override of each.
class IAMAnalogVideoDecoder {
public:
  virtual ~IAMAnalogVideoDecoder() = default;
  virtual HRESULT get_AvailableTVFormats(LONG* lAnalogVideoStandard) = 0;
  // The argument is a plain LONG, so the compiler does not stop a mask of several standards. Pass
  // one AnalogVideoStandard bit, chosen from those get_AvailableTVFormats reports.
  virtual HRESULT put_TVFormat(LONG lAnalogVideoStandard) = 0;
  virtual HRESULT get_TVFormat(LONG* plAnalogVideoStandard) = 0;
  virtual HRESULT get_HorizontalLocked(LONG* plLocked) = 0;
  // Video recorders play back with unsteady line timing. This setting makes the decoder follow it
  // more loosely, at the cost of a steady lock on broadcast signals.
  virtual HRESULT put_VCRHorizontalLocking(LONG lVCRHorizontalLocking) = 0;
  virtual HRESULT get_VCRHorizontalLocking(LONG* plVCRHorizontalLocking) = 0;
  virtual HRESULT get_NumberOfLines(LONG* plNumberOfLines) = 0;
  virtual HRESULT put_OutputEnable(LONG lOutputEnable) = 0;
  virtual HRESULT get_OutputEnable(LONG* plOutputEnable) = 0;
};

// TV audio modes.
inline constexpr LONG AMTVAUDIO_MODE_MONO = 0x0001;
// These are bits as well: stereo offered along with language A reads 0x2 | 0x10 = 0x12.
inline constexpr LONG AMTVAUDIO_MODE_STEREO = 0x0002;
inline constexpr LONG AMTVAUDIO_MODE_LANG_A = 0x0010;
inline constexpr LONG AMTVAUDIO_MODE_LANG_B = 0x0020;
inline constexpr LONG AMTVAUDIO_MODE_LANG_C = 0x0040;

// Supported modes are what the hardware could do; available modes are what the present signal
// offers and can change with the channel. Ask for the available ones again after tuning.
class IAMTVAudio {
public:
  virtual ~IAMTVAudio() = default;
  virtual HRESULT GetHardwareSupportedTVAudioModes(LONG* plModes) = 0;
  virtual HRESULT GetAvailableTVAudioModes(LONG* plModes) = 0;
  virtual HRESULT get_TVAudioMode(LONG* plMode) = 0;
  virtual HRESULT put_TVAudioMode(LONG lMode) = 0;
};

// ---- picture and camera controls -----------------------------------------

enum VideoProcAmpProperty : LONG {
  // Property numbers count from 0 and are identifiers, not bits. The methods take them as LONG, so
  // the enum type gives no protection against a wrong number.
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
  VideoProcAmp_Sharpness = 4,
  VideoProcAmp_Gamma = 5,
  VideoProcAmp_ColorEnable = 6,
  VideoProcAmp_WhiteBalance = 7,
  VideoProcAmp_BacklightCompensation = 8,
  VideoProcAmp_Gain = 9,
};
// These numbers overlap those of VideoProcAmpProperty: 0 is Pan here and Brightness there. The
// interface a number is passed to gives it its meaning.
enum CameraControlProperty : LONG {
  CameraControl_Pan = 0,
  CameraControl_Tilt = 1,
  CameraControl_Roll = 2,
  CameraControl_Zoom = 3,
  CameraControl_Exposure = 4,
  CameraControl_Iris = 5,
  CameraControl_Focus = 6,
};
// In pCapsFlags both bits may be set, 1 | 2 = 3, for a property that can run either way. Set takes
// the one wanted.
inline constexpr LONG VideoProcAmp_Flags_Auto = 1;
inline constexpr LONG VideoProcAmp_Flags_Manual = 2;
inline constexpr LONG CameraControl_Flags_Auto = 1;
inline constexpr LONG CameraControl_Flags_Manual = 2;

class IAMVideoProcAmp {
public:
  virtual ~IAMVideoProcAmp() = default;
  // The permitted values start at *pMin and go up in steps of *pSteppingDelta. With a minimum of
  // 0, a maximum of 100 and a step of 10, a wish for 47 has to be rounded to 50 before Set.
  virtual HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                           LONG* pCapsFlags) = 0;
  virtual HRESULT Set(LONG Property, LONG lValue, LONG Flags) = 0;
  virtual HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) = 0;
};

// The three methods have the same signatures as those of IAMVideoProcAmp. A class that inherits
// both interfaces directly would therefore have one override serve both, and could not tell Pan
// (0) from Brightness (0); keep the two implementations in separate classes.
class IAMCameraControl {
public:
  virtual ~IAMCameraControl() = default;
  virtual HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                           LONG* pCapsFlags) = 0;
  virtual HRESULT Set(LONG Property, LONG lValue, LONG Flags) = 0;
  virtual HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) = 0;
};

// Bits of one mask, used for the capabilities as well as for the mode.
inline constexpr LONG VideoControlFlag_FlipHorizontal = 0x1;
inline constexpr LONG VideoControlFlag_FlipVertical = 0x2;
inline constexpr LONG VideoControlFlag_ExternalTriggerEnable = 0x4;
inline constexpr LONG VideoControlFlag_Trigger = 0x8;

class IAMVideoControl {
public:
  virtual ~IAMVideoControl() = default;
  virtual HRESULT GetCaps(Pin* pPin, LONG* pCapsFlags) = 0;
  // Mode is a mask, not a single change. To add a vertical flip to a pin already flipped
  // horizontally, read 0x1 with GetMode and pass 0x1 | 0x2 = 0x3.
  virtual HRESULT SetMode(Pin* pPin, LONG Mode) = 0;
  virtual HRESULT GetMode(Pin* pPin, LONG* Mode) = 0;
  // In spite of its name, the value is the duration of a frame in units of 100 ns: 25 frames per
  // second is 10000000 / 25 = 400000. A larger number means a slower stream.
  virtual HRESULT GetCurrentActualFrameRate(Pin* pPin, int64_t* ActualFrameRate) = 0;
};

// ---- external devices (DV transport, time code) ---------------------------

inline constexpr LONG ED_BASE = 0x1000;
// ED_BASE is 4096, so PLAY is 4096 + 200 = 4296. Modes are single codes for put_Mode and get_Mode
// and are not combined.
inline constexpr LONG ED_MODE_PLAY = ED_BASE + 200;           // 4296
inline constexpr LONG ED_MODE_STOP = ED_BASE + 201;           // 4297
inline constexpr LONG ED_MODE_FREEZE = ED_BASE + 202;         // 4298
inline constexpr LONG ED_MODE_THAW = ED_BASE + 203;           // 4299
inline constexpr LONG ED_MODE_FF = ED_BASE + 204;             // 4300
inline constexpr LONG ED_MODE_REW = ED_BASE + 205;            // 4301
inline constexpr LONG ED_MODE_RECORD = ED_BASE + 206;         // 4302
inline constexpr LONG ED_MODE_RECORD_STROBE = ED_BASE + 207;  // 4303
// Lies far from its neighbours, at 808 and not in the 200s. A range test from PLAY to SHUTTLE
// would miss this mode and STEP_REV.
inline constexpr LONG ED_MODE_RECORD_FREEZE = ED_BASE + 808;  // 4904
inline constexpr LONG ED_MODE_STEP = ED_BASE + 208;           // 4304
// The same number as ED_MODE_STEP. A switch that lists both as cases does not compile.
inline constexpr LONG ED_MODE_STEP_FWD = ED_MODE_STEP;
inline constexpr LONG ED_MODE_STEP_REV = ED_BASE + 809;  // 4905
inline constexpr LONG ED_MODE_SHUTTLE = ED_BASE + 209;   // 4305
inline constexpr LONG ED_MODE_LINK_ON = ED_BASE + 280;
inline constexpr LONG ED_MODE_LINK_OFF = ED_BASE + 281;
inline constexpr LONG ED_MODE_REW_FASTEST = ED_BASE + 933;  // 5029
inline constexpr LONG ED_MODE_PLAY_FASTEST_FWD = ED_BASE + 934;
inline constexpr LONG ED_MODE_PLAY_SLOWEST_FWD = ED_BASE + 935;
inline constexpr LONG ED_MODE_PLAY_FASTEST_REV = ED_BASE + 936;  // 5032
inline constexpr LONG ED_MODE_PLAY_SLOWEST_REV = ED_BASE + 937;
// A parameter to ask for, not a mode. The SIGNAL values that follow are the answers to it: 525
// lines at 60 fields per second or 625 at 50, as SD or SDL.
inline constexpr LONG ED_TRANSBASIC_INPUT_SIGNAL = ED_BASE + 940;      // 5036
inline constexpr LONG ED_TRANSBASIC_SIGNAL_525_60_SD = ED_BASE + 942;  // 5038
inline constexpr LONG ED_TRANSBASIC_SIGNAL_525_60_SDL = ED_BASE + 943;
inline constexpr LONG ED_TRANSBASIC_SIGNAL_625_50_SD = ED_BASE + 944;   // 5040
inline constexpr LONG ED_TRANSBASIC_SIGNAL_625_50_SDL = ED_BASE + 945;  // 5041

// The external device as a whole, such as a camcorder: what it is, its power and its port. Tape
// movement belongs to IAMExtTransport.
class IAMExtDevice {
public:
  virtual ~IAMExtDevice() = default;
  virtual HRESULT GetCapability(LONG Capability, LONG* pValue, double* pdblValue) = 0;
  virtual HRESULT get_ExternalDeviceID(std::string* ppszData) = 0;
  virtual HRESULT get_ExternalDeviceVersion(std::string* ppszData) = 0;
  virtual HRESULT put_DevicePower(LONG PowerMode) = 0;
  virtual HRESULT get_DevicePower(LONG* pPowerMode) = 0;
  virtual HRESULT Calibrate(intptr_t hEvent, LONG Mode, LONG* pStatus) = 0;
  virtual HRESULT put_DevicePort(LONG DevicePort) = 0;
  virtual HRESULT get_DevicePort(LONG* pDevicePort) = 0;
};

// The tape drive of an external device. GetCapability has the same signature as in IAMExtDevice,
// so a class that inherits both interfaces answers both with one function.
class IAMExtTransport {
public:
  virtual ~IAMExtTransport() = default;
  virtual HRESULT GetCapability(LONG Capability, LONG* pValue, double* pdblValue) = 0;
  virtual HRESULT put_MediaState(LONG State) = 0;
  virtual HRESULT get_MediaState(LONG* pState) = 0;
  virtual HRESULT put_LocalControl(LONG State) = 0;
  virtual HRESULT get_LocalControl(LONG* pState) = 0;
  virtual HRESULT GetStatus(LONG StatusItem, LONG* pValue) = 0;
  // Param decides which out-parameter carries the answer, the number or the text.
  // ED_TRANSBASIC_INPUT_SIGNAL is answered as a number, for example 5038 for 525_60_SD.
  virtual HRESULT GetTransportBasicParameters(LONG Param, LONG* pValue, std::string* ppszData) = 0;
  virtual HRESULT SetTransportBasicParameters(LONG Param, LONG Value, const std::string& pszData) = 0;
  virtual HRESULT put_Mode(LONG Mode) = 0;
  virtual HRESULT get_Mode(LONG* pMode) = 0;
  virtual HRESULT put_Rate(double dblRate) = 0;
  virtual HRESULT get_Rate(double* pdblRate) = 0;
};

// The kind of time code GetTimecode is asked for, in TIMECODE_SAMPLE.dwFlags.
inline constexpr DWORD ED_DEVCAP_TIMECODE_READ = ED_BASE + 25;  // 4121
// The frame rate a time code counts in, in TIMECODE.wFrameRate.
inline constexpr uint16_t ED_FORMAT_SMPTE_30 = ED_BASE + 110;
// 4096 + 112 = 4208, and the 30 frame value is 4206. Both fit the 16 bits of wFrameRate.
inline constexpr uint16_t ED_FORMAT_SMPTE_25 = ED_BASE + 112;

class IAMTimecodeReader {
public:
  virtual ~IAMTimecodeReader() = default;
  virtual HRESULT GetTCRMode(LONG Param, LONG* pValue) = 0;
  virtual HRESULT SetTCRMode(LONG Param, LONG Value) = 0;
  virtual HRESULT put_VITCLine(LONG Line) = 0;
  virtual HRESULT get_VITCLine(LONG* pLine) = 0;
  // The struct works in both directions: dwFlags must be set before the call, and the time code
  // comes back in the same struct.
  virtual HRESULT GetTimecode(TIMECODE_SAMPLE* pTimecodeSample) = 0;
};

// ---- audio ---------------------------------------------------------------

class IAMAudioInputMixer {
public:
  virtual ~IAMAudioInputMixer() = default;
  virtual HRESULT put_Enable(BOOL fEnable) = 0;
  virtual HRESULT get_Enable(BOOL* pfEnable) = 0;
  virtual HRESULT put_Mono(BOOL fMono) = 0;
  virtual HRESULT get_Mono(BOOL* pfMono) = 0;
  // The value -1 switches a mode and is not a level, so code that scales or averages levels must
  // handle it separately.
  virtual HRESULT put_MixLevel(double Level) = 0;  // 0..1, or -1 for automatic gain
  virtual HRESULT get_MixLevel(double* pLevel) = 0;
  virtual HRESULT put_Pan(double Pan) = 0;  // -1 left .. 1 right
  virtual HRESULT get_Pan(double* pPan) = 0;
  virtual HRESULT put_Loudness(BOOL fLoudness) = 0;
  virtual HRESULT get_Loudness(BOOL* pfLoudness) = 0;
  virtual HRESULT put_Treble(double Treble) = 0;
  virtual HRESULT get_Treble(double* pTreble) = 0;
  virtual HRESULT put_Bass(double Bass) = 0;
  virtual HRESULT get_Bass(double* pBass) = 0;
};

// Volume in hundredths of a decibel (0 full, -10000 silent), balance -10000..10000.
class IBasicAudio {
public:
  virtual ~IBasicAudio() = default;
  // The scale is logarithmic: -600 is -6 dB, about half the amplitude, and -5000 is already very
  // faint. A linear slider needs converting with 2000 * log10(level), with a level of 0 mapped to
  // -10000, because its logarithm is not finite.
  virtual HRESULT put_Volume(LONG lVolume) = 0;
  virtual HRESULT get_Volume(LONG* plVolume) = 0;
  // 0 is the centre. The sign picks the side that is turned down: a negative value lowers the
  // right channel, a positive one the left.
  virtual HRESULT put_Balance(LONG lBalance) = 0;
  virtual HRESULT get_Balance(LONG* plBalance) = 0;
};

// ---- compression ---------------------------------------------------------

inline constexpr LONG CompressionCaps_CanQuality = 0x1;
// Bits of the capabilities that IAMVideoCompression::GetInfo reports. A codec with quality and key
// frame control but nothing more gives 0x1 | 0x4 = 0x5.
inline constexpr LONG CompressionCaps_CanCrunch = 0x2;
inline constexpr LONG CompressionCaps_CanKeyFrame = 0x4;
inline constexpr LONG CompressionCaps_CanBFrame = 0x8;
inline constexpr LONG CompressionCaps_CanWindow = 0x10;

// The shape a picture is shown in, for pictures whose pixels are not
// square (a DV camcorder's 720 x 576 is shown 4:3 or 16:9). A compressor
// states it in its stream and a writer in its file; a file source tells
// the one its file states. 0:0 is square pixels, the picture's own shape.
class IPictureAspect {
public:
  // The two numbers are a ratio and not a size. At 576 lines, 4:3 is shown 576 * 4 / 3 = 768
  // pixels wide and 16:9 is shown 1024 wide, though 720 are stored in both cases.
  virtual ~IPictureAspect() = default;
  // Before the graph runs.
  virtual HRESULT SetPictureAspect(LONG x, LONG y) = 0;
  // S_FALSE when nothing is stated.
  virtual HRESULT GetPictureAspect(LONG* x, LONG* y) = 0;
};

// Compressor settings. Which of them a codec honours is told by *pCapabilities of GetInfo, so look
// there before offering a setting.
class IAMVideoCompression {
public:
  virtual ~IAMVideoCompression() = default;
  virtual HRESULT put_KeyFrameRate(LONG KeyFrameRate) = 0;
  virtual HRESULT get_KeyFrameRate(LONG* pKeyFrameRate) = 0;
  // Together with the key frame rate this fixes the number of B frames. A key frame in every 12
  // with 3 P frames leaves 12 - 1 - 3 = 8 B frames, as in IBBPBBPBBPBB.
  virtual HRESULT put_PFramesPerKeyFrame(LONG PFramesPerKeyFrame) = 0;
  virtual HRESULT get_PFramesPerKeyFrame(LONG* pPFramesPerKeyFrame) = 0;
  virtual HRESULT put_Quality(double Quality) = 0;
  virtual HRESULT get_Quality(double* pQuality) = 0;
  virtual HRESULT put_WindowSize(uint64_t WindowSize) = 0;
  virtual HRESULT get_WindowSize(uint64_t* pWindowSize) = 0;
  virtual HRESULT GetInfo(std::u16string* pszVersion, std::u16string* pszDescription, LONG* pDefaultKeyFrameRate,
                          LONG* pDefaultPFramesPerKey, double* pDefaultQuality, LONG* pCapabilities) = 0;
  // Applies to the one frame with this number and leaves the regular key frame rate as it is.
  virtual HRESULT OverrideKeyFrame(LONG FrameNumber) = 0;
  virtual HRESULT OverrideFrameSize(LONG FrameNumber, LONG Size) = 0;
};

enum VfwCaptureDialogs : LONG {
  VfwCaptureDialog_Source = 0x1,
  VfwCaptureDialog_Format = 0x2,
  VfwCaptureDialog_Display = 0x4,
};
enum VfwCompressDialogs : LONG {
  VfwCompressDialog_Config = 0x1,
  VfwCompressDialog_About = 0x2,
  // The two Query values ask whether the dialog exists, without opening it. Use them to enable or
  // grey out a button.
  VfwCompressDialog_QueryConfig = 0x4,
  VfwCompressDialog_QueryAbout = 0x8,
};
inline constexpr uint32_t ICM_GETSTATE = 0x5000;  // 20480
inline constexpr uint32_t ICM_SETSTATE = 0x5001;  // 20481
// A codec's answers to the messages it does not answer with a size.
inline constexpr HRESULT ICERR_OK = 0;
// The three error answers are negative, so they cannot be mistaken for a size or a byte count, and
// FAILED is true for them.
inline constexpr HRESULT ICERR_UNSUPPORTED = -1;
inline constexpr HRESULT ICERR_BADPARAM = -6;
inline constexpr HRESULT ICERR_BADSIZE = -7;

class IAMVfwCaptureDialogs {
public:
  virtual ~IAMVfwCaptureDialogs() = default;
  virtual HRESULT HasDialog(int iDialog) = 0;  // S_OK when present, S_FALSE when not
  virtual HRESULT ShowDialog(int iDialog, win::HWND hwnd) = 0;
  virtual HRESULT SendDriverMessage(int iDialog, int uMsg, intptr_t dw1, intptr_t dw2) = 0;
};

// A Video for Windows codec's own dialogs and state. SendDriverMessage
// answers what the codec answers: for ICM_GETSTATE without a buffer the
// size of its state, with one ICERR_OK; for ICM_SETSTATE the bytes it
// took, 0 when it refused them.
class IAMVfwCompressDialogs {
public:
  virtual ~IAMVfwCompressDialogs() = default;
  virtual HRESULT ShowDialog(int iDialog, win::HWND hwnd) = 0;
  // The size depends on the codec, so ask for it first with a null pState, then call again with a
  // buffer of *pcbState bytes.
  virtual HRESULT GetState(void* pState, int* pcbState) = 0;
  virtual HRESULT SetState(const void* pState, int cbState) = 0;
  // The result has to be read by message. 0 is success (ICERR_OK) for ICM_GETSTATE with a buffer,
  // but a refusal for ICM_SETSTATE, and a positive number is a size or count. A bare SUCCEEDED
  // test would take a refused state for an accepted one.
  virtual HRESULT SendDriverMessage(int uMsg, intptr_t dw1, intptr_t dw2) = 0;
};

// ---- property pages as data -------------------------------------------------

// One setting a property page shows. A presenter (a dialog in the program,
// a script in tests) reads and writes it through get and set.
struct PropertyDescriptor {
  // The kind tells a presenter which functions to use: Text goes through getText and setText, the
  // other three through the int pair.
  enum class Kind { Int, Bool, Choice, Text };
  std::string name;
  Kind kind = Kind::Int;
  // The defaults leave a range of 0 to 0, so a numeric setting has to state its own bounds.
  int min = 0;
  int max = 0;
  int step = 1;
  int def = 0;
  std::vector<std::string> choices;
  // A function that was not assigned is empty, and calling an empty std::function throws
  // std::bad_function_call, so test it first. What the functions capture by pointer or reference
  // must outlive the descriptor and its copies.
  std::function<int()> get;
  std::function<void(int)> set;
  std::function<std::string()> getText;
  std::function<void(const std::string&)> setText;
};

struct PropertyPage {
  std::string title;
  std::vector<PropertyDescriptor> properties;
};

class ISpecifyPropertyPages {
public:
  virtual ~ISpecifyPropertyPages() = default;
  virtual HRESULT GetPages(std::vector<PropertyPage>* pPages) = 0;
};

// Shows the pages of the given objects under one caption. The GUI layer
// installs a dialog; without one, S_FALSE and nothing shown.
using PropertyFramePresenter =
    std::function<HRESULT(win::HWND parent, const std::string& caption, std::vector<PropertyPage>& pages)>;
// Set by a free function and not per object, so install the presenter before the first
// OleCreatePropertyFrame call that should show something.
void SetPropertyFramePresenter(PropertyFramePresenter presenter);
HRESULT OleCreatePropertyFrame(win::HWND parent, const std::string& caption,
                               const std::vector<std::shared_ptr<Object>>& objects);

// ---- persistence, sinks and muxers ------------------------------------------

class IPersistStream {
public:
  virtual ~IPersistStream() = default;
  // S_OK means changed and S_FALSE unchanged. Both count as success, so compare with S_OK and do
  // not use SUCCEEDED.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(const std::vector<uint8_t>& stream) = 0;
  // Pass a true fClearDirty when the bytes become the object's stored state. For a mere copy pass
  // false, or later changes would seem to be the first ones since saving.
  virtual HRESULT Save(std::vector<uint8_t>& stream, BOOL fClearDirty) = 0;
  // An upper bound for reserving room. The bytes Save really writes can be fewer.
  virtual HRESULT GetSizeMax(uint64_t* pcbSize) = 0;
};

class IFileSinkFilter {
public:
  virtual ~IFileSinkFilter() = default;
  // pmt describes the content of the file; with nullptr the filter settles the type itself.
  virtual HRESULT SetFileName(const std::string& pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT GetCurFile(std::string* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};

class IFileSourceFilter {
public:
  virtual ~IFileSourceFilter() = default;
  virtual HRESULT Load(const std::string& pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT GetCurFile(std::string* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};

// Settings of the AVI multiplexer, to be made before the file is written.
class IConfigAviMux {
public:
  virtual ~IConfigAviMux() = default;
  // The master stream sets the pace, and the rates of the others are adjusted to it, which keeps
  // picture and sound together over a long capture. A stream number of -1 means no master.
  virtual HRESULT SetMasterStream(LONG iStream) = 0;
  virtual HRESULT GetMasterStream(LONG* pStream) = 0;
  virtual HRESULT SetOutputCompatibilityIndex(BOOL fOldIndex) = 0;
  virtual HRESULT GetOutputCompatibilityIndex(BOOL* pfOldIndex) = 0;
};

// How the writer mixes sound and picture in the file. These are single choices, not bits, although
// the values 1, 2 and 3 may look like a mask.
enum InterleavingMode : LONG {
  INTERLEAVE_NONE = 0,
  INTERLEAVE_CAPTURE = 1,
  INTERLEAVE_FULL = 2,
  INTERLEAVE_NONE_BUFFERED = 3,
};

class IConfigInterleaving {
public:
  virtual ~IConfigInterleaving() = default;
  virtual HRESULT put_Mode(InterleavingMode mode) = 0;
  virtual HRESULT get_Mode(InterleavingMode* pMode) = 0;
  // Both times are in units of 100 ns: half a second of sound between pictures is 5000000. The
  // preroll is how far the sound runs ahead of the picture.
  virtual HRESULT put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) = 0;
  virtual HRESULT get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) = 0;
};

// An ASF profile is kept as its text (the writer's own catalogue format).
struct WMProfile {
  std::string name;
  std::string text;
};
// The major version sits in the upper 16 bits: 8 << 16 = 0x00080000.
inline constexpr DWORD WMT_VER_8_0 = 0x00080000;

// A profile can be chosen by number, by GUID or as a whole WMProfile. These are three ways to set
// the same thing, each with its own getter.
class IConfigAsfWriter {
public:
  virtual ~IConfigAsfWriter() = default;
  virtual HRESULT ConfigureFilterUsingProfileId(DWORD dwProfileId) = 0;
  virtual HRESULT GetCurrentProfileId(DWORD* pdwProfileId) = 0;
  virtual HRESULT ConfigureFilterUsingProfileGuid(const GUID& guidProfile) = 0;
  virtual HRESULT GetCurrentProfileGuid(GUID* pProfileGuid) = 0;
  virtual HRESULT ConfigureFilterUsingProfile(const WMProfile& profile) = 0;
  virtual HRESULT GetCurrentProfile(WMProfile* ppProfile) = 0;
  virtual HRESULT SetIndexMode(BOOL bIndexFile) = 0;
  virtual HRESULT GetIndexMode(BOOL* pbIndexFile) = 0;
};

// ---- miscellany ------------------------------------------------------------

inline constexpr DWORD AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
inline constexpr DWORD AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

class IAMFilterMiscFlags {
public:
  virtual ~IAMFilterMiscFlags() = default;
  // Returns the mask itself, so there is no error result to check. Test it with &, since HRESULT
  // macros would misread it.
  virtual ULONG GetMiscFlags() = 0;
};

// Property sets on pins and filters (a pin's category is property 0 of
// AMPROPSETID_Pin).
inline constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
// Bits as well: a property that can be read and written reports 1 | 2 = 3 in *pTypeSupport.
inline constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

class IKsPropertySet {
public:
  virtual ~IKsPropertySet() = default;
  virtual HRESULT Set(const GUID& guidPropSet, DWORD dwPropID, const void* pInstanceData, DWORD cbInstanceData,
                      const void* pPropData, DWORD cbPropData) = 0;
  // cbPropData is the room in pPropData and *pcbReturned the bytes filled, both in bytes. A pin's
  // category is a GUID, so that query needs 16 bytes of room, with nullptr and 0 as instance data.
  virtual HRESULT Get(const GUID& guidPropSet, DWORD dwPropID, const void* pInstanceData, DWORD cbInstanceData,
                      void* pPropData, DWORD cbPropData, DWORD* pcbReturned) = 0;
  virtual HRESULT QuerySupported(const GUID& guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;
};

// The renderer stand-ins accept these and keep what they were given.
inline constexpr DWORD AMDDS_RGBOFF = 0x10;
class IDirectDrawVideo {
public:
  virtual ~IDirectDrawVideo() = default;
  virtual HRESULT SetSwitches(DWORD Switches) = 0;
  virtual HRESULT GetSwitches(DWORD* pSwitches) = 0;
};

// A range of colours at whose pixels the overlay shows through. For a single colour, set the low
// and high values alike.
struct COLORKEY {
  DWORD KeyType = 0;
  DWORD PaletteIndex = 0;
  win::COLORREF LowColorValue = 0;
  win::COLORREF HighColorValue = 0;
};
class IOverlay {
public:
  virtual ~IOverlay() = default;
  virtual HRESULT GetColorKey(COLORKEY* pColorKey) = 0;
  // The pointer is not const although the key is an input. An override must repeat that exactly,
  // or it would not override this method.
  virtual HRESULT SetColorKey(COLORKEY* pColorKey) = 0;
};

}  // namespace mg

namespace mg {

// True is -1 here, with every bit set. A C++ true converts to 1 and is not equal to OATRUE, so
// test values that come back with != OAFALSE.
inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;

// The video window of a renderer, kept as data until the window system
// shows it: owner, position, visibility and styles.
class IVideoWindow {
public:
  virtual ~IVideoWindow() = default;
  virtual HRESULT put_Caption(const std::string& caption) = 0;
  virtual HRESULT get_Caption(std::string* caption) = 0;
  virtual HRESULT put_WindowStyle(LONG style) = 0;
  virtual HRESULT get_WindowStyle(LONG* style) = 0;
  virtual HRESULT put_WindowStyleEx(LONG style) = 0;
  virtual HRESULT get_WindowStyleEx(LONG* style) = 0;
  virtual HRESULT put_AutoShow(LONG autoShow) = 0;
  virtual HRESULT get_AutoShow(LONG* autoShow) = 0;
  virtual HRESULT put_WindowState(LONG state) = 0;
  virtual HRESULT get_WindowState(LONG* state) = 0;
  virtual HRESULT put_Visible(LONG visible) = 0;
  virtual HRESULT get_Visible(LONG* visible) = 0;
  virtual HRESULT put_Left(LONG v) = 0;
  virtual HRESULT get_Left(LONG* v) = 0;
  virtual HRESULT put_Top(LONG v) = 0;
  virtual HRESULT get_Top(LONG* v) = 0;
  virtual HRESULT put_Width(LONG v) = 0;
  virtual HRESULT get_Width(LONG* v) = 0;
  virtual HRESULT put_Height(LONG v) = 0;
  virtual HRESULT get_Height(LONG* v) = 0;
  virtual HRESULT put_Owner(win::HWND owner) = 0;
  virtual HRESULT get_Owner(win::HWND* owner) = 0;
  virtual HRESULT put_MessageDrain(win::HWND drain) = 0;
  virtual HRESULT get_MessageDrain(win::HWND* drain) = 0;
  virtual HRESULT put_BorderColor(LONG color) = 0;
  virtual HRESULT get_BorderColor(LONG* color) = 0;
  virtual HRESULT put_FullScreenMode(LONG mode) = 0;
  virtual HRESULT get_FullScreenMode(LONG* mode) = 0;
  virtual HRESULT SetWindowForeground(LONG focus) = 0;
  // Changes all four numbers in one call. Going through put_Left, put_Top, put_Width and
  // put_Height instead passes through three positions nobody asked for.
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT HideCursor(LONG hide) = 0;
  virtual HRESULT IsCursorHidden(LONG* hidden) = 0;
};

class IBasicVideo {
public:
  virtual ~IBasicVideo() = default;
  // In units of 100 ns, as a whole number: 25 frames per second is 400000. At 30 the fraction is
  // lost and the value is 333333.
  virtual HRESULT get_AvgTimePerFrame(REFERENCE_TIME* t) = 0;
  virtual HRESULT get_VideoWidth(LONG* w) = 0;
  virtual HRESULT get_VideoHeight(LONG* h) = 0;
  // The source rectangle is the part of the picture taken, in picture pixels; the destination
  // rectangle is where that part is drawn in the window. If their sizes differ the picture is
  // scaled.
  virtual HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT SetDefaultSourcePosition() = 0;
  virtual HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT SetDefaultDestinationPosition() = 0;
  virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
  // The last frame as a packed DIB (header then pixels); with a null
  // buffer, its size in *pBufferSize.
  virtual HRESULT GetCurrentImage(LONG* pBufferSize, uint8_t* pDIBImage) = 0;
};

}  // namespace mg

namespace mg {

// ---- DV -----------------------------------------------------------------------

inline constexpr int DVRESOLUTION_FULL = 1000;
// Halves both sides, so a quarter of the pixels remains: 720 x 576 becomes 360 x 288. QUARTER
// gives 180 x 144.
inline constexpr int DVRESOLUTION_HALF = 1001;
inline constexpr int DVRESOLUTION_QUARTER = 1002;
inline constexpr int DVRESOLUTION_DC = 1003;

class IDVSplitter {
public:
  virtual ~IDVSplitter() = default;
  virtual HRESULT DiscardAlternateVideoFrames(int nDiscard) = 0;
};

class IIPDVDec {
public:
  virtual ~IIPDVDec() = default;
  virtual HRESULT get_IPDisplay(int* displayPix) = 0;
  virtual HRESULT put_IPDisplay(int displayPix) = 0;  // DVRESOLUTION_*
};

class IDVRGB219 {
public:
  virtual ~IDVRGB219() = default;
  // Limits RGB to the range 16 to 235, which spans 235 - 16 = 219 steps, in place of the full 0 to
  // 255.
  virtual HRESULT SetRGB219(BOOL bState) = 0;
};

// ---- MPEG-2 demultiplexing ------------------------------------------------------

inline constexpr DWORD MPEG2_PROGRAM_STREAM_MAP = 0;
// The MPEG2_PROGRAM_ numbers are for program streams and go to MapStreamId.
inline constexpr DWORD MPEG2_PROGRAM_ELEMENTARY_STREAM = 1;
inline constexpr DWORD MPEG2_PROGRAM_DIRECTORY_PES_PACKET = 2;
inline constexpr DWORD MPEG2_PROGRAM_PACK_HEADER = 3;
inline constexpr DWORD MPEG2_PROGRAM_PES_STREAM = 4;
inline constexpr DWORD MPEG2_PROGRAM_SYSTEM_HEADER = 5;
// A real sub-stream id is one byte, so this value, far above 0xFF, cannot be equal to one.
inline constexpr ULONG SUBSTREAM_FILTER_VAL_NONE = 0x10000000;
// For transport streams, passed to MapPID. The numbers overlap the program stream ones with other
// meanings: 3 is a payload here and a pack header there. MapStreamId takes a DWORD, to which this
// enum converts silently, so the compiler does not catch a mix-up.
enum MEDIA_SAMPLE_CONTENT : DWORD {
  MEDIA_TRANSPORT_PACKET = 0,
  MEDIA_ELEMENTARY_STREAM = 1,
  MEDIA_MPEG2_PSI = 2,
  MEDIA_TRANSPORT_PAYLOAD = 3,
};

// Output pins are known by name. A pin is created first, and the stream ids or PIDs it delivers
// are mapped to it afterwards.
class IMpeg2Demultiplexer {
public:
  virtual ~IMpeg2Demultiplexer() = default;
  virtual HRESULT CreateOutputPin(const AM_MEDIA_TYPE* pMediaType, const std::string& pszPinName,
                                  std::shared_ptr<Pin>* ppIPin) = 0;
  virtual HRESULT SetOutputPinMediaType(const std::string& pszPinName, const AM_MEDIA_TYPE* pMediaType) = 0;
  virtual HRESULT DeleteOutputPin(const std::string& pszPinName) = 0;
};

class IMPEG2StreamIdMap {
public:
  virtual ~IMPEG2StreamIdMap() = default;
  // iDataOffset is the number of bytes to skip at the start of the payload, for content that has a
  // header of its own before the data.
  virtual HRESULT MapStreamId(ULONG ulStreamId, DWORD MediaSampleContent, ULONG ulSubstreamFilterValue,
                              int iDataOffset) = 0;
  virtual HRESULT UnmapStreamId(ULONG culStreamId, const ULONG* pulStreamId) = 0;
};

class IMPEG2PIDMap {
public:
  virtual ~IMPEG2PIDMap() = default;
  // culPID is the number of entries in pulPID, not a PID. To map two PIDs, pass 2 and an array of
  // two.
  virtual HRESULT MapPID(ULONG culPID, const ULONG* pulPID, MEDIA_SAMPLE_CONTENT MediaSampleContent) = 0;
  virtual HRESULT UnmapPID(ULONG culPID, const ULONG* pulPID) = 0;
};

// ---- the ASF writer's advanced side ------------------------------------------------

// Another object this one offers as a service (the ASF writer's advanced writer).
class IServiceProvider {
public:
  virtual ~IServiceProvider() = default;
  // The service arrives as an Object, and the interfaces here do not derive from Object. The
  // caller therefore has to cast across, for example to IWMWriterAdvanced2, and test the result.
  virtual HRESULT QueryService(const GUID& guidService, std::shared_ptr<Object>* service) = 0;
};

// Tells how to read the raw bytes of a setting: a DWORD takes 4, a QWORD 8, a WORD 2 and a GUID
// 16, while strings and binary data vary in length.
enum WMT_ATTR_DATATYPE : int32_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

// Sinks are objects (file, network, push); settings are typed byte values.
class IWMWriterAdvanced2 {
public:
  virtual ~IWMWriterAdvanced2() = default;
  virtual HRESULT GetSinkCount(DWORD* pcSinks) = 0;
  // dwSinkNum counts from 0, so the last sink is GetSinkCount - 1. Removing a sink can shift the
  // numbers of others; go from the highest down when removing several.
  virtual HRESULT GetSink(DWORD dwSinkNum, std::shared_ptr<Object>* ppSink) = 0;
  virtual HRESULT AddSink(const std::shared_ptr<Object>& pSink) = 0;
  virtual HRESULT RemoveSink(const std::shared_ptr<Object>& pSink) = 0;
  virtual HRESULT SetLiveSource(BOOL fIsLiveSource) = 0;
  virtual HRESULT IsRealTime(BOOL* pfRealTime) = 0;
  // Type and cbLength must agree with the bytes at pValue, because the pointer itself says nothing
  // about either. The length has 16 bits, so a value can be at most 65535 bytes long.
  virtual HRESULT SetInputSetting(DWORD dwInputNum, const std::string& pszName, WMT_ATTR_DATATYPE Type,
                                  const uint8_t* pValue, uint16_t cbLength) = 0;
  virtual HRESULT GetInputSetting(DWORD dwInputNum, const std::string& pszName, WMT_ATTR_DATATYPE* pType,
                                  uint8_t* pValue, uint16_t* pcbLength) = 0;
};

}  // namespace mg
