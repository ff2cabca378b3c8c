#include "state/SettingsStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/forms/Graphics.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Text.h"
#include "state/DataFolders.h"
#include "state/ResStr.h"

namespace state {

namespace {

constexpr mode_t kFileMode = 0600;

// What the capture component takes for the sound input's level and balance.
constexpr int32_t kAudioLevelMin = 0, kAudioLevelMax = 65535;
constexpr int32_t kAudioBalanceMin = -32768, kAudioBalanceMax = 32767;

// What a row of the key table reads into and writes from.
struct Ctx {
  TGlobalVarsFields& g;
  TCaptureSettings& cs;
};

enum class Kind { Int, Bool, Real, Text, Lines };

struct Row {
  const char* section;
  const char* key;
  Kind kind;
  void* (*field)(Ctx&);
  // The value when the key is missing: text in the key's form, nullptr for
  // the field's current value, or computed by `dynamicDefault`.
  const char* def;
  String (*dynamicDefault)(Ctx&) = nullptr;
  // An integer outside lo..hi reads as `fallback`.
  int32_t lo = INT32_MIN;
  int32_t hi = INT32_MAX;
  int32_t fallback = 0;
  void (*after)(Ctx&) = nullptr;  // runs once the key is read
  // With `clamp`, a number in the file outside its range (integers lo..hi,
  // reals realLo..realHi) reads as the key's default, kept within the range,
  // and is named as a reset value.
  bool clamp = false;
  double realLo = 0, realHi = 0;
  bool read = true;
  bool write = true;
  // A Bool row's value in the file, when it is not the field's.
  bool (*saved)(Ctx&) = nullptr;
  // A folder: read as an absolute path ending with "/". A relative one
  // would follow whatever folder the program was started from.
  bool folder = false;
  // A folder that may not be empty (the storage root).
  bool required = false;
  // Whether a value outside lo..hi is a damaged one; false where the range
  // only maps values ("CodecType": 1 is ASF, every other value AVI).
  bool rangeChecks = true;
};

#define G(f) [](Ctx& c) -> void* { return &c.g.f; }
#define C(f) [](Ctx& c) -> void* { return &c.cs.f; }

Row Int(const char* s, const char* k, void* (*f)(Ctx&), const char* def) { return {s, k, Kind::Int, f, def}; }
Row Ranged(const char* s, const char* k, void* (*f)(Ctx&), const char* def, int32_t lo, int32_t hi, int32_t fallback) {
  Row r{s, k, Kind::Int, f, def};
  r.lo = lo;
  r.hi = hi;
  r.fallback = fallback;
  return r;
}
Row Bool(const char* s, const char* k, void* (*f)(Ctx&), const char* def) { return {s, k, Kind::Bool, f, def}; }
Row Real(const char* s, const char* k, void* (*f)(Ctx&), const char* def) { return {s, k, Kind::Real, f, def}; }
Row Text(const char* s, const char* k, void* (*f)(Ctx&), const char* def) { return {s, k, Kind::Text, f, def}; }
Row Lines(const char* s, const char* k, void* (*f)(Ctx&), const char* def) { return {s, k, Kind::Lines, f, def}; }
Row TextOr(const char* s, const char* k, void* (*f)(Ctx&), String (*dyn)(Ctx&)) {
  Row r{s, k, Kind::Text, f, nullptr};
  r.dynamicDefault = dyn;
  return r;
}
Row After(Row r, void (*after)(Ctx&)) {
  r.after = after;
  return r;
}
// A hand-edited file may hold any number; the alarm's timers, queues and
// bursts must stay within what the settings window itself accepts, and the
// user hears of a number that did not.
Row Clamped(Row r, int32_t lo, int32_t hi) {
  r.lo = lo;
  r.hi = hi;
  r.clamp = true;
  return r;
}
Row ClampedReal(Row r, double lo, double hi) {
  r.realLo = lo;
  r.realHi = hi;
  r.clamp = true;
  return r;
}
Row SavedAs(Row r, bool (*saved)(Ctx&)) {
  r.saved = saved;
  return r;
}
Row WriteOnly(Row r) {
  r.read = false;
  return r;
}
Row Folder(Row r, bool required = false) {
  r.folder = true;
  r.required = required;
  return r;
}

void LoadOverlayBitmap(Ctx& c) {
  if (!rtl::FileExists(c.g.BitmapFileName)) {
    c.g.OverlayBitmap = nullptr;
    return;
  }
  // A picture that does not load leaves no overlay; the file name stays,
  // so the user sees which file failed in the settings dialog.
  c.g.OverlayBitmap = nullptr;
  auto bitmap = std::make_shared<forms::TBitmap>();
  bitmap->LoadFromFile(c.g.BitmapFileName);
  c.g.OverlayBitmap = std::move(bitmap);
}

// [General]: the storage root, and each capture mode's album with its
// place in the album list. "Language" is handled on its own (see
// ReadLanguageKey) and stands after these.
std::vector<Row> GeneralRows() {
  return {
      After(Folder(TextOr("General", "StoragePath", G(StoragePath), [](Ctx&) { return DataFallbackFolder(); }), true),
            [](Ctx& c) { FormRootFolders(c.g); }),
      Folder(TextOr("General", "DV_Path", G(DV_Path), [](Ctx& c) { return c.g.DVDefaultPath; })),
      Int("General", "DV_PathIndex", G(DV_PathIndex), "0"),
      Folder(TextOr("General", "TV_Path", G(TV_Path), [](Ctx& c) { return c.g.TVDefaultPath; })),
      Int("General", "TV_PathIndex", G(TV_PathIndex), "0"),
      Folder(TextOr("General", "OD_Path", G(OD_Path), [](Ctx& c) { return c.g.ODDefaultPath; })),
      After(Int("General", "OD_PathIndex", G(OD_PathIndex), "0"),
            [](Ctx& c) { c.g.SkinPath = IncludeBackslash(rtl::ExtractFilePath(ShareFolder() + "skin/skin.ini")); }),
      WriteOnly(Text("General", "BF_Path", G(BF_Path), "")),
  };
}

// [Device]: the chosen devices of each mode, by index and by name, and
// the capture's frame rate, sound input and TV tuning.
std::vector<Row> DeviceRows() {
  return {
      Int("Device", "TVVideoDevice", G(TVVideoDevice), "-1"),
      Int("Device", "DVVideoDevice", G(DVVideoDevice), "-1"),
      Int("Device", "ODVideoDevice", G(ODVideoDevice), "-1"),
      Int("Device", "TVAudioDevice", G(TVAudioDevice), "-1"),
      Int("Device", "DVAudioDevice", G(DVAudioDevice), "-1"),
      Int("Device", "ODAudioDevice", G(ODAudioDevice), "-1"),
      Text("Device", "TVVideoDeviceName", G(TVVideoDeviceName), ""),
      Text("Device", "DVVideoDeviceName", G(DVVideoDeviceName), ""),
      Text("Device", "ODVideoDeviceName", G(ODVideoDeviceName), ""),
      Text("Device", "TVAudioDeviceName", G(TVAudioDeviceName), ""),
      Text("Device", "DVAudioDeviceName", G(DVAudioDeviceName), ""),
      Text("Device", "ODAudioDeviceName", G(ODAudioDeviceName), ""),
      Real("Device", "FrameRate", C(FrameRate), "29.97"),
      // The sound input's level and balance, as the component takes them: a
      // number past them would bring its bare refusal before the window.
      Clamped(Int("Device", "AudioLevel", C(AudioInputLevel), "0"), kAudioLevelMin, kAudioLevelMax),
      Clamped(Int("Device", "AudioBalance", C(AudioInputBalance), "0"), kAudioBalanceMin, kAudioBalanceMax),
      Ranged("Device", "TVInputType", C(TVInputType), "0", 0, 1, 0),
      Ranged("Device", "TVCountryCode", C(TVCountryCode), "0", 0, INT32_MAX, 0),
      Ranged("Device", "TVChannel", C(TVChannel), "0", 0, INT32_MAX, 0),
      Ranged("Device", "TVFrequency", G(TVFrequency), "0", 0, INT32_MAX, 0),
      Bool("Device", "IsFrequencyOverride", C(TVUseFrequencyOverrides), "0"),
  };
}

// [Codec]: how recordings are written and compressed.
std::vector<Row> CodecRows() {
  return {
      [] {
        Row r = Ranged("Codec", "CodecType", C(RecordingMethod), "0", 1, 1, 0);
        r.rangeChecks = false;
        return r;
      }(),
      Int("Codec", "VideoCodec", C(VideoCompressor), "0"),
      Int("Codec", "AudioCodec", C(AudioCompressor), "0"),
      Ranged("Codec", "CompressionMode", C(CompressionMode), "2", 0, 2, 2),
      Ranged("Codec", "CompressionType", C(CompressionType), "2", 0, 2, 2),
  };
}

// [Shot]: snapshots, single, in bursts and timed.
std::vector<Row> ShotRows() {
  return {
      Text("Shot", "ShotFrame", C(AutoFilePrefix), "File"),
      Clamped(Int("Shot", "BurstCount", C(BurstCount), "1"), 1, kMaxBurstCount),
      WriteOnly(Int("Shot", "BurstInterval", C(BurstInterval), "0")),
      Int("Shot", "AutoShotFrameInterval", G(AutoShotFrameInterval), "60"),
      Bool("Shot", "ShotImageType", G(ShotImageType), "1"),
      Int("Shot", "AutoShotFrameInterval", G(AutoShotFrameInterval), "30"),
      Ranged("Shot", "BitmapFormat", C(FrameGrabberRGBFormat), "0", 0, 5, 0),
      Ranged("Shot", "PictrueSize", C(FrameCaptureZoomSize), "100", 0, 300, 100),
  };
}

// [Overlay]: the text and the picture laid over the video.
std::vector<Row> OverlayRows() {
  return {
      Lines("Overlay", "OverlayText", C(TextOverlay_String), ""),
      Int("Overlay", "TextLeft", C(TextOverlay_Left), "0"),
      Int("Overlay", "TextTop", C(TextOverlay_Top), "0"),
      Int("Overlay", "TextRight", C(TextOverlay_Right), "100"),
      Bool("Overlay", "TextTransparent", C(TextOverlay_Transparent), "1"),
      Ranged("Overlay", "TextAlign", C(TextOverlay_Align), "0", 0, 2, 0),
      After(Text("Overlay", "BitmapFileName", G(BitmapFileName), ""), LoadOverlayBitmap),
      Int("Overlay", "BitmapOverlayLeft", G(BitmapOverlayLeft), "0"),
      Int("Overlay", "BitmapOverlayTop", G(BitmapOverlayTop), "0"),
      Int("Overlay", "BitmapOverlaySize", G(BitmapOverlaySize), "100"),
      Bool("Overlay", "BitmapOverlayTransparent", G(BitmapOverlayTransparent), "1"),
  };
}

// [Effect]: the video processing of the preview and the recordings.
std::vector<Row> EffectRows() {
  return {
      Ranged("Effect", "Rotation", C(VideoProcessing_Rotation), "0", 0, 7, 0),
      Ranged("Effect", "Deinterlacing", C(VideoProcessing_Deinterlacing), "0", 0, 2, 0),
      Bool("Effect", "FlipVertical", C(VideoProcessing_FlipVertical), "0"),
      Bool("Effect", "FlipHorizontal", C(VideoProcessing_FlipHorizontal), "0"),
      Bool("Effect", "GrayScale", C(VideoProcessing_GrayScale), "0"),
      Bool("Effect", "InvertColors", C(VideoProcessing_InvertColors), "0"),
      Ranged("Effect", "Brightness", C(VideoProcessing_Brightness), "0", -128, 128, 0),
      Ranged("Effect", "Contrast", C(VideoProcessing_Contrast), "0", -128, 128, 0),
      Ranged("Effect", "Saturation", C(VideoProcessing_Saturation), "0", -64, 64, 0),
      Ranged("Effect", "Hue", C(VideoProcessing_Hue), "0", -180, 180, 0),
  };
}

// [ASF]: the ASF recording's own settings.
std::vector<Row> AsfRows() {
  return {
      Int("ASF", "VideoWidth", C(ASFVideoWidth), "-1"),
      Int("ASF", "VideoHeight", C(ASFVideoHeight), "-1"),
      Int("ASF", "VideoBitRate", C(ASFVideoBitRate), "-1"),
      Int("ASF", "VideoQuality", C(ASFVideoQuality), "-1"),
      Int("ASF", "KeyFrame", C(ASFVideoMaxKeyFrameSpacing), "-1"),
      Int("ASF", "AudioChannel", C(ASFAudioChannels), "-1"),
      Int("ASF", "Profile", C(ASFProfile), "-1"),
      Bool("ASF", "FixFrameRate", C(ASFFixedFrameRate), "0"),
      Int("ASF", "DeinterlaceMode", C(ASFDeinterlaceMode), "0"),
  };
}

// [Capture]: the capture keys.
std::vector<Row> CaptureRows() {
  return {
      Bool("Capture", "EnableAutoShotFrame", G(EnableAutoShotFrame), "0"),
      Bool("Capture", "EnableMonitor", G(EnableMonitor), "0"),
      After(Bool("Capture", "EnableOverlay", G(EnableOverlay), "0"),
            [](Ctx& c) { c.cs.TextOverlay_Enabled = c.g.EnableOverlay; }),
      Bool("Capture", "EnableAudioRecording", C(AudioRecording), "1"),
      After(Bool("Capture", "EnableAudioRendering", C(AudioDeviceRendering), "0"),
            [](Ctx& c) { c.cs.MuteAudioRendering = true; }),
      Bool("Capture", "EnableNativeFormat", C(RecordingInNativeFormat), "1"),
      Clamped(Int("Capture", "AudioInputLevel", C(AudioInputLevel), "32768"), kAudioLevelMin, kAudioLevelMax),
      Clamped(Int("Capture", "AudioInputBalance", C(AudioInputBalance), "0"), kAudioBalanceMin, kAudioBalanceMax),
  };
}

// [Capture], the motion alarm: how motion is told, and what it sets off.
// Each key of the motion alarm defaults to the field's value.
std::vector<Row> AlarmDetectionRows() {
  return {
      Clamped(Int("Capture", "AlarmLine", G(AlarmLine), nullptr), 0, 1000),
      ClampedReal(Real("Capture", "AlarmDelay", G(AlarmDelay), nullptr), 0, 3600),
      Clamped(Int("Capture", "Sensitivity", G(Sensitivity), nullptr), 1, 9),
      Bool("Capture", "isMotionDetector", G(isMotionDetector), nullptr),
      Bool("Capture", "bSavePicture", G(bSavePicture), nullptr),
      // An action switched off by a failure stays off for this run only.
      SavedAs(Bool("Capture", "bSendEmail", G(bSendEmail), nullptr),
              [](Ctx& c) { return c.g.bSendEmail || c.g.bSendEmailOffForRun; }),
      Bool("Capture", "bRecordVideo", G(bRecordVideo), nullptr),
      Bool("Capture", "bPlaySound", G(bPlaySound), nullptr),
      Bool("Capture", "bRunProgram", G(bRunProgram), nullptr),
      SavedAs(Bool("Capture", "bFTPUpload", G(bFTPUpload), nullptr),
              [](Ctx& c) { return c.g.bFTPUpload || c.g.bFTPUploadOffForRun; }),
      Bool("Capture", "bWriteLog", G(bWriteLog), nullptr),
  };
}

// [Capture], the motion alarm: where its pictures and videos are kept, and
// how often and in which format pictures are saved.
std::vector<Row> AlarmPictureRows() {
  return {
      Folder(Text("Capture", "AlarmPictureSavePath", G(AlarmPictureSavePath), nullptr), true),
      Folder(Text("Capture", "AlarmVideoSavePath", G(AlarmVideoSavePath), nullptr), true),
      Bool("Capture", "SaveEachPicture", G(SaveEachPicture), nullptr),
      ClampedReal(Real("Capture", "AlternationSavePicureTime", G(AlternationSavePicureTime), nullptr), 0.1, 86400),
      Clamped(Int("Capture", "AlarmPictureSaveFormat", G(AlarmPictureSaveFormat), nullptr), 0, 1),
  };
}

// [Capture], the motion alarm: the mail it sends and how often.
std::vector<Row> AlarmMailRows() {
  return {
      Text("Capture", "SMTPHost", G(Mail.SMTPHost), nullptr),
      Clamped(Int("Capture", "SMTPPort", G(Mail.SMTPPort), nullptr), 1, 65535),
      Text("Capture", "UserName", G(Mail.UserName), nullptr),
      Text("Capture", "Pasword", G(Mail.Pasword), nullptr),
      Text("Capture", "subject", G(Mail.subject), nullptr),
      Text("Capture", "SendToAddress", G(Mail.SendToAddress), nullptr),
      Lines("Capture", "body", G(Mail.body), nullptr),
      Text("Capture", "SendFromAddress", G(Mail.SendFromAddress), nullptr),
      Text("Capture", "CCAddress", G(Mail.CCAddress), nullptr),
      Text("Capture", "BccAddress", G(Mail.BccAddress), nullptr),
      Bool("Capture", "bSMTPIdentity", G(Mail.bSMTPIdentity), nullptr),
      Bool("Capture", "bDefaultSend", G(bDefaultSend), nullptr),
      Bool("Capture", "bCustomSend", G(bCustomSend), nullptr),
      Clamped(Int("Capture", "EmaiSendsAlternation", G(EmaiSendsAlternation), nullptr), 1, 86400),
      Clamped(Int("Capture", "EmailSendPictureNum", G(EmailSendPictureNum), nullptr), 1, 1000),
      Bool("Capture", "SendPictureOrOnlyHint", G(SendPictureOrOnlyHint), nullptr),
  };
}

// [Capture], the motion alarm: the sound it plays and the program it runs.
std::vector<Row> AlarmSoundAndProgramRows() {
  return {
      Text("Capture", "PlaySoundFullFileName", G(PlaySoundFullFileName), nullptr),
      Text("Capture", "RunProgramExeFullFileName", G(RunProgramExeFullFileName), nullptr),
      Bool("Capture", "RunOnce", G(RunOnce), nullptr),
      Text("Capture", "ProgramRunParameter", G(ProgramRunParameter), nullptr),
  };
}

// [Capture], the motion alarm: when it records, when a recording stops,
// and the free space every recording leaves on its disk.
std::vector<Row> AlarmRecordingRows() {
  return {
      Bool("Capture", "MotioningBeginRecord", G(MotioningBeginRecord), nullptr),
      Bool("Capture", "NoMotionStopRecording", G(NoMotionStopRecording), nullptr),
      Clamped(Int("Capture", "NoMotionDetectionDelayStopTime", G(NoMotionDetectionDelayStopTime), nullptr), 1, 86400),
      Clamped(Int("Capture", "MinFreeSpace", G(MinFreeSpace), nullptr), 0, INT32_MAX),
      Bool("Capture", "NoEnoughSpcaeStopRecord", G(NoEnoughSpcaeStopRecord), nullptr),
  };
}

// [Capture], the motion alarm: the upload of what it saved, and whether
// its log goes out by mail.
std::vector<Row> AlarmUploadAndLogRows() {
  return {
      Text("Capture", "FTPHostAddress", G(Ftp.FTPHostAddress), nullptr),
      Clamped(Int("Capture", "FTPPort", G(Ftp.FTPPort), nullptr), 1, 65535),
      Text("Capture", "FTPUserName", G(Ftp.FTPUserName), nullptr),
      Text("Capture", "FTPPassword", G(Ftp.FTPPassword), nullptr),
      Text("Capture", "FTPFolder", G(Ftp.FTPFolder), nullptr),
      Bool("Capture", "isContinuedUpload", G(isContinuedUpload), nullptr),
      ClampedReal(Real("Capture", "FTPIntervalUploadTime", G(FTPIntervalUploadTime), nullptr), 1, 86400),
      Bool("Capture", "OnlyUploadPicture", G(OnlyUploadPicture), nullptr),
      Bool("Capture", "SendLog", G(SendLog), nullptr),
  };
}

// Every key in file order. Keys named twice are read twice (the second
// read decides) and written once, in the place of the first.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> all;
    for (std::vector<Row> (*part)() : {GeneralRows, DeviceRows, CodecRows, ShotRows, OverlayRows, EffectRows, AsfRows,
                                       CaptureRows, AlarmDetectionRows, AlarmPictureRows, AlarmMailRows,
                                       AlarmSoundAndProgramRows, AlarmRecordingRows, AlarmUploadAndLogRows}) {
      const std::vector<Row> group = part();
      all.insert(all.end(), group.begin(), group.end());
    }
    return all;
  }();
  return rows;
}

