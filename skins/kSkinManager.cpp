/*
 * Finds a skin by name, loads it into tables_, recolours it and tells the application's forms
 * about it. A skin folder with an Options.dat is preferred to a stored skin of the same name.
 * active_ holds whether skinning is wanted, while SkinData.Active says whether a loaded skin is in
 * force, and it is off during each load and announcement. The order is fixed: fill the tables,
 * recolour them, rebuild the index table constData_, broadcast SMC_NEWSKIN, then switch
 * SkinData.Active on and repaint. A load that throws removes the skin altogether.
 */
#include "skins/kSkinManager.h"

#include <filesystem>

#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/win/Api.h"
#include "skins/kGraphUtils.h"
#include "skins/kSkinFiles.h"
#include "skins/kStyleSimply.h"
#include "skins/kUtils.h"

namespace skins {

using namespace forms;

TkSkinManager* GlobalSkinManager = nullptr;
bool SkinChanging = false;
// Set by SendNewSkin while it rebuilds the index table and broadcasts SMC_NEWSKIN, a stretch in
// which SkinData.Active is still false.
bool SkinAnnouncing = false;

namespace {

// Holds a ':', so GetFullSkinDirectory takes it as absolute and does not put it under the
// program's folder.
const char* const kDefaultSkinDirectory = "c:\\Skins";

// The not-found value -1 stays -1; a table index has to be at most 32767 to come through the cast
// unchanged.
int16_t Index16(int32_t v) { return static_cast<int16_t>(v); }

// The folder a skin-engine path names on this file system, or empty.
String ExistingFolder(const String& skinPath) {
  String path = skinPath;
  // Brought to the form the file search is given: "c:\Skins\" becomes "c:/Skins", while a lone "/"
  // is kept.
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const String found = rtl::FindFileIgnoringCase(path);
  return !found.empty() && rtl::DirectoryExists(found) ? found : String();
}

bool IsGrey(const uint8_t* bgr) { return bgr[0] == bgr[1] && bgr[1] == bgr[2]; }

// Rewrites the pixels in place. Scan lines hold blue, green, red, while a TColor has red in its
// low byte: the bytes 10 20 30 (hex) become 0x102030 and are split back the same way after op.
template <typename Op>
void RecolourBitmap(TBitmap* bitmap, Op op) {
  if (!bitmap || bitmap->Empty()) return;
  // The loop steps three bytes a pixel, so the bitmap has to be 24-bit before the first scan line
  // is read.
  bitmap->SetPixelFormat(pf24bit);
  const int w = bitmap->Width(), h = bitmap->Height();
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(bitmap->ScanLine(y));
    for (int x = 0; x < w; ++x, p += 3) {
      const TColor c = static_cast<TColor>(p[2] | p[1] << 8 | p[0] << 16);
      // Pixels of the key colour must keep their exact value, or comparisons with kSkinKeyColor
      // would no longer match them. Greys have no hue to turn and no saturation to lose.
      if (c == kSkinKeyColor || IsGrey(p)) continue;
      const TColor n = op(c);
      p[0] = static_cast<uint8_t>(n >> 16);
      p[1] = static_cast<uint8_t>(n >> 8);
      p[2] = static_cast<uint8_t>(n);
    }
  }
  bitmap->Modified();
}

// Changes the loaded tables themselves and keeps no copy of the old colours, so a second run works
// on the result of the first.
template <typename Op>
void RecolourTables(TkSkinTables& t, Op op) {
  RecolourBitmap(t.MasterBitmap.get(), op);
  for (TkMaskData& m : t.Masks) RecolourBitmap(m.OwnBitmap.get(), op);
  // In the font and TC colours -1 is a marker and not a colour, so it has to pass through
  // unchanged.
  auto unlessNone = [&](int32_t& c) {
    if (c != -1) c = op(c);
  };
  for (TkGeneralData& s : t.Sections) {
    s.Color = op(s.Color);
    s.HotColor = op(s.HotColor);
    for (int32_t* c : {&s.FontColor, &s.TCLeft, &s.TCTop, &s.TCRight, &s.TCBottom, &s.HotFontColor, &s.HotTCLeft,
                       &s.HotTCTop, &s.HotTCRight, &s.HotTCBottom})
      unlessNone(*c);
    for (TkGradArray* stops : {&s.GradientArray, &s.HotGradientArray})
      for (TkGradStop& stop : *stops) {
        stop.Color1 = op(stop.Color1);
        stop.Color2 = op(stop.Color2);
      }
  }
  t.SkinData.Shadow1Color = op(t.SkinData.Shadow1Color);
}

}  // namespace

