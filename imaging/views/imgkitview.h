#pragma once
// TImgKitView: the single-picture view of the imaging component. It shows
// one image buffer zoomed and scrolled over a background style or
// wallpaper, composes every paint into a 24-bit back buffer and copies that
// to the window. Coordinates inside the visible area go through lookup
// tables built once per zoom and size, so a pan only copies rows.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsLists.h"
#include "imaging/core/ikutilsRender.h"
#include "imaging/core/imgkitprocResample.h"
#include "imaging/views/ikview.h"
#include "imaging/views/imgkitviewBackground.h"
#include "imaging/views/imgkitviewSelection.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/Timers.h"
#include "platform/win/DrawDib.h"

namespace imaging {

class TImgKitIO;
class TIKDirectShow;

enum TIKSelectionBase : uint8_t { iksbClientArea, iksbBitmap };

// One entry of the view's layer list. Layer 0 is the view's own image; the
// layer tools build on these fields.
struct TIKLayer {
  TIKBitmap* Bitmap = nullptr;
  bool OwnsBitmap = false;
  bool Visible = true;
  int32_t Transparency = 255;  // 0..255
  int32_t PosX = 0;
  int32_t PosY = 0;
  int32_t Width = -1;   // display size in bitmap pixels; -1: the bitmap's own
  int32_t Height = -1;
  uint8_t Operation = 0;  // the renderer's combine code
  bool UseResampleFilter = false;
  TResampleFilter ResampleFilter = rfNone;
  bool Pinned = false;
  bool ShowBox = false;
  forms::TRect ClientAreaBox{};  // where the last paint put the layer
  ~TIKLayer();
};

class TImgKitView : public TIKView {
public:
  using TViewChangeEvent = std::function<void(forms::TObject* Sender, int32_t Change)>;
  using TIKZoomEvent = std::function<void(forms::TObject* Sender, double& NewZoom)>;
  using TIKSpecialKeyEvent = std::function<void(forms::TObject* Sender, uint16_t CharCode, bool& Handled)>;
  using TIKProgressEvent = std::function<void(forms::TObject* Sender, int32_t per)>;
  using TIKDrawCanvasEvent =
      std::function<void(forms::TObject* Sender, forms::TCanvas* ACanvas, const forms::TRect& ARect)>;
  using TIKDrawBackgroundEvent = std::function<void(forms::TObject* Sender, forms::TCanvas* ACanvas,
                                                    const forms::TRect& ARect, bool& Handled)>;

  static constexpr const char* kVersion = "2.2.3";

  explicit TImgKitView(forms::TComponent* owner);
  ~TImgKitView() override;

  // ---- published ----
  bool LegacyBitmap() const { return legacyBitmap_; }
  virtual void SetLegacyBitmap(bool value);
  bool DoubleBuffer() const { return doubleBuffer_; }
  void SetDoubleBuffer(bool value) { doubleBuffer_ = value; }
  TResampleFilter ZoomFilter() const { return zoomFilter_; }
  void SetZoomFilter(TResampleFilter value);
  bool DelayZoomFilter() const { return delayZoomFilter_; }
  void SetDelayZoomFilter(bool value) { delayZoomFilter_ = value; }
  forms::TScrollStyle ScrollBars() const { return scrollBars_; }
  virtual void SetScrollBars(forms::TScrollStyle value);
  bool Center() const { return center_; }
  void SetCenter(bool value);
  bool AutoFit() const { return autoFit_; }
  void SetAutoFit(bool value) { autoFit_ = value; }
  bool AutoStretch() const { return autoStretch_; }
  void SetAutoStretch(bool value) { autoStretch_ = value; }
  bool AutoShrink() const { return autoShrink_; }
  void SetAutoShrink(bool value) { autoShrink_ = value; }
  TIKSelectionBase SelectionBase() const { return selectionBase_; }
  void SetSelectionBase(TIKSelectionBase value) { selectionBase_ = value; }
  TIKBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
  void SetBackgroundStyle(TIKBackgroundStyle value);
  bool EnableAlphaChannel() const { return enableAlphaChannel_; }
  void SetEnableAlphaChannel(bool value);
  bool DrawVersion() const { return drawVersion_; }
  void SetDrawVersion(bool value);
  forms::TPicture* WallPaper() { return wallPaper_.get(); }
  void SetWallPaper(forms::TPicture* picture);
  TIKWallPaperStyle WallPaperStyle() const { return wallPaperStyle_; }
  void SetWallPaperStyle(TIKWallPaperStyle value);
  bool FlatScrollBars() const { return flatScrollBars_; }
  void SetFlatScrollBars(bool value);
  String ImgKitVersion() const { return kVersion; }
  void SetImgKitVersion(const String&) {}
  void SetBackground(forms::TColor color) override;

