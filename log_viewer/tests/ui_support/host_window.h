#pragma once
// The windows view tests draw a view into: a borderless host window, or one
// filling the display on the panels' background; and frames until the
// background work a view waits for has answered.
#include <functional>

#include <imgui.h>

#include "ui_support/headless.h"

namespace host_window {

// Draws `draw` in a borderless, unmovable window "host" at the top left,
// `size` large.
void in_host(ImVec2 size, const std::function<void()>& draw);

// Draws `draw` in a window filling the display on the panels' background,
// behind the windows it opens, as the side and central panels and the log
// view's panes are.
void on_panel(const std::function<void()>& draw);

// Frames of `draw`, 5 ms apart, until `ready` holds after one, then one
// more so the answer is drawn; false when it did not within ten seconds.
bool settle(HeadlessImGui& ui, const std::function<void()>& draw, const std::function<bool()>& ready);

}  // namespace host_window
