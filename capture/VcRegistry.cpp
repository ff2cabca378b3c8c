/*
 * Keeps device settings, format lists and filter state in the registry and brings them back into
 * the engine. Constant tables of names, types and defaults build the in-memory records;
 * ReadSetting and WriteSetting then move one entry at a time through TRegistry2, which turns
 * exceptions from opening, creating, deleting and writing into a false answer or silence. The
 * engine's methods share deviceSettings_: defaults go in first, a load replaces the entries whose
 * values can be read, and a device save writes the whole record once its discovered entry is set.
 * Numbered format values sit in the same key as the video settings, and loading them can override
 * the record's DV flag, so that step belongs after the record's own load.
 */
#include "capture/VcRegistry.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VcTypes.h"
#include "platform/mg/Interfaces.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// One row of a defaults table. Rows are matched to the settings enums by position alone, so a new
// setting needs its row and its enumerator at the same place. Too many rows do not compile, but a
// missing one does: the last row is then zero-filled, with a null Name. Strings and byte blocks
// have no default column and start out empty.
struct TSettingDef {
  const char* Name;
  int32_t Type;
  int32_t IntDefault;
  bool BoolDefault;
};

// clang-format off
constexpr TSettingDef kVideoDefs[vds_Count] = {
    {"_AudioDeviceAssociated", st_String, 0, false},
    {"_AudioInputAssociated", st_Integer, 0, false},
    {"_AudioInputBalanceAssociated", st_Integer, 0, false},
    {"_AudioInputLevelAssociated", st_Integer, 50000, false},
    {"_AudioInputMonoAssociated", st_Boolean, 0, false},
    {"_AudioInputNameAssociated", st_String, 0, false},
    {"_SpeakerVolumeAssociated", st_Integer, 50000, false},
    {"_SpeakerBalanceAssociated", st_Integer, 0, false},
    {"_DeviceDiscovered", st_Boolean, 0, false},
    {"_IsVfw", st_Boolean, 0, false},
    {"_IsDigitalVideoIn", st_Boolean, 0, false},
    {"_IsDVPal", st_Boolean, 0, false},
    {"_IsVideoPortAvailable", st_Boolean, 0, false},
    {"_IsVideoInterlaced", st_Boolean, 0, false},
    {"_IsTVTunerAvail", st_Boolean, 0, false},
    {"_IsTVAudioAvail", st_Boolean, 0, false},
    {"_IsAnalogVideoDecoderAvail", st_Boolean, 0, false},
    {"_IsVCRHorizontalLockingAvail", st_Boolean, 0, false},
    {"_IsAudioCrossbarAvail", st_Boolean, 0, false},
    {"_IsVideoCrossbarAvail", st_Boolean, 0, false},
    {"_IsVideoQualityAvail", st_Boolean, 0, false},
    {"_IsCameraControlAvail", st_Boolean, 0, false},
    {"_IsVideoControlAvail", st_Boolean, 0, false},
    {"_IsMpegStream", st_Boolean, 0, false},
    {"_VideoControlCaps", st_Integer, 0, false},
    {"_VfwCaptureDialogFormat", st_Boolean, 0, false},
    {"_VfwCaptureDialogSource", st_Boolean, 0, false},
    {"_VfwCaptureDialogDisplay", st_Boolean, 0, false},
    {"VideoInputs", st_String, 0, false},
    {"ExtTransportAvail", st_Boolean, 0, false},
    {"TimeCodeReaderAvail", st_Boolean, 0, false},
    {"ANTVFormats", st_Integer, 0, false},
    {"VIDEOCROSSBARAVAIL", st_Boolean, 0, false},
    {"AUDIOCROSSBARAVAIL", st_Boolean, 0, false},
    {"DummyMAYNOTBESAVED", st_Integer, kMaxInt, false},
    {"VideoSize", st_Integer, 0, false},
    {"VideoInput", st_Integer, 0, false},
    {"VideoInputName", st_Integer, 0, false},
    {"VideoRenderer", st_Integer, 0, false},
    {"VideoSubtype", st_Integer, 0, false},
    {"_VideoControlMode", st_Integer, 0, false},
    {"TVChannel", st_Integer, 0, false},
    {"TVChannelFreq", st_Integer, 0, false},
    {"TVInputType", st_Integer, 0, false},
    {"TVConnectInput", st_Integer, kMaxInt, false},
    {"TVTuningSpace", st_Integer, 0, false},
    {"TVCountryCode", st_Integer, 0, false},
    {"TVMode", st_Integer, 0, false},
    {"ANTVFormat", st_Integer, 0, false},
    {"ANVVCRHorzLocking", st_Integer, 0, false},
    {"ANVOutputEnable", st_Integer, kMaxInt, false},
    {"AMVideoCrossbar", st_String, 0, false},
    {"AMAudioCrossbar", st_String, 0, false},
    {"VideoQualityAuto", st_Boolean, 0, true},
    {"VideoQualityValues", st_Bytes, 0, false},
    {"CameraControlAuto", st_Boolean, 0, true},
    {"CameraControlValues ", st_Bytes, 0, false},  // the trailing blank is part of the stored name
};

