/*
 * Queues short notifications and draws each one as a small undecorated ImGui window, stacked
 * upward from the bottom-right corner of the main viewport's work area. add() gives every toast a
 * new id and leaves shown_at unset. show() is meant to run once per frame. It stamps the current
 * GUI time on toasts not drawn yet, drops the expired ones, then draws the rest from newest to
 * oldest, each with a colored dot, wrapped text, an optional close button and a remaining-time
 * bar. Clicks on close buttons are only collected while drawing, and those toasts are removed
 * after the loop, so the vector never changes while it is being iterated.
 */
#include "platform/toasts.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

namespace {

// Accent color of the dot and the time bar; any value outside the four kinds falls through to
// white.
ImU32 kind_color(ToastKind kind) {
    switch (kind) {
        case ToastKind::Info: return IM_COL32(66, 150, 250, 255);
        case ToastKind::Success: return IM_COL32(70, 180, 90, 255);
        case ToastKind::Warning: return IM_COL32(230, 170, 40, 255);
        case ToastKind::Error: return IM_COL32(220, 60, 60, 255);
    }
    return IM_COL32_WHITE;
}

// Gap kept between the stack and the work area's edges.
constexpr float margin = 10.0f;
// Wider text wraps at this width; shorter text keeps its own width.
constexpr float max_text_width = 360.0f;

}  // namespace

void Toasts::add(ToastKind kind, std::string text, std::chrono::milliseconds duration, bool closable) {
    Toast t;
    // Ids start at 1 and are never reused, so each toast keeps its own window name and button id
    // even after older toasts go away.
    t.id = next_id_++;
    t.kind = kind;
    t.text = std::move(text);
    t.duration = duration;
    t.closable = closable;
    toasts_.push_back(std::move(t));
}

void Toasts::show() {
    if (toasts_.empty()) return;
    const double now = ImGui::GetTime();
    // The duration therefore counts from the first show() after add(), not from the add() call
    // itself.
    for (auto& t : toasts_)
        if (t.shown_at < 0) t.shown_at = now;
    // For example, a 3500 ms toast first shown at GUI time 10.0 is removed on the first frame with
    // now >= 13.5. A zero duration is removed before it is ever drawn.
    std::erase_if(toasts_, [&](const Toast& t) {
        return now - t.shown_at >= std::chrono::duration<double>(t.duration).count();
    });

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Anchor for the bottom edge of the next window; it moves up after each drawn toast.
    float bottom = vp->WorkPos.y + vp->WorkSize.y - margin;
    const float right = vp->WorkPos.x + vp->WorkSize.x - margin;
    std::vector<std::uint64_t> closed;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    // Newest at the bottom: place from the last one upwards.
    for (auto it = toasts_.rbegin(); it != toasts_.rend(); ++it) {
        Toast& t = *it;
        // The "##" prefix keeps the label out of sight, and the id makes every toast a separate
        // window.
        const std::string name = "##toast" + std::to_string(t.id);
        // Pivot (1, 1) puts the window's bottom-right corner at (right, bottom), so the
        // auto-resized window grows up and to the left.
        ImGui::SetNextWindowPos({right, bottom}, ImGuiCond_Always, {1.0f, 1.0f});
        ImGui::SetNextWindowBgAlpha(0.95f);
        const bool shown = ImGui::Begin(name.c_str(), nullptr, flags);
        // Above every window, also one the user focused after the toast appeared.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        // When Begin reports nothing to draw, the anchor is not raised for this toast, but End
        // below must still be called.
        if (shown) {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const float line = ImGui::GetTextLineHeight();
            const ImVec2 p = ImGui::GetCursorScreenPos();
            dl->AddCircleFilled({p.x + line * 0.5f, p.y + line * 0.5f}, line * 0.35f, kind_color(t.kind));
            ImGui::Dummy({line, line});
            ImGui::SameLine();
            // Setting the wrap position at exactly the text's own width, capped at 360, lets the
            // auto-resizing window fit short text without wrapping it.
            const float text_w = std::min(ImGui::CalcTextSize(t.text.c_str()).x, max_text_width);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + text_w);
            ImGui::TextUnformatted(t.text.c_str(), t.text.c_str() + t.text.size());
            ImGui::PopTextWrapPos();
            if (t.closable) {
                ImGui::SameLine();
                // Without this, the "x" buttons of all toasts would share one id.
                ImGui::PushID(static_cast<int>(t.id));
                if (ImGui::SmallButton("x")) closed.push_back(t.id);
                ImGui::PopID();
            }
            // Remaining time as a thin bar under the text.
            const double total = std::chrono::duration<double>(t.duration).count();
            // Fraction of time still left: with a 4 s duration and 1 s elapsed, this gives 0.75. A
            // zero duration shows an empty bar instead of dividing by zero.
            const float left = total > 0 ? static_cast<float>(1.0 - (now - t.shown_at) / total) : 0.0f;
            const ImVec2 bar = ImGui::GetCursorScreenPos();
            const float width = ImGui::GetContentRegionAvail().x;
            ImGui::Dummy({width, 2.0f});
            dl->AddRectFilled(bar, {bar.x + width * std::clamp(left, 0.0f, 1.0f), bar.y + 2.0f}, kind_color(t.kind));
            // Raises the anchor by this window's height plus item spacing, so the next, older
            // toast sits above it.
            bottom -= ImGui::GetWindowHeight() + style.ItemSpacing.y;
        }
        // Called whatever Begin returned, as ImGui requires.
        ImGui::End();
    }
    // Closed toasts are removed only here, after the drawing loop.
    std::erase_if(toasts_, [&](const Toast& t) { return std::find(closed.begin(), closed.end(), t.id) != closed.end(); });
}
