#pragma once
// Helpers for the headless tests of the small windows: finding widgets by
// sweeping the pointer, and a fake browser opener on PATH.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/temp_dir.h"
#include "ui_support/headless.h"

namespace windows_test {

// Whether the window was begun in the last frame.
inline bool drawn(const char* window) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    return w && w->Active;
}

// Id of a widget in `window` reached through `path` (labels and PushID texts).
inline ImGuiID item_id(const char* window, std::initializer_list<const char*> path) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return 0;
    ImGuiID id = w->ID;
    for (const char* p : path) id = ImHashStr(p, 0, id);
    return id;
}

// Sweeps the pointer over the window (title bar included) and returns the
// centre of every widget that reacted to hovering, by id.
inline std::map<ImGuiID, ImVec2> scan(HeadlessImGui& ui, const char* window, const std::function<void()>& draw,
                                      float step = 3.0f) {
    ui.frames(2, draw);  // windows that grow to their content need a frame
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    std::map<ImGuiID, std::pair<ImVec2, ImVec2>> boxes;
    if (!w) return {};
    const ImVec2 pos = w->Pos, size = w->Size;
    for (float y = pos.y + 1; y < pos.y + size.y; y += step) {
        for (float x = pos.x + 1; x < pos.x + size.x; x += step) {
            ui.move_mouse({x, y});
            ui.frame(draw);
            const ImGuiID id = GImGui->HoveredId;
            if (!id) continue;
            auto [it, fresh] = boxes.try_emplace(id, ImVec2(x, y), ImVec2(x, y));
            if (!fresh) {
                it->second.first = ImMin(it->second.first, ImVec2(x, y));
                it->second.second = ImMax(it->second.second, ImVec2(x, y));
            }
        }
    }
    ui.move_mouse({-1000, -1000});
    ui.frame(draw);
    std::map<ImGuiID, ImVec2> centres;
    for (auto& [id, box] : boxes)
        centres[id] = ImVec2((box.first.x + box.second.x) / 2, (box.first.y + box.second.y) / 2);
    return centres;
}

// A widget the pointer met along a line: its id and the stretch of the line
// over which it reacted.
struct Hit {
    ImGuiID id = 0;
    ImVec2 first, last;
    ImVec2 centre() const { return {(first.x + last.x) / 2, (first.y + last.y) / 2}; }
    float length() const { return std::max(last.x - first.x, last.y - first.y); }
};

// Moves the pointer from `from` to `to` in steps, running one frame with
// `run_frame` at each, and returns the widgets that reacted, in the order met
// (one entry per uninterrupted stretch). The pointer stays at the end.
inline std::vector<Hit> sweep(HeadlessImGui& ui, ImVec2 from, ImVec2 to, const std::function<void()>& run_frame,
                              float step = 2.0f) {
    std::vector<Hit> hits;
    const float len = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
    for (float d = 0; d <= len; d += step) {
        const float t = len > 0 ? d / len : 0;
        const ImVec2 p{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
        ui.move_mouse(p);
        run_frame();
        const ImGuiID id = GImGui->HoveredId;
        if (!id) continue;
        if (hits.empty() || hits.back().id != id)
            hits.push_back({id, p, p});
        else
            hits.back().last = p;
    }
    return hits;
}

// Clicks the widget `path` of `window`; false when it is not on screen.
inline bool click(HeadlessImGui& ui, const char* window, std::initializer_list<const char*> path,
                  const std::function<void()>& draw) {
    ui.frame(draw);
    const ImGuiID id = item_id(window, path);
    const auto items = scan(ui, window, draw);
    auto it = items.find(id);
    if (it == items.end()) return false;
    ui.click(it->second, draw);
    ui.move_mouse({-1000, -1000});
    ui.frame(draw);
    return true;
}

// A fake `xdg-open` in a fresh directory put first on PATH for the fixture's
// lifetime. It writes its argument count, a newline and its arguments, each
// ended by a NUL byte, to `out`.
class FakeOpener {
public:
    FakeOpener() {
        out_ = dir_ / "args";
        const auto script = dir_ / "xdg-open";
        {
            std::ofstream f(script);
            f << "#!/bin/sh\n"
              << "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" << out_.string()
              << ".tmp'\n"
              << "mv '" << out_.string() << ".tmp' '" << out_.string() << "'\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* old = std::getenv("PATH");
        old_path_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("PATH", (dir_.string() + ":" + old_path_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~FakeOpener() {
        if (old_path_)
            ::setenv("PATH", old_path_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    // The arguments the opener received, once it has run (waits up to 10 s).
    std::optional<std::vector<std::string>> wait_args() const {
        for (int i = 0; i < 1000 && !std::filesystem::exists(out_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream f(out_, std::ios::binary);
        if (!f) return std::nullopt;
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string all = ss.str();
        const auto nl = all.find('\n');
        if (nl == std::string::npos) return std::nullopt;
        std::vector<std::string> args;
        std::string rest = all.substr(nl + 1);
        for (std::size_t start = 0, end; (end = rest.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(rest.substr(start, end - start));
        if (std::to_string(args.size()) != all.substr(0, nl)) return std::nullopt;
        return args;
    }
    bool ran() const { return std::filesystem::exists(out_); }
    void reset() const {
        std::error_code ec;
        std::filesystem::remove(out_, ec);
    }

private:
    testsupport::TempDir tmp_;
    const std::filesystem::path dir_ = tmp_.path();
    std::filesystem::path out_;
    std::optional<std::string> old_path_;
};

}  // namespace windows_test
