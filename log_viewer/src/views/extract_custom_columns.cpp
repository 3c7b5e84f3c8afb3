#include "views/extract_custom_columns.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "base/log_targets.h"
#include "components/drag_list.h"
#include "components/fonts.h"
#include "components/style.h"
#include "components/util.h"
#include "settings/custom_columns.h"

namespace {

constexpr const char* kTitle = "Configure custom columns";
constexpr float kSpace = 7.0f;
constexpr float kNameBoxWidth = 200.0f;
constexpr float kRegexButtonsWidth = 48.0f;
// The styled sections do not depend on a width (the box does not wrap, the
// stored set's text wraps when drawn), so the layout key carries none: a
// resized window must not add cache entries.
constexpr float kNoWrap = 0.0f;
constexpr int kRegexRows = 4;
// A stored expression longer than this many wrapped rows scrolls.
constexpr int kMaxRegexRows = 12;

constexpr char32_t kCopy = 0xE1CA;
constexpr char32_t kGenerate = 0xE6B6;
constexpr char32_t kNotInFiles = 0xE2CE;
constexpr char32_t kEverywhere = 0xE184;

constexpr std::string_view kAllowedColumnChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Finds the named groups of a set's expression for the highlighting.
const Regex* capture_group_regex() {
    static const RegexPtr re = [] {
        auto r = compile_regex(R"(\(\?P?<(\w+)>(.*?(\([^)]*\))?[^)]*?)\))");
        if (!r) {
            PLOG_ERROR(log_target::EXTRACT_CUSTOM_COLUMNS, "Invalid regex: {}", r.error().message);
            return RegexPtr();
        }
        return *r;
    }();
    return re.get();
}

// Finds the name inside one group.
const Regex* capture_group_name() {
    static const RegexPtr re = [] {
        auto r = compile_regex("<([^<>]+)>");
        if (!r) {
            PLOG_ERROR(log_target::EXTRACT_CUSTOM_COLUMNS, "Invalid regex: {}", r.error().message);
            return RegexPtr();
        }
        return *r;
    }();
    return re.get();
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

void space() { ImGui::Dummy(ImVec2(0.0f, kSpace)); }


// A multi-line box with a hint on a std::string (ImGui's own string helper
// has no hint for multi-line boxes).
struct StringBox {
    std::string* str;
};

int string_box_resize(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* box = static_cast<StringBox*>(data->UserData);
        box->str->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = box->str->data();
    }
    return 0;
}

bool multiline_with_hint(const char* label, const char* hint, std::string* str, ImVec2 size) {
    StringBox box{str};
    style::ControlLook look(style::Control::TextArea);
    return ImGui::InputTextEx(label, hint, str->data(), static_cast<int>(str->capacity()) + 1, size,
                              static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_Multiline) |
                                  ImGuiInputTextFlags_CallbackResize,
                              string_box_resize,
                              &box);
}

// Resets a name box's own buffer to `text` when asked to (a rejected rename).
struct NameReset {
    const std::string* text = nullptr;  // null: nothing to reset
    bool done = false;
};

int name_box_callback(ImGuiInputTextCallbackData* data) {
    auto* reset = static_cast<NameReset*>(data->UserData);
    if (reset && reset->text && data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, reset->text->data(), reset->text->data() + reset->text->size());
        reset->text = nullptr;
        reset->done = true;
    }
    return 0;
}

// A selectable entry showing `text` as plain text.
bool text_selectable(std::string_view text, bool selected) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##entry", selected, 0, ImVec2(0.0f, ImGui::GetTextLineHeight()));
    const ImU32 fg = util::selectable_label_color(selected);
    ImGui::GetWindowDrawList()->AddText(at, fg, text.data(), text.data() + text.size());
    return clicked;
}

