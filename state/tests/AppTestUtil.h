/*
 * Gives tests whole-file helpers and a fixture that cuts them off from the real user's folders.
 * SetUp saves the environment and the path globals before it changes them, and TearDown puts them
 * back. Both are shared by the whole process, so tests built on the fixture must not run side by
 * side in threads.
 */
#pragma once
// A program tree and a home folder of its own for each test: the
// executable's folder, HOME and the XDG variables point into a fresh
// temporary folder, and the path globals and language texts are put back
// afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "capture/tests/ComponentReset.h"
#include "capture/VcDeviceManager.h"
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcWorker.h"
#include "state/Globals.h"
#include "state/ResStr.h"
#include "tests/support/TempFolder.h"

namespace apptest {

// A missing file reads as an empty string, so a test that must tell the two apart has to check for
// the file itself.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes the parent folders first, since ofstream creates none, and replaces what the file held.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class AppTest : public ::testing::Test {
protected:
  static constexpr const char* kVariables[] = {
      "HOME", "XDG_CONFIG_HOME", "XDG_VIDEOS_DIR", "XDG_DOCUMENTS_DIR", "XDG_STATE_HOME", "XDG_DATA_HOME"};

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // Copied before unsetenv, which may invalidate the pointer. An empty optional means the
      // variable was not set, which TearDown keeps apart from one set to an empty text.
      savedEnv_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    root_ = temp_.Path();
    home_ = root_ + "/home";
    // The program folder ends in a slash and home_ does not; tests append names relying on this.
    exe_ = root_ + "/prog/";
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(exe_);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    // The order here must match the indexes TearDown reads, 0 for ExeFolder to 4 for
    // CurrentLanguagePath.
    saved_ = {state::ExeFolder, state::SkinFolder, state::LangFolder, state::LanguageFileName,
              state::CurrentLanguagePath};
    state::InitDataPaths(exe_);
    state::LanguageFileName = "english.ini";
    state::CurrentLanguagePath.clear();
  }

  void TearDown() override {
    state::ExeFolder = saved_[0];
    state::SkinFolder = saved_[1];
    state::LangFolder = saved_[2];
    state::LanguageFileName = saved_[3];
    state::CurrentLanguagePath = saved_[4];
    state::ProgramFolders = {};
    state::RestoreEnglishTexts();
    captest::ResetComponentToNewProcess();
    for (const auto& [name, value] : savedEnv_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  // Declares the user's videos and documents folders (relative to HOME) in
  // user-dirs.dirs, creating the folders that `create` names.
  void DeclareUserFolders(const std::string& videos, const std::string& documents, bool createVideos,
                          bool createDocuments) {
    // An empty name leaves its line out. "$HOME" is written literally, so "Videos" gives
    // XDG_VIDEOS_DIR="$HOME/Videos" for the reader to expand.
    std::string text;
    if (!videos.empty()) text += "XDG_VIDEOS_DIR=\"$HOME/" + videos + "\"\n";
    if (!documents.empty()) text += "XDG_DOCUMENTS_DIR=\"$HOME/" + documents + "\"\n";
    WriteFile(home_ + "/.config/user-dirs.dirs", text);
    if (createVideos) std::filesystem::create_directories(home_ + "/" + videos);
    if (createDocuments) std::filesystem::create_directories(home_ + "/" + documents);
  }

  static bool IsDir(const std::string& p) { return std::filesystem::is_directory(p); }

  testsupport::TempFolder temp_{"vorix-app"};
  std::string root_, home_, exe_;

private:
  std::map<std::string, std::optional<std::string>> savedEnv_;
  std::array<std::string, 5> saved_;
};

}  // namespace apptest
