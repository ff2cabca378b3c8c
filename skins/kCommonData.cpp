/*
 * Links a control to a section of a skin: it finds the section and its images, keeps the cache
 * bitmap and the hot and focus marks, and answers the skin's command messages. Controls talk up
 * and down the window tree through SM_SKINCMD: a child asks its parent for its image, background
 * colour or suspended state, and a parent tells its children to redraw. A section change runs
 * through RefreshSectionIndexes, which marks the cache stale, and the owner is then told to
 * refresh or to drop its skin. The bound label at the end creates and places a caption beside its
 * control.
 */
#include "skins/kCommonData.h"

#include <cctype>
#include <typeinfo>

#include "platform/rtl/StringUtils.h"
#include "platform/win/Api.h"
#include "skins/kLabel.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kStyleSimply.h"
#include "skins/kWndUtils.h"

namespace skins {

using namespace forms;

// Each InvalidateTree call stores its own answer here and calls for children overwrite it, so
// after a walk it holds the answer of the last link reached.
bool InvalidateTreeShowsParent = false;

namespace {

struct KindRange {
  int32_t first, last;
  const char* section;
};

// Both ends of a range belong to it, so 11 and 18 are both "COMBOBOX", while 40 is in no range and
// yields an empty name. The ranges do not overlap; if they did, the first would win.
const KindRange kDefaultSections[] = {
    {2, 8, "EDIT"},         {10, 10, "EDIT"},          {41, 41, "EDIT"},         {76, 76, "EDIT"},
    {78, 78, "EDIT"},       {83, 84, "EDIT"},          {96, 97, "EDIT"},         {131, 131, "EDIT"},
    {140, 140, "EDIT"},     {227, 227, "EDIT"},        {11, 18, "COMBOBOX"},     {81, 82, "COMBOBOX"},
    {19, 19, "BAR"},        {20, 20, "BARTITLE"},      {32, 32, "CHECKBOX"},     {33, 33, "RADIOBUTTON"},
    {51, 51, "PANEL"},      {59, 59, "PANEL"},         {68, 68, "PANEL"},        {73, 73, "PANEL"},
    {52, 52, "PANEL_LOW"},  {58, 58, "PANEL_LOW"},     {53, 54, "TOOLBAR"},      {60, 60, "TOOLBAR"},
    {56, 56, "DRAGBAR"},    {57, 57, "TABSHEET"},      {74, 74, "GROUPBOX"},     {226, 226, "GROUPBOX"},
    {75, 75, "SPLITTER"},   {92, 92, "SPEEDBUTTON"},   {95, 95, "SPEEDBUTTON"},  {93, 94, "BUTTON"},
    {98, 98, "TOOLBUTTON"}, {141, 141, "PAGECONTROL"}, {143, 143, "TABCONTROL"}, {151, 151, "STATUSBAR"},
    {161, 161, "GAUGE"},    {165, 165, "TRACKBAR"},
};

bool Destroying(const TComponent* c) { return c && c->ComponentState().Contains(csDestroying); }

// The class name the class library would give: the type's own name
// without its namespace.
String ClassNameOf(const TComponent* c) {
  // For "N5skins10TkComboBoxE" the loop starts after the N, reads length 5 and takes "skins",
  // reads 10 and takes "TkComboBox", then stops at the E. The last part read is the answer. A name
  // in another form has no leading digits and is returned whole.
  String name = typeid(*c).name();
  // Itanium names: "N" <len><name>... "E" for nested, else <len><name>.
  String out;
  size_t i = name[0] == 'N' ? 1 : 0;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) {
    size_t len = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) len = len * 10 + (name[i++] - '0');
    out = name.substr(i, len);
    i += len;
  }
  return out.empty() ? name : out;
}

bool IsEditControl(const TControl* c) { return dynamic_cast<const TCustomEdit*>(c) != nullptr; }

}  // namespace

