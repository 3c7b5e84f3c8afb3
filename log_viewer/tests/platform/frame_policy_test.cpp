// When frames are drawn: repaint requests, input and what ImGui still
// changes after it, the spinner's rate, pacing of background frames. Frames
// are counted by the shell's own policy on a clock the test moves.
#include <utility>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "platform/frame_policy.h"
#include "platform/spinner.h"
#include "ui_support/frame_loop.h"
#include "ui_support/headless.h"

using namespace std::chrono_literals;

namespace {

class FramePolicyTest : public ::testing::Test {
protected:
    // A window with a button that opens a popup, a list that scrolls, and
    // optionally a spinner (drawn where `spinner_y` says, or not at all).
    void scene(platform::Frame& f) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (ImGui::Button("Open") || std::exchange(open_now, false)) ImGui::OpenPopup("menu");
        if (ImGui::BeginPopup("menu")) {
            if (ImGui::MenuItem("Entry")) entry_chosen = true;  // acts on the release
            ImGui::EndPopup();
        }
        ImGui::BeginChild("list", {200, 150}, true);
        for (int i = 0; i < 100; ++i) ImGui::Text("row %d", i);
        list_scroll = ImGui::GetScrollY();
        ImGui::EndChild();
        if (spinner_y) {
            ImGui::SetCursorPos({300, *spinner_y});
            spinner::show(16);
        }
        if (changing) ImGui::Text("frame %d", ImGui::GetFrameCount());
        ImGui::End();
        // As the app asks for a turning spinner's frames.
        if (auto after = spinner::next_frame_after()) f.request_repaint_after(*after);
    }

    // The popup was on screen in the last frame drawn.
    static bool popup_shown() {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        for (const ImGuiPopupData& p : g.OpenPopupStack)
            if (p.Window && p.Window->Active && !p.Window->Hidden) return true;
        return false;
    }
    void click(ImVec2 at) {
        loop.input([&](ImGuiIO& io) { io.MousePos = at; });
        loop.run_for(100ms);
        loop.input([](ImGuiIO& io) { io.MouseDown[0] = true; });
        loop.run_for(100ms);
        loop.input([](ImGuiIO& io) { io.MouseDown[0] = false; });
    }

    HeadlessImGui ui{{800, 600}};
    std::optional<float> spinner_y;
    bool changing = false;
    bool open_now = false;  // a reply that opens the popup without input
    bool entry_chosen = false;
    float list_scroll = 0;
    FrameLoop loop{ui, [this](platform::Frame& f) { scene(f); }};
};

TEST_F(FramePolicyTest, AnIdleWindowDrawsNothingAndARepaintRequestDrawsOneFrame) {
    loop.settle();
    EXPECT_EQ(loop.run_for(5s), 0);

    // Requests while the frame is pending are that one frame.
    loop.request_repaint();
    loop.request_repaint();
    loop.request_repaint();
    EXPECT_EQ(loop.run_for(1s), 1);
}

TEST_F(FramePolicyTest, AWindowThatARepaintOpensShowsInTheFollowingFrame) {
    loop.settle();
    open_now = true;
    loop.request_repaint();
    // Opened hidden while it measures itself, shown in the next frame.
    EXPECT_EQ(loop.run_for(1s), 2);
    EXPECT_TRUE(popup_shown());
}

TEST_F(FramePolicyTest, RepaintRequestsMergeToAtMost60FramesASecondAndFewerForCostlyFrames) {
    struct Case {
        std::chrono::milliseconds cost;
        int min_frames, max_frames;
    };
    // Free frames run at the display's rate; frames that take 20 ms come at
    // most every 100 ms (drawing keeps to a fifth of the time).
    for (const Case c : {Case{0ms, 55, 60}, Case{20ms, 8, 10}}) {
        loop.frame_cost = c.cost;
        loop.settle();
        // A worker asking after every batch, once a millisecond.
        const int frames = loop.run_for(1s, [&] { loop.request_repaint(); });
        EXPECT_GE(frames, c.min_frames) << c.cost.count();
        EXPECT_LE(frames, c.max_frames) << c.cost.count();
    }
}