// Byte ranges of the rows of `text` wrapped at `width` in `font` at `size`:
// at each line break, and before the character that would pass the width
// (a regex has few blanks to break at). Every row holds at least one
// character; the breaks themselves belong to no row.
using Rows = std::vector<std::pair<std::size_t, std::size_t>>;
Rows wrap_rows(const ImFont* font, float size, std::string_view text, float width) {
    Rows rows;
    const float scale = size / font->FontSize;
    std::size_t start = 0, i = 0;
    float x = 0.0f;
    while (i < text.size()) {
        if (text[i] == '\n') {
            rows.emplace_back(start, i);
            start = ++i;
            x = 0.0f;
            continue;
        }
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, text.data() + i, text.data() + text.size());
        const float advance = font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        if (x + advance > width && i > start) {
            rows.emplace_back(start, i);
            start = i;
            x = 0.0f;
        }
        x += advance;
        i += static_cast<std::size_t>(std::max(1, n));
    }
    rows.emplace_back(start, text.size());
    return rows;
}

// Draws the sections of `job` row by row, the first row's first glyph at
// `origin`, one text line per row.
void draw_styled(ImDrawList* dl, ImFont* font, float size, ImVec2 origin, const StyledText& job, const Rows& rows) {
    const std::string& text = job.text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto [row_start, row_end] = rows[r];
        const float y = origin.y + static_cast<float>(r) * size;
        for (const StyledText::Section& s : job.sections) {
            const std::size_t a = std::max(s.start, row_start), b = std::min(s.end, row_end);
            if (a >= b) continue;
            const float x = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data() + row_start, text.data() + a).x;
            dl->AddText(font, size, ImVec2(origin.x + x, y), ImGui::GetColorU32(s.color), text.data() + a,
                        text.data() + b);
        }
    }
}

std::uint64_t next_editor_number() {
    static std::uint64_t n = 0;
    return ++n;
}

}  // namespace

ExtractCustomColumnsView::ExtractCustomColumnsView(std::vector<std::string> reserved)
    : reserved_columns(std::move(reserved)),
      hidden_columns(constants::hidden_columns()),
      window_name_(std::string(kTitle) + "###custom_columns_" + std::to_string(next_editor_number())) {
    config.version = 1;
    config.column_data = init_column_data(true);
}

void ExtractCustomColumnsView::open_new(std::string data) {
    config = CustomColumnConfig{};
    config.version = 1;
    config.column_data = init_column_data(true);
    set_key.reset();
    test_data = std::move(data);
    forget_previous_set();
    open = true;
    request_focus = true;
}

void ExtractCustomColumnsView::open_stored(std::string key, CustomColumnConfig set) {
    config = std::move(set);
    set_key = std::move(key);
    forget_previous_set();
    // A stored set may hold an expression that does not compile: Apply must
    // know before the first edit.
    if (auto re = compile_regex(config.regex); !re) regex_error = re.error().message;
    open = true;
}

// What belonged to the previous set; nothing is compiled or extracted here.
void ExtractCustomColumnsView::forget_previous_set() {
    highlighted_group.clear();
    name_reset_.reset();
    compiled_regex.reset();
    regex_error.reset();
    no_match = false;
    reserved_used = false;
}

void ExtractCustomColumnsView::extract_columns() {
    if (!compiled_regex) return;
    std::map<std::string, CustomColumnData> remembered;
    for (CustomColumnData& c : config.column_data) {
        if (c.ty.is_custom()) remembered.insert_or_assign(c.ty.name, std::move(c));
    }
    config.column_data = init_column_data(false);

    const std::vector<std::string>& names = compiled_regex->group_names();
    update_reserved_used();

    const int n = compiled_regex->group_count() + 1;
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(n));
    const re2::StringPiece input(test_data.data(), test_data.size());
    no_match = !compiled_regex->re().Match(input, 0, test_data.size(), re2::RE2::UNANCHORED, groups.data(), n);
    if (no_match) return;
    for (std::size_t i = 1; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name.empty() || groups[i].data() == nullptr) continue;
        if (auto it = remembered.find(name); it != remembered.end()) {
            config.column_data.push_back(std::move(it->second));
            remembered.erase(it);
            continue;
        }
        CustomColumnData c;
        c.name = name;
        c.sample = std::string(groups[i].data(), groups[i].size());
        c.ty = LogColumn::custom(name);
        c.id = Uuid::new_v4();
        config.column_data.push_back(std::move(c));
    }
}

