/*
 * Manages the slots of a thumbnail view: their list, pictures, captions, selection and the notices
 * about them. A slot holds only handles; its stored picture lives in ilist_ and its display copy
 * in icache_. Pictures given directly or loaded from files, streams and frames all end in
 * StoreImage, which shrinks them to the cell unless full pictures are kept. The selected picture
 * is lent out of ilist_ as currentBitmap_ and must be given back before its image is deleted or
 * replaced. Inserting or deleting a slot changes the list under the global lock, records the
 * change, notifies the observers and leaves the layout to UpdateEx.
 */
#include "imaging/views/ikmview.h"

#include <algorithm>
#include <optional>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsImageList.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitioRegistry.h"
#include "imaging/core/imgkitprocGeometry.h"
#include "imaging/views/ikmio.h"
#include "imaging/views/ikmviewLoader.h"
#include "imaging/views/imgkitproc.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Text.h"
#include "platform/win/Paint.h"
#include "platform/win/Styles.h"

namespace imaging {

using namespace forms;

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;

// The text every caption measures against lives on a memory bitmap, so a
// caption can be set before the view has a window.
TCanvas* MeasureCanvas() {
  // One surface per thread, so threads that set captions do not share a canvas. A single pixel is
  // enough, because text is only measured on it.
  thread_local std::unique_ptr<TBitmap> surface;
  if (!surface) {
    surface = std::make_unique<TBitmap>();
    surface->SetSize(1, 1);
  }
  return surface->Canvas();
}
}  // namespace

// ---------------------------------------------------------------- captions

TIKMText::TIKMText(TIKView* owner, Kind kind) : owner_(owner), kind_(kind), font_(std::make_unique<TFont>()) {
  if (owner_ && owner_->Font()) font_->Assign(owner_->Font());
  Background = (owner_ && owner_->IsThumbnailView()) ? owner_->Background() : clBtnFace;
}

TIKMText::~TIKMText() = default;

// Measures the text in the caption's own font and lets the view widen the matching gap before the
// text is stored. With an owner that is no TImgKitMView, the text is only stored.
void TIKMText::SetCaption(const rtl::WideString& text) {
  if (auto* view = dynamic_cast<TImgKitMView*>(owner_)) {
    TCanvas* canvas = MeasureCanvas();
    canvas->SetFont(font_.get());
    const int32_t h = canvas->TextHeight(rtl::WideToAnsi(text));
    view->RaiseGap(kind_, h);
  }
  caption_ = text;
}

// Gaps only grow here, so a shorter caption set later does not take room from the taller ones. A
// text height of 13 asks for 15 above the picture, and for 15 below it or 17 in the ikmsACD style.
// Info captions change neither gap.
void TImgKitMView::RaiseGap(TIKMText::Kind kind, int32_t textHeight) {
  const int32_t a = textHeight + 2;
  if (kind == TIKMText::ktTop) {
    if (upperGap_ < a) upperGap_ = a;
  } else if (kind == TIKMText::ktBottom) {
    if (bottomGap_ < a) bottomGap_ = style_ == ikmsACD ? textHeight + 4 : a;
  }
}

// ---------------------------------------------------------------- life

TImgKitMView::TImgKitMView(TComponent* owner) : TIKView(owner) {
  SetBounds(Left(), Top(), 180, 90);
  mouseInteract_ = TIKMMouseInteract{mmiSelect};
  keyInteract_ = TIKMKeyInteract{mkiMoveSelected};
  io_ = new TImgKitIO(this);
  ilist_ = std::make_unique<TIKVirtualImageList>("ILIST");
  ilist_->SetMaxMapped(imageCacheSize_);
  icache_ = std::make_unique<TIKVirtualImageList>("ICACHE");
  softShadow_ = std::make_unique<TIKVSoftShadow>();
  transitions_ = std::make_unique<TIKTransitionEffects>(this);
}

TImgKitMView::~TImgKitMView() {
  {
    Guard lock(IKGlobalLock());
    // Set before anything is torn down: from here on NotifyObservers, UpdateEx and the deselect
    // event stay silent while the slots go.
    destroying_ = true;
  }
  if (playTimer_ && HandleAllocated()) win::KillTimer(Handle(), 1);
  playing_ = false;
  // The loaders write into slots and lists, so their work has to end before any of these is
  // released.
  CancelBackgroundLoads();
  StopBackgroundLoading();
  ClearSelection();
  for (TImgKitIO* reader : frameReaders_) delete reader;
  frameReaders_.clear();
  // Its destructor removes its observer from this view, so it has to go while the view can still
  // take that call.
  delete multiIO_;
  multiIO_ = nullptr;
  // Going from the last slot to the first removes each one without moving the slots still to be
  // deleted.
  for (int32_t i = GetImageCount() - 1; i >= 0; --i) DeleteSlot(i);
  transitions_.reset();
  ClearSelection();
  // A lent bitmap goes back to ilist_, so this has to precede the reset of that list.
  GiveBackCurrentBitmap(false);
  ilist_.reset();
  icache_.reset();
}

