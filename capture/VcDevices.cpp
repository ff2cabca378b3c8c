/*
 * Enumerates the system's capture devices and compressors into four process-wide lists and binds
 * an engine's chosen entry to a filter in its graph. A rebuild keeps the known entries, refreshes
 * their presence flags and appends new devices, so an info pointer stays good until its list is
 * freed. Binding does not keep monikers: it enumerates the category again and finds the device by
 * the key stored in its entry. The audio list has to exist before the video list and outlive it,
 * because video devices that call themselves audio are placed there. The device manager reaches
 * this code through the hooks made near the end, which create, rebuild and free the lists and bind
 * the engines.
 */
#include "capture/VcDevices.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "capture/VcRegistry.h"
#include "platform/mg/Guids.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

// Declared before the video list, which holds a plain pointer to it; at program exit, statics are
// destroyed in reverse order, so the video list goes first.
std::unique_ptr<TDevices> g_audioDevices;
std::unique_ptr<TDevices> g_videoDevices;
std::unique_ptr<TDevices> g_videoCompressors;
std::unique_ptr<TDevices> g_audioCompressors;
// While no source is set, GetVfwDriverNames asks the system for the descriptions.
TVfwDriverNameSource g_vfwDriverNames;

bool Contains(const String& Text, const String& Part) { return Text.find(Part) != String::npos; }

// Empty lines between breaks are kept, but a break at the end adds no further line: "a\n\nb\n"
// gives "a", "" and "b". Indexes into name lists rely on this.
std::vector<String> SplitLines(const String& Text) {
  std::vector<String> lines;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == String::npos) {
      lines.push_back(Text.substr(start));
      break;
    }
    lines.push_back(Text.substr(start, end - start));
    // CR LF counts as one break, as do a lone CR or LF.
    if (Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// The display name and friendly name of a moniker; false without a
// readable friendly name.
bool ReadMonikerNames(const mg::Moniker& Moniker, String& DisplayName, String& FriendlyName) {
  // An unreadable display name is not a failure; the device's key is then made from its friendly
  // name alone.
  if (Moniker.GetDisplayName(&DisplayName) != mg::S_OK) DisplayName.clear();
  std::shared_ptr<mg::PropertyBag> bag;
  if (Moniker.BindToStorage(&bag) != mg::S_OK || !bag) return false;
  return bag->Read("FriendlyName", &FriendlyName) == mg::S_OK;
}

// A rule fits an upper-cased name that contains Text and, where Except is set, does not contain
// Except.
struct TPreferenceRule {
  const char* Text;
  const char* Except;
};
// The order is the rank. "MPEG" also fits MPEG-4 names, but those have already been moved to the
// front when its turn comes.
constexpr TPreferenceRule kVideoPreference[] = {
    {"MPEG-4", nullptr}, {"MPEG", nullptr}, {"DIVX", nullptr}, {"XVID", nullptr}, {"MJPEG", nullptr}};
// "ADPCM" contains "PCM", so without the exception ADPCM codecs would be ranked as plain PCM.
constexpr TPreferenceRule kAudioPreference[] = {
    {"WINDOWS MEDIA AUDIO V2", nullptr}, {"PCM", "ADPCM"}, {"MPEG", nullptr}};

}  // namespace

// ---------------------------------------------------------------------------
// Small operations

int32_t LineCount(const String& Text) { return static_cast<int32_t>(SplitLines(Text).size()); }

// An index out of range gives the same empty string as an empty line does, so a caller that must
// tell them apart needs LineCount.
String GetLine(const String& Text, int32_t Index) {
  const std::vector<String> lines = SplitLines(Text);
  if (Index < 0 || Index >= static_cast<int32_t>(lines.size())) return String();
  return lines[Index];
}

// Country code 49, for example, gives 99990049.
int32_t TVCountryTuningSpace(int32_t CountryCode) { return CountryCode + 99990000; }

