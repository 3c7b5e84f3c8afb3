// The program as a user runs it: the real window (SDL, OpenGL, ImGui), its
// frame loop and the real application with a fresh profile, opening a file
// named on its command line. Needs an X display; as measured for the README,
// under Xvfb with Mesa's software renderer:
//
//   xvfb-run -a -s '-screen 0 1920x1080x24' env LIBGL_ALWAYS_SOFTWARE=1 build/pelnora_bench --benchmark_filter=BM_Window
//
// BM_WindowIngest: from the start to the first frame that holds the file's
// last line. cpu_s is the whole process's CPU time (worker, file task, UI
// thread, the software renderer's threads); ui_cpu_s the UI thread's alone,
// renderer_cpu_s the renderer's threads'.
// After it, wheel steps over the 10M lines (the first one's frames, the mean
// and the largest CPU of six), and the CPU of a frame of that tab asked for
// by a repaint while nothing changed (the mean of 30).
// BM_WindowFrames: frames drawn by an idle window with an empty tab (its
// spinner turns; in its first seconds and after it has turned a while), and
// with a loaded tab of 1000 lines, wheel steps over its lines and repaint
// frames of it, as after the ingest.
// BM_WindowStartup: the program itself (`pelnora FILE`, a process of its
// own, fresh profile, no kubeconfig), from its start to the first frame on
// the screen that shows the rows of a 1000-line file, read from the screen
// (see startup_probe.h). PELNORA_BIN names the program (default: `pelnora`
// beside this benchmark), PELNORA_OLD_BIN a second one measured in turns
// with it (`old_` counters), PELNORA_STARTUP_ROUNDS the rounds (default 7).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include <SDL.h>