#undef G
#undef C

// Where "Language" stands: after the album keys of [General], which are
// that section's own list.
size_t LanguageRowIndex() {
  static const size_t index = GeneralRows().size();
  return index;
}

const rtl::TFormatSettings& FileNumbers() {
  static const rtl::TFormatSettings fs = [] {
    rtl::TFormatSettings s;
    s.DecimalSeparator = '.';
    return s;
  }();
  return fs;
}

bool ParseReal(const String& text, double& value) {
  String t = rtl::Trim(text);
  if (t.empty()) return false;
  if (rtl::TryStrToFloat(t, value, FileNumbers())) return true;
  // Files written where "," is the decimal separator.
  return rtl::TryStrToFloat(rtl::ReplaceStr(t, ",", "."), value, FileNumbers());
}

String RealText(double value) { return rtl::FloatToStr(value, FileNumbers()); }

// A text that reads back as written: a line break would end the value, and
// blanks at either end or enclosing quotes would be stripped on reading,
// so those ends are written inside double quotes. A text that holds what a
// line cannot (see NeedsCoding) is written coded as multi-line values are,
// inside single quotes: no earlier save wrote a value so (it quoted with
// double quotes only), so what those saves wrote reads as it did.
String ProfileText(const String& value) {
  if (NeedsCoding(value)) return '\'' + EncodeLines(value) + '\'';
  if (value.empty()) return value;
  auto quote = [](char q) { return q == '"' || q == '\''; };
  bool blankEnds = static_cast<unsigned char>(value.front()) <= ' ' || static_cast<unsigned char>(value.back()) <= ' ';
  bool quoted = value.size() >= 2 && quote(value.front()) && value.back() == value.front();
  return blankEnds || quoted ? '"' + value + '"' : value;
}

