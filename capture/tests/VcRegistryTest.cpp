// The component's registry tree: the reader's kind rules, a round trip of
// every entry of the three records with the kind it is stored as, the
// user-settings switch, bad values that are skipped while the rest loads,
// the version stamp, compressor state and the format cache.
#include <cstring>

#include "capture/VcRegistry.h"
#include "capture/tests/VcDevicesTestUtil.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfCompressor.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/rtl/StringList.h"
#include "tests/support/ToolCheck.h"

using namespace capture;
using vcdevtest::DevicesFixture;

namespace {

// Scratch key for the reader test. WriteRaw creates it, and the typed readers and StoredKind then
// open the same path.
const char* kKey = "\\Software\\TVidCap\\Test\\";

// Stores the bytes under whatever kind is asked for, with no check that the two fit, so a test can
// plant a malformed value such as a two-byte DWORD. The fatal assertion needs a void function and
// leaves only this helper, so the calling test runs on after a failure here.
void WriteRaw(const char* name, uint32_t kind, const std::vector<uint8_t>& data) {
  rtl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteRawValue(name, kind, data.data(), static_cast<int32_t>(data.size()));
}

// Returns 0xFFFF both when the key cannot be opened and when the value cannot be read. Comparing
// the result with a real kind therefore also checks that the value exists.
uint32_t StoredKind(const String& key, const String& name) {
  rtl::TRegistry reg;
  uint32_t kind = 0xFFFF;
  std::vector<uint8_t> data;
  if (!reg.OpenKey(key, false) || !reg.ReadRawValue(name, kind, data)) return 0xFFFF;
  return kind;
}

class RegistryFixture : public DevicesFixture {};

}  // namespace

