#pragma once
// A small animated spinner: an arc turning with the GUI clock.
#include <chrono>
#include <optional>

#include <imgui.h>

namespace spinner {

// Draws at the cursor. `size` 0 means the text line height; `color` 0 means
// the style's text colour.
void show(float size = 0.0f, ImU32 color = 0);
// Draws centred horizontally and vertically in the remaining content region.
void show_centered(float size = 0.0f, ImU32 color = 0);
// When the next frame is needed for a spinner to go on turning: 30 frames a
// second look smooth; none when no spinner was drawn in this frame (inside
// the visible part of its window).
std::optional<std::chrono::milliseconds> next_frame_after();

}  // namespace spinner
