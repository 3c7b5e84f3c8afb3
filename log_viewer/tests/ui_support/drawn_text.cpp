/*
 * Recovers drawn text from ImGui's last draw data by matching vertex quads against the font atlas.
 * glyphs indexes each visible atlas glyph by the top-left of its texture rectangle, then scans
 * each draw command's vertex span for quads whose corner UVs equal a glyph's, recording font,
 * size, pen, colour and clip. lines groups those glyphs into rows by pen y and orders each row
 * left to right to build its UTF-8 text.
 */
#include "ui_support/drawn_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "base/utf8.h"

namespace drawn_text {

std::vector<Glyph> glyphs(const ImDrawList* only) {
    // Every glyph of the atlas by the top-left corner of its texture rectangle.
    std::map<std::pair<float, float>, std::pair<const ImFont*, const ImFontGlyph*>> by_uv;
    // When two glyphs share a top-left UV the first one met stays, since emplace does not replace.
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) by_uv.emplace(std::make_pair(g.U0, g.V0), std::make_pair(font, &g));

    std::vector<Glyph> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return out;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        if (only && list != only) continue;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // A glyph is a quad of four vertices: top-left, top-right, bottom-right, bottom-left.
            unsigned first = ~0u, last = 0;
            // The command's indices give the lowest and highest vertex it uses; quads are searched
            // only inside that span.
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const unsigned v = cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)];
                first = std::min(first, v);
                last = std::max(last, v);
            }
            // Each vertex is tried as a quad's top-left; an empty command leaves first at ~0u, and
            // the ElemCount test keeps the loop from running.
            for (unsigned v = first; cmd.ElemCount && v + 3 <= last; ++v) {
                const ImDrawVert& tl = list->VtxBuffer[int(v)];
                const ImDrawVert& br = list->VtxBuffer[int(v + 2)];
                const auto it = by_uv.find({tl.uv.x, tl.uv.y});
                if (it == by_uv.end()) continue;
                const auto [font, g] = it->second;
                // The bottom-right UV must match too, so another quad that merely shares a glyph's
                // top-left UV is not taken for it.
                if (br.uv.x != g->U1 || br.uv.y != g->V1) continue;
                // Drawn width over atlas width: a glyph 7 px wide in the atlas drawn 14 px wide
                // gives scale 2, so a 13 px font reports size 26; zero-width glyphs keep scale 1.
                const float scale = g->X1 > g->X0 ? (br.pos.x - tl.pos.x) / (g->X1 - g->X0) : 1.0f;
                // The pen is the quad's top-left less the glyph's scaled bearing (X0, Y0).
                out.push_back({static_cast<ImWchar>(g->Codepoint), font, g, font->FontSize * scale,
                               {tl.pos.x - g->X0 * scale, tl.pos.y - g->Y0 * scale}, br.pos, tl.col, cmd.ClipRect});
                // With the loop's own increment this skips the quad's other three vertices.
                v += 3;
            }
        }
    }
    return out;
}

std::vector<Line> lines(const std::vector<Glyph>& glyphs) {
    std::vector<Line> out;
    for (const Glyph& g : glyphs) {
        // The pen's y is the line's top; a line's glyphs may be a pixel apart.
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const Line& l) { return std::abs(l.glyphs.front().pen.y - g.pen.y) < 1.5f; });
        // The first line whose first glyph lies within 1.5 px of this pen y takes the glyph;
        // otherwise it starts a new line.
        if (it == out.end()) it = out.insert(out.end(), Line{});
        it->glyphs.push_back(g);
    }
    // Lines are ordered top to bottom by their first glyph's pen y.
    std::sort(out.begin(), out.end(), [](const Line& a, const Line& b) { return a.glyphs.front().pen.y < b.glyphs.front().pen.y; });
    for (Line& l : out) {
        std::sort(l.glyphs.begin(), l.glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.pen.x < b.pen.x; });
        for (const Glyph& g : l.glyphs) utf8::append(l.text, g.code_point);
    }
    return out;
}

}  // namespace drawn_text