TEST_F(RegistryFixture, ReadersTakeOnlyTheirOwnKinds) {
  WriteRaw("dword", rtl::REG_DWORD, {7, 0, 0, 0});
  // The byte after the zero is there to show that the string reader stops at the terminator
  // instead of using the stored length.
  WriteRaw("sz", rtl::REG_SZ, {'a', 'b', 0, 'c'});
  // Stored without a terminating zero, so the reader must take the end from the data size.
  // QueryValue below reports exactly these three bytes.
  WriteRaw("expand", rtl::REG_EXPAND_SZ, {'%', 'x', '%'});
  // Little-endian bytes of 0x3FF8000000000000: the exponent field 0x3FF means a power of zero and
  // the top fraction bit adds one half, which gives 1.5.
  WriteRaw("bin8", rtl::REG_BINARY, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F});  // 1.5
  WriteRaw("bin3", rtl::REG_BINARY, {1, 2, 3});
  WriteRaw("none3", rtl::REG_NONE, {4, 5, 6});
  WriteRaw("multi", rtl::REG_MULTI_SZ, {'a', 0, 0});
  WriteRaw("short", rtl::REG_DWORD, {1, 2});  // a DWORD that is not four bytes

  TRegistry2 reg(false);
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  // Each flag names the reader that must succeed on the value. asInt covers ReadInteger and
  // ReadBool, which accept the same values here, and asBinary3 stands for a read of exactly three
  // bytes.
  struct Case {
    const char* name;
    bool asInt, asString, asDouble, asBinary3;
  };
  // Length and kind are tested apart. "multi" and "expand" hold three bytes, so only their kind
  // can make the three-byte binary read refuse them, while "bin8" and "bin3" share a kind and are
  // told apart by size.
  const Case cases[] = {
      {"dword", true, false, false, false},    {"sz", false, true, false, false},
      {"expand", false, true, false, false},   {"bin8", false, false, true, false},
      {"bin3", false, false, false, true},     {"none3", false, false, false, true},
      {"multi", false, false, false, false},   {"short", false, false, false, false},
      {"missing", false, false, false, false},
  };
  for (const Case& c : cases) {
    int32_t i = -1;
    // A non-empty start value makes the clearing visible: a reader that merely returned false
    // would leave this text behind.
    String s = "untouched";
    double d = -1;
    bool b = false;
    uint8_t buf[3] = {};
    EXPECT_EQ(reg.ReadInteger(c.name, i), c.asInt) << c.name;
    EXPECT_EQ(reg.ReadBool(c.name, b), c.asInt) << c.name;
    EXPECT_EQ(reg.ReadString(c.name, s), c.asString) << c.name;
    if (!c.asString) {
      EXPECT_EQ(s, "") << c.name;  // emptied on failure
    }
    EXPECT_EQ(reg.ReadDouble(c.name, d), c.asDouble) << c.name;
    EXPECT_EQ(reg.ReadBinary(c.name, buf, 3), c.asBinary3) << c.name;
  }
  int32_t i = 0;
  String s;
  double d = 0;
  bool b = false;
  // The loop above looked only at success or failure, so the values themselves are checked here.
  // The stored 7 must also read as true, which means the bool reader does not insist on 1.
  ASSERT_TRUE(reg.ReadInteger("dword", i) && reg.ReadBool("dword", b));
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(b);
  ASSERT_TRUE(reg.ReadString("sz", s));
  EXPECT_EQ(s, "ab");  // cut at the first zero
  ASSERT_TRUE(reg.ReadDouble("bin8", d));
  EXPECT_EQ(d, 1.5);

  uint8_t raw[8];
  int32_t size = 0;
  TRegDataKind kind = rdk_Other;
  ASSERT_TRUE(reg.QueryValue("expand", raw, sizeof raw, size, kind));
  EXPECT_EQ(kind, rdk_ExpandString);
  EXPECT_EQ(size, 3);
  // The call fails with four bytes of room, yet size still reports the full eight, so a caller can
  // learn how large a buffer it needs.
  EXPECT_FALSE(reg.QueryValue("bin8", raw, 4, size, kind));  // too small a buffer
  EXPECT_EQ(size, 8);
  EXPECT_EQ(RegTypeToDataKind(rtl::REG_MULTI_SZ), rdk_Other);

  // A double setting goes out as eight binary bytes and comes back only
  // from such a value; untyped settings are neither written nor read.
  auto setting = [](const char* name, int32_t type) {
    TSetting s;
    s.Name = name;
    s.Type = type;
    return s;
  };
  TSetting half = setting("half", st_Double);
  half.DoubleValue = 0.5;
  WriteSetting(reg, half);
  EXPECT_EQ(StoredKind(kKey, "half"), rtl::REG_BINARY);
  // Overwritten before the read, so that 0.5 can only have come from the registry.
  half.DoubleValue = 0;
  EXPECT_TRUE(ReadSetting(reg, half));
  EXPECT_EQ(half.DoubleValue, 0.5);
  // The value exists and is a valid DWORD, but a double setting does not convert it: the read
  // fails instead of giving 7.0.
  TSetting asDouble = setting("dword", st_Double);
  EXPECT_FALSE(ReadSetting(reg, asDouble));
  TSetting none = setting("none", st_None);
  WriteSetting(reg, none);
  EXPECT_FALSE(reg.ValueExists("none"));
  EXPECT_FALSE(ReadSetting(reg, none));
}

