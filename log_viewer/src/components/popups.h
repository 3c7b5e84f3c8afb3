#pragma once
// Escape and the open popups: menus, submenus, context menus, combos,
// choosers and pickers are all ImGui popups, and ImGui 1.86 closes none of
// them on Escape while keyboard navigation is off (it is: it would change
// what the arrow keys and Tab do). Desktop programs close the innermost one.
// UI thread only.
#include <vector>

#include "platform/window_shell.h"

namespace popups {

// Closes the innermost open popup; false when none is open. A submenu that
// only shows because the pointer rests on its entry would open again at
// once, so its menu closes with it.
bool close_innermost();

// Once per frame, after ImGui::NewFrame and before any popup is begun: each
// first press of Escape in `keys` (repeats aside) closes the innermost open
// popup and is taken out of `keys`, so that it does nothing else in this
// frame (the log view's Escape closes "Log Details" only when no popup took
// it). Returns the number of popups closed.
int close_on_escape(std::vector<platform::KeyPress>& keys);

}  // namespace popups