// Row order is that of TAudioDeviceSetting: ads_AudioInputLevel is 4, and the row at index 4
// carries its default of 50000.
constexpr TSettingDef kAudioDefs[ads_Count] = {
    {"_DeviceDiscovered", st_Boolean, 0, false},
    {"AudioInputs", st_String, 0, false},
    {"AudioInput", st_Integer, 0, false},
    {"AudioInputBalance", st_Integer, 0, false},
    {"AudioInputLevel", st_Integer, 50000, false},
    {"AudioInputMono", st_Boolean, 0, false},
    {"AudioInputName", st_String, 0, false},
    {"SpeakerVolume", st_Integer, 50000, false},
    {"SpeakerBalance", st_Integer, 0, false},
    {"AudioMute", st_Boolean, 0, false},
    {"AIsSoundCard", st_Boolean, 0, false},
    {"DummyMAYNOTBESAVED", st_Integer, kMaxInt, false},
    {"AIsAudioCrossbarAvail", st_Boolean, 0, false},
};

constexpr TSettingDef kGlobalDefs[gs_Count] = {
    {"_LastRecordingFileName", st_String, 0, false},
    {"_LastClipPlayed", st_String, 0, false},
};
// clang-format on

template <size_t N>
void FillRecord(TSettingsRecord& Record, const TSettingDef (&Defs)[N]) {
  // Replacing every entry, not just its value fields, also drops old strings and sets BinData to
  // null; ResetVideo relies on this order and binds its buffers afterwards.
  Record.assign(N, TSetting{});
  for (size_t i = 0; i < N; ++i) {
    Record[i].Name = Defs[i].Name;
    Record[i].Type = Defs[i].Type;
    Record[i].IntValue = Defs[i].IntDefault;
    Record[i].BoolValue = Defs[i].BoolDefault;
  }
}

// Reads entries [0, Last) of Record from the open key. A value that is
// there but cannot be taken (another kind, another size) is ignored with a
// trace line; the entries after it are still read.
bool ReadRecord(TRegistry2& Registry, TSettingsRecord& Record, size_t Last, const String& Where) {
  bool ok = true;
  // Last is clamped to the record's size. An entry that fails to read keeps the value it had,
  // normally the default from FillRecord.
  for (size_t i = 0; i < Last && i < Record.size(); ++i) {
    if (ReadSetting(Registry, Record[i])) continue;
    // A value that is simply absent also makes the result false, so false means "not complete" and
    // not "nothing loaded". Only a value that exists but was refused gets a trace line.
    ok = false;
    if (Record[i].Type != st_None && Registry.ValueExists(Record[i].Name))
      TraceLine(CF_RED, "registry value \"" + Record[i].Name + "\" of " + Where + " ignored: unexpected kind or size");
  }
  return ok;
}

