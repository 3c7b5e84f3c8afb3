#pragma once
// The text of a rendered frame, read back from the draw data: every glyph
// quad is matched to the atlas glyph whose texture rectangle it shows, so a
// test sees which font, size, colour and position each drawn character had,
// also for text drawn straight into a draw list.
#include <string>
#include <vector>

#include <imgui.h>

namespace drawn_text {

struct Glyph {
    ImWchar code_point = 0;
    const ImFont* font = nullptr;  // the atlas font holding the glyph
    const ImFontGlyph* glyph = nullptr;
    float size = 0.0f;  // the size it was drawn at, in pixels
    ImVec2 pen{0, 0};   // the pen position: the quad's corner less the glyph's bearing
    ImVec2 max{0, 0};   // the quad's far corner
    ImU32 color = 0;
    ImVec4 clip{0, 0, 0, 0};  // its draw command's clip rectangle
};

// The glyphs of the frame last rendered (ImGui::GetDrawData()), in drawing
// order; only those of `list` when it is given. Glyphs cut by a fine clip
// rectangle are not found.
std::vector<Glyph> glyphs(const ImDrawList* list = nullptr);

// One line of drawn text: glyphs sharing a baseline, left to right.
struct Line {
    std::string text;  // UTF-8; spaces are not drawn and so are missing
    std::vector<Glyph> glyphs;
};
std::vector<Line> lines(const std::vector<Glyph>& glyphs);

}  // namespace drawn_text