// A text as ProfileText wrote it.
String ReadText(const rtl::TCustomIniFile& ini, const String& section, const String& key, bool& coded) {
  const String raw = ini.ReadValueText(section, key, String());
  coded = raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'';
  return coded ? DecodeLines(raw.substr(1, raw.size() - 2)) : ini.ReadString(section, key, String());
}

// A folder the program can store into: absolute, without control
// characters (a line break or a NUL cut out of a damaged file). One the
// program saved coded may hold any but NUL, which no path holds: a folder
// whose name has a tab or a line break is still the user's choice.
bool UsableFolder(const String& path, bool coded) {
  if (path.empty() || path[0] != '/') return false;
  for (unsigned char ch : path)
    if (ch == 0 || (!coded && (ch < ' ' || ch == 0x7F))) return false;
  return true;
}

// Reads one key into its field. False when the key is there but its value
// cannot be used (not a number, out of its range, a folder that is not
// one): the field then holds the key's default.
bool ReadRow(const Row& r, Ctx& c, const rtl::TCustomIniFile& ini) {
  void* p = r.field(c);
  const bool present = ini.ValueExists(r.section, r.key);
  switch (r.kind) {
    case Kind::Int: {
      auto& v = *static_cast<int32_t*>(p);
      int32_t def = r.def ? rtl::StrToInt(r.def) : v;
      // A value that is no number reads as whatever default is asked for.
      const bool number = ini.ReadInteger(r.section, r.key, 0) == ini.ReadInteger(r.section, r.key, 1);
      v = ini.ReadInteger(r.section, r.key, def);
      if (r.clamp) {
        // A number out of range is as unusable as no number: the key's
        // default, and the user is told, as for any value that could not
        // be read. The nearest bound would pass a typing slip off as a
        // choice (a line of -5000 silently becoming 0).
        if (present && number && (v < r.lo || v > r.hi)) {
          v = std::clamp(def, r.lo, r.hi);
          return false;
        }
        v = std::clamp(v, r.lo, r.hi);
        return !present || number;
      }
      if (v < r.lo || v > r.hi) {
        v = r.fallback;
        return !present || (number && !r.rangeChecks);
      }
      return !present || number;
    }
    case Kind::Bool: {
      auto& v = *static_cast<bool*>(p);
      bool def = r.def ? rtl::StrToInt(r.def) != 0 : v;
      const bool number = ini.ReadBool(r.section, r.key, false) == ini.ReadBool(r.section, r.key, true);
      v = ini.ReadBool(r.section, r.key, def);
      return !present || number;
    }
    case Kind::Real: {
      auto& v = *static_cast<double*>(p);
      double def = v;
      if (r.def) ParseReal(r.def, def);
      double read = 0;
      const String text = ini.ReadString(r.section, r.key, String());
      const bool ok = ParseReal(text, read);
      v = ok ? read : def;
      if (r.clamp) {
        const double usable = std::isnan(def) ? r.realLo : std::clamp(def, r.realLo, r.realHi);
        if (ok && (std::isnan(v) || v < r.realLo || v > r.realHi)) {
          v = usable;
          return false;
        }
        v = std::isnan(v) ? usable : std::clamp(v, r.realLo, r.realHi);
      }
      return ok || rtl::Trim(text).empty();
    }
    case Kind::Text:
    case Kind::Lines: {
      auto& v = *static_cast<String*>(p);
      const String current = v;
      String def = r.dynamicDefault ? r.dynamicDefault(c) : r.def ? String(r.def) : v;
      if (!present) {
        v = def;
        return true;
      }
      bool coded = false;
      v = r.kind == Kind::Lines ? DecodeLines(ini.ReadString(r.section, r.key, String()))
                                : ReadText(ini, r.section, r.key, coded);
      if (!r.folder || (v.empty() && !r.required)) return true;
      if (UsableFolder(v, coded)) {
        v = IncludeBackslash(v);
        return true;
      }
      // An album goes back to its Default album; the storage root to the
      // one start-up found before the file was read.
      v = r.dynamicDefault && !r.required ? def : current;
      return false;
    }
  }
  return true;
}