// Fills all three records, saves them, inspects the raw registry values, then wipes the memory
// copies and loads them again. The wipe must stay between save and load, or the comparison would
// pass on values that had never left memory.
TEST_F(RegistryFixture, EveryEntryRoundTripsWithItsKind) {
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  sim->PlugIn(mg::sim::AudioOptions{}, "Card");
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  // Saving device settings needs a bound device, so index 0 of each list is staged as bound before
  // anything is written.
  e.StageBoundVideoDeviceForTest(0);
  e.StageBoundAudioDeviceForTest(0);

  // A value unlike its default in every entry, by type.
  auto fill = [](TSettingsRecord& record, int32_t salt) {
    // The integer, string and bool members are set whatever the entry's type. The salt keeps the
    // records apart: entry 5 of the video record gets 1005 and "text 1.5", entry 1 of the global
    // record 3001 and "text 3.1".
    for (size_t i = 0; i < record.size(); ++i) {
      TSetting& s = record[i];
      s.IntValue = static_cast<int32_t>(1000 * salt + i);
      s.StrValue = "text " + std::to_string(salt) + "." + std::to_string(i);
      // Setting every bool also marks the video device as discovered, without which the video save
      // would write nothing.
      s.BoolValue = true;
      // The cast keeps the low eight bits: at b = 239 and i = 0 the product 1673 becomes 137. The
      // varying pattern lets a shifted or truncated table show up in the comparison.
      if (s.Type == st_Bytes)
        for (int32_t b = 0; b < s.BinSize; ++b) s.BinData[b] = static_cast<uint8_t>(b * 7 + i);
    }
  };
  fill(e.DeviceSettings().Video, 1);
  fill(e.DeviceSettings().Audio, 2);
  fill(e.DeviceSettings().Global, 3);
  // Copied now because both tables are zeroed before the load; the copies are what the reloaded
  // bytes are compared with.
  const std::vector<uint8_t> quality(e.DeviceSettings().VideoQualityTable.begin(),
                                     e.DeviceSettings().VideoQualityTable.end());
  const std::vector<uint8_t> camera(e.DeviceSettings().CameraControlTable.begin(),
                                    e.DeviceSettings().CameraControlTable.end());
  e.SaveVideoDeviceSettings();
  e.SaveAudioDeviceSettings();
  e.SaveGlobalSettings();

  const String videoKey = VideoCaptureDevices()->GetRegistryKey(0);
  const String audioKey = AudioCaptureDevices()->GetRegistryKey(0);
  struct Record {
    // A pointer to the live record, so the loop after the reload sees the loaded values and not a
    // snapshot from before the save.
    TSettingsRecord* record;
    String key;
    size_t count;
  };
  // The counts are fixed on purpose: adding or removing an entry in a record stops the test at the
  // size assertion until the number here is changed.
  const Record records[] = {{&e.DeviceSettings().Video, videoKey, 57},
                            {&e.DeviceSettings().Audio, audioKey, 13},
                            {&e.DeviceSettings().Global, GetGlobalKey(), 2}};
  for (const Record& r : records) {
    ASSERT_EQ(r.record->size(), r.count);
    for (const TSetting& s : *r.record) {
      // Booleans share REG_DWORD with integers; strings and byte blocks have kinds of their own.
      const uint32_t expected = s.Type == st_String  ? rtl::REG_SZ
                                : s.Type == st_Bytes ? rtl::REG_BINARY
                                                     : rtl::REG_DWORD;
      EXPECT_EQ(StoredKind(r.key, s.Name), expected) << s.Name;
      if (s.Type == st_Bytes) {
        // The size value is named by appending "Size" to the full name, trailing blank included,
        // so "CameraControlValues " gives "CameraControlValues Size".
        EXPECT_EQ(StoredKind(r.key, s.Name + "Size"), rtl::REG_DWORD) << s.Name;
      }
    }
    rtl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(r.key, false));
    rtl::TStringList values;
    reg.GetValueNames(values);
    // Counting the values catches strays that the lookups by name would miss. The two byte tables
    // of the video record each bring a size value, so its key holds 57 + 2 = 59, while the others
    // hold 13 and 2.
    EXPECT_EQ(static_cast<size_t>(values.Count()), r.count + (r.record == &e.DeviceSettings().Video ? 2 : 0));
  }
  {
    rtl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(videoKey, false));
    EXPECT_TRUE(reg.ValueExists("CameraControlValues "));  // with its blank
    EXPECT_EQ(reg.ReadInteger("VideoQualityValuesSize"), 240);
    EXPECT_EQ(reg.ReadInteger("CameraControlValues Size"), 168);
    EXPECT_EQ(reg.ReadInteger("_DeviceDiscovered"), 1);
  }

  e.ResetVideoDeviceSettings();
  e.ResetAudioDeviceSettings();
  e.ResetGlobalSettings();
  // The tables are cleared explicitly, so that matching bytes after the load must have been read
  // from the registry.
  e.DeviceSettings().VideoQualityTable.fill(0);
  e.DeviceSettings().CameraControlTable.fill(0);
  EXPECT_TRUE(e.LoadVideoDeviceSettings());
  EXPECT_TRUE(e.LoadAudioDeviceSettings());
  EXPECT_TRUE(e.LoadGlobalSettings());
  for (int r = 0; r < 3; ++r) {
    const TSettingsRecord& got = *records[r].record;
    for (size_t i = 0; i < got.size(); ++i) {
      const TSetting& s = got[i];
      switch (s.Type) {
        // The loop index starts at zero and the salts at one, hence r + 1: entry 4 of the audio
        // record (r = 1) must come back as 2004.
        case st_Integer: EXPECT_EQ(s.IntValue, static_cast<int32_t>(1000 * (r + 1) + i)) << s.Name; break;
        case st_String:
          EXPECT_EQ(s.StrValue, "text " + std::to_string(r + 1) + "." + std::to_string(i)) << s.Name;
          break;
        case st_Boolean: EXPECT_TRUE(s.BoolValue) << s.Name; break;
        // Byte entries are left to the two whole-table comparisons after the loop.
        default: break;
      }
    }
  }
  EXPECT_EQ(
      std::vector<uint8_t>(e.DeviceSettings().VideoQualityTable.begin(), e.DeviceSettings().VideoQualityTable.end()),
      quality);
  EXPECT_EQ(
      std::vector<uint8_t>(e.DeviceSettings().CameraControlTable.begin(), e.DeviceSettings().CameraControlTable.end()),
      camera);
}