TkSkinManager::TkSkinManager(TComponent* owner)
    : TComponent(owner),
      internalSkins_(std::make_unique<TkStoredSkins>(this)),
      skinableMenus_(std::make_unique<TkSkinableMenus>(this)),
      commonSections_(std::make_unique<rtl::TStringList>()),
      menuSupport_(std::make_unique<TskMenuSupport>()),
      tables_(this) {
  // Only the first manager takes the global place by itself; a later one gets it through
  // SetIsDefault, or by being made after the global one is destroyed.
  if (!GlobalSkinManager) {
    GlobalSkinManager = this;
    isDefault_ = true;
    if (!Designing()) HookApplication();
  }
  if (skinDirectory_.empty()) skinDirectory_ = kDefaultSkinDirectory;
}

TkSkinManager::~TkSkinManager() {
  // Comes first because the removal broadcast carries this manager's address and forms may call
  // back into it, so its tables and members must still exist.
  SetActive(false);
  internalSkins_.reset();
  skinableMenus_.reset();
  commonSections_.reset();
  menuSupport_.reset();
  tables_.FreeAllPatterns();
  tables_.FreeAllMasks();
  tables_.Sections.clear();
  // The hook's lambda captures this, so it must not outlive the object.
  UnhookApplication();
  if (GlobalSkinManager == this) GlobalSkinManager = nullptr;
}

void TkSkinManager::Loaded() {
  TComponent::Loaded();
  if (skinDirectory_.empty()) skinDirectory_ = kDefaultSkinDirectory;
  if (menuSupport_->IcoLineSkin().empty()) menuSupport_->SetIcoLineSkin("ICOLINE");
  // Loads directly instead of through LoadSkin, so SkinFile and SkinPath stay as they are and
  // OnBeforeChange and OnAfterChange are not called.
  if (active_ && !skinName_.empty()) {
    TkSkinChangingScope changing;
    LoadTables();
    SendNewSkin();
  }
}

void TkSkinManager::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
}

// The stored skins and common sections are handed over as plain pointers owned by this manager, so
// the result is good only while they live.
TkSkinSource TkSkinManager::Source() const {
  TkSkinSource source;
  source.StoredSkins = internalSkins_.get();
  source.SkinName = skinName_;
  source.CommonSections = commonSections_.get();
  return source;
}

// With the program in /opt/app/, "..\Skins" gives /opt/Skins, ".." alone gives /opt/, and both
// ".\Skins" and "Skins" give /opt/app/Skins, each then passed through NormalDir. The cuts rely on
// the program path ending in a delimiter.
String TkSkinManager::GetFullSkinDirectory() const {
  String dir = skinDirectory_;
  const String app = GetAppPath();
  if (dir.rfind("..", 0) == 0) {
    // The folder above the program's: drop the program folder's closing
    // delimiter, then its last name.
    String parent = app.empty() ? String() : app.substr(0, app.size() - 1);
    while (!parent.empty() && parent.back() != '/' && parent.back() != '\\') parent.pop_back();
    dir = parent + (dir.size() > 3 ? dir.substr(3) : String());
  } else if (dir.rfind(".\\", 0) == 0 || dir.rfind("./", 0) == 0) {
    dir = app + dir.substr(2);
  } else if (!IsAbsoluteSkinName(dir)) {
    // A name beginning with '/' is as absolute here as one with a drive.
    dir = app + dir;
  }
  return NormalDir(dir);
}