// Writes every entry whatever happens to the ones before it. The writers swallow failures, so a
// caller cannot learn from here that a value was not stored.
void WriteRecord(TRegistry2& Registry, const TSettingsRecord& Record) {
  for (const TSetting& s : Record) WriteSetting(Registry, s);
}

}  // namespace

// ---------------------------------------------------------------------------
// TRegistry2

TRegDataKind RegTypeToDataKind(uint32_t RegType) {
  // REG_NONE ends up in rdk_Other with the rest. ReadBinary accepts that type as bytes, which is
  // why it tests the raw type instead of this mapping.
  switch (RegType) {
    case rtl::REG_SZ: return rdk_String;
    case rtl::REG_EXPAND_SZ: return rdk_ExpandString;
    case rtl::REG_DWORD: return rdk_Integer;
    case rtl::REG_BINARY: return rdk_Bytes;
    default: return rdk_Other;
  }
}

TRegistry2::TRegistry2(bool LocalMachine) {
  // The root is set only for the machine-wide tree; otherwise the registry object keeps its own
  // default root.
  if (LocalMachine) reg_.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
}

// A key that is missing and one whose opening raises look the same to the caller: both answer
// false. The same holds for the three methods that follow.
bool TRegistry2::OpenKey(const String& Path, bool CanCreate) {
  try {
    return reg_.OpenKey(Path, CanCreate);
  } catch (const rtl::Exception&) {
    return false;
  }
}

bool TRegistry2::CreateKey(const String& Path) {
  try {
    return reg_.CreateKey(Path);
  } catch (const rtl::Exception&) {
    return false;
  }
}

bool TRegistry2::DeleteKey(const String& Path) {
  try {
    return reg_.DeleteKey(Path);
  } catch (const rtl::Exception&) {
    return false;
  }
}

bool TRegistry2::DeleteValue(const String& Name) {
  try {
    return reg_.DeleteValue(Name);
  } catch (const rtl::Exception&) {
    return false;
  }
}

bool TRegistry2::KeyExists(const String& Path) { return reg_.KeyExists(Path); }
bool TRegistry2::ValueExists(const String& Name) { return reg_.ValueExists(Name); }
bool TRegistry2::GetDataInfo(const String& Name, rtl::TRegDataInfo& Info) { return reg_.GetDataInfo(Name, Info); }

void TRegistry2::WriteString(const String& Name, const String& Value) {
  try {
    reg_.WriteString(Name, Value);
  } catch (const rtl::Exception&) {
  }
}

void TRegistry2::WriteInteger(const String& Name, int32_t Value) {
  try {
    reg_.WriteInteger(Name, Value);
  } catch (const rtl::Exception&) {
  }
}

// Stored as a 32-bit integer, 1 or 0, because the registry has no boolean kind; ReadBool goes
// through ReadInteger to match.
void TRegistry2::WriteBool(const String& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

// The eight bytes of the double go out as they lie in memory, and ReadDouble copies them back the
// same way, accepting only a binary value of exactly that size.
void TRegistry2::WriteDouble(const String& Name, double Value) { WriteBinary(Name, &Value, sizeof Value); }

void TRegistry2::WriteBinary(const String& Name, const void* Buffer, int32_t Size) {
  try {
    reg_.WriteBinaryData(Name, Buffer, Size);
  } catch (const rtl::Exception&) {
  }
}

// A false answer has two forms. For a missing value Size and Kind are left as they were; for one
// that is too big both are filled in, so the caller can retry with a larger buffer. With Capacity
// 4 and 10 stored bytes, Size becomes 10 and Buffer is untouched.
bool TRegistry2::QueryValue(const String& Name, void* Buffer, int32_t Capacity, int32_t& Size, TRegDataKind& Kind) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!reg_.ReadRawValue(Name, type, data)) return false;
  Kind = RegTypeToDataKind(type);
  Size = static_cast<int32_t>(data.size());
  if (Size > Capacity) return false;
  if (Size > 0) std::memcpy(Buffer, data.data(), data.size());
  return true;
}