#include "app/app.h"
#include "bench_lines.h"
#include "platform/window_shell.h"
#include "support/temp_dir.h"
#include "ui_support/log_tabs.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of the software renderer's threads ("llvmpipe-N"), from /proc.
double renderer_cpu_seconds() {
    double ticks = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm"), stat(task.path() / "stat");
        std::string name, text;
        std::getline(comm, name);
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (name.rfind("llvmpipe", 0) != 0 || close == std::string::npos) continue;
        // After the parenthesised name: the state is field 3, utime 14, stime 15.
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 15 && rest >> field; ++i)
            if (i >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// What the UI thread reports to the thread that drives a run.
struct Watch {
    std::atomic<std::uint64_t> frames{0};
    std::atomic<bool> tab{false};
    std::atomic<std::size_t> rows{0};       // the first tab's lines as the last frame drew them
    std::atomic<std::size_t> first_row{0};  // its first visible row
    std::atomic<Clock::rep> last_frame{0};
    std::atomic<bool> warp_pointer{false};  // asks for the pointer over the lines in the next frame
    platform::Repainter repainter;

    // Written by the UI thread at the first frame that holds `done_rows` lines.
    std::size_t done_rows = SIZE_MAX;
    std::atomic<bool> done{false};
    double start_cpu = 0, start_ui_cpu = 0;
    Clock::time_point start;
    double wall_s = 0, cpu_s = 0, ui_cpu_s = 0;
    double start_renderer_cpu = 0, renderer_cpu_s = 0;
    std::uint64_t done_frames = 0;

    // Waits until `pred` holds; false after `limit`.
    bool wait(const std::function<bool()>& pred, std::chrono::milliseconds limit) const {
        const auto end = Clock::now() + limit;
        while (!pred()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits for a frame after `since` frames, then until none was drawn for
    // `quiet`; false after `limit`.
    bool wait_idle(std::uint64_t since, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) const {
        const auto end = Clock::now() + limit;
        if (!wait([&] { return frames > since; }, limit)) return false;
        return wait([&] { return Clock::now() - Clock::time_point(Clock::duration(last_frame.load())) >= quiet; },
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    }
};

// Draws the app's frames and reports them.
class Probe : public platform::App {
public:
    Probe(std::unique_ptr<Zoret> app, Watch& watch) : app_(std::move(app)), watch_(watch) {}

    void update(platform::Frame& frame) override {
        LogView* view = first_log_view(app_->log_main_view);
        const std::size_t rows = view ? row_count(*view) : 0;
        if (watch_.warp_pointer.exchange(false)) {
            // Over the lines of the table, below the toolbar; from beside it,
            // since a warp to where the pointer already is moves nothing.
            if (SDL_Window* w = SDL_GL_GetCurrentWindow()) {
                SDL_WarpMouseInWindow(w, 790, 490);
                SDL_WarpMouseInWindow(w, 800, 500);
            }
        }
        app_->update(frame);
        const std::uint64_t frames = ++watch_.frames;
        watch_.tab = view != nullptr;
        watch_.rows = rows;
        if (view) watch_.first_row = view->table().first_visible_row.value_or(0);
        watch_.last_frame = Clock::now().time_since_epoch().count();
        if (rows >= watch_.done_rows && !watch_.done) {
            watch_.wall_s = std::chrono::duration<double>(Clock::now() - watch_.start).count();
            watch_.cpu_s = bench::process_cpu_seconds() - watch_.start_cpu;
            watch_.ui_cpu_s = thread_cpu_seconds() - watch_.start_ui_cpu;
            watch_.done_frames = frames;
            watch_.renderer_cpu_s = renderer_cpu_seconds() - watch_.start_renderer_cpu;
            watch_.done = true;
        }
    }
    void save(Storage& storage) override { app_->save(storage); }
    bool prepare_frame(ImGuiIO& io) override { return app_->prepare_frame(io); }
    float zoom() const override { return app_->zoom(); }

private:
    std::unique_ptr<Zoret> app_;
    Watch& watch_;
};

// A fresh profile and a file of `lines` lines in a scratch folder.
struct Scratch {
    testsupport::TempDir tmp;
    const fs::path dir = tmp.path();
    std::string file;
    bool ok = false;
    explicit Scratch(std::size_t lines) {
        fs::create_directories(dir / "data");
        file = (dir / "bench.log").string();
        ok = bench::write_k8s_lines(file, lines).has_value();
    }
};

// Runs the window on `scratch` while `control` runs on a thread of its own;
// the window closes when `control` returns. Empty when it ran, else why not.
std::string run_window(const Scratch& scratch, Watch& watch, const std::function<void(Watch&)>& control) {
    if (!std::getenv("DISPLAY")) return "no X display: run under Xvfb (see the README)";
    std::jthread controller;
    auto ran = platform::run(
        "Pelnora", platform::WindowOptions{}, scratch.dir / "data",
        [&](platform::CreationContext& cc) -> std::unique_ptr<platform::App> {
            watch.start = Clock::now();
            watch.start_cpu = bench::process_cpu_seconds();
            watch.start_ui_cpu = thread_cpu_seconds();
            watch.start_renderer_cpu = renderer_cpu_seconds();
            watch.repainter = cc.repainter;
            Zoret::Deps deps;
            deps.storage = cc.storage;
            deps.kube_svc = KubeSvc::create();
            // The update check stays on this machine (nothing listens there).
            deps.kube_svc->set_update_service("http://127.0.0.1:9", std::nullopt);
            deps.args = {scratch.file};
            deps.request_repaint = [r = cc.repainter] { r.request_repaint(); };
            auto app = Zoret::create(cc.io, std::move(deps));
            // Only this thread ends the loop, so SDL is still up when it posts the quit.
            controller = std::jthread([&] {
                control(watch);
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            });
            return std::make_unique<Probe>(std::move(app), watch);
        });
    if (controller.joinable()) controller.join();
    if (!ran) return ran.error().message;
    return {};
}

// The pointer over the lines, then idle: false when the window did not settle.
bool settle_over_lines(Watch& w) {
    const std::uint64_t f0 = w.frames;
    w.warp_pointer = true;
    w.repainter.request_repaint();
    return w.wait_idle(f0, std::chrono::seconds(1), std::chrono::seconds(20));
}

// CPU of the process over `span` while idle, per second, and the frames drawn.
std::pair<double, double> idle_cost(Watch& w, std::chrono::milliseconds span) {
    const std::uint64_t f0 = w.frames;
    const double c0 = bench::process_cpu_seconds();
    std::this_thread::sleep_for(span);
    const double secs = std::chrono::duration<double>(span).count();
    return {(bench::process_cpu_seconds() - c0) / secs, static_cast<double>(w.frames - f0)};
}

struct WheelStep {
    double frames = -1;  // of the first step
    double cpu_ms = 0;   // mean of the steps
    double cpu_ms_max = 0;
    double rows = 0;     // rows the first step moved
};

// Wheel steps over the lines with the pointer over them, up and down in
// turns (the tab follows its end, so the first goes up). Each counts from
// its event until no frame came for `quiet`; `idle_cpu_per_s` is taken off
// for that time.
WheelStep wheel_steps(Watch& w, double idle_cpu_per_s, int steps) {
    using namespace std::chrono_literals;
    WheelStep out;
    double sum = 0;
    for (int i = 0; i < steps; ++i) {
        const std::size_t row0 = w.first_row;
        const std::uint64_t f0 = w.frames;
        const auto t0 = Clock::now();
        const double c0 = bench::process_cpu_seconds();
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = i % 2 == 0 ? 1 : -1;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
        if (!w.wait_idle(f0, i == 0 ? 1000ms : 400ms, 20s)) return WheelStep{};
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        const double ms = (bench::process_cpu_seconds() - c0 - idle_cpu_per_s * secs) * 1e3;
        sum += ms;
        out.cpu_ms_max = std::max(out.cpu_ms_max, ms);
        if (i == 0) {
            out.frames = static_cast<double>(w.frames - f0);
            out.rows = static_cast<double>(row0) - static_cast<double>(w.first_row.load());
        }
    }
    out.cpu_ms = sum / steps;
    return out;
}

// The CPU of a frame asked for by a repaint while nothing changed (lines
// that arrive out of view): the mean over `n` frames, each asked for once
// the one before was drawn.
double frame_cpu_ms(Watch& w, int n) {
    const double c0 = bench::process_cpu_seconds();
    const std::uint64_t f0 = w.frames;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t before = w.frames;
        w.repainter.request_repaint();
        if (!w.wait([&] { return w.frames > before; }, std::chrono::seconds(10))) return -1;
    }
    const double frames = static_cast<double>(w.frames - f0);
    return (bench::process_cpu_seconds() - c0) * 1e3 / frames;
}

void report(benchmark::State& state, const WheelStep& wheel, double repaint_frame_ms) {
    state.counters["wheel_step_frames"] = wheel.frames;
    state.counters["wheel_step_rows"] = wheel.rows;
    state.counters["wheel_step_cpu_ms"] = wheel.cpu_ms;
    state.counters["wheel_step_cpu_ms_max"] = wheel.cpu_ms_max;
    state.counters["repaint_frame_cpu_ms"] = repaint_frame_ms;
}

void BM_WindowIngest(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Scratch scratch(n);
    if (!scratch.ok) {
        state.SkipWithError("cannot write the log file");
        return;
    }
    for (auto _ : state) {
        Watch watch;
        watch.done_rows = n;
        WheelStep wheel;
        double frame_ms = -1, load = bench::load_average_1min();
        const std::string error = run_window(scratch, watch, [&](Watch& w) {
            if (!w.wait([&] { return w.done.load(); }, std::chrono::minutes(10))) return;
            // Then one wheel step over the whole tab, and its frame.
            if (!settle_over_lines(w)) return;
            const double idle = idle_cost(w, std::chrono::seconds(1)).first;
            wheel = wheel_steps(w, idle, 6);
            frame_ms = frame_cpu_ms(w, 30);
        });
        if (!error.empty() || !watch.done) {
            state.SkipWithError(error.empty() ? "the last line never arrived" : error.c_str());
            return;
        }
        state.SetIterationTime(watch.wall_s);
        state.counters["lines_per_s"] = static_cast<double>(n) / watch.wall_s;
        state.counters["cpu_s"] = watch.cpu_s;
        state.counters["cpu_us_per_line"] = watch.cpu_s * 1e6 / static_cast<double>(n);
        state.counters["ui_cpu_s"] = watch.ui_cpu_s;
        state.counters["frames"] = static_cast<double>(watch.done_frames);
        state.counters["fps"] = static_cast<double>(watch.done_frames) / watch.wall_s;
        state.counters["renderer_cpu_s"] = watch.renderer_cpu_s;
        report(state, wheel, frame_ms);
        state.counters["load1"] = load;
    }
}

void BM_WindowFrames(benchmark::State& state) {
    using namespace std::chrono_literals;
    for (auto _ : state) {
        const double load = bench::load_average_1min();
        // An empty file: the tab shows its spinner. Counted from 1 s to 4 s
        // after the tab opened, then from 8 s to 14 s (it has turned a while).
        {
            Scratch scratch(0);
            Watch watch;
            double fps = -1, cpu = -1, late_fps = -1, late_cpu = -1;
            const std::string error = run_window(scratch, watch, [&](Watch& w) {
                if (!w.wait([&] { return w.tab.load(); }, 30s)) return;
                std::this_thread::sleep_for(1s);
                auto [c, f] = idle_cost(w, 3s);
                cpu = c;
                fps = f / 3.0;
                std::this_thread::sleep_for(4s);
                auto [lc, lf] = idle_cost(w, 6s);
                late_cpu = lc;
                late_fps = lf / 6.0;
            });
            if (!error.empty() || late_fps < 0) {
                state.SkipWithError(error.empty() ? "no tab opened" : error.c_str());
                return;
            }
            state.counters["empty_tab_fps"] = fps;
            state.counters["empty_tab_cpu_per_s"] = cpu;
            state.counters["empty_tab_late_fps"] = late_fps;
            state.counters["empty_tab_late_cpu_per_s"] = late_cpu;
        }
        // A loaded tab left alone, then one wheel step over its lines.
        {
            constexpr std::size_t LINES = 1000;
            Scratch scratch(LINES);
            Watch watch;
            double idle = -1, cpu = -1, frame_ms = -1;
            WheelStep wheel;
            const std::string error = run_window(scratch, watch, [&](Watch& w) {
                if (!w.wait([&] { return w.rows == LINES; }, 30s)) return;
                if (!settle_over_lines(w)) return;
                std::tie(cpu, idle) = idle_cost(w, 3s);
                wheel = wheel_steps(w, cpu, 6);
                frame_ms = frame_cpu_ms(w, 30);
            });
            if (!error.empty() || wheel.frames < 0) {
                state.SkipWithError(error.empty() ? "the tab did not load or settle" : error.c_str());
                return;
            }
            state.counters["loaded_idle_frames_3s"] = idle;
            state.counters["loaded_idle_cpu_per_s"] = cpu;
            report(state, wheel, frame_ms);
        }
        state.counters["load1"] = load;
    }
}

}  // namespace

BENCHMARK(BM_WindowIngest)->Arg(10'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