String DefaultSectionOf(int32_t code) {
  for (const KindRange& r : kDefaultSections)
    if (code >= r.first && code <= r.last) return r.section;
  return String();
}

bool KindHasNoHotState(int32_t code) {
  // Ranges are inclusive: a panel of kind 73 gets no hover look, a splitter of kind 75 does.
  return (code >= 51 && code <= 74) || code == 110 || (code >= 141 && code <= 161);
}

// An owner that is not a control, such as a form's skin handler, leaves ownerControl_ null, so
// methods test it before use. Without createCache the bitmap is made by EnsureCacheBitmap.
TkCommonData::TkCommonData(TComponent* owner, bool createCache)
    : ownerControl_(dynamic_cast<TControl*>(owner)), ownerObject_(owner) {
  if (createCache) {
    cacheBitmap_ = std::make_unique<TBitmap>();
    cacheBitmap_->SetHandleType(bmDIB);
    cacheBitmap_->SetPixelFormat(pf24bit);
  }
}

TkCommonData::~TkCommonData() {
  BorderImageIndex = SectionIndex = TextureIndex = HotTextureIndex = -1;
  ownerControl_ = nullptr;
  ownerObject_ = nullptr;
  skinManager_ = nullptr;
}

// The result is null when neither a chosen nor a default manager exists.
TkSkinManager* TkCommonData::SkinManager() const { return skinManager_ ? skinManager_ : GlobalSkinManager; }

const TkGeneralData* TkCommonData::Section() const {
  const TkSkinManager* m = SkinManager();
  // The result points into the manager's own section list, so it should be fetched anew and not
  // kept across a change of skin.
  if (!m || !m->IsSectionIndexValid(SectionIndex)) return nullptr;
  return &m->Sections()[static_cast<size_t>(SectionIndex)];
}

void TkCommonData::SetCustomFont(bool value) {
  customFont_ = value;
  Invalidate();
}

void TkCommonData::SetCustomColor(bool value) {
  if (value == customColor_) return;
  customColor_ = value;
  // This matters when the flag is turned off, as the section's colour then comes back. Turned on,
  // AdoptColors leaves the present colour alone.
  if (Skinned() && IsEditControl(ownerControl_) && !ownerControl_->ComponentState().Contains(csLoading)) AdoptColors();
  Invalidate();
}

void TkCommonData::TellOwnerSkinChanged(TkSkinManager* manager) {
  const bool hasSkin = manager && !manager->Sections().empty() && manager->IsSectionIndexValid(SectionIndex);
  const win::WPARAM wp = SkinCmdWParam(hasSkin ? SMC_REFRESH : SMC_REMOVESKIN);
  const auto lp = reinterpret_cast<win::LPARAM>(manager);
  // A form's handler is not a control and gets the message by a direct call. A control is told
  // only when it has a parent and is not being destroyed.
  if (auto* handler = dynamic_cast<TkFormSkinHandler*>(ownerObject_)) {
    TMessage m{SM_SKINCMD, wp, lp, 0};
    handler->SkinWndProc(m);
    return;
  }
  if (ownerControl_ && ownerControl_->Parent() && !Destroying(ownerControl_))
    ownerControl_->Perform(SM_SKINCMD, wp, lp);
}

void TkCommonData::SetSkinManager(TkSkinManager* value) {
  // The default manager is kept as "none chosen", so the link follows
  // whichever manager is the default later.
  TkSkinManager* stored = value == GlobalSkinManager ? nullptr : value;
  if (stored == skinManager_) return;
  skinManager_ = stored;
  // While the owner is loading only the choice is stored; AfterLoad does the section lookup later.
  if (ownerControl_ && ownerControl_->ComponentState().Contains(csLoading)) return;
  if (value && !value->Sections().empty())
    RefreshSectionIndexes();
  else
    SectionIndex = -1;
  try {
    TellOwnerSkinChanged(value);
  } catch (...) {
    // The owner's own trouble with the news does not concern the setter.
  }
}

