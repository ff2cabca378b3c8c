/*
 * Runs image operations on a bitmap that is this component's own, borrowed from an attached view,
 * or wrapped around a platform bitmap. Attachment decides which, and the view's change and destroy
 * notices keep the choice current. An operation usually saves an undo snapshot, brings the pixels
 * into an accepted format, works on the image or on a copy of the masked rectangle, then writes
 * back and refreshes the target. The working pointer is non-null from construction on, but the
 * owning pointer is empty while the image is a view's.
 */
#include "imaging/views/imgkitproc.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsConvert.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/imgkitprocGeometry.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/imgkitprocReduce.h"
#include "imaging/views/ikview.h"
#include "imaging/views/imgkitview.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/rtl/Streams.h"
#include "platform/win/Clipboard.h"

namespace imaging {

namespace {

// The formats tried, in order, when an image's own is not accepted; every
// row ends in ikNoFormat.
constexpr TIKPixelFormat kPreference[10][7] = {
    {},
    {ikGray8, ikGray16, ik32f, ikRGB24},
    {ikRGB24, ikCMYK, ikRGB48, ikCIELab},
    {ikGray16, ik32f, ikRGB24, ikCMYK, ikRGB48},
    {ik32f, ikGray8, ikRGB48, ikRGB24, ikCMYK},
    {ikCMYK, ikCIELab, ikRGB48, ikPalette8, ikGray16, ikGray8},
    {ikGray16, ikGray8, ikRGB24, ikRGB48, ikCIELab},
    {ikRGB24, ikRGB48, ikCIELab, ikGray8},
    {ikRGB24, ikCMYK, ikCIELab, ikGray16},
    {ikRGB24, ikCMYK, ikRGB48, ikGray8},
};

// The two lists run in parallel: the name at an index belongs to the preset at the same index.
struct UnitState {
  std::vector<TIKFilterPreset> presets;
  std::vector<String> names;
  uint32_t clipboardFormat = 0;
};

// What the unit sets up once per process, before the first component.
const UnitState& Unit() {
  // A function-local static is initialised exactly once, even when several threads arrive
  // together.
  static const UnitState state = [] {
    UnitState s;
    const auto add = [&s](const char* name, TIKFilterPreset preset) {
      s.presets.push_back(preset);
      s.names.emplace_back(name);
    };
    add("None", {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0});
    add("Blur", {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9});
    add("Edges", {{{1, 1, 1}, {1, -8, 1}, {1, 1, 1}}, 1});
    add("Emboss", {{{-1, 0, 1}, {-1, 1, 1}, {-1, 0, 1}}, 1});
    add("High Pass 1", {{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1});
    add("High Pass 2", {{{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}}, 1});
    add("High Pass 3", {{{1, -2, 1}, {-2, 5, -2}, {1, -2, 1}}, 1});
    add("Low Pass 1", {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 10});
    add("Low Pass 2", {{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}, 16});
    // Windows returns the same number for the same name in every process, so programs that
    // register this name can exchange the data.
    s.clipboardFormat = win::RegisterClipboardFormat("IMGKIT RAW FORMAT");
    return s;
  }();
  return state;
}

// Adapts a plain function pointer with a data pointer to the event. The event is looked up at each
// call, so an empty one is simply skipped.
void ForwardToEvent(void* data, forms::TObject* sender, int32_t percent) {
  const auto& event = *static_cast<const TImgKitProc::TIKProgressEvent*>(data);
  if (event) event(sender, percent);
}

// The size an axis gets from a resample argument: 0 keeps `current`, any
// other value its magnitude (the -1 of a proportional axis is handled by
// the caller).
int32_t AxisSize(int32_t argument, int32_t current) {
  if (argument == 0) return current;
  // INT32_MIN has no positive counterpart in 32 bits and std::abs on it would overflow, so it
  // becomes the largest size instead.
  return argument == INT32_MIN ? INT32_MAX : std::abs(argument);
}

}  // namespace

const std::vector<TIKFilterPreset>& IKFilterPresets() { return Unit().presets; }
const std::vector<String>& IKFilterPresetNames() { return Unit().names; }
uint32_t IKRawClipboardFormat() { return Unit().clipboardFormat; }

// One saved state, with exactly one member filled according to the source it was taken from;
// restoring looks at which one is set.
struct TImgKitProc::Snapshot {
  std::unique_ptr<TIKBitmap> image;               // source 1
  std::unique_ptr<rtl::TMemoryStream> selection;  // source 2
};

// ---------------------------------------------------------------------------
// construction and attachment

TImgKitProc::TImgKitProc(forms::TComponent* owner)
    : forms::TComponent(owner),
      previewFont_(std::make_unique<forms::TFont>()),
      dialogParams_(std::make_unique<TIPDialogParams>()) {
  // Forces the process-wide setup to happen with the first component instead of at the first
  // request for a preset.
  Unit();
  NewOwnImage();
}

TImgKitProc::~TImgKitProc() {
  RemoveViewObserver();
  ClearUndoStack();
  ClearRedoStack();
}

// Returns to the unattached state: an empty image owned here and no wrapped bitmap. Any earlier
// own image is freed by the assignment, so pointers to it must not be kept.
void TImgKitProc::NewOwnImage() {
  ownImage_ = std::make_unique<TIKBitmap>();
  image_ = ownImage_.get();
  wrapped_ = nullptr;
}

void TImgKitProc::RemoveViewObserver() {
  // Must run while the attached view is still the one that issued the handle; callers therefore
  // call it before changing the view pointer. -1 means no registration.
  if (attachedView_ && observerHandle_ != -1) attachedView_->RemoveObserver(observerHandle_);
  observerHandle_ = -1;
}

void TImgKitProc::SetPreviewFont(forms::TFont* font) {
  if (font) previewFont_->Assign(font);
}

void TImgKitProc::SetAttachedImgKit(TIKView* view) {
  // The old registration goes first, because its handle means nothing to the new view.
  RemoveViewObserver();
  attachedView_ = view;
  attachedViewComponent_ = view;
  if (!view) {
    NewOwnImage();
    return;
  }
  ownImage_.reset();
  wrapped_ = view->GetCurrentBitmap();
  // A view with its own image lends it, and this component then owns none. Otherwise an own buffer
  // is made that wraps the view's platform bitmap, if there is one.
  image_ = view->GetCurrentIKBitmap();
  if (image_) {
    wrapped_ = nullptr;
  } else {
    ownImage_ = std::make_unique<TIKBitmap>();
    image_ = ownImage_.get();
    if (wrapped_) image_->EncapsulateTBitmap(wrapped_, true);
  }
  // Asks to be told through Notification when the view is freed, in addition to the observer
  // registered below.
  view->FreeNotification(this);
  attachedImage_ = nullptr;
  observerHandle_ = view->RegisterObserver([this](int32_t change) { ViewChanged(change); });
}

void TImgKitProc::SetAttachedTImage(forms::TImage* picture) {
  if (!picture) {
    // Only a picture's own buffer is emptied: an attached view keeps its
    // image and its attachment.
    if (!attachedView_) {
      attachedImage_ = nullptr;
      wrapped_ = nullptr;
      if (image_) image_->FreeImage(true);
    }
    return;
  }
  // A picture and a view are never attached together, so the view's observer and both view
  // pointers go before the picture is taken.
  RemoveViewObserver();
  attachedView_ = nullptr;
  attachedViewComponent_ = nullptr;
  // A buffer borrowed from a view stays the view's: the picture gets a
  // buffer of this component's own.
  if (!ownImage_) NewOwnImage();
  wrapped_ = picture->Picture()->Bitmap();
  image_->EncapsulateTBitmap(wrapped_, true);
  picture->FreeNotification(this);
  attachedImage_ = picture;
}

void TImgKitProc::ViewChanged(int32_t change) {
  if (!attachedView_) return;
  if (change == ikvcDestroying) {
    // The view drops the observer record itself; its image goes with it,
    // so this component keeps an empty one of its own until attached again.
    observerHandle_ = -1;
    attachedView_ = nullptr;
    attachedViewComponent_ = nullptr;
    NewOwnImage();
    return;
  }
  // Change codes other than these two are ignored.
  if (change != ikvcChanged) return;
  // The view may have replaced its bitmap, or changed between the two kinds of image, so the
  // pointers are fetched again at every change instead of being trusted from attachment time.
  if (TIKBitmap* viewImage = attachedView_->GetCurrentIKBitmap()) {
    ownImage_.reset();
    image_ = viewImage;
    wrapped_ = nullptr;
  } else {
    if (!ownImage_) NewOwnImage();
    wrapped_ = attachedView_->GetCurrentBitmap();
    if (wrapped_)
      image_->EncapsulateTBitmap(wrapped_, true);
    else
      image_->FreeImage(true);
  }
}

void TImgKitProc::Notification(forms::TComponent* component, forms::TOperation operation) {
  forms::TComponent::Notification(component, operation);
  if (operation != forms::opRemove) return;
  // A dying view can be reported here or through its observer call. Both paths clear the same
  // pointers, so whichever comes second finds nothing left to do.
  if (attachedViewComponent_ && component == attachedViewComponent_) {
    RemoveViewObserver();
    attachedView_ = nullptr;
    attachedViewComponent_ = nullptr;
    NewOwnImage();
  }
  if (attachedImage_ && component == attachedImage_) {
    attachedImage_ = nullptr;
    // The picture's bitmap goes with it: the buffer must not keep wrapping it.
    NewOwnImage();
  }
}

// While a view is attached its colour is the one in force; the component's own value is kept and
// applies again after detaching.
forms::TColor TImgKitProc::Background() { return attachedView_ ? attachedView_->Background() : ownBackground_; }

void TImgKitProc::SetBackground(forms::TColor color) {
  if (attachedView_)
    attachedView_->SetBackground(color);
  else
    ownBackground_ = color;
}

// At least 1, because Push drops old entries while the count has reached the limit and with 0
// would erase from an empty stack. Existing entries beyond a lowered limit stay until the next
// push.
void TImgKitProc::SetUndoLimit(int32_t value) { undoLimit_ = std::max(1, value); }

// Null when nothing is attached or when the view is of another kind; selection work is possible
// only with a TImgKitView.
TImgKitView* TImgKitProc::ImageView() const { return dynamic_cast<TImgKitView*>(attachedView_); }

// The wrapped bitmap belongs to someone else who may change it between operations, so it is
// encapsulated anew before the pixels are used. Own and borrowed images need no such step.
void TImgKitProc::Rewrap() {
  if (wrapped_) image_->EncapsulateTBitmap(wrapped_, false);
}

// ---------------------------------------------------------------------------
// undo and redo

void TImgKitProc::FireFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

// Returns null when there is nothing to save: no image, an image less than 2 pixels wide or high,
// a selection without an image view, or an unknown source.
std::unique_ptr<TImgKitProc::Snapshot> TImgKitProc::TakeSnapshot(int32_t source) {
  if (source == 1) {
    if (!PrepareImage({}) || image_->Width() < 2 || image_->Height() < 2) return nullptr;
    auto entry = std::make_unique<Snapshot>();
    entry->image = std::make_unique<TIKBitmap>();
    // With ikFile the copy goes to a temporary file as soon as it has pixels.
    entry->image->SetMemoryThreshold(0);
    // The location has to be set before Assign, since it is Assign that brings in the pixels to be
    // stored.
    entry->image->SetLocation(undoLocation_);
    entry->image->Assign(image_);
    return entry;
  }
  if (source == 2) {
    TImgKitView* view = ImageView();
    if (!view) return nullptr;
    auto entry = std::make_unique<Snapshot>();
    entry->selection = std::make_unique<rtl::TMemoryStream>();
    view->WriteSelectionToStream(*entry->selection);
    return entry;
  }
  return nullptr;
}

void TImgKitProc::Push(Stack& stack, std::vector<String>& captions, int32_t source) {
  // Taken before anything is dropped, so a snapshot that fails costs no older entry.
  std::unique_ptr<Snapshot> entry = TakeSnapshot(source);
  if (!entry) return;
  // A loop, because the limit may have been lowered: with 10 entries and a limit of 3, eight go
  // and the new one makes three.
  while (static_cast<int32_t>(stack.size()) >= undoLimit_) {
    stack.erase(stack.begin());
    captions.erase(captions.begin());
  }
  stack.push_back(std::move(entry));
  // Each entry gets an empty caption, so stack and captions keep equal length and matching
  // positions.
  captions.emplace_back();
}

void TImgKitProc::PushUndo(int32_t source) { Push(undo_, undoCaptions_, source); }
void TImgKitProc::PushRedo(int32_t source) { Push(redo_, redoCaptions_, source); }

void TImgKitProc::PushUndoCaptioned(const String& caption, int32_t source) {
  if (!PrepareImage({}) || image_->Width() < 2 || image_->Height() < 2) return;
  // Identifies the newest entry so that a push can be told from none; the size would not do, as it
  // stays the same at the limit. Push builds the new snapshot before dropping old ones, so the
  // addresses differ even with a limit of 1.
  const Snapshot* before = undo_.empty() ? nullptr : undo_.back().get();
  PushUndo(source);
  // Nothing pushed (a selection without an image view): the caption of an
  // older entry stays its own.
  if (!undo_.empty() && undo_.back().get() != before) undoCaptions_.back() = caption;
}

// Index 0 is the newest entry: with five entries, index 1 reads position 3. The entry stays on the
// stack, and nothing is pushed on the other stack here, so callers do both themselves.
void TImgKitProc::RestoreAt(Stack& stack, int32_t index) {
  if (!PrepareImage({})) return;
  const int32_t n = static_cast<int32_t>(stack.size());
  if (index < 0 || index >= n) return;
  Snapshot& entry = *stack[static_cast<size_t>(n - index - 1)];
  if (entry.image) {
    image_->Assign(entry.image.get());
    RefreshTarget();
  } else if (entry.selection) {
    // Writing left the stream at its end, as does an earlier restore; reading has to start from
    // the beginning.
    entry.selection->SetPosition(0);
    if (TImgKitView* view = ImageView()) view->ReadSelectionFromStream(*entry.selection);
  }
}

void TImgKitProc::UndoAt(int32_t index) { RestoreAt(undo_, index); }
void TImgKitProc::RedoAt(int32_t index) { RestoreAt(redo_, index); }

void TImgKitProc::DropLastRedo() {
  if (redo_.empty()) return;
  redo_.pop_back();
  redoCaptions_.pop_back();
}

void TImgKitProc::ClearStack(Stack& stack, std::vector<String>& captions) {
  for (auto& entry : stack) entry.reset();
  stack.clear();
  captions.clear();
}

void TImgKitProc::ClearUndoStack() { ClearStack(undo_, undoCaptions_); }
void TImgKitProc::ClearRedoStack() { ClearStack(redo_, redoCaptions_); }

// ---------------------------------------------------------------------------
// operation framing

bool TImgKitProc::PrepareImage(TIKPixelFormatSet accepted) {
  if (!image_) return false;
  Rewrap();
  return EnsurePixelFormat(accepted);
}

// Leaves the image in an accepted format or returns false. Conversion happens only with
// AutoConvertFormat on, and only the first suitable candidate is attempted: if that one fails, no
// other is tried.
bool TImgKitProc::EnsurePixelFormat(TIKPixelFormatSet accepted) {
  if (accepted.Empty()) return true;
  const TIKPixelFormat format = image_->PixelFormat();
  if (accepted.Contains(format)) return true;
  if (!AutoConvertFormat) return false;
  const auto take = [&](TIKPixelFormat candidate) {
    try {
      image_->SetPixelFormat(candidate);
      return true;
    } catch (const EIKError&) {
      // A wrapped platform bitmap cannot hold every format: the image
      // stays as it was and the operation does not run.
      return false;
    }
  };
  // A format without a row of its own uses row 0, which lists no candidates, and so falls through
  // to the search below.
  const int32_t row = format < 10 ? format : 0;
  // With only ikRGB24 accepted, the row ikGray8, ikGray16, ik32f, ikRGB24 passes over three
  // entries and converts to the fourth.
  for (TIKPixelFormat candidate : kPreference[row])
    if (accepted.Contains(candidate)) return take(candidate);
  // None of the preferred formats is accepted: takes the accepted format with the highest code.
  for (int32_t code = 9; code >= 0; --code) {
    const auto candidate = static_cast<TIKPixelFormat>(code);
    if (accepted.Contains(candidate)) return take(candidate);
  }
  return false;
}

// Gives the area to work on, with x2 and y2 exclusive. Without a selection that is the whole image
// and the result is false, though the mask pointer is still set when there is an image view.
bool TImgKitProc::GetSelectionFrame(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const TIKPoint*& polygon,
                                    int32_t& pointCount, TIKMask*& mask) {
  Rewrap();
  x1 = y1 = 0;
  x2 = image_->Width();
  y2 = image_->Height();
  mask = nullptr;
  polygon = nullptr;
  pointCount = 0;
  TImgKitView* view = ImageView();
  if (!view) return false;
  mask = view->SelectionMask();
  if (!view->Selected()) return false;
  if (!mask->IsEmpty()) {
    x1 = mask->X1();
    y1 = mask->Y1();
    // The mask's bounds are inclusive, so one is added: columns 10 to 19 become x1 = 10, x2 = 20.
    x2 = mask->X2() + 1;
    y2 = mask->Y2() + 1;
  }
  polygon = view->SelectionPoints();
  pointCount = view->SelectionPointCount();
  return true;
}

// Opens an operation and fills the frame. After true the caller changes only frame.Work within the
// frame's bounds and must then call EndOperation; after false there is nothing to end.
bool TImgKitProc::BeginOperation(TIKPixelFormatSet accepted, const String& caption, TOperationFrame& frame) {
  // Saved before any conversion, so that undo brings back the original pixel format as well.
  if (AutoUndo) PushUndoCaptioned(caption, 1);
  if (!PrepareImage(accepted)) return false;
  const TIKPoint* polygon = nullptr;
  int32_t count = 0;
  GetSelectionFrame(frame.X1, frame.Y1, frame.X2, frame.Y2, polygon, count, frame.Mask);
  frame.OwnedWork.reset();
  frame.Work = image_;
  // With no mask to respect, the operation works directly on the image and nothing has to be
  // copied back.
  if (!frame.Mask || frame.Mask->IsEmpty()) return true;
  TIKMask* mask = frame.Mask;
  frame.OwnedWork = std::make_unique<TIKBitmap>();
  frame.OwnedWork->Allocate(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, image_->PixelFormat());
  // Palette pixels are only indexes, so the copy needs the same 256 colours for them to mean the
  // same.
  if (image_->PixelFormat() == ikPalette8)
    for (int32_t i = 0; i < 256; ++i) frame.OwnedWork->SetPaletteColor(i, image_->GetPaletteColor(i));
  image_->CopyRectTo(frame.OwnedWork.get(), mask->X1(), mask->Y1(), 0, 0, frame.OwnedWork->Width(),
                     frame.OwnedWork->Height());
  frame.Work = frame.OwnedWork.get();
  // The bounds now refer to the copy, whose top left corner is the mask's.
  frame.X1 = frame.Y1 = 0;
  frame.X2 = frame.Work->Width();
  frame.Y2 = frame.Work->Height();
  return true;
}

void TImgKitProc::EndOperation(TOperationFrame& frame) {
  // A work bitmap different from the image marks the masked case. Only pixels inside the mask are
  // written back, so those in the rectangle's unselected corners keep their values.
  if (frame.Work && frame.Work != image_ && frame.Mask) {
    frame.Mask->CopyMaskedPixels(image_, frame.Work, false, true, false);
    if (frame.Work->HasAlphaChannel() && !frame.Work->GetAlphaChannel()->Full()) {
      frame.Mask->CopyMaskedPixels(image_->GetAlphaChannel(), frame.Work->GetAlphaChannel(), false, true, false);
      // The channel has just received values from one that was not full, so its own full mark no
      // longer holds.
      image_->GetAlphaChannel()->SetFull(false);
    }
  }
  // Work may point at the owned copy, so both are cleared together.
  frame.OwnedWork.reset();
  frame.Work = nullptr;
  RefreshTarget();
}

// Passes a finished change on to whoever shows the image. An attached view repaints and is told of
// the new image; a picture's bitmap is marked modified; an unattached image needs neither.
void TImgKitProc::RefreshTarget() {
  if (wrapped_) image_->RemoveAlphaChannel();
  if (attachedView_) {
    attachedView_->Update();
    attachedView_->ImageChanged();
  } else if (wrapped_) {
    wrapped_->SetModified(true);
  }
}

// ---------------------------------------------------------------------------
// operations

void TImgKitProc::ConvertToGray() {
  TOperationFrame frame;
  // Any format is let through, but only ikRGB24 pixels are changed below.
  if (BeginOperation({}, "ConvertToGray", frame)) {
    TIKBitmap* work = frame.Work;
    if (work->PixelFormat() == ikRGB24) {
      const int32_t x1 = std::max(0, frame.X1), y1 = std::max(0, frame.Y1);
      const int32_t x2 = std::min(frame.X2, work->Width()), y2 = std::min(frame.Y2, work->Height());
      // The weights may change between operations, never during one.
      const int32_t wr = GrayWeightRed, wg = GrayWeightGreen, wb = GrayWeightBlue;
      // Subtracting half a row keeps the last row from being truncated to 99 percent. No rows at
      // all gives a negative step that is not used, as the loop does not run.
      const double step = 100.0 / (y2 - y1 - 0.5);
      for (int32_t y = y1; y < y2; ++y) {
        uint8_t* px = static_cast<uint8_t*>(work->ScanLine(y)) + 3 * static_cast<int64_t>(x1);
        for (int32_t x = x1; x < x2; ++x, px += 3) {
          // Pixels lie in blue, green, red order and the weights are hundredths. With weights 30,
          // 60 and 10, red 100, green 50 and blue 200 give 8000 / 100 = 80. The weights should add
          // up to no more than 100, or the byte wraps.
          const auto g = static_cast<uint8_t>((px[2] * wr + px[1] * wg + px[0] * wb) / 100);
          px[0] = px[1] = px[2] = g;
        }
        // A frame of one or two rows would otherwise report past 100.
        if (OnProgress) OnProgress(this, std::min(100, static_cast<int32_t>((y - y1 + 1) * step)));
      }
    }
    EndOperation(frame);
  }
  // Fired also when the operation could not start, so a listener always gets its end signal.
  FireFinishWork();
}

// Writes a resized copy in the same pixel format and leaves the source's size alone. For an image
// of 800 by 600, (400, -1) gives 400 by 300 and (0, 300) gives 800 by 300.
void TImgKitProc::ResampleInto(TIKBitmap* target, int32_t width, int32_t height, TResampleFilter filter) {
  if (!target || !PrepareImage({}) || image_->Width() == 0 || image_->Height() == 0) return;
  if (AutoUndo) PushUndoCaptioned("Resample " + std::to_string(width) + "," + std::to_string(height), 1);
  if (width < 0 && height < 0) return;
  // 64 bits, because the product of two 32-bit sizes in the proportional formulas can exceed 32
  // bits.
  const int64_t w = image_->Width(), h = image_->Height();
  // A proportional axis follows the other axis's resolved size, so that
  // (-1, 0) keeps the picture and (-1, -100) means 100 rows.
  int64_t newWidth, newHeight;
  if (width == -1) {
    newHeight = AxisSize(height, static_cast<int32_t>(h));
    newWidth = w * newHeight / h;
  } else {
    newWidth = AxisSize(width, static_cast<int32_t>(w));
    newHeight = height == -1 ? h * newWidth / w : AxisSize(height, static_cast<int32_t>(h));
  }
  // A very flat picture can round to nothing: 1000 by 10 at width 50 gives 10 * 50 / 1000 = 0
  // rows, which becomes 1.
  newWidth = std::clamp<int64_t>(newWidth, 1, INT32_MAX);
  newHeight = std::clamp<int64_t>(newHeight, 1, INT32_MAX);
  target->Allocate(static_cast<int32_t>(newWidth), static_cast<int32_t>(newHeight), image_->PixelFormat());
  ResampleImage(image_, target, filter, OnProgress, this);
  FireFinishWork();
}

// Goes through a temporary bitmap, because the source must stay intact while it is being read.
void TImgKitProc::Resample(int32_t width, int32_t height, TResampleFilter filter) {
  if (!image_->IsEmpty()) {
    TIKBitmap resized;
    ResampleInto(&resized, width, height, filter);
    // (-1, -1) leaves the target unallocated: the image then stays.
    if (!resized.IsEmpty()) image_->Assign(&resized);
  }
  RefreshTarget();
  FireFinishWork();
}

// Does the reduction for both public conversions, which handle format, undo and refresh around it.
// Fewer than 3 colours means black and white, up to 1024 is quantised, and more leaves the image
// and `palette` untouched.
void TImgKitProc::ReduceColors(int32_t colors, bool threshold, std::vector<TRGB>* palette) {
  TProgressRec progress;
  progress.Callback = ForwardToEvent;
  // Points at the member itself, which outlives this call and so the progress record too.
  progress.CallbackData = &OnProgress;
  progress.Sender = this;
  if (colors < 3) {
    if (threshold)
      ConvertToBWThreshold(image_, -1, progress);
    else
      ConvertToBWOrdered(image_, progress);
    if (palette) *palette = {CreateRGB(0, 0, 0), CreateRGB(255, 255, 255)};
  } else if (colors <= 1024) {
    // The quantiser receives a bare pointer, so the list must already hold one slot per requested
    // colour.
    std::vector<TRGB> colorsUsed(static_cast<size_t>(colors));
    QuantizeInPlace(image_, colors, colorsUsed.data(), OnProgress, this);
    if (palette) *palette = std::move(colorsUsed);
  }
}

// Works on the whole image whatever is selected. The snapshot follows the conversion to ikRGB24,
// so undo returns to that format and not to an earlier one.
void TImgKitProc::ConvertTo(int32_t colors, bool threshold) {
  if (!PrepareImage({ikRGB24})) return;
  if (AutoUndo) PushUndoCaptioned("ConvertTo " + std::to_string(colors), 1);
  ReduceColors(colors, threshold, nullptr);
  RefreshTarget();
  FireFinishWork();
}

void TImgKitProc::ConvertToPalette(int32_t colors, std::vector<TRGB>& palette, bool threshold) {
  // Zero returns before anything is saved or converted, and no finish event fires.
  if (colors == 0) return;
  if (!PrepareImage({ikRGB24})) return;
  if (AutoUndo) PushUndoCaptioned("ConvertToPalette", 1);
  ReduceColors(colors, threshold, &palette);
  RefreshTarget();
  FireFinishWork();
}

}  // namespace imaging
