// The media browser's column: the thumbnail view, the folders and albums
// of each mode, the pairing of videos with their companion pictures, the
// filters and the choice of the browser's source.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

#include "app/MainUnit.h"
#include "imaging/core/ikutilsBitmap.h"
#include "platform/forms/Graphics.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Text.h"
#include "platform/win/Messages.h"
#include "platform/win/Metrics.h"
#include "platform/win/Window.h"
#include "state/DataFolders.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;

namespace {

String NameOf(const String& name) {
  const size_t slash = name.find_last_of('/');
  return slash == String::npos ? name : name.substr(slash + 1);
}

// The entries of a folder, names sorted: the file system's own order is
// hash order on Linux and would reshuffle the view from one scan to the
// next.
std::vector<rtl::TSearchRec> SortedEntries(const String& folder) {
  std::vector<rtl::TSearchRec> entries;
  rtl::TSearchRec f;
  if (rtl::FindFirst(folder + "*", rtl::faAnyFile, f) == 0) {
    do {
      if (f.Name != "." && f.Name != "..") entries.push_back(f);
    } while (rtl::FindNext(f) == 0);
    rtl::FindClose(f);
  }
  std::sort(entries.begin(), entries.end(),
            [](const rtl::TSearchRec& a, const rtl::TSearchRec& b) { return a.Name < b.Name; });
  return entries;
}

// The thumbnail of a recording whose picture is missing: a strip of film
// with its sprocket holes and a play sign, at the thumbnail's size, so the
// slot reads as a video, apart from the "?" of a picture that cannot be read.
void DrawVideoPlaceholder(imaging::TIKBitmap* out) {
  const int w = out->Width(), h = out->Height();
  if (w <= 0 || h <= 0) return;
  TBitmap surface;
  surface.SetPixelFormat(pf24bit);
  surface.SetSize(w, h);
  TCanvas* c = surface.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(static_cast<TColor>(win::RGB(40, 40, 40)));
  c->FillRect(Rect(0, 0, w, h));
  const int band = std::max(4, h / 6), hole = std::max(2, band / 2), pitch = 2 * hole;
  c->Brush()->SetColor(static_cast<TColor>(win::RGB(235, 235, 235)));
  for (int x = hole / 2; x + hole <= w; x += pitch) {
    c->FillRect(Rect(x, (band - hole) / 2, x + hole, (band - hole) / 2 + hole));
    c->FillRect(Rect(x, h - band + (band - hole) / 2, x + hole, h - band + (band - hole) / 2 + hole));
  }
  const TRect frame = Rect(hole, band + 1, w - hole, h - band - 1);
  c->Brush()->SetColor(static_cast<TColor>(win::RGB(70, 90, 130)));
  c->FillRect(frame);
  const int side = std::max(3, (frame.bottom - frame.top) * 3 / 5);
  const int cx = (frame.left + frame.right) / 2, cy = (frame.top + frame.bottom) / 2;
  c->Brush()->SetColor(clWhite);
  c->Pen()->SetColor(clWhite);
  c->Polygon(
      {TPoint{cx - side / 3, cy - side / 2}, TPoint{cx - side / 3, cy + side / 2}, TPoint{cx + side * 2 / 3, cy}});
  out->CopyFromTBitmap(&surface);
}

}  // namespace

String WithoutLastFour(const String& name) { return name.size() >= 4 ? name.substr(0, name.size() - 4) : String(); }

TMediaKind MediaKindOfFile(const String& FileName) {
  if (FileName.size() < 4) return mkOther;
  const String ext = FileName.substr(FileName.size() - 4);
  if (rtl::SameText(ext, ".jpg") || rtl::SameText(ext, ".bmp")) return mkPicture;
  for (const char* video : kVideoExtensions)
    if (rtl::SameText(ext, video)) return mkVideo;
  return mkOther;
}

// Windows finds "a.jpg" for "A.JPG"; so does the browser here, or a video
// copied in from a camera as "A.AVI" would lose its picture "A.jpg" and
// the picture would show twice.
bool FindCompanionThumbnail(const String& Video, String& Companion) {
  if (Video.size() < 4) return false;
  const String found = rtl::FindFileIgnoringCase(WithoutLastFour(Video) + ".jpg");
  if (found.empty()) return false;
  Companion = found;
  return true;
}