void TkCommonData::SetSkinSection(const String& value) {
  // The stored name is never empty after this call, so SetDefaultSection will treat "UNKNOWN" as a
  // chosen section and not replace it.
  const String name = value.empty() ? String("UNKNOWN") : value;
  if (name == skinSection_) return;
  skinSection_ = name;
  TkSkinManager* m = SkinManager();
  if (m && !m->Sections().empty())
    RefreshSectionIndexes();
  else
    SectionIndex = -1;
  if (ownerControl_ && ownerControl_->Parent() && !Destroying(ownerControl_)) {
    const bool hasSkin = m && !m->Sections().empty() && m->IsSectionIndexValid(SectionIndex);
    ownerControl_->Perform(SM_SKINCMD, SkinCmdWParam(hasSkin ? SMC_REFRESH : SMC_REMOVESKIN),
                           reinterpret_cast<win::LPARAM>(m));
  }
}

TBgCacheRef TkCommonData::QueryParentImage() {
  try {
    TBgCacheRef& shared = SharedBgCacheRef();
    // Valid is cleared before asking, so a parent that gives no answer leaves it false instead of
    // showing the image of an earlier query. The result is a copy, but the bitmap it names still
    // belongs to the parent and should be used at once.
    shared.Valid = false;
    if (ownerControl_ && ownerControl_->Parent()) {
      TWinControl* parent = ownerControl_->Parent();
      if (parent->HandleAllocated())
        win::SendMessage(parent->Handle(), SM_SKINCMD, SkinCmdWParam(SMC_GETCACHE), 0);
      else
        parent->Perform(SM_SKINCMD, SkinCmdWParam(SMC_GETCACHE), 0);
      return shared;
    }
    return TBgCacheRef{};
  } catch (...) {
    return TBgCacheRef{};
  }
}

void TkCommonData::SetDefaultSection() {
  // A name already set is kept and only looked up again. Otherwise the kind code decides, and a
  // code outside the table falls back to the owner's class name.
  if (!skinSection_.empty()) {
    RefreshSectionIndexes();
    return;
  }
  String section = DefaultSectionOf(ControlKindCode);
  if (section.empty() && ownerObject_) section = ClassNameOf(ownerObject_);
  SetSkinSection(section);
}

void TkCommonData::AfterLoad() {
  // The section must be found first, because AdoptColors reads its colours through SectionIndex.
  SetDefaultSection();
  // Themes are never in use here, so the parent-background style stays.
  AdoptColors();
}

void TkCommonData::AdoptColors() {
  if (!Skinned() || !ownerControl_ || !ownerControl_->Parent()) return;
  // Apart from edit controls only kind 97 takes the section's colours here; others can call
  // TakeSectionColours.
  if (!IsEditControl(ownerControl_) && ControlKindCode != 97) return;
  if (ownerControl_->ComponentState().Contains(csLoading)) return;
  const TkGeneralData* s = Section();
  if (!s) return;
  if (!customColor_ && ownerControl_->Color() != s->Color) ownerControl_->SetColor(s->Color);
  if (!customFont_ && ownerControl_->Font()->Color() != s->FontColor) ownerControl_->Font()->SetColor(s->FontColor);
}

void TkCommonData::RefreshSectionIndexes() {
  CacheStale = true;
  TkSkinManager* m = SkinManager();
  SectionIndex = m ? m->FindSectionIndex(skinSection_) : -1;
  if (SectionIndex < 0) {
    TextureIndex = HotTextureIndex = -1;
    return;
  }
  // An index of zero or more can only have come from a manager, so m needs no test from here on.
  BorderImageIndex = m->FindMaskIndex(SectionIndex, skinSection_, "BORDERSMASK");
  TextureIndex = m->FindTextureIndex(SectionIndex, skinSection_, "PATTERN");
  HotTextureIndex = m->FindTextureIndex(SectionIndex, skinSection_, "HOTPATTERN");
}