// Keeps ASCII letters, digits, spaces, hyphens and braces, with their case: "a\\b#1" and "Cam_2"
// give "ab1Cam2". With backslashes gone, the key can serve as a single registry key name. Names
// that differ just in dropped characters share a key and count as one device. Stored settings are
// found by this key, so changing the filter would orphan them.
String DeviceKey(const String& DisplayName, const String& FriendlyName) {
  String key;
  for (char c : DisplayName + FriendlyName)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
        c == '{' || c == '}')
      key += c;
  return key;
}

// Callers loop until Position reaches the end of Text. For "A!B" the first call gives "A" and
// leaves Position at 2, the second gives "B" and leaves it at 3. Two "!" in a row give an empty
// token.
String NextListToken(size_t& Position, const String& Text) {
  String token;
  while (Position < Text.size() && Text[Position] != '!') token += Text[Position++];
  if (Position < Text.size()) ++Position;  // past the "!"
  return token;
}

// The name is upper-cased but the tokens are not, so ExcludedNames has to be written in upper
// case. "ENCODER DMO" then excludes "Some Encoder DMO".
bool NameNotExcluded(const String& Name, const String& ExcludedNames) {
  if (ExcludedNames.empty()) return true;
  const String upper = rtl::AnsiUpperCase(Name);
  size_t pos = 0;
  while (pos < ExcludedNames.size()) {
    const String token = NextListToken(pos, ExcludedNames);
    // An empty token is contained in every name and would exclude them all.
    if (!token.empty() && Contains(upper, token)) return false;
  }
  return true;
}

// Takes the part between the marker and the next "#": `\\?\avc#maker&a-type&b#rest` gives "maker
// a" and "type b". On false, both names are left as they were.
bool ParseAvcName(const String& DisplayName, String& Name1, String& Name2) {
  static const String marker = "\\\\?\\avc#";
  const size_t at = DisplayName.find(marker);
  if (at == String::npos) return false;
  const size_t start = at + marker.size();
  const size_t end = DisplayName.find('#', start);
  if (end == String::npos || end == start) return false;
  String text = DisplayName.substr(start, end - start);
  std::replace(text.begin(), text.end(), '&', ' ');
  // Without a dash, or with one in first place, both names receive the whole text.
  const size_t dash = text.find('-');
  if (dash != String::npos && dash >= 1) {
    Name1 = text.substr(0, dash);
    Name2 = text.substr(dash + 1);
  } else {
    Name1 = text;
    Name2 = text;
  }
  return true;
}

void SetVfwDriverNameSource(TVfwDriverNameSource Source) { g_vfwDriverNames = std::move(Source); }

// The line number is the driver index that AppendNew stores as VfwIndex. A slot without a driver
// is written as "." and still takes up its line.
String GetVfwDriverNames() {
  String text;
  for (int32_t i = 0; i < 10; ++i) {
    String name = g_vfwDriverNames ? g_vfwDriverNames(i) : String(mg::VfwDriverDescription(i));
    // The drivers' name buffer holds 100 characters and a terminator.
    if (name.size() > 100) name.resize(100);
    text += (name.empty() ? String(".") : name) + "\n";
  }
  return text;
}

// Enumerates afresh on each call and takes the first match. Mode 0 wants the exact friendly name,
// 1 a part of it, 2 each "!"-separated part, 3 the DeviceKey; other modes match nothing.
// Comparisons are case-sensitive. Without a match, Moniker is null and FriendlyName is unchanged.
bool FindDeviceMoniker(const mg::GUID& Category, const String& Name, int32_t Mode, String& FriendlyName,
                       std::shared_ptr<mg::Moniker>& Moniker) {
  Moniker.reset();
  mg::SystemDeviceEnum devEnum;
  TraceYesNo(true, CF_GREY, "instance: Sys dev enum");
  mg::IEnumMoniker e;
  // DirectShow answers S_FALSE, a success code, for a category without devices, so the test is for
  // S_OK and not just for failure.
  if (devEnum.CreateClassEnumerator(Category, &e, 0) != mg::S_OK) return false;
  std::shared_ptr<mg::Moniker> m;
  while (e.Next(1, &m, nullptr) == mg::S_OK) {
    String display, friendly;
    if (!ReadMonikerNames(*m, display, friendly)) continue;
    bool match = false;
    switch (Mode) {
      case 0: match = friendly == Name; break;
      case 1: match = Contains(friendly, Name); break;
      case 2: {
        // Starts true and is disproved by a missing part, so an empty Name accepts the first
        // device with a readable name.
        match = true;
        size_t pos = 0;
        while (pos < Name.size() && match) {
          const String token = NextListToken(pos, Name);
          if (!token.empty() && !Contains(friendly, token)) match = false;
        }
        break;
      }
      case 3: match = DeviceKey(display, friendly) == Name; break;
      default: break;
    }
    if (match) {
      FriendlyName = friendly;
      Moniker = m;
      return true;
    }
  }
  return false;
}