// ---------------------------------------------------------------- slots

std::unique_ptr<TIKMViewSlot> TImgKitMView::NewSlot() {
  auto slot = std::make_unique<TIKMViewSlot>();
  slot->Owner = this;
  // The colour is copied into the slot, where a load may later replace it with the background the
  // reader reports.
  slot->Background = Background();
  slot->TopText = std::make_unique<TIKMText>(this, TIKMText::ktTop);
  slot->BottomText = std::make_unique<TIKMText>(this, TIKMText::ktBottom);
  slot->InfoText = std::make_unique<TIKMText>(this, TIKMText::ktInfo);
  return slot;
}

// Holds the details that observers read while a notice runs. Call it directly before
// NotifyObservers, which clears the kind again; any notice in between would carry the change and
// use it up.
void TImgKitMView::RecordChange(int32_t kind, int32_t index, int32_t index2) {
  changeKind_ = kind;
  changeIndex_ = index;
  changeIndex2_ = index2;
}

void TImgKitMView::InsertSlot(int32_t index, bool select) {
  StopSlideShow();
  int32_t at;
  {
    // The list, the indexes of pending loads and the selection change in one locked step, so a
    // loader cannot see a slot under its old number.
    Guard lock(IKGlobalLock());
    // A negative index is no place in the list; such a slot goes to the end.
    at = (index >= 0 && index < GetImageCount()) ? index : GetImageCount();
    slots_.insert(slots_.begin() + at, NewSlot());
    // Loads for slots from this position on are renumbered by one; the -1 means that no load is
    // dropped.
    ShiftLoadIndexes(at, 1, -1);
    // Slots from `at` on moved down by one; the selection follows them so
    // that it keeps naming the same pictures.
    if (selectedImage_ >= at) ++selectedImage_;
    for (int32_t& m : multiSelected_) {
      if (m >= at) ++m;
    }
  }
  if (select) {
    SelectImageInternal(at);
    // Recorded only after the selection, which sends a notice of its own and would clear the kind
    // before the insert is announced.
    RecordChange(ikmcInsert, selectedImage_);
  } else {
    RecordChange(ikmcInsert, at);
  }
  // The insert is announced here and not left to UpdateEx, which returns without a notice while
  // painting is locked or a layout is running.
  NotifyObservers();
  UpdateEx(false);
}

void TImgKitMView::InsertImage(int32_t index) { InsertSlot(index, true); }

void TImgKitMView::InsertImageNoSelect(int32_t index) { InsertSlot(index, false); }

int32_t TImgKitMView::AppendImage() {
  const int32_t count = GetImageCount();
  InsertImage(count);
  return count;
}

void TImgKitMView::DeleteImage(int32_t index) {
  // DeleteSlot does no layout itself, so Clear and the destructor can remove many slots without
  // arranging the rest after each one.
  if (DeleteSlot(index)) UpdateEx(false);
}

// The handles are set to null because a slot may live on empty, as in ReloadImage, and is then
// filled again by the next load. The caller must already have given back a lent bitmap.
void TImgKitMView::ReleaseSlotImages(TIKMViewSlot& slot) {
  if (slot.Image) {
    ilist_->Delete(slot.Image);
    slot.Image = nullptr;
  }
  if (slot.Cache) {
    icache_->Delete(slot.Cache);
    slot.Cache = nullptr;
  }
}

bool TImgKitMView::DeleteSlot(int32_t index) {
  StopSlideShow();
  if (!IndexInRange(index)) return false;
  const int32_t s = selectedImage_;
  const int32_t oldCount = GetImageCount();
  // Clearing the selection before the list changes writes edits of the lent bitmap back while its
  // image still exists, and lets the deselect events name the old indexes. Of a multiple selection
  // only the current image is selected again below.
  ClearSelection();
  {
    Guard lock(IKGlobalLock());
    ReleaseSlotImages(*slots_[index]);
    slots_.erase(slots_.begin() + index);
    ShiftLoadIndexes(index, -1, index);
  }
  if (s >= 0) {
    // Of five slots, deleting the selected slot 4 selects 3; deleting 1 while 3 is selected
    // selects 2, the same picture; deleting the selected slot 2 keeps 2, now the picture that
    // followed. Deleting the only slot asks for -1, which SelectImageInternal refuses, so nothing
    // is selected.
    if (index == s && index == oldCount - 1) {
      SelectImageInternal(GetImageCount() - 1);
    } else if (index < s) {
      SelectImageInternal(s - 1);
    } else {
      SelectImageInternal(s);
    }
  }
  // As with an insert, this follows the selection so that the selection's notice does not use up
  // the record.
  RecordChange(ikmcDelete, index);
  NotifyObservers();
  return true;
}

