#pragma once
// The form skin provider: a component placed on a form that, while a skin
// manager with a "FORM" section is active, takes the form's whole window
// frame over: it paints frame, title, icon, caption and caption buttons
// from the skin into its cache bitmap and copies them to the window, cuts
// the skin's transparent corners out of the window's shape, paints the
// client background, answers the non-client hit test itself and runs its
// caption buttons. Without a skin every message goes, unchanged, to the
// form's own window procedure.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/forms/Classes.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/ScrollBars.h"
#include "platform/forms/StdCtrls.h"
#include "skins/kCommonData.h"
#include "skins/kMaskData.h"
#include "skins/kWndUtils.h"

namespace skins {

class TkSkinProvider;

// The same four icons as the form's own border icons.
using TkBorderIcons = forms::TBorderIcons;
enum TkGripMode { gmNone, gmRightBottom };
enum TkResizeMode { rmStandard, rmBorder };

// One caption button: its look (-1 none, 0 normal, 1 hot, 2 pressed), its
// picture in the skin and where it was last placed (window coordinates).
struct TkButtonRecord {
  int32_t State = -1;
  int32_t ImageIndex = -1;
  forms::TRect Rect{0, 0, 0, 0};
};

// An extra button the application puts in the title bar, left of the
// system buttons.
class TkTitleButton : public forms::TPersistent {
public:
  TkTitleButton();

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  forms::TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(forms::TBitmap* value) { glyph_->Assign(value); }
  const String& Name() const { return name_; }
  void SetName(const String& value) {
    if (value != name_) name_ = value;
  }
  const String& DisplayName() const { return name_; }
  bool UseSkinData() const { return useSkinData_; }
  void SetUseSkinData(bool value) { useSkinData_ = value; }

  forms::TMouseEvent OnMouseDown;
  forms::TMouseEvent OnMouseUp;

  TkButtonRecord Data;

private:
  bool enabled_ = true;
  std::unique_ptr<forms::TBitmap> glyph_;
  String name_;
  bool useSkinData_ = true;
};

class TkTitleButtons {
public:
  explicit TkTitleButtons(TkSkinProvider* owner) : owner_(owner) {}
  TkSkinProvider* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TkTitleButton* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  TkTitleButton* Add();
  void Clear() { items_.clear(); }
  // Copies count, names, glyphs and switches, not the events' owners.
  void Assign(const TkTitleButtons& source);

private:
  TkSkinProvider* owner_;
  std::vector<std::unique_ptr<TkTitleButton>> items_;
};

class TkTitleIcon : public forms::TPersistent {
public:
  TkTitleIcon();
  forms::TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(forms::TBitmap* value) { glyph_->Assign(value); }
  int32_t Height() const { return height_; }
  void SetHeight(int32_t value) { height_ = value; }
  int32_t Width() const { return width_; }
  void SetWidth(int32_t value) { width_ = value; }

private:
  std::unique_ptr<forms::TBitmap> glyph_;
  int32_t height_ = 0;
  int32_t width_ = 0;
};

// The popup that replaces the window's own system menu on a skinned form:
// the six window commands, shown and enabled after the form's border
// style, the provider's border icons and the window state, and, when the
// provider asks for it, a sub-menu of the skins the manager can load.
class TkSystemMenu : public forms::TPopupMenu {
public:
  explicit TkSystemMenu(TkSkinProvider* provider);
  TkSkinProvider* Provider() const { return provider_; }
  forms::TCustomForm* Form() const { return form_; }
  void SetForm(forms::TCustomForm* form) { form_ = form; }

  void UpdateItems();
  void MakeSkinItems();
  // Takes the skin sub-menu and its sub-items out (a separator after it stays).
  void RemoveSkinItems();

  forms::TMenuItem* ItemRestore = nullptr;
  forms::TMenuItem* ItemMove = nullptr;
  forms::TMenuItem* ItemSize = nullptr;
  forms::TMenuItem* ItemMinimize = nullptr;
  forms::TMenuItem* ItemMaximize = nullptr;
  forms::TMenuItem* ItemClose = nullptr;

private:
  forms::TMenuItem* NewCommand(const char* name, const char* caption, std::function<void()> action);
  void SysCommand(win::WPARAM command);