// Returns the first stored skin's name or, failing that, the first skin folder met on disk. It is
// picked before sorting, so it need not be the first entry of the list. The list may be null when
// only the name is wanted.
String TkSkinManager::ListSkinNames(rtl::TStrings* list) const {
  String first;
  rtl::TStringList names;
  for (int32_t i = 0; i < internalSkins_->Count(); ++i) {
    const String name = internalSkins_->Items(i)->Name();
    names.Add(name);
    if (i == 0) first = name;
  }
  const String folder = ExistingFolder(GetFullSkinDirectory());
  if (!folder.empty()) {
    // With error codes instead of exceptions, a folder that cannot be read just ends the listing.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code dirError;
      if (!it->is_directory(dirError)) continue;
      const String name = it->path().filename().string();
      // A folder counts as a skin only if it holds the file LoadSkin will look for.
      if (FindSkinFile(it->path().string(), "Options.dat").empty()) continue;
      names.Add(name);
      if (first.empty()) first = name;
    }
  }
  names.Sort();
  if (list) {
    list->Clear();
    for (int32_t i = 0; i < names.Count(); ++i) list->Add(names.Get(i));
  }
  return first;
}

TColor TkSkinManager::GlobalSectionColor() const {
  const int32_t i = FindSectionIndex(kGlobalInfo);
  if (i < 0) return static_cast<TColor>(ColorToRGB(clBtnFace));
  return static_cast<TColor>(ColorToRGB(tables_.Sections[static_cast<size_t>(i)].Color));
}

TColor TkSkinManager::GlobalSectionFontColor() const {
  const int32_t i = FindSectionIndex(kGlobalInfo);
  // Unlike GlobalSectionColor, this falls back to the key colour and not to a system colour, so
  // the caller can tell that the skin gives none.
  if (i < 0) return kSkinKeyColor;
  return static_cast<TColor>(ColorToRGB(tables_.Sections[static_cast<size_t>(i)].FontColor));
}

// An exception from the table lookup also counts as not found, so callers have only a negative
// result to handle.
int32_t TkSkinManager::FindSectionIndex(const String& name) const {
  try {
    return tables_.FindSectionIndex(name);
  } catch (...) {
    return -1;
  }
}

int32_t TkSkinManager::FindMaskIndex(int32_t skinIndex, const String& section, const String& item) const {
  return tables_.FindMaskIndex(skinIndex, section, item);
}

int32_t TkSkinManager::FindTextureIndex(int32_t skinIndex, const String& section, const String& item) const {
  return tables_.FindTextureIndex(skinIndex, section, item);
}

int32_t TkSkinManager::FindPatternIndex(int32_t skinIndex, const String& section, const String& item) const {
  return tables_.FindPatternIndex(skinIndex, section, item);
}

String TkSkinManager::SkinInfo() const {
  if (!tables_.SkinData.Active) return "N/A";
  // A copy is changed, so the program's own settings keep their separator and the version reads
  // the same in every locale.
  rtl::TFormatSettings dot = rtl::FormatSettings();
  dot.DecimalSeparator = '.';
  return rtl::FloatToStr(tables_.SkinData.Version, dot);
}

void TkSkinManager::SetSkinDirectory(const String& value) {
  if (value == skinDirectory_) return;
  skinDirectory_ = value;
  tables_.SkinData.SkinPath = GetFullSkinDirectory();
}

// While skinning is off the name is only stored. An unchanged name is not filtered out, because
// SetActive and SetCommonSections pass the current one to force a load.
void TkSkinManager::SetSkinName(const String& value) {
  skinName_ = value;
  if (!active_) return;
  LoadSkin();
}