  TViewChangeEvent OnViewChange;
  forms::TNotifyEvent OnImageChange;
  TIKZoomEvent OnZoomIn;
  TIKZoomEvent OnZoomOut;
  forms::TNotifyEvent OnPaint;
  forms::TNotifyEvent OnDrawBackBuffer;
  TIKDrawCanvasEvent OnDrawCanvas;
  TIKDrawBackgroundEvent OnDrawBackground;
  TIKSpecialKeyEvent OnSpecialKey;
  forms::TNotifyEvent OnDShowNewFrame;
  forms::TNotifyEvent OnDShowEvent;
  virtual void SetOnProgress(TIKProgressEvent value);
  virtual void SetOnFinishWork(forms::TNotifyEvent value);
  virtual TIKProgressEvent GetOnProgress() const { return onProgress_; }
  virtual forms::TNotifyEvent GetOnFinishWork() const { return onFinishWork_; }

  // ---- public state ----
  double MouseScrollRate = 1.0;
  TIKScrollBarParams VertScrollSettings;
  TIKScrollBarParams HorzScrollSettings;
  TIKMouseWheelParams WheelSettings;
  bool ShowDisabledScrollBars = false;
  int32_t MinLayerSize = 2;
  forms::TColor GradientEndColor = forms::clBlue;
  bool ForcePaletteDevice = false;  // the dithering copy even on deep screens
  bool PixelGrid = false;
  bool LayersSameSize = false;
  // Countdowns in timer ticks (the delayed filter and the outline pause).
  int32_t DelayFilterTicks = 4;
  int32_t DelayOutlineTicks = 2;
  int32_t DelayFilterCountdown = 0;
  int32_t DelayOutlineCountdown = 0;

  // ---- image ----
  TIKBitmap* ViewBitmap() const { return viewBitmap_; }
  forms::TBitmap* WrappedTBitmap() const { return wrappedTBitmap_; }
  forms::TBitmap* GetCurrentBitmap() override { return wrappedTBitmap_; }
  TIKBitmap* GetCurrentIKBitmap() override { return viewBitmap_; }
  TIKBitmap* GetAlphaChannel() override;
  bool HasAlphaChannel() override;
  // Merge blends the picture over Background first.
  void RemoveAlphaChannel(bool merge) override;
  void ClearImage();
  void BlankImage();
  // nil, another view or a platform bitmap.
  void Assign(forms::TObject* source);
  TImgKitIO* GetIO();
  void ImageChanged() override;
  virtual bool IsEmpty();
  int32_t ImageWidth() const { return imageWidth_; }
  int32_t ImageHeight() const { return imageHeight_; }
  const std::vector<std::unique_ptr<TIKLayer>>& Layers() const { return layers_; }
  int32_t LayersCurrent() const { return layersCurrent_; }
  virtual void SetCurrentLayer(int32_t index);

  // ---- geometry ----
  virtual int32_t ViewClientWidth();
  virtual int32_t ViewClientHeight();
  virtual bool HasContainer();
  int32_t ScreenToBitmapX(int32_t x);
  int32_t ScreenToBitmapY(int32_t y);
  int32_t BitmapToScreenX(int32_t x);
  int32_t BitmapToScreenY(int32_t y);
  void GetMaxViewOrigin(int32_t& maxX, int32_t& maxY);
  int32_t ImageOffsetX() const { return imageOffsetX_; }
  int32_t ImageOffsetY() const { return imageOffsetY_; }
  int32_t ImageExtentX() const { return imageExtentX_; }
  int32_t ImageExtentY() const { return imageExtentY_; }
  int32_t DrawnWidth() const { return drawnWidth_; }
  int32_t DrawnHeight() const { return drawnHeight_; }
  // The visible part: its bitmap origin and size, and its size on screen.
  forms::TRect VisibleBitmapRect() const {
    return forms::Rect(visBmpX_, visBmpY_, visBmpX_ + visBmpW_, visBmpY_ + visBmpH_);
  }
  int32_t VisibleScreenWidth() const { return visScrW_; }
  int32_t VisibleScreenHeight() const { return visScrH_; }
  double HorizontalScrollScale() const { return hScale_; }
  double VerticalScrollScale() const { return vScale_; }