void WriteRow(const Row& r, Ctx& c, rtl::TCustomIniFile& ini) {
  void* p = r.field(c);
  switch (r.kind) {
    case Kind::Int: ini.WriteString(r.section, r.key, rtl::IntToStr(*static_cast<int32_t*>(p))); break;
    case Kind::Bool:
      ini.WriteString(r.section, r.key, (r.saved ? r.saved(c) : *static_cast<bool*>(p)) ? "1" : "0");
      break;
    case Kind::Real: ini.WriteString(r.section, r.key, RealText(*static_cast<double*>(p))); break;
    case Kind::Text: ini.WriteString(r.section, r.key, ProfileText(*static_cast<String*>(p))); break;
    case Kind::Lines: ini.WriteString(r.section, r.key, EncodeLines(*static_cast<String*>(p))); break;
  }
}

bool ReadLanguageKey(const rtl::TCustomIniFile& ini, TGlobalVarsFields& g) {
  String langFolder = IncludeBackslash(ShareFolder() + "Lang/");
  bool coded = false;
  String name = ini.ValueExists("General", "Language") ? ReadText(ini, "General", "Language", coded) : LanguageFileName;
  // A name that is no file name (a path, control characters): the English
  // texts, named again in the file. A file that is missing leaves the
  // English texts too, but keeps its name for when it is installed.
  const bool usable = !name.empty() && name.find('/') == String::npos &&
                      std::none_of(name.begin(), name.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < ' ' || ch == 0x7F; });
  if (!usable) name = "english.ini";
  LanguageFileName = name;
  g.LanguageFile = langFolder + name;
  CurrentLanguagePath = g.LanguageFile;
  return usable || !ini.ValueExists("General", "Language");
}

