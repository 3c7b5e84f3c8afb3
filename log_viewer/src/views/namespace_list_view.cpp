/*
 * Draws the kube context selector and the chosen context's namespaces as a filterable checklist.
 * The kubeconfig is read on the first show. On a later frame the first context is chosen and
 * announced with AppMsg::KubeContextSelected: the configured context if there is one, else the
 * first listed. A KubeContextSelected message polled from the subscription starts the namespace
 * request. Its promise is polled each frame, with a spinner while it is pending, and its list is
 * edited in place so the checks persist. Checking a row rewrites the shared selection in AppCtx
 * and publishes NamespacesSelected.
 */
#include "views/namespace_list_view.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "components/style.h"
#include "components/util.h"
#include "kube/kube_client.h"
#include "platform/spinner.h"

namespace {

constexpr char32_t kRefreshGlyph = U'\uE094';
// Ten seconds: how long the toast for an unreadable kubeconfig stays.
constexpr std::chrono::milliseconds kKubeconfigToastDuration{10000};

// One entry of the context drop-down: the name as plain text (never an id
// or a format string) with a radio mark; true when clicked.
bool radio_entry(const std::string& name, bool checked) {
    const float x = ImGui::GetCursorPosX();
    // Every entry has the same id; the caller's PushID by index keeps them apart. AllowItemOverlap
    // lets the mark and the name drawn next sit over the selectable.
    const bool clicked = ImGui::Selectable("##context_entry", checked, ImGuiSelectableFlags_AllowItemOverlap);
    // Going back to the row's start x puts the mark and the name inside the selectable's own area.
    ImGui::SameLine(x);
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The outline radius is 0.35 of the line height and the dot's is 0.18: with a 16 px line, 5.6
    // px and 2.88 px.
    const ImVec2 centre{at.x + h * 0.5f, at.y + h * 0.5f};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 fg = checked ? style::selected_text_color() : ImGui::GetColorU32(ImGuiCol_Text);
    dl->AddCircle(centre, h * 0.35f, fg, 12, 1.0f);
    if (checked) dl->AddCircleFilled(centre, h * 0.18f, fg, 12);
    // Reserves the h-by-h square the circle was painted in, so the name starts after it.
    ImGui::Dummy({h, h});
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, fg);
    ImGui::TextUnformatted(name.c_str(), name.c_str() + name.size());
    ImGui::PopStyleColor();
    return clicked;
}

}  // namespace

NamespaceListView::NamespaceListView(AppCtx& ctx) : subscription(ctx.subscribe_updates()) {}

void NamespaceListView::start_request(AppCtx& ctx, const std::string& context) {
    // Without a kube service nothing starts, and any earlier promise is kept. Otherwise the new
    // promise replaces the old one together with its result.
    if (!ctx.kube_svc) return;
    namespaces = ctx.kube_svc->get_namespaces(context, ctx.proxy_config_ref());
}

void NamespaceListView::cluster_selector(AppCtx& ctx) {
    // The read happens in the first call, which then returns without drawing; the selector appears
    // from the next frame on.
    if (!contexts) {
        auto read = read_kubeconfig_contexts();
        if (read) {
            std::vector<std::string> names;
            for (const auto& c : read.value()) names.push_back(c.name);
            contexts.emplace(std::move(names));
        } else {
            contexts.emplace(make_error("Error: " + read.error().message));
        }
        return;
    }
    if (!contexts->ok()) {
        // The error is toasted once and then replaced by an empty list, so later frames do not
        // toast it again; the drop-down then has no entries.
        ctx.toasts.add(ToastKind::Error, contexts->error().message, kKubeconfigToastDuration, true);
        contexts.emplace(std::vector<std::string>{});
        return;
    }
    const std::vector<std::string>& names = contexts->value();

    // The saved config context wins even when the kubeconfig does not list it. With neither it nor
    // any name, an empty string records that the choice was made, so this block does not run again
    // and nothing is published.
    if (!selected_context) {
        std::optional<std::string> first = ctx.config->context;
        if (!first && !names.empty()) first = names.front();
        if (first) {
            selected_context = *first;
            ctx.set_kube_ctx(*first);
            ctx.publish(AppMsg::KubeContextSelected{*first});
        } else {
            selected_context = std::string();
        }
    }

    const ImGuiStyle& style = ImGui::GetStyle();
    // The combo leaves the window padding on both sides.
    const float width = ImGui::GetContentRegionAvail().x - 2.0f * style.WindowPadding.x;
    ImGui::SetNextItemWidth(width);
    // The preview is drawn as plain text below; ImGui would hide what
    // follows a "##" in a name.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    std::optional<std::string> picked;
    // The preview is empty; the selected name is painted by hand afterwards at pos, the combo
    // frame's top-left corner captured before it was drawn.
    if (util::begin_combo("##context", "")) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            // Clicking the current context again picks nothing, so no reset and no republish
            // happen.
            if (radio_entry(names[i], names[i] == *selected_context) && names[i] != *selected_context)
                picked = names[i];
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    const float frame = ImGui::GetFrameHeight();
    const ImVec2 text_min{pos.x + style.FramePadding.x, pos.y + style.FramePadding.y};
    // The clip ends one frame height before the right edge, leaving the arrow button clear: with a
    // width of 200 and a frame of 20, the text is cut at pos.x + 180.
    const ImVec2 clip_max{pos.x + std::max(0.0f, width - frame), pos.y + frame};
    dl->PushClipRect(pos, clip_max, true);
    dl->AddText(text_min, ImGui::GetColorU32(ImGuiCol_Text), selected_context->c_str(),
                selected_context->c_str() + selected_context->size());
    dl->PopClipRect();

    // Applied after drawing, so this frame's list and preview still show the old context. The
    // shared namespace selection is dropped because it belonged to the old context, and the pick
    // is stored in the config.
    if (picked) {
        selected_context = *picked;
        ctx.set_kube_ctx(*picked);
        ctx.selected_namespaces.reset();
        ctx.publish(AppMsg::KubeContextSelected{*picked});
        ctx.config->context = *picked;
    }
}