  // ---- zoom and scroll ----
  double Zoom() const { return zoomX_; }
  void SetZoom(double value);
  double ZoomX() const { return zoomX_; }
  void SetZoomX(double value);
  double ZoomY() const { return zoomY_; }
  void SetZoomY(double value);
  void ZoomAtPoint(int32_t x, int32_t y, bool centre, double zoom);
  double FitZoom();
  void FitToWindow();
  double ChooseAutoZoom(int32_t width, int32_t height, bool shrink, bool stretch, int32_t availableHeight,
                        int32_t availableWidth);
  int32_t ViewOriginX() const { return viewOriginX_; }
  int32_t ViewOriginY() const { return viewOriginY_; }
  void SetViewOriginX(int32_t value);
  void SetViewOriginY(int32_t value);
  void SetViewOrigin(int32_t x, int32_t y);
  void ApplyMouseWheel(int32_t wheelDelta, int32_t x, int32_t y, bool ctrlHeld);

  // ---- update control ----
  void Update() override;
  void SetBounds(int left, int top, int width, int height) override;
  void LockPaint() override;
  int32_t UnlockPaint() override;
  int32_t UnlockPaintNoUpdate() override;
  int32_t PaintLockCount() const { return paintLock_; }
  void BeginConstruction() { ++constructionLock_; }
  void EndConstruction();
  void SetChessboardStyle(int32_t size, forms::TBrushStyle style);
  int32_t ChessboardSize() const { return chessboardSize_; }

  // ---- selection (imgkitviewSelect.cpp) ----
  // Coordinates are client coordinates for iksbClientArea, else bitmap
  // coordinates. operation 0 replaces the selection, 1 adds to it.
  void SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t operation);
  void SelectSimilarColors(int32_t x, int32_t y, int32_t operation);
  void Deselect();
  void MoveSelection(int32_t dx, int32_t dy);
  void PushSelection();
  bool PopSelection();
  void WriteSelectionToStream(rtl::TStream& stream);
  bool ReadSelectionFromStream(rtl::TStream& stream);
  bool Selected() { return SelectionModel().Present(); }
  TIKMask* SelectionMask() { return &SelectionModel().Mask(); }
  const TIKPoint* SelectionPoints() { return SelectionModel().Outline().Points.data(); }
  int32_t SelectionPointCount() { return SelectionModel().Outline().Count(); }
  int32_t ColorSelectTolerance = 15;
  uint8_t ColorSelectMode = 0;  // 0 traced polygon, 1 connected fill, 2 whole image
  bool ColorSelectMaxFilter = false;
  bool SelectionCutBorders = false;

  // ---- painting ----
  // Composes the back buffer over the clip rectangle (inclusive corners).
  virtual void DrawLayers(forms::TBitmap* backBuffer, const forms::TRect& clip);
  forms::TBitmap* BackBuffer() { return backBuffer_.get(); }
  void MarkBackBufferDirty() { backBufferDirty_ = true; }
  // The version text, as DrawVersion writes it.
  static String VersionText();

  // TIKViewLink: read by the input/output component's threads.
  bool HasParentWindow() override { return postWindow_.load() != nullptr; }
  win::HWND ViewHandle() override { return postWindow_.load(); }

protected:
  void Paint() override;
  void WndProc(forms::TMessage& message) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  virtual void DoViewChange(int32_t change);
  virtual void BuildZoomTables();
  virtual void UpdateVisibleArea();
  virtual void UpdateExtents();
  virtual void ZoomKeepCentre(double zoom);
  virtual void ZoomXKeepCentre(double zoom);
  virtual void ZoomYKeepCentre(double zoom);

private:
  struct AxisTables {
    std::vector<int32_t> screenToBitmap;
    std::vector<int32_t> bitmapToScreen;
    int32_t s2bStart = 0;  // index of the snapped scroll position
    int32_t b2sStart = 0;
  };
  void SetFactors();
  void StartDelays(bool horizontalAxis, bool verticalAxis);
  void ApplyZoom(bool horizontalAxis, bool verticalAxis, const std::function<void()>& keep);
  int32_t SnapViewOrigin(int32_t origin, const AxisTables& t) const;
  void BuildAxisTable(AxisTables& t, double zoom, int32_t extent, int32_t visibleScreen, int32_t imageSize);
  void VisibleAxis(double zoom, int32_t origin, const AxisTables& t, int32_t imageSize, int32_t extent, int32_t drawn,
                   int32_t& bmpOrigin, int32_t& bmpSize, int32_t& scrSize);
  void SetUpScrollBars();
  void SetUpScrollBar(int bar, int32_t max, int32_t clientSize, int32_t origin, double& scale);
  void HandleScroll(int bar, int code, int position);
  void SyncLayers();
  void RunUpdate();
  void UpdateBackBuffer(const forms::TRect& region);
  void CopyBackBuffer(const forms::TRect& region);
  void PaintBackground(forms::TBitmap* buffer, const forms::TRect& clip);
  void DrawLayer(forms::TBitmap* buffer, TIKLayer& layer, int32_t index, bool firstDrawn, const forms::TRect& clip);
  void DrawPixelGrid(forms::TCanvas* canvas);
  void DrawVersionText();
  bool BackgroundCovered();
  void ProcessTimer();

