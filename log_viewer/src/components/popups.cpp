#include "components/popups.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

namespace popups {

bool close_innermost() {
    ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.Size == 0) return false;
    int remaining = g.OpenPopupStack.Size - 1;
    // A submenu's entry has the submenu's id, and the entry opens it while
    // hovered (HoveredId is that of the previous frame at this point).
    const ImGuiPopupData& innermost = g.OpenPopupStack.back();
    const bool submenu = innermost.Window && (innermost.Window->Flags & ImGuiWindowFlags_ChildMenu);
    if (submenu && remaining > 0 && g.HoveredIdPreviousFrame == innermost.PopupId) --remaining;
    ImGui::ClosePopupToLevel(remaining, true);
    return true;
}

int close_on_escape(std::vector<platform::KeyPress>& keys) {
    int closed = 0;
    for (auto it = keys.begin(); it != keys.end();) {
        if (it->key == SDLK_ESCAPE && !it->repeat && close_innermost()) {
            it = keys.erase(it);
            ++closed;
        } else {
            ++it;
        }
    }
    return closed;
}

}  // namespace popups
