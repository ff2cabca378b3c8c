#pragma once
// The skin engine's shared declarations: the enumerations its published
// properties use, the skin command message with its command numbers, and
// the few process-wide variables every skinned control reads.
#include <cstdint>

#include "platform/forms/Graphics.h"
#include "platform/win/Types.h"

namespace forms {
class TControl;
}

namespace skins {

using forms::TColor;
using rtl::String;

enum TskImgType { itisaBorder, itisaTexture, itisaGlyph };
enum TkControlBevel { cbNone, cbRaisedSoft, cbLoweredSoft, cbRaisedHard, cbLoweredHard };
enum TkDisabledGlyphKindItem { dgBlended, dgGrayed };
using TkDisabledGlyphKind = forms::SetOf<TkDisabledGlyphKindItem>;
enum TkDisabledKindItem { dkBlended, dkGrayed };
using TkDisabledKind = forms::SetOf<TkDisabledKindItem>;
// The group box keeps a caption layout of its own under the same name in
// its unit; this one is the engine-wide one.
enum TkCaptionLayout { sclLeft, sclTopLeft, sclTopCenter, sclTopRight };

// The message every skinned control, form and manager talks through. It is
// a variable that all senders and receivers compare against; every module
// of the process sees the fixed number, so no registration is needed.
extern win::UINT SM_SKINCMD;
inline constexpr win::UINT kSkinCmdMessage = 0xA100;

// Command numbers: the high word of WParam.
inline constexpr int SMC_NEWSKIN = 1;
inline constexpr int SMC_REMOVESKIN = 2;
inline constexpr int SMC_REFRESH = 3;
inline constexpr int SMC_GETPROVIDER = 4;
inline constexpr int SMC_GETCACHE = 5;
inline constexpr int SMC_PARENTPAINTED = 6;
inline constexpr int SMC_ISSKINNED = 7;
inline constexpr int SMC_SETSUSPEND = 8;
inline constexpr int SMC_SETFORMPAINT = 9;
inline constexpr int SMC_ISSUSPENDED = 10;
inline constexpr int SMC_ISOUTSIDEPARENT = 11;
inline constexpr int SMC_TRANSPCHANGED = 12;
inline constexpr int SMC_REFRESHSECTION = 13;
inline constexpr int SMC_SETEXTRA = 15;
inline constexpr int SMC_STOPFADE = 16;
inline constexpr int SMC_CACHESTALE = 17;
inline constexpr int SMC_ISBGVARIABLE = 19;
inline constexpr int SMC_INVALIDATETREE = 20;
inline constexpr int SMC_GETBGCOLOR = 21;
inline constexpr int SMC_SETOUTSIDEPARENT = 22;
inline constexpr int SMC_FADESTEP = 23;
inline constexpr int SMC_FADEPAINT = 24;

// WParam of a command: the argument (1 on, 0 off) in the low word, the
// command in the high word.
constexpr win::WPARAM SkinCmdWParam(int command, int argument = 0) {
  return win::MAKEWPARAM(static_cast<win::WORD>(argument), static_cast<win::WORD>(command));
}
constexpr int SkinCmdOf(win::WPARAM wParam) { return win::HIWORD(wParam); }
constexpr int SkinCmdArgOf(win::WPARAM wParam) { return win::LOWORD(wParam); }

// The colour a child shows through a parent section of transparency
// `transparency` (0..100): each channel moves from `own` toward `parent`
// by transparency/256 (not /100, which every skin is drawn for). A value
// outside 0..256 would turn the sum negative; it is brought to the nearest
// end first.
TColor MixSkinBgColor(int32_t transparency, TColor parent, TColor own);

struct TBgCacheRef;

// Where a parent publishes its cache bitmap when a child asks for it; all
// empty (no bitmap, not valid) whenever nobody has just filled it.
TBgCacheRef& SharedBgCacheRef();
// The application's ShowHint while a skinned button holds hints back.
extern bool SavedShowHint;
// The control whose menu is open, while the skinned menus show one.
extern forms::TControl* MenuOpenControl;
// The skin command that control gets when the menu's first item is drawn.
inline constexpr int kMenuOpenedCommand = 675;

}  // namespace skins
