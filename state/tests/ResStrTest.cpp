#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/forms/Forms.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/StringUtils.h"
#include "state/ResStr.h"
#include "state/tests/AppTestUtil.h"

using namespace state;
using apptest::AppTest;

namespace {

const std::string kEnglishAsset = std::string(VORIX_SOURCE_DIR) + "/assets/Lang/english.ini";
const std::string kSecondLanguage = std::string(VORIX_TEST_DATA) + "/pseudo.ini";

TEST(LanguageTable, KeysAreUniqueIgnoringCaseAndFoundBothWays) {
  std::set<std::string> folded;
  for (const auto& row : LanguageTexts()) {
    EXPECT_TRUE(folded.insert(rtl::UpperCase(row.Key)).second) << row.Key;
    EXPECT_EQ(*row.Text, row.English) << row.Key;
    EXPECT_EQ(FindLanguageText(*row.Text), &row);
  }
  EXPECT_EQ(folded.size(), LanguageTexts().size());
  ASSERT_NE(FindLanguageKey("ids_main_ck_motiondetection"), nullptr);
  EXPECT_EQ(FindLanguageKey("ids_main_ck_motiondetection")->Text, &IDS_MAIN_CK_MotionDetection());
  EXPECT_EQ(FindLanguageKey("IDS_NO_SUCH_KEY"), nullptr);
  String notInTable = "x";
  EXPECT_EQ(FindLanguageText(notInTable), nullptr);
}

// The table is made when a text is first asked for, and a worker's report
// may ask at the moment the GUI thread does. Only a fresh process has not
// asked yet, so the two threads ask in one started for the case alone;
// both must find the English texts in the one table (the thread sanitizer
// names a table made twice or read half made).
TEST(LanguageTableDeathTest, FirstAskedForByTwoThreadsAtOnce) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh program, not a copy of this one
  EXPECT_EXIT(
      {
        std::atomic<bool> go{false};
        const String* workerText = nullptr;
        std::thread worker([&] {
          while (!go.load()) {
          }
          workerText = &IDS_MOTIONDETECTION_NOSPACE();
        });
        go.store(true);
        const String& guiText = IDS_MAIN_BUTTON_CLOSE();
        worker.join();
        const TLanguageText* close = FindLanguageKey("IDS_MAIN_BUTTON_CLOSE");
        const TLanguageText* noSpace = FindLanguageKey("IDS_MOTIONDETECTION_NOSPACE");
        const bool fine = close && noSpace && close->Text == &guiText && noSpace->Text == workerText &&
                          guiText == close->English && *workerText == "Do not have enough space!";
        std::exit(fine ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(LanguageTable, EnglishTextsOtherPartsQuote) {
  struct Case {
    const String& text;
    const char* english;
  } cases[] = {
      {MSG_APPLICATION_BADFILE(),
       "Can not open the file %s.\rplease ensure the integriry of the file , or reinstall it again."},
      {MSG_MAIN_COMPELETEDPERCENT(), "%  completed..."},
      {IDS_MAIN_COMBO_PATH_1(), "Default"},
      {IDS_MAIN_MENU_TVCAPTURE(), "DV Capture"},
      {IDS_SETTING_SHOTFRAME_FILEPREFIX(), "File"},
      {IDS_MOTIONDETECTION_BODY(), "then alarm is touch off !"},
      {IDS_MOTIONDETECTION_MAILBODYHINT(), " happen Alarm!"},
      {IDS_MOTIONDETECTION_CONNECTINGSERVER(), "Connecting to the server\xEF\xBC\x81"},  // full-width "!"
      {IDS_MOTIONDETECTION_FreeSpace(), ":Free Space  %d MB"},
      {IDS_DEVICESETTING_TVTUNER_LABEL_CHANNELINFO(), "Channel: %d To %d"},
      {IDS_MOTIONDETECTION_NOSPACE(), "Do not have enough space!"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.english);
}

// The program's own texts write "cannot"; "can not" stays only in the
// texts quoted as they stand (a missing file, a device not found).
TEST(LanguageTable, OnlyQuotedTextsSayCanNot) {
  const std::set<std::string> quoted{"MSG_APPLICATION_BADFILE", "MSG_DVWARNING_INFORMATION",
                                     "MSG_TVWARNING_INFORMATION", "MSG_ODWARNING_INFORMATION"};
  for (const auto& row : LanguageTexts()) {
    if (rtl::LowerCase(row.English).find("can not") != std::string::npos) {
      EXPECT_TRUE(quoted.count(row.Key)) << row.Key << ": " << row.English;
    }
  }
}

TEST(LanguageTable, FixLineBreaks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"one#13two", "one\r\ntwo"}, {"  padded\t", "padded"}, {"   ", ""},      {"#13#13", "\r\n\r\n"},
      {" #13 x", "\r\n x"},        {"\x01text\x1f", "text"}, {"#1 3", "#1 3"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FixLineBreaks(c.in), c.out) << c.in;
}

TEST(LanguageTable, EnglishAssetCarriesEveryKeyWithItsText) {
  // VORIX_UPDATE_ASSETS=1 writes the asset from the table.
  if (const char* update = std::getenv("VORIX_UPDATE_ASSETS"); update && std::string(update) == "1")
    apptest::WriteFile(kEnglishAsset, EnglishLanguageFileText());
  EXPECT_EQ(apptest::ReadFile(kEnglishAsset), EnglishLanguageFileText())
      << "run the app tests once with VORIX_UPDATE_ASSETS=1 to write it";
}

// Read line by line, apart from the program's own INI reader: every key
// of the table stands in the English file with the table's text, and the
// file holds no key the table lacks, so a text changed on one side only is
// named here by its key.
TEST(LanguageTable, EnglishFileAndTableAgreeKeyByKey) {
  std::map<std::string, std::string> file;
  std::istringstream lines(apptest::ReadFile(kEnglishAsset));
  bool inTexts = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      inTexts = rtl::UpperCase(line) == "[LANGRES]";
      continue;
    }
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    if (inTexts) {
      EXPECT_TRUE(file.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "twice: " << line;
    }
  }
  std::set<std::string> tableKeys;
  for (const auto& row : LanguageTexts()) {
    tableKeys.insert(row.Key);
    const auto it = file.find(row.Key);
    if (it == file.end()) {
      ADD_FAILURE() << row.Key << " is missing from english.ini";
      continue;
    }
    // A text with a blank at either end stands in quotes, which keep it.
    std::string written = rtl::ReplaceStr(row.English, "\r", "#13");
    if (!written.empty() && (std::isspace(static_cast<unsigned char>(written.front())) ||
                             std::isspace(static_cast<unsigned char>(written.back()))))
      written = "\"" + written + "\"";
    EXPECT_EQ(it->second, written) << row.Key;
  }
  for (const auto& [key, text] : file)
    EXPECT_TRUE(tableKeys.count(key)) << key << "=" << text << " is not in the table";
}

class LanguageLoaderTest : public AppTest {
protected:
  String WriteLang(const std::string& name, const std::string& body) {
    String path = exe_ + "Lang/" + name;
    apptest::WriteFile(path, body);
    return path;
  }
};

TEST_F(LanguageLoaderTest, ValuesAreTrimmedBrokenAndCut) {
  const std::string longValue(3000, 'x');
  String path = WriteLang("test.ini",
                          "[langres]\n"
                          "ids_main_button_close=  Schliessen  \n"  // names ignore case; blanks trimmed
                          "IDS_MAIN_LABEL_WHATTODO=Was#13tun?\n"    // "#13" is a line break
                          "IDS_MAIN_LABEL_EXPLAIN=    \n"           // blanks only: empty
                          "IDS_MAIN_BUTTON_PRINT=" +
                              longValue +
                              "\n"
                              "IDS_MAIN_BUTTON_CLOSE=second one loses\n"
                              "[Other]\nIDS_MAIN_BUTTON_EMAIL=not this section\n");
  LoadLanguage(path);
  EXPECT_EQ(IDS_MAIN_BUTTON_CLOSE(), "Schliessen");
  EXPECT_EQ(IDS_MAIN_LABEL_WHATTODO(), "Was\r\ntun?");
  EXPECT_EQ(IDS_MAIN_LABEL_EXPLAIN(), "");
  EXPECT_EQ(IDS_MAIN_BUTTON_PRINT(), std::string(2047, 'x'));
  // A key the file lacks keeps its text as it was, blanks at its ends too.
  EXPECT_EQ(IDS_MAIN_BUTTON_EMAIL(), "E-mail");
  EXPECT_EQ(IDS_MOTIONDETECTION_MAILBODYHINT(), " happen Alarm!");
  EXPECT_EQ(IDS_MOTIONDETECTION_lbl_UploadTime(), " seconds to upload a picture");
  EXPECT_EQ(MSG_APPLICATION_BADFILE(),
            "Can not open the file %s.\rplease ensure the integriry of the file , or reinstall it again.");
}

// Quotes keep the blanks at a value's ends, as the English file needs for
// " happen Alarm!"; one pair goes, and what is not a pair is text.
TEST_F(LanguageLoaderTest, AQuotedValueKeepsItsEdgeBlanks) {
  struct Case {
    const char* line;  // after "IDS_MAIN_BUTTON_HELP="
    const char* text;
  } cases[] = {
      {"\" happen Alarm!\"", " happen Alarm!"},
      {"  'No Motion '  ", "No Motion "},        // blanks outside the quotes go
      {"\" #13 zwei #13\"", " \r\n zwei \r\n"},  // "#13" still breaks the line
      {"\"   \"", "   "},
      {"\"\"", ""},
      {"\"\"Hilfe\"\"", "\"Hilfe\""},  // one pair only
      {"\" Hilfe ", "\" Hilfe"},       // no pair: trimmed, the quote kept
      {"\" Hilfe '", "\" Hilfe '"},
      {" Hilfe ", "Hilfe"},
  };
  for (const Case& c : cases) {
    LoadLanguage(WriteLang("quoted.ini", std::string("[LANGRES]\nIDS_MAIN_BUTTON_HELP=") + c.line + "\n"));
    EXPECT_EQ(IDS_MAIN_BUTTON_HELP(), c.text) << c.line;
  }
}

// The English file is read at every start: each text it gives is the
// compiled-in one, blanks at its ends included (line breaks as the loader
// makes them).
TEST_F(LanguageLoaderTest, TheShippedEnglishFileGivesEveryCompiledInText) {
  for (const auto& row : LanguageTexts()) *row.Text = "not read";
  LoadLanguage(kEnglishAsset);
  for (const auto& row : LanguageTexts()) EXPECT_EQ(*row.Text, rtl::ReplaceStr(row.English, "\r", "\r\n")) << row.Key;
  EXPECT_EQ(IDS_MOTIONDETECTION_MAILBODYHINT(), " happen Alarm!");
  EXPECT_EQ(IDS_MOTIONDETECTION_ck_NoMotionStopRecording(), "No Motion ");
}

TEST_F(LanguageLoaderTest, MissingFileChangesNothingAndWindows1252IsRead) {
  LoadLanguage(exe_ + "Lang/none.ini");
  EXPECT_EQ(IDS_MOTIONDETECTION_MAILBODYHINT(), " happen Alarm!");

  String path = WriteLang("latin.ini",
                          "[LANGRES]\r\nIDS_MAIN_BUTTON_CLOSE=Schlie\xDF"
                          "en\r\n");
  LoadLanguage(path);
  EXPECT_EQ(IDS_MAIN_BUTTON_CLOSE(),
            "Schlie\xC3\x9F"
            "en");
}

// A translator's editor that saved one line in Windows-1252 spoils that
// line's reading only: the UTF-8 texts around it keep their characters.
TEST_F(LanguageLoaderTest, OneLegacyLineLeavesTheUtf8TextsAsTheyWere) {
  String path = WriteLang("mixed.ini",
                          "; \xC3\x9C"
                          "bersetzung\r\n[LANGRES]\r\n"
                          "IDS_MAIN_BUTTON_HELP=Hilfe \xE2\x80\x93 \xC3\x9C"
                          "bersicht\r\n"
                          "IDS_MAIN_BUTTON_CLOSE=Schlie\xDF"
                          "en\r\n"
                          "IDS_MAIN_BUTTON_EMAIL=E-Mail f\xC3\xBCr \xE4\r\n"
                          "IDS_MAIN_BUTTON_PRINT=Drucken \xE2\x80\x93 gr\xC3\xB6\xC3\x9F\r\n");
  LoadLanguage(path);
  EXPECT_EQ(IDS_MAIN_BUTTON_HELP(),
            "Hilfe \xE2\x80\x93 \xC3\x9C"
            "bersicht");
  EXPECT_EQ(IDS_MAIN_BUTTON_CLOSE(),
            "Schlie\xC3\x9F"
            "en");
  EXPECT_EQ(IDS_MAIN_BUTTON_EMAIL(),
            "E-Mail f\xC3\x83\xC2\xBC"
            "r \xC3\xA4")
      << "its own line is 1252 whole";
  EXPECT_EQ(IDS_MAIN_BUTTON_PRINT(), "Drucken \xE2\x80\x93 gr\xC3\xB6\xC3\x9F");
}

// Reading a file of hundreds of megabytes would hold the start up for
// minutes; no language file comes near the bound.
TEST_F(LanguageLoaderTest, AFileFarLargerThanAnyLanguageFileIsRefused) {
  const String path = WriteLang("huge.ini", "[LANGRES]\nIDS_MAIN_BUTTON_CLOSE=Zu\n");
  ASSERT_EQ(::truncate(path.c_str(), kMaxTextFileBytes + 1), 0);
  String size;
  EXPECT_TRUE(TextFileTooLarge(path, &size));
  EXPECT_EQ(size, "16 MB");
  EXPECT_FALSE(LoadLanguage(path));
  EXPECT_EQ(IDS_MAIN_BUTTON_CLOSE(), "Close");

  ASSERT_EQ(::truncate(path.c_str(), kMaxTextFileBytes), 0);
  EXPECT_FALSE(TextFileTooLarge(path));
  EXPECT_TRUE(LoadLanguage(path));
  EXPECT_EQ(IDS_MAIN_BUTTON_CLOSE(), "Zu");
}

TEST_F(LanguageLoaderTest, SecondLanguageSwitchesEveryTextAndEnglishSwitchesBack) {
  rtl::TMemIniFile file(kSecondLanguage);
  rtl::TStringList keys;
  file.ReadSection("LANGRES", keys);
  ASSERT_EQ(keys.Count(), static_cast<int32_t>(LanguageTexts().size())) << "the file lacks or adds keys";

  LoadLanguage(kSecondLanguage);
  for (const auto& row : LanguageTexts()) {
    String expected = FixLineBreaks(file.ReadString("LANGRES", row.Key, "<missing>"));
    EXPECT_EQ(*row.Text, expected) << row.Key;
    EXPECT_NE(*row.Text, FixLineBreaks(row.English)) << row.Key << " did not switch";
  }

  LoadLanguage(kEnglishAsset);
  for (const auto& row : LanguageTexts()) EXPECT_EQ(*row.Text, rtl::ReplaceStr(row.English, "\r", "\r\n")) << row.Key;
}

// A language file says nothing of its direction: the texts it gives do, by
// the script each starts in, and the side more of them start in wins.
TEST_F(LanguageLoaderTest, ATranslationMostlyInARightToLeftScriptTurnsTheApplicationAround) {
  struct Case {
    const char* name;
    const char* body;  // lines of section LANGRES
    forms::TBiDiMode mode;
  } cases[] = {
      {"hebrew", "IDS_MAIN_BUTTON_CLOSE=\u05e1\u05d2\u05d5\u05e8\nIDS_MAIN_BUTTON_HELP=\u05e2\u05d6\u05e8\u05d4\n",
       forms::bdRightToLeft},
      {"arabic", "IDS_MAIN_BUTTON_CLOSE=\u0625\u063a\u0644\u0627\u0642\n", forms::bdRightToLeft},
      // Digits and signs lean neither way; a Latin name inside a Hebrew
      // file counts once, against two texts in Hebrew.
      {"hebrew with numbers",
       "MSG_MAIN_COMPELETEDPERCENT=%  ...\nIDS_MAIN_BUTTON_CLOSE=\u05e1\u05d2\u05d5\u05e8\n"
       "IDS_MAIN_BUTTON_HELP=\u05e2\u05d6\u05e8\u05d4\nIDS_MAIN_BUTTON_EMAIL=E-mail\n",
       forms::bdRightToLeft},
      {"german", "IDS_MAIN_BUTTON_CLOSE=Schlie\u00dfen\n", forms::bdLeftToRight},
      {"mostly german",
       "IDS_MAIN_BUTTON_CLOSE=\u05e1\u05d2\u05d5\u05e8\nIDS_MAIN_BUTTON_HELP=Hilfe\n"
       "IDS_MAIN_BUTTON_EMAIL=E-Mail\n",
       forms::bdLeftToRight},
      {"even", "IDS_MAIN_BUTTON_CLOSE=\u05e1\u05d2\u05d5\u05e8\nIDS_MAIN_BUTTON_HELP=Hilfe\n", forms::bdLeftToRight},
      // Keys the program does not know are no texts of its own.
      {"unknown keys",
       "IDS_NO_SUCH_KEY=\u05e1\u05d2\u05d5\u05e8\nIDS_NO_OTHER_KEY=\u05e2\u05d6\u05e8\u05d4\n"
       "IDS_MAIN_BUTTON_HELP=Hilfe\n",
       forms::bdLeftToRight},
      {"nothing strong", "MSG_MAIN_COMPELETEDPERCENT=%  ...\n", forms::bdLeftToRight},
  };
  for (const Case& c : cases) {
    // Each from the other side, so a file that changes nothing shows.
    const forms::TBiDiMode other = c.mode == forms::bdRightToLeft ? forms::bdLeftToRight : forms::bdRightToLeft;
    forms::Application->SetBiDiMode(other);
    EXPECT_TRUE(LoadLanguage(WriteLang(std::string(c.name) + ".ini", std::string("[LANGRES]\n") + c.body)));
    EXPECT_EQ(forms::Application->BiDiMode(), c.mode) << c.name;
  }

  // A missing file changes nothing; English turns it back.
  LoadLanguage(WriteLang("he.ini", "[LANGRES]\nIDS_MAIN_BUTTON_CLOSE=\u05e1\u05d2\u05d5\u05e8\n"));
  LoadLanguage(exe_ + "Lang/none.ini");
  EXPECT_EQ(forms::Application->BiDiMode(), forms::bdRightToLeft);
  LoadLanguage(kEnglishAsset);
  EXPECT_EQ(forms::Application->BiDiMode(), forms::bdLeftToRight);
  forms::Application->SetBiDiMode(forms::bdRightToLeft);
  RestoreEnglishTexts();
  EXPECT_EQ(forms::Application->BiDiMode(), forms::bdLeftToRight);
}

TEST_F(LanguageLoaderTest, FormatsSurviveBadTranslations) {
  // The built-in texts format as written.
  EXPECT_EQ(FormatLanguageText(IDS_MOTIONDETECTION_FreeSpace(), {int64_t(1234)}), ":Free Space  1234 MB");
  EXPECT_EQ(FormatLanguageText(IDS_DEVICESETTING_TVTUNER_LABEL_CHANNELINFO(), {2, 69}), "Channel: 2 To 69");

  String path = WriteLang("bad.ini",
                          "[LANGRES]\n"
                          "IDS_MOTIONDETECTION_FreeSpace=Frei: %s MB\n"             // wrong kind
                          "IDS_DEVICESETTING_TVTUNER_LABEL_CHANNELINFO=%d %d %d\n"  // one too many
                          "MSG_APPLICATION_BADFILE=Datei %s kaputt\n"               // good
                          "MSG_MAIN_COMPELETEDPERCENT=%  fertig\n");                // malformed, both ways
  LoadLanguage(path);
  EXPECT_EQ(FormatLanguageText(IDS_MOTIONDETECTION_FreeSpace(), {int64_t(7)}), ":Free Space  7 MB");
  EXPECT_EQ(FormatLanguageText(IDS_DEVICESETTING_TVTUNER_LABEL_CHANNELINFO(), {2, 69}), "Channel: 2 To 69");
  EXPECT_EQ(FormatLanguageText(MSG_APPLICATION_BADFILE(), {"a.bmp"}), "Datei a.bmp kaputt");
  EXPECT_EQ(FormatLanguageText(MSG_MAIN_COMPELETEDPERCENT(), {50}), "%  fertig");
  String own = "%d of %d";
  EXPECT_EQ(FormatLanguageText(own, {1}), own) << "not a table text: the bare text";
}

TEST_F(LanguageLoaderTest, LanguageFilesListedSortedWithCaptions) {
  for (const char* name : {"english.ini", "Deutsch.ini", "chinese.gbk.ini", "readme.txt"})
    WriteLang(name, "[LANGRES]\n");
  std::filesystem::create_directories(exe_ + "Lang/folder.ini");
  auto files = ListLanguageFiles(LangFolder);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].FileName, "Deutsch.ini");
  EXPECT_EQ(files[1].FileName, "chinese.gbk.ini");
  EXPECT_EQ(files[1].Caption, "chinese");
  EXPECT_EQ(files[2].Caption, "english");
  EXPECT_TRUE(ListLanguageFiles(exe_ + "NoLang/").empty());

  EXPECT_EQ(LanguageFileOfCaption("&english"), "english.ini");
  EXPECT_EQ(LanguageFileOfCaption("chinese"), "chinese.ini") << "a two-dot file is looked for by its first part";
}

}  // namespace

