/*
 * Draws a turning arc at the cursor and records the ImGui frame it was drawn in. next_frame_after
 * uses that record to ask for more frames only while a spinner is on screen. The state at file
 * scope is shared by every spinner, so several in one frame count as one run.
 */
#include "platform/spinner.h"

#include <cmath>

#include <imgui_internal.h>

namespace spinner {

namespace {
int last_drawn_frame = -1;
double turning_since = 0.0;  // GUI time of the first frame of the spinner's current run

// False without an ImGui context, so next_frame_after then gives none.
bool drawn_this_frame() { return ImGui::GetCurrentContext() && last_drawn_frame == ImGui::GetFrameCount(); }
}  // namespace

std::optional<std::chrono::milliseconds> next_frame_after() {
    if (!drawn_this_frame()) return std::nullopt;
    // For example, a run that began 1.5 s ago asks for a frame after 34 ms, and one begun 3 s ago
    // after 100 ms.
    return ImGui::GetTime() - turning_since < kSmoothSeconds ? kSmoothInterval : kSlowInterval;
}

void show(float size, ImU32 color) {
    if (size <= 0.0f) size = ImGui::GetTextLineHeight();
    if (color == 0) color = ImGui::GetColorU32(ImGuiCol_Text);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect bb(pos, {pos.x + size, pos.y + size});
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, 0)) return;  // clipped: nothing turns on screen
    // A run of frames with a spinner in each begins when the frame before
    // had none.
    const int frame = ImGui::GetFrameCount();
    if (last_drawn_frame != frame && last_drawn_frame != frame - 1) turning_since = ImGui::GetTime();
    last_drawn_frame = frame;
    const float radius = size * 0.5f;
    const float thickness = std::max(2.0f, size / 8.0f);
    const ImVec2 c = bb.GetCenter();
    // The angle advances 6 radians per second of GUI time, so the turning speed does not depend on
    // the frame rate.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathClear();
    constexpr int segments = 24;
    // Three quarters of a circle in 24 segments, that is 25 points, stroked open.
    constexpr float sweep = 3.14159265f * 1.5f;
    for (int i = 0; i <= segments; ++i) {
        const float a = start + sweep * static_cast<float>(i) / segments;
        // Points lie half a thickness inside the radius, so the stroke stays within the item's
        // square.
        dl->PathLineTo({c.x + std::cos(a) * (radius - thickness * 0.5f), c.y + std::sin(a) * (radius - thickness * 0.5f)});
    }
    dl->PathStroke(color, 0, thickness);
}

void show_centered(float size, ImU32 color) {
    if (size <= 0.0f) size = ImGui::GetTextLineHeight();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 cur = ImGui::GetCursorPos();
    // Negative leftover space clamps to zero, so a region smaller than the spinner leaves it at
    // the cursor.
    ImGui::SetCursorPos({cur.x + std::max(0.0f, (avail.x - size) * 0.5f), cur.y + std::max(0.0f, (avail.y - size) * 0.5f)});
    show(size, color);
}

}  // namespace spinner