// Checks the defaults first, then lifts the conditions for saving one at a time: a bound device,
// discovery, and a capture device as the source. The missing key after each refused save shows
// that not even an empty key is created.
TEST_F(RegistryFixture, DefaultsAndSaveConditions) {
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  sim->PlugIn(mg::sim::AudioOptions{}, "Card");
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  const TSettingsRecord& v = e.DeviceSettings().Video;
  EXPECT_EQ(v[vds_AudioInputLevelAssociated].IntValue, 50000);
  EXPECT_EQ(v[vds_DummyMAYNOTBESAVED].IntValue, 2147483647);
  EXPECT_EQ(v[vds_TVConnectInput].IntValue, 2147483647);
  EXPECT_EQ(v[vds_ANVOutputEnable].IntValue, 2147483647);
  EXPECT_TRUE(v[vds_VideoQualityAuto].BoolValue);
  EXPECT_TRUE(v[vds_CameraControlAuto].BoolValue);
  EXPECT_EQ(v[vds_VideoQualityValues].BinSize, 240);
  EXPECT_EQ(v[vds_CameraControlValues].BinSize, 168);
  EXPECT_EQ(e.DeviceSettings().Audio[ads_SpeakerVolume].IntValue, 50000);

  // Nothing bound, or bound but not discovered: nothing written.
  e.SaveVideoDeviceSettings();
  e.StageBoundVideoDeviceForTest(0);
  e.StageBoundAudioDeviceForTest(0);
  e.SaveVideoDeviceSettings();
  e.SaveAudioDeviceSettings();
  TRegistry2 reg(false);
  EXPECT_FALSE(reg.KeyExists(VideoCaptureDevices()->GetRegistryKey(0)));
  EXPECT_FALSE(reg.KeyExists(AudioCaptureDevices()->GetRegistryKey(0)));
  EXPECT_FALSE(e.LoadVideoDeviceSettings());  // no key: false, nothing changes

  // Another source than a capture device keeps video settings out.
  e.DeviceSettings().Video[vds_DeviceDiscovered].BoolValue = true;
  // Discovery is already set at this point, so the source is the one condition left that can block
  // the save. Switching only the source back makes the same call write the key.
  e.Settings().VideoSource = vs_VideoFileOrURL;
  e.SaveVideoDeviceSettings();
  EXPECT_FALSE(reg.KeyExists(VideoCaptureDevices()->GetRegistryKey(0)));
  e.Settings().VideoSource = vs_VideoCaptureDevice;
  e.SaveVideoDeviceSettings();
  EXPECT_TRUE(reg.KeyExists(VideoCaptureDevices()->GetRegistryKey(0)));
}

