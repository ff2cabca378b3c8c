#pragma once
// The panel with a skin link, and the grip: the small panel in the square
// between two scroll bars of a skinned window. With an active skin the
// panel paints its background, border and caption from its section into
// its cache bitmap and lets an OnPaint handler draw on that bitmap;
// without one it paints as the standard panel and then calls OnPaint with
// its own canvas.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/forms/ExtCtrls.h"
#include "skins/kCommonData.h"

namespace skins {

using TkPaintEvent = std::function<void(forms::TObject* sender, forms::TCanvas* canvas)>;

class TkPanel : public forms::TPanel {
public:
  explicit TkPanel(forms::TComponent* owner);
  ~TkPanel() override;

  TkCommonData* SkinData() const { return skinData_.get(); }
  // Skinned: called with the cache bitmap's canvas whenever the background
  // was painted again; unskinned: with the panel's canvas after each paint.
  TkPaintEvent OnPaint;
  bool Skinned() const;

  void WndProc(forms::TMessage& m) override;

protected:
  void Loaded() override;
  void PaintWindow(win::HDC dc) override;
  // Paints the skinned face into `dc` (the panel canvas's when null).
  virtual void PaintSkin(win::HDC dc);

private:
  void PaintCache(bool withHandler);
  void PaintCaption();
  void PaintThroughCanvas(win::HDC given);

  std::unique_ptr<TkCommonData> skinData_;
};

class TkGrip : public TkPanel {
public:
  explicit TkGrip(forms::TComponent* owner);
  // Show the bottom-right corner of the linked control's cache image.
  bool CopyFromLinked = false;
  forms::TWinControl* LinkedControl = nullptr;

protected:
  void Paint() override;
};

}  // namespace skins