// What a line of the file is to a profile reader. Damaged: one no reader
// takes (control characters, no "=", a key before any section).
enum class LineKind { Neutral, Header, Key, Damaged };

LineKind KindOfLine(const String& line, bool inSection) {
  if (std::any_of(line.begin(), line.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return (u < ' ' && ch != '\t' && ch != '\r') || u == 0x7F;
      }))
    return LineKind::Damaged;
  const String t = rtl::Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#') return LineKind::Neutral;
  if (t[0] == '[') return LineKind::Header;
  if (const size_t eq = t.find('='); eq != String::npos && eq > 0 && inSection) return LineKind::Key;
  return LineKind::Damaged;
}

// A file whose damaged lines outnumber its headers and keys is no settings
// file any more (random bytes, a disk block of another file, zeros left by
// a crash): dropping its damaged lines would silently throw away whatever
// it was, so it is set aside whole instead. One stray line among good ones
// is mended by the save as before.
bool MostlyDamaged(const rtl::TMemIniFile& ini) {
  rtl::TStringList lines;
  ini.GetStrings(lines);
  int32_t good = 0, damaged = 0;
  bool inSection = false;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    switch (KindOfLine(lines.Get(i), inSection)) {
      case LineKind::Header:
        inSection = true;
        ++good;
        break;
      case LineKind::Key: ++good; break;
      case LineKind::Damaged: ++damaged; break;
      case LineKind::Neutral: break;
    }
  }
  return damaged > good;
}