TEST_F(FramePolicyTest, InputDrawsOnlyWhileTheDrawingStillChanges) {
    loop.settle();

    // The pointer moves where nothing reacts: the one frame for the input.
    loop.input([](ImGuiIO& io) { io.MousePos = {350, 250}; });
    EXPECT_EQ(loop.run_for(1s), 1);

    // A wheel step over the list: the scrolled frame and the one that shows
    // nothing changes any more.
    loop.input([](ImGuiIO& io) { io.MousePos = {100, 100}; });
    loop.settle();
    loop.input([](ImGuiIO& io) { io.MouseWheel = -1; });
    EXPECT_EQ(loop.run_for(1s), 2);
    EXPECT_GT(list_scroll, 0);

    // A click opens the popup, which shows in its second frame; the frames
    // stop once it is on screen.
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    click({pad.x + 10, pad.y + 8});
    const int opening = loop.settle();
    EXPECT_LE(opening, 4);
    ASSERT_TRUE(popup_shown());

    // A click whose press and release come between two frames chooses the
    // entry: the release acts in the frame after the press.
    ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    loop.input([&](ImGuiIO& io) { io.MousePos = {popup->Pos.x + 20, popup->Pos.y + 12}; });
    loop.settle();
    loop.quick_click();
    loop.settle();
    EXPECT_TRUE(entry_chosen);
    EXPECT_FALSE(popup_shown());

    // Opened again; pressing beside it closes it at the end of the press's
    // frame: the next frame shows that, before any release.
    click({pad.x + 10, pad.y + 8});
    loop.settle();
    ASSERT_TRUE(popup_shown());
    loop.input([](ImGuiIO& io) { io.MousePos = {350, 250}; });
    loop.settle();
    loop.input([](ImGuiIO& io) { io.MouseDown[0] = true; });
    loop.settle();
    EXPECT_FALSE(popup_shown());
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
    loop.input([](ImGuiIO& io) { io.MouseDown[0] = false; });
}

TEST_F(FramePolicyTest, ADrawingThatKeepsChangingGetsABoundedRunOfFrames) {
    loop.settle();
    changing = true;
    loop.input([](ImGuiIO& io) { io.MousePos = {350, 250}; });
    EXPECT_EQ(loop.run_for(2s), 1 + platform::kMaxFollowFrames);
}

TEST_F(FramePolicyTest, TheSpinnerTurnsAtMost30FramesASecondAndOnlyWhenOnScreen) {
    struct Case {
        std::optional<float> y;
        int min_frames, max_frames;
    };
    // On screen; below the window's bottom (clipped); not drawn.
    for (const Case c : {Case{250.0f, 28, 30}, Case{900.0f, 0, 0}, Case{std::nullopt, 0, 0}}) {
        spinner_y = c.y;
        loop.request_repaint();
        loop.run_for(1s);
        const int frames = loop.run_for(1s);
        EXPECT_GE(frames, c.min_frames) << c.y.value_or(-1);
        EXPECT_LE(frames, c.max_frames) << c.y.value_or(-1);
    }
}

// A tab that waits long for its first line: after its first two seconds
// the spinner turns at 10 frames a second.
TEST_F(FramePolicyTest, TheSpinnerTurnsAtTenFramesASecondOnceItHasTurnedTwoSeconds) {
    spinner_y = 250.0f;
    loop.request_repaint();
    const int first = loop.run_for(2s);
    EXPECT_GE(first, 56);
    const int later = loop.run_for(3s);
    EXPECT_GE(later, 28);
    EXPECT_LE(later, 31);
}

// The picture is the draw data alone: a frame that only changes ImGui's
// state (a button held away from any widget) has the picture of the one
// before, one that draws another text another.
TEST_F(FramePolicyTest, ThePictureIsTheDrawingAlone) {
    loop.input([](ImGuiIO& io) { io.MousePos = {700, 500}; });
    loop.settle();
    ui.frame([&] {
        platform::Frame f;
        scene(f);
    });
    const platform::FrameLook before = platform::look_of_rendered_frame();
    ui.frame([&] {
        platform::Frame f;
        scene(f);
    });
    const platform::FrameLook same = platform::look_of_rendered_frame();
    EXPECT_EQ(before.picture, same.picture);
    EXPECT_EQ(before.fingerprint, same.fingerprint);
    // Pressing the mouse away from any widget changes ImGui's state, not the drawing.
    ui.io().MouseDown[0] = true;
    ui.frame([&] {
        platform::Frame f;
        scene(f);
    });
    const platform::FrameLook pressed = platform::look_of_rendered_frame();
    ui.io().MouseDown[0] = false;
    EXPECT_EQ(before.picture, pressed.picture);
    EXPECT_NE(before.fingerprint, pressed.fingerprint);
    changing = true;  // a text that tells the frame's number
    ui.frame([&] {
        platform::Frame f;
        scene(f);
    });
    EXPECT_NE(before.picture, platform::look_of_rendered_frame().picture);
}

}  // namespace