bool TkCommonData::IsSkinActive(bool checkActive) const {
  if (!ownerObject_ || Destroying(ownerObject_)) return false;
  const TkSkinManager* m = SkinManager();
  if (!m || Destroying(m)) return false;
  // With checkActive false, a valid section is enough even while the manager's skin is switched
  // off.
  if (checkActive && !m->SkinData().Active) return false;
  return m->IsSectionIndexValid(SectionIndex);
}

bool TkCommonData::IsControlHot() const {
  TControl* c = ownerControl_;
  if (!c || Destroying(c) || !c->Enabled() || c->ComponentState().Contains(csDesigning)) return false;
  // Focus counts as hot whatever the kind, so a focused panel is hot. Hover alone also needs a
  // kind with a hot state: kind 3 qualifies, kind 51 does not.
  if (FocusMark) return true;
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->Focused()) return true;
  if (!MouseOverMark) return false;
  if (ControlKindCode > 255) return true;
  return !KindHasNoHotState(ControlKindCode);
}

bool TkCommonData::IsTransparent() const {
  const TkGeneralData* s = SectionIndex >= 0 ? Section() : nullptr;
  return s && s->Transparency > 0;
}

bool TkCommonData::PaintingSuspended() const {
  const TkSkinManager* m = SkinManager();
  if (!m || !m->SkinData().Active) return true;
  if (!ownerControl_ || Destroying(ownerControl_)) return UpdateLock;
  if (UpdateLock || !ownerControl_->Parent()) return true;
  try {
    // A skinned parent answers this by asking its own parent in turn, so a lock anywhere up the
    // chain holds back the controls below it.
    return QuerySkinCmd(ownerControl_->Parent(), SMC_ISSUSPENDED);
  } catch (...) {
    return UpdateLock;
  }
}

void TkCommonData::EnsureCacheBitmap() {
  if (!cacheBitmap_) cacheBitmap_ = std::make_unique<TBitmap>();
  cacheBitmap_->SetPixelFormat(pf24bit);
  cacheBitmap_->SetHandleType(bmDIB);
  // The bitmap is resized only when the control's size differs, which spares a new allocation at
  // each paint. Its content is left for the caller to draw.
  if (ownerControl_ &&
      (cacheBitmap_->Width() != ownerControl_->Width() || cacheBitmap_->Height() != ownerControl_->Height()))
    cacheBitmap_->SetSize(ownerControl_->Width(), ownerControl_->Height());
}

void TkCommonData::Invalidate() {
  if (!ownerControl_ || Destroying(ownerControl_) || ownerControl_->ComponentState().Contains(csLoading)) return;
  // The cache is marked stale even if the control cannot repaint now, so its next paint will
  // rebuild it.
  CacheStale = true;
  if (CanRepaintControl(ownerControl_)) ownerControl_->Repaint();
}

bool TkCommonData::ShowsParent() const {
  if (FormPainting || !Skinned()) return true;
  TControl* c = ownerControl_;
  if (!c || c->ControlState().Contains(csCreating) || !c->Visible()) return true;
  const TkGeneralData* s = Section();
  if (!s) return false;
  // A disabled control counts as see-through even when its section is opaque. Over a parent that
  // has a window, it matters only if the parent's background varies from place to place; an even
  // one looks the same everywhere.
  const bool t = !c->Enabled() || s->Transparency > 0;
  TWinControl* parent = c->Parent();
  if (t && parent && parent->HandleAllocated()) return QuerySkinCmd(parent, SMC_ISBGVARIABLE);
  return t;
}

bool TkCommonData::ParentBgVariable() const {
  TWinControl* parent = ownerControl_ ? ownerControl_->Parent() : nullptr;
  return parent && parent->HandleAllocated() && QuerySkinCmd(parent, SMC_ISBGVARIABLE);
}

bool TkCommonData::ForThisManager(const TMessage& message) const {
  // Only the pointers are compared. A null LParam matches only when there is neither a chosen nor
  // a default manager.
  return reinterpret_cast<TkSkinManager*>(message.LParam) == SkinManager();
}

