#pragma once
// A push button for layered forms: a picture per state (from files or from
// compiled-in data) with its alpha, an anti-aliased caption and a
// translucent focus rectangle, drawn into the form's surface. It acts like
// the picture button otherwise: default and cancel keys, Space and Enter,
// the modal result handed to its form.
#include <memory>

#include "controls/layered/LayeredControl.h"
#include "platform/rtl/Resources.h"

namespace controls {

class TLayeredButton : public TLayeredControl {
public:
  explicit TLayeredButton(forms::TComponent* owner);
  ~TLayeredButton() override;

  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  bool Default() const { return default_; }
  void SetDefault(bool v);
  // The button acts as the form's default button just now.
  bool Active() const { return active_; }
  forms::TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(forms::TModalResult v) { modalResult_ = v; }
  TAlignment PictureAlign() const { return pictureAlign_; }
  void SetPictureAlign(TAlignment v) { Change(pictureAlign_, v); }
  int PictureX() const { return pictureX_; }
  void SetPictureX(int v) { Change(pictureX_, v); }
  int PictureY() const { return pictureY_; }
  void SetPictureY(int v) { Change(pictureY_, v); }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v) { Change(stretch_, v); }

  // A file that cannot be read (or an empty path) leaves that state
  // without a picture: it does not fall back to the normal one.
  const forms::String& PicNormal() const { return paths_[kNormal]; }
  void SetPicNormal(const forms::String& path) { LoadPicture(kNormal, path); }
  const forms::String& PicMouseHover() const { return paths_[kHover]; }
  void SetPicMouseHover(const forms::String& path) { LoadPicture(kHover, path); }
  const forms::String& PicMouseDown() const { return paths_[kDown]; }
  void SetPicMouseDown(const forms::String& path) { LoadPicture(kDown, path); }
  const forms::String& PicDisabled() const { return paths_[kDisabled]; }
  void SetPicDisabled(const forms::String& path) { LoadPicture(kDisabled, path); }

  // Pictures by name from compiled-in data, read once a type is named
  // ("PNG", the file extension the data came from). The data stands in for
  // the program's own module: the control library's table unless another
  // is given.
  const forms::String& ResourcesTypeName() const { return resourceType_; }
  void SetResourcesTypeName(const forms::String& v);
  void SetResourceModule(const rtl::ResourceTable* table) { module_ = table; }
  const forms::String& NormalImageResourcesName() const { return resourceNames_[kNormal]; }
  void SetNormalImageResourcesName(const forms::String& v) { LoadResource(kNormal, v); }
  const forms::String& MouseHoverImageResourcesName() const { return resourceNames_[kHover]; }
  void SetMouseHoverImageResourcesName(const forms::String& v) { LoadResource(kHover, v); }
  const forms::String& MouseDownImageResourcesName() const { return resourceNames_[kDown]; }
  void SetMouseDownImageResourcesName(const forms::String& v) { LoadResource(kDown, v); }
  const forms::String& DisabledImageResourcesName() const { return resourceNames_[kDisabled]; }
  void SetDisabledImageResourcesName(const forms::String& v) { LoadResource(kDisabled, v); }

  void Click() override;

protected:
  virtual void PaintLayeredPicture(win::Gdiplus::Graphics* g, const win::Gdiplus::Image* image);
  // The picture of the present state; null when there is none.
  virtual const win::Gdiplus::Image* GetStateImage() const;

  void PaintLayeredFace(win::Gdiplus::Graphics* g) override;
  bool FocusShown() const override;
  void CreateWnd() override;
  void Dispatch(forms::TMessage& m) override;

private:
  enum State { kNormal, kHover, kDown, kDisabled, kStates };
  void LoadPicture(State state, const forms::String& path);
  void LoadResource(State state, const forms::String& name);

  bool cancel_ = false;
  bool default_ = false;
  bool active_ = false;
  forms::TModalResult modalResult_ = forms::mrNone;
  TAlignment pictureAlign_ = Alignment_TopLeft;
  int pictureX_ = 0, pictureY_ = 0;
  bool stretch_ = false;
  std::unique_ptr<win::Gdiplus::Image> images_[kStates];
  forms::String paths_[kStates];
  forms::String resourceNames_[kStates];
  forms::String resourceType_;
  const rtl::ResourceTable* module_;
};

}  // namespace controls