void ExtractCustomColumnsView::update_reserved_used() {
    reserved_used = false;
    for (const std::string& name : compiled_regex->group_names()) {
        if (name.empty()) continue;
        const std::string up = upper(name);
        for (const std::string& r : reserved_columns) {
            if (upper(r) == up) reserved_used = true;
        }
    }
}

void ExtractCustomColumnsView::recompile() {
    auto re = compile_regex(config.regex);
    compiled_regex = re ? *re : RegexPtr();
    regex_error = re ? std::nullopt : std::optional<std::string>(re.error().message);
    // Only an expression that compiles can fail to match.
    no_match = false;
    // A stored set has no test data of its own: extracting would match
    // whatever text the editor last held and drop the set's columns. Its
    // only expression edit is a rename, which already changed the column.
    if (set_key) {
        if (compiled_regex) update_reserved_used();
        return;
    }
    extract_columns();
}

void ExtractCustomColumnsView::generate() {
    auto g = generate_regex({test_data});
    if (g) apply_generated(std::move(*g));
}

void ExtractCustomColumnsView::apply_generated(GeneratedRegex g) {
    config.regex = std::move(g.regex);
    compiled_regex = std::move(g.compiled);
    regex_error.reset();
    extract_columns();
    for (CustomColumnData& c : config.column_data) {
        if (c.ty.kind == LogColumn::Kind::Content) c.visible = false;
    }
    for (CustomColumnData& c : config.column_data) {
        if (c.ty == LogColumn::custom("Message")) {
            c.is_default = true;
            c.visible = true;
        }
    }
    for (const RegexInfo& info : g.infos) {
        for (CustomColumnData& c : config.column_data) {
            if (c.ty != LogColumn::custom(info.name)) continue;
            if (info.facet) c.facet = true;
            if (info.visible) c.visible = true;
        }
    }
}

bool ExtractCustomColumnsView::rename_column(AppCtx& ctx, std::size_t index, const std::string& new_name,
                                             ExtractReport& report) {
    if (index >= config.column_data.size()) return false;
    // A built-in column keeps its kind and name: only group columns are renamed.
    if (!is_group_column(config.column_data[index])) return false;
    const std::string wanted = lower(new_name);
    for (const CustomColumnData& c : config.column_data) {
        if (c.ty.is_custom() && lower(c.name) == wanted) {
            ctx.toasts.info("Column with name " + new_name + " already exists");
            return false;
        }
    }
    if (new_name.find_first_not_of(kAllowedColumnChars) != std::string::npos) {
        ctx.toasts.info("Only alphanummeric values are valid.");
        return false;
    }
    CustomColumnData& col = config.column_data[index];
    auto opener = compile_regex("\\?P?<" + col.name + ">");
    if (!opener) {
        PLOG_WARN(log_target::EXTRACT_CUSTOM_COLUMNS, "Invalid regex: {}", opener.error().message);
        return false;
    }
    const std::string replacement = "?<" + new_name + ">";
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    find_all(**opener, config.regex, spans);
    std::string out;
    std::size_t pos = 0;
    for (const auto& [start, end] : spans) {
        out.append(config.regex, pos, start - pos);
        out += replacement;
        pos = end;
    }
    out.append(config.regex, pos, std::string::npos);
    config.regex = std::move(out);
    report.regex_changed = true;
    col.ty = LogColumn::custom(new_name);
    col.name = new_name;
    return true;
}

bool ExtractCustomColumnsView::is_group_column(const CustomColumnData& col) const {
    // Pod and Container are fields of every pod line, not groups of the
    // expression, although their kind is Custom.
    return col.ty.is_custom() &&
           std::find(reserved_columns.begin(), reserved_columns.end(), col.ty.name) == reserved_columns.end();
}

void ExtractCustomColumnsView::set_fallback(const Uuid& id) {
    for (CustomColumnData& c : config.column_data) c.is_default = c.id == id;
}