// Text is emptied before anything is read, so a failed read loses the caller's old text;
// ReadSetting works around this with a local string. A REG_EXPAND_SZ value is returned as stored,
// with its environment references unexpanded.
bool TRegistry2::ReadString(const String& Name, String& Text) {
  Text.clear();
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!reg_.ReadRawValue(Name, type, data) || (type != rtl::REG_SZ && type != rtl::REG_EXPAND_SZ)) return false;
  Text.assign(data.begin(), data.end());
  // The raw data normally includes the terminator, which must not become part of the text: the
  // bytes 'd', 'c', 0 give "dc". Data without a terminator is taken whole.
  const size_t zero = Text.find('\0');
  if (zero != String::npos) Text.resize(zero);
  return true;
}

bool TRegistry2::ReadInteger(const String& Name, int32_t& Value) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // The size is tested as well as the type, since LeU32 needs four bytes whatever the type claims.
  // The bytes are little-endian: 50 C3 00 00 reads as 0xC350, which is 50000. Stored values above
  // 0x7FFFFFFF come back negative.
  if (!reg_.ReadRawValue(Name, type, data) || type != rtl::REG_DWORD || data.size() != 4) return false;
  Value = static_cast<int32_t>(rtl::LeU32(data.data()));
  return true;
}

bool TRegistry2::ReadBool(const String& Name, bool& Value) {
  int32_t v = 0;
  if (!ReadInteger(Name, v)) return false;
  // Any non-zero integer counts as true, not just the 1 that WriteBool stores.
  Value = v != 0;
  return true;
}

bool TRegistry2::ReadDouble(const String& Name, double& Value) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!reg_.ReadRawValue(Name, type, data) || type != rtl::REG_BINARY || data.size() != sizeof(double)) return false;
  std::memcpy(&Value, data.data(), sizeof Value);
  return true;
}

bool TRegistry2::ReadBinary(const String& Name, void* Buffer, int32_t ExpectedSize) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!reg_.ReadRawValue(Name, type, data)) return false;
  // Binary or untyped: the other kinds have a meaning of their own.
  if (type != rtl::REG_BINARY && type != rtl::REG_NONE) return false;
  // A shorter or longer value is refused rather than cut or padded, so Buffer is either filled
  // completely or not touched at all.
  if (static_cast<int32_t>(data.size()) != ExpectedSize) return false;
  if (ExpectedSize > 0) std::memcpy(Buffer, data.data(), data.size());
  return true;
}

// ---------------------------------------------------------------------------
// Settings

bool ReadSetting(TRegistry2& Registry, TSetting& Setting) {
  // Moves one registry value into the field that belongs to the entry's type. On failure the entry
  // keeps its old value, which is how defaults survive a partly filled key. The types must agree
  // with those WriteSetting stores: a value saved under another type is refused, not converted.
  switch (Setting.Type) {
    case st_Integer: return Registry.ReadInteger(Setting.Name, Setting.IntValue);
    case st_String: {
      // Read into a local string because ReadString empties its output even when it fails, which
      // would wipe the entry's current text.
      String text;
      if (!Registry.ReadString(Setting.Name, text)) return false;
      Setting.StrValue = text;
      return true;
    }
    case st_Boolean: return Registry.ReadBool(Setting.Name, Setting.BoolValue);
    case st_Double: return Registry.ReadDouble(Setting.Name, Setting.DoubleValue);
    case st_Bytes: {
      if (!Setting.BinData) return false;
      // Read into a copy first: the engine's table stays whole when the
      // size value that must follow is missing.
      std::vector<uint8_t> copy(static_cast<size_t>(Setting.BinSize));
      int32_t size = 0;
      if (!Registry.ReadBinary(Setting.Name, copy.data(), Setting.BinSize)) return false;
      // The companion value's name is the entry's name plus "Size", so "VideoQualityValues" goes
      // with "VideoQualityValuesSize", which must hold 240. The blank at the end of
      // "CameraControlValues " stays in the middle of its companion's name.
      if (!Registry.ReadInteger(Setting.Name + "Size", size) || size != Setting.BinSize) return false;
      if (!copy.empty()) std::memcpy(Setting.BinData, copy.data(), copy.size());
      return true;
    }
    default: return false;
  }
}