void TkCommonData::AnswerBgColor() {
  TControl* c = ownerControl_;
  const TkGeneralData* s = Skinned() ? Section() : nullptr;
  if (!s) {
    ParentBackColor = c ? static_cast<TColor>(ColorToRGB(c->Color())) : kSkinKeyColor;
    return;
  }
  auto parentColour = [&]() -> TColor {
    TWinControl* parent = c ? c->Parent() : nullptr;
    if (!parent) return c ? static_cast<TColor>(ColorToRGB(c->Color())) : kSkinKeyColor;
    // The key colour stands for "no answer yet". If it is still there after the parent was asked,
    // the parent does not take part in the skin and its plain colour is used.
    ParentBackColor = kSkinKeyColor;
    win::SendMessage(parent->Handle(), SM_SKINCMD, SkinCmdWParam(SMC_GETBGCOLOR), 0);
    if (ParentBackColor == kSkinKeyColor) return static_cast<TColor>(ColorToRGB(parent->Color()));
    return ParentBackColor;
  };
  // Transparency runs from 0, the section's own colour, to 100, the parent's. A value such as 40
  // mixes the two, and the parent is asked only when it is above 0.
  if (s->Transparency == 0)
    ParentBackColor = s->Color;
  else if (s->Transparency == 100)
    ParentBackColor = parentColour();
  else
    ParentBackColor = MixSkinBgColor(s->Transparency, parentColour(), s->Color);
}

void TkCommonData::InvalidateTree(int argument) {
  const bool shows = ShowsParent();
  InvalidateTreeShowsParent = shows;
  if (shows) CacheStale = true;
  auto* w = dynamic_cast<TWinControl*>(ownerControl_);
  if (!w) return;
  // Argument 1 also invalidates the window with all its child windows. The calls for the children
  // below pass 0, since one such request at the top already covers them.
  if (argument == 1 && w->HandleAllocated())
    win::RedrawWindow(w->Handle(), nullptr, nullptr,
                      win::RDW_INVALIDATE | win::RDW_ALLCHILDREN | win::RDW_NOERASE | win::RDW_NOINTERNALPAINT);
  if (!InvalidateTreeShowsParent) return;
  // Children are visited only if this control shows its parent; otherwise what lies behind them
  // has not changed. Their calls overwrite the global flag, but it is not read again in this call.
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* child = w->Controls(i);
    if (!Destroying(child)) child->Perform(SM_SKINCMD, SkinCmdWParam(SMC_INVALIDATETREE, 0), 0);
  }
}

