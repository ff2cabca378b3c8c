#pragma once
// The skin engine's start-up and shut-down for a program: the skin command
// message, the glyph sets, the shell folder objects with the component
// object system, and the program's icons. Run once before the first form
// and once after the last; repeated calls are counted.
namespace skins {

void SkinLibraryStartup();
void SkinLibraryShutdown();

}  // namespace skins