void WriteSetting(TRegistry2& Registry, const TSetting& Setting) {
  switch (Setting.Type) {
    case st_Integer: Registry.WriteInteger(Setting.Name, Setting.IntValue); break;
    case st_String: Registry.WriteString(Setting.Name, Setting.StrValue); break;
    case st_Boolean: Registry.WriteBool(Setting.Name, Setting.BoolValue); break;
    case st_Double: Registry.WriteDouble(Setting.Name, Setting.DoubleValue); break;
    case st_Bytes:
      // Without a bound buffer neither value is written, so what the key already holds stays as it
      // is.
      if (!Setting.BinData) break;
      Registry.WriteBinary(Setting.Name, Setting.BinData, Setting.BinSize);
      // ReadSetting refuses the block when this second value is missing or differs, so the two
      // must be written together.
      Registry.WriteInteger(Setting.Name + "Size", Setting.BinSize);
      break;
    default: break;
  }
}

// The records are usable from construction on: the vectors have their full length, so indexing
// them with the enum constants is valid before any load.
TDeviceSettingsRecords::TDeviceSettingsRecords() {
  ResetVideo();
  ResetAudio();
  ResetGlobal();
}

void TDeviceSettingsRecords::ResetVideo() {
  // FillRecord leaves every BinData null, so the two byte entries must be bound again after it, or
  // ReadSetting and WriteSetting would skip them. Only the bindings are renewed here; the bytes in
  // the tables stay as they are.
  FillRecord(Video, kVideoDefs);
  Video[vds_VideoQualityValues].BinData = VideoQualityTable.data();
  Video[vds_VideoQualityValues].BinSize = kVideoQualityTableSize;
  Video[vds_CameraControlValues].BinData = CameraControlTable.data();
  Video[vds_CameraControlValues].BinSize = kCameraControlTableSize;
}

void TDeviceSettingsRecords::ResetAudio() { FillRecord(Audio, kAudioDefs); }
void TDeviceSettingsRecords::ResetGlobal() { FillRecord(Global, kGlobalDefs); }

// ---------------------------------------------------------------------------
// Paths, version stamp

String GetRegistryRoot() { return "\\Software\\TVidCap\\"; }
// The root ends in a backslash, so key names are appended to it directly, without a separator.
String GetGlobalKey() { return GetRegistryRoot() + "Global\\"; }
// The stamp is a key named after the version string, not a value. Changing kVidCapVersion
// therefore makes CheckRegistryVersion find no stamp and discard everything stored under the root.
String RegistryVersionKey() { return kVidCapVersion; }

// Removes the whole tree, that is the stamp, the global values and whatever the devices have
// stored; the result of the deletion is not reported.
void ClearRegistry() {
  TRegistry2 reg(false);
  reg.DeleteKey(GetRegistryRoot());
}

void CheckRegistryVersion() {
  TRegistry2 reg(false);
  // Opened without permission to create, since otherwise the test would itself produce the stamp
  // it is looking for.
  if (reg.OpenKey(GetRegistryRoot() + RegistryVersionKey(), false)) return;
  ClearRegistry();
  // The stamp goes in after the clearing because it lies inside the tree being deleted. If
  // creating it fails, the next call finds no stamp and clears again.
  TRegistry2 stamp(false);
  stamp.CreateKey(GetRegistryRoot() + RegistryVersionKey());
}

