// libFuzzer driver for the program's settings file: the bytes are
// "Capture.ini", read by the settings loader into the settings record and
// the capture settings (no window or capture component is needed for
// that), and every key of it is read by the INI reader's integer, real and
// Boolean readers. A file of junk is set aside and told (and removed here).
// Whatever the bytes, nothing may crash or over-read and
// nothing is raised; and what the loader read, saved and read again saves
// the same file, so a setting survives any number of starts, long values
// included (only values past the bound the loader refuses are left out of
// that comparison). The bytes are then every text setting's value (each
// from its own offset, so any byte lands at an end): saved, they must
// load as themselves, and a second save must write the same file.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "state/Globals.h"
#include "state/SettingsStore.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char dir[] = "/dev/shm/vorix-settings-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    state::ExeFolder = std::string(dir) + "/";
    return std::string(dir);
  }();
  return folder;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Dates the file back a minute, as a settings file the program starts
// with is: the INI reader then trusts its cached copy instead of reading
// the file again for each of the hundreds of keys, which made each run
// cost some 0.3 CPU-seconds under the sanitizer.
void AgeFile(const std::string& path) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 60;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Whether every value of the file is within the bound the loader reads
// whole.
bool ValuesFit(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line.size() - eq - 1 > rtl::kMaxIniValueLength) return false;
  }
  return true;
}

// Loads the file into fresh records and saves them; the saved text. A
// file the loader sets aside (junk, too large) would pile up beside the
// next inputs: it goes, once the loader has told of it.
std::string LoadAndSave() {
  // From the defaults, as the program starts: a file the loader sets aside
  // is replaced by the record as it stands, unread.
  state::TGlobalVars all;
  state::SetDefaultSettings(all);
  state::TGlobalVarsFields& g = all;
  state::TCaptureSettings cs;
  std::string refused;
  AgeFile(state::SettingsFileName());
  state::LoadSettings(g, cs, nullptr, &refused);
  if (!refused.empty()) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec))
      if (entry.path().filename().string().rfind("Capture.ini.", 0) == 0) std::filesystem::remove(entry.path(), ec);
  }
  if (!state::SaveSettings(g, cs)) std::abort();
  return ReadFile(state::SettingsFileName());
}

// The texts of the records that the file stores, with whether each is a
// folder (read back with "/" at its end, and never holding NUL).
struct TextField {
  std::string* value;
  bool folder;
};

std::vector<TextField> TextFields(state::TGlobalVarsFields& g, state::TCaptureSettings& cs) {
  return {{&g.Mail.body, false},       {&cs.TextOverlay_String, false},
          {&g.Mail.subject, false},    {&g.Mail.Pasword, false},
          {&g.Mail.SMTPHost, false},   {&g.ODVideoDeviceName, false},
          {&cs.AutoFilePrefix, false}, {&g.RunProgramExeFullFileName, false},
          {&g.Ftp.FTPFolder, false},   {&g.AlarmPictureSavePath, true},
          {&g.DV_Path, true}};
}

// Every text the bytes make, saved and loaded again, is itself.
void ValuesRoundTrip(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
  state::TGlobalVars all;
  state::SetDefaultSettings(all);
  state::TGlobalVarsFields& g = all;
  state::TCaptureSettings cs;
  const std::vector<TextField> fields = TextFields(g, cs);
  for (size_t k = 0; k < fields.size(); ++k) {
    std::string v = bytes.substr(std::min(k, bytes.size()));
    if (fields[k].folder) {
      v.erase(std::remove(v.begin(), v.end(), '\0'), v.end());
      v = "/" + v + "/";
    }
    *fields[k].value = v;
  }
  ::unlink(state::SettingsFileName().c_str());
  if (!state::SaveSettings(g, cs)) std::abort();
  const std::string first = ReadFile(state::SettingsFileName());
  state::TGlobalVars back;
  state::SetDefaultSettings(back);
  state::TGlobalVarsFields& h = back;
  state::TCaptureSettings ds;
  AgeFile(state::SettingsFileName());
  state::LoadSettings(h, ds);
  const std::vector<TextField> read = TextFields(h, ds);
  for (size_t k = 0; k < fields.size(); ++k)
    if (*read[k].value != *fields[k].value) std::abort();
  if (!state::SaveSettings(h, ds) || ReadFile(state::SettingsFileName()) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)Folder();
  // The language the last run read is where a file without one starts.
  state::LanguageFileName = "english.ini";
  const std::string file = state::SettingsFileName();
  WriteFile(file, data, size);
  AgeFile(file);
  try {
    rtl::TIniFile ini(file);
    rtl::TStringList sections, keys;
    ini.ReadSections(sections);
    for (int32_t i = 0; i < sections.Count() && i < 16; ++i) {
      ini.ReadSection(sections.Strings(i), keys);
      for (int32_t k = 0; k < keys.Count() && k < 64; ++k) {
        (void)ini.ReadInteger(sections.Strings(i), keys.Strings(k), 0);
        (void)ini.ReadFloat(sections.Strings(i), keys.Strings(k), 0.0);
        (void)ini.ReadBool(sections.Strings(i), keys.Strings(k), false);
        (void)ini.ReadValueText(sections.Strings(i), keys.Strings(k), std::string());
      }
    }
  } catch (const std::exception&) {
    std::abort();  // reading raises nothing
  }
  const std::string first = LoadAndSave();
  const std::string second = LoadAndSave();
  if (ValuesFit(first) && first != second) std::abort();
  ValuesRoundTrip(data, size);
  return 0;
}