// A damaged file's lines go with the next save: lines no profile reader
// takes (see KindOfLine) and the second of a key named twice in one
// section (the first is the one read). Comments, blank lines and keys of
// other sections stay as they are.
void DropDamagedLines(rtl::TMemIniFile& ini) {
  rtl::TStringList lines;
  ini.GetStrings(lines);
  // A section written twice is read from its first header only, while the
  // writer adds to that one too; the keys of the repeat go under the first
  // header so that what is saved reads back the same, and a strict reader
  // (which refuses a repeated section) takes the file.
  std::vector<std::vector<String>> blocks(1);  // the lines before any header first
  std::map<String, size_t> blockOf;
  std::set<String> seen;
  size_t block = 0;
  String section;
  bool changed = false;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const String& line = lines.Get(i);
    const String t = rtl::Trim(line);
    const LineKind kind = KindOfLine(line, !section.empty());
    bool keep = false;
    if (kind == LineKind::Neutral) {
      keep = true;
    } else if (kind == LineKind::Header) {
      // A header as the reader takes it: the name runs to the first "]",
      // or to the end of a header that has none; it is written back whole.
      const size_t close = t.find(']');
      const String name = rtl::Trim(close == String::npos ? t.substr(1) : t.substr(1, close - 1));
      section = "[" + rtl::UpperCase(name) + "]";
      const auto [it, fresh] = blockOf.emplace(section, blocks.size());
      if (fresh) blocks.emplace_back(std::vector<String>{"[" + name + "]"});
      block = it->second;
      changed |= !fresh || line != "[" + name + "]";
      continue;
    } else if (kind == LineKind::Key) {
      keep = seen.insert(section + "\n" + rtl::UpperCase(rtl::Trim(t.substr(0, t.find('='))))).second;
    }
    if (keep)
      blocks[block].push_back(line);
    else
      changed = true;
  }
  if (!changed) return;
  rtl::TStringList kept;
  for (const auto& b : blocks)
    for (const auto& line : b) kept.Add(line);
  ini.SetStrings(kept);
}

}  // namespace

