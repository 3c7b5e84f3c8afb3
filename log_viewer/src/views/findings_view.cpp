#include "views/findings_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <utility>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "base/utf8.h"
#include "components/fonts.h"
#include "components/style.h"
#include "components/util.h"
#include "settings/regex_helper.h"

namespace {

constexpr char32_t kRemoveSearch = 0xE4F8;
constexpr char32_t kAddToSaved = 0xE310;
constexpr float kNameWidth = 200.0f;
constexpr float kQueryWidth = 300.0f;
constexpr const char* kZeroWidthSpace = "\xE2\x80\x8B";  // U+200B
constexpr std::chrono::seconds kQueryErrorToast{10};



// One chip: the marker in the search's colour, 2 points of space, then
// "name: count". Both parts are drawn as plain text; the id is the caller's.
bool chip(const std::string& glyph, Color32 glyph_color, const std::string& label, bool selected, ImFont* font) {
    if (font) ImGui::PushFont(font);
    constexpr float gap = 2.0f;
    const ImVec2 gs = ImGui::CalcTextSize(glyph.data(), glyph.data() + glyph.size());
    const ImVec2 ls = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##chip", selected, 0, {gs.x + gap + ls.x, std::max(gs.y, ls.y)});
    // The selection stroke while selected, where it reads on the chip's fill
    // (hovered and pressed chips have fills of their own).
    const ImU32 text_color = util::selectable_label_color(selected);
    // RenderText draws the text as it is (no "##" handling, no format).
    ImGui::PushStyleColor(ImGuiCol_Text, glyph_color.to_u32());
    ImGui::RenderText(at, glyph.data(), glyph.data() + glyph.size(), false);
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, text_color);
    ImGui::RenderText({at.x + gs.x + gap, at.y}, label.data(), label.data() + label.size(), false);
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    return clicked;
}

// The requests of one frame; a later window's request replaces an earlier one.
struct Requests {
    struct Text {
        std::shared_ptr<Search> search;
        std::string text;
    };
    struct Colour {
        std::shared_ptr<Search> search;
        Color32 color;
    };
    std::optional<Text> rename;
    std::optional<Colour> recolour;
    std::shared_ptr<Search> remove;
    std::optional<Text> requery;
};

void remove_search(Guarded<SearchSvc>& svc, const std::shared_ptr<Search>& search) {
    auto s = svc.read();
    if (auto r = s->remove_search(search); !r) PLOG_WARN(log_target::FINDINGS_VIEW, "Failed to remove active search: {}", r.error().message);
}

}  // namespace

WndState WndState::create(const Search& search, const SearchLook& look) {
    WndState st;
    st.name = look.name;
    st.query = search.regex ? search.regex->source() : std::string();
    st.applied_query = st.query;
    const std::string id_text = FindingsView::window_id_text(search.id);
    st.id = ImHashStr(id_text.c_str());
    st.color = look.color;
    st.open = false;
    return st;
}

std::string FindingsView::window_id_text(const Uuid& id) { return "###findings_" + id.to_string(); }

std::string FindingsView::window_title(const std::string& name, const Uuid& id) {
    // ImGui shows a title only up to its first "##": a zero-width space
    // after each '#' that another follows (the id's "###" follows the last
    // one) keeps the name whole on screen. The id is the text after the last
    // "###", which the name then never holds.
    std::string shown;
    shown.reserve(name.size() + 8);
    for (std::size_t i = 0; i < name.size(); ++i) {
        shown += name[i];
        if (name[i] == '#' && (i + 1 == name.size() || name[i + 1] == '#')) shown += kZeroWidthSpace;
    }
    return shown + window_id_text(id);
}

void FindingsView::set_data(SharedSearchSvc svc) { search_svc = std::move(svc); }

void FindingsView::show_search_list() {
    const SharedSearchSvc svc = search_svc;
    if (!svc) return;
    ImFont* font = util::live_font(fonts::get(fonts::Family::Proportional, util::get_body_font_size()));
    bool selection_changed = false;
    std::shared_ptr<Search> to_remove;
    {
        auto s = svc->read();
        bool first = true;
        for (const std::shared_ptr<Search>& search : s->searches) {
            const FindingList* found = s->findings_of(search);
            if (!found) continue;
            const SearchLook look = *search->look.read();
            const bool is_selected = search->id == selected;
            if (!first) ImGui::SameLine();
            first = false;
            const std::string id = search->id.to_string();
            ImGui::PushID(id.c_str());
            const std::string label = look.name + ": " + std::to_string(found->size());
            if (chip(utf8::encode(look.icon), look.color, label, is_selected, font) && !is_selected) {
                selected = search->id;
                selection_changed = true;
                // The window of a search seen first by this click opens too.
                windows.try_emplace(search->id, WndState::create(*search, look));
            }
            if (ImGui::IsItemClicked(ImGuiMouseButton_Middle)) to_remove = search;
            ImGui::PopID();
        }
    }
    if (selection_changed)
        for (auto& [id, st] : windows) st.open = id == selected;
    if (to_remove) remove_search(*svc, to_remove);
}