// StoreDeviceSettingsInRegistry governs loading, not saving. With it off, a load still succeeds
// and brings back what discovery found, but leaves user choices at their reset values.
TEST_F(RegistryFixture, UserSettingsAreWrittenButLoadedOnlyWhenStored) {
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  e.StageBoundVideoDeviceForTest(0);
  e.DeviceSettings().Video[vds_DeviceDiscovered].BoolValue = true;
  e.DeviceSettings().Video[vds_VideoSize].IntValue = 4;
  e.DeviceSettings().Video[vds_IsTVTunerAvail].BoolValue = true;
  e.SaveVideoDeviceSettings();

  e.Settings().StoreDeviceSettingsInRegistry = false;
  e.ResetVideoDeviceSettings();
  EXPECT_TRUE(e.LoadVideoDeviceSettings());
  // The registry holds 4 at this moment; 0 is the reset value that the load left alone.
  EXPECT_EQ(e.DeviceSettings().Video[vds_VideoSize].IntValue, 0);       // a user setting: not loaded
  EXPECT_TRUE(e.DeviceSettings().Video[vds_IsTVTunerAvail].BoolValue);  // found by discovery: loaded
  // Differs from the 4 stored earlier, so reading 6 at the end proves that the save made with the
  // switch off reached the registry.
  e.DeviceSettings().Video[vds_VideoSize].IntValue = 6;
  e.SaveVideoDeviceSettings();  // still written
  e.Settings().StoreDeviceSettingsInRegistry = true;
  e.ResetVideoDeviceSettings();
  EXPECT_TRUE(e.LoadVideoDeviceSettings());
  EXPECT_EQ(e.DeviceSettings().Video[vds_VideoSize].IntValue, 6);

  // The name of the selected input lives in memory only.
  e.DeviceSettings().Video[vds_VideoInput].IntValue = 2;
  e.DeviceSettings().Video[vds_VideoInputName].StrValue = "Composite";
  e.SaveVideoDeviceSettings();
  e.ResetVideoDeviceSettings();
  e.LoadVideoDeviceSettings();
  EXPECT_EQ(e.DeviceSettings().Video[vds_VideoInput].IntValue, 2);
  EXPECT_EQ(e.DeviceSettings().Video[vds_VideoInputName].StrValue, "");
}