bool ExtractCustomColumnsView::can_apply() const {
    const bool has_default = std::any_of(config.column_data.begin(), config.column_data.end(),
                                         [](const CustomColumnData& c) { return c.is_default; });
    return !config.name.empty() && has_default && !reserved_used && !regex_error;
}

void ExtractCustomColumnsView::apply(AppCtx& ctx, ExtractReport& report) {
    const std::string key = set_key ? *set_key : Uuid::new_v4().to_string();
    auto& sets = ctx.config->custom_column_config;
    if (!sets) sets.emplace();
    (*sets)[key] = config;
    report.apply = config;
    report.close = true;
}

void ExtractCustomColumnsView::delete_set(AppCtx& ctx, ExtractReport& report) {
    auto& sets = ctx.config->custom_column_config;
    if (!sets) sets.emplace();
    if (set_key) sets->erase(*set_key);
    report.close = true;
}

const StyledText& ExtractCustomColumnsView::styled_regex(const std::string& text, bool dark, float wrap_width) {
    // NUL cannot occur in the box's text, so the parts of the key cannot run together.
    std::string key = text;
    key += '\0';
    key += highlighted_group;
    key += '\0';
    key += dark ? '1' : '0';
    key += '\0';
    key += std::to_string(wrap_width);
    if (auto it = layout_cache.find(key); it != layout_cache.end()) return it->second;

    const style::Palette& palette = style::palette(dark);
    const ImU32 plain = palette.regex_text;
    const ImU32 highlight = palette.regex_group_chosen;
    const ImU32 strong = palette.regex_group;
    StyledText job;
    job.text = text;
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    if (const Regex* re = capture_group_regex()) find_all(*re, text, groups);
    std::size_t pos = 0;
    for (const auto& [start, end] : groups) {
        if (start > pos) job.sections.push_back({pos, start, plain});
        ImU32 color = strong;
        if (const Regex* name_re = capture_group_name()) {
            const std::string_view match(text.data() + start, end - start);
            re2::StringPiece name[2];
            if (name_re->re().Match(re2::StringPiece(match.data(), match.size()), 0, match.size(),
                                    re2::RE2::UNANCHORED, name, 2) &&
                std::string_view(name[1].data(), name[1].size()) == highlighted_group)
                color = highlight;
        }
        job.sections.push_back({start, end, color});
        pos = end;
    }
    if (pos < text.size()) job.sections.push_back({pos, text.size(), plain});
    return layout_cache.emplace(std::move(key), std::move(job)).first->second;
}