void TImgKitMView::Clear() {
  // With nothing selected, DeleteSlot has no selection to restore and no select event to raise for
  // each slot it removes.
  ClearSelection();
  UpdateEx(false);
  CancelBackgroundLoads();
  for (int32_t i = GetImageCount() - 1; i >= 0; --i) DeleteSlot(i);
  GiveBackCurrentBitmap(false);
  {
    Guard lock(IKGlobalLock());
    ilist_ = std::make_unique<TIKVirtualImageList>("ILIST");
    // The new list knows nothing of the earlier setting, so the cache size is applied again.
    ilist_->SetMaxMapped(imageCacheSize_);
    for (TImgKitIO* reader : frameReaders_) delete reader;
    frameReaders_.clear();
    icache_ = std::make_unique<TIKVirtualImageList>("ICACHE");
  }
  Update();
}

// Only names the file; the picture is loaded when GetTIKBitmap finds the slot empty. A slot that
// had no name before keeps the picture it holds.
void TImgKitMView::SetImageFileName(int32_t index, const String& fileName) {
  TIKMViewSlot* slot = Slot(index);
  if (!slot) return;
  // Another file is another picture: what the slot holds, or is still
  // loading, of the one before would show under the new name, and a load
  // of a file just renamed away fails into the "?".
  if (slot->HasFileName && slot->FileName != fileName) ReloadImage(index);
  Guard lock(IKGlobalLock());
  slot->FileName = fileName;
  slot->HasFileName = true;
  // LoadSlotImage looks at the ID before the name, so an ID left here could keep the file from
  // being loaded.
  slot->ImageID = -1;
}

// Empties the slot without loading anything; the next request for its picture does that. Edits in
// a lent bitmap are discarded, since the picture they belong to goes.
void TImgKitMView::ReloadImage(int32_t index) {
  // Remembered so that the observers are called after the lock has been released.
  bool lent = false;
  {
    Guard lock(IKGlobalLock());
    TIKMViewSlot* slot = Slot(index);
    if (!slot) return;
    if (index == selectedImage_ && currentBitmap_) {
      GiveBackCurrentBitmap(false);
      lent = true;
    }
    ReleaseSlotImages(*slot);
    // Moves nothing; only the slot's own load is dropped.
    ShiftLoadIndexes(GetImageCount(), 0, index);
  }
  // Whoever showed the lent picture takes the one loaded next.
  if (lent) NotifyObservers();
}

String TImgKitMView::GetImageFileName(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot && slot->HasFileName ? slot->FileName : String();
}

// An ID of zero or more makes LoadSlotImage ask the request handlers for the picture; a negative
// one leaves the choice to the file name.
void TImgKitMView::SetImageID(int32_t index, int32_t id) {
  if (TIKMViewSlot* slot = Slot(index)) slot->ImageID = id;
}

int32_t TImgKitMView::GetImageID(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot ? slot->ImageID : -1;
}

void TImgKitMView::SetImageDelayTime(int32_t index, int32_t milliseconds) {
  if (TIKMViewSlot* slot = Slot(index)) slot->DisplayTime = milliseconds;
}

int32_t TImgKitMView::GetImageDelayTime(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot ? slot->DisplayTime : 0;
}

void TImgKitMView::SetImageOriginalWidth(int32_t index, int32_t value) {
  TIKMViewSlot* slot = Slot(index);
  if (slot && slot->Image) ilist_->SetOriginalWidth(slot->Image, value);
}

void TImgKitMView::SetImageOriginalHeight(int32_t index, int32_t value) {
  TIKMViewSlot* slot = Slot(index);
  if (slot && slot->Image) ilist_->SetOriginalHeight(slot->Image, value);
}

// The size of the picture before it was reduced for the cell, while GetStoredWidth gives the size
// actually kept. Both are 0 for a slot without a picture.
int32_t TImgKitMView::GetImageOriginalWidth(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot && slot->Image ? ilist_->GetOriginalWidth(slot->Image) : 0;
}

int32_t TImgKitMView::GetImageOriginalHeight(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot && slot->Image ? ilist_->GetOriginalHeight(slot->Image) : 0;
}

int32_t TImgKitMView::GetImageRow(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot ? slot->Row : 0;
}

int32_t TImgKitMView::GetImageCol(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot ? slot->Column : 0;
}

TIKMText* TImgKitMView::GetImageTopText(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot ? slot->TopText.get() : nullptr;
}

TIKMText* TImgKitMView::GetImageBottomText(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot ? slot->BottomText.get() : nullptr;
}

TIKMText* TImgKitMView::GetImageInfoText(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot ? slot->InfoText.get() : nullptr;
}

TColor TImgKitMView::GetImageBackground(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot ? slot->Background : const_cast<TImgKitMView*>(this)->Background();
}

// Only looks and loads nothing, unlike GetTIKBitmap, which fills an empty slot.
bool TImgKitMView::HasStoredImage(int32_t index) const {
  TIKMViewSlot* slot = Slot(index);
  return slot && slot->Image;
}

int32_t TImgKitMView::GetStoredWidth(int32_t index) {
  TIKMViewSlot* slot = Slot(index);
  return slot && slot->Image ? ilist_->GetImageWidth(slot->Image) : 0;
}

int32_t TImgKitMView::GetStoredHeight(int32_t index) {
  TIKMViewSlot* slot = Slot(index);
  return slot && slot->Image ? ilist_->GetImageHeight(slot->Image) : 0;
}

