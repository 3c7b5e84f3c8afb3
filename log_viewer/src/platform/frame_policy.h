#pragma once
// When the window draws its next frame.
//
// A frame is drawn when input arrived, when a repaint was requested (from
// any thread, through the shell) and when the app asked for one at a time
// (an animation, a turning spinner, a toast); requests that come while a
// frame is pending are one frame. At most 60 frames a second
// (kMinFrameInterval apart), where the swap does not wait for the display;
// where it waits, the display's refresh bounds them as well.
//
// After input, ImGui may need more frames before it shows what the input
// did (a popup appears in its second frame, a menu closes in the frame after
// the click). Those follow only while a frame draws something other than the
// one before it, at most kMaxFollowFrames in a row. A frame for a repaint
// request is followed only when a window that appeared in it is still
// hidden (it shows in the next frame).
//
// Repaint requests show background progress (lines arriving, a reply):
// frames for them keep drawing to a fifth of the UI thread's time. After
// such a frame the next one for a request waits kBackgroundPacing times as
// long as the frame took, at most kMaxBackgroundGap. A fast renderer draws
// them at the full rate; a software renderer, whose frames cost tens of
// milliseconds, fewer, and leaves the cores to the work it shows.
#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

using FrameClock = std::chrono::steady_clock;

inline constexpr FrameClock::duration kMinFrameInterval = std::chrono::microseconds(16'667);
inline constexpr int kMaxFollowFrames = 8;
inline constexpr int kBackgroundPacing = 5;
inline constexpr FrameClock::duration kMaxBackgroundGap = std::chrono::milliseconds(250);

// What a drawn frame showed, as far as the next frame can differ from it.
struct FrameLook {
    // Of the draw data and the ImGui state that shapes the next frame
    // (popups, active and hovered items, the mouse cursor, buttons and keys).
    std::uint64_t fingerprint = 0;
    // Of the draw data alone (vertices, indices, commands, textures, the
    // display): two frames with the same one draw the same pixels.
    std::uint64_t picture = 0;
    // A window appeared hidden this frame and shows only in the next.
    bool unsettled = false;
};

// The look of the frame ImGui has just rendered (call after ImGui::Render).
FrameLook look_of_rendered_frame();

class FramePolicy {
public:
    using time_point = FrameClock::time_point;

    // The first frame is due at once and counts as input.
    FramePolicy();

    // Input arrived (mouse, keys, window events).
    void input(time_point now);
    // A repaint was requested.
    void repaint(time_point now);

    // When the next frame is due; none when nothing asks for one.
    std::optional<time_point> due() const;
    bool is_due(time_point now) const;

    // A frame starts at `now`; everything that asked for it is taken.
    void begin_frame(time_point now);
    // The frame has been drawn at `now`: what it showed and when the app
    // wants its next frame (`repaint_after`, from `now`).
    void end_frame(time_point now, const FrameLook& look, std::optional<std::chrono::milliseconds> repaint_after);

    // Frames begun so far.
    std::uint64_t frames() const { return frames_; }

private:
    static constexpr time_point kNever = time_point::max();

    time_point wanted_ = kNever;  // the earliest time a frame was asked for
    time_point last_begin_ = time_point::min();
    time_point paced_until_ = time_point::min();  // no frame for a repaint request before
    bool background_ = false;                     // the frame neither input nor its followers asked for
    bool input_pending_ = true;
    bool follow_wanted_ = false;  // the last frame asked for the next one
    bool settling_ = false;       // frames that follow an input
    int follow_run_ = 0;          // frames in a row drawn because the one before asked
    std::optional<std::uint64_t> last_fingerprint_;
    std::uint64_t frames_ = 0;
};

}  // namespace platform
