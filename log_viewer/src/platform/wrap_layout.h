#pragma once
// Horizontal layout for toolbars that wraps onto the next line when the
// window's width runs out. Call item() with the width of the next item
// before drawing it:
//
//   WrapLayout row;
//   row.item(save_width); ImGui::Button("Save");
//   row.item(160); ImGui::SetNextItemWidth(160); ImGui::InputText(...);
#include <imgui.h>

class WrapLayout {
public:
    // `spacing` < 0 means the style's horizontal item spacing.
    explicit WrapLayout(float spacing = -1.0f);

    // Keeps the next item on the current line when it fits before the right
    // edge of the content region, else starts a new line. The first item
    // always starts where the cursor is.
    void item(float width);

    // Number of lines used so far (1 after the first item).
    int lines() const { return lines_; }

private:
    float spacing_;
    float right_edge_;
    bool first_ = true;
    int lines_ = 0;
};