String FormatCacheName(const char* Prefix, int32_t Number) {
  char buf[32];
  // The precision pads to at least three digits but does not cut longer numbers: 7 gives "FMT007"
  // and 1000 gives "FMT1000". The writer and the reader of the cache must both build names here to
  // meet on the same values.
  std::snprintf(buf, sizeof buf, "%s%.3u", Prefix, static_cast<unsigned>(Number));
  return buf;
}

void WriteFormatCache(const String& KeyPath, const std::vector<String>& Sizes, const std::vector<String>& Subtypes) {
  TRegistry2 reg(false);
  if (!reg.OpenKey(KeyPath, true)) return;
  // Old values are removed first because LoadFormatCache reads until a number is missing. If five
  // sizes were stored and three are written now, FMT003 and FMT004 would otherwise still be read
  // as current. The removal also stops at the first gap in the numbering.
  for (const char* prefix : {"FMT", "SUB"})
    for (int32_t n = 0; reg.ValueExists(FormatCacheName(prefix, n)); ++n) reg.DeleteValue(FormatCacheName(prefix, n));
  // Numbering starts at 0 and leaves no gaps, which the reader needs in order to reach the last
  // entry.
  for (size_t i = 0; i < Sizes.size(); ++i) reg.WriteString(FormatCacheName("FMT", static_cast<int32_t>(i)), Sizes[i]);
  for (size_t i = 0; i < Subtypes.size(); ++i)
    reg.WriteString(FormatCacheName("SUB", static_cast<int32_t>(i)), Subtypes[i]);
}

// ---------------------------------------------------------------------------
// Filter state

bool WriteFilterStateToRegistry(const std::shared_ptr<mg::BaseFilter>& Filter, const String& KeyPath) {
  // Takes the state from the filter by its persist stream if it has one, else by the driver
  // messages of a Video for Windows codec; a filter with neither answers false. True means the
  // filter gave its state, as the registry writes themselves report nothing.
  if (!Filter || KeyPath.empty()) return false;
  TRegistry2 reg(false);
  if (!reg.OpenKey(KeyPath, true)) return false;
  if (auto persist = mg::QueryInterface<mg::IPersistStream>(Filter)) {
    std::vector<uint8_t> stream;
    if (persist->Save(stream, 1) != mg::S_OK) return false;
    reg.WriteBinary("WDMState", stream.data(), static_cast<int32_t>(stream.size()));
    reg.WriteInteger("WDMStateSize", static_cast<int32_t>(stream.size()));
    return true;
  }
  if (auto dialogs = mg::QueryInterface<mg::IAMVfwCompressDialogs>(Filter)) {
    // Only the codec knows how big its state is: it is asked first.
    const mg::HRESULT size = dialogs->SendDriverMessage(mg::ICM_GETSTATE, 0, 0);
    // Zero means there is no state to keep and a negative answer is an error; both must be caught
    // before the value is used as an allocation size.
    if (size <= 0) return false;
    std::vector<uint8_t> state(static_cast<size_t>(size));
    if (dialogs->SendDriverMessage(mg::ICM_GETSTATE, reinterpret_cast<intptr_t>(state.data()), size) != mg::ICERR_OK)
      return false;
    // No companion size value is needed here, unlike for the stream: the reader compares the
    // stored length with what the codec itself asks for.
    reg.WriteBinary("VfwState", state.data(), size);
    return true;
  }
  return false;
}