bool TkCommonData::CommonSkinCmd(TMessage& m) {
  // True means the command is finished, false that the caller should pass it on. Answers travel
  // back in LParam, in Result or in shared variables, depending on the command.
  const int command = SkinCmdOf(m.WParam);
  const int argument = SkinCmdArgOf(m.WParam);
  switch (command) {
    case SMC_NEWSKIN:
      if (ForThisManager(m)) {
        // Painting stays locked from here until SMC_REFRESH, so nothing is drawn with half of the
        // new skin in place.
        UpdateLock = true;
        RefreshSectionIndexes();
      }
      return false;
    case SMC_REMOVESKIN:
      if (ForThisManager(m)) {
        // A manager that is going away must not stay referenced; the link then follows the default
        // manager again.
        if (skinManager_ && Destroying(skinManager_)) skinManager_ = nullptr;
        BorderImageIndex = SectionIndex = TextureIndex = HotTextureIndex = -1;
        UpdateLock = true;
        if (cacheBitmap_) cacheBitmap_->SetSize(0, 0);
        if (IsEditControl(ownerControl_)) {
          if (!customColor_) ownerControl_->SetColor(clWindow);
          if (!customFont_) ownerControl_->Font()->SetColor(clWindowText);
        }
      }
      return false;
    case SMC_REFRESH:
      if (ForThisManager(m)) {
        CacheStale = true;
        UpdateLock = false;
        if (Skinned() && IsEditControl(ownerControl_))
          if (const TkGeneralData* s = Section()) {
            if (!customColor_) ownerControl_->SetColor(s->Color);
            if (!customFont_) ownerControl_->Font()->SetColor(s->FontColor);
          }
      }
      return false;
    case SMC_GETCACHE:
      // Without a cache the shared record stays as the asker reset it, with Valid false, and the
      // command still counts as answered.
      if (cacheBitmap_) SharedBgCacheRef() = TBgCacheRef{cacheBitmap_.get(), 0, 0, true};
      return true;
    case SMC_ISSKINNED: m.LParam = 1; return true;
    case SMC_SETSUSPEND: UpdateLock = argument == 1; return false;
    case SMC_SETFORMPAINT: FormPainting = argument == 1; return false;
    // A stale cache counts as suspended too: children copy their background from it, so they have
    // to wait until it is redrawn.
    case SMC_ISSUSPENDED: m.LParam = CacheStale || PaintingSuspended() ? 1 : 0; return true;
    case SMC_ISOUTSIDEPARENT: m.LParam = OutsideParent ? 1 : 0; return true;
    case SMC_TRANSPCHANGED:
      if (IsTransparent() && argument == 1) CacheStale = true;
      return false;
    case SMC_REFRESHSECTION:
      // Only this link's name is put in upper case, so the name compared with must already be
      // upper case: "Edit" here matches "EDIT" there.
      if (rtl::UpperCase(skinSection_) == RefreshSectionName) Invalidate();
      return false;
    case SMC_SETEXTRA: ExtraData = m.LParam; return false;
    case SMC_CACHESTALE: CacheStale = true; return false;
    case SMC_ISBGVARIABLE:
      if (const TkGeneralData* s = Section()) {
        // A gradient or image in the section makes the background vary, and so does a parent
        // showing through. Without a section LParam keeps the value it came with.
        m.LParam = s->GradientPercent + s->ImagePercent > 0 || ShowsParent() ? 1 : 0;
      }
      m.Result = 1;
      return true;
    case SMC_INVALIDATETREE: InvalidateTree(argument); return false;
    case SMC_GETBGCOLOR:
      AnswerBgColor();
      m.Result = 1;
      return true;
    case SMC_SETOUTSIDEPARENT: OutsideParent = true; return false;
    default: return false;
  }
}

bool TkCommonData::HandleCommonMessage(TMessage& m) {
  if (m.Msg == SM_SKINCMD) return CommonSkinCmd(m);
  switch (m.Msg) {
    case win::WM_MOVE:
      // After a move a see-through control lies over another part of its parent, so its old image
      // no longer fits.
      if (ShowsParent() && ownerControl_) ownerControl_->Perform(SM_SKINCMD, SkinCmdWParam(SMC_INVALIDATETREE, 1), 0);
      return false;
    case win::WM_SIZE: {
      if (!Skinned()) return false;
      CacheStale = true;
      auto* w = dynamic_cast<TWinControl*>(ownerControl_);
      const TkGeneralData* s = Section();
      // A gradient stretches with the control, so children showing it need redrawing. Those
      // anchored right or bottom are left out, as the resize moves or sizes them anyway.
      if (w && s && s->GradientPercent > 0)
        for (int i = 0; i < w->ControlCount(); ++i) {
          TControl* child = w->Controls(i);
          const TAnchors a = child->Anchors();
          if (Destroying(child) || a.Contains(akRight) || a.Contains(akBottom)) continue;
          child->Perform(SM_SKINCMD, SkinCmdWParam(SMC_INVALIDATETREE, 1), 0);
        }
      return false;
    }
    case win::WM_SETFOCUS:
    case win::WM_KILLFOCUS:
      // The mark is kept only for controls that can take the focus and are tab stops. False is
      // returned so that the control's own focus handling still runs.
      if (auto* w = dynamic_cast<TWinControl*>(ownerControl_); w && w->CanFocus() && w->TabStop()) {
        CacheStale = true;
        FocusMark = m.Msg == win::WM_SETFOCUS;
      }
      return false;
    case win::WM_FONTCHANGE:
    case CM_ENABLEDCHANGED:
      MouseOverMark = false;
      FocusMark = false;
      return false;
    case win::WM_UPDATEUISTATE:
      // Visual themes are never in use here, so unskinned controls keep the
      // default processing.
      return Skinned();
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
      if (ownerControl_ && !ownerControl_->ComponentState().Contains(csDesigning) &&
          (ControlKindCode > 255 || !KindHasNoHotState(ControlKindCode)))
        MouseOverMark = m.Msg == CM_MOUSEENTER;
      return false;
    default: return false;
  }
}

