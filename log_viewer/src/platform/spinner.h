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
// When the next frame is needed for a spinner to go on turning; none when no
// spinner was drawn in this frame (inside the visible part of its window).
// For its first kSmoothSeconds of turning (frames in a row that draw one)
// 30 frames a second, which look smooth; then 10, which still show it
// turning at its speed (about a turn a second, a tenth of a turn a frame) at
// a third of the cost, for a tab that waits long for its first line.
std::optional<std::chrono::milliseconds> next_frame_after();

inline constexpr double kSmoothSeconds = 2.0;
// 1/30 s, rounded up so that the rate stays at or below 30.
inline constexpr std::chrono::milliseconds kSmoothInterval{34};
inline constexpr std::chrono::milliseconds kSlowInterval{100};

}  // namespace spinner