// Ignores case and accepts a "*" at either end of Name. The answer is the line number, which for
// GetNamesText is the entry's index; the first matching line wins, and a blank Name gives -1.
int32_t FindDeviceIndexIn(const String& NamesText, const String& Name) {
  const String name = rtl::AnsiUpperCase(rtl::Trim(Name));
  if (name.empty()) return -1;
  const size_t n = name.size();
  const std::vector<String> lines = SplitLines(NamesText);
  for (size_t i = 0; i < lines.size(); ++i) {
    const String line = rtl::AnsiUpperCase(lines[i]);
    bool match;
    // "*CAM*" finds lines containing CAM, "*CAM" those ending in it and "CAM*" those starting with
    // it. A lone "*" is too short for these cases and is compared literally.
    if (n > 2 && name.front() == '*' && name.back() == '*') {
      match = Contains(line, name.substr(1, n - 2));
    } else if (n > 1 && name.front() == '*') {
      const String tail = name.substr(1);
      // The length is tested first because the unsigned subtraction would wrap on a line shorter
      // than the tail.
      match = line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    } else if (n > 1 && name.back() == '*') {
      match = line.size() >= n - 1 && line.compare(0, n - 1, name, 0, n - 1) == 0;
    } else {
      match = line == name;
    }
    if (match) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// TDevices

TDevices::TDevices(int32_t Kind, TDevices* AudioPartner, bool AddDriverSuffix, const String& VfwDriverNamesText,
                   const String& ExcludedNames, const mg::GUID& Category, const String& Label)
    : Kind(Kind),
      Label(Label),
      Category(Category),
      VfwCaptureClass(mg::CLSID_VfwCapture.ToString()),
      AddDriverSuffix(AddDriverSuffix),
      ExcludedNames(ExcludedNames),
      VfwDriverNames(SplitLines(VfwDriverNamesText)),
      AudioPartner(AudioPartner) {
  // The first build is an ordinary rebuild of an empty list. It uses the category, exclusions,
  // driver names and partner, so those must be set by now.
  Rebuild();
}

// Absent devices are written too, which keeps line numbers equal to entry indexes.
String TDevices::GetNamesText() const {
  String text;
  for (const TEntry& e : Entries) text += e.DisplayName + "\n";
  return text;
}

String TDevices::GetName(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return String();
  return Entries[Index].DisplayName;
}

// The list keeps ownership. The info is allocated apart from its entry, so the pointer survives
// growth and reordering of Entries.
TCapDeviceInfo* TDevices::Info(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return Entries[Index].Info.get();
}

// True also tells Rebuild that the device is known and must not be appended again.
bool TDevices::MarkPresent(const String& Key) {
  for (TEntry& e : Entries)
    if (e.Info->Key == Key) {
      e.Info->Present = true;
      return true;
    }
  return false;
}

// Absent entries count as well, so a device that is unplugged keeps its number: with "Cam" 1 and 2
// listed, the next "Cam" becomes 3 even if 1 is gone.
int32_t TDevices::NextInstance(const String& Name) const {
  int32_t highest = 0;
  for (const TEntry& e : Entries)
    if (e.Info->Name == Name) highest = std::max(highest, e.Info->Instance);
  return highest + 1;
}

String TDevices::GetRegistryKey(int32_t Index) const {
  const TCapDeviceInfo* info = Info(Index);
  if (!info) return String();
  const String key = GetRegistryRoot() + "Devices\\" + info->Key;
  // What the user set for a device before it was renamed stays where it
  // was stored, and is read and written there from then on.
  if (!info->FormerKey.empty()) {
    const String former = GetRegistryRoot() + "Devices\\" + info->FormerKey;
    TRegistry2 reg(false);
    // Once the current key exists it wins, even if the former one is still there.
    if (!reg.KeyExists(key) && reg.KeyExists(former)) return former;
  }
  return key;
}

// Entries before `front` are settled, and each rule swaps its matches up to that border. With "A",
// "MPEG L3", "PCM" in the audio list, the PCM rule gives "PCM", "MPEG L3", "A", and the MPEG rule
// then leaves "MPEG L3" second. Swapping does not preserve the order of the remaining entries.
void TDevices::ApplyPreferenceOrder() {
  const TPreferenceRule* rules;
  size_t ruleCount;
  if (Kind == dk_VideoCompressor) {
    rules = kVideoPreference;
    ruleCount = std::size(kVideoPreference);
  } else if (Kind == dk_AudioCompressor) {
    rules = kAudioPreference;
    ruleCount = std::size(kAudioPreference);
  } else {
    // Capture lists just grow at the end, so a capture device's index holds through rebuilds.
    return;
  }
  size_t front = 0;
  for (size_t r = 0; r < ruleCount; ++r) {
    for (size_t i = front; i < Entries.size(); ++i) {
      const String upper = rtl::AnsiUpperCase(Entries[i].DisplayName);
      if (!Contains(upper, rules[r].Text) || (rules[r].Except && Contains(upper, rules[r].Except))) continue;
      std::swap(Entries[i], Entries[front]);
      ++front;
    }
  }
}

// A device seen for the first time: its entry goes here or, for a video
// device that calls itself audio, to the partner. True when it was moved.
bool TDevices::AppendNew(const String& DisplayName, const String& FriendlyName, const String& Key, const String& Clsid,
                         const String& FormerKey) {
  auto info = std::make_unique<TCapDeviceInfo>();
  info->Key = Key;
  info->FormerKey = FormerKey;
  info->Name = FriendlyName;
  // Without a class ID the device counts as neither WDM nor VfW, though its display name still
  // gets the "(vfw)" suffix where suffixes are added.
  if (Clsid.empty()) {
    info->IsWDM = false;
    info->VfwIndex = -1;
  } else if (rtl::SameText(Clsid, VfwCaptureClass)) {
    info->IsWDM = false;
    info->IsVfw = true;
    // Stays -1 when no driver description equals the friendly name, case ignored.
    info->VfwIndex = -1;
    for (size_t i = 0; i < VfwDriverNames.size(); ++i)
      if (rtl::AnsiSameText(VfwDriverNames[i], FriendlyName)) {
        info->VfwIndex = static_cast<int32_t>(i);
        break;
      }
  } else {
    info->IsWDM = true;
  }
  info->Present = true;
  info->WasPresent = false;
  info->InUse = false;
  // Taken before the entry is added, so the device does not count itself.
  info->Instance = NextInstance(FriendlyName);
  info->IsDV = Contains(FriendlyName, "Microsoft DV");
  ParseAvcName(DisplayName, info->AvcName1, info->AvcName2);

  String display = FriendlyName;
  // A second "Cam" with a WDM driver is shown as "Cam #2 (WDM)".
  if (info->Instance > 1) display += " #" + rtl::IntToStr(info->Instance);
  if (AddDriverSuffix) display += info->IsWDM ? " (WDM)" : " (vfw)";

  const bool moved = Kind == dk_VideoCapture && AudioPartner && Contains(rtl::AnsiUpperCase(display), "AUDIO");
  if (moved) {
    info->Moved = true;
    // The device is listed among audio but enumerated under video; BindDevice searches the
    // category stored here.
    info->Category = mg::CLSID_VideoInputDeviceCategory;
    AudioPartner->Entries.push_back({display, std::move(info)});
  } else {
    info->Category = Category;
    Entries.push_back({display, std::move(info)});
  }
  TraceLine(CF_DEFAULT, "l= " + rtl::IntToStr(Count()) + ", adding " + display);
  return moved;
}

// Works by mark and sweep without deleting: presence is cleared, the enumeration sets it again for
// devices still there, and unknown ones are appended. A device that returns gets back its old
// entry, with its index and instance number.
void TDevices::Rebuild() {
  TraceLine(CF_DEFAULT, "rebuilding " + Label);
  // Afterwards, Present without WasPresent means an arrival and the reverse a removal. Moved
  // entries are passed over, as the video list's rebuild renews their flags.
  for (TEntry& e : Entries)
    if (!e.Info->Moved) {
      e.Info->WasPresent = e.Info->Present;
      e.Info->Present = false;
    }
  // Moved entries live in the partner, where its own rebuild finds no
  // moniker for them; they follow the video category's enumeration here.
  std::vector<TCapDeviceInfo*> movedHere;
  if (Kind == dk_VideoCapture && AudioPartner)
    for (TEntry& e : AudioPartner->Entries)
      if (e.Info->Moved) {
        e.Info->WasPresent = e.Info->Present;
        e.Info->Present = false;
        // These pointers stay valid while AppendNew adds to the partner's entries, since the infos
        // themselves do not move.
        movedHere.push_back(e.Info.get());
      }
  bool movedAny = false;
  {
    // The inner scope releases this lock before the partner's rebuild takes its own.
    std::lock_guard<rtl::TCriticalSection> lock(Lock);
    mg::SystemDeviceEnum devEnum;
    TraceYesNo(true, CF_GREY, "instance: create sys dev enum");
    mg::IEnumMoniker e;
    if (devEnum.CreateClassEnumerator(Category, &e, 0) == mg::S_OK) {
      std::shared_ptr<mg::Moniker> m;
      while (e.Next(1, &m, nullptr) == mg::S_OK) {
        String display, friendly;
        if (!ReadMonikerNames(*m, display, friendly)) continue;
        const String key = DeviceKey(display, friendly);
        // Exclusion is tested first, so an excluded name is not marked present. A second moniker
        // with the same key finds the entry just appended and adds nothing.
        if (!NameNotExcluded(friendly, ExcludedNames) || MarkPresent(key)) continue;
        auto known =
            std::find_if(movedHere.begin(), movedHere.end(), [&](const TCapDeviceInfo* i) { return i->Key == key; });
        // MarkPresent searches this list alone; without this lookup a moved device would be
        // appended again at each rebuild.
        if (known != movedHere.end()) {
          (*known)->Present = true;
          continue;
        }
        String clsid, former;
        std::shared_ptr<mg::PropertyBag> bag;
        if (m->BindToStorage(&bag) != mg::S_OK || !bag || bag->Read("CLSID", &clsid) != mg::S_OK) clsid.clear();
        // The former name joined with today's display name gives the key the device had before it
        // was renamed, under which its settings may be stored.
        if (!bag || bag->Read("FormerFriendlyName", &former) != mg::S_OK) former.clear();
        // With |= the call is made for each new device; a short-circuiting || could skip it once
        // movedAny is true.
        movedAny |= AppendNew(display, friendly, key, clsid, former.empty() ? String() : DeviceKey(display, former));
      }
    }
    ApplyPreferenceOrder();
  }
  // The partner's own rebuild does not see moved entries: they keep the
  // flags set above.
  if (movedAny) AudioPartner->Rebuild();
  TraceLine(CF_DEFAULT, "rebuilded " + Label);
}

// ---------------------------------------------------------------------------
// The four lists

TDevices* VideoCaptureDevices() { return g_videoDevices.get(); }
TDevices* AudioCaptureDevices() { return g_audioDevices.get(); }
TDevices* VideoCompressors() { return g_videoCompressors.get(); }
TDevices* AudioCompressors() { return g_audioCompressors.get(); }

// Null for an unknown kind, and for a known one while the lists do not exist.
TDevices* DeviceList(int32_t Kind) {
  switch (Kind) {
    case dk_VideoCapture: return g_videoDevices.get();
    case dk_AudioCapture: return g_audioDevices.get();
    case dk_VideoCompressor: return g_videoCompressors.get();
    case dk_AudioCompressor: return g_audioCompressors.get();
    default: return nullptr;
  }
}

// A repeated call does nothing while the video list exists.
void CreateDeviceLists() {
  if (g_videoDevices) return;
  CheckRegistryVersion();
  // Built first and in full: the video list's constructor already enumerates and may append moved
  // devices here.
  g_audioDevices = std::make_unique<TDevices>(dk_AudioCapture, nullptr, true, String(), String(),
                                              mg::CLSID_AudioInputDeviceCategory, "audio device");
  g_videoDevices = std::make_unique<TDevices>(dk_VideoCapture, g_audioDevices.get(), true, GetVfwDriverNames(),
                                              String(), mg::CLSID_VideoInputDeviceCategory, "video device");
  // Compressors get no driver suffix, and names containing one of the excluded parts are left out.
  g_videoCompressors =
      std::make_unique<TDevices>(dk_VideoCompressor, nullptr, false, String(), "ENCODER DMO!XLDECOMPRESS",
                                 mg::CLSID_VideoCompressorCategory, "video compressor");
  g_audioCompressors = std::make_unique<TDevices>(dk_AudioCompressor, nullptr, false, String(), "ENCODER DMO",
                                                  mg::CLSID_AudioCompressorCategory, "audio compressor");
}

// The video list goes before the audio list it points to. Info pointers handed out earlier, such
// as a bound engine's InUseRef, dangle after this.
void FreeDeviceLists() {
  g_audioCompressors.reset();
  g_videoCompressors.reset();
  g_videoDevices.reset();
  g_audioDevices.reset();
}

std::vector<TDeviceChange> RebuildCaptureDeviceLists() {
  std::vector<TDeviceChange> changes;
  if (!g_videoDevices) return changes;
  // Compared with the flags as they stand now rather than WasPresent: a
  // video device moved to the audio list rebuilds that list once more, and
  // an audio device that arrived in the same round would look old.
  std::map<const TCapDeviceInfo*, bool> before;
  // The info's address identifies an entry across the rebuild, because entries are neither removed
  // nor reallocated.
  for (TDevices* list : {g_videoDevices.get(), g_audioDevices.get()})
    for (const TDevices::TEntry& e : list->Entries) before[e.Info.get()] = e.Info->Present;
  g_videoDevices->Rebuild();
  g_audioDevices->Rebuild();
  for (TDevices* list : {g_videoDevices.get(), g_audioDevices.get()})
    for (int32_t i = 0; i < list->Count(); ++i) {
      const TCapDeviceInfo& info = *list->Entries[i].Info;
      const auto was = before.find(&info);
      // An entry missing from the map is new and counts as absent before, so a present one is
      // reported as an arrival. A device absent both times is skipped.
      if (info.Present == (was != before.end() && was->second)) continue;
      // A moved entry is reported as what it is listed among: audio.
      changes.push_back({info.Present, list == g_videoDevices.get(), list->Entries[i].DisplayName, i});
    }
  return changes;
}

// The manager's hook variable is initialized from this before main runs, when this file's own
// globals may not be constructed yet. It therefore just stores functions and must not touch the
// lists.
TDeviceListHooks MakeDeviceListHooks() {
  TDeviceListHooks hooks;
  hooks.Create = CreateDeviceLists;
  hooks.Rebuild = RebuildCaptureDeviceLists;
  hooks.Free = FreeDeviceLists;
  hooks.BindVideoDevice = [](TVcEngine* Engine) { Engine->BindVideoDevice(); };
  hooks.BindAudioDevice = [](TVcEngine* Engine) { Engine->BindAudioDevice(); };
  hooks.PrepareAtFirstIdle = [](TVcEngine* Engine) { Engine->PrepareAtFirstIdle(); };
  return hooks;
}

// Puts the standard hooks back after SetDeviceListHooks has installed others.
void ResetDeviceListHooks() { SetDeviceListHooks(MakeDeviceListHooks()); }

// ---------------------------------------------------------------------------
// Engine: finding and binding devices

int32_t TVcEngine::FindDeviceIndex(const String& NamesText, const String& Name) {
  return FindDeviceIndexIn(NamesText, Name);
}

bool TVcEngine::BindDevice(const std::shared_ptr<mg::IFilterGraph2>& Graph, TDevices* List, const String& InputName,
                           bool LogIt, TCapDeviceInfo*& InUseRef, bool ExclusiveUse,
                           std::shared_ptr<mg::BaseFilter>& Filter, const String& FilterName, int32_t& Index) {
  // Set again only when this call marks an entry as in use. A reference already held there is
  // dropped without clearing that entry's InUse flag, so it has to be released beforehand.
  InUseRef = nullptr;
  if (!List) return false;
  // -1 means nothing was chosen and ends the call. Other bad indexes fall back to entry 0, and the
  // correction is written to the caller's variable: 7 in a list of 3 becomes 0.
  if (Index == -1) {
    ReportIf(true, SEV_WARNING, List->Label + "not selected!", e_index_out_of_range);
    return false;
  }
  // Tested before the fallback below, which needs an entry 0 to exist.
  if (List->Count() == 0) return false;
  if (Index < 0 || Index >= List->Count()) {
    Index = 0;
    ReportIf(true, SEV_ERROR, List->Label + "index out of range, index 0 used instead", e_index_out_of_range);
  }
  TCapDeviceInfo* info = List->Info(Index);
  const String display = List->GetName(Index);
  // The lists are shared by the process, so the flag also holds off other engines.
  if (ExclusiveUse && info->InUse) {
    ReportIf(true, SEV_ERROR, display + " is already in use", e_device_in_use_in_another_graph);
    return false;
  }
  if (LogIt) {
    if (!InputName.empty())
      ReportIf(true, SEV_INFO, "using " + List->Label + ":\n" + display + "\non input " + InputName,
               i_binding_device_or_compressor);
    else
      ReportIf(true, SEV_INFO, "using " + List->Label + ": " + display, i_binding_device_or_compressor);
  }
  String friendly;
  std::shared_ptr<mg::Moniker> moniker;
  // Uses the entry's category rather than the list's, for the sake of moved devices. An unplugged
  // device is still listed but has no moniker, so the bind ends here without an error report.
  if (!Graph || !FindDeviceMoniker(info->Category, info->Key, 3, friendly, moniker)) return false;
  // The default filter name starts with the index, as in "0 Cam (WDM)".
  const String name = FilterName.empty() ? rtl::IntToStr(Index) + " " + display : FilterName;
  std::shared_ptr<mg::BaseFilter> filter;
  if (!Report(Graph->AddSourceFilterForMoniker(moniker, name, &filter), SEV_ERROR,
              "bind " + display + " device moniker to filter", e_bind_moniker_to_filter))
    return false;
  Filter = filter;
  // Marked after the filter was added, so a failed bind leaves the device free.
  if (ExclusiveUse) {
    info->InUse = true;
    InUseRef = info;
  }
  return true;
}

// Binds without claiming the entry: InUse is neither tested nor set, so the same entry can serve
// several graphs at once.
bool TVcEngine::BindListEntry(const std::shared_ptr<mg::IFilterGraph2>& Graph, TDevices* List, bool LogIt,
                              std::shared_ptr<mg::BaseFilter>& Filter, const String& FilterName, int32_t& Index) {
  TCapDeviceInfo* unused = nullptr;
  return BindDevice(Graph, List, String(), LogIt, unused, false, Filter, FilterName, Index);
}

// Bypasses the lists and searches the category directly, with the modes of FindDeviceMoniker.
// Failures are returned without a report, and Filter changes on success alone.
bool TVcEngine::BindByName(const mg::GUID& Category, const String& Name, std::shared_ptr<mg::BaseFilter>& Filter,
                           int32_t Mode) {
  String friendly;
  std::shared_ptr<mg::Moniker> moniker;
  if (!graph_.FilterGraph || !FindDeviceMoniker(Category, Name, Mode, friendly, moniker)) return false;
  std::shared_ptr<mg::BaseFilter> filter;
  if (graph_.FilterGraph->AddSourceFilterForMoniker(moniker, friendly, &filter) != mg::S_OK) return false;
  Filter = filter;
  return true;
}

}  // namespace capture