  TkSkinProvider* provider_;
  forms::TCustomForm* form_ = nullptr;
};

// What one axis of an auto-scrolling form needs of its skinned bar.
struct TkScrollNeed {
  bool Needed = false;
  int32_t Max = 0, Range = 0, Page = 0, SmallChange = 0, LargeChange = 0;
  forms::TRect BarRect{0, 0, 0, 0};
};

class TkGrip;
class TkMDIForm;
class TkScrollBar;

// Title-band hit codes that name a button besides the standard ones.
inline constexpr int32_t kTitleButtonCodeBase = 1000;
// The maximised document's buttons at the right end of the frame's menu line.
inline constexpr int32_t kMDICloseCode = 101;
inline constexpr int32_t kMDIRestoreCode = 102;
inline constexpr int32_t kMDIMinCode = 103;

class TkSkinProvider : public forms::TComponent, public TkFormSkinHandler {
public:
  explicit TkSkinProvider(forms::TComponent* owner);
  ~TkSkinProvider() override;

  forms::TCustomForm* Form() const { return form_; }
  TkCommonData* SkinData() const { return skinData_.get(); }

  TkBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TkBorderIcons value) { borderIcons_ = value; }
  forms::TAlignment CaptionAlignment() const { return captionAlignment_; }
  void SetCaptionAlignment(forms::TAlignment value);
  TkGripMode GripMode() const { return gripMode_; }
  void SetGripMode(TkGripMode value);
  bool MakeSkinMenu() const { return makeSkinMenu_; }
  void SetMakeSkinMenu(bool value) { makeSkinMenu_ = value; }
  const String& MenuLineSkin() const { return menuLineSkin_; }
  void SetMenuLineSkin(const String& value) { menuLineSkin_ = value; }
  TkResizeMode ResizeMode() const { return resizeMode_; }
  void SetResizeMode(TkResizeMode value) { resizeMode_ = value; }
  bool ScreenSnap() const { return screenSnap_; }
  void SetScreenSnap(bool value) { screenSnap_ = value; }
  int32_t SnapBuffer() const { return snapBuffer_; }
  void SetSnapBuffer(int32_t value) { snapBuffer_ = value; }
  bool ShowAppIcon() const { return showAppIcon_; }
  void SetShowAppIcon(bool value);
  TkTitleButtons* TitleButtons() const { return titleButtons_.get(); }
  void SetTitleButtons(const TkTitleButtons& value) { titleButtons_->Assign(value); }
  TkTitleIcon* TitleIcon() const { return titleIcon_.get(); }
  const String& TitleSkin() const { return titleSkin_; }
  void SetTitleSkin(const String& value);
  bool UseGlobalColor() const { return useGlobalColor_; }
  void SetUseGlobalColor(bool value);

  void ApplySkinToForm();
  void LoadButtonImages();
  void RefreshNonClient();
  void UpdateMenuOwnerDraw();
  // Hooks or unhooks the skinned menu painters for the form's menus (a
  // frame's also for its documents' main menus, which its line shows).
  void SkinFormMenus(bool active);
  // The painters for a document's main menu, shown on its frame's line.
  void SkinDocumentMenu(forms::TCustomForm* doc, bool active);

  // Documents: a frame form's provider keeps the skinned client handler;
  // a document's provider reaches it through the frame's provider.
  bool MDIParent() const { return form_ && form_->FormStyle() == forms::fsMDIForm; }
  bool MDIChild() const { return form_ && form_->FormStyle() == forms::fsMDIChild; }
  TkMDIForm* MDIForm() const { return mdiForm_.get(); }
  void SetMDIHelper(bool on);
  // Repaints the frame of the document frame after a document's state
  // change.
  void RefreshMDIParent();
  // The menu line's rows are counted again and the frame repainted.
  void RefreshMenuLine();

  // The form's skinned state (the link skinned and its manager active).
  bool Skinned() const;