// OnBeforeChange runs before anything is touched. The inner block closes the changing scope before
// OnAfterChange is called; an exception from loading skips that event.
void TkSkinManager::LoadSkin() {
  if (OnBeforeChange) OnBeforeChange(this);
  {
    TkSkinChangingScope changing;
    TkSkinData& data = tables_.SkinData;
    data.Active = false;
    data.SkinFile.reset();
    const String full = GetFullSkinDirectory();
    const String options = FindSkinFile(full, skinName_ + "\\Options.dat");
    if (!skinName_.empty() && !options.empty()) {
      data.SkinFile = std::make_unique<rtl::TMemIniFile>(options);
      data.SkinPath = full + skinName_ + "\\";
    } else {
      data.SkinPath.clear();
      // No such folder: the stored skin of that name is used, else the first stored one, whose
      // name then replaces skinName_. With none stored, skinning is switched off and the tables
      // are not loaded.
      if (internalSkins_->IndexOfSkin(skinName_) < 0) {
        if (internalSkins_->Count() == 0) {
          active_ = false;
          return;
        }
        skinName_ = internalSkins_->Items(0)->Name();
      }
    }
    LoadTables();
    SendNewSkin();
  }
  if (OnAfterChange) OnAfterChange(this);
}

void TkSkinManager::LoadTables() {
  const TkSkinSource source = Source();
  try {
    tables_.LoadAllMasks(source);
    tables_.LoadAllPatterns(source);
    tables_.LoadAllGeneralData(source);
    // Has to follow all three loaders, since it works on the bitmaps and section colours they
    // filled in.
    Recolour();
  } catch (...) {
    DropFailedSkin();
    throw;
  }
}

void TkSkinManager::DropFailedSkin() {
  // Controls must not keep indexes into tables that were half rebuilt: the
  // skin goes as a whole, the same way switching skinning off removes it.
  SendRemoveSkin();
  tables_.SkinData.SkinFile.reset();
  // The sections are gone by now, so this clears the old skin's indexes out of constData_. active_
  // stays on, so a later SetSkinName tries to load again.
  UpdateConstData();
}

void TkSkinManager::Recolour() {
  if (hueOffset_ != 0) RecolourTables(tables_, [h = hueOffset_](TColor c) { return RotateHue(c, h); });
  if (saturation_ != 0) {
    // The remainder keeps its sign: -30 gives 30, -100 gives 100 and 30 gives -30. Hue is turned
    // before this step, so saturation works on the turned colours.
    const int32_t d = (-saturation_) % 101;
    RecolourTables(tables_, [d](TColor c) { return DesaturateColor(c, d); });
  }
}