int32_t TImgKitMView::GetStoredPixelFormat(int32_t index) {
  TIKMViewSlot* slot = Slot(index);
  return slot && slot->Image ? ilist_->GetImagePixelFormat(slot->Image) : ikNoFormat;
}

// ---------------------------------------------------------------- storing

void TImgKitMView::SetIKBitmap(int32_t index, TIKBitmap* bitmap) {
  if (!bitmap) return;
  StoreImage(index, bitmap);
  // Whoever shows the selected picture still has the replaced one; after the notice the new one
  // can be fetched through GetCurrentIKBitmap.
  if (index == selectedImage_) {
    GiveBackCurrentBitmap(false);
    NotifyObservers();
  }
}

void TImgKitMView::StoreImage(int32_t index, TIKBitmap* bitmap) {
  Guard lock(IKGlobalLock());
  if (TIKMViewSlot* slot = Slot(index)) {
    if (slot->Image) {
      // The lent current bitmap belongs to the image being replaced.
      if (index == selectedImage_) GiveBackCurrentBitmap(false);
      ilist_->Delete(slot->Image);
      slot->Image = nullptr;
      // The display copy was made from the old picture and would go on showing it.
      DropDisplayCopy(index);
    }
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    if (storeType_ == iktNormal) {
      slot->Image = ilist_->AddImage(bitmap);
    } else {
      int32_t tw = thumbWidth_, th = thumbHeight_;
      // A 4000 by 3000 picture in a 100 by 100 cell becomes 100 by 75. An empty bitmap has no
      // aspect to keep and takes the whole cell, so it ends as a blank thumbnail.
      if (w > 0 && h > 0) FitSizeKeepingAspect(w, h, thumbWidth_, thumbHeight_, tw, th);
      // A picture that already has the target size is stored as it is, without the loss of a
      // resampling.
      if (tw == w && th == h) {
        slot->Image = ilist_->AddImage(bitmap);
      } else {
        TIKBitmap thumb;
        BuildThumbnail(bitmap, tw, th, thumb);
        slot->Image = ilist_->AddImage(&thumb);
      }
    }
    if (slot->Image) {
      // This is the size of the bitmap handed in. After a file load RunSyncLoad overwrites it from
      // the load parameters, because a reader may have delivered a reduced picture.
      ilist_->SetOriginalWidth(slot->Image, w);
      ilist_->SetOriginalHeight(slot->Image, h);
    }
  }
}

void TImgKitMView::BuildThumbnail(TIKBitmap* bitmap, int32_t tw, int32_t th, TIKBitmap& thumb) {
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  const bool alpha = bitmap->HasAlphaChannel();
  // Transparent pixels are turned grey in the source before scaling, so that the colours hidden
  // beneath them do not bleed into the visible edges.
  if (alpha && bitmap->PixelFormat() == ikRGB24) FillTransparentWithColor(bitmap, 0x808080);
  if (bitmap->PixelFormat() == ikMono1) {
    // The target has 24 bits because a shrunken black and white picture needs the tones in
    // between.
    thumb.Allocate(tw, th, ikRGB24);
    if (w > 0 && h > 0) Stretch1BitRect(bitmap, 0, 0, &thumb, h - 1, w - 1);
  } else if (bitmap->PixelFormat() == ikRGB24) {
    thumb.Allocate(tw, th, ikRGB24);
    Resample24(bitmap, &thumb, rfFastLinear);
  } else {
    // An empty image without a pixel format still gets a blank cell.
    thumb.Allocate(tw, th, bitmap->PixelFormat() == ikNoFormat ? ikRGB24 : bitmap->PixelFormat());
    if (w > 0 && h > 0) StretchIKBitmap(bitmap, &thumb, nullptr, {});
  }
  if (alpha) {
    // The alpha channel is scaled apart from the colours, and its Full flag is carried over by
    // hand because scaling the pixels does not set it.
    TIKBitmap* source = bitmap->GetAlphaChannel();
    TIKBitmap* dest = thumb.GetAlphaChannel();
    ResampleGray8(source, dest, rfFastLinear);
    dest->SetFull(source->Full());
  }
}

void TImgKitMView::SetBitmap(int32_t index, TBitmap* bitmap) {
  if (!bitmap) return;
  TIKBitmap copy;
  copy.CopyFromTBitmap(bitmap);
  SetIKBitmap(index, &copy);
}

// ---------------------------------------------------------------- loading

