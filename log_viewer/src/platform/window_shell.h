#pragma once
// The window shell: one SDL2 window drawn with OpenGL 3 and Dear ImGui.
//
// It runs the event loop, sleeps in the event wait while nothing changes (an
// idle window uses no CPU), and draws frames as platform/frame_policy.h says:
// for input, for request_repaint() from any thread and for repaints the app
// asked for after a delay (toast expiry, animations), at most 60 a second.
// It hands the app the files dropped and the keys pressed in the
// frame, owns the key-value storage in the data directory (saved every 30
// seconds and once at exit), and pumps GTK events every frame so a native
// file dialog works. The clipboard is ImGui's, served by SDL.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <SDL.h>

#include "base/result.h"

class Storage;
struct ImGuiIO;

namespace platform {

// An 8-bit RGBA image.
struct Icon {
    std::vector<unsigned char> rgba;
    int width = 0;
    int height = 0;
};

// Decodes a PNG (or any format stb_image reads) into 8-bit RGBA.
Result<Icon> decode_icon(std::span<const unsigned char> png);

struct WindowOptions {
    int width = 1600;
    int height = 800;
    std::optional<Icon> icon;
};

// Asks the shell for a new frame; callable from any thread, also after the
// window has closed (it then does nothing). Requests until that frame
// begins are one frame.
class Repainter {
public:
    Repainter() = default;
    void request_repaint() const;
    explicit operator bool() const { return state_ != nullptr; }

    struct State;
    explicit Repainter(std::shared_ptr<State> s) : state_(std::move(s)) {}

private:
    std::shared_ptr<State> state_;
};

// A key press of this frame, from SDL's key events, so a press and release
// within one frame is not lost. A held key repeats: shortcuts take first
// presses only, scrolling keys also the repeats.
struct KeyPress {
    SDL_Keycode key = SDLK_UNKNOWN;
    std::uint16_t mods = KMOD_NONE;
    bool repeat = false;
};

// A shortcut: Ctrl (the platform's Command key on Linux) with a key.
struct Shortcut {
    SDL_Keycode key = SDLK_UNKNOWN;
    bool shift = false;
    // The text shown beside a menu entry, e.g. "Ctrl+1".
    std::string label() const;
};

// What the app gets each frame.
class Frame {
public:
    // A dropped item: the path when it is valid UTF-8 text, else nothing.
    std::vector<std::optional<std::string>> dropped_files;
    std::vector<KeyPress> keys;

    // Takes the first press of `shortcut` out of `keys` (exact modifiers:
    // Ctrl, with or without Shift as the shortcut says; Alt and GUI not held;
    // repeats do not count).
    bool consume_shortcut(const Shortcut& shortcut);
    // Same, true for a press of any of the keys (e.g. Plus, Equals, keypad Plus).
    bool consume_any(std::initializer_list<SDL_Keycode> keys_, bool shift_allowed);

    // Closes the window after this frame (the final save follows).
    void close() { close_requested = true; }
    bool close_requested = false;
    // Draw another frame after `delay` even without input.
    void request_repaint_after(std::chrono::milliseconds delay);
    std::optional<std::chrono::milliseconds> repaint_after;
};

// The application driven by the shell.
class App {
public:
    virtual ~App() = default;
    // Called once per frame between ImGui::NewFrame and ImGui::Render.
    virtual void update(Frame& frame) = 0;
    // Called every 30 seconds and once at exit, before the storage is flushed.
    virtual void save(Storage& storage) = 0;
    // Between frames: applies pending changes of the look (theme, zoom).
    // True when the font atlas was rebuilt and must be uploaded again.
    virtual bool prepare_frame(ImGuiIO& /*io*/) { return false; }
    // Pixels per point: the whole interface is drawn this much larger.
    virtual float zoom() const { return 1.0f; }
};

struct CreationContext {
    ImGuiIO& io;
    Storage* storage;  // null when the data directory is unknown
    Repainter repainter;
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// Opens the window titled `app_name`, creates the app, runs until the window
// closes, saves and returns. The storage file is kStorageFileName in
// `data_dir`. Fails when no real display (X11 or Wayland) can be opened or
// when SDL, OpenGL or ImGui cannot start; the message says why.
Result<void> run(const std::string& app_name, const WindowOptions& options,
                 const std::optional<std::filesystem::path>& data_dir, const AppCreator& creator);

// Interval of the automatic save.
inline constexpr std::chrono::seconds kAutoSaveInterval{30};

}  // namespace platform