void CopyCacheToDC(TWinControl* owner, TkCommonData* link, int32_t sourceX, int32_t sourceY, int32_t childOffsetX,
                   int32_t childOffsetY, bool fillCorners, win::HDC dc, const TRect& destination) {
  if (!owner || !link || !link->CacheBitmap()) return;
  // The key-coloured corners of the border show the parent's image, not
  // whatever the cache held there. The call has no state of its own, so
  // the corners are cut as the normal state's.
  if (fillCorners) FillAllSkinCorners(link, 0);
  const int saved = win::SaveDC(dc);
  // The caller's clipping is narrowed to the destination and then to what the children leave free;
  // RestoreDC at the end brings it back.
  win::IntersectClipRect(dc, destination.left, destination.top, destination.right, destination.bottom);
  const bool designing = owner->ComponentState().Contains(csDesigning);
  for (int i = 0; i < owner->ControlCount(); ++i) {
    TControl* child = owner->Controls(i);
    if (!child->Visible()) continue;
    const bool graphic = dynamic_cast<TWinControl*>(child) == nullptr;
    // Children without a window are always cut out of the copy. Windowed ones are cut out only if
    // they are opaque or the form is being designed.
    if (!graphic && !child->ControlStyle().Contains(csOpaque) && !designing) continue;
    TRect r = child->BoundsRect();
    r.left += childOffsetX;
    r.right += childOffsetX;
    r.top += childOffsetY;
    r.bottom += childOffsetY;
    // Touching edges do not count as overlap: a child ending at x = 10 is ignored for a
    // destination that starts there.
    const bool overlaps = r.left < destination.right && destination.left < r.right && r.top < destination.bottom &&
                          destination.top < r.bottom;
    if (overlaps) win::ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
  }
  win::BitBlt(dc, destination.left, destination.top, destination.right - destination.left,
              destination.bottom - destination.top, link->CacheBitmap()->Canvas()->Handle(), sourceX, sourceY,
              win::SRCCOPY);
  win::RestoreDC(dc, saved);
}

TkBoundLabel::TkBoundLabel(TkCommonData* link) : font_(std::make_unique<TFont>()), link_(link) {}

TkBoundLabel::~TkBoundLabel() {
  font_.reset();
  SetActive(false);
}

void TkBoundLabel::SetActive(bool value) {
  if (value == Active()) return;
  if (!value) {
    TkEditLabel* label = label_;
    // The pointer and the callback are cleared before the delete, so the label's end does not call
    // back into this object.
    label_ = nullptr;
    label->OnGone = nullptr;
    delete label;
    return;
  }
  TControl* c = link_ ? link_->OwnerControl() : nullptr;
  if (!c) return;
  // The control owns the label and may delete it first; OnGone then clears label_. The weak
  // reference covers the other order, where this object is gone before the label.
  auto* label = new TkEditLabel(c);
  label->OnGone = [weak = std::weak_ptr<TkBoundLabel*>(self_)] {
    if (auto p = weak.lock()) (*p)->label_ = nullptr;
  };
  label_ = label;
  label->SetVisible(false);
  label->SetParent(c->Parent());
  label->SetFocusControl(dynamic_cast<TWinControl*>(c));
  label->SetAlignment(AlignmentOf());
  label->SetName(c->Name() + "Label");
  if (caption_.empty()) caption_ = c->Name();
  label->SetCaption(caption_);
  // Visibility has to be set before Place, which does nothing for a hidden label.
  label->SetVisible(c->Visible() || label->ComponentState().Contains(csDesigning));
  label->SetEnabled(c->Enabled());
  Place();
}