void TImgKitMView::SetLoadParams(TImgKitIO& io) {
  TIOParamsVals& p = io.Params();
  if (storeType_ == iktThumb) {
    p.JpegScale = 0;
    // Embedded thumbnails and raw previews are accepted only when both sides of the cell are at
    // most 200: a cell of 200 by 200 uses them, one of 201 by 100 does not.
    const bool small = thumbWidth_ <= 200 && thumbHeight_ <= 200;
    p.SetLoadThumbnail(small);
    p.SetUseRawPreview(small);
    p.Width = thumbWidth_;
    p.Height = thumbHeight_;
    p.MetafileFitWidth = thumbWidth_;
    p.MetafileFitHeight = thumbHeight_;
  } else {
    p.JpegScale = 1;
    p.MetafileFitWidth = 0;
    p.MetafileFitHeight = 0;
  }
  p.TiffAutoRotate = false;
  // Camera photos say in their EXIF block which way is up; a browser that
  // ignored it would show portrait shots lying on their side (an embedded
  // thumbnail comes upright either way).
  p.ExifAutoRotate = true;
}

// Loads a picture into a slot on the calling thread. A frame load takes precedence over the
// stream, and the stream over the file name. The result is true for a real picture; false means
// that the index was out of range or that a placeholder was made instead.
bool TImgKitMView::RunSyncLoad(int32_t index, TImgKitIO& io, rtl::TStream* stream, const String& fileName,
                               int32_t frame, bool frameLoad, bool dropAndLayout) {
  if (!IndexInRange(index)) return false;
  auto bitmap = std::make_unique<TIKBitmap>();
  // The reader writes into this local bitmap, so it must be detached again below before the bitmap
  // is freed; the reader itself lives on for later loads.
  io.AttachIKBitmap(bitmap.get());
  io.SetBackground(slots_[index]->Background);
  io.OnProgress = OnIOProgress;
  SetLoadParams(io);
  int32_t delay = 0;
  io.Aborting = false;
  try {
    std::optional<TIKRasterCap> cap;
    // The cap lives in the try block, so it ends with the load, also when the load throws.
    if (storeType_ == iktThumb) cap.emplace(IKThumbnailRasterCap);
    if (frameLoad) {
      LoadFrame(io, frame, delay);
    } else if (stream) {
      io.LoadFromStream(*stream);
    } else {
      io.LoadFromFile(fileName);
    }
  } catch (const std::exception&) {
    // An exception is turned into an aborted load and goes no further; the slot then gets the
    // placeholder like any other failure.
    io.Aborting = true;
  }
  // A load that left no image is a failed one for the slot, whatever the
  // reader said, so the user sees the placeholder instead of an empty cell.
  const bool ok = !io.Aborting && bitmap->Width() > 0 && bitmap->Height() > 0 && bitmap->PixelFormat() != ikNoFormat;
  if (!ok) DrawWrongImage(bitmap.get(), index);
  // The handler of a wrong image may have changed the slot list.
  if (IndexInRange(index)) {
    if (TIOParamsVals* record = GetMultiIO()->GetImageParams(index)) record->Assign(io.Params());
    {
      // The scheduler reads a slot's colour and name when it starts a load.
      Guard lock(IKGlobalLock());
      slots_[index]->Background = io.Background();
      if (frameLoad) slots_[index]->DisplayTime = delay;
      StoreImage(index, bitmap.get());
      // Replaces the size StoreImage took from the loaded bitmap with the one the load parameters
      // give for the source.
      int32_t width = 0, height = 0;
      LoadedImageOriginalSize(io.Params(), width, height);
      SetImageOriginalWidth(index, width);
      SetImageOriginalHeight(index, height);
    }
    if (index == selectedImage_) {
      GiveBackCurrentBitmap(false);
      NotifyObservers();
    }
  }
  io.AttachIKBitmap(nullptr);
  io.OnProgress = nullptr;
  bitmap.reset();
  if (dropAndLayout) {
    // StoreImage drops the display copy only when it replaces a picture, so a slot that was empty
    // is covered here.
    DropDisplayCopy(index);
    UpdateEx(false);
  }
  return ok;
}

// Loads at once and leaves the slot's own file name as it was; SetImageFileName is the call that
// changes it.
bool TImgKitMView::SetImageFromFile(int32_t index, const String& fileName) {
  return LoadSlotFromFileOrStream(index, nullptr, fileName);
}

bool TImgKitMView::LoadSlotFromFileOrStream(int32_t index, rtl::TStream* stream, const String& fileName) {
  return RunSyncLoad(index, *io_, stream, fileName, 0, false, true);
}

// Fills a slot from its source: an ID with a matching handler comes first, then the file name. A
// slot without a source, or a handler that supplies no bitmap, counts as done and returns true;
// false means that a file failed to load.
bool TImgKitMView::LoadSlotImage(int32_t index) {
  // Held through the whole load, the request handlers included. The mutex is recursive, so
  // StoreImage can take it again.
  Guard lock(IKGlobalLock());
  TIKMViewSlot* slot = Slot(index);
  if (!slot) return true;
  if (slot->ImageID >= 0 && OnImageIDRequest) {
    TBitmap* bitmap = nullptr;
    OnImageIDRequest(this, slot->ImageID, bitmap);
    if (bitmap) SetBitmap(index, bitmap);
    return true;
  }
  if (slot->ImageID >= 0 && OnImageIDRequestEx) {
    TIKBitmap* bitmap = nullptr;
    OnImageIDRequestEx(this, slot->ImageID, bitmap);
    if (bitmap) SetIKBitmap(index, bitmap);
    return true;
  }
  if (!slot->HasFileName) return true;
  // A copy, because handlers called during the load may change the slot list and with it the slot
  // this name belongs to.
  const String name = slot->FileName;
  if (name.find("::") != String::npos) {
    int32_t frame = 0;
    TImgKitIO* reader = GetFrameReader(name, frame);
    if (multiIO_) reader->SetAutoAdjustDPI(multiIO_->AutoAdjustDPI);
    return RunSyncLoad(index, *reader, nullptr, reader->Params().FileName, frame, true, false);
  }
  if (multiIO_) io_->SetAutoAdjustDPI(multiIO_->AutoAdjustDPI);
  return RunSyncLoad(index, *io_, nullptr, name, 0, false, false);
}