void TkSkinManager::UpdateConstData() {
  TkConstantSkinData& c = constData_;
  // Starting from fresh defaults keeps indexes of the previous skin from surviving, above all the
  // check box and radio ones, which are skipped when there is no global section.
  c = TkConstantSkinData{};
  auto section = [&](const char* name) { return FindSectionIndex(name); };
  auto mask = [&](int32_t index, const char* name, const char* item) {
    return Index16(FindMaskIndex(index, name, item));
  };
  auto texture = [&](int32_t index, const char* name, const char* item) {
    return Index16(FindTextureIndex(index, name, item));
  };
  const int32_t global = section(kGlobalInfo);
  c.IndexGlobalInfo = Index16(global);
  if (global >= 0) {
    c.CheckBoxChecked = mask(global, kGlobalInfo, "BOXCHECKED");
    c.CheckBoxUnChecked = mask(global, kGlobalInfo, "BOXUNCHECKED");
    c.CheckBoxGrayed = mask(global, kGlobalInfo, "BOXGRAYED");
    c.RadioButtonChecked = mask(global, kGlobalInfo, "RADIOCHECKED");
    c.RadioButtonUnChecked = mask(global, kGlobalInfo, "RADIOUNCHECKED");
    c.RadioButtonGrayed = mask(global, kGlobalInfo, "RADIOGRAYED");
    c.SmallCheckBoxChecked = mask(global, kGlobalInfo, "SMALLCHECKED");
    c.SmallCheckBoxUnChecked = mask(global, kGlobalInfo, "SMALLUNCHECKED");
    c.SmallCheckBoxGrayed = mask(global, kGlobalInfo, "SMALLGRAYED");
  }
  // The position of a name is the slot in constData_: 0 top, 1 bottom, 2 left, 3 right. The scroll
  // buttons follow the same order, so the names must not be reordered.
  static const char* const kTabs[] = {"TABTOP", "TABBOTTOM", "TABLEFT", "TABRIGHT"};
  for (int i = 0; i < 4; ++i) {
    const int32_t s = section(kTabs[i]);
    c.IndexTab[i] = Index16(s);
    c.MaskTab[i] = mask(s, kTabs[i], "BORDERSMASK");
  }
  static const char* const kScrollButtons[] = {"SCROLLBTNTOP", "SCROLLBTNBOTTOM", "SCROLLBTNLEFT", "SCROLLBTNRIGHT"};
  for (int i = 0; i < 4; ++i) {
    const int32_t s = section(kScrollButtons[i]);
    c.IndexScrollButton[i] = Index16(s);
    c.MaskScrollButton[i] = mask(s, kScrollButtons[i], "BORDERSMASK");
    c.TextureScrollButton[i] = texture(s, kScrollButtons[i], "PATTERN");
    c.HotTextureScrollButton[i] = texture(s, kScrollButtons[i], "HOTPATTERN");
    // Without its section the glyph is set to -1 with no lookup, whereas the border mask and
    // textures are looked up even with a section index of -1. The sliders do the same.
    c.GlyphScrollButton[i] = s < 0 ? int16_t{-1} : mask(s, kScrollButtons[i], "GLYPHMASK");
  }
  // Here the V name comes first, while the scroll bars below put H before V, so a slot number
  // cannot be carried from one array to the other.
  static const char* const kSliders[] = {"SCROLLSLIDERV", "SCROLLSLIDERH"};
  for (int i = 0; i < 2; ++i) {
    const int32_t s = section(kSliders[i]);
    c.IndexSlider[i] = Index16(s);
    c.MaskSlider[i] = mask(s, kSliders[i], "BORDERSMASK");
    c.TextureSlider[i] = texture(s, kSliders[i], "PATTERN");
    c.HotTextureSlider[i] = texture(s, kSliders[i], "HOTPATTERN");
    c.GlyphSlider[i] = s < 0 ? int16_t{-1} : mask(s, kSliders[i], "GLYPHMASK");
  }
  static const char* const kBars[] = {"SCROLLBAR1H", "SCROLLBAR1V", "SCROLLBAR2H", "SCROLLBAR2V"};
  for (int i = 0; i < 4; ++i) {
    const int32_t s = section(kBars[i]);
    c.IndexScrollBar[i] = Index16(s);
    c.MaskScrollBar[i] = mask(s, kBars[i], "BORDERSMASK");
    c.TextureScrollBar[i] = texture(s, kBars[i], "PATTERN");
    c.HotTextureScrollBar[i] = texture(s, kBars[i], "HOTPATTERN");
  }
}

// The command and its argument share the WParam, and the LParam carries this manager's address, so
// a receiver can tell who sent it.
void TkSkinManager::Broadcast(int command, int argument) {
  TMessage m{SM_SKINCMD, SkinCmdWParam(command, argument), reinterpret_cast<win::LPARAM>(this), 0};
  // There is no form designer here, so the forms of the application are
  // all there is to tell.
  BroadcastToForms(m);
}

void TkSkinManager::SendNewSkin() {
  skinableMenus_->SetSkinBorderWidth(-1);
  tables_.SkinData.Active = false;
  SkinAnnouncing = true;
  try {
    // Has to precede the broadcast, so that controls answering SMC_NEWSKIN find the new indexes.
    // If either step throws, SkinData.Active stays false.
    UpdateConstData();
    Broadcast(SMC_NEWSKIN);
  } catch (...) {
    SkinAnnouncing = false;
    throw;
  }
  SkinAnnouncing = false;
  tables_.SkinData.Active = true;
  RepaintForms();
}

void TkSkinManager::SendRemoveSkin() {
  tables_.SkinData.Active = false;
  // Sent before the tables are freed: controls still find the masks, patterns and sections while
  // they handle the message, but already see the skin as inactive.
  Broadcast(SMC_REMOVESKIN);
  tables_.FreeAllMasks();
  tables_.FreeAllPatterns();
  tables_.Sections.clear();
}

