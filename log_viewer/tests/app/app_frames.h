#pragma once
// The application object in headless frames, as the window shell drives it:
// a fixture with a storage in a fresh folder and helpers that reach the menu
// bar and its entries by pointing at them.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "base/storage.h"
#include "support/temp_dir.h"
#include "ui_support/headless.h"

namespace app_test {

namespace fs = std::filesystem;

class AppFrames : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Storage::open(dir_ / kStorageFileName);
        ASSERT_TRUE(opened);
        storage_.emplace(std::move(opened.value()));
    }
    void TearDown() override {
        app.reset();
    }

    void start(bool sidebar_available = false, std::vector<std::string> args = {},
               std::function<void()> request_repaint = [] {}) {
        Zoret::Deps deps;
        deps.request_repaint = std::move(request_repaint);
        deps.storage = &*storage_;
        deps.kube_svc = KubeSvc::create();
        deps.kube_svc->set_update_service(update_service, std::nullopt);
        deps.sidebar_available = sidebar_available;
        deps.args = std::move(args);
        app = Zoret::create(ui.io(), std::move(deps));
        upload();
    }

    void upload() {
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ui.io().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }

    // One frame as the shell runs it; returns what the app asked of the shell.
    platform::Frame run(platform::Frame f = {}) {
        if (app->prepare_frame(ui.io())) upload();
        ui.frame([&] { app->update(f); });
        return f;
    }
    platform::Frame press(SDL_Keycode key, std::uint16_t mods = KMOD_LCTRL) {
        platform::Frame f;
        f.keys.push_back({key, mods});
        return run(std::move(f));
    }

    // Everything the app draws in one frame, as text.
    std::string drawn_text() {
        std::string text;
        if (app->prepare_frame(ui.io())) upload();
        platform::Frame f;
        ui.frame([&] {
            ImGui::LogToClipboard();
            app->update(f);
            ImGui::LogFinish();
            text = ImGui::GetClipboardText();
        });
        return text;
    }

    // Moves the pointer over `rect` until the item `id` is hovered; false
    // when it is not found there.
    bool hover(ImGuiID id, ImRect rect, bool vertical) {
        for (float t = 2; t < (vertical ? rect.GetHeight() : rect.GetWidth()); t += 2) {
            ui.move_mouse(vertical ? ImVec2(rect.Min.x + 12, rect.Min.y + t) : ImVec2(rect.Min.x + t, rect.GetCenter().y));
            run();
            if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return true;
        }
        return false;
    }
    void click_here() {
        ui.mouse_down();
        run();
        ui.mouse_up();
        last = run();
    }
    // Opens a menu of the menu bar.
    bool open_menu(const char* label) {
        // A click on the empty central area closes any open menu first.
        ui.move_mouse({800, 400});
        click_here();
        ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
        if (!bar) return false;
        ImGuiID id = ImHashStr(label, 0, ImHashStr("##menubar", 0, bar->ID));
        if (!hover(id, bar->Rect(), false)) return false;
        click_here();
        return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
    }
    // Hovers an entry of the innermost open menu; with `click`, clicks it.
    bool menu_entry(const char* label, bool click = true) {
        auto& stack = ImGui::GetCurrentContext()->OpenPopupStack;
        if (stack.Size == 0 || !stack.back().Window) return false;
        ImGuiWindow* popup = stack.back().Window;
        if (!hover(ImHashStr(label, 0, popup->ID), popup->Rect(), true)) return false;
        if (click) click_here();
        return true;
    }

    std::vector<std::string> drain(Subscription& sub) {
        std::vector<std::string> out;
        while (auto m = sub.poll()) out.push_back(m->debug_string());
        return out;
    }

    // The update check must not leave the machine: nothing listens here.
    std::string update_service = "http://127.0.0.1:9";
    HeadlessImGui ui;
    std::unique_ptr<Zoret> app;
    platform::Frame last;
    testsupport::TempDir tmp_;
    const fs::path dir_ = tmp_.path();
    std::optional<Storage> storage_;
};

}  // namespace app_test