void TkBoundLabel::SetCaption(const String& value) {
  caption_ = value;
  if (label_) {
    label_->SetCaption(caption_);
    Place();
  }
}

void TkBoundLabel::SetIndent(int32_t value) {
  indent_ = value;
  if (label_) Place();
}

TFont* TkBoundLabel::Font() const { return label_ ? label_->Font() : font_.get(); }

void TkBoundLabel::SetFont(TFont* font) {
  if (!label_) {
    font_->Assign(font);
    return;
  }
  label_->Font()->Assign(font);
  // Otherwise a later change of the parent's font would replace the one just assigned.
  label_->SetParentFont(false);
  Place();
}

void TkBoundLabel::SetLayout(TkCaptionLayout value) {
  layout_ = value;
  if (label_) {
    label_->SetAlignment(AlignmentOf());
    Place();
  }
}

void TkBoundLabel::SetMaxWidth(int32_t value) {
  maxWidth_ = value;
  if (label_) Place();
}

TAlignment TkBoundLabel::AlignmentOf() const {
  switch (layout_) {
    case sclTopLeft: return taLeftJustify;
    case sclTopCenter: return taCenter;
    // A label to the left is right-justified too, so its text ends beside the control.
    default: return taRightJustify;
  }
}

void TkBoundLabel::Place() {
  TkEditLabel* l = label_;
  TControl* c = link_ ? link_->OwnerControl() : nullptr;
  if (!l || !c || !l->Visible()) return;
  // Automatic size is turned on first so that Width and Height below fit the whole caption, even
  // if an earlier call had fixed them.
  l->SetAutoSize(true);
  const int top = c->Top() - l->Height() - indent_;
  switch (layout_) {
    case sclLeft:
      // With the control at left 100, a label 40 wide and an indent of 2, this gives 100 - 40 - 4
      // - 2 = 54. For a control at top 50 and 22 high with a label 13 high, the next line gives 4
      // + 50 - 1 = 53.
      l->SetLeft(c->Left() - l->Width() - 4 - indent_);
      l->SetTop((c->Height() - l->Height()) / 2 + c->Top() - 1);
      break;
    case sclTopLeft:
      l->SetLeft(c->Left());
      l->SetTop(top);
      break;
    case sclTopCenter:
      l->SetLeft(c->Left() + (c->Width() - l->Width()) / 2);
      l->SetTop(top);
      break;
    case sclTopRight:
      l->SetLeft(c->Left() + c->Width() - l->Width());
      l->SetTop(top);
      break;
  }
  // Zero means no limit. Otherwise automatic size must go off before the width is set, or the
  // label would fit itself to the caption again. The height becomes at least the control's, so 13
  // beside a control of 22 turns into 22.
  if (maxWidth_ != 0) {
    l->SetAutoSize(false);
    l->SetWidth(maxWidth_);
    l->SetWordWrap(true);
    l->SetHeight(std::max(l->Height(), c->Height()));
  }
}

void TkCommonData::TakeSectionColours() {
  // Unlike AdoptColors, this asks neither for an edit control nor whether the owner is still
  // loading, so the caller picks the moment. Colours marked as custom are left alone.
  forms::TControl* c = OwnerControl();
  const TkGeneralData* s = Section();
  if (!c || !s) return;
  if (!customColor_) c->SetColor(s->Color);
  if (!customFont_) c->Font()->SetColor(s->FontColor);
}

}  // namespace skins