// Saves a good set, spoils four values directly in the registry and loads again. One bad value is
// enough to make the load return false, but false does not mean that nothing was loaded.
TEST_F(RegistryFixture, BadValuesAreSkippedWithATraceLineAndTheRestLoads) {
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  e.StageBoundVideoDeviceForTest(0);
  e.DeviceSettings().Video[vds_DeviceDiscovered].BoolValue = true;
  e.DeviceSettings().Video[vds_TVChannel].IntValue = 21;
  e.DeviceSettings().Video[vds_AMVideoCrossbar].StrValue = "1!0!";
  e.DeviceSettings().Video[vds_VideoSize].IntValue = 3;
  e.DeviceSettings().VideoQualityTable.fill(9);
  e.SaveVideoDeviceSettings();

  const String key = VideoCaptureDevices()->GetRegistryKey(0);
  {
    rtl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    const std::vector<uint8_t> short100(100, 0xEE);
    // Nothing in this block rewrites VideoQualityValuesSize, so only the data itself is shortened.
    reg.WriteBinaryData("VideoQualityValues", short100.data(), 100);  // not 240 bytes
    reg.WriteString("VideoSize", "large");                            // a string where a DWORD belongs
    // The eight bytes hold a plain 1 that would fit an integer, so the refusal rests on the kind
    // and not on the range.
    reg.WriteRawValue("TVMode", rtl::REG_QWORD, "\1\0\0\0\0\0\0\0", 8);
    // The opposite mismatch: a number where the setting expects a string.
    reg.WriteInteger("AMAudioCrossbar", 5);
  }
  // Tracing must be on before the load, because the lines looked for below are written while
  // values are being skipped.
  SetTraceOn();
  e.ResetVideoDeviceSettings();
  e.DeviceSettings().VideoQualityTable.fill(0);
  EXPECT_FALSE(e.LoadVideoDeviceSettings());
  const TSettingsRecord& v = e.DeviceSettings().Video;
  EXPECT_EQ(v[vds_VideoSize].IntValue, 0);
  EXPECT_EQ(v[vds_TVMode].IntValue, 0);
  EXPECT_EQ(v[vds_AMAudioCrossbar].StrValue, "");
  // Zero rules out both other sources: 0xEE would mean the short data had been partly copied, and
  // 9 would be the content from before the save.
  EXPECT_EQ(e.DeviceSettings().VideoQualityTable[0], 0);  // the table kept whole
  EXPECT_EQ(v[vds_TVChannel].IntValue, 21);               // the rest loaded
  EXPECT_EQ(v[vds_AMVideoCrossbar].StrValue, "1!0!");
  EXPECT_TRUE(v[vds_DeviceDiscovered].BoolValue);

  ASSERT_NE(TraceLog(), nullptr);
  const String trace = TraceLog()->Lines().Text();
  // The closing quote is part of the search text, so a longer name that merely starts the same way
  // does not match.
  for (const char* name : {"VideoQualityValues", "VideoSize", "TVMode", "AMAudioCrossbar"})
    EXPECT_NE(trace.find("registry value \"" + String(name) + "\""), String::npos) << name;
  EXPECT_EQ(trace.find("registry value \"TVChannel\""), String::npos);
}