std::optional<std::size_t> NamespaceListView::namespace_table(std::vector<NamespaceData>& list) {
    // A case-insensitive substring match on namespace_; an empty filter keeps every row.
    const std::string needle = util::to_lower(filter);
    std::optional<std::size_t> changed;
    const float row_height = util::get_row_height();
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_Resizable;
    // The max with 1 keeps a zero or negative remaining height from being passed as the table
    // height.
    if (!ImGui::BeginTable("namespaces", 1, flags, {0.0f, std::max(1.0f, ImGui::GetContentRegionAvail().y)}))
        return changed;
    ImGui::TableSetupColumn("##namespace", ImGuiTableColumnFlags_WidthStretch);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The vertical frame padding centres the checkbox in the row: a row of 24 with a 14 px font
    // gives a padding of 5.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        {style.FramePadding.x, std::max(0.0f, (row_height - ImGui::GetFontSize()) * 0.5f)});
    for (std::size_t i = 0; i < list.size(); ++i) {
        NamespaceData& entry = list[i];
        if (util::to_lower(entry.namespace_).find(needle) == std::string::npos) continue;
        ImGui::TableNextRow(0, row_height);
        ImGui::TableSetColumnIndex(0);
        // Ids come from the list index, so a row keeps its id while the filter hides others.
        ImGui::PushID(static_cast<int>(i));
        bool toggled = util::checkbox("##namespace", &entry.selected);
        ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
        ImGui::TextUnformatted(entry.name.c_str(), entry.name.c_str() + entry.name.size());
        // A click on the name toggles the row just like its checkbox does.
        if (ImGui::IsItemClicked()) {
            entry.selected = !entry.selected;
            toggled = true;
        }
        // If more than one row changed in a frame, the last index is returned.
        if (toggled) changed = i;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::EndTable();
    return changed;
}

void NamespaceListView::show(AppCtx& ctx) {
    // Context list and selector.
    cluster_selector(ctx);

    // At most one message.
    if (auto msg = subscription.poll())
        if (const auto* selected = msg->get<AppMsg::KubeContextSelected>()) start_request(ctx, selected->name);

    // Toolbar between separators.
    ImGui::Separator();
    // Refresh and the filter stay disabled until a kube context exists; the click is checked
    // against kube_ctx too before it is dereferenced.
    ImGui::BeginDisabled(!ctx.kube_ctx);
    if (util::icon_button(util::icon(kRefreshGlyph), "Refresh") && ctx.kube_ctx) start_request(ctx, *ctx.kube_ctx);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    util::input_text_with_hint("##filter", "Filter namespaces", &filter);
    ImGui::EndDisabled();
    ImGui::Separator();

    // Body.
    if (!namespaces) return;
    // Null while the request is pending. Otherwise the stored result, which is edited in place so
    // the checks survive from frame to frame.
    auto* result = namespaces->poll_mut();
    if (!result) {
        spinner::show_centered();
        return;
    }
    // Logged and toasted once; the result is then overwritten with an empty list, so later frames
    // draw an empty table instead of repeating the toast.
    if (!result->ok()) {
        PLOG_ERROR(log_target::NAMESPACE_LIST_VIEW, "Failed to load namespaces: {}", result->error().message);
        ctx.toasts.error("Failed to load namespaces");
        *result = std::vector<NamespaceData>{};
    }
    std::vector<NamespaceData>& list = result->value();
    const auto changed = namespace_table(list);

    // The "All" row and the named namespaces exclude each other.
    if (!changed) return;
    // The clicked row decides which kind survives: clicking All unchecks every named row, and
    // clicking a named row unchecks All. For example, with All checked, clicking "default" leaves
    // only "default" checked.
    const bool all = list[*changed].is_all;
    for (auto& entry : list)
        if (entry.is_all != all) entry.selected = false;
    std::vector<NamespaceData> checked;
    for (const auto& entry : list)
        if (entry.selected) checked.push_back(entry.clone());
    // No checked row gives no selection (nullopt) rather than an empty list. The pod list reads
    // that as "No namespace selected", and it skips loading.
    if (checked.empty())
        selected_namespaces.reset();
    else
        selected_namespaces = std::move(checked);
    ctx.selected_namespaces = selected_namespaces;
    ctx.publish(AppMsg::NamespacesSelected{});
}