FindingsReport FindingsView::show(const std::vector<ColumnDef>& columns, Toasts& toasts) {
    // The report names what was clicked in this frame's tables only, so a
    // table that is no longer drawn leaves no stale request behind.
    FindingsReport report;
    const SharedSearchSvc svc = search_svc;
    if (!svc) return report;
    if (!wnd_pos_) wnd_pos_ = util::get_wnd_bottom_right_pos();
    Requests req;
    {
        auto s = svc->read();
        for (const auto& [search, lines] : s->findings) {
            // A copy: the table reads the same lock again for its markers.
            const SearchLook look = *search->look.read();
            auto [it, inserted] = windows.try_emplace(search->id);
            if (inserted) it->second = WndState::create(*search, look);
            WndState& st = it->second;
            if (!st.open) continue;

            const bool was_open = st.open;
            ImGui::SetNextWindowPos(wnd_pos_->pos, ImGuiCond_FirstUseEver);
            ImGui::SetNextWindowSize(wnd_pos_->size, ImGuiCond_FirstUseEver);
            const std::string title = window_title(look.name, search->id);
            if (ImGui::Begin(title.c_str(), &st.open)) {
                // The top row: name, colour, query, then the two buttons at the right edge.
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted("Name:");
                ImGui::SameLine();
                ImGui::SetNextItemWidth(kNameWidth);
                util::input_text("##name", &st.name);
                if (util::committed_with_enter()) req.rename = Requests::Text{search, st.name};
                util::hover_text("Update the name and press enter to apply");
                ImGui::SameLine();
                ImGui::TextUnformatted("Color:");
                ImGui::SameLine();
                float rgba[4];
                util::to_floats(st.color, rgba);
                if (ImGui::ColorEdit4("##color", rgba,
                                      ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                                          ImGuiColorEditFlags_AlphaPreviewHalf)) {
                    st.color = util::from_floats(rgba);
                    req.recolour = Requests::Colour{search, st.color};
                }
                ImGui::SameLine();
                ImGui::TextUnformatted("Search:");
                ImGui::SameLine();
                ImGui::SetNextItemWidth(kQueryWidth);
                util::input_text("##query", &st.query);
                if (util::committed_with_enter() && st.query != st.applied_query)
                    req.requery = Requests::Text{search, st.query};
                util::hover_text("Update the search and press enter to apply");

                const util::Icon remove_icon = util::icon(kRemoveSearch);
                const util::Icon save_icon = util::icon(kAddToSaved);
                const float spacing = ImGui::GetStyle().ItemSpacing.x;
                const float buttons = util::icon_button_width(save_icon) + spacing + util::icon_button_width(remove_icon);
                ImGui::SameLine();
                const float x = ImGui::GetWindowContentRegionMax().x - buttons;
                if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
                if (util::icon_button(save_icon, "Add to saved searches")) report.save = search;
                ImGui::SameLine();
                if (util::icon_button(remove_icon, "Remove search")) req.remove = search;

                ImGui::Separator();
                ImGui::BeginChild("##findings_scroll", {0.0f, 0.0f}, false, ImGuiWindowFlags_HorizontalScrollbar);
                if (lines.empty()) {
                    util::centered_text("No data");
                } else {
                    LogDataTable table;
                    table.stick_to_bottom = true;
                    table.show(lines, columns, nullptr, nullptr);
                    // Bookmark toggles and the column editor are not offered here.
                    if (table.row_action) report.row_action = table.row_action;
                }
                ImGui::EndChild();
            }
            ImGui::End();
            if (was_open && !st.open) selected = Uuid::nil();
        }
    }

    if (req.recolour) req.recolour->search->look.write()->color = req.recolour->color;
    if (req.rename) req.rename->search->look.write()->name = req.rename->text;
    if (req.remove) remove_search(*svc, req.remove);
    if (req.requery) {
        // The search keeps its id, name and colour and takes the new query:
        // RemoveSearch then AddSearch with the same id, in this order.
        // A query that does not compile is told at once and changes nothing:
        // the old one keeps running, and Enter on the same text tells it again.
        const std::shared_ptr<Search>& search = req.requery->search;
        if (auto compiled = compile_regex(req.requery->text); !compiled) {
            PLOG_ERROR(log_target::FINDINGS_VIEW, "Failed to add: {}", compiled.error().message);
            toasts.add(ToastKind::Error, "The search does not compile: " + compiled.error().message, kQueryErrorToast);
        } else {
            if (auto it = windows.find(search->id); it != windows.end()) it->second.applied_query = req.requery->text;
            const SearchLook look = *search->look.read();
            auto s = svc->read();
            if (auto r = s->remove_search(search); !r)
                PLOG_WARN(log_target::FINDINGS_VIEW, "Failed to remove active search: {}", r.error().message);
            if (auto r = s->search(search->id, look.name, req.requery->text, look.color); !r)
                PLOG_ERROR(log_target::FINDINGS_VIEW, "Failed to add: {}", r.error().message);
        }
    }
    return report;
}
