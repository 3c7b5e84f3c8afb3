/*
 * Lays out toolbar items left to right and starts a new line whenever the next item would pass the
 * right edge measured at construction; call item() before each item.
 */
#include "platform/wrap_layout.h"

WrapLayout::WrapLayout(float spacing)
    : spacing_(spacing < 0 ? ImGui::GetStyle().ItemSpacing.x : spacing),
      right_edge_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}

void WrapLayout::item(float width) {
    if (first_) {
        first_ = false;
        lines_ = 1;
        return;
    }
    // Compares the previous item's right edge plus spacing and width against the captured edge.
    const float next_right = ImGui::GetItemRectMax().x + spacing_ + width;
    if (next_right <= right_edge_) {
        ImGui::SameLine(0, spacing_);
    } else {
        ++lines_;
    }
}