namespace {

// The help page the Help command opens describes the program as it is: the
// things it does are named, none is announced for later, and the way to
// try the motion alarm without a camera is given, as the README gives it.
TEST(HelpPage, NamesWhatTheProgramDoesAndHowToMoveTheSimulatedCamera) {
  const std::string page = rtl::LowerCase(apptest::ReadFile(std::string(VORIX_SOURCE_DIR) + "/assets/help/index.html"));
  ASSERT_FALSE(page.empty());
  for (const char* capability : {"live video", "start</b> records", "snapshot", "thumbnails", "full screen",
                                 "motion detection", "alarm", "e-mail", "ftp", "browse files", "capture setting",
                                 "device setting", "vorix_sim_camera_motion=box", "vorix_sim_devices=1"})
    EXPECT_NE(page.find(capability), std::string::npos) << capability;
  // The box changes less of the picture than the first alarm line asks
  // for: told beside it, or it is tried and raises no alarm.
  const size_t box = page.find("vorix_sim_camera_motion=box");
  ASSERT_NE(box, std::string::npos);
  EXPECT_NE(page.substr(box, page.find("</p>", box) - box).find("alarm line"), std::string::npos)
      << "the help does not say which alarm line the simulated box reaches";
  for (const char* later : {"cannot yet", "can not yet", "does not yet", "for later versions", "not yet show"})
    EXPECT_EQ(page.find(later), std::string::npos) << later;
  const std::string readme = apptest::ReadFile(std::string(VORIX_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find("`VORIX_SIM_CAMERA_MOTION=box`"), std::string::npos);
}

}  // namespace