namespace {

// The characters a multi-line value writes as "#" + two digits: always the
// control characters (line breaks, tabs, and any other, which would make
// the line damaged to the next save) and "#" itself; blanks and quotes
// only at either end, where reading would strip them.
bool CodedAnywhere(char ch) { return static_cast<unsigned char>(ch) < ' ' || ch == '#'; }
// Readers trim blanks and control characters around a value, so those
// are coded where they would be lost.
bool CodedAtEnds(char ch) { return static_cast<unsigned char>(ch) <= ' ' || ch == '"' || ch == '\''; }

// The bytes written as "#x" + two hex digits, which no earlier save wrote
// (it wrote every "#" as "#35"): DEL, past what two decimal digits code,
// and in the UTF-8 code page each byte that is no part of a whole
// UTF-8 character (a file name from a disk written in another code page).
// Written as they are, the line would be read as Windows-1252, every other
// character of it with it. Code pages other than UTF-8 hold no such byte.
bool CodedAsHex(unsigned char ch) { return ch >= 0x7F; }

// How many bytes from `i` the file holds as they are: 1 for ASCII, the
// whole character for valid UTF-8, 0 for a byte that is coded as hex.
size_t PlainRun(const String& value, size_t i) {
  const auto ch = static_cast<unsigned char>(value[i]);
  if (ch == 0x7F) return 0;
  if (ch < 0x80 || rtl::GetAnsiCodePage() != rtl::CP_UTF8) return 1;
  size_t next = i;
  rtl::DecodeUtf8(value, next);
  return rtl::IsValidUtf8(std::string_view(value).substr(i, next - i)) ? next - i : 0;
}

int CodeHexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

bool NeedsCoding(const String& value) {
  for (size_t i = 0; i < value.size();) {
    const auto ch = static_cast<unsigned char>(value[i]);
    if (ch < ' ') return true;
    const size_t run = PlainRun(value, i);
    if (run == 0) return true;
    i += run;
  }
  return false;
}

String EncodeLines(const String& value) {
  String out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    const char ch = value[i];
    const size_t run = PlainRun(value, i);
    const bool atEnd = i == 0 || i + 1 == value.size();
    if (run == 0) {
      const auto u = static_cast<unsigned char>(ch);
      out += "#x";
      out += "0123456789ABCDEF"[u >> 4];
      out += "0123456789ABCDEF"[u & 15];
      ++i;
    } else if (CodedAnywhere(ch) || (atEnd && CodedAtEnds(ch))) {
      out += rtl::Format("#%.2d", {int(static_cast<unsigned char>(ch))});
      ++i;
    } else {
      out.append(value, i, run);
      i += run;
    }
  }
  return out;
}