  // Metrics of the frame, in pixels.
  int32_t FrameWidth() const;
  int32_t FrameHeight() const;
  int32_t FrameThickness() const;
  int32_t CaptionHeight() const;
  int32_t MenuLineHeight() const;
  int32_t MenuRowCount();
  bool MenuVisible() const;
  // The main menu's top items that the menu line draws (visible, with
  // measuring and drawing handlers) in their places, window coordinates.
  std::vector<std::pair<forms::TMenuItem*, forms::TRect>> MenuLineItems() const;
  // The menu line's background as painted, the items' parent image.
  forms::TBitmap* MenuLineCache() const { return menuLineCache_.get(); }
  // The maximised active document of this frame while the frame's menu
  // line shows its icon; nullptr otherwise.
  forms::TCustomForm* MenuLineDocument() const;
  int32_t FormWidth() const;
  int32_t TopAreaHeight() const;
  int32_t ClientOffsetX() const;
  int32_t ClientOffsetY() const;
  bool IconVisible() const;
  int32_t IconWidth() const;
  int32_t IconHeight() const;
  forms::TRect IconRect() const;
  forms::TPoint WindowOrigin() const;

  // Caption-button metrics.
  int32_t ButtonWidth(const TkButtonRecord& button) const;
  int32_t ButtonHeight() const;
  int32_t TitleButtonWidth(const TkTitleButton* button) const;
  int32_t ButtonsWidth() const;
  int32_t SystemButtonCount() const;

  // Which window commands the frame offers, from the border style, the
  // provider's border icons and the window state.
  bool VisibleClose() const;
  bool VisibleMax() const;
  bool VisibleMin() const;
  bool EnabledMax() const;
  bool EnabledMin() const;
  bool EnabledRestore() const;
  bool VisibleRestore() const;
  bool VisibleSize() const;
  bool EnabledMove() const;
  bool EnabledSize() const;

  // The skinned system menu (made with the first skin), and showing it at
  // a screen point.
  TkSystemMenu* SystemMenu() const { return systemMenu_; }
  void DropSystemMenu(int32_t x, int32_t y);

  // The outline drag of ResizeMode rmBorder.
  // The skinned scroll bars of an auto-scrolling form.
  void UpdateFormScrollBars();
  void MeasureContent();
  TkScrollNeed ScrollNeed(bool vertical);
  void ScrollBack(bool vertical);
  void MoveControls(int32_t dx, int32_t dy);
  TkScrollBar* VertBar() const { return vertBar_; }
  TkScrollBar* HorzBar() const { return horzBar_; }
  TkGrip* Grip() const { return grip_; }
  int32_t ContentHeight() const { return contentHeight_; }
  int32_t ContentWidth() const { return contentWidth_; }

  void BeginBorderDrag(int32_t x, int32_t y);
  void DrawDragOutline(int32_t left, int32_t top);
  void EndBorderDrag();

  // The provider's own hit-test answer for a screen point (0: ask the
  // form's own procedure).
  win::LRESULT HitTest(int32_t x, int32_t y);
  void SetHotButton(int32_t code);
  void SetPressedButton(int32_t code);
  void RepaintButton(int32_t code);
  int32_t HotCode() const { return hotCode_; }
  // The record of a button code, or null.
  TkButtonRecord* ButtonOf(int32_t code);
  // The size of each of a maximised document's buttons on the menu line.
  int32_t MDIButtonWidth() const;
  int32_t MDIButtonHeight() const;

  void PaintFormCache();
  void PaintNonClient(win::HDC dc);
  void ApplyWindowRegion();
  // Rectangles the window's shape leaves out.
  const std::vector<forms::TRect>& RegionRects() const { return regionRects_; }
  forms::TPoint GripPosition(const TkMaskData& image) const;
  // The bitmap the caption buttons' background is kept in.
  forms::TBitmap* ButtonsCache() const { return buttonsCache_.get(); }