// Keeps one reader per file, so that all frames of a file share it. The name "clip.avi::12" gives
// the file "clip.avi" and frame 12; a missing or unreadable number gives frame 0. The view owns
// the readers until Clear or its destructor deletes them.
TImgKitIO* TImgKitMView::GetFrameReader(const String& name, int32_t& frame) {
  const size_t split = name.find("::");
  const String file = name.substr(0, split);
  frame = split == String::npos ? 0 : rtl::StrToIntDef(name.substr(split + 2), 0);
  for (TImgKitIO* reader : frameReaders_) {
    if (reader->Params().FileName == file) return reader;
  }
  auto* reader = new TImgKitIO(this);
  reader->Params().FileName = file;
  frameReaders_.push_back(reader);
  return reader;
}

void TImgKitMView::LoadFrame(TImgKitIO& reader, int32_t frame, int32_t& delayTime) {
  delayTime = 0;
  const String file = reader.Params().FileName;
  const TFormatRegistryRecord* format = FindFormatByExtension(rtl::ExtractFileExt(file));
  const int32_t id = format ? format->FormatId : 0;
  // Formats that are not media files are addressed by image index and loaded by name; media files
  // are opened once and then read frame by frame.
  if (!IsMediaFileFormatId(id)) {
    reader.Params().SetImageIndex(frame);
    reader.LoadImageByFileName(file);
    // The load names the file anew; keep the reader findable by it.
    reader.Params().FileName = file;
    const TIKFormatDescriptor* descriptor = FindFormatDescriptor(id);
    if (descriptor && descriptor->FrameDelay) delayTime = descriptor->FrameDelay(reader.Params());
    return;
  }
  // The file stays open in the reader, so later frames of it skip this step.
  if (!reader.IsMediaFileOpen()) reader.OpenMediaFile(file);
  reader.LoadFromMediaFile(frame);
  reader.Params().FileName = file;
  // Slots count their display time in milliseconds, so a frame delay of 4 is stored as 40.
  delayTime = reader.Params().MediaFileFrameDelay * 10;
}

void TImgKitMView::DrawWrongImage(TIKBitmap* bitmap, int32_t index) {
  if (!bitmap) return;
  if (OnWrongImage) {
    // The handler receives a bitmap of the cell's size to draw on. If it does not report the image
    // as handled, the question mark below replaces whatever it drew.
    bitmap->Allocate(thumbWidth_, thumbHeight_, ikRGB24);
    bool handled = false;
    OnWrongImage(this, bitmap, index, handled);
    if (handled) return;
  }
  TBitmap surface;
  surface.SetPixelFormat(pf24bit);
  surface.SetSize(thumbWidth_, thumbHeight_);
  TCanvas* canvas = surface.Canvas();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(clWhite);
  canvas->FillRect(Rect(0, 0, thumbWidth_, thumbHeight_));
  canvas->Font()->SetName("Arial");
  canvas->Font()->SetStyle(TFontStyles{fsBold});
  canvas->Font()->SetSize(thumbHeight_);
  const int32_t w = canvas->TextWidth("?");
  const int32_t h = canvas->TextHeight("?");
  // Without a filled text background, the second question mark leaves the shadow around it
  // visible.
  canvas->Brush()->SetStyle(bsClear);
  canvas->Font()->SetColor(static_cast<TColor>(win::RGB(128, 128, 128)));
  // The grey shadow is drawn first, 3 pixels right and down, and the blue sign over it. In a cell
  // 100 wide a sign 56 wide starts at 22 and its shadow at 25.
  canvas->TextOut((thumbWidth_ - w) / 2 + 3, (thumbHeight_ - h) / 2 + 3, "?");
  canvas->Font()->SetColor(clBlue);
  canvas->TextOut((thumbWidth_ - w) / 2, (thumbHeight_ - h) / 2, "?");
  bitmap->CopyFromTBitmap(&surface);
}

// ---------------------------------------------------------------- lending

TIKBitmap* TImgKitMView::GetTIKBitmap(int32_t index) {
  TIKMViewSlot* slot = Slot(index);
  if (!slot) return nullptr;
  if (!slot->Image) LoadSlotImage(index);
  // Looked up again because handlers run by the load may have changed the slot list. The bitmap
  // returned is on loan and goes back through ReleaseTIKBitmap.
  slot = Slot(index);
  if (!slot || !slot->Image) return nullptr;
  return ilist_->GetBitmap(slot->Image);
}