// ImGui 1.86 cannot colour spans inside a text box. The box is drawn with
// transparent text (its hint, selection and scrolling stay ImGui's), and the
// coloured text and the caret are drawn over it at the box's own glyph
// positions. The box does not wrap lines, so neither does the overlay.
void ExtractCustomColumnsView::show_regex_box(AppCtx& /*ctx*/, ExtractReport& report, float width) {
    ImFont* mono = fonts::get(fonts::TextStyle::Monospace);
    if (mono) ImGui::PushFont(mono);
    const ImGuiStyle& st = ImGui::GetStyle();
    const float height = ImGui::GetTextLineHeight() * kRegexRows + st.FramePadding.y * 2.0f;
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImGuiID id = ImGui::GetID("##regex");
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    const bool edited = multiline_with_hint(
        "##regex",
        "Use named capture groups like to following to create columns: ^(?<date>.*)\\t(?<level>.*)\\t(?<msg>.*)$",
        &config.regex, ImVec2(width, height));
    ImGui::PopStyleColor();
    if (edited) report.regex_changed = true;

    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* w : parent->DC.ChildWindows) {
        if (w->ChildId == id) child = w;
    }
    if (child && child->Active && !config.regex.empty()) {
        const StyledText& job = styled_regex(config.regex, style::is_dark(), kNoWrap);
        ImGuiInputTextState* state = ImGui::GetActiveID() == id ? ImGui::GetInputTextState(id) : nullptr;
        const float scroll_x = state ? state->ScrollX : 0.0f;
        // Where the box draws its first glyph this frame.
        const ImVec2 origin(child->Pos.x + child->WindowPadding.x + st.FramePadding.x - child->Scroll.x - scroll_x,
                            child->Pos.y + child->WindowPadding.y + st.FramePadding.y - child->Scroll.y);
        ImFont* font = ImGui::GetFont();
        const float size = ImGui::GetFontSize();
        ImDrawList* dl = child->DrawList;
        dl->PushClipRect(child->InnerClipRect.Min, child->InnerClipRect.Max, false);
        const std::string& text = job.text;
        draw_styled(dl, font, size, origin, job, wrap_rows(font, size, text, FLT_MAX));
        // The caret, which ImGui draws in the (transparent) text colour.
        if (state) {
            const int cursor = std::clamp(state->Stb.cursor, 0, state->CurLenW);
            const std::size_t at = std::min<std::size_t>(
                static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(state->TextW.Data, state->TextW.Data + cursor)),
                text.size());
            const std::size_t nl = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
            const std::size_t ls = nl == std::string::npos ? 0 : nl + 1;
            const int caret_line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
            const float x = origin.x + font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data() + ls, text.data() + at).x;
            const float y = origin.y + static_cast<float>(caret_line) * size;
            style::draw_text_cursor(dl, {x, y}, size, *state);
        }
        dl->PopClipRect();
    } else if (child && child->Active && ImGui::GetActiveID() == id) {
        // An empty box still shows its caret.
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
            const ImVec2 o(child->Pos.x + child->WindowPadding.x + st.FramePadding.x,
                           child->Pos.y + child->WindowPadding.y + st.FramePadding.y - child->Scroll.y);
            style::draw_text_cursor(child->DrawList, o, ImGui::GetFontSize(), *state);
        }
    }
    if (mono) ImGui::PopFont();
}

