#include "platform/window_shell.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include <SDL_opengl.h>
#include <backends/imgui_impl_sdl.h>
#include <gtk/gtk.h>
#include <imgui.h>
#include <stb/stb_image.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "base/storage.h"
#include "base/utf8.h"
#include "platform/frame_policy.h"
#include "platform/gl_renderer.h"

namespace platform {

struct Repainter::State {
    std::atomic<bool> requested{false};
    std::atomic<bool> alive{true};
    Uint32 wake_event = 0;
};

void Repainter::request_repaint() const {
    if (!state_ || !state_->alive.load()) return;
    // Only the first request until the next frame posts a wake-up event.
    if (state_->requested.exchange(true)) return;
    SDL_Event e{};
    e.type = state_->wake_event;
    SDL_PushEvent(&e);
}

Result<Icon> decode_icon(std::span<const unsigned char> png) {
    int w = 0, h = 0, channels = 0;
    unsigned char* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!px) {
        const char* why = stbi_failure_reason();
        return make_error(why ? why : "cannot decode image");
    }
    Icon icon{std::vector<unsigned char>(px, px + static_cast<std::size_t>(w) * h * 4), w, h};
    stbi_image_free(px);
    return icon;
}

std::string Shortcut::label() const {
    std::string out = shift ? "Ctrl+Shift+" : "Ctrl+";
    switch (key) {
        case SDLK_PLUS: return out + "Plus";
        case SDLK_MINUS: return out + "Minus";
        default: break;
    }
    const char* name = SDL_GetKeyName(key);
    return out + (name && *name ? name : "?");
}

namespace {

bool ctrl_only(std::uint16_t mods, bool shift_allowed, bool shift_required) {
    if (!(mods & KMOD_CTRL)) return false;
    if (mods & (KMOD_ALT | KMOD_GUI)) return false;
    bool shift = (mods & KMOD_SHIFT) != 0;
    if (shift_required) return shift;
    return shift_allowed || !shift;
}

}  // namespace

bool Frame::consume_shortcut(const Shortcut& s) {
    auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyPress& k) {
        return !k.repeat && k.key == s.key && ctrl_only(k.mods, false, s.shift);
    });
    if (it == keys.end()) return false;
    keys.erase(it);
    return true;
}

bool Frame::consume_any(std::initializer_list<SDL_Keycode> wanted, bool shift_allowed) {
    auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyPress& k) {
        return !k.repeat && std::find(wanted.begin(), wanted.end(), k.key) != wanted.end() &&
               ctrl_only(k.mods, shift_allowed, false);
    });
    if (it == keys.end()) return false;
    keys.erase(it);
    return true;
}

void Frame::request_repaint_after(std::chrono::milliseconds delay) {
    if (!repaint_after || delay < *repaint_after) repaint_after = delay;
}

namespace {

// Everything the shell creates, torn down in reverse order.
struct Session {
    bool gtk = false;
    bool sdl = false;
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* imgui = nullptr;
    bool sdl_backend = false;
    std::unique_ptr<GlRenderer> renderer;

    ~Session() {
        renderer.reset();
        if (sdl_backend) ImGui_ImplSDL2_Shutdown();
        if (imgui) ImGui::DestroyContext(imgui);
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        if (sdl) SDL_Quit();
    }
};

std::string sdl_error(std::string_view what) { return std::string(what) + ": " + SDL_GetError(); }

void pump_gtk(bool gtk) {
    if (!gtk) return;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Whether a GTK window (a file dialog) is on screen. Its input arrives on
// GTK's own display connection, which the SDL wait does not watch, so while
// one is shown frames keep coming to run GTK and to see the dialog end.
bool gtk_window_shown(bool gtk) {
    if (!gtk) return false;
    GList* windows = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* w = windows; w && !shown; w = w->next) shown = gtk_widget_get_visible(GTK_WIDGET(w->data));
    g_list_free(windows);
    return shown;
}

void save(App& app, Storage* storage) {
    if (!storage) return;
    app.save(*storage);
    if (auto r = storage->flush(); !r)
        PLOG_ERROR(log_target::WINDOW_SHELL, "Failed to write the storage file {}: {}", storage->path().string(),
                   r.error().message);
}

// The whole interface is drawn `zoom` times larger: ImGui lays out in points
// and the renderer scales points to pixels (the fonts are rasterised at the
// zoomed size by the app, so they stay sharp).
void apply_zoom(ImGuiIO& io, float zoom) {
    if (zoom == 1.0f) return;
    io.DisplaySize.x /= zoom;
    io.DisplaySize.y /= zoom;
    io.DisplayFramebufferScale.x *= zoom;
    io.DisplayFramebufferScale.y *= zoom;
    if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX) {
        io.MousePos.x /= zoom;
        io.MousePos.y /= zoom;
    }
}