  bool legacyBitmap_ = true;
  bool doubleBuffer_ = true;
  TResampleFilter zoomFilter_ = rfNone;
  TResampleFilter savedZoomFilter_ = rfNone;
  bool delayZoomFilter_ = false;
  forms::TScrollStyle scrollBars_ = forms::ssBoth;
  bool center_ = true;
  bool autoFit_ = false;
  bool autoStretch_ = false;
  bool autoShrink_ = false;
  TIKSelectionBase selectionBase_ = iksbClientArea;
  TIKBackgroundStyle backgroundStyle_ = ikbsSolid;
  bool enableAlphaChannel_ = false;
  bool drawVersion_ = false;
  std::unique_ptr<forms::TPicture> wallPaper_;
  TIKWallPaperStyle wallPaperStyle_ = ikwoNormal;
  bool flatScrollBars_ = false;
  TIKProgressEvent onProgress_;
  forms::TNotifyEvent onFinishWork_;

  double hScale_ = 1.0;
  double vScale_ = 1.0;
  bool vertBarShown_ = false;
  bool horzBarShown_ = false;
  bool fullRepaint_ = false;
  bool noInvalidate_ = false;
  bool invalidateOnUpdate_ = true;
  bool updating_ = false;
  int32_t updateDepth_ = 0;
  int32_t constructionLock_ = 0;
  int32_t paintLock_ = 0;
  int32_t chessboardSize_ = 16;
  forms::TBrushStyle chessboardBrushStyle_ = forms::bsSolid;

  // The zoom and sizes the tables were built for.
  double tableZoomX_ = -1.0, tableZoomY_ = -1.0;
  int32_t tableVisW_ = -1, tableVisH_ = -1, tableImgW_ = -1, tableImgH_ = -1;
  AxisTables xTables_, yTables_;
  TIKRenderCache renderCache_;

  int32_t visBmpX_ = 0, visBmpY_ = 0, visBmpW_ = 0, visBmpH_ = 0, visScrW_ = 0, visScrH_ = 0;
  int32_t sizedImageW_ = -1, sizedImageH_ = -1;

  bool backBufferDirty_ = true;
  std::unique_ptr<forms::TBitmap> backBuffer_;
  // The window background threads post to; null while there is none.
  std::atomic<win::HWND> postWindow_{nullptr};

  int32_t viewOriginX_ = 0, viewOriginY_ = 0;
  double zoomX_ = 100.0, zoomY_ = 100.0;
  double zxd100_ = 1.0, zyd100_ = 1.0, z100dx_ = 1.0, z100dy_ = 1.0;
  win::HDRAWDIB drawDib_ = 0;
  int32_t imageOffsetX_ = 0, imageOffsetY_ = 0;
  int32_t drawnWidth_ = 0, drawnHeight_ = 0;
  int32_t imageExtentX_ = 0, imageExtentY_ = 0;
  int32_t lastClientW_ = -1, lastClientH_ = -1;

  forms::TBitmap* wrappedTBitmap_ = nullptr;
  TIKBitmap* viewBitmap_ = nullptr;
  TImgKitIO* io_ = nullptr;
  std::vector<std::unique_ptr<TIKLayer>> layers_;
  int32_t layersCurrent_ = 0;
  int32_t imageWidth_ = 1, imageHeight_ = 1;
  std::unique_ptr<forms::TTimer> timer_;
  TIKSelection selection_;
  // The selection sized to the image; a size change drops the selection.
  TIKSelection& SelectionModel();
  void SelectionChanged();
};

}  // namespace imaging