// Not a field: the whole expression in the box's place, wrapped at its
// width, coloured as the box colours it; as tall as its rows (at least the
// box's four, scrolling past twelve). The copy button beside it copies it.
void ExtractCustomColumnsView::show_regex_text(float width) {
    ImFont* mono = util::live_font(fonts::get(fonts::TextStyle::Monospace));
    if (mono) ImGui::PushFont(mono);
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const StyledText& job = styled_regex(config.regex, style::is_dark(), kNoWrap);
    // The rows are laid out for the width left beside a scroll bar, so
    // they keep their breaks when one appears.
    const float text_width = std::max(size, width - pad.x * 2.0f - ImGui::GetStyle().ScrollbarSize);
    const Rows rows = wrap_rows(font, size, job.text, text_width);
    const int shown = std::clamp(static_cast<int>(rows.size()), kRegexRows, kMaxRegexRows);
    const float height = size * static_cast<float>(shown) + pad.y * 2.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild("##regex_text", ImVec2(width, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        draw_styled(ImGui::GetWindowDrawList(), font, size, origin, job, rows);
        ImGui::Dummy(ImVec2(text_width, size * static_cast<float>(rows.size())));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (mono) ImGui::PopFont();
}

void ExtractCustomColumnsView::show_regex_messages() {
    const auto message = [](const std::string& text) {
        ImGui::PushStyleColor(ImGuiCol_Text, style::extras().error_text);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    };
    if (regex_error) message("The regex does not compile: " + *regex_error);
    // Test data exists for new sets only.
    if (no_match && !set_key) message("The regex does not match the test data.");
    if (reserved_used) {
        const std::string label = "The columns " + join(reserved_columns, ", ") + " are reserved and cannot be used.";
        ImGui::TextUnformatted(label.c_str());
    }
}

std::optional<CustomColumnConfig> ExtractCustomColumnsView::show_window(AppCtx& ctx) {
    ExtractReport report;
    if (open) {
        if (!window_pos_) window_pos_ = util::get_wnd_center_pos(800.0f, 400.0f).pos;
        ImGui::SetNextWindowPos(*window_pos_, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(800.0f, 400.0f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSizeConstraints(ImVec2(800.0f, 400.0f), ImVec2(FLT_MAX, FLT_MAX));
        bool keep_open = true;
        if (ImGui::Begin(window_name_.c_str(), &keep_open)) show(ctx, report);
        ImGui::End();
        if (!keep_open) open = false;
    }
    request_focus = false;
    if (report.generate) generate();
    if (report.test_data_changed || report.regex_changed) recompile();
    if (report.close) open = false;
    return std::move(report.apply);
}

void ExtractCustomColumnsView::show(AppCtx& ctx, ExtractReport& report) {
    // Name.
    util::heading("Name");
    if (request_focus) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    util::input_text_with_hint("##custom_colset_name", "The name of the column set", &config.name);
    space();

    // Test data, new sets only.
    if (!set_key) {
        util::heading("Test data");
        const float h = ImGui::GetTextLineHeight() * 4.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
        if (multiline_with_hint("##test_data", "Text to test your regex", &test_data, ImVec2(-FLT_MIN, h)))
            report.test_data_changed = true;
        space();
    }

    // The expression and its buttons.
    util::heading("Regex");
    const float avail = ImGui::GetContentRegionAvail().x;
    // A stored set's expression is not edited (only its group names change,
    // through the columns); it is shown whole instead of in the box.
    if (set_key)
        show_regex_text(std::max(1.0f, avail - kRegexButtonsWidth));
    else
        show_regex_box(ctx, report, std::max(1.0f, avail - kRegexButtonsWidth));
    ImGui::SameLine();
    ImGui::BeginGroup();
    if (util::icon_button(util::icon(kCopy), "Copy to clipboard")) {
        ImGui::SetClipboardText(config.regex.c_str());
        ctx.toasts.info("Regex copied to clipboard");
    }
    ImGui::BeginDisabled(set_key.has_value());
    if (util::icon_button(util::icon(kGenerate), "Generate regex")) report.generate = true;
    ImGui::EndDisabled();
    ImGui::EndGroup();

    show_regex_messages();

    // The fallback column.
    space();
    util::heading("Columns");
    ImGui::TextUnformatted(
        "Select the column which will show the row content if the regex does not match (usually your log message "
        "column).");
    {
        const auto fallback = std::find_if(config.column_data.begin(), config.column_data.end(),
                                           [](const CustomColumnData& c) { return c.is_default; });
        const std::string preview = fallback == config.column_data.end() ? "No selection" : fallback->name;
        if (util::begin_combo("##fallback", preview.c_str())) {
            std::optional<Uuid> clicked;
            {
                // Pushed inside the combo's window, so it must end before EndCombo.
                const auto selection = style::set_selection_color();
                for (std::size_t i = 0; i < config.column_data.size(); ++i) {
                    const CustomColumnData& c = config.column_data[i];
                    if (!c.ty.is_custom()) continue;
                    ImGui::PushID(static_cast<int>(i));
                    if (text_selectable(c.name, c.is_default)) clicked = c.id;
                    ImGui::PopID();
                }
            }
            if (clicked) set_fallback(*clicked);
            ImGui::EndCombo();
        }
    }

    // The column list.
    space();
    ImGui::TextUnformatted(
        "Facets are attributes of your data that consist of a limited number of unique values, e.g. the log-level.");
    show_columns(ctx, report);

    // Apply, and Delete for a stored set.
    space();
    ImGui::BeginDisabled(!can_apply());
    if (util::button("Apply")) apply(ctx, report);
    ImGui::EndDisabled();
    if (set_key) {
        const float w = ImGui::CalcTextSize("Delete").x + ImGui::GetStyle().FramePadding.x * 2.0f;
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
        if (util::button("Delete")) delete_set(ctx, report);
    }
}

void ExtractCustomColumnsView::show_columns(AppCtx& ctx, ExtractReport& report) {
    ImGui::PushID("custom_col_dnd");
    std::optional<std::pair<std::size_t, std::size_t>> move;
    std::optional<std::pair<std::size_t, std::string>> rename;
    // A row's widgets take their ids from the column's identity, not its
    // place: a rename reorders the list while the name box is still active,
    // and ImGui's own buffer of that box must stay with its column. A repeated
    // id (a hand-edited settings file) adds its occurrence number.
    std::vector<Uuid> seen;
    for (std::size_t i = 0; i < config.column_data.size(); ++i) {
        CustomColumnData& col = config.column_data[i];
        if (hidden_columns.count(col.ty)) continue;
        const int repeat = static_cast<int>(std::count(seen.begin(), seen.end(), col.id));
        seen.push_back(col.id);
        ImGui::PushID(col.id.to_string().c_str());
        if (repeat) ImGui::PushID(repeat);
        ImGui::BeginGroup();

        // The handle.
        drag_list::handle("custom_col_dnd", i, col.name);
        // Where the column is available.
        ImGui::SameLine();
        const bool group = is_group_column(col);
        const bool reserved = col.ty.is_custom() && !group;
        util::icon_text(util::icon(reserved ? kNotInFiles : kEverywhere));
        util::hover_text(reserved ? "This column won't be available in log files"
                            : "This column will be available in all of your logs");
        // Facet and visibility.
        ImGui::SameLine();
        if (!col.facet) col.facet = false;
        util::checkbox("Facet", &*col.facet);
        ImGui::SameLine();
        util::checkbox("Visible", &col.visible);
        // The name.
        ImGui::SameLine();
        if (group) {
            ImGui::SetNextItemWidth(kNameBoxWidth);
            std::string name = col.name;
            NameReset reset;
            if (name_reset_ == col.id) reset.text = &col.name;
            const bool edited =
                util::input_text("##name", &name, ImGuiInputTextFlags_CallbackAlways, name_box_callback, &reset);
            if (reset.done) name_reset_.reset();
            if (ImGui::IsItemActive()) {
                highlighted_group = col.ty.name;
            } else if (ImGui::IsItemDeactivated()) {
                highlighted_group.clear();
                if (name_reset_ == col.id) name_reset_.reset();
            }
            if (edited && !reset.done) rename = {i, std::move(name)};
        } else {
            // The name of a built-in column cannot change: it is text, in
            // the box's place and on its text line, not a field.
            const ImVec2 slot = ImGui::GetCursorScreenPos();
            const ImVec2 pad = ImGui::GetStyle().FramePadding;
            const ImVec2 at(slot.x + pad.x, slot.y + pad.y);
            const ImVec2 end(slot.x + kNameBoxWidth - pad.x, at.y + ImGui::GetTextLineHeight());
            const char* n = col.name.c_str();
            ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, end, end.x, end.x, n, n + col.name.size(),
                                      nullptr);
            ImGui::Dummy(ImVec2(kNameBoxWidth, ImGui::GetFrameHeight()));
        }
        // The sample, cut to the row.
        ImGui::SameLine();
        const ImVec2 row = ImGui::GetCursorScreenPos();
        const ImVec2 at(row.x, row.y + ImGui::GetStyle().FramePadding.y);  // on the row's text line
        const float w = std::max(0.0f, ImGui::GetContentRegionAvail().x);
        const float h = ImGui::GetTextLineHeight();
        const char* s = col.sample.c_str();
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, ImVec2(at.x + w, at.y + h), at.x + w, at.x + w, s,
                                  s + col.sample.size(), nullptr);
        ImGui::Dummy(ImVec2(w, ImGui::GetFrameHeight()));

        ImGui::EndGroup();
        if (auto from = drag_list::drop_target("custom_col_dnd")) move = {*from, i};
        if (repeat) ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::PopID();
    // Acted upon after the loop, so the rows of this frame stay in step with the list.
    if (rename) {
        const Uuid id = config.column_data[rename->first].id;
        if (!rename_column(ctx, rename->first, rename->second, report))
            name_reset_ = id;
    }
    if (move) drag_list::move(config.column_data, move->first, move->second);
}