bool ReadFilterStateFromRegistry(const std::shared_ptr<mg::BaseFilter>& Filter, const String& KeyPath) {
  // The interfaces are tried in the same order as in WriteFilterStateToRegistry, so a filter
  // offering both finds its state under the name it was saved with. The key is opened without
  // creating it, so reading leaves no empty key behind.
  if (!Filter || KeyPath.empty()) return false;
  TRegistry2 reg(false);
  if (!reg.OpenKey(KeyPath, false)) return false;
  if (auto persist = mg::QueryInterface<mg::IPersistStream>(Filter)) {
    int32_t size = 0;
    // The size value is checked against the stored state before anything
    // is allocated: a damaged value must not ask for gigabytes.
    if (!reg.ReadInteger("WDMStateSize", size) || size < 0 || reg.Registry().GetDataSize("WDMState") != size)
      return false;
    std::vector<uint8_t> stream(static_cast<size_t>(size));
    if (!reg.ReadBinary("WDMState", stream.data(), size)) return false;
    return persist->Load(stream) == mg::S_OK;
  }
  if (auto dialogs = mg::QueryInterface<mg::IAMVfwCompressDialogs>(Filter)) {
    // A stored state of another size than the codec's own (another version
    // of it, a damaged value) never reaches it; one of the right size that
    // it refuses leaves it as it was.
    const mg::HRESULT size = dialogs->SendDriverMessage(mg::ICM_GETSTATE, 0, 0);
    if (size <= 0 || reg.Registry().GetDataSize("VfwState") != size) return false;
    std::vector<uint8_t> state(static_cast<size_t>(size));
    if (!reg.ReadBinary("VfwState", state.data(), size)) return false;
    // Success is a positive answer here, because the codec returns the number of bytes it took;
    // the ICM_GETSTATE call on the writing side is compared with ICERR_OK instead.
    return dialogs->SendDriverMessage(mg::ICM_SETSTATE, reinterpret_cast<intptr_t>(state.data()), size) > 0;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The engine's records

void TVcEngine::ResetVideoDeviceSettings() { deviceSettings_.ResetVideo(); }
void TVcEngine::ResetAudioDeviceSettings() { deviceSettings_.ResetAudio(); }
void TVcEngine::ResetGlobalSettings() { deviceSettings_.ResetGlobal(); }

// Looks up the key of the currently bound device in the device list. With no list the result is
// empty, which the load and save methods treat as "no device" and stop before opening anything.
String TVcEngine::BoundVideoDeviceKey() const {
  TDevices* list = VideoCaptureDevices();
  return list ? list->GetRegistryKey(boundVideoDevice_) : String();
}

String TVcEngine::BoundAudioDeviceKey() const {
  TDevices* list = AudioCaptureDevices();
  return list ? list->GetRegistryKey(boundAudioDevice_) : String();
}

bool TVcEngine::LoadVideoDeviceSettings() {
  const String key = BoundVideoDeviceKey();
  if (!UsesCaptureDevice() || key.empty()) return false;
  TRegistry2 reg(false);
  if (!reg.OpenKey(key, false)) return false;
  // With the option off, reading ends before kFirstUserVideoSetting, which is 34: entries 0 to 33
  // are loaded, and those from 34 on keep what the record already holds.
  const size_t last = StoreDeviceSettingsInRegistry ? deviceSettings_.Video.size() : kFirstUserVideoSetting;
  return ReadRecord(reg, deviceSettings_.Video, last, key);
}

bool TVcEngine::LoadAudioDeviceSettings() {
  const String key = BoundAudioDeviceKey();
  if (key.empty()) return false;
  TRegistry2 reg(false);
  if (!reg.OpenKey(key, false)) return false;
  // Same split as for video, with the limit at 11: entries 0 to 10 are read in either case.
  const size_t last = StoreDeviceSettingsInRegistry ? deviceSettings_.Audio.size() : kFirstUserAudioSetting;
  return ReadRecord(reg, deviceSettings_.Audio, last, key);
}

bool TVcEngine::LoadGlobalSettings() {
  TRegistry2 reg(false);
  if (!reg.OpenKey(GetGlobalKey(), false)) return false;
  return ReadRecord(reg, deviceSettings_.Global, deviceSettings_.Global.size(), GetGlobalKey());
}

void TVcEngine::SaveVideoDeviceSettings() {
  const String key = BoundVideoDeviceKey();
  // Requiring the discovered entry keeps a record that still holds only defaults from being
  // written over a device's stored values. Unlike the loads, the save makes no split by
  // StoreDeviceSettingsInRegistry and writes the full record.
  if (!UsesCaptureDevice() || key.empty() || !deviceSettings_.Video[vds_DeviceDiscovered].BoolValue) return;
  TRegistry2 reg(false);
  if (reg.OpenKey(key, true)) WriteRecord(reg, deviceSettings_.Video);
}

void TVcEngine::SaveAudioDeviceSettings() {
  const String key = BoundAudioDeviceKey();
  if (!UsesCaptureDevice() || key.empty() || !deviceSettings_.Audio[ads_DeviceDiscovered].BoolValue) return;
  TRegistry2 reg(false);
  if (reg.OpenKey(key, true)) WriteRecord(reg, deviceSettings_.Audio);
}

void TVcEngine::SaveGlobalSettings() {
  TRegistry2 reg(false);
  if (reg.OpenKey(GetGlobalKey(), true)) WriteRecord(reg, deviceSettings_.Global);
}

// One DV subtype is enough. Failing that, the sizes must contain both "dc" and "full", in any
// order: a list of "full", "half", "quarter", "dc" answers true, while "full" alone answers false.
bool CachedFormatsShowDV(const rtl::TStringList& Sizes, const rtl::TStringList& Subtypes) {
  for (int32_t i = 0; i < Subtypes.Count(); ++i)
    if (IsDVSubtypeName(SubtypeEntryName(Subtypes[i]))) return true;
  // A DV device's size list is the decoder's resolutions.
  bool dc = false, full = false;
  for (int32_t i = 0; i < Sizes.Count(); ++i) {
    const String s = rtl::Trim(Sizes[i]);
    dc = dc || s == "dc";
    full = full || s == "full";
  }
  return dc && full;
}

// Fills the two lists in Sel from the bound device's key and succeeds only if both end up with
// entries. A LoadVideoDeviceSettings after it would replace the DV flag decided here with the
// stored one.
bool TVcEngine::LoadFormatCache() {
  // Cleared before any test, so an early return leaves no formats of a previously bound device
  // behind.
  Sel.VideoSizes.Clear();
  Sel.VideoSubtypes.Clear();
  const String key = BoundVideoDeviceKey();
  if (!UsesCaptureDevice() || key.empty()) return false;
  TRegistry2 reg(false);
  if (reg.OpenKey(key, true)) {
    for (const char* prefix : {"FMT", "SUB"}) {
      rtl::TStringList& list = prefix[0] == 'F' ? Sel.VideoSizes : Sel.VideoSubtypes;
      String text;
      // The first missing number ends a list: with FMT000, FMT001 and FMT003 stored, only two are
      // read. An empty or unreadable value is skipped without ending it.
      for (int32_t n = 0; reg.ValueExists(FormatCacheName(prefix, n)); ++n)
        if (reg.ReadString(FormatCacheName(prefix, n), text) && !text.empty()) list.Add(text);
    }
  }
  if (Sel.VideoSizes.Count() > 0 && Sel.VideoSubtypes.Count() > 0) {
    // The cached formats are what discovery found on this very device; a
    // DV flag in the key that they contradict (one written there by a
    // graph of another device) would hide the device from its mode for
    // good, so the formats decide.
    TSetting& dv = deviceSettings_.Video[vds_IsDigitalVideoIn];
    const bool found = CachedFormatsShowDV(Sel.VideoSizes, Sel.VideoSubtypes);
    if (dv.BoolValue != found) TraceLine(CF_RED, found ? "cached formats are DV" : "cached formats are not DV");
    // Only the record in memory changes; the key keeps its old flag until SaveVideoDeviceSettings
    // runs.
    dv.BoolValue = found;
    return true;
  }
  // Also reached when the key could not be opened. One of the lists may hold entries at this
  // point, so callers must go by the result and not by a single list.
  TraceLine(CF_RED, "ERROR when loading from registry: Formats or Subtypes empty");
  return false;
}

}  // namespace capture
