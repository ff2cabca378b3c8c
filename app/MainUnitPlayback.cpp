// The browser's slide show through the capture component's clip player,
// the player buttons and the browser's snapshot button.
#include "app/MainUnit.h"

#include <atomic>
#include <exception>
#include <memory>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsDib.h"
#include "imaging/core/imgkitio.h"
#include "platform/mg/ffmpeg/FfInput.h"

using namespace state;

namespace app {

using namespace forms;
using controls::TPbButton;

// The player shows pictures through the media library's file source, whose
// own decoder would make up what a damaged picture lacks (a JPEG cut short
// turned green below its last whole row): it takes them from the reader
// the column's thumbnails come from, so a picture opened shows what its
// thumbnail shows, and one the reader refuses is told as unreadable.
bool ReadBitmapForPlayer(const String& FileName, imaging::TIKBitmap& Bitmap, const std::atomic<bool>* Cancel) {
  imaging::TImgKitIO io(nullptr);
  io.AttachIKBitmap(&Bitmap);
  // A decode nobody waits for any more stops at its next row.
  if (Cancel)
    io.OnProgress = [&io, Cancel](TObject*, int32_t) {
      if (Cancel->load()) io.Aborting = true;
    };
  imaging::TIOParamsVals& p = io.Params();
  p.JpegScale = 1;
  p.SetLoadThumbnail(false);
  p.TiffAutoRotate = false;
  p.ExifAutoRotate = true;
  io.LoadFromFile(FileName);
  io.AttachIKBitmap(nullptr);
  if (Cancel && Cancel->load()) return false;
  return !io.Aborting && Bitmap.Width() > 0 && Bitmap.Height() > 0 && Bitmap.PixelFormat() != imaging::ikNoFormat;
}

bool ReadPictureForPlayer(const String& FileName, mg::StillPicture& Picture, const std::atomic<bool>* Cancel) {
  // The decoded picture is dropped once its frame is made, and its block
  // goes back to the kernel: the frame stands for as long as the picture
  // shows, and no other picture of that size need follow.
  struct GiveBack {
    ~GiveBack() { imaging::GiveBackSpareBlocks(); }
  } giveBack;
  try {
    auto bitmap = std::make_unique<imaging::TIKBitmap>();
    if (!ReadBitmapForPlayer(FileName, *bitmap, Cancel)) return false;
    Picture.Allocate(bitmap->Width(), bitmap->Height());
    imaging::IKBitmapToRGB32Frame(bitmap.get(), Picture.Pixels.get());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TfrmMain::PlaySelection() {
  ForgetPictureAhead();
  PlayList->Clear();
  capture_->StopPlayer();
  NextItemDue = true;
  PlayIdle = false;
  for (int32_t i = 0; i < imvViewer->GetMultiSelectedCount(); ++i) {
    const String file = MediaFileOfSlot(imvViewer->GetMultiSelectedImage(i));
    if (MediaKindOfFile(file) != mkOther) PlayList->Add(file);
  }
  tmrPlayMediaFiles->SetInterval(1500);
  tmrPlayMediaFiles->SetEnabled(true);
  PlayIndex = 0;
  PlayCount = PlayList->Count();
  if (Screen) Screen->SetCursor(crHourGlass);
}

void TfrmMain::EndSlideShow() {
  NextItemDue = true;
  PlayIdle = true;
  tmrPlayMediaFiles->SetEnabled(false);
}

// One file per tick at most: the next opens once the one before is done
// (a picture after one tick, a video at its end).
void TfrmMain::tmrPlayMediaFilesTimer(TObject*) {
  if (Screen) Screen->SetCursor(crDefault);
  if (!NextItemDue) return;
  if (PlayIndex < PlayCount && PlayIndex < PlayList->Count()) {
    const String file = PlayList->Get(PlayIndex);
    PlayMediaItem(file);
    ++PlayIndex;
  } else {
    EndSlideShow();
  }
}

void TfrmMain::PlayMediaItem(const String& F) {
  if (!NextItemDue) return;
  if (PlayIndex >= PlayCount) {
    EndSlideShow();
    return;
  }
  auto enablePanel = [this](bool on) {
    pnlBFCommand->SetEnabled(on);
    for (int i = 0; i < pnlBFCommand->ControlCount(); ++i) pnlBFCommand->Controls(i)->SetEnabled(on);
    trkPlayProccess->SetEnabled(on);
  };
  const TMediaKind kind = MediaKindOfFile(F);
  if (kind != mkOther) {
    if (F != shownFile_) refusalTold_.clear();
    shownFile_ = F;
    shownWithoutPicture_ = kind == mkVideo && !mg::ff::ClipHoldsPictures(F);
    // A snapshot asked of the file shown before waits for a frame of it;
    // the next file's frames are no answer to it.
    DropPendingSnapshot();
  }
  switch (kind) {
    case mkVideo:
      NextItemDue = false;
      PlayIdle = false;
      VidCap->BringToFront();
      enablePanel(true);
      capture_->SetPlayerFileName(F);
      capture_->OpenPlayer();
      SetPlayerButtons(2);
      break;
    case mkPicture:
      NextItemDue = false;
      PlayIdle = false;
      enablePanel(false);
      trkPlayProccess->SetPosition(trkPlayProccess->Min());
      VidCap->BringToFront();
      try {
        capture_->SetPlayerFileName(F);
        capture_->OpenPlayer();
      } catch (...) {
      }
      NextItemDue = true;
      break;
    default: break;
  }
}

void TfrmMain::VidCapPlayerEndOfStream(TObject*) {
  NextItemDue = true;
  // No frame follows a clip's end: a snapshot still armed would be served
  // by whatever the component shows next, in another mode too.
  DropPendingSnapshot();
  // A picture's graph ends after its one frame, and an end may come late
  // from a clip the panel no longer shows: the buttons light only for the
  // clip shown, or Play would look ready on a picture (its panel greyed,
  // the press goes nowhere) or on an empty panel.
  if (MediaKindOfFile(shownFile_) == mkVideo) {
    SetPlayerButtons(1);
    clipEndShown_ = true;
  }
}

// The snapshot button arms a burst that the next frames serve; with no
// frame to come it would stay armed and be served by whatever is shown
// next.
void TfrmMain::DropPendingSnapshot() {
  if (capture_->BurstMode()) capture_->SetBurstMode(false);
}

void TfrmMain::SetPlayerButtons(uint8_t State) {
  // play, stop, pause, rewinds, fast forwards, back, snapshot
  static const bool table[6][7] = {
      {true, false, false, true, true, true, false},  // 1 stopped
      {false, true, true, true, true, true, true},    // 2 playing
      {true, true, false, true, true, true, true},    // 3 paused
      {true, true, true, true, true, false, true},    // 4 playing backwards
      {true, true, true, true, true, true, true},     // 5 fast backwards
      {true, true, true, true, true, true, true},     // 6 fast forwards
  };
  if (State < 1 || State > 6) return;
  clipEndShown_ = false;
  const bool* row = table[State - 1];
  TPbButton* buttons[7] = {btnPlay, btnStop, btnPause, btnRewinds, btnFastForwards, btnBack, btnBFShotFrame};
  for (int i = 0; i < 7; ++i) buttons[i]->SetEnabled(row[i]);
  if (shownWithoutPicture_) btnBFShotFrame->SetEnabled(false);
}

namespace {
template <typename F>
void Guarded(F&& call) {
  try {
    call();
  } catch (...) {
  }
}
}  // namespace

void TfrmMain::btnPlayClick(TObject*) {
  if (OpeningItem) {
    PlayAfterOpening = true;
    return;
  }
  Guarded([this] { capture_->RunPlayer(); });
  SetPlayerButtons(2);
}

void TfrmMain::btnPauseClick(TObject*) {
  Guarded([this] { capture_->PausePlayer(); });
  SetPlayerButtons(3);
}

void TfrmMain::btnBackClick(TObject*) {
  Guarded([this] { capture_->RunPlayerBackwards(); });
  SetPlayerButtons(4);
}

void TfrmMain::btnRewindsClick(TObject*) {
  Guarded([this] { capture_->FastBackwardPlayer(); });
  SetPlayerButtons(5);
}

void TfrmMain::btnFastForwardsClick(TObject*) {
  Guarded([this] { capture_->FastForwardPlayer(); });
  SetPlayerButtons(6);
}

void TfrmMain::btnStopClick(TObject*) {
  DropPendingSnapshot();
  Guarded([this] {
    PlayList->Clear();
    capture_->StopPlayer();
  });
  EndSlideShow();
  SetPlayerButtons(1);
}

void TfrmMain::btnHeadClick(TObject*) {
  Guarded([this] {
    if (PlayCount == 1) {
      capture_->SetPlayerPosition(0);
    } else if (PlayIndex >= 2) {
      capture_->StopPlayer();
      PlayIndex -= 2;
      NextItemDue = true;
    }
  });
}

void TfrmMain::btnEndClick(TObject*) {
  DropPendingSnapshot();
  SetPlayerButtons(1);
  Guarded([this] {
    if (PlayCount == 1) {
      capture_->StopPlayer();
    } else if (PlayIndex < PlayCount) {
      capture_->StopPlayer();
      NextItemDue = true;
    }
  });
}

// The burst's pictures are added to the column one by one as the
// frame-completed handler receives them: a refresh here would come before
// any of them is written.
void TfrmMain::btnBFShotFrameClick(TObject*) {
  if (!shownWithoutPicture_) TakeSnapshot();
}

}  // namespace app