bool FindCompanionVideo(const String& Picture, String& Video) {
  if (Picture.size() < 4) return false;
  bool found = false;
  for (const char* ext : kVideoExtensions) {
    const String name = rtl::FindFileIgnoringCase(WithoutLastFour(Picture) + ext);
    if (!name.empty()) {
      Video = name;
      found = true;
    }
  }
  return found;
}

bool IsValidItemName(const String& Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  for (unsigned char c : Name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::optional<TfrmMain::AlbumSet> TfrmMain::AlbumSetOf(TMainMode m) {
  TGlobalVars& g = GlobalVars();
  switch (m) {
    case mmDV: return AlbumSet{&g.DVRootPath, &g.DVDefaultPath, &g.DV_Path, &g.DV_PathIndex, &g.DVFilter};
    case mmTV: return AlbumSet{&g.TVRootPath, &g.TVDefaultPath, &g.TV_Path, &g.TV_PathIndex, &g.TVFilter};
    case mmOD: return AlbumSet{&g.ODRootPath, &g.ODDefaultPath, &g.OD_Path, &g.OD_PathIndex, &g.ODFilter};
    case mmBF: return AlbumSet{&g.BFRootPath, &g.BFDefaultPath, &g.BF_Path, &g.BF_PathIndex, &g.BFFilter};
    default: return std::nullopt;
  }
}

void TfrmMain::BuildBrowser() {
  // The user's events bound here are held while a recording starts or
  // stops: HoldUserEventsWhileRecordingToggles (MainUnit.cpp) decides which.
  imvViewer = new imaging::TImgKitMView(this);
  imvViewer->SetName("imvViewer");
  imvViewer->SetParent(pnlDV);
  imvViewer->SetBounds(pnlViewerPlace->Left(), pnlViewerPlace->Top(), pnlViewerPlace->Width(),
                       pnlViewerPlace->Height());
  imvViewer->SetBackground(clWhite);
  imvViewer->SetCtl3D(false);
  imvViewer->SetParentCtl3D(false);
  imvViewer->SetStoreType(imaging::iktThumb);
  imvViewer->SetThumbWidth(80);
  imvViewer->SetThumbHeight(60);
  imvViewer->SetMouseInteract(imaging::TIKMMouseInteract{imaging::mmiScroll, imaging::mmiSelect});
  imvViewer->SetGridWidth(-1);
  imvViewer->SetSelectionWidth(2);
  imvViewer->SetSelectionColor(clRed);
  imvViewer->SetImageCacheSize(4);
  imvViewer->SetStyle(imaging::ikmsFlat);
  imvViewer->SetThumbnailsBackground(static_cast<TColor>(0xA6CAF0));
  imvViewer->SetThumbnailsBorderColor(clBlack);
  imvViewer->SetShowHint(true);
  // Tab reaches the column like a click does; its wider selection frame
  // shows that the keys (Delete, Enter, the arrows) now act on it.
  imvViewer->SetTabStop(true);
  imvViewer->EnableAlphaChannel = true;
  imvViewer->SoftShadow().Enabled = true;
  imvViewer->SetEnableMultiSelect(true);
  imvViewer->SetFillCellBackground(true);
  imvViewer->SetDisplayCacheEnabled(true);
  pnlViewerPlace->SetVisible(false);

  // A press on the column moves the window as a press on the rest of the
  // working area does, with any button, on a thumbnail too. The move
  // starts once the pointer leaves the press point while the button is
  // held: moving the window takes the button's release, and a click that
  // does not move still selects, opens the file menu or double-clicks.
  struct ColumnPress {
    bool down = false;
    TPoint at{};  // on the screen
    int32_t viewX = 0, viewY = 0;
  };
  auto press = std::make_shared<ColumnPress>();
  imvViewer->OnMouseDown = [this, press](TObject*, TMouseButton, TShiftState, int x, int y) {
    *press = {true, imvViewer->ClientToScreen(TPoint{x, y}), imvViewer->ViewX(), imvViewer->ViewY()};
  };
  imvViewer->OnMouseMove = [this, press](TObject*, TShiftState shift, int x, int y) {
    if (!press->down) return;
    if (!shift.Contains(ssLeft) && !shift.Contains(ssRight) && !shift.Contains(ssMiddle)) {
      press->down = false;  // released where the column did not see it
      return;
    }
    const TPoint p = imvViewer->ClientToScreen(TPoint{x, y});
    if (std::abs(p.x - press->at.x) < win::GetSystemMetrics(win::SM_CXDRAG) &&
        std::abs(p.y - press->at.y) < win::GetSystemMetrics(win::SM_CYDRAG))
      return;
    press->down = false;
    // The column's own drag scrolling gives way to the window's move, and
    // the window catches up with the pointer before following it.
    imvViewer->SetViewXY(press->viewX, press->viewY);
    win::RECT r{};
    win::GetWindowRect(Handle(), &r);
    win::SetWindowPos(Handle(), nullptr, r.left + p.x - press->at.x, r.top + p.y - press->at.y, 0, 0,
                      win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    StartWindowDrag();
  };
  imvViewer->OnMouseUp = [this, press](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    press->down = false;
    imvViewerMouseUp(s, b, sh, x, y);
  };
  imvViewer->OnDblClick = [this](TObject* s) { imvViewerDblClick(s); };
  imvViewer->OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState sh) { imvViewerKeyDown(s, key, sh); };
  imvViewer->OnImageSelect = [this](TObject* s, int32_t i) { imvViewerImageSelect(s, i); };
  // A recording listed without its picture: a film strip, not the "?" of
  // a picture that cannot be read. Called on the view's loader threads
  // too, under the view's lock: it reads only the slot's name and the disk.
  imvViewer->OnWrongImage = [this](TObject*, imaging::TIKBitmap* out, int32_t index, bool& handled) {
    const String picture = imvViewer->GetImageFileName(index);
    String video;
    if (picture.empty() || rtl::FileExists(picture) || !FindCompanionVideo(picture, video)) return;
    DrawVideoPlaceholder(out);
    handled = true;
  };

  cmbPath->OnChange = [this](TObject* s) { cmbPathChange(s); };
  btnShowAll->OnClick = [this](TObject*) { ShowAllMedia(); };
  btnShowImage->OnClick = [this](TObject*) { ShowPicturesOnly(); };
  btnShowVideo->OnClick = [this](TObject*) { ShowVideosOnly(); };
  btnSelectPath->OnClick = [this](TObject* s) { btnSelectPathClick(s); };
  mniSelect_DV->OnClick = [this](TObject*) { SelectBrowseSource(mmDV); };
  mniSelect_TV->OnClick = [this](TObject*) { SelectBrowseSource(mmTV); };
  mniSelect_OD->OnClick = [this](TObject*) { SelectBrowseSource(mmOD); };
  btnNewPath->OnClick = [this](TObject*) { NewAlbum(); };
  btnRenamePath->OnClick = [this](TObject*) { RenameAlbum(); };
  btnDeletePath->OnClick = [this](TObject*) { DeleteAlbum(); };
  ActionOpen->OnExecute = [this](TObject*) { OpenSelectedFiles(); };
  ActionCopy->OnExecute = [this](TObject*) { CopySelectedFiles(); };
  ActionDelete->OnExecute = [this](TObject*) { DeleteSelectedFiles(); };
  ActionRename->OnExecute = [this](TObject*) { RenameMediaFile(); };
  ActionPlay->OnExecute = [this](TObject*) { PlaySelection(); };
  ActionRefresh->OnExecute = [this](TObject*) { RefreshBrowser(); };

  tmrPlayMediaFiles->OnTimer = [this](TObject* s) { tmrPlayMediaFilesTimer(s); };
  VidCap->OnPlayerEndOfStream = [this](TObject* s) { VidCapPlayerEndOfStream(s); };
  btnPlay->OnClick = [this](TObject* s) { btnPlayClick(s); };
  btnPause->OnClick = [this](TObject* s) { btnPauseClick(s); };
  btnBack->OnClick = [this](TObject* s) { btnBackClick(s); };
  btnStop->OnClick = [this](TObject* s) { btnStopClick(s); };
  btnRewinds->OnClick = [this](TObject* s) { btnRewindsClick(s); };
  btnFastForwards->OnClick = [this](TObject* s) { btnFastForwardsClick(s); };
  btnHead->OnClick = [this](TObject* s) { btnHeadClick(s); };
  btnEnd->OnClick = [this](TObject* s) { btnEndClick(s); };
  btnBFShotFrame->OnClick = [this](TObject* s) { btnBFShotFrameClick(s); };
}

void TfrmMain::AppendMediaSlot(const String& Picture, const String& Caption, bool Select) {
  int32_t slot = imvViewer->GetImageCount();
  if (Select)
    slot = imvViewer->AppendImage();
  else
    imvViewer->InsertImageNoSelect(slot);
  // Only the name: the view loads the thumbnail on a worker once the slot
  // is in view, so an album of hundreds of files opens at once.
  imvViewer->SetImageFileName(slot, Picture);
  if (imaging::TIKMText* text = imvViewer->GetImageBottomText(slot)) text->SetCaption(rtl::Utf8ToWide(Caption));
}

// The companions are looked up in the folder's own listing, with the
// same case folding as FindCompanionThumbnail and FindCompanionVideo:
// asking the disk for each name would list the folder again for every
// picture without a video.
void TfrmMain::ScanMediaFolder(uint8_t Filter, const String& Folder, bool Recursive) {
  const String folder = IncludeBackslash(Folder);
  if (folder.empty() || !rtl::DirectoryExists(folder)) return;
  const std::vector<rtl::TSearchRec> entries = SortedEntries(folder);
  std::map<String, String> files;  // folded name -> name; sorted, so the smallest wins
  for (const rtl::TSearchRec& f : entries)
    if (!(f.Attr & rtl::faDirectory)) files.emplace(rtl::FoldFileNameCase(f.Name), f.Name);
  auto has = [&files](const String& name) {
    const auto it = files.find(rtl::FoldFileNameCase(name));
    return it == files.end() ? String() : it->second;
  };
  for (const rtl::TSearchRec& f : entries) {
    const String name = folder + f.Name;
    if (f.Attr & rtl::faDirectory) {
      if (Recursive) ScanMediaFolder(Filter, name, true);
      continue;
    }
    const TMediaKind kind = MediaKindOfFile(f.Name);
    const String base = WithoutLastFour(f.Name);
    if ((Filter & 1) && kind == mkPicture) {
      bool video = false;
      for (const char* ext : kVideoExtensions) video = video || !has(base + ext).empty();
      if (!video) AppendMediaSlot(name, f.Name);
    }
    if ((Filter & 2) && kind == mkVideo) {
      // A video whose picture is missing (none could be taken or made, or
      // it was deleted) is listed all the same: its slot names the picture
      // it would have, and the view shows its placeholder there.
      const String companion = has(base + ".jpg");
      AppendMediaSlot(folder + (companion.empty() ? base + ".jpg" : companion), f.Name);
    }
  }
}

void TfrmMain::ShowMediaFolder(TMainMode Mode) {
  const auto set = AlbumSetOf(Mode);
  if (!set) return;
  if (*set->index == 0) {
    ScanMediaFolder(*set->filter, *set->root, true);
    // The alarm's recordings go to the day folders of the alarm video
    // folder, beside the album roots rather than below the Other Devices
    // root the alarms watch from; "All" of that root shows them with the
    // other media (once, should the folder lie inside the root).
    const TGlobalVars& g = GlobalVars();
    const String root = IncludeBackslash(*set->root), alarms = IncludeBackslash(g.AlarmVideoSavePath);
    if (!g.AlarmVideoSavePath.empty() && root == IncludeBackslash(g.ODRootPath) && alarms.rfind(root, 0) != 0)
      ScanMediaFolder(*set->filter, alarms, true);
  } else if (*set->index == 1)
    ScanMediaFolder(*set->filter, *set->defaultFolder, false);
  else
    ScanMediaFolder(*set->filter, *set->album, false);
  if (Mode == mmBF && GlobalVars().Mode == mmBF) MarkShownFile();
}

void TfrmMain::MarkShownFile() {
  imvViewer->DeselectAll();
  if (shownFile_.empty()) return;
  for (int32_t i = 0; i < imvViewer->GetImageCount(); ++i) {
    if (rtl::SameText(MediaFileOfSlot(i), shownFile_)) {
      imvViewer->SetSelectedImage(i);
      return;
    }
  }
  // A running show plays its own list, wherever its files are.
  if (!PlayIdle) return;
  if (!rtl::FileExists(shownFile_) || !ColumnShowsFolder(rtl::ExtractFilePath(shownFile_))) ShowNoFile();
}

void TfrmMain::ShowNoFile() {
  DropPendingSnapshot();
  try {
    capture_->Stop();
  } catch (...) {
  }
  shownFile_.clear();
  shownWithoutPicture_ = false;
  for (controls::TPbButton* b :
       {btnHead, btnPlay, btnStop, btnPause, btnRewinds, btnFastForwards, btnBack, btnBFShotFrame, btnEnd})
    b->SetEnabled(false);
}

// The album list of a mode: "All", "Default", then the albums below the
// mode's root; the mode's album selected.
void TfrmMain::FillAlbumCombo(TMainMode m) {
  cmbPath->Items()->Clear();
  cmbPath->Items()->Add(IDS_MAIN_COMBO_PATH_0());
  cmbPath->Items()->Add(IDS_MAIN_COMBO_PATH_1());
  const auto set = AlbumSetOf(m);
  if (!set) return;
  std::vector<String> albums;
  if (!set->root->empty()) albums = ListAlbumFolders(*set->root);
  for (const String& album : albums) cmbPath->Items()->Add(album);
  int32_t& index = *set->index;
  // The album folder is what recordings use; the index only says where it
  // stands in the list, which changes when albums come and go. The index
  // follows the folder, so the combo never shows another album than the
  // one recorded into.
  if (index >= 2) {
    const String name = NameOf(rtl::ExcludeTrailingPathDelimiter(*set->album));
    const auto it = std::find(albums.begin(), albums.end(), name);
    if (it != albums.end() && IncludeBackslash(*set->root) + name + "/" == IncludeBackslash(*set->album))
      index = static_cast<int32_t>(it - albums.begin()) + 2;
    else if (index >= cmbPath->Items()->Count())
      index = 0;
  }
  if (index < 0 || index >= cmbPath->Items()->Count()) index = 0;
  if (!rtl::DirectoryExists(*set->album)) {
    index = 0;
    *set->album = *set->defaultFolder;
  }
  cmbPath->SetItemIndex(index);
}

void TfrmMain::cmbPathChange(TObject*) {
  const int32_t index = cmbPath->ItemIndex();
  btnRenamePath->SetEnabled(index > 1);
  btnDeletePath->SetEnabled(index > 1);
  const TMainMode mode = GlobalVars().Mode;
  const auto set = AlbumSetOf(mode);
  if (!set || index == *set->index || index < 0) return;
  *set->index = index;
  *set->album = index <= 1 ? *set->defaultFolder : IncludeBackslash(*set->root) + cmbPath->Items()->Get(index) + "/";
  capture_->SetStoragePath(*set->album);
  imvViewer->Clear();
  ShowMediaFolder(mode);
  // The album chosen is where the next recordings go: kept at once, so a
  // crash does not send them back to the album of the last clean exit.
  SaveConfirmedSettings();
}

namespace {
void FilterButtons(TfrmMain& w, uint8_t filter) {
  w.btnShowAll->SetEnabled(filter != 3);
  w.btnShowImage->SetEnabled(filter != 1);
  w.btnShowVideo->SetEnabled(filter != 2);
}
}  // namespace

void TfrmMain::ShowAllMedia() {
  if (const auto set = AlbumSetOf(GlobalVars().Mode)) *set->filter = 3;
  RefreshBrowser();
  FilterButtons(*this, 3);
}

void TfrmMain::ShowPicturesOnly() {
  if (const auto set = AlbumSetOf(GlobalVars().Mode)) *set->filter = 1;
  RefreshBrowser();
  FilterButtons(*this, 1);
}

void TfrmMain::ShowVideosOnly() {
  if (const auto set = AlbumSetOf(GlobalVars().Mode)) *set->filter = 2;
  RefreshBrowser();
  FilterButtons(*this, 2);
}

void TfrmMain::RefreshBrowser() {
  imvViewer->Clear();
  ShowMediaFolder(GlobalVars().Mode);
}

void TfrmMain::btnSelectPathClick(TObject*) {
  const TPoint p = btnSelectPath->ClientToScreen(TPoint{0, btnSelectPath->Height() + 1});
  mnuSelectDeviceType->Popup(p.x, p.y);
}

void TfrmMain::SelectBrowseSource(TMainMode Source) {
  TGlobalVars& g = GlobalVars();
  const auto from = AlbumSetOf(Source);
  if (!from || Source == mmBF) return;
  g.BF_Path = *from->album;
  g.BFRootPath = *from->root;
  g.BFDefaultPath = *from->defaultFolder;
  g.BF_PathIndex = *from->index;
  mniSelect_DV->SetEnabled(Source != mmDV);
  mniSelect_TV->SetEnabled(Source != mmTV);
  mniSelect_OD->SetEnabled(Source != mmOD);
  FillAlbumCombo(mmBF);
  // The browser's snapshots go to the album it shows: with the folder of
  // the source it was opened on they would land in another mode's album,
  // listed here only until the next refresh.
  capture_->SetStoragePath(g.BF_Path);
  btnDeletePath->SetEnabled(cmbPath->ItemIndex() >= 2);
  btnRenamePath->SetEnabled(cmbPath->ItemIndex() >= 2);
  imvViewer->Clear();
  ShowMediaFolder(mmBF);
  FilterButtons(*this, g.BFFilter);
}

String TfrmMain::MediaFileOfSlot(int32_t index) const {
  const imaging::TIKMText* text = imvViewer->GetImageBottomText(index);
  if (!text) return String();
  return rtl::ExtractFilePath(imvViewer->GetImageFileName(index)) + rtl::WideToUtf8(text->Caption());
}

void TfrmMain::ShowNewMedia(const String& Picture, const String& Caption, bool IsVideo) {
  // A recording the column lists already (a refresh found it while it was
  // still being written, or its slot followed it to its final name) keeps
  // its one slot, which takes its picture now that it is there.
  if (IsVideo)
    for (int32_t i = 0; i < imvViewer->GetImageCount(); ++i) {
      if (!rtl::SameText(MediaFileOfSlot(i), Caption)) continue;
      imvViewer->SetImageFileName(i, Picture);
      imvViewer->ReloadImage(i);
      imvViewer->Invalidate();
      return;
    }
  const TMainMode mode = GlobalVars().Mode;
  uint8_t filter = 0;
  if (mode == mmDV || mode == mmTV || mode == mmOD) filter = *AlbumSetOf(mode)->filter;
  // The browser's own snapshots (its snapshot button) show as the capture
  // modes show theirs.
  if (mode == mmBF && !IsVideo) filter = GlobalVars().BFFilter;
  if (!(filter & (IsVideo ? 2 : 1))) return;
  // A snapshot joins wherever it was written; a recording only when it
  // went to the folder the column shows, not to the day's alarm folder.
  if (IsVideo && !rtl::SameText(rtl::ExtractFilePath(Caption), IncludeBackslash(VidCap->StoragePath())) &&
      !ColumnShowsFolder(rtl::ExtractFilePath(Caption)))
    return;
  // The browser's snapshot joins without taking the mark from the clip it
  // was taken of.
  AppendMediaSlot(Picture, NameOf(Caption), mode != mmBF);
}

bool TfrmMain::ColumnShowsFolder(const String& folder) const {
  const auto set = AlbumSetOf(GlobalVars().Mode);
  if (!set || folder.empty()) return false;
  const String f = rtl::FoldFileNameCase(IncludeBackslash(folder));
  auto same = [&f](const String& other) {
    return !other.empty() && f == rtl::FoldFileNameCase(IncludeBackslash(other));
  };
  auto below = [&f](const String& other) {
    if (other.empty()) return false;
    const String o = rtl::FoldFileNameCase(IncludeBackslash(other));
    return f.compare(0, o.size(), o) == 0;
  };
  // What ShowMediaFolder scans for the album index.
  if (*set->index == 1) return same(*set->defaultFolder);
  if (*set->index >= 2) return same(*set->album);
  const TGlobalVars& g = GlobalVars();
  // "All": the root with its sub-folders, and for the other devices' root
  // the alarm video folders beside it.
  return below(*set->root) ||
         (IncludeBackslash(*set->root) == IncludeBackslash(g.ODRootPath) && below(g.AlarmVideoSavePath));
}

}  // namespace app
