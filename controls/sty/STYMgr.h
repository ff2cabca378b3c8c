#pragma once
// The component a form holds to give sty controls a look read from a theme
// file, and the manager behind it that answers element lookups by index
// from the loaded file.
#include <cstdint>
#include <memory>

#include "controls/sty/STYThemeFile.h"
#include "platform/forms/Components.h"
#include "platform/forms/Graphics.h"

namespace controls {

class TstyFileThemeMgr {
public:
  TstyFileThemeMgr();
  ~TstyFileThemeMgr();

  // False when the file does not exist (the current reader stays);
  // otherwise reads it and returns true. A file that cannot be read raises,
  // and the current reader stays as well.
  bool LoadFile(const rtl::String& fileName);
  // Loads the element's picture into `graphic` when the file has one;
  // otherwise the graphic is left as it was.
  void LoadGraphic(int index, forms::TGraphic* graphic) const;
  // False without a file.
  bool GetBool(int index) const;
  // 0 without a file, -1 when the file lacks the element.
  int32_t GetInt(int index) const;
  const TstyThemeFileReader* Reader() const { return reader_.get(); }

private:
  std::unique_ptr<TstyThemeFileReader> reader_;
};

class TstyFileTheme : public forms::TComponent {
public:
  explicit TstyFileTheme(forms::TComponent* owner);
  ~TstyFileTheme() override;

  // True once a file has been loaded.
  bool IsValid() const { return valid_; }
  static bool CheckThemeFile(const rtl::String& fileName) { return IsThemeFileValid(fileName); }
  void GetBitmap(int index, forms::TGraphic* graphic) const { mgr_.LoadGraphic(index, graphic); }
  // Slice `sliceIndex` (1-based) of `sliceCount` equal-width slices of the
  // element's picture.
  void GetBitmapSlice(int index, forms::TBitmap* bitmap, int sliceCount, int sliceIndex) const;
  bool GetBool(int index) const { return mgr_.GetBool(index); }
  // Colours are stored as integers.
  forms::TColor GetColor(int index) const { return mgr_.GetInt(index); }
  int32_t GetInt(int index) const { return mgr_.GetInt(index); }

  // The full path of the loaded file, empty at first.
  const rtl::String& ThemeFile() const { return themeFile_; }
  // Finds the file (as given, then by its name in the program's folder,
  // the Windows folder and the system folder; nothing happens when it is in
  // none of them), checks its signature (raising "Invalid skin file for
  // StyPack!"), loads it, and has the sty controls of the owning form that
  // use this component apply it. A file that cannot be read raises and
  // changes nothing.
  void SetThemeFile(const rtl::String& value);

private:
  rtl::String Locate(const rtl::String& value) const;

  TstyFileThemeMgr mgr_;
  rtl::String themeFile_;
  bool valid_ = false;
};

}  // namespace controls