// The first check finds no stamp, so it clears the component's tree and leaves a stamp. The second
// finds the stamp and must leave the tree alone, or device data would be lost on each check.
TEST_F(RegistryFixture, VersionStampClearsTheTreeOnce) {
  {
    rtl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\TVidCap\\Devices\\OldCam", true));
    reg.WriteString("FMT000", " 640x480");
    // A key outside the component's own tree, to show that the clearing stays within it.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Other\\Keep", true));
    reg.WriteInteger("x", 1);
  }
  CheckRegistryVersion();
  TRegistry2 reg(false);
  EXPECT_FALSE(reg.KeyExists("\\Software\\TVidCap\\Devices\\OldCam"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Other\\Keep"));
  // The stamp is a key whose name is the full version text, so a change to that text has to be
  // made here as well.
  EXPECT_TRUE(reg.KeyExists("\\Software\\TVidCap\\v7.2 (build 7.2.4 rev n, March 14, 2005)"));

  // With the stamp in place, device data stays.
  ASSERT_TRUE(reg.OpenKey("\\Software\\TVidCap\\Devices\\NewCam", true));
  CheckRegistryVersion();
  EXPECT_TRUE(reg.KeyExists("\\Software\\TVidCap\\Devices\\NewCam"));
}

TEST_F(RegistryFixture, CompressorStateSurvivesThroughItsKey) {
  // The filters are registered before the encoder is looked up and its compressors are created by
  // class id.
  mg::ff::RegisterFfmpegFilters();
  const mg::ff::EncoderEntry* mjpeg = mg::ff::FindEncoder("mjpeg");
  ASSERT_NE(mjpeg, nullptr);
  const String key = GetRegistryRoot() + "Devices\\TestCompressor";

  auto first = mg::ff::CreateCompressor(mjpeg->clsid);
  auto compression = mg::QueryInterface<mg::IAMVideoCompression>(first);
  ASSERT_NE(compression, nullptr);
  ASSERT_EQ(compression->put_KeyFrameRate(7), mg::S_OK);
  ASSERT_EQ(compression->put_Quality(0.25), mg::S_OK);
  EXPECT_FALSE(ReadFilterStateFromRegistry(first, key));  // nothing stored yet
  ASSERT_TRUE(WriteFilterStateToRegistry(first, key));
  EXPECT_EQ(StoredKind(key, "WDMState"), rtl::REG_BINARY);
  EXPECT_EQ(StoredKind(key, "WDMStateSize"), rtl::REG_DWORD);
  EXPECT_FALSE(WriteFilterStateToRegistry(nullptr, key));
  EXPECT_FALSE(WriteFilterStateToRegistry(first, ""));

  // A second, fresh compressor, so that the 7 and 0.25 read from it can only have travelled
  // through the key.
  auto second = mg::ff::CreateCompressor(mjpeg->clsid);
  ASSERT_TRUE(ReadFilterStateFromRegistry(second, key));
  mg::LONG keyFrames = 0;
  double quality = 0;
  auto c2 = mg::QueryInterface<mg::IAMVideoCompression>(second);
  c2->get_KeyFrameRate(&keyFrames);
  c2->get_Quality(&quality);
  EXPECT_EQ(keyFrames, 7);
  EXPECT_DOUBLE_EQ(quality, 0.25);

  // A size that does not match the state is refused.
  {
    rtl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    // One more than the real length: even a small disagreement between the size value and the data
    // must make the read fail.
    reg.WriteInteger("WDMStateSize", reg.ReadInteger("WDMStateSize") + 1);
  }
  EXPECT_FALSE(ReadFilterStateFromRegistry(mg::ff::CreateCompressor(mjpeg->clsid), key));
  {
    rtl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    // The largest int32_t, so an absurd size claim must end in a plain refusal too.
    reg.WriteInteger("WDMStateSize", 0x7FFFFFFF);
  }
  EXPECT_FALSE(ReadFilterStateFromRegistry(mg::ff::CreateCompressor(mjpeg->clsid), key));
}

// The RGB variant of x264 was listed under the library's own description
// before it got a name of its own: what the user set for it then is still
// its state, read and written where it was stored; once the current name
// holds a state, that one decides.
TEST_F(RegistryFixture, ACompressorsStateStoredUnderItsFormerNameIsStillItsOwn) {
  mg::ff::RegisterFfmpegFilters();
  const mg::ff::EncoderEntry* rgb = mg::ff::FindEncoder("libx264rgb");
  // Not every FFmpeg build includes x264, so the encoder may be absent on the machine running the
  // test.
  VORIX_NEED_INSTALLED(rgb != nullptr, "the installed FFmpeg has no libx264rgb");
  const String formerName = "libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 RGB";
  ASSERT_EQ(rgb->formerName, formerName);
  CreateDeviceLists();
  const TDevices& list = *VideoCompressors();
  int32_t index = -1;
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.GetName(i) == "libx264 RGB H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10") index = i;
  ASSERT_GE(index, 0);
  const String current = GetRegistryRoot() + "Devices\\" + list.Info(index)->Key;
  const String& key = list.Info(index)->Key;
  // The device key ends with the part that DeviceKey builds from the current name. Cutting off
  // that many characters leaves the leading part, to which the former name's ending is added to
  // get the old key.
  const String display = key.substr(0, key.size() - DeviceKey("", rgb->friendlyName).size());
  const String former = GetRegistryRoot() + "Devices\\" + display + DeviceKey("", formerName);
  // If both paths were the same, the checks below could not tell which one was used.
  ASSERT_NE(former, current);

  auto stateWithQuality = [&](double q) {
    auto filter = mg::ff::CreateCompressor(rgb->clsid);
    mg::QueryInterface<mg::IAMVideoCompression>(filter)->put_Quality(q);
    return filter;
  };
  // Returns -1 when no state can be read, a value that none of the expected qualities can match.
  auto qualityReadFrom = [&](const String& key) {
    auto filter = mg::ff::CreateCompressor(rgb->clsid);
    double q = -1;
    if (ReadFilterStateFromRegistry(filter, key)) mg::QueryInterface<mg::IAMVideoCompression>(filter)->get_Quality(&q);
    return q;
  };
  ASSERT_TRUE(WriteFilterStateToRegistry(stateWithQuality(0.3), former));
  // Only the former key holds a state so far, so the lookup must resolve to it. The next write
  // uses the resolved key and therefore lands there as well, with no move to the current name.
  EXPECT_EQ(list.GetRegistryKey(index), former);
  EXPECT_DOUBLE_EQ(qualityReadFrom(list.GetRegistryKey(index)), 0.3);
  ASSERT_TRUE(WriteFilterStateToRegistry(stateWithQuality(0.6), list.GetRegistryKey(index)));
  EXPECT_DOUBLE_EQ(qualityReadFrom(former), 0.6) << "a change goes where the state was found";

  // The former key still holds 0.6 when this is written, so reading 0.9 through the list shows
  // that the current name wins when both have a state.
  ASSERT_TRUE(WriteFilterStateToRegistry(stateWithQuality(0.9), current));
  EXPECT_EQ(list.GetRegistryKey(index), current);
  EXPECT_DOUBLE_EQ(qualityReadFrom(list.GetRegistryKey(index)), 0.9);
  // Compressors never renamed keep their one key.
  EXPECT_EQ(list.GetRegistryKey(0), GetRegistryRoot() + "Devices\\" + list.Info(0)->Key);
}

TEST_F(RegistryFixture, FormatCacheNumbersRunUntilTheFirstGap) {
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  EXPECT_FALSE(e.LoadFormatCache());  // nothing bound
  e.StageBoundVideoDeviceForTest(0);
  // A bound device alone is not enough; without stored entries the load still reports false.
  EXPECT_FALSE(e.LoadFormatCache());
  const String key = VideoCaptureDevices()->GetRegistryKey(0);
  // The empty middle entry must neither appear in the loaded list nor end the run, since 640x480
  // after it is still read.
  WriteFormatCache(key, {" 320x240", "", " 640x480"}, {"RGB24"});
  {
    rtl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    reg.WriteString("FMT004", " 800x600");  // after a gap: not read
  }
  ASSERT_TRUE(e.LoadFormatCache());
  // Each entry ends with a newline, and the leading blank of a size is kept as stored.
  EXPECT_EQ(e.Settings().Sel.VideoSizes.Text(), " 320x240\n 640x480\n");
  EXPECT_EQ(e.Settings().Sel.VideoSubtypes.Text(), "RGB24\n");
  EXPECT_EQ(FormatCacheName("SUB", 12), "SUB012");

  // A shorter cache replaces a longer one whole.
  WriteFormatCache(key, {" 160x120"}, {});
  // False because the subtype list is now empty, although the sizes are still loaded. The next
  // check shows that 320x240 and 640x480 are gone, so leftovers of the longer cache do not extend
  // the shorter one.
  EXPECT_FALSE(e.LoadFormatCache());
  EXPECT_EQ(e.Settings().Sel.VideoSizes.Text(), " 160x120\n");
}
