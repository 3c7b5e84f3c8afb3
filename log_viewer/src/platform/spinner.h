#pragma once
// A small animated spinner: an arc turning with the GUI clock.
#include <imgui.h>

namespace spinner {

// Draws at the cursor. `size` 0 means the text line height; `color` 0 means
// the style's text colour.
void show(float size = 0.0f, ImU32 color = 0);
// Draws centred horizontally and vertically in the remaining content region.
void show_centered(float size = 0.0f, ImU32 color = 0);
// True when a spinner was drawn in the current frame; the frame loop then
// schedules the next frame, since a spinner animates.
bool drawn_this_frame();

}  // namespace spinner
