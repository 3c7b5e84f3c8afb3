#include "platform/frame_policy.h"

#include <algorithm>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

namespace platform {

namespace {

// A fast 64-bit hash of byte runs, four lanes wide so that the multiplies do
// not wait for each other; the vertices of a full frame take a fraction of a
// millisecond.
class Hasher {
public:
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size >= 32) {
            std::uint64_t w[4];
            std::memcpy(w, p, sizeof w);
            for (int i = 0; i < 4; ++i) lane_[i] = mix(lane_[i] ^ w[i]);
            p += 32;
            size -= 32;
        }
        while (size >= 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, 8);
            lane_[0] = mix(lane_[0] ^ w);
            p += 8;
            size -= 8;
        }
        std::uint64_t tail = size;
        for (std::size_t i = 0; i < size; ++i) tail = (tail << 8) | p[i];
        lane_[1] = mix(lane_[1] ^ tail);
    }
    template <typename T>
    void value(const T& v) {
        add(&v, sizeof v);
    }
    std::uint64_t digest() const {
        std::uint64_t h = 0;
        for (std::uint64_t l : lane_) h = mix(h ^ l);
        return h;
    }

private:
    static std::uint64_t mix(std::uint64_t x) {
        x *= 0x9E3779B97F4A7C15ull;
        return x ^ (x >> 31);
    }
    std::uint64_t lane_[4] = {1, 2, 3, 4};
};

}  // namespace

FrameLook look_of_rendered_frame() {
    FrameLook look;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return look;
    const ImGuiContext& g = *ctx;
    Hasher h;
    if (const ImDrawData* dd = ImGui::GetDrawData(); dd && dd->Valid) {
        h.value(dd->DisplayPos);
        h.value(dd->DisplaySize);
        h.value(dd->FramebufferScale);
        for (int l = 0; l < dd->CmdListsCount; ++l) {
            const ImDrawList* list = dd->CmdLists[l];
            h.add(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
            h.add(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                h.value(cmd.ClipRect);
                h.value(cmd.TextureId);
                h.value(cmd.VtxOffset);
                h.value(cmd.IdxOffset);
                h.value(cmd.ElemCount);
            }
        }
    }
    look.picture = h.digest();
    // What the next frame acts on without it being drawn yet: a popup
    // closed at the end of this frame, an item that became active or
    // hovered, the cursor shape the backend sets in the next frame, and the
    // buttons and keys as this frame saw them (a click pressed and released
    // between two frames is seen pressed here; its release, which is when a
    // menu entry acts, only in the next frame).
    for (const ImGuiPopupData& popup : g.OpenPopupStack) h.value(popup.PopupId);
    h.value(g.OpenPopupStack.Size);
    h.value(g.HoveredId);
    h.value(g.ActiveId);
    h.value(g.NavId);
    h.value(g.NavWindow);
    h.value(g.MovingWindow);
    h.value(g.DragDropActive);
    h.value(g.MouseCursor);
    h.value(g.IO.WantTextInput);
    h.value(g.IO.MouseDown);
    h.value(g.IO.KeysDown);
    h.value(g.IO.KeyMods);
    look.fingerprint = h.digest();

    // A window that appeared hidden (a popup, a tooltip, an auto-sized
    // window measuring its content) shows in the next frame.
    look.unsettled = std::any_of(g.Windows.begin(), g.Windows.end(), [](const ImGuiWindow* w) {
        return w->Active && w->Appearing && w->Hidden;
    });
    return look;
}

FramePolicy::FramePolicy() : wanted_(time_point::min()) {}

void FramePolicy::input(time_point now) {
    input_pending_ = true;
    wanted_ = std::min(wanted_, now);
}

void FramePolicy::repaint(time_point now) { wanted_ = std::min(wanted_, std::max(now, paced_until_)); }

std::optional<FramePolicy::time_point> FramePolicy::due() const {
    if (wanted_ == kNever) return std::nullopt;
    return std::max(wanted_, last_begin_ + kMinFrameInterval);
}

bool FramePolicy::is_due(time_point now) const {
    const auto at = due();
    return at && *at <= now;
}

void FramePolicy::begin_frame(time_point now) {
    ++frames_;
    last_begin_ = now;
    wanted_ = kNever;
    background_ = false;
    if (input_pending_) {
        settling_ = true;
        follow_run_ = 0;
    } else if (follow_wanted_) {
        ++follow_run_;
    } else {
        // Asked for by a repaint or by the app's timer alone.
        settling_ = false;
        follow_run_ = 0;
        background_ = true;
    }
    input_pending_ = false;
    follow_wanted_ = false;
}

void FramePolicy::end_frame(time_point now, const FrameLook& look,
                            std::optional<std::chrono::milliseconds> repaint_after) {
    if (background_) {
        const auto took = now - last_begin_;
        paced_until_ = last_begin_ + std::min(kMaxBackgroundGap, took * kBackgroundPacing);
    }
    const bool changed = !last_fingerprint_ || *last_fingerprint_ != look.fingerprint;
    last_fingerprint_ = look.fingerprint;
    if (settling_ && !changed) settling_ = false;
    if ((settling_ || look.unsettled) && follow_run_ < kMaxFollowFrames) {
        follow_wanted_ = true;
        wanted_ = std::min(wanted_, now);
    } else {
        settling_ = false;
    }
    if (repaint_after) wanted_ = std::min(wanted_, now + *repaint_after);
}

}  // namespace platform