String DecodeLines(const String& text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && i + 2 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 2]))) {
      char ch = static_cast<char>((text[i + 1] - '0') * 10 + (text[i + 2] - '0'));
      if (CodedAnywhere(ch) || CodedAtEnds(ch)) {
        out += ch;
        i += 2;
        continue;
      }
    }
    // Only the bytes the writer codes so: "#x41" written by hand is text.
    if (text[i] == '#' && i + 3 < text.size() && text[i + 1] == 'x') {
      const int hi = CodeHexDigit(text[i + 2]), lo = CodeHexDigit(text[i + 3]);
      if (hi >= 0 && lo >= 0 && CodedAsHex(static_cast<unsigned char>(hi * 16 + lo))) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

String SettingsFileName() { return IncludeBackslash(ConfigFolder()) + "Capture.ini"; }

String SetAside(const String& fileName, const String& suffix) {
  String aside = fileName + suffix;
  // A name taken by anything (a dangling link too) is passed over.
  for (int n = 2;; ++n) {
    struct stat st {};
    if (::lstat(aside.c_str(), &st) != 0 && errno == ENOENT) break;
    aside = fileName + suffix + "-" + std::to_string(n);
  }
  return ::rename(fileName.c_str(), aside.c_str()) == 0 ? aside : String();
}

namespace {

// Whether two values of a row's kind differ. A rate the component keeps in
// hundredths reads back within a rounding of what was set.
bool ValuesDiffer(Kind kind, const void* a, const void* b) {
  switch (kind) {
    case Kind::Int: return *static_cast<const int32_t*>(a) != *static_cast<const int32_t*>(b);
    case Kind::Bool: return *static_cast<const bool*>(a) != *static_cast<const bool*>(b);
    case Kind::Real: {
      const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
      return !(std::fabs(x - y) <= 0.005 + 1e-9 * std::fabs(y));
    }
    case Kind::Text:
    case Kind::Lines: return *static_cast<const String*>(a) != *static_cast<const String*>(b);
  }
  return false;
}

}  // namespace

void NameCaptureValuesNotTaken(const TCaptureSettings& taken, std::vector<String>& reset) {
  const String fileName = SettingsFileName();
  if (!rtl::FileExists(fileName)) return;
  try {
    rtl::TIniFile ini(fileName, 0, rtl::TIniValues::Whole);
    // Only rows of the capture settings are read here, and none of them
    // reaches the record: a record of its own stands in for it.
    TGlobalVarsFields unused;
    TCaptureSettings own = taken;
    Ctx c{unused, own};
    const auto* first = reinterpret_cast<const char*>(&own);
    for (const Row& r : Rows()) {
      const auto* field = static_cast<const char*>(r.field(c));
      if (!r.read || field < first || field >= first + sizeof own || !ini.ValueExists(r.section, r.key)) continue;
      own = taken;
      // A value that could not be read at all was named by the load.
      if (!ReadRow(r, c, ini)) continue;
      const void* held = reinterpret_cast<const char*>(&taken) + (field - first);
      const String name = String("[") + r.section + "] " + r.key;
      if (ValuesDiffer(r.kind, field, held) && std::find(reset.begin(), reset.end(), name) == reset.end())
        reset.push_back(name);
    }
  } catch (const std::exception&) {
    // Unreadable now, though the load read it: nothing more to name.
  }
}

bool LoadSettings(TGlobalVarsFields& g, TCaptureSettings& cs, std::vector<String>* reset, String* refused) {
  const String fileName = SettingsFileName();
  // Not the program's file, or not any more: it goes aside whole, the user
  // is told where, and a new one is written from the defaults.
  if (String size; TextFileTooLarge(fileName, &size)) {
    const String aside = SetAside(fileName, ".too-large");
    if (refused)
      *refused =
          FormatLanguageText(MSG_APPLICATION_SETTINGSTOOLARGE(), {fileName, size, aside.empty() ? fileName : aside});
    if (aside.empty()) return true;
  } else if (rtl::FileExists(fileName) && MostlyDamaged(rtl::TMemIniFile(fileName))) {
    const String aside = SetAside(fileName, ".damaged");
    if (refused)
      *refused = FormatLanguageText(MSG_APPLICATION_SETTINGSDAMAGED(), {fileName, aside.empty() ? fileName : aside});
    if (aside.empty()) return true;
  }
  if (!rtl::FileExists(fileName)) {
    SaveSettings(g, cs);
    return true;
  }
  auto note = [reset](const char* section, const char* key) {
    if (!reset) return;
    const String name = String("[") + section + "] " + key;
    if (std::find(reset->begin(), reset->end(), name) == reset->end()) reset->push_back(name);
  };
  try {
    // Long texts (a mail body) come back whole, not cut where the profile
    // functions would cut them.
    rtl::TIniFile ini(fileName, 0, rtl::TIniValues::Whole);
    Ctx c{g, cs};
    const auto& rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i == LanguageRowIndex()) {
        try {
          if (!ReadLanguageKey(ini, g)) note("General", "Language");
        } catch (const std::exception&) {
        }
      }
      const Row& r = rows[i];
      if (!r.read) continue;
      bool read = false;
      try {
        if (!ReadRow(r, c, ini)) note(r.section, r.key);
        read = true;
        if (r.after) r.after(c);
      } catch (const std::exception&) {
        // This key keeps its default; the others are still read. A value
        // the file could not hand over (too long to read whole) is named.
        if (!read) note(r.section, r.key);
      }
    }
  } catch (const std::exception&) {
  }
  return true;
}

bool SaveSettings(const TGlobalVarsFields& g, const TCaptureSettings& cs, String* reason) {
  // A file that could not be set aside at the start stays as it is.
  if (String size; TextFileTooLarge(SettingsFileName(), &size)) {
    if (reason)
      *reason = FormatLanguageText(MSG_APPLICATION_SETTINGSTOOLARGE(), {SettingsFileName(), size, SettingsFileName()});
    return false;
  }
  bool updating = false;
  try {
    // The rows hand out writable fields; writing only reads them.
    Ctx c{const_cast<TGlobalVarsFields&>(g), const_cast<TCaptureSettings&>(cs)};
    rtl::TMemIniFile ini(SettingsFileName(), kFileMode);
    // One that could not be set aside at the start is not written over.
    if (MostlyDamaged(ini)) {
      if (reason)
        *reason = FormatLanguageText(MSG_APPLICATION_SETTINGSDAMAGED(), {SettingsFileName(), SettingsFileName()});
      return false;
    }
    DropDamagedLines(ini);
    const auto& rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i == LanguageRowIndex())
        ini.WriteString("General", "Language", ProfileText(rtl::ExtractFileName(g.LanguageFile)));
      if (rows[i].write) WriteRow(rows[i], c, ini);
    }
    errno = 0;
    updating = true;
    ini.UpdateFile();
    return true;
  } catch (const std::exception& e) {
    // The file stays as it was: it is replaced whole or not at all.
    // A value refused before the file is touched (too long to be read
    // back) carries its own reason; errno then tells nothing.
    const int err = updating ? errno : 0;
    if (reason) *reason = err ? String(std::strerror(err)) : String(e.what());
    return false;
  }
}

bool SettingsWritable(String* reason) {
  const String fileName = SettingsFileName();
  struct stat st {};
  if (::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (reason) *reason = std::strerror(EISDIR);
    return false;
  }
  // The file is replaced through a new file beside it, so the folder must
  // take one.
  return FolderWritable(rtl::ExtractFilePath(fileName), reason);
}

void WriteLanguageChoice(const String& fileName) {
  try {
    rtl::TIniFile ini(SettingsFileName(), kFileMode);
    ini.WriteString("General", "Language", fileName);
  } catch (const std::exception&) {
  }
}

}  // namespace state
