#pragma once
// TImgKitProc: the non-visual component that applies processing operations
// to one image: the image of an attached view, the bitmap of an attached
// picture control, or a buffer of its own. It keeps undo and redo stacks of
// captioned snapshots, converts the image to a pixel format an operation
// accepts before the operation runs, limits an operation to the selection
// of an attached image view, and reports progress and completion.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/ikwords.h"
#include "imaging/core/imgkitprocResample.h"
#include "platform/forms/Components.h"
#include "platform/forms/Graphics.h"

namespace forms {
class TForm;
class TImage;
}  // namespace forms

namespace imaging {

class TIKBitmap;
class TIKMask;
class TIKView;
class TImgKitView;

// Pixel formats an operation takes; an empty set takes any.
using TIKPixelFormatSet = forms::SetOf<TIKPixelFormat>;

enum TPRPreviewsParamsItem : uint8_t { prppDefaultLockPreview };
using TPRPreviewsParams = forms::SetOf<TPRPreviewsParamsItem>;
using TIKPreviewEvent = std::function<void(forms::TObject* Sender, forms::TForm* PreviewForm)>;

// A named 3 x 3 convolution: coefficients row by row and their divisor.
struct TIKFilterPreset {
  int32_t Values[3][3];
  int32_t Divisor;
};
// The process-wide presets and their names, in the same order ("None",
// "Blur", "Edges", ...). Filled once, on first use.
const std::vector<TIKFilterPreset>& IKFilterPresets();
const std::vector<String>& IKFilterPresetNames();
// The private clipboard format the unit registers at start-up.
uint32_t IKRawClipboardFormat();

// The last settings of the processing dialogs. Nothing in this system
// reads them; they keep their starting values for the dialogs to come.
class TIPDialogParams {
public:
  int32_t Values1[11] = {};
  TIKFilterPreset Filter{{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0};
  TRGB Colors[4] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}};
  int32_t Box1[4] = {0, 0, 150, 150};
  TRGB Color5{255, 255, 255};
  int32_t Value2 = 0;
  bool Flag1 = true;
  int32_t Box2[4] = {0, 0, 150, 150};
  double Gamma = 1.7;
  bool Flag2 = true;
  int32_t Values3[3] = {10, 10, 0};
  bool Flag3 = false;
  int32_t Values4[2] = {0, 1};
  double Doubles[2] = {0.0, 1.0};
  int32_t Values5[6] = {1, 4, -1, -1, -1, -1};
  bool Flag4 = true;
};

class TImgKitProc : public forms::TComponent {
public:
  using TIKProgressEvent = std::function<void(forms::TObject* Sender, int32_t per)>;

  // Where an operation works: the frame (right and bottom exclusive) in
  // the work image, and the mask that limits the copy back when the work
  // image is a crop of the selection's box.
  struct TOperationFrame {
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    TIKMask* Mask = nullptr;
    TIKBitmap* Work = nullptr;
    std::unique_ptr<TIKBitmap> OwnedWork;  // set when Work is a crop
  };

  explicit TImgKitProc(forms::TComponent* owner);
  ~TImgKitProc() override;

  // ---- published ----
  bool AutoUndo = true;
  bool AutoConvertFormat = true;
  TMsgLanguage MsgLanguage = msSystem;
  TPRPreviewsParams PreviewsParams;
  TIKPreviewEvent OnPreview;
  TIKProgressEvent OnProgress;
  forms::TNotifyEvent OnFinishWork;
  forms::TFont* PreviewFont() { return previewFont_.get(); }
  void SetPreviewFont(forms::TFont* font);
  TIKView* AttachedImgKit() const { return attachedView_; }
  void SetAttachedImgKit(TIKView* view);
  forms::TImage* AttachedTImage() const { return attachedImage_; }
  void SetAttachedTImage(forms::TImage* picture);
  int32_t UndoLimit() const { return undoLimit_; }
  void SetUndoLimit(int32_t value);
  forms::TColor Background();
  void SetBackground(forms::TColor color);
  TIKLocation UndoLocation() const { return undoLocation_; }
  void SetUndoLocation(TIKLocation location) { undoLocation_ = location; }

