/*
 * Draws a row's drag handle and reads drops on a row. When dragged, the handle, an icon button,
 * carries the row index as a size_t payload under the given type, and drop_target reads that index
 * back from the item submitted last.
 */
#include "components/drag_list.h"

#include <imgui.h>

#include "components/util.h"

namespace drag_list {

void handle(const char* type, std::size_t index, std::string_view label) {
    const util::Icon glyph = util::icon(char32_t{0xEAE2});
    // The icon font is pushed only when it exists; otherwise the current font draws the glyph.
    if (glyph.font) ImGui::PushFont(glyph.font);
    ImGui::Button(glyph.text.c_str());
    if (glyph.font) ImGui::PopFont();
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover)) {
        ImGui::SetDragDropPayload(type, &index, sizeof index);
        util::icon_text(glyph);
        ImGui::SameLine();
        ImGui::TextUnformatted(label.data(), label.data() + label.size());
        ImGui::EndDragDropSource();
    }
}

std::optional<std::size_t> drop_target(const char* type) {
    std::optional<std::size_t> from;
    if (ImGui::BeginDragDropTarget()) {
        // A payload whose size is not that of a size_t gives no index.
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(type); p && p->DataSize == sizeof(std::size_t))
            from = *static_cast<const std::size_t*>(p->Data);
        ImGui::EndDragDropTarget();
    }
    return from;
}

}  // namespace drag_list