  void SkinWndProc(forms::TMessage& message) override;

protected:
  void Loaded() override;
  void Notification(forms::TComponent* component, forms::TOperation operation) override;

private:
  // Applies the skin of a manager that is already there; the constructor
  // ends with it.
  void AfterConstruction();
  // The form's messages while a provider is attached: a switch that hands
  // each family to its handler below.
  void NewWndProc(forms::TMessage& message);
  void PassOn(forms::TMessage& message);
  // The skin commands answered in any state; true when answered.
  bool AnswerSkinQuery(forms::TMessage& message);
  // Messages while no skin is applied (or the form is going): only a new
  // skin is taken; a document going updates its frame.
  void UnskinnedMessage(forms::TMessage& message);
  // The frame's place and size.
  void OnMove(forms::TMessage& message);
  void OnSize(forms::TMessage& message);
  void OnSizing(forms::TMessage& message);
  void OnWindowPosChanging(forms::TMessage& message);
  void OnWindowPosChanged(forms::TMessage& message);
  // Activation of the form, a document or the frame.
  void OnActivate(forms::TMessage& message);
  void OnChildActivate(forms::TMessage& message);
  void OnDocumentActivate(forms::TMessage& message);
  void OnNcActivate(forms::TMessage& message);
  // Painting.
  void OnSetText(forms::TMessage& message);
  void OnPaintMessage(forms::TMessage& message);
  void OnEraseBackground(forms::TMessage& message);
  void OnSysColorChange(forms::TMessage& message);
  void OnColorChanged(forms::TMessage& message);
  // The mouse over the frame.
  void OnNcHitTest(forms::TMessage& message);
  void OnButtonRelease(forms::TMessage& message);
  void OnNcRightButton(forms::TMessage& message);
  void OnMouseLeave(forms::TMessage& message);
  // Menus.
  void OnMeasureItem(forms::TMessage& message);
  void OnMenuChanged(forms::TMessage& message);
  bool HandleSkinnedSkinCmd(forms::TMessage& message);
  void RemoveSkin(forms::TMessage& message);
  void ApplyNewSkin(forms::TMessage& message);
  void ApplyGlobalColor();
  // The background must be painted again; a shown form repaints its frame.
  void BackgroundChanged();
  // Takes the window's shape away without a redraw (it comes back with
  // the next frame paint).
  void DropRegion();
  // Visible test of the minimise or maximise box.
  bool VisibleBox(forms::TBorderIcon icon) const;
  void ClearFormBorderIcons();
  void RestoreFormBorderIcons();
  // The current shape less the top band, set without a redraw: the band
  // is painted again before the shape comes back.
  void CutTopBand();
  void PrepareRegion();
  void OnNcPaint(forms::TMessage& message);
  void OnPaint(forms::TMessage& message);
  void PaintFormClient(win::HDC dc);
  void PaintTitleBand(forms::TRect clip, bool fastPath);
  void PaintIcon();
  void PaintMenuLine();
  void PaintCaptionText(bool fastPath);
  void PaintCaptionButtons();
  void PlaceButton(TkButtonRecord& button, int32_t& right, int32_t width, bool enabled, int32_t image);
  void PaintDocumentButtons();
  int32_t DocumentRestoreImage() const;
  void DocumentButtonUp(int32_t code);
  int32_t TitleBarMaskWidth(const TkMaskData& image) const;
  void MarkChanged();
  bool Designing() const { return ComponentState().Contains(forms::csDesigning); }
  bool FormCreating() const;
  bool FormDestroying() const;
  // The class library's forms have no inner border width here.
  static int32_t FormBorderWidth() { return 0; }
  bool Bordered() const { return form_ && form_->BorderStyle() != forms::bsNone; }
  bool Minimized() const;
  bool Maximized() const;
  int32_t GlobalMask(const char* item) const;
  int32_t FormMask(const char* item) const;
  const TkMaskData* Mask(int32_t index) const;
  TkSkinManager* Manager() const;

