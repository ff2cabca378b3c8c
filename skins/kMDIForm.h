#pragma once
// The skinned document client of a skinned frame form: it takes the client
// window's procedure over so that the client shows the frame's skin instead
// of the plain workspace colour and a two-pixel frame from the same image,
// lays skinned scroll bars and a grip over the client's own bars, and puts a
// Restore / Minimize / Close item at the head of the frame's main menu while
// a maximised document is active.
#include <cstdint>

#include "platform/forms/Classes.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/win/ScrollBars.h"

namespace skins {

class TkSkinProvider;
class TkScrollBar;
class TkGrip;

class TkMDIForm : public forms::TPersistent {
public:
  explicit TkMDIForm(TkSkinProvider* provider);
  ~TkMDIForm() override;

  // Takes the client window's procedure over, unless another handler has
  // already (it answers the skinned query).
  void Connect();
  void UpdateMenu();
  void UpdateScrollBars();

  // Width or height of the form's visible controls with that alignment
  // (left and right: widths; top and bottom: heights).
  int32_t AlignedSize(forms::TAlign align) const;
  // The client window's place in the frame's window image.
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;
  int32_t OffsetX() const;
  int32_t OffsetY() const;

  // The scroll need of one of the client's bars (SB_HORZ, SB_VERT), read
  // from the client: false when no bar is needed.
  bool ScrollRange(int bar, win::SCROLLINFO& info);

  bool Connected() const { return connected_; }
  bool Installed() const { return oldProc_ != nullptr; }
  forms::TCustomForm* Form() const { return form_; }
  TkSkinProvider* Provider() const { return provider_; }
  win::HWND ClientHandle() const;
  forms::TMenuItem* ChildCommands() const { return childItem_; }
  TkScrollBar* VertBar() const { return vertBar_; }
  TkScrollBar* HorzBar() const { return horzBar_; }
  TkGrip* Grip() const { return grip_; }

  // The active document and whether it is maximised.
  forms::TCustomForm* ActiveChild(bool* maximized = nullptr) const;

private:
  static win::LRESULT ClientProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  win::LRESULT HandleClient(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  win::LRESULT Previous(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  bool Skinned() const;
  bool ActiveMaximized() const;
  void PaintClient(win::HDC dc);
  void PaintClientFrame(win::HDC dc);
  void BarChanged(bool vertical);
  void BarMouseUp();
  void ChildCommand(win::WPARAM command);
  TkScrollBar* NewBar(bool vertical);
  void FreeControls();

  TkSkinProvider* provider_;
  forms::TCustomForm* form_ = nullptr;
  win::HWND client_ = nullptr;
  win::WNDPROC oldProc_ = nullptr;
  TkScrollBar* vertBar_ = nullptr;
  TkScrollBar* horzBar_ = nullptr;
  TkGrip* grip_ = nullptr;
  bool connected_ = false;
  forms::TMenuItem* childItem_ = nullptr;
  // Whether the component freeing the controls below is this handler.
  class Watcher;
  std::unique_ptr<Watcher> watcher_;
};

// Process-wide: where the client's documents start along each axis (the
// smallest position of its range), and the two switches for the skinned
// client's painting and scroll bars.
extern int32_t MDIScrollOriginX;
extern int32_t MDIScrollOriginY;
extern bool MDISkinnedClientPainting;
extern bool MDISkinnedClientScrollBars;

}  // namespace skins
