/*
 * Checks how the settings record and the capture settings get their defaults, go into Capture.ini
 * and come back from it, down to the bytes, the file mode and the order of the disk calls. A
 * typical test puts text in the file or values in the record, runs a load or save through the
 * fixture, then compares fields, raw file text or the list of reset keys. Text coding and device
 * choice are tested without a file. Some tests also change process-wide state: the language names,
 * the ANSI code page, the format settings and the table of file calls. Python's configparser
 * serves as a second reader.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "platform/forms/Graphics.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Text.h"
#include "tests/support/PythonRunner.h"
#include "state/DataFolders.h"
#include "state/ResStr.h"
#include "state/SettingsStore.h"
#include "state/tests/AppTestUtil.h"

using namespace state;
using apptest::AppTest;

namespace {

// GoogleTest builds a new fixture object for each test, so g and cs do not carry values from one
// test to the next. The folders exe_ and root_ come from AppTest; expected paths are written in
// terms of them, since they differ from machine to machine.
class SettingsTest : public AppTest {
protected:
  // The base set-up has to run first: the default paths are built on the program's folder, which
  // AppTest provides as exe_. cs needs no call here, because a newly constructed TCaptureSettings
  // already holds its defaults.
  void SetUp() override {
    AppTest::SetUp();
    SetDefaultSettings(g);
  }

  // Asked of the store at each use instead of being kept in a field, so the helpers below read and
  // write whatever path the store itself names at that moment.
  String IniPath() const { return SettingsFileName(); }
  std::string FileText() const { return apptest::ReadFile(IniPath()); }
  // Replaces the whole file, so a test that writes one key also decides that the other keys are
  // missing and take their defaults on the next load.
  void WriteIni(const std::string& text) { apptest::WriteFile(IniPath(), text); }
  // The cast names the TGlobalVarsFields base of the record, which is the part the store reads
  // into. This short form drops the list of reset keys and the refusal text; tests that check
  // those call LoadSettings themselves.
  void Load() { LoadSettings(static_cast<TGlobalVarsFields&>(g), cs); }
  // Drops the result, so a refused save goes unnoticed here and shows up only in later checks of
  // the file. Tests that expect a refusal call SaveSettings directly and look at its return value
  // and reason.
  void Save() { SaveSettings(static_cast<const TGlobalVarsFields&>(g), cs); }

  // The "Key=" lines of a written file, in order.
  std::vector<std::string> KeyLines() const {
    std::vector<std::string> out;
    std::stringstream ss(FileText());
    // A key is the text before the first "=", so "Pasword=a=b" gives "Pasword". A line without "="
    // is returned whole, and a comment line counts too, so counts and uniqueness checks built on
    // this list suit files that the store wrote from nothing.
    for (std::string line; std::getline(ss, line);)
      if (!line.empty() && line[0] != '[') out.push_back(line.substr(0, line.find('=')));
    return out;
  }

  // Both are passed by reference to each load and save. A test that needs to prove a value came
  // from the file loads into a second pair, so that values left here cannot pass for values read.
  TGlobalVars g;
  TCaptureSettings cs;
};

// ------------------------------------------------------------- defaults

TEST_F(SettingsTest, DefaultsOfTheRecord) {
  const String root = exe_;  // no user folders declared
  // Each row holds a function instead of a value, so the field is read when its row is checked.
  // Related fields are printed into one string: one comparison covers the group, and a failure
  // shows their values side by side under the row's label.
  struct Case {
    const char* field;
    std::function<std::string()> actual;
    std::string expected;
  } cases[] = {
      {"Mode", [&] { return std::to_string(g.Mode); }, "0"},
      {"device indexes",
       [&] {
         return rtl::Format("%d %d %d %d %d %d", {g.DVVideoDevice, g.TVVideoDevice, g.ODVideoDevice, g.DVAudioDevice,
                                                  g.TVAudioDevice, g.ODAudioDevice});
       },
       "-1 -1 -1 -1 -1 -1"},
      {"device names", [&] { return g.DVVideoDeviceName + g.TVAudioDeviceName + g.ODVideoDeviceNames; }, ""},
      {"ShotImageType", [&] { return std::to_string(g.ShotImageType); }, "1"},
      {"AutoShotFrameInterval", [&] { return std::to_string(g.AutoShotFrameInterval); }, "60"},
      {"OverlayBitmap", [&] { return std::string(g.OverlayBitmap ? "set" : "nil"); }, "nil"},
      {"bitmap overlay",
       [&] {
         // The expected text starts with a blank because BitmapFileName is empty: the "%s" prints
         // nothing and the separator after it remains. Then come left 0, top 0, size 100 and the
         // transparent flag 1.
         return rtl::Format("%s %d %d %d %d", {g.BitmapFileName, g.BitmapOverlayLeft, g.BitmapOverlayTop,
                                               g.BitmapOverlaySize, int(g.BitmapOverlayTransparent)});
       },
       " 0 0 100 1"},
      {"capture switches",
       [&] {
         // Switches are cast to int so that "%d" prints 0 or 1 for each; "000" means the three are
         // off.
         return rtl::Format("%d%d%d", {int(g.EnableAutoShotFrame), int(g.EnableMonitor), int(g.EnableOverlay)});
       },
       "000"},
      {"filters",
       [&] {
         return rtl::Format("%d%d%d%d", {g.DVFilter, g.TVFilter, g.ODFilter, g.BFFilter});
       },
       "3333"},
      {"StoragePath", [&] { return g.StoragePath; }, root},
      {"DVRootPath", [&] { return g.DVRootPath; }, root + "DV/"},
      {"TVDefaultPath", [&] { return g.TVDefaultPath; }, root + "TV/Default/"},
      {"ODDefaultPath", [&] { return g.ODDefaultPath; }, root + "OtherDevices/Default/"},
      {"BF folders", [&] { return g.BFRootPath + g.BFDefaultPath + g.BF_Path; }, ""},
      {"current albums", [&] { return g.DV_Path + g.TV_Path + g.OD_Path; }, ""},
      {"album indexes",
       [&] {
         return rtl::Format("%d%d%d%d", {g.DV_PathIndex, g.TV_PathIndex, g.OD_PathIndex, g.BF_PathIndex});
       },
       "0000"},
      {"TVFrequency", [&] { return std::to_string(g.TVFrequency); }, "0"},
      {"SkinPath", [&] { return g.SkinPath + "|" + SkinFolder; }, exe_ + "skin/|" + exe_ + "skin/"},
      {"LanguageFile", [&] { return g.LanguageFile; }, exe_ + "Lang/english.ini"},
      {"AlarmLine", [&] { return std::to_string(g.AlarmLine); }, "300"},
      {"AlarmDelay", [&] { return rtl::FloatToStr(g.AlarmDelay); }, "1"},
      {"Sensitivity", [&] { return std::to_string(g.Sensitivity); }, "9"},
      {"MotionRatio", [&] { return rtl::FloatToStr(g.MotionRatio); }, "0"},
      {"motion flags",
       [&] {
         return rtl::Format("%d%d", {int(g.isMotionDetector), int(g.FirstMotion)});
       },
       "01"},
      {"alarm actions",
       [&] {
         // One digit for each action in the order listed, so "1000000" says that saving a picture
         // is the only alarm action switched on by default.
         return rtl::Format("%d%d%d%d%d%d%d",
                            {int(g.bSavePicture), int(g.bSendEmail), int(g.bRecordVideo), int(g.bPlaySound),
                             int(g.bRunProgram), int(g.bFTPUpload), int(g.bWriteLog)});
       },
       "1000000"},
      {"today's folders", [&] { return g.TodayAlarmPicturePath + g.TodayAlarmVideoPath; }, ""},
      {"AlarmPictureSavePath", [&] { return g.AlarmPictureSavePath; }, root + "AlarmImags/"},
      {"AlarmVideoSavePath", [&] { return g.AlarmVideoSavePath; }, root + "AlarmVideos/"},
      {"picture pacing",
       [&] {
         // Reads as: SaveEachPicture 0, SavePictureDue 0, then a pause of 2 and picture format 1.
         // The pause is a double, so it goes through FloatToStr and prints as "2" without
         // decimals.
         return rtl::Format("%d%d %s %d", {int(g.SaveEachPicture), int(g.SavePictureDue),
                                           rtl::FloatToStr(g.AlternationSavePicureTime), g.AlarmPictureSaveFormat});
       },
       "00 2 1"},
      {"send ways",
       [&] {
         return rtl::Format("%d%d", {int(g.bDefaultSend), int(g.bCustomSend)});
       },
       "10"},
      {"mail",
       [&] {
         // The last five texts are joined without separators. They are expected to be empty, so a
         // default appearing in any one of them would show up between the last two bars. The host
         // is left out and has its own row, as its default depends on the machine.
         return rtl::Format(
             "%s|%s|%s|%d|%s%s%s%s%s|%d",
             {g.Mail.SendToAddress, g.Mail.subject, g.Mail.body, g.Mail.SMTPPort, g.Mail.SendFromAddress,
              g.Mail.CCAddress, g.Mail.BccAddress, g.Mail.UserName, g.Mail.Pasword, int(g.Mail.bSMTPIdentity)});
       },
       "|Alarm|then alarm is touch off !|25||1"},
      {"SMTPHost", [&] { return std::string(g.Mail.SMTPHost.empty() ? "" : "set"); }, "set"},
      {"mail pacing",
       [&] {
         return rtl::Format("%d %d %d %d", {g.EmaiSendsAlternation, g.EmailSendPictureNum, int(g.SendPictureOrOnlyHint),
                                            int(g.MailIdle)});
       },
       "50 5 1 1"},
      {"queues",
       [&] {
         // A missing list prints -1 instead of being dereferenced. "000" therefore proves two
         // things at once: the three lists exist, and they are empty.
         return rtl::Format("%d%d%d",
                            {g.MailQueue ? g.MailQueue->Count() : -1, g.AlarmTimes ? g.AlarmTimes->Count() : -1,
                             g.UploadQueue ? g.UploadQueue->Count() : -1});
       },
       "000"},
      {"sound", [&] { return g.PlaySoundFullFileName; }, exe_ + "AlarmSound/AlarmSound.wav"},
      {"program",
       [&] {
         return rtl::Format("%s|%d|%s", {g.RunProgramExeFullFileName, int(g.RunOnce), g.ProgramRunParameter});
       },
       "|1|"},
      {"FreeSpaceMB", [&] { return std::to_string(g.FreeSpaceMB); }, "0"},
      {"recording",
       [&] {
         // Reads as: begin recording on motion 1, recording now 0, stop delay 5, stop without
         // motion 1, minimum free space 500, stop when space runs short 1.
         return rtl::Format("%d%d %d %d %d %d",
                            {int(g.MotioningBeginRecord), int(g.AlarmRecording), g.NoMotionDetectionDelayStopTime,
                             int(g.NoMotionStopRecording), g.MinFreeSpace, int(g.NoEnoughSpcaeStopRecord)});
       },
       "10 5 1 500 1"},
      {"ftp",
       [&] {
         return rtl::Format("%s|%d|%s|%s|%s", {g.Ftp.FTPHostAddress, g.Ftp.FTPPort, g.Ftp.FTPUserName,
                                               g.Ftp.FTPPassword, g.Ftp.FTPFolder});
       },
       "127.0.0.1|21|Name||AlarmPicture"},
      {"upload",
       [&] {
         return rtl::Format("%d %s %d %d", {int(g.isContinuedUpload), rtl::FloatToStr(g.FTPIntervalUploadTime),
                                            int(g.OnlyUploadPicture), int(g.UploadBusy)});
       },
       "1 3 1 0"},
      {"texts", [&] { return g.FtpCurrentFolder + g.FtpStatusText + g.FtpSpeedText + g.HintText + g.MailLogText; }, ""},
      {"log",
       [&] {
         return rtl::Format("%s|%s|%d", {g.LogPath, g.LogFileName, int(g.SendLog)});
       },
       exe_ + "Log/|AlarmLogFile.txt|0"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each default that differs,
  // with its label.
  for (const auto& c : cases) EXPECT_EQ(c.actual(), c.expected) << c.field;
}

TEST_F(SettingsTest, DefaultsStartOverAndMailBodyStaysEnglish) {
  g.AlarmLine = 5;
  g.MailQueue->Add("x.jpg");
  g.Mail.body = "changed";
  // The language text for the mail body is changed before the defaults are made again. The check
  // below expects the English sentence all the same, so the stored default does not depend on the
  // language shown.
  IDS_MOTIONDETECTION_BODY() = "Alarm ausgeloest";
  // Called on a record already in use: it has to overwrite the changed number and text and leave
  // an empty queue, not add to what was there.
  SetDefaultSettings(g);
  EXPECT_EQ(g.AlarmLine, 300);
  EXPECT_EQ(g.MailQueue->Count(), 0);
  EXPECT_EQ(g.Mail.body, "then alarm is touch off !");
}

TEST_F(SettingsTest, TheDefaultAlarmSoundIsTheFileTheProgramShips) {
  // The program's folder as the build lays it out: assets/ copied beside it.
  InitDataPaths(std::string(VORIX_SOURCE_DIR) + "/assets/");
  // Has to follow InitDataPaths. SetUp already filled in a sound path under the test's own folder,
  // and only a new call builds it on the folder just set.
  SetDefaultSettings(g);
  EXPECT_TRUE(std::filesystem::is_regular_file(g.PlaySoundFullFileName)) << g.PlaySoundFullFileName;
}

TEST_F(SettingsTest, DefaultsOfTheCaptureSettings) {
  // A new object instead of cs, so the values checked are those that construction alone gives,
  // with no load or assignment in between.
  TCaptureSettings d;
  EXPECT_DOUBLE_EQ(d.FrameRate, 29.97);
  EXPECT_EQ(rtl::Format("%d %d %d %d %d",
                        {d.AudioInputLevel, d.AudioInputBalance, d.TVInputType, d.TVCountryCode, d.TVChannel}),
            "32768 0 0 0 0");
  EXPECT_EQ(rtl::Format("%d %d %d %d %d", {d.RecordingMethod, d.VideoCompressor, d.AudioCompressor, d.CompressionMode,
                                           d.CompressionType}),
            "0 0 0 2 2");
  EXPECT_EQ(rtl::Format("%s %d %d %d %d", {d.AutoFilePrefix, d.BurstCount, d.BurstInterval, d.FrameGrabberRGBFormat,
                                           d.FrameCaptureZoomSize}),
            "File 1 0 0 100");
  // The overlay text is printed inside brackets so that an empty text is visible as "[]" and
  // cannot be confused with a stray blank in it.
  EXPECT_EQ(rtl::Format("%d[%s] %d %d %d %d %d",
                        {int(d.TextOverlay_Enabled), d.TextOverlay_String, d.TextOverlay_Left, d.TextOverlay_Top,
                         d.TextOverlay_Right, int(d.TextOverlay_Transparent), d.TextOverlay_Align}),
            "0[] 0 0 100 1 0");
  EXPECT_EQ(
      rtl::Format("%d %d %d%d%d%d %d %d %d %d",
                  {d.VideoProcessing_Rotation, d.VideoProcessing_Deinterlacing, int(d.VideoProcessing_FlipVertical),
                   int(d.VideoProcessing_FlipHorizontal), int(d.VideoProcessing_GrayScale),
                   int(d.VideoProcessing_InvertColors), d.VideoProcessing_Brightness, d.VideoProcessing_Contrast,
                   d.VideoProcessing_Saturation, d.VideoProcessing_Hue}),
      "0 0 0000 0 0 0 0");
  EXPECT_EQ(
      rtl::Format("%d %d %d %d %d %d %d %d %d", {d.ASFVideoWidth, d.ASFVideoHeight, d.ASFVideoBitRate,
                                                 d.ASFVideoQuality, d.ASFVideoMaxKeyFrameSpacing, d.ASFAudioChannels,
                                                 d.ASFProfile, int(d.ASFFixedFrameRate), d.ASFDeinterlaceMode}),
      "-1 -1 -1 -1 -1 -1 -1 0 0");
  // Reads as: recording 1, device rendering 0, muted 1, native format 1, frequency overrides 0.
  // The test of side effects further down relies on the muted flag being on by default.
  EXPECT_EQ(rtl::Format("%d%d%d%d%d", {int(d.AudioRecording), int(d.AudioDeviceRendering), int(d.MuteAudioRendering),
                                       int(d.RecordingInNativeFormat), int(d.TVUseFrequencyOverrides)}),
            "10110");
}

// ------------------------------------------------------- the whole file

TEST_F(SettingsTest, MissingFileIsWrittenCompleteFromTheDefaultsWithOwnerOnlyMode) {
  // A condition of the test: if a file were already there, the load would read it and the checks
  // below would say nothing about a first run.
  ASSERT_FALSE(std::filesystem::exists(IniPath()));
  g.AutoShotFrameInterval = 45;  // whatever the record holds is what is written
  Load();
  ASSERT_TRUE(std::filesystem::exists(IniPath()));
  EXPECT_EQ(g.AutoShotFrameInterval, 45) << "a missing file is written, not read";
  struct stat st {};
  ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
  // st_mode also holds the file type, so the mask keeps the nine permission bits. 0600 is read and
  // write for the owner and nothing for others, which matters because the file holds the mail and
  // FTP passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The file is read again through the INI class, separately from LoadSettings, so the sections
  // and keys are checked as they stand on the disk.
  rtl::TMemIniFile ini(IniPath());
  rtl::TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Text(), "General\nDevice\nCodec\nShot\nOverlay\nEffect\nASF\nCapture\n");
  auto keys = KeyLines();
  // A set drops repeats, so equal sizes mean that no key name occurs twice, not even in two
  // different sections.
  std::set<std::string> unique(keys.begin(), keys.end());
  EXPECT_EQ(unique.size(), keys.size()) << "the key written twice stands once";
  for (const char* key : {"StoragePath", "Language", "ODAudioDeviceName", "FrameRate", "IsFrequencyOverride",
                          "CompressionType", "PictrueSize", "BitmapOverlayTransparent", "Hue", "DeinterlaceMode",
                          "AudioInputBalance", "Pasword", "FTPPassword", "SendLog", "BurstInterval", "BF_Path"})
    EXPECT_TRUE(unique.count(key)) << key;
  // The "?" fallback separates two cases that would otherwise look alike: a missing key would give
  // "?", while a key written with no value gives an empty text.
  EXPECT_EQ(ini.ReadString("General", "DV_Path", "?"), "") << "the album keys stand empty";
  // The record holds the full path under Lang/, but the file keeps just the name.
  EXPECT_EQ(ini.ReadString("General", "Language", "?"), "english.ini");
  EXPECT_EQ(ini.ReadString("Shot", "AutoShotFrameInterval", "?"), "45");
}

TEST_F(SettingsTest, GoldenFile) {
  // Fixed values where the defaults depend on the machine.
  g.Mail.SMTPHost = "smtp.example.org";
  Save();
  // The golden file holds "@EXE@" wherever the program's folder would stand, because that folder
  // is different for each run. The folder is put back in before the comparison, which is then byte
  // for byte.
  const std::string goldenPath = std::string(VORIX_TEST_DATA) + "/Capture.golden.ini";
  // VORIX_UPDATE_ASSETS=1 writes the golden file from this run.
  if (const char* update = std::getenv("VORIX_UPDATE_ASSETS"); update && std::string(update) == "1")
    apptest::WriteFile(goldenPath, rtl::ReplaceStr(FileText(), exe_, "@EXE@"));
  // Read after the optional update, so a run that rewrites the golden file compares the output
  // with itself. The difference then has to be judged from the changed golden file, not from the
  // test result.
  std::string golden = apptest::ReadFile(goldenPath);
  golden = rtl::ReplaceStr(golden, "@EXE@", exe_);
  EXPECT_EQ(FileText(), golden);
}

TEST_F(SettingsTest, EveryValueReadsBackAsSaved) {
  // The values differ from the defaults so that a key that is not saved or not read shows up. They
  // include separators, quotes, blanks at both ends, line breaks and a "#" before a digit. The
  // fractions 0.25, 0.125 and 12345.5 are exact in binary, so plain equality is enough for them.
  g.StoragePath = root_ + "/media/";
  g.DV_Path = g.StoragePath + "DV/Trip/";
  g.TV_PathIndex = 4;
  g.ODAudioDevice = 2;
  g.ODVideoDeviceName = "USB Camera (046d:0825)";
  g.TVFrequency = 479250000;
  g.AutoShotFrameInterval = 12;
  g.ShotImageType = false;
  g.BitmapOverlaySize = 250;
  g.AlarmDelay = 0.25;
  g.AlternationSavePicureTime = 0.125;
  g.FTPIntervalUploadTime = 12345.5;
  g.Mail.Pasword = " p=a;s#s \"";
  g.Ftp.FTPPassword = "'quoted'";
  g.Mail.subject = "  padded  ";
  g.Mail.body = "line 1\r\nline 2\n\ttabbed #3\r";
  g.RunProgramExeFullFileName = "/usr/bin/notify send";
  g.bFTPUpload = true;
  g.MinFreeSpace = 0;
  cs.FrameRate = 25;
  cs.TextOverlay_String = "Camera #1\r\n%date%";
  cs.AutoFilePrefix = "Snap";
  cs.CompressionMode = 1;
  cs.ASFProfile = 7;
  cs.VideoProcessing_Hue = -180;
  Save();

  // Loads into a second record filled with defaults. If a key were skipped, h would keep the
  // default and the comparison would fail, whereas loading into g would find the value still there
  // from before the save.
  TGlobalVars h;
  SetDefaultSettings(h);
  TCaptureSettings ds;
  LoadSettings(static_cast<TGlobalVarsFields&>(h), ds);
  EXPECT_EQ(h.StoragePath, g.StoragePath);
  // g.DVRootPath was not changed together with g.StoragePath and still lies under exe_. The loaded
  // record is expected to derive its root from the stored StoragePath, which is why the comparison
  // is with that path and not with g.DVRootPath.
  EXPECT_EQ(h.DVRootPath, g.StoragePath + "DV/") << "roots follow the stored root";
  EXPECT_EQ(h.DV_Path, g.DV_Path);
  EXPECT_EQ(h.TV_Path, "") << "an empty album key reads as empty";
  EXPECT_EQ(h.TV_PathIndex, 4);
  EXPECT_EQ(h.ODAudioDevice, 2);
  EXPECT_EQ(h.ODVideoDeviceName, g.ODVideoDeviceName);
  EXPECT_EQ(h.TVFrequency, 479250000);
  EXPECT_EQ(h.AutoShotFrameInterval, 12);
  EXPECT_FALSE(h.ShotImageType);
  EXPECT_EQ(h.BitmapOverlaySize, 250);
  EXPECT_EQ(h.AlarmDelay, 0.25);
  EXPECT_EQ(h.AlternationSavePicureTime, 0.125);
  EXPECT_EQ(h.FTPIntervalUploadTime, 12345.5);
  EXPECT_EQ(h.Mail.Pasword, g.Mail.Pasword);
  EXPECT_EQ(h.Ftp.FTPPassword, g.Ftp.FTPPassword);
  EXPECT_EQ(h.Mail.subject, g.Mail.subject);
  EXPECT_EQ(h.Mail.body, g.Mail.body);
  EXPECT_EQ(h.RunProgramExeFullFileName, g.RunProgramExeFullFileName);
  EXPECT_TRUE(h.bFTPUpload);
  EXPECT_EQ(h.MinFreeSpace, 0);
  EXPECT_EQ(ds.FrameRate, 25);
  EXPECT_EQ(ds.TextOverlay_String, cs.TextOverlay_String);
  EXPECT_EQ(ds.AutoFilePrefix, "Snap");
  EXPECT_EQ(ds.CompressionMode, 1);
  EXPECT_EQ(ds.ASFProfile, 7);
  EXPECT_EQ(ds.VideoProcessing_Hue, -180);
}

// ------------------------------------------------------- checks on read

TEST_F(SettingsTest, ReadChecksFallBack) {
  // The rows sit on both sides of the limits: a Hue of 180 is kept and -181 becomes 0; a
  // PictrueSize of 300 is kept and 301 becomes 100. A refused number gives the key's default, not
  // the nearest limit: Brightness 129 reads as 0, not 128. Hexadecimal is accepted in two
  // spellings, "0x10" for 16 and "$20" for 32.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    std::function<int32_t()> actual;
    int32_t expected;
  } cases[] = {
      {"Device", "TVInputType", "5", [&] { return cs.TVInputType; }, 0},
      {"Device", "TVInputType", "1", [&] { return cs.TVInputType; }, 1},
      {"Device", "TVInputType", "-1", [&] { return cs.TVInputType; }, 0},
      {"Device", "TVCountryCode", "-3", [&] { return cs.TVCountryCode; }, 0},
      {"Device", "TVCountryCode", "86", [&] { return cs.TVCountryCode; }, 86},
      {"Device", "TVChannel", "-1", [&] { return cs.TVChannel; }, 0},
      {"Device", "TVFrequency", "-5", [&] { return g.TVFrequency; }, 0},
      {"Device", "TVFrequency", "0x10", [&] { return g.TVFrequency; }, 16},
      {"Codec", "CodecType", "2", [&] { return cs.RecordingMethod; }, 0},
      {"Codec", "CodecType", "1", [&] { return cs.RecordingMethod; }, 1},
      {"Codec", "CompressionMode", "3", [&] { return cs.CompressionMode; }, 2},
      {"Codec", "CompressionMode", "0", [&] { return cs.CompressionMode; }, 0},
      {"Codec", "CompressionType", "-1", [&] { return cs.CompressionType; }, 2},
      {"Shot", "BitmapFormat", "6", [&] { return cs.FrameGrabberRGBFormat; }, 0},
      {"Shot", "BitmapFormat", "5", [&] { return cs.FrameGrabberRGBFormat; }, 5},
      {"Shot", "PictrueSize", "301", [&] { return cs.FrameCaptureZoomSize; }, 100},
      {"Shot", "PictrueSize", "0", [&] { return cs.FrameCaptureZoomSize; }, 0},
      {"Shot", "PictrueSize", "300", [&] { return cs.FrameCaptureZoomSize; }, 300},
      {"Shot", "ShotImageType", "0", [&] { return int32_t(g.ShotImageType); }, 0},
      {"Shot", "ShotImageType", "7", [&] { return int32_t(g.ShotImageType); }, 1},
      {"Shot", "ShotImageType", "yes", [&] { return int32_t(g.ShotImageType); }, 1},
      {"Overlay", "TextAlign", "3", [&] { return cs.TextOverlay_Align; }, 0},
      {"Overlay", "TextAlign", "2", [&] { return cs.TextOverlay_Align; }, 2},
      {"Effect", "Rotation", "8", [&] { return cs.VideoProcessing_Rotation; }, 0},
      {"Effect", "Rotation", "7", [&] { return cs.VideoProcessing_Rotation; }, 7},
      {"Effect", "Deinterlacing", "3", [&] { return cs.VideoProcessing_Deinterlacing; }, 0},
      {"Effect", "Brightness", "129", [&] { return cs.VideoProcessing_Brightness; }, 0},
      {"Effect", "Brightness", "-128", [&] { return cs.VideoProcessing_Brightness; }, -128},
      {"Effect", "Contrast", "-129", [&] { return cs.VideoProcessing_Contrast; }, 0},
      {"Effect", "Saturation", "65", [&] { return cs.VideoProcessing_Saturation; }, 0},
      {"Effect", "Saturation", "-64", [&] { return cs.VideoProcessing_Saturation; }, -64},
      {"Effect", "Hue", "-181", [&] { return cs.VideoProcessing_Hue; }, 0},
      {"Effect", "Hue", "180", [&] { return cs.VideoProcessing_Hue; }, 180},
      // Keys without a check pass any value on.
      {"ASF", "AudioChannel", "3", [&] { return cs.ASFAudioChannels; }, 3},
      // The sound level is checked against what the capture takes.
      {"Capture", "AudioInputLevel", "99999", [&] { return cs.AudioInputLevel; }, 32768},
      // Not a number: the key's default.
      {"Device", "TVChannel", "abc", [&] { return cs.TVChannel; }, 0},
      {"Capture", "Sensitivity", "high", [&] { return g.Sensitivity; }, 9},
      {"Capture", "MinFreeSpace", "$20", [&] { return g.MinFreeSpace; }, 32},
  };
  for (const auto& c : cases) {
    // Both records go back to defaults for each row. Otherwise a row could pass on a value left by
    // the row before it, for example the TVInputType of 1 that precedes the row expecting 0.
    SetDefaultSettings(g);
    cs = TCaptureSettings{};
    WriteIni(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
    Load();
    EXPECT_EQ(c.actual(), c.expected) << c.section << "/" << c.key << "=" << c.value;
  }
}

// A value that cannot be used reads as its key's default and is named;
// a usable one, and an empty album (the Default album at start-up), is not.
TEST_F(SettingsTest, UnusableValuesFallBackAndAreNamedOnce) {
  // A value can fall back without being reported, so "expected" and "named" are separate.
  // CodecType=2 reads as 0 and is not named, while CodecType=ASF also reads as 0 but is named. An
  // empty FrameRate is not named, yet an empty StoragePath or AlarmVideoSavePath is.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    std::function<std::string()> actual;
    std::string expected;
    bool named;
  } cases[] = {
      {"General", "StoragePath", "VorixVideoCapture/", [&] { return g.StoragePath; }, exe_, true},
      {"General", "StoragePath", "", [&] { return g.StoragePath; }, exe_, true},
      {"General", "StoragePath", "/data/video", [&] { return g.StoragePath + " " + g.DVDefaultPath; },
       "/data/video/ /data/video/DV/Default/", false},
      {"General", "DV_Path", "albums/mine/", [&] { return g.DV_Path; }, exe_ + "DV/Default/", true},
      {"General", "DV_Path", "", [&] { return g.DV_Path; }, "", false},
      {"General", "OD_Path", "/media/odd\x7fname/", [&] { return g.OD_Path; }, exe_ + "OtherDevices/Default/", true},
      {"General", "Language", "../klingon.ini", [] { return LanguageFileName; }, "english.ini", true},
      {"General", "Language", "klingon.ini", [] { return LanguageFileName; }, "klingon.ini", false},
      {"General", "Language", "english.ini", [] { return LanguageFileName; }, "english.ini", false},
      {"Device", "FrameRate", "fast", [&] { return rtl::FloatToStr(cs.FrameRate); }, "29.97", true},
      {"Device", "FrameRate", "", [&] { return rtl::FloatToStr(cs.FrameRate); }, "29.97", false},
      {"Device", "TVChannel", "abc", [&] { return std::to_string(cs.TVChannel); }, "0", true},
      {"Device", "TVInputType", "5", [&] { return std::to_string(cs.TVInputType); }, "0", true},
      {"Codec", "CodecType", "2", [&] { return std::to_string(cs.RecordingMethod); }, "0", false},
      {"Codec", "CodecType", "ASF", [&] { return std::to_string(cs.RecordingMethod); }, "0", true},
      {"Shot", "ShotImageType", "yes", [&] { return std::to_string(g.ShotImageType); }, "1", true},
      {"Shot", "BurstCount", "0x10", [&] { return std::to_string(cs.BurstCount); }, "16", false},
      {"Capture", "AlarmVideoSavePath", "videos/", [&] { return g.AlarmVideoSavePath; }, exe_ + "AlarmVideos/", true},
      {"Capture", "AlarmVideoSavePath", "", [&] { return g.AlarmVideoSavePath; }, exe_ + "AlarmVideos/", true},
  };
  for (const auto& c : cases) {
    SetDefaultSettings(g);
    cs = TCaptureSettings{};
    // The language name is a global outside g and cs, so resetting those two leaves it alone.
    // Without this line the name loaded for "klingon.ini" would still be set when the next row
    // starts.
    LanguageFileName = "english.ini";
    // The key is written twice on purpose. The first line has to decide the value, and the second
    // must not lead to a second report of the same key.
    WriteIni(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n" + c.key + "=ignored\n");
    std::vector<String> reset;
    LoadSettings(static_cast<TGlobalVarsFields&>(g), cs, &reset);
    const std::string where = std::string(c.section) + "/" + c.key + "=" + c.value;
    EXPECT_EQ(c.actual(), c.expected) << where;
    // The report has the form "[Section] Key". Comparing the whole list checks that a refused
    // value is named once and also that no other key of this nearly empty file is reported for
    // being missing.
    const std::vector<String> named =
        c.named ? std::vector<String>{std::string("[") + c.section + "] " + c.key} : std::vector<String>{};
    EXPECT_EQ(reset, named) << where;
  }
}

// The damaged lines of a file go with the next save, which a strict reader
// then takes whole; comments and keys of others stay, and a repeated
// section joins its first header, so a second save writes the same file.
TEST_F(SettingsTest, SavingDropsDamagedLines) {
  // Each odd line has its own expected result. "storagepath" repeats a key in other letter case
  // and goes. "[mine]" and " [Mine] trailing]" both join "[Mine]", so y=2 and w=4 move there while
  // x=3 loses to x=1. "[Odd=1" counts as a header although its bracket is never closed, and is
  // saved as "[Odd=1]".
  WriteIni("Orphan=before any section\n[General]\n; a comment\nStoragePath=" + exe_ +
           "\nnot a key at all\nstoragepath=/second/\nBad\x01Line=1\n[Mine]\nx=1\n"
           "[ASF]\nVideoWidth=640\n[mine]\ny=2\nx=3\n[ASF]\nFixFrameRate=1\n[Odd=1\nz=1\n [Mine] trailing]\nw=4\n");
  Load();
  Save();
  const std::string text = FileText();
  EXPECT_EQ(text.find("Orphan"), std::string::npos) << text;
  EXPECT_EQ(text.find("not a key"), std::string::npos) << text;
  EXPECT_EQ(text.find("/second/"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bad"), std::string::npos) << text;
  EXPECT_NE(text.find("; a comment"), std::string::npos) << text;
  EXPECT_NE(text.find("[Mine]\nx=1\ny=2\nw=4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Odd=1]\nz=1\n"), std::string::npos) << "a header as the reader takes it: " << text;
  EXPECT_EQ(text.find("[mine]"), std::string::npos) << text;
  EXPECT_EQ(text.find("x=3"), std::string::npos) << text;
  // The first and the last place found are the same, so the header stands once: the two [ASF]
  // blocks were merged.
  EXPECT_EQ(text.find("[ASF]"), text.rfind("[ASF]")) << text;
  // The cleaned text is loaded and saved once more. If the save still moved or dropped something,
  // the file would change from one run to the next and the comparison below would fail.
  Load();
  Save();
  EXPECT_EQ(FileText(), text) << "a second save changes nothing";
  // With strict=True, configparser raises an error on a repeated section or key, and a line before
  // the first header is an error as well. The exit status therefore tells whether the cleaned file
  // is plain INI. Setting optionxform to str keeps the letter case of the keys, which would
  // otherwise be lowered.
  const std::string script = R"PY(
import configparser, sys
p = configparser.ConfigParser(interpolation=None, strict=True)
p.optionxform = str
p.read(sys.argv[1], encoding='utf-8')
print(p['General']['StoragePath'])
)PY";
  int status = -1;
  const std::string out = rtltest::RunPython(script, {IniPath()}, &status);
  ASSERT_EQ(status, 0) << out;
  // The line break at the end comes from Python's print, not from the stored value.
  EXPECT_EQ(out, exe_ + "\n");
}

TEST_F(SettingsTest, ReadDefaultsOfMissingKeys) {
  // The level is given in two sections to show which one wins: [Capture] is read after [Device],
  // so 2000 replaces 1000.
  WriteIni("[Shot]\nShotImageType=0\n[Device]\nAudioLevel=1000\n[Capture]\nAudioInputLevel=2000\n");
  g.AlarmLine = 444;  // the alarm keys default to what the record holds
  Load();
  // The file has no interval at all, yet the result is 30 and not the 60 that the record held,
  // because this key has a default of its own on reading. AlarmLine below behaves the other way
  // and keeps the record's 444.
  EXPECT_EQ(g.AutoShotFrameInterval, 30) << "the second read of the interval decides";
  EXPECT_EQ(cs.AudioInputLevel, 2000) << "[Capture] decides over [Device]";
  EXPECT_EQ(g.AlarmLine, 444);
  EXPECT_EQ(g.StoragePath, exe_) << "no StoragePath: the program's folder";
  EXPECT_EQ(g.DVRootPath, exe_ + "DV/");
  EXPECT_EQ(g.DV_Path, exe_ + "DV/Default/") << "a missing album key gives the Default album";
  EXPECT_EQ(g.SkinPath, exe_ + "skin/");
  EXPECT_EQ(LanguageFileName, "english.ini");
  EXPECT_EQ(CurrentLanguagePath, exe_ + "Lang/english.ini");

  // Now only the [Device] key is present. The missing [Capture] key does not keep the 1000 just
  // read, nor the 2000 left in cs by the load above: it sets 32768. The [Device] value thus has no
  // lasting effect.
  WriteIni("[Device]\nAudioLevel=1000\n");
  Load();
  EXPECT_EQ(cs.AudioInputLevel, 32768) << "a missing [Capture] level gives its own default";
}

TEST_F(SettingsTest, FirstRunNamesTheDefaultLanguageAsCurrent) {
  // No settings file: the Language menu is built on the path of the texts
  // shown, the English ones, so their item shows ticked.
  CurrentLanguagePath.clear();
  SetDefaultSettings(g);
  // Makes sure the load below takes the path for a missing file, which writes the settings instead
  // of reading them and still has to set the current language path.
  ASSERT_FALSE(rtl::FileExists(IniPath()));
  Load();
  EXPECT_EQ(CurrentLanguagePath, exe_ + "Lang/english.ini");
  EXPECT_EQ(CurrentLanguagePath, g.LanguageFile);
}

TEST_F(SettingsTest, ValuesReadWithTheirSideEffects) {
  WriteIni(
      "[General]\nLanguage=deutsch.ini\n"
      "[Shot]\nShotFrame=\n"
      "[Capture]\nEnableOverlay=1\nEnableAudioRendering=1\n");
  // The flag is on by default, so it is switched off first. Only then does the check at the end
  // prove that reading EnableAudioRendering=1 set it, along with AudioDeviceRendering.
  cs.MuteAudioRendering = false;
  Load();
  EXPECT_EQ(LanguageFileName, "deutsch.ini");
  EXPECT_EQ(g.LanguageFile, exe_ + "Lang/deutsch.ini");
  EXPECT_EQ(CurrentLanguagePath, g.LanguageFile);
  EXPECT_EQ(cs.AutoFilePrefix, "") << "a key present but empty reads as empty";
  EXPECT_TRUE(g.EnableOverlay);
  EXPECT_TRUE(cs.TextOverlay_Enabled) << "the overlay switch also goes to the text overlay";
  EXPECT_TRUE(cs.AudioDeviceRendering);
  EXPECT_TRUE(cs.MuteAudioRendering);
}

// ---------------------------------------------------------------- mends

TEST_F(SettingsTest, MultiLineValuesStayOnOneLineAndReadBackWhole) {
  // The text holds what would be a setting, a section header and a folder if its line breaks
  // reached the file as they are. It also has a "#13" meant literally and blanks at the end, which
  // a reader would trim if they were not coded.
  const String body = "Alarm!\r\nbSendEmail=1\r\n[General]\nStoragePath=/tmp/evil/\n#13 literal\r\n  ";
  g.Mail.body = body;
  g.bSendEmail = false;
  // Control characters at the ends are trimmed by every INI reader unless
  // they are coded.
  cs.TextOverlay_String =
      "\x1b"
      "Cam\nbody=overwritten\x01";
  Save();

  std::stringstream lines(FileText());
  int headers = 0;
  // The comparison gives 0 or 1, which is added to the count. The expected 8 is the number of
  // sections in a file written from the defaults; a header taken from the mail body would make it
  // 9.
  for (std::string line; std::getline(lines, line);) headers += !line.empty() && line[0] == '[';
  EXPECT_EQ(headers, 8) << "no section header came from a value";
  auto keys = KeyLines();
  // One occurrence is the setting itself. A second would mean that a line of the mail body had
  // become a key of its own.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "bSendEmail"), 1);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "StoragePath"), 1);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "body"), 1);

  TGlobalVars h;
  SetDefaultSettings(h);
  TCaptureSettings ds;
  LoadSettings(static_cast<TGlobalVarsFields&>(h), ds);
  EXPECT_EQ(h.Mail.body, body);
  EXPECT_FALSE(h.bSendEmail);
  EXPECT_EQ(h.StoragePath, g.StoragePath);
  EXPECT_EQ(ds.TextOverlay_String, cs.TextOverlay_String);

  // Other texts cannot break their line either.
  g.Mail.subject = "one\r\nbSendEmail=1";
  Save();
  // The list was taken before this save, so it has to be read again to describe the new file.
  keys = KeyLines();
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "bSendEmail"), 1);
}

TEST_F(SettingsTest, TextsPastTheBoundFailClearlyInsteadOfBeingCut) {
  // Saving refuses the whole file and says why; the file stays as it was.
  Save();
  const std::string before = FileText();
  // One byte more than the limit, the smallest length that has to be refused.
  g.Mail.body = std::string(rtl::kMaxIniValueLength + 1, 'b');
  String reason;
  EXPECT_FALSE(SaveSettings(static_cast<const TGlobalVarsFields&>(g), cs, &reason));
  EXPECT_NE(reason.find("[Capture] body"), String::npos) << reason;
  EXPECT_EQ(FileText(), before);

  // Reading one such value keeps the default and names the key; the
  // others are read.
  WriteIni("[Capture]\nbody=" + std::string(rtl::kMaxIniValueLength + 1, 'b') + "\nSMTPHost=mail.example.org\n");
  SetDefaultSettings(g);
  // Kept from the fresh defaults, so the check compares with whatever the default body is and does
  // not repeat its text.
  const String english = g.Mail.body;
  std::vector<String> reset;
  LoadSettings(static_cast<TGlobalVarsFields&>(g), cs, &reset);
  EXPECT_EQ(g.Mail.body, english);
  EXPECT_EQ(g.Mail.SMTPHost, "mail.example.org");
  EXPECT_EQ(reset, std::vector<String>{"[Capture] body"});
}

// The rows show the coding. A control character becomes "#" and two decimal digits, so a line feed
// is "#10" and a tab "#09". A blank or a double quote is coded only at the ends of the text. A "#"
// that could be taken for the start of a code becomes "#35": "#13" is stored as "#3513", which
// decodes to "#" followed by a plain "13".
TEST(SettingsLineCoding, EncodeAndDecode) {
  struct Case {
    const char* value;
    const char* file;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\r\nb", "a#13#10b"},
      {"#1 and #13", "#351 and #3513"},
      {" both ends ", "#32both ends#32"},
      {"\"quoted\"", "#34quoted#34"},
      {"tab\there", "tab#09here"},
      {"\x1b"
       "escaped\x1f",
       "#27escaped#31"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Both directions are checked for each row, so a form that is written but not understood on
    // reading, or the reverse, is found here without a settings file.
    EXPECT_EQ(EncodeLines(c.value), c.file) << c.value;
    EXPECT_EQ(DecodeLines(c.file), c.value) << c.file;
  }
  // Text written by hand keeps a "#" that codes nothing, and a hex code of
  // a byte the writer never codes so.
  EXPECT_EQ(DecodeLines("Room #5, #AB, #"), "Room #5, #AB, #");
  EXPECT_EQ(DecodeLines("Room #x41, #x7f, #x0A, #x"), "Room #x41, #x7f, #x0A, #x");
  // Any control character is coded, so no saved line looks damaged; DEL,
  // past two digits, in hex, and so is a byte of no UTF-8 character.
  const std::string controls(
      "a\0b\x7f"
      "c\x01",
      6);
  // The text has six bytes, and its length is given because a NUL would otherwise end it. DEL is
  // 127 and needs three decimal digits, hence the form "#x7F". That code takes exactly two hex
  // digits, so the "c" after it stays a letter although it is a hex digit too.
  EXPECT_EQ(EncodeLines(controls), "a#00b#x7Fc#01");
  EXPECT_EQ(DecodeLines("a#00b#x7Fc#01"), controls);
  // These rows cover bytes that are not valid UTF-8. Each such byte is coded by itself: the three
  // bytes of the surrogate give three codes, while the euro sign, a valid three-byte character, is
  // left alone.
  struct Case2 {
    std::string value, file;
  } more[] = {
      // A blank after a DEL at the start is still at the start of the line.
      {"\x7f padded", "#x7F padded"},
      {"padded \x7f", "padded #x7F"},
      {"caf\xE9 \xC3", "caf#xE9 #xC3"},
      {"\xED\xA0\x80", "#xED#xA0#x80"},                    // a surrogate is no UTF-8 character
      {"\xE2\x82\xAC \xC2\x85", "\xE2\x82\xAC \xC2\x85"},  // the euro sign and NEL stay as they are
      {"#x7F and #xFF", "#35x7F and #35xFF"},
  };
  for (const auto& c : more) {
    EXPECT_EQ(EncodeLines(c.value), c.file) << c.value;
    EXPECT_EQ(DecodeLines(c.file), c.value) << c.file;
  }
}

// The values a user may give any text setting (pasted, a file or folder
// name from the disk, a hand-edited file) against each kind of text row:
// saved, loaded, saved again and loaded, each value is itself every time
// and the two saves write the same bytes, in the UTF-8 code page and in
// Windows-1252.
TEST_F(SettingsTest, HostileTextsReadBackAsSavedAndTheSecondSaveWritesTheSameFile) {
  std::string everyControl;
  // Starts at 1 because NUL has a row of its own below, where its length must be given. The result
  // holds the codes 1 to 31 followed by DEL, 32 characters in all.
  for (int ch = 1; ch < 0x20; ++ch) everyControl += static_cast<char>(ch);
  everyControl += "\x7F";
  // The list mixes texts that need coding with texts that merely look coded or quoted, such as
  // "#13" and "'#x7F'". Those are the ones a reader could decode by mistake. The last value would
  // switch mail on if it escaped from its line.
  const std::vector<std::string> values = {
      "\x7F padded",
      " padded ",
      "\t tabbed\t",
      "\x01\x02secret\x7F",
      "a\r\nb\nc\rd\r\n",
      everyControl,
      "x" + everyControl + "x",
      std::string("nul\0inside", 10),
      "#13 #35 #x7F #xFF #x41 # ## #3 #1",
      "'single'",
      "\"double\"",
      "'#x7F'",
      "'a#13b'",
      "\"",
      "'",
      "\" '",
      "\xC2\x85next line\xC2\x9F",
      "caf\xE9",
      "\x80",
      "\xC3",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xEF\xBF\xBD",
      "ok \xE2\x82\xAC bad \xE2\x82",
      " \x81\x8D\x8F\x90\x9D ",
      "",
      "#",
      "=[Capture]\nbSendEmail=1",
  };
  // "of" returns a reference into the records it is given, so the same row writes the value into g
  // and cs and later reads it from h and ds. "folder" marks settings that take an absolute path
  // instead of any text.
  struct Field {
    const char* name;
    std::function<String&(TGlobalVars&, TCaptureSettings&)> of;
    bool folder;
  };
  const std::vector<Field> fields = {
      {"body", [](TGlobalVars& v, TCaptureSettings&) -> String& { return v.Mail.body; }, false},
      {"OverlayText", [](TGlobalVars&, TCaptureSettings& s) -> String& { return s.TextOverlay_String; }, false},
      {"subject", [](TGlobalVars& v, TCaptureSettings&) -> String& { return v.Mail.subject; }, false},
      {"Pasword", [](TGlobalVars& v, TCaptureSettings&) -> String& { return v.Mail.Pasword; }, false},
      {"ODVideoDeviceName", [](TGlobalVars& v, TCaptureSettings&) -> String& { return v.ODVideoDeviceName; }, false},
      {"ShotFrame", [](TGlobalVars&, TCaptureSettings& s) -> String& { return s.AutoFilePrefix; }, false},
      {"RunProgramExeFullFileName",
       [](TGlobalVars& v, TCaptureSettings&) -> String& { return v.RunProgramExeFullFileName; }, false},
      {"AlarmPictureSavePath", [](TGlobalVars& v, TCaptureSettings&) -> String& { return v.AlarmPictureSavePath; },
       true},
      {"DV_Path", [](TGlobalVars& v, TCaptureSettings&) -> String& { return v.DV_Path; }, true},
  };
  for (const uint32_t codePage : {rtl::CP_UTF8, rtl::CP_WINDOWS_1252}) {
    // The code page belongs to the whole process. The loop uses only EXPECT checks, which do not
    // leave the test, so the line after the loops is reached and puts UTF-8 back for later tests.
    rtl::SetAnsiCodePage(codePage);
    for (const std::string& value : values) {
      SCOPED_TRACE("code page " + std::to_string(codePage) + ", value \"" + value + "\"");
      SetDefaultSettings(g);
      cs = TCaptureSettings{};
      // Starts each value without a file. A save keeps foreign and comment lines of the file it
      // replaces, so leftovers from the previous value could otherwise end up in the bytes
      // compared.
      std::remove(IniPath().c_str());
      // A folder is an absolute path that holds no NUL, and ends with "/".
      const std::string folder = "/media/" + rtl::ReplaceStr(value, std::string(1, '\0'), "") + "/";
      // The same value goes into the nine settings at once, so a text that breaks out of one line
      // could also damage a neighbour, and the checks below would see it.
      for (const Field& f : fields) f.of(g, cs) = f.folder ? folder : value;
      Save();
      const std::string first = FileText();
      TGlobalVars h;
      TCaptureSettings ds;
      // The first round reads what was saved from g; the second reads what was saved from the
      // loaded copy. A coding that grows or loses a character each time passes a single load, but
      // not the repeated byte comparison.
      for (int round = 0; round < 2; ++round) {
        SetDefaultSettings(h);
        ds = TCaptureSettings{};
        std::vector<String> reset;
        LoadSettings(static_cast<TGlobalVarsFields&>(h), ds, &reset);
        // The message after the check is evaluated only if the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(reset.empty()) << "round " << round << ": " << reset.front();
        for (const Field& f : fields) EXPECT_EQ(f.of(h, ds), f.of(g, cs)) << f.name << ", round " << round;
        // One of the values contains a line "bSendEmail=1". The flag is off by default, so finding
        // it on would mean that part of a text was read as a setting.
        EXPECT_FALSE(h.bSendEmail);
        SaveSettings(static_cast<const TGlobalVarsFields&>(h), ds);
        EXPECT_EQ(FileText(), first) << "round " << round;
      }
      EXPECT_TRUE(rtl::IsValidUtf8(first)) << "no line of the file reads as Windows-1252";
    }
  }
  rtl::SetAnsiCodePage(rtl::CP_UTF8);
}

// What the last version of the program wrote reads as it read then: its
// values (and values written by hand in its forms) are not taken for the
// coded forms, and a value that needs no code is written back with the
// same bytes.
TEST_F(SettingsTest, FilesOfTheLastVersionReadAsBefore) {
  // "writtenBack" says whether the saved file holds the very same line. It is false for "body=Room
  // #5, ..." because the "#" before the 5 is now written as "#35", although the value read is the
  // same. For SMTPHost and the folders a code counts only inside single quotes: #x7F stays four
  // characters, while '#x7F' is the DEL byte.
  struct Case {
    std::string line;  // in [Capture]
    std::function<String()> actual;
    std::string expected;
    bool writtenBack;    // saved with the same bytes
    bool named = false;  // unusable as before, and named
  } cases[] = {
      // What it wrote for a body of DEL and " padded": now read the same.
      {"body= padded", [&] { return g.Mail.body; }, "padded", false},
      {"body=#351 and #3513", [&] { return g.Mail.body; }, "#1 and #13", true},
      {"body=#32both ends#32", [&] { return g.Mail.body; }, " both ends ", true},
      {"body=#34quoted#34", [&] { return g.Mail.body; }, "\"quoted\"", true},
      {"body=Room #5, #AB, #x41, #x7f", [&] { return g.Mail.body; }, "Room #5, #AB, #x41, #x7f", false},
      {"body=\"quoted\"", [&] { return g.Mail.body; }, "quoted", false},
      {"subject=\"  padded  \"", [&] { return g.Mail.subject; }, "  padded  ", true},
      {"subject=\" #13, #35 and #x7F \"", [&] { return g.Mail.subject; }, " #13, #35 and #x7F ", true},
      {"Pasword=\" p=a;s#s \"\"", [&] { return g.Mail.Pasword; }, " p=a;s#s \"", true},
      {"FTPPassword=\"'quoted'\"", [&] { return g.Ftp.FTPPassword; }, "'quoted'", true},
      {"subject=\"\"quoted\"\"", [&] { return g.Mail.subject; }, "\"quoted\"", true},
      // A tab is coded now, as in the body, so a folder may hold one.
      {"subject=a\tb", [&] { return g.Mail.subject; }, "a\tb", false},
      {"subject=\"\tlead\"", [&] { return g.Mail.subject; }, "\tlead", false},
      {"AlarmPictureSavePath=/media/a\tb/", [&] { return g.AlarmPictureSavePath; }, exe_ + "AlarmImags/", false, true},
      {"SMTPHost=mail#13.example", [&] { return g.Mail.SMTPHost; }, "mail#13.example", true},
      {"SMTPHost=#x7F", [&] { return g.Mail.SMTPHost; }, "#x7F", true},
      {"SMTPHost='#x7F'", [&] { return g.Mail.SMTPHost; }, "\x7F", true},  // the coded form
      {"SMTPHost=Caf\xC3\xA9", [&] { return g.Mail.SMTPHost; }, "Caf\xC3\xA9", true},
      {"AlarmPictureSavePath=/media/a#10b/", [&] { return g.AlarmPictureSavePath; }, "/media/a#10b/", true},
      {"AlarmPictureSavePath='/media/a#10b/'", [&] { return g.AlarmPictureSavePath; }, "/media/a\nb/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetDefaultSettings(g);
    cs = TCaptureSettings{};
    WriteIni("[Capture]\n" + c.line + "\n");
    std::vector<String> reset;
    LoadSettings(static_cast<TGlobalVarsFields&>(g), cs, &reset);
    EXPECT_EQ(c.actual(), c.expected);
    // The only row marked as named is a folder with a raw tab in it, so its key can be spelled out
    // here. For the other rows the list has to be empty.
    EXPECT_EQ(reset, c.named ? std::vector<String>{"[Capture] AlarmPictureSavePath"} : std::vector<String>{});
    Save();
    // The line is searched with a line break on both sides, so a longer line that merely contains
    // it does not count. The two sides are compared as booleans, so an unexpected match fails just
    // as a missing one does.
    EXPECT_EQ(FileText().find("\n" + c.line + "\n") != std::string::npos, c.writtenBack) << FileText();
  }
}

// Control characters read from a damaged file are saved in a form the next
// load reads back, so the settings keep their place and value: a second
// save writes the same file.
TEST_F(SettingsTest, ControlCharactersInValuesSurviveTwoSaves) {
  // The length 65 is given because the text has a NUL inside the body line, and a plain C string
  // would end there. The line after it, with control characters inside quotes, has to be read as
  // well.
  WriteIni(std::string("[Capture]\nbody=Motion\0at door\nPasword=\"\x01\x02secret\x7f\"\nSensitivity=40\n", 65));
  Load();
  EXPECT_EQ(g.Mail.body, std::string("Motion\0at door", 14));
  Save();
  const std::string first = FileText();
  // Loads the file just saved, so the values checked next come from the coded form and no longer
  // from the raw bytes written above.
  Load();
  EXPECT_EQ(g.Mail.body, std::string("Motion\0at door", 14));
  EXPECT_EQ(g.Mail.Pasword, "\x01\x02secret\x7f") << "read from the damaged line, and kept";
  Save();
  EXPECT_EQ(FileText(), first);
}

TEST_F(SettingsTest, ValueThatFailsToLoadIsSkippedAndReadingGoesOn) {
  const String bmp = root_ + "/overlay.bmp";
  // The content starts with the "BM" mark of a bitmap but has no valid header after it, so the
  // file exists and the failure comes from loading the picture, not from a missing file.
  apptest::WriteFile(bmp, "BM this is not a bitmap at all");
  WriteIni("[Overlay]\nBitmapFileName=" + bmp +
           "\nBitmapOverlaySize=55\n[Effect]\nHue=10\n[Capture]\nSMTPHost=mail.example.org\nbFTPUpload=1\n");
  Load();
  EXPECT_EQ(g.OverlayBitmap, nullptr);
  EXPECT_EQ(g.BitmapFileName, bmp) << "the name stays for the user to see";
  // This key and the ones in later sections follow the failed picture in the file. Their values
  // prove that the failure ended that one step and not the whole load.
  EXPECT_EQ(g.BitmapOverlaySize, 55);
  EXPECT_EQ(cs.VideoProcessing_Hue, 10);
  EXPECT_EQ(g.Mail.SMTPHost, "mail.example.org");
  EXPECT_TRUE(g.bFTPUpload);
}

TEST_F(SettingsTest, OverlayPictureLoadsWhenItExists) {
  const String bmp = root_ + "/logo.bmp";
  // Makes a real bitmap with ImageMagick's convert command, which has to be installed. ASSERT ends
  // the test here if the command fails, as the checks below depend on the file. The size differs
  // in width and height so that swapping them would be noticed.
  ASSERT_EQ(std::system(("convert -size 6x4 xc:red bmp3:" + bmp).c_str()), 0);
  WriteIni("[Overlay]\nBitmapFileName=" + bmp + "\n");
  Load();
  ASSERT_NE(g.OverlayBitmap, nullptr);
  EXPECT_EQ(g.OverlayBitmap->Width(), 6);
  EXPECT_EQ(g.OverlayBitmap->Height(), 4);

  // The picture from the load above is still held by g. Naming a file that does not exist has to
  // clear it, not leave the old picture in place.
  WriteIni("[Overlay]\nBitmapFileName=" + root_ + "/gone.bmp\n");
  Load();
  EXPECT_EQ(g.OverlayBitmap, nullptr);
}

// A hand-edited file cannot make the alarm burst, retry or queue without
// end: a number outside what the settings windows accept reads as the
// key's default and is named, so the user is told, like any other value
// that could not be read; one within range reads as written, unnamed.
TEST_F(SettingsTest, OutOfRangeAlarmAndBurstNumbersGoBackToTheirDefaultsAndAreNamed) {
  // An empty optional stands for "reads as the default and is named", so the table needs no copy
  // of the default values. A row with a number means that the value is accepted as written and not
  // reported.
  constexpr std::optional<int32_t> kDefault;
  struct IntCase {
    const char* section;
    const char* key;
    const char* value;
    std::function<int32_t()> actual;
    std::optional<int32_t> expected;  // none: the key's default, named
  } ints[] = {
      {"Shot", "BurstCount", "2147483647", [&] { return cs.BurstCount; }, kDefault},
      {"Shot", "BurstCount", "-9", [&] { return cs.BurstCount; }, kDefault},
      {"Shot", "BurstCount", "0", [&] { return cs.BurstCount; }, kDefault},
      {"Shot", "BurstCount", "5", [&] { return cs.BurstCount; }, 5},
      {"Shot", "BurstCount", "1000", [&] { return cs.BurstCount; }, kMaxBurstCount},
      {"Capture", "AlarmLine", "5000", [&] { return g.AlarmLine; }, kDefault},
      {"Capture", "AlarmLine", "-5000", [&] { return g.AlarmLine; }, kDefault},
      {"Capture", "AlarmLine", "-1", [&] { return g.AlarmLine; }, kDefault},
      {"Capture", "AlarmLine", "0", [&] { return g.AlarmLine; }, 0},
      {"Capture", "AlarmLine", "1000", [&] { return g.AlarmLine; }, 1000},
      {"Capture", "AlarmLine", "75", [&] { return g.AlarmLine; }, 75},
      {"Capture", "Sensitivity", "0", [&] { return g.Sensitivity; }, kDefault},
      {"Capture", "Sensitivity", "12", [&] { return g.Sensitivity; }, kDefault},
      {"Capture", "Sensitivity", "3", [&] { return g.Sensitivity; }, 3},
      {"Capture", "AlarmPictureSaveFormat", "7", [&] { return g.AlarmPictureSaveFormat; }, kDefault},
      {"Capture", "SMTPPort", "0", [&] { return g.Mail.SMTPPort; }, kDefault},
      {"Capture", "SMTPPort", "70000", [&] { return g.Mail.SMTPPort; }, kDefault},
      {"Capture", "FTPPort", "-21", [&] { return g.Ftp.FTPPort; }, kDefault},
      {"Capture", "EmaiSendsAlternation", "0", [&] { return g.EmaiSendsAlternation; }, kDefault},
      {"Capture", "EmaiSendsAlternation", "2147483647", [&] { return g.EmaiSendsAlternation; }, kDefault},
      {"Capture", "EmailSendPictureNum", "2147483647", [&] { return g.EmailSendPictureNum; }, kDefault},
      {"Capture", "EmailSendPictureNum", "0", [&] { return g.EmailSendPictureNum; }, kDefault},
      {"Capture", "NoMotionDetectionDelayStopTime", "-5", [&] { return g.NoMotionDetectionDelayStopTime; }, kDefault},
      {"Capture", "MinFreeSpace", "-100", [&] { return g.MinFreeSpace; }, kDefault},
      {"Capture", "MinFreeSpace", "2000000000", [&] { return g.MinFreeSpace; }, 2000000000},
      // The sound input's level and balance, as the capture takes them.
      {"Capture", "AudioInputLevel", "999999", [&] { return cs.AudioInputLevel; }, kDefault},
      {"Capture", "AudioInputLevel", "65536", [&] { return cs.AudioInputLevel; }, kDefault},
      {"Capture", "AudioInputLevel", "-1", [&] { return cs.AudioInputLevel; }, kDefault},
      {"Capture", "AudioInputLevel", "65535", [&] { return cs.AudioInputLevel; }, 65535},
      {"Capture", "AudioInputLevel", "0", [&] { return cs.AudioInputLevel; }, 0},
      {"Capture", "AudioInputBalance", "32768", [&] { return cs.AudioInputBalance; }, kDefault},
      {"Capture", "AudioInputBalance", "-32769", [&] { return cs.AudioInputBalance; }, kDefault},
      {"Capture", "AudioInputBalance", "-32768", [&] { return cs.AudioInputBalance; }, -32768},
      {"Capture", "AudioInputBalance", "32767", [&] { return cs.AudioInputBalance; }, 32767},
      // The [Capture] keys read later decide the value; these are named.
      {"Device", "AudioLevel", "999999", [&] { return cs.AudioInputLevel; }, kDefault},
      {"Device", "AudioBalance", "-40000", [&] { return cs.AudioInputBalance; }, kDefault},
  };
  for (const auto& c : ints) {
    SetDefaultSettings(g);
    cs = TCaptureSettings{};
    // Taken through the same function right after the reset and before the load. The row then
    // compares with the true default of its field.
    const int32_t def = c.actual();
    WriteIni(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
    std::vector<String> reset;
    LoadSettings(static_cast<TGlobalVarsFields&>(g), cs, &reset);
    const std::string where = std::string(c.section) + "/" + c.key + "=" + c.value;
    EXPECT_EQ(c.actual(), c.expected.value_or(def)) << where;
    // A value counts as refused exactly when the row gives no expected number, so one column
    // decides both the value and the report.
    const std::vector<String> named =
        c.expected ? std::vector<String>{} : std::vector<String>{std::string("[") + c.section + "] " + c.key};
    EXPECT_EQ(reset, named) << where;
  }
  // A pointer to a member is enough here, as each of these numbers is a field of g itself; the
  // integer rows need functions because their fields lie in several different objects.
  struct RealCase {
    const char* key;
    const char* value;
    double TGlobalVarsFields::*field;
    std::optional<double> expected;
  } reals[] = {
      {"AlarmDelay", "-2", &TGlobalVarsFields::AlarmDelay, std::nullopt},
      {"AlarmDelay", "1e300", &TGlobalVarsFields::AlarmDelay, std::nullopt},
      {"AlarmDelay", "nan", &TGlobalVarsFields::AlarmDelay, std::nullopt},
      {"AlarmDelay", "0.5", &TGlobalVarsFields::AlarmDelay, 0.5},
      {"AlarmDelay", "3600", &TGlobalVarsFields::AlarmDelay, 3600},
      {"AlternationSavePicureTime", "0", &TGlobalVarsFields::AlternationSavePicureTime, std::nullopt},
      {"AlternationSavePicureTime", "0.001", &TGlobalVarsFields::AlternationSavePicureTime, std::nullopt},
      {"AlternationSavePicureTime", "1e9", &TGlobalVarsFields::AlternationSavePicureTime, std::nullopt},
      {"AlternationSavePicureTime", "2.5", &TGlobalVarsFields::AlternationSavePicureTime, 2.5},
      {"FTPIntervalUploadTime", "0", &TGlobalVarsFields::FTPIntervalUploadTime, std::nullopt},
      {"FTPIntervalUploadTime", "-1e9", &TGlobalVarsFields::FTPIntervalUploadTime, std::nullopt},
  };
  for (const auto& c : reals) {
    SetDefaultSettings(g);
    const double def = g.*c.field;
    WriteIni(std::string("[Capture]\n") + c.key + "=" + c.value + "\n");
    std::vector<String> reset;
    LoadSettings(static_cast<TGlobalVarsFields&>(g), cs, &reset);
    EXPECT_EQ(g.*c.field, c.expected.value_or(def)) << c.key << "=" << c.value;
    EXPECT_EQ(reset.size(), c.expected ? 0u : 1u) << c.key << "=" << c.value;
  }
}

TEST_F(SettingsTest, RealsUseAPointWhateverTheFormatSettings) {
  rtl::TFormatSettings saved = rtl::FormatSettings();
  // The format settings are shared by the process, and FloatToStr normally follows them. With a
  // comma set, a save that used them would write "2,5"; the file must say "2.5" so that it reads
  // the same under other settings.
  rtl::FormatSettings().DecimalSeparator = ',';
  g.AlarmDelay = 2.5;
  cs.FrameRate = 29.97;
  Save();
  rtl::TMemIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString("Capture", "AlarmDelay", ""), "2.5");
  EXPECT_EQ(ini.ReadString("Device", "FrameRate", ""), "29.97");

  // A comma is accepted on reading and blanks around the number are ignored. The whole text has to
  // be a number, though: "1.5s" is refused and does not read as 1.5.
  struct Case {
    const char* text;
    double expected;
  } cases[] = {{"1.5", 1.5}, {"1,5", 1.5}, {" 3 ", 3}, {"", 1.0}, {"fast", 1.0}, {"1.5s", 1.0}};
  for (const auto& c : cases) {
    // Set before each load because a refused or empty AlarmDelay keeps what the record holds. That
    // is where the 1.0 in the last three rows comes from.
    g.AlarmDelay = 1.0;
    WriteIni(std::string("[Capture]\nAlarmDelay=") + c.text + "\n");
    Load();
    EXPECT_EQ(g.AlarmDelay, c.expected) << c.text;
  }
  rtl::FormatSettings() = saved;
}

TEST_F(SettingsTest, SavingReplacesTheWholeFileAndKeepsForeignLines) {
  WriteIni("; kept comment\n[General]\nStoragePath=/old/\nUnknownKey=kept\n[Mine]\nx=1\n");
  // Gives the old file wider permissions, so the check of 0600 below shows that the save does not
  // simply take over the mode of the file it replaces.
  chmod(IniPath().c_str(), 0644);
  Save();
  std::string text = FileText();
  EXPECT_NE(text.find("; kept comment"), std::string::npos);
  EXPECT_NE(text.find("UnknownKey=kept"), std::string::npos);
  EXPECT_NE(text.find("[Mine]\nx=1"), std::string::npos);
  // /old/ was never loaded into g, so the save has to replace the stored path with the record's
  // value while it leaves the unknown key and section alone.
  EXPECT_NE(text.find("StoragePath=" + g.StoragePath + "\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "passwords: owner only, whatever the file had";
  for (const auto& entry : std::filesystem::directory_iterator(exe_))
    EXPECT_EQ(entry.path().filename(), "Capture.ini") << "no temporary file is left behind";
}

// One line a legacy editor saved in Windows-1252 (in a comment or in a
// value) is read as 1252 alone: every UTF-8 value reads as written, and the
// save writes every valid line back with the bytes it had.
TEST_F(SettingsTest, OneLegacyLineLeavesTheUtf8LinesAsTheyWere) {
  const std::string overlay = "\xC3\xA4\xC3\xB6\xC3\xBC";  // "äöü"
  const std::string prefix = "Caf\xC3\xA9 \xE2\x82\xAC";   // "Café €"
  // In Windows-1252, 0xFC is the letter ü, 0xE4 is ä and 0x80 is the euro sign. Alone, such bytes
  // are not valid UTF-8, which is how one line can be told from its neighbours. The expected
  // values are the same characters written in UTF-8.
  struct Case {
    const char* where;
    std::string legacyLine;  // "Key=value" bytes, or a comment
    std::string key;         // the [Capture] key it sets, or empty
    std::string value;       // what that key reads as (UTF-8)
  } cases[] = {
      {"comment", "; Kamera f\xFCr den Flur", "", ""},
      {"value", "subject=Alarm im B\xFCro \x80", "subject", "Alarm im B\xC3\xBCro \xE2\x82\xAC"},
      {"last line without a break", "SMTPHost=m\xE4il.example", "SMTPHost", "m\xC3\xA4il.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    SetDefaultSettings(g);
    cs = TCaptureSettings();
    const std::string validHead = "; Einstellungen f\xC3\xBCr die Kamera\n[Overlay]\nOverlayText=" + overlay +
                                  "\n[Shot]\nShotFrame=" + prefix + "\n[Capture]\n";
    const std::string validTail = "body=Bewegung erkannt \xE2\x80\x94 T\xC3\xBCr\n";
    const bool last = std::string(c.where) == "last line without a break";
    // For the last row the legacy line goes to the very end, after the valid lines and without a
    // line break. In the other rows it stands before the body line, so a valid line follows it.
    WriteIni(last ? validHead + validTail + c.legacyLine : validHead + c.legacyLine + "\n" + validTail);
    Load();
    EXPECT_EQ(cs.TextOverlay_String, overlay);
    EXPECT_EQ(cs.AutoFilePrefix, prefix);
    EXPECT_EQ(g.Mail.body, "Bewegung erkannt \xE2\x80\x94 T\xC3\xBCr");
    if (c.key == "subject") {
      EXPECT_EQ(g.Mail.subject, c.value);
    }
    if (c.key == "SMTPHost") {
      EXPECT_EQ(g.Mail.SMTPHost, c.value);
    }
    Save();
    const std::string text = FileText();
    for (const std::string& line :
         {std::string("; Einstellungen f\xC3\xBCr die Kamera\n"), "\nOverlayText=" + overlay + "\n",
          "\nShotFrame=" + prefix + "\n", "\n" + validTail})
      EXPECT_NE(text.find(line), std::string::npos) << "lost: " << line << "\nin:\n" << text;
    // The legacy line itself does change on the disk: a value or comment read as 1252 is written
    // back in UTF-8, and the line without a break gets one.
    if (!c.key.empty())
      EXPECT_NE(text.find("\n" + c.key + "=" + c.value + "\n"), std::string::npos) << text;
    else
      EXPECT_NE(text.find("; Kamera f\xC3\xBCr den Flur\n"), std::string::npos) << "the comment, now in UTF-8";
  }
}

// Mail or upload switched off by a failure is off for this run only: the
// file keeps the user's choice, and reads back with the action on.
TEST_F(SettingsTest, AnActionSwitchedOffByAFailureIsSavedAsTheUserChoseIt) {
  // The value saved is "on" or "switched off for this run". The middle row is the case that
  // matters: the flag is off at the moment, but the file still gets 1.
  struct Case {
    bool on, offForRun;
    const char* saved;
  } cases[] = {{true, false, "1"}, {false, true, "1"}, {false, false, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.on) + " " + std::to_string(c.offForRun));
    g.bSendEmail = g.bFTPUpload = c.on;
    g.bSendEmailOffForRun = g.bFTPUploadOffForRun = c.offForRun;
    Save();
    const std::string text = FileText();
    EXPECT_NE(text.find(std::string("\nbSendEmail=") + c.saved + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\nbFTPUpload=") + c.saved + "\n"), std::string::npos);
    // The flags are turned to the opposite of the row before loading. In the plain on and off rows
    // only a real read can then give the expected result; in the middle row it is the file text
    // above that carries the proof.
    g.bSendEmail = g.bFTPUpload = !c.on;
    Load();
    EXPECT_EQ(g.bSendEmail, c.on || c.offForRun);
    EXPECT_EQ(g.bFTPUpload, c.on || c.offForRun);
  }
}

// A settings file of hundreds of megabytes is no file the program wrote:
// it is not read (that would hold up the start for minutes), and it is
// kept whole beside a new one.
TEST_F(SettingsTest, AFileFarLargerThanAnySettingsFileIsSetAsideWhole) {
  // The second pass finds the first set-aside file still in place, so it has to choose the next
  // free name instead of writing over the one kept earlier.
  for (const char* aside : {".too-large", ".too-large-2"}) {
    WriteIni("[General]\nMode=2\n");
    // Extends the file with zero bytes to one byte past the limit, without writing that much data.
    // The start still holds a valid "Mode=2", so a Mode of 0 after the load shows that the content
    // was not used.
    ASSERT_EQ(::truncate(IniPath().c_str(), kMaxTextFileBytes + 1), 0);
    String refused;
    LoadSettings(static_cast<TGlobalVarsFields&>(g), cs, nullptr, &refused);
    EXPECT_EQ(g.Mode, 0);
    EXPECT_NE(refused.find(IniPath() + " is 16 MB"), String::npos) << refused;
    EXPECT_NE(refused.find("kept as " + IniPath() + aside), String::npos) << refused;
    EXPECT_EQ(rtl::FileSize(IniPath() + aside), kMaxTextFileBytes + 1);
    // The first 17 bytes are the two lines written above: 10 for the header and 7 for the key,
    // line breaks included. Together with the size check this shows that the file was moved whole.
    EXPECT_EQ(apptest::ReadFile(IniPath() + aside).substr(0, 17), "[General]\nMode=2\n");
    // The new file is the program's own again.
    EXPECT_LT(rtl::FileSize(IniPath()), 65536);
    Load();
    EXPECT_EQ(g.Mode, 0);
  }
}

// A file whose lines are mostly not settings (junk bytes, zeros a crash
// left, another file's block) is set aside whole under a name that says so
// and the user is told, instead of being silently replaced by the defaults
// at the next save; a file with a damaged line among good ones is read and
// mended as before.
TEST_F(SettingsTest, AFileOfJunkIsSetAsideWholeAndTold) {
  std::string random(4096, '\0');
  // The seed must not be zero: shifts and exclusive-or would then give zero forever. A fixed seed
  // makes a failure repeatable.
  uint32_t x = 2463534242u;  // xorshift: the same junk on every run
  for (char& ch : random) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ch = static_cast<char>(x & 0xFF);
  }
  // The decision depends on the share of usable lines. "A header among junk lines" has two good
  // lines against four bad ones and is set aside. "One damaged line among good ones" has five good
  // against one bad and is read. Comments and blank lines do not count as damage, so a file of
  // nothing else stays.
  struct Case {
    const char* name;
    std::string bytes;
    bool setAside;
  } cases[] = {
      {"random bytes", random, true},
      {"zeros", std::string(8192, '\0'), true},
      {"a header among junk lines", "[Capture]\nAlarmLine=40\n\x01\x02junk\nmore junk\n\x7F\x7F\nnoise\n", true},
      {"one damaged line among good ones", "[Capture]\nAlarmLine=40\nbWriteLog=1\n\x01 stray\n[General]\nMode=2\n",
       false},
      {"comments and blank lines only", "; nothing yet\n\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what earlier rows left, so each row expects the plain ".damaged" name and the checks
    // for a missing file mean something.
    for (const char* old : {".damaged", ".damaged-2"}) std::remove((IniPath() + old).c_str());
    SetDefaultSettings(g);
    const int32_t defaultLine = g.AlarmLine;
    WriteIni(c.bytes);
    String refused;
    LoadSettings(static_cast<TGlobalVarsFields&>(g), cs, nullptr, &refused);
    if (c.setAside) {
      EXPECT_EQ(refused, FormatLanguageText(MSG_APPLICATION_SETTINGSDAMAGED(), {IniPath(), IniPath() + ".damaged"}));
      // Compared with the original bytes, including the zeros, so the user could still recover
      // something from the kept file.
      EXPECT_EQ(apptest::ReadFile(IniPath() + ".damaged"), c.bytes) << "kept byte for byte";
      EXPECT_EQ(g.AlarmLine, defaultLine);
      // The file written in its place is the program's own, read without a word.
      refused.clear();
      LoadSettings(static_cast<TGlobalVarsFields&>(g), cs, nullptr, &refused);
      EXPECT_EQ(refused, "");
      EXPECT_FALSE(rtl::FileExists(IniPath() + ".damaged-2"));
    } else {
      EXPECT_EQ(refused, "");
      EXPECT_FALSE(rtl::FileExists(IniPath() + ".damaged"));
      // Of the rows that are not set aside, only the one with the damaged line contains this key,
      // so the comment-only file is passed over here.
      if (c.bytes.find("AlarmLine=40") != std::string::npos) {
        EXPECT_EQ(g.AlarmLine, 40);
      }
    }
  }
  // Never written over by a save: a file that turned to junk after the
  // start (or could not be set aside) stays as it is, and the save says why.
  Save();
  // The junk goes over a good file that was just saved, with no load in between. The save
  // therefore has to look at the file on the disk by itself and cannot rely on the check made at
  // load time.
  WriteIni(random);
  String why;
  EXPECT_FALSE(SaveSettings(static_cast<const TGlobalVarsFields&>(g), cs, &why));
  EXPECT_NE(why.find("is damaged"), String::npos) << why;
  EXPECT_EQ(FileText(), random);
}

// A byte-order mark an editor put at the start of the file stays there
// through the program's saves; the keys below it are read as usual.
TEST_F(SettingsTest, AByteOrderMarkSurvivesTheSave) {
  WriteIni("\xEF\xBB\xBF[Capture]\r\nAlarmLine=40\r\n");
  Load();
  EXPECT_EQ(g.AlarmLine, 40);
  // Changes the value so that the save has to rewrite this line. A file left untouched would keep
  // its mark and prove nothing.
  g.AlarmLine = 41;
  Save();
  const std::string text = FileText();
  // 14 bytes: 3 for the mark, 9 for "[Capture]" and 2 for the line break. The carriage returns are
  // checked too, here and in the rewritten AlarmLine, so the file's own kind of line break is
  // kept.
  EXPECT_EQ(text.substr(0, 14), "\xEF\xBB\xBF[Capture]\r\n") << text.substr(0, 40);
  EXPECT_NE(text.find("\r\nAlarmLine=41\r\n"), std::string::npos);
  Load();
  EXPECT_EQ(g.AlarmLine, 41);
}

TEST_F(SettingsTest, LanguageChoiceIsWrittenAtOnce) {
  // A value that differs from the default and is already in the file. It has to be unchanged after
  // the language is written, which shows that the choice updates one key and does not reset the
  // others.
  g.AlarmLine = 123;
  Save();
  WriteLanguageChoice("deutsch.ini");
  rtl::TMemIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString("General", "Language", ""), "deutsch.ini");
  EXPECT_EQ(ini.ReadString("Capture", "AlarmLine", ""), "123");
  struct stat st {};
  ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// ------------------------------------------------------ a second reader

// Python's configparser reads every key the writer wrote, with the value
// the file means (multi-line texts in their coded form).
TEST_F(SettingsTest, ConfigParserReadsEveryKey) {
  // The values contain "=", ";", "#", ":" and "%", which INI readers may treat as separators,
  // comments or placeholders. Only the line break needs coding for this second reader to see the
  // same text.
  g.Mail.body = "two\r\nlines";
  g.Mail.Pasword = "s3cr=t;#x";
  g.ODVideoDeviceName = "Cam: one";
  g.AlarmDelay = 0.75;
  cs.TextOverlay_String = "%s 100%";
  Save();

  // Interpolation is off because "%s 100%" would otherwise be taken as a placeholder and raise an
  // error. Section, key and value are printed with tabs between them, one line for each key, which
  // works as tabs and line breaks inside values are coded in the file.
  const std::string script = R"PY(
import configparser, sys
p = configparser.ConfigParser(interpolation=None, strict=False)
p.optionxform = str
p.read(sys.argv[1], encoding='utf-8')
for s in p.sections():
    for k, v in p.items(s):
        print(s + '\t' + k + '\t' + v)
)PY";
  int status = -1;
  std::string out = rtltest::RunPython(script, {IniPath()}, &status);
  ASSERT_EQ(status, 0) << out;

  rtl::TIniFile ours(IniPath());
  size_t lines = 0;
  std::stringstream ss(out);
  for (std::string line; std::getline(ss, line); ++lines) {
    // Splits at the first two tabs. For "Capture", "body" and "two#13#10lines" the tabs are at 7
    // and 12, so the key is the 4 characters from position 8 and the value starts at 13.
    auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    std::string s = line.substr(0, t1), k = line.substr(t1 + 1, t2 - t1 - 1), v = line.substr(t2 + 1);
    // The comparison is between two readers of the stored text, so the body is compared in its
    // coded form. The "<missing>" fallback makes a key that our reader cannot find differ from an
    // empty value.
    EXPECT_EQ(v, ours.ReadString(s, k, "<missing>")) << s << "/" << k;
  }
  // The loop above checks only the keys that Python printed. Comparing the counts makes sure that
  // none of the written keys was left out.
  EXPECT_EQ(lines, KeyLines().size()) << "every written key was read";

  std::map<std::string, std::string> spot;
  // The stream takes its own copy of the output first, so "out" can serve as the line buffer and
  // no longer holds the whole output afterwards. The split is at the last tab, so the map's key is
  // section and key with a tab between.
  for (std::stringstream again(out); std::getline(again, out);)
    spot[out.substr(0, out.rfind('\t'))] = out.substr(out.rfind('\t') + 1);
  EXPECT_EQ(spot["Capture\tbody"], "two#13#10lines");
  EXPECT_EQ(spot["Capture\tPasword"], "s3cr=t;#x");
  EXPECT_EQ(spot["Device\tODVideoDeviceName"], "Cam: one");
  EXPECT_EQ(spot["Capture\tAlarmDelay"], "0.75");
  EXPECT_EQ(spot["Overlay\tOverlayText"], "%s 100%");
  EXPECT_EQ(spot["General\tStoragePath"], g.StoragePath);
}

}  // namespace

namespace {

// A name that is given decides alone, and if it is not in the list the first device is taken,
// whatever the index says. Without a name the index is used when it lies within the list,
// otherwise 0. An empty list gives -1. In the "cam a" row both the index and a match that ignored
// letter case would give 1, so the expected 0 rules out both.
TEST(DeviceChoice, NameDecidesOverTheIndex) {
  const String names = "Cam A\r\nCam B\r\nCam C\r\n";
  struct Case {
    const char* list;
    const char* name;
    int32_t index;
    int32_t expected;
  } cases[] = {
      {"Cam A\r\nCam B\r\nCam C\r\n", "Cam C", 0, 2},  // the list changed order since the index was saved
      {"Cam A\r\nCam B\r\nCam C\r\n", "Cam Z", 2, 0},  // unplugged: not whatever now sits at its index
      {"Cam A\r\nCam B\r\nCam C\r\n", "", 1, 1},       // a file that keeps only the index
      {"Cam A\r\nCam B\r\nCam C\r\n", "", 5, 0},      {"Cam A\r\nCam B\r\nCam C\r\n", "", -1, 0}, {"", "Cam A", 0, -1},
      {"Cam B\r\nCam A\r\n", "cam a", 1, 0},  // names compare exactly
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseDevice(c.list, c.name, c.index), c.expected) << c.name << c.index;
  // The saved index is no valid position here, which must not matter as long as the name is found.
  EXPECT_EQ(ChooseDevice(names, "Cam B", -1), 1);
}

}  // namespace

namespace {

// What each recorded call did, and to which file or folder.
std::vector<std::string> durableCalls;

// On Linux, the links in /proc/self/fd lead to the open files, which gives a path for calls that
// get only a descriptor. The error code form does not throw; if the link cannot be read, the
// result is an empty text.
std::string PathOfDescriptor(int fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// A file's name without the folder: the temporary file is ".Capture.ini.XXXXXX".
std::string NameOf(const std::string& path) {
  // The end of the temporary file's name changes from run to run, so any name that starts with
  // ".Capture.ini." is recorded as "temporary". rfind with position 0 tests for a prefix.
  // "/x/Capture.ini" has no leading dot and stays "Capture.ini".
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.rfind(".Capture.ini.", 0) == 0) name = "temporary";
  return name;
}

}  // namespace

// Settings confirmed by the user survive a crash of the system, not only
// of the program: the new file is flushed before it replaces the old one,
// and the folder after, so the rename itself is on the disk.
TEST_F(SettingsTest, TheFileIsWrittenFlushedRenamedAndItsFolderFlushedInThatOrder) {
  // A reference to the table that the file code calls through, so assigning to its entries
  // replaces the calls for the whole process. A copy is kept first, to be put back.
  auto& calls = rtl::detail::ReplaceFileSystemCalls();
  const rtl::detail::ReplaceFileCalls real = calls;
  // Puts the real calls back when the test is left by any way, an exception included. Its first
  // member is a reference, so the assignment in the destructor reaches the shared table and not a
  // copy.
  struct PutBack {
    rtl::detail::ReplaceFileCalls& calls;
    rtl::detail::ReplaceFileCalls real;
    ~PutBack() { calls = real; }
  } putBack{calls, real};
  durableCalls.clear();
  calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
    // Writing may take several calls for one file, so repeated writes to the same file are
    // recorded once. The order can then be compared without depending on how the data was split.
    if (durableCalls.empty() || durableCalls.back() != "write " + NameOf(PathOfDescriptor(fd)))
      durableCalls.push_back("write " + NameOf(PathOfDescriptor(fd)));
    // Each replacement passes the call on to the system and returns its result, so the save really
    // takes place and the file can be checked at the end.
    return ::write(fd, data, size);
  };
  calls.fsync = [](int fd) {
    const std::string path = PathOfDescriptor(fd);
    // The temporary file and its folder are both flushed with the same call, and the path behind
    // the descriptor tells them apart.
    durableCalls.push_back("fsync " + (std::filesystem::is_directory(path) ? std::string("folder") : NameOf(path)));
    return ::fsync(fd);
  };
  calls.rename = [](const char* from, const char* to) {
    durableCalls.push_back("rename " + NameOf(from) + " " + NameOf(to));
    return ::rename(from, to);
  };
  cs.AutoFilePrefix = "Garden";
  Save();
  // The whole list is compared, so a missing flush, an extra call or a changed order fails.
  // Renaming before the first flush could leave Capture.ini naming a file whose content had not
  // reached the disk.
  EXPECT_EQ(durableCalls, (std::vector<std::string>{"write temporary", "fsync temporary",
                                                    "rename temporary Capture.ini", "fsync folder"}));
  calls = real;
  EXPECT_NE(FileText().find("ShotFrame=Garden"), std::string::npos);
}
