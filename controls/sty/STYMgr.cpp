#include "controls/sty/STYMgr.h"

#include "controls/sty/STYForm.h"
#include "controls/sty/STYPublic.h"
#include "controls/sty/STYThemes.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/win/Api.h"

namespace controls {

using rtl::String;

TstyFileThemeMgr::TstyFileThemeMgr() = default;
TstyFileThemeMgr::~TstyFileThemeMgr() = default;

bool TstyFileThemeMgr::LoadFile(const String& fileName) {
  if (!rtl::FileExists(fileName)) return false;
  reader_.reset();
  reader_ = std::make_unique<TstyThemeFileReader>(fileName);
  return true;
}

void TstyFileThemeMgr::LoadGraphic(int index, forms::TGraphic* graphic) const {
  if (!reader_ || !graphic) return;
  if (rtl::TMemoryStream* stream = reader_->GetThemeStream(StyElementName(index))) graphic->LoadFromStream(stream);
}

bool TstyFileThemeMgr::GetBool(int index) const {
  return reader_ ? reader_->GetThemeBoolean(StyElementName(index)) : false;
}

int32_t TstyFileThemeMgr::GetInt(int index) const {
  return reader_ ? reader_->GetThemeInteger(StyElementName(index)) : 0;
}

TstyFileTheme::TstyFileTheme(forms::TComponent* owner) : forms::TComponent(owner) {}

TstyFileTheme::~TstyFileTheme() { BeginDestruction(); }

void TstyFileTheme::GetBitmapSlice(int index, forms::TBitmap* bitmap, int sliceCount, int sliceIndex) const {
  if (!bitmap) return;
  forms::TBitmap whole;
  GetBitmap(index, &whole);
  CopyBitmapSlice(&whole, bitmap, sliceCount, sliceIndex);
}

String TstyFileTheme::Locate(const String& value) const {
  if (rtl::FileExists(value)) return value;
  const String name = rtl::ExtractFileName(value);
  String candidate = rtl::IncludeTrailingBackslash(rtl::ProgramFolder()) + name;
  if (rtl::FileExists(candidate)) return candidate;
  char dir[260];
  for (auto get : {&win::GetWindowsDirectoryA, &win::GetSystemDirectoryA}) {
    const win::UINT n = get(dir, sizeof dir);
    if (n == 0 || n >= sizeof dir) continue;
    candidate = rtl::IncludeTrailingBackslash(String(dir, n)) + name;
    if (rtl::FileExists(candidate)) return candidate;
  }
  return String();
}

void TstyFileTheme::SetThemeFile(const String& value) {
  const bool wasEmpty = themeFile_.empty();
  if (value == themeFile_) return;
  const String path = Locate(value);
  if (path.empty()) return;
  if (!CheckThemeFile(path)) throw rtl::Exception("Invalid skin file for StyPack!");
  themeFile_ = path;
  try {
    valid_ = mgr_.LoadFile(path);
  } catch (...) {
    // The file is named but holds no theme: nothing is read from it, and
    // the controls fall back to their built-in look rather than read a
    // "valid" theme that has nothing in it.
    valid_ = false;
    throw;
  }
  auto* form = dynamic_cast<forms::TCustomForm*>(Owner());
  if (!valid_ || !form) return;
  TstyForm* frame = nullptr;
  for (int i = 0; i < form->ComponentCount(); ++i) {
    forms::TComponent* c = form->Components(i);
    if (auto* f = dynamic_cast<TstyForm*>(c); f && f->FileTheme() == this) {
      // The frame takes the same component again as no change, and its
      // title bar and menu bar are its own, not the form's: left alone it
      // would keep the old file's look, so it applies its style again,
      // which reaches all of them (and lays the frame out).
      if (!frame) frame = f;
      f->SetUIStyle(f->UIStyle());
      continue;
    }
    auto* styled = dynamic_cast<IstyStyled*>(c);
    if (styled && styled->FileTheme() == this && c->ClassName().rfind("Tsty", 0) == 0) {
      // Setting it again makes the control read its look from the new file.
      styled->SetFileTheme(this);
    }
  }
  if (frame && !wasEmpty) {
    win::SetWindowPos(
        form->Handle(), nullptr, 0, 0, 0, 0,
        win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE | win::SWP_FRAMECHANGED);
  }
}

}  // namespace controls