void TkSkinManager::RepaintForms() {
  if (!Designing()) Broadcast(SMC_STOPFADE);
  Broadcast(SMC_REFRESH);
}

void TkSkinManager::SetActive(bool value) {
  if (value == active_) return;
  // Set before SetSkinName is called, which would otherwise only store the name and return.
  active_ = value;
  if (value) {
    SetSkinName(skinName_);
  } else {
    // While the component is still being loaded, forms are not told and the tables are kept; only
    // the index table is rebuilt.
    if (!ComponentState().Contains(csLoading)) SendRemoveSkin();
    UpdateConstData();
  }
}

void TkSkinManager::SetCommonSections(rtl::TStrings* lines) {
  commonSections_->Clear();
  if (lines)
    for (int32_t i = 0; i < lines->Count(); ++i) {
      String line = lines->Get(i);
      // Lines starting with ';' are kept as written, spaces included.
      if (!line.empty() && line[0] != ';') line = StripChar(line, ' ');
      commonSections_->Add(line);
    }
  SetSkinName(skinName_);
}

void TkSkinManager::SetHueOffset(int32_t value) {
  if (value == hueOffset_) return;
  hueOffset_ = value;
  ReloadRecoloured();
}

void TkSkinManager::SetSaturation(int32_t value) {
  if (value == saturation_) return;
  saturation_ = value;
  ReloadRecoloured();
}

void TkSkinManager::ReloadRecoloured() {
  TkSkinChangingScope changing;
  if (!tables_.SkinData.Active) return;
  // Read afresh because recolouring works in place: a hue offset of 30 changed to 40 would
  // otherwise add up to 70. constData_ is not rebuilt, which relies on the same skin loading in
  // the same order.
  LoadTables();
  const TComponentState state = ComponentState();
  if (!state.Contains(csLoading) && !state.Contains(csReading)) RepaintForms();
}

// False does not give the global place away: the global manager stays the default, and with no
// global manager even false makes this one the default.
void TkSkinManager::SetIsDefault(bool value) {
  if (value || !GlobalSkinManager) {
    GlobalSkinManager = this;
    isDefault_ = true;
    if (!active_) {
      SendRemoveSkin();
    } else {
      SendNewSkin();
      RepaintForms();
    }
    return;
  }
  isDefault_ = GlobalSkinManager == this;
}

void TkSkinManager::SetSkinnedPopups(bool value) {
  if (value == skinnedPopups_) return;
  skinnedPopups_ = value;
  if (!Designing()) skinableMenus_->SetActive(tables_.SkinData.Active);
}

void TkSkinManager::HookApplication() {
  // A nonzero hookId_ means the hook is in place, so a repeated call does not add a second one.
  if (!Application || hookId_) return;
  hookId_ = Application->HookMainWindow([this](TMessage& m) { return HandleApplicationMessage(m); });
}

void TkSkinManager::UnhookApplication() {
  if (Application && hookId_) Application->UnhookMainWindow(hookId_);
  hookId_ = 0;
}

// Returning true marks the message as handled. The LParam is a menu item for the first message but
// a window handle for the second.
bool TkSkinManager::HandleApplicationMessage(TMessage& m) {
  if (m.Msg == kMenuItemBorderMessage) {
    TBitmap* background = PopupBackground();
    // Without a background the item message is left unhandled, while the window message below is
    // reported as handled either way.
    if (!background) return false;
    // The popup window that shows the item, if it is still open.
    if (auto* item = reinterpret_cast<TMenuItem*>(m.LParam))
      if (win::HWND popup = OpenMenuWindowOf(item)) skinableMenus_->PaintPopupFrame(popup, background);
    return true;
  }
  if (m.Msg == kMenuWindowBorderMessage) {
    if (TBitmap* background = PopupBackground())
      skinableMenus_->PaintPopupFrame(reinterpret_cast<win::HWND>(m.LParam), background);
    return true;
  }
  return false;
}

}  // namespace skins