void TImgKitMView::ReleaseTIKBitmap(TIKBitmap* bitmap, bool writeBack) {
  if (bitmap) ilist_->ReleaseBitmap(bitmap, writeBack);
}

// Pass true to keep edits made in the lent bitmap, as on a change of selection, and false when its
// picture is being replaced or deleted. With nothing lent, the list is not touched.
void TImgKitMView::GiveBackCurrentBitmap(bool writeBack) {
  currentTBitmap_.reset();
  if (currentBitmap_) {
    ilist_->ReleaseBitmap(currentBitmap_, writeBack);
    currentBitmap_ = nullptr;
  }
}

TIKBitmap* TImgKitMView::GetCurrentIKBitmap() {
  if (selectedImage_ < 0) return nullptr;
  // Lent once and kept until it is given back, so repeated calls return the same bitmap; the first
  // may have to load the picture.
  if (!currentBitmap_) currentBitmap_ = GetTIKBitmap(selectedImage_);
  return currentBitmap_;
}

TBitmap* TImgKitMView::GetCurrentBitmap() {
  TIKBitmap* bitmap = GetCurrentIKBitmap();
  return bitmap ? bitmap->GetTBitmap() : nullptr;
}

void TImgKitMView::SetImageCacheSize(int32_t value) {
  imageCacheSize_ = value;
  ilist_->SetMaxMapped(value);
}

void TImgKitMView::SetDisplayCacheEnabled(bool value) {
  displayCacheEnabled_ = value;
  if (!value) {
    DropAllDisplayCopies();
    Update();
  }
}

void TImgKitMView::DropDisplayCopy(int32_t index) {
  TIKMViewSlot* slot = Slot(index);
  if (slot && slot->Cache) {
    icache_->Delete(slot->Cache);
    slot->Cache = nullptr;
  }
}

void TImgKitMView::DropAllDisplayCopies() {
  for (int32_t i = 0; i < GetImageCount(); ++i) DropDisplayCopy(i);
}

// ---------------------------------------------------------------- selection

void TImgKitMView::SelectImageInternal(int32_t index) {
  // Tells the caller whether the request was accepted; it stays false during a slide show or for
  // an index out of range.
  selectionChanged_ = false;
  if (playing_ || !IndexInRange(index)) return;
  selectionChanged_ = true;
  if (selectedImage_ >= 0 && currentBitmap_) GiveBackCurrentBitmap(true);
  if (enableMultiSelect_) {
    if (!addFlag_) {
      for (int32_t m : multiSelected_) DoImageDeselect(m);
      multiSelected_.clear();
    } else {
      // While adding, choosing an image that is already selected takes it out: 5 chosen again in
      // 2, 5 leaves 2 and no current image. With keepFlag_ it stays selected and moves to the end
      // of the list instead.
      auto it = std::find(multiSelected_.begin(), multiSelected_.end(), index);
      if (it != multiSelected_.end()) {
        multiSelected_.erase(it);
        DoImageDeselect(index);
        if (!keepFlag_) {
          selectedImage_ = -1;
          return;
        }
      }
    }
    multiSelected_.push_back(index);
  }
  selectedImage_ = index;
  currentBitmap_ = nullptr;
  NotifyObservers();
  DoImageSelect(index);
}

// Writes edits of the current picture back but neither notifies observers nor repaints;
// DeselectAll adds the update.
void TImgKitMView::ClearSelection() {
  if (selectedImage_ >= 0) GiveBackCurrentBitmap(true);
  if (enableMultiSelect_) {
    for (int32_t m : multiSelected_) DoImageDeselect(m);
    multiSelected_.clear();
  } else if (selectedImage_ >= 0) {
    DoImageDeselect(selectedImage_);
  }
  selectedImage_ = -1;
}

void TImgKitMView::DeselectAll() {
  ClearSelection();
  UpdateEx(false);
}

void TImgKitMView::SetSelectedImage(int32_t index) {
  // Choosing the current image again does nothing, except while adding, where the second choice is
  // what removes it.
  if (playing_ || !IndexInRange(index) || (!addFlag_ && index == selectedImage_)) return;
  SelectImageInternal(index);
  UpdateEx(false);
}

int32_t TImgKitMView::GetMultiSelectedImage(int32_t i) const {
  if (i < 0 || i >= GetMultiSelectedCount()) return -1;
  return multiSelected_[i];
}

bool TImgKitMView::IsImageSelected(int32_t index) const {
  // Reads the list of the multiple selection, which selecting fills only while multiple selection
  // is enabled.
  return std::find(multiSelected_.begin(), multiSelected_.end(), index) != multiSelected_.end();
}

void TImgKitMView::SetEnableMultiSelect(bool value) {
  if (value == enableMultiSelect_) return;
  enableMultiSelect_ = value;
  Update();
}

void TImgKitMView::DoImageSelect(int32_t index) {
  if (OnImageSelect && userInteraction_) OnImageSelect(this, index);
}