  // Mouse messages over the frame.
  void NcLButtonDown(forms::TMessage& message);
  void NcLButtonUp(forms::TMessage& message);
  void NcLButtonDblClk(forms::TMessage& message);
  void SysCommand(win::WPARAM command);
  void MinimizeButtonUp(forms::TMessage& message);
  void OnSysCommand(forms::TMessage& message);
  void OnMouseMove(forms::TMessage& message);
  void OnGetMinMaxInfo(forms::TMessage& message);
  void SnapToWorkArea(forms::TMessage& message);
  void EnsureSystemMenu();
  // Ends a running outline drag on a button release or double click; true
  // when one ran.
  bool EndDragOnRelease();
  void RememberSizeCode(win::LRESULT code);
  bool ScrollHelper(forms::TControl* control) const;
  void FreeScrollBar(bool vertical);
  void FreeGrip();
  void PlaceScrollBar(bool vertical, const TkScrollNeed& need, const forms::TRect& rect);
  void BarScrolled(bool vertical, TkScrollBar* bar);
  // The frame's provider while this form is a document, or null.
  TkSkinProvider* ParentProvider() const;
  TkMDIForm* ParentMDIForm() const;
  // Frees the client handler and stops being the frame's provider.
  void ForgetMDI();
  // A document that another, maximised, document covers paints nothing.
  bool HiddenByMaximizedSibling() const;
  // A document's window-state command, with the frame kept in step.
  void ChildSysCommand(forms::TMessage& message, win::WPARAM command);
  void StartBorderDrag(forms::TMessage& message);

  forms::TCustomForm* form_ = nullptr;
  forms::TWndMethod oldWndProc_;
  std::unique_ptr<TkCommonData> skinData_;
  std::unique_ptr<TkTitleButtons> titleButtons_;
  std::unique_ptr<TkTitleIcon> titleIcon_;
  std::vector<forms::TRect> regionRects_;

  TkBorderIcons borderIcons_{forms::biSystemMenu, forms::biMinimize, forms::biMaximize};
  forms::TAlignment captionAlignment_ = forms::taLeftJustify;
  TkGripMode gripMode_ = gmNone;
  bool makeSkinMenu_ = true;
  String menuLineSkin_;
  TkResizeMode resizeMode_ = rmStandard;
  bool screenSnap_ = false;
  int32_t snapBuffer_ = 10;
  bool showAppIcon_ = true;
  String titleSkin_;
  bool useGlobalColor_ = true;

  bool formChanged_ = true;
  bool savedAutoScroll_ = false;
  forms::TBorderIcons savedBorderIcons_;
  int32_t hotCode_ = 0;
  TkButtonRecord buttonClose_, buttonMax_, buttonMin_, buttonHelp_;
  TkButtonRecord mdiClose_, mdiRestore_, mdiMin_;
  int32_t titleButtonMask_ = -1;
  std::unique_ptr<forms::TBitmap> buttonsCache_;
  std::unique_ptr<forms::TBitmap> titleCache_;
  std::unique_ptr<forms::TBitmap> menuLineCache_;
  bool cachePainted_ = false;
  // The caption the title band shows.
  String paintedCaption_;
  bool titleChanged_ = true;
  int32_t menuRowCount_ = -1;
  bool formActive_ = true;
  bool initPending_ = false;
  bool menuOwnerDrawSet_ = false;
  bool rgnChanging_ = false;
  bool hooked_ = false;
  // The form's AutoScroll is held off only while skinned.
  bool autoScrollHeld_ = false;
  TkSystemMenu* systemMenu_ = nullptr;
  TkScrollBar* vertBar_ = nullptr;
  TkScrollBar* horzBar_ = nullptr;
  std::unique_ptr<TkMDIForm> mdiForm_;
  TkGrip* grip_ = nullptr;
  int32_t vertScrolled_ = 0, horzScrolled_ = 0;
  int32_t vertPosition_ = 0, horzPosition_ = 0;
  int32_t contentHeight_ = 0, contentWidth_ = 0;
  bool scrolling_ = false;
};

// The provider of the frame form whose skinned document client is made
// last (null when none is alive).
TkSkinProvider* ActiveMdiProvider();

// The process-wide outline drag, for tests: whether one runs, its outline
// window while shown, and the outline's rectangle on the screen.
bool BorderDragActive();
win::HWND BorderDragOutlineWindow();
forms::TRect BorderDragRect();

}  // namespace skins