// The SDL backend takes the pointer from SDL's global mouse query, which on
// X11 is refreshed only by XInput raw events. A warped pointer (xdotool,
// remote desktops, other programs) moves without one, and ImGui would go on
// hovering where the pointer was. SDL's window position of the pointer
// follows every motion event, also outside the window while a drag holds
// the capture, so it is taken whenever the pointer belongs to the window;
// otherwise the pointer is nowhere over it.
void track_event_mouse_position(ImGuiIO& io, SDL_Window* window) {
    int x = 0, y = 0;
    const Uint32 buttons = SDL_GetMouseState(&x, &y);
    if (SDL_GetMouseFocus() == window)
        io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    else if (buttons == 0)
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

}  // namespace

Result<void> run(const std::string& app_name, const WindowOptions& options,
                 const std::optional<std::filesystem::path>& data_dir, const AppCreator& creator) {
    Session s;
    // GTK first, so its file dialogs work beside SDL later; without it the
    // program still runs (only the native dialogs are unavailable).
    s.gtk = gtk_init_check(nullptr, nullptr);

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) return make_error(sdl_error("SDL_Init"));
    s.sdl = true;
    // SDL falls back to an invisible offscreen driver: that is no display.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string_view drv = driver ? driver : "";
    if (drv != "x11" && drv != "wayland")
        return make_error("No display: no X11 or Wayland display could be opened (video driver '" + std::string(drv) +
                          "')");

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // No depth or stencil buffer: ImGui uses neither, and a software
    // renderer (llvmpipe) shades tiles of a framebuffer with one more slowly.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

    s.window = SDL_CreateWindow(app_name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!s.window) return make_error(sdl_error("SDL_CreateWindow"));
    if (options.icon && !options.icon->rgba.empty()) {
        auto* px = const_cast<unsigned char*>(options.icon->rgba.data());
        SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormatFrom(px, options.icon->width, options.icon->height, 32,
                                                              options.icon->width * 4, SDL_PIXELFORMAT_RGBA32);
        if (surf) {
            SDL_SetWindowIcon(s.window, surf);
            SDL_FreeSurface(surf);
        }
    }
    s.gl = SDL_GL_CreateContext(s.window);
    if (!s.gl) return make_error(sdl_error("SDL_GL_CreateContext"));
    SDL_GL_MakeCurrent(s.window, s.gl);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    s.imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // only the app's own record is kept between runs
    // Frames are drawn only when something changes: a blinking text cursor
    // would be caught hidden by the last one and stay so until the next input.
    io.ConfigInputTextCursorBlink = false;
    io.LogFilename = nullptr;
    if (!ImGui_ImplSDL2_InitForOpenGL(s.window, s.gl)) return make_error("ImGui SDL2 backend failed to start");
    s.sdl_backend = true;
    auto renderer = GlRenderer::create(io);
    if (!renderer) return make_error("OpenGL renderer failed to start: " + renderer.error().message);
    s.renderer = std::move(renderer.value());

    std::optional<Storage> storage;
    if (data_dir) {
        auto opened = Storage::open(*data_dir / kStorageFileName);
        if (opened)
            storage.emplace(std::move(opened.value()));
        else
            PLOG_ERROR(log_target::WINDOW_SHELL, "Failed to open the storage: {}", opened.error().message);
    }

    auto repaint_state = std::make_shared<Repainter::State>();
    repaint_state->wake_event = SDL_RegisterEvents(1);
    Repainter repainter(repaint_state);
    struct Alive {
        std::shared_ptr<Repainter::State> st;
        ~Alive() { st->alive = false; }
    } alive{repaint_state};

    CreationContext cc{io, storage ? &*storage : nullptr, repainter};
    std::unique_ptr<App> app = creator(cc);
    if (!app) return make_error("the application could not be created");
    app->prepare_frame(io);
    s.renderer->upload_fonts(*io.Fonts);

    using Clock = FrameClock;
    auto next_save = Clock::now() + kAutoSaveInterval;
    constexpr std::chrono::milliseconds kDialogFrameInterval{30};
    FramePolicy policy;
    // What the window shows: the picture of the last frame drawn. Drawing
    // again is needed when the window was exposed or resized, or the font
    // texture was made again.
    bool presented = false;
    std::uint64_t presented_picture = 0;
    bool running = true;
    Frame frame;

    while (running) {
        // Sleep until an event, the next due frame or the next save.
        auto now = Clock::now();
        SDL_Event e;
        bool have = false;
        if (!policy.is_due(now)) {
            const auto until = std::min(next_save, policy.due().value_or(next_save));
            // Rounded up: waking early would only spin until the frame is due.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            have = SDL_WaitEventTimeout(&e, static_cast<int>(std::clamp<long long>(wait, 1, 30000))) == 1;
        } else {
            have = SDL_PollEvent(&e) == 1;
        }
        while (have) {
            // A repaint request's wake-up is no input: it asks for one frame.
            if (e.type != repaint_state->wake_event) {
                ImGui_ImplSDL2_ProcessEvent(&e);
                policy.input(Clock::now());
            }
            switch (e.type) {
                case SDL_QUIT: running = false; break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == SDL_GetWindowID(s.window))
                        running = false;
                    else
                        presented = false;  // exposed, resized, shown, ...: draw it whole
                    break;
                case SDL_DROPFILE:
                    if (e.drop.file) {
                        std::string path(e.drop.file);
                        if (utf8::valid(path))
                            frame.dropped_files.emplace_back(std::move(path));
                        else
                            frame.dropped_files.emplace_back(std::nullopt);
                        SDL_free(e.drop.file);
                    } else {
                        frame.dropped_files.emplace_back(std::nullopt);
                    }
                    break;
                case SDL_KEYDOWN:
                    frame.keys.push_back(
                        {e.key.keysym.sym, static_cast<std::uint16_t>(e.key.keysym.mod), e.key.repeat != 0});
                    break;
                default: break;
            }
            have = SDL_PollEvent(&e) == 1;
        }
        if (!running) break;

        now = Clock::now();
        if (now >= next_save) {
            save(*app, storage ? &*storage : nullptr);
            next_save = now + kAutoSaveInterval;
        }
        if (repaint_state->requested.load()) policy.repaint(now);
        if (!policy.is_due(now)) continue;
        // Requests from here on ask for the next frame: this one may have
        // read their data already, or not.
        repaint_state->requested = false;
        policy.begin_frame(now);

        pump_gtk(s.gtk);
        if (app->prepare_frame(io)) {
            s.renderer->upload_fonts(*io.Fonts);
            presented = false;
        }
        ImGui_ImplSDL2_NewFrame();
        track_event_mouse_position(io, s.window);
        apply_zoom(io, app->zoom());
        ImGui::NewFrame();
        app->update(frame);
        ImGui::Render();
        const FrameLook look = look_of_rendered_frame();

        // A frame that draws what the window shows already (the frame
        // after an input often does, a repaint for lines out of view too)
        // is not drawn again: under a software renderer drawing is most of
        // a frame's cost.
        if (!presented || look.picture != presented_picture) {
            int fb_w = 0, fb_h = 0;
            SDL_GL_GetDrawableSize(s.window, &fb_w, &fb_h);
            glViewport(0, 0, fb_w, fb_h);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            s.renderer->render(*ImGui::GetDrawData());
            SDL_GL_SwapWindow(s.window);
            presented = true;
            presented_picture = look.picture;
        }
        if (frame.close_requested) running = false;
        if (gtk_window_shown(s.gtk)) frame.request_repaint_after(kDialogFrameInterval);
        policy.end_frame(Clock::now(), look, frame.repaint_after);
        // What arrives from now on is for the next frame; until it is due,
        // events only gather.
        frame.dropped_files.clear();
        frame.keys.clear();
        frame.repaint_after.reset();
    }

    save(*app, storage ? &*storage : nullptr);
    app.reset();
    return {};
}

}  // namespace platform
