#pragma once
// The kind of drive a path is on, as the capture code asks it: the file
// system's own answer unless a kind was set for a folder that holds the
// path (the simulated machine sets network and optical folders this way).
#include "platform/rtl/Files.h"

namespace mg {

// The kind set for the longest folder that holds `path`, or else
// rtl::DriveKindOf.
rtl::TDriveKind DriveKindFor(const rtl::String& path);
// A folder's kind, until the overrides are cleared.
void SetDriveKindOverride(const rtl::String& folder, rtl::TDriveKind kind);
void ClearDriveKindOverrides();

}  // namespace mg