void TImgKitMView::DoImageDeselect(int32_t index) {
  // Raised only while userInteraction_ is set, and not during destruction, when handlers would
  // meet a half dismantled view.
  if (OnImageDeselect && !destroying_ && userInteraction_) OnImageDeselect(this, index);
}

// ---------------------------------------------------------------- notices

void TImgKitMView::NotifyObservers() {
  // While the view goes, its slots leave one by one; observers hear only
  // that the view itself goes, so that a multi-image component keeps the
  // records of the slots it had.
  if (!destroying_) TIKView::NotifyObservers();
  // Clears the kind so that each change is announced once. Otherwise the layout notice that
  // follows an insert would make TImgKitMIO add a second record.
  changeKind_ = ikmcNone;
}

TImgKitMIO* TImgKitMView::GetMultiIO() {
  if (!multiIO_) {
    multiIO_ = new TImgKitMIO(this);
    // Attaching also creates records for the slots that exist already, so the component may be
    // asked for at any time.
    multiIO_->SetAttachedMView(this);
    multiIO_->OnProgress = onProgress_;
  }
  return multiIO_;
}

TImgKitProc* TImgKitMView::GetProcessor() {
  if (!processor_) {
    processor_ = new TImgKitProc(this);
    processor_->SetAttachedImgKit(this);
    processor_->OnProgress = onProgress_;
  }
  return processor_;
}

void TImgKitMView::SetOnProgress(TIKProgressEvent value) {
  onProgress_ = std::move(value);
  // Components that exist take the new handler now; those made later receive it when they are
  // created.
  if (multiIO_) multiIO_->OnProgress = onProgress_;
  if (processor_) processor_->OnProgress = onProgress_;
}

// ---------------------------------------------------------------- updates

int32_t TImgKitMView::UnlockPaint() {
  // Locks nest, and only the release of the last one updates the view. A surplus call changes
  // nothing and returns 0.
  if (paintLock_ > 0) {
    --paintLock_;
    if (paintLock_ == 0) Update();
  }
  return paintLock_;
}

int32_t TImgKitMView::UnlockPaintNoUpdate() {
  if (paintLock_ > 0) --paintLock_;
  return paintLock_;
}

void TImgKitMView::UpdateEx(bool dropCopies) {
  if (paintLock_ > 0 || inLayout_ || destroying_) return;
  // Observers called below may ask for an update themselves; this flag makes such a call return at
  // once instead of starting a layout within the layout.
  inLayout_ = true;
  ++layoutPasses_;
  if (dropCopies) DropAllDisplayCopies();
  ArrangeLayout();
  NotifyObservers();
  inLayout_ = false;
  if (HandleAllocated()) {
    Invalidate();
    // The bars live in the frame: a layout that showed or hid one must
    // repaint it too.
    win::RedrawWindow(Handle(), nullptr, nullptr, win::RDW_FRAME | win::RDW_ALLCHILDREN | win::RDW_INVALIDATE);
  }
}

void TImgKitMView::SetBackground(TColor color) {
  TIKView::SetBackground(color);
  Update();
}

void TImgKitMView::SetThumbWidth(int32_t value) {
  thumbWidth_ = value;
  // Display copies depend on the cell size and are dropped. Stored thumbnails keep the size they
  // were made with until their slot is loaded or set again.
  DropAllDisplayCopies();
  Update();
}

void TImgKitMView::SetThumbHeight(int32_t value) {
  thumbHeight_ = value;
  DropAllDisplayCopies();
  Update();
}

void TImgKitMView::SetStyle(TIKMStyle value) {
  // An unchanged value ends here and spares the update; the selection, border and wallpaper
  // setters below do the same.
  if (value == style_) return;
  style_ = value;
  Update();
}

void TImgKitMView::SetSelectionStyle(TIKSStyle value) {
  if (value == selectionStyle_) return;
  selectionStyle_ = value;
  Update();
}

void TImgKitMView::SetThumbnailsBorderWidth(int32_t value) {
  if (value == thumbnailsBorderWidth_) return;
  thumbnailsBorderWidth_ = value;
  Update();
}

void TImgKitMView::SetThumbnailsBorderColor(TColor value) {
  if (value == thumbnailsBorderColor_) return;
  thumbnailsBorderColor_ = value;
  Update();
}

void TImgKitMView::SetThumbnailsInternalBorder(bool value) {
  if (value == thumbnailsInternalBorder_) return;
  thumbnailsInternalBorder_ = value;
  Update();
}

void TImgKitMView::SetThumbnailsInternalBorderColor(TColor value) {
  if (value == thumbnailsInternalBorderColor_) return;
  thumbnailsInternalBorderColor_ = value;
  Update();
}

void TImgKitMView::SetWallPaperStyle(TIKWallPaperStyle value) {
  if (value == wallPaperStyle_) return;
  wallPaperStyle_ = value;
  Update();
}

void TImgKitMView::SetFillCellBackground(bool value) {
  fillCellBackground_ = value;
  Update();
}

}  // namespace imaging