  // The image the operations work on (never null while the component
  // lives), and the platform bitmap it wraps (maybe null).
  TIKBitmap* IKBitmap() const { return image_; }
  forms::TBitmap* WrappedTBitmap() const { return wrapped_; }
  TIPDialogParams& DialogParams() { return *dialogParams_; }

  // ---- undo and redo ----
  virtual void FireFinishWork();
  // Source 1: an image snapshot; source 2: the view's selection.
  virtual void PushUndo(int32_t source);
  void PushUndoCaptioned(const String& caption, int32_t source);
  virtual void Undo() { UndoAt(0); }
  // 0 is the most recent entry.
  virtual void UndoAt(int32_t index);
  virtual void PushRedo(int32_t source);
  virtual void DropLastRedo();
  virtual void Redo() { RedoAt(0); }
  virtual void RedoAt(int32_t index);
  void ClearUndoStack();
  void ClearRedoStack();
  int32_t UndoCount() const { return static_cast<int32_t>(undo_.size()); }
  int32_t RedoCount() const { return static_cast<int32_t>(redo_.size()); }
  // Oldest first, one per entry.
  const std::vector<String>& UndoCaptions() const { return undoCaptions_; }
  const std::vector<String>& RedoCaptions() const { return redoCaptions_; }

  // ---- operation framing ----
  bool PrepareImage(TIKPixelFormatSet accepted);
  bool EnsurePixelFormat(TIKPixelFormatSet accepted);
  // The selection's box (right and bottom exclusive), outline and mask of
  // an attached image view; false without a view or a selection.
  virtual bool GetSelectionFrame(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const TIKPoint*& polygon,
                                 int32_t& pointCount, TIKMask*& mask);
  bool BeginOperation(TIKPixelFormatSet accepted, const String& caption, TOperationFrame& frame);
  void EndOperation(TOperationFrame& frame);
  void RefreshTarget();

  // ---- operations ----
  void ConvertToGray();
  void ResampleInto(TIKBitmap* target, int32_t width, int32_t height, TResampleFilter filter);
  void Resample(int32_t width, int32_t height, TResampleFilter filter);
  // colours < 3: one bit (gray threshold or ordered dithering); up to 1024:
  // that many colours; more: nothing beyond the 24-bit conversion.
  void ConvertTo(int32_t colors, bool threshold);
  // As ConvertTo; `palette` receives the colours used (black and white
  // for one bit). Nothing at all for 0 colours.
  void ConvertToPalette(int32_t colors, std::vector<TRGB>& palette, bool threshold);

protected:
  void Notification(forms::TComponent* component, forms::TOperation operation) override;

private:
  // An image snapshot or a stream holding the view's selection.
  struct Snapshot;
  using Stack = std::vector<std::unique_ptr<Snapshot>>;

  void NewOwnImage();
  void RemoveViewObserver();
  void ViewChanged(int32_t change);
  void Rewrap();
  std::unique_ptr<Snapshot> TakeSnapshot(int32_t source);
  void Push(Stack& stack, std::vector<String>& captions, int32_t source);
  void RestoreAt(Stack& stack, int32_t index);
  void ClearStack(Stack& stack, std::vector<String>& captions);
  TImgKitView* ImageView() const;
  void ReduceColors(int32_t colors, bool threshold, std::vector<TRGB>* palette);

  TIKView* attachedView_ = nullptr;
  forms::TComponent* attachedViewComponent_ = nullptr;
  int32_t observerHandle_ = -1;
  forms::TImage* attachedImage_ = nullptr;
  forms::TColor ownBackground_ = 0;
  std::unique_ptr<forms::TFont> previewFont_;
  TIKBitmap* image_ = nullptr;
  std::unique_ptr<TIKBitmap> ownImage_;
  forms::TBitmap* wrapped_ = nullptr;
  std::unique_ptr<TIPDialogParams> dialogParams_;
  Stack undo_;
  std::vector<String> undoCaptions_;
  Stack redo_;
  std::vector<String> redoCaptions_;
  TIKLocation undoLocation_ = ikFile;
  int32_t undoLimit_ = 1;
};

}  // namespace imaging
