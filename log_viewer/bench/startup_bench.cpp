// Start-up as a user waits for it: `pelnora FILE` started as a process of
// its own (fresh profile, no kubeconfig), timed from just before it is
// started to the first frame on the screen that shows the file's rows. The
// screen is read from outside, so any build of the program can be measured
// the same way (old and new in turns, in one run):
//
//   xvfb-run -a -s '-screen 0 1920x1080x24' env LIBGL_ALWAYS_SOFTWARE=1 PELNORA_OLD_BIN=OLD/pelnora
//     build/pelnora_bench --benchmark_filter=BM_WindowStartup
//
// PELNORA_BIN names the program (default: `pelnora` beside this benchmark),
// PELNORA_OLD_BIN a second one (its counters start with `old_`),
// PELNORA_STARTUP_ROUNDS the rounds (default 7; each round starts every
// program once, in turns).
//
// Rows are seen when a strip of the window below the table header (where
// the first rows are drawn; the spinner of an empty tab is far below it)
// holds both the light background and at least a few hundred dark text
// pixels; before the first frame the window is black, and a tab that waits
// for lines is plain background there. The strip is read every millisecond.
// cpu_s is the process's CPU time (every thread) when the rows were seen
// (10 ms ticks); first_frame_s the first frame with the menu bar drawn.
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <fcntl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_lines.h"
#include "support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double rows_s = -1;         // start to the first frame showing rows
    double first_frame_s = -1;  // start to the first drawn frame
    double cpu_s = -1;          // the process's CPU time when the rows showed
};

// utime + stime of a process from /proc (all its threads, also ended ones).
double process_cpu_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The shown top-level window of at least 200 x 200 whose _NET_WM_PID is
// `pid` (GTK's small unmapped leader window has it too), or 0.
Window window_of(Display* dpy, pid_t pid) {
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom == None) return 0;
    Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* prop = nullptr;
        if (XGetWindowProperty(dpy, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &prop) == Success &&
            prop) {
            XWindowAttributes attrs{};
            if (format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(prop)) == pid &&
                XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
                attrs.width >= 200 && attrs.height >= 200)
                found = children[i];
            XFree(prop);
        }
    }
    if (children) XFree(children);
    return found;
}

struct Strip {
    int light = 0;  // luma > 200
    int dark = 0;   // luma < 110
};

// Reads a rectangle of the screen (root coordinates) and counts its pixels.
std::optional<Strip> read_strip(Display* dpy, int x, int y, int w, int h) {
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    Strip s;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const unsigned long p = XGetPixel(img, i, j);
            const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                      b = static_cast<int>(p & 0xFF);
            const int luma = (r * 299 + g * 587 + b * 114) / 1000;
            if (luma > 200) ++s.light;
            if (luma < 110) ++s.dark;
        }
    XDestroyImage(img);
    return s;
}

int x_error_ignored(Display*, XErrorEvent*) { return 0; }

// Starts `bin file` and watches the screen until its rows show (or 30 s).
Run start_once(Display* dpy, const std::string& bin, const std::string& file, const fs::path& home) {
    Run run;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("HOME=") || v.starts_with("XDG_DATA_HOME=") || v.starts_with("XDG_CONFIG_HOME=") ||
            v.starts_with("KUBECONFIG="))
            continue;
        env_text.emplace_back(v);
    }
    env_text.push_back("HOME=" + home.string());
    env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env_text.push_back("GSETTINGS_BACKEND=memory");
    env_text.push_back("NO_AT_BRIDGE=1");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = bin, arg1 = file;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    const int spawned = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;

    auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    Window win = 0;
    int wx = 0, wy = 0;
    while (since() < 30.0) {
        if (!win) {
            win = window_of(dpy, pid);
            if (win) {
                Window child = 0;
                XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &wx, &wy, &child);
            }
        }
        if (win) {
            // The menu bar's background, then the strip of the first rows.
            if (run.first_frame_s < 0) {
                if (auto menu = read_strip(dpy, wx + 200, wy + 2, 200, 8); menu && menu->light > 0)
                    run.first_frame_s = since();
            }
            if (auto rows = read_strip(dpy, wx + 10, wy + 110, 600, 100);
                rows && rows->light > 1000 && rows->dark > 300) {
                run.rows_s = since();
                run.cpu_s = process_cpu_of(pid);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGTERM);  // SDL turns it into a quit: the program saves and ends
    int status = 0;
    for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_WindowStartup(benchmark::State& state) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        state.SkipWithError("no X display: run under Xvfb (see the README)");
        return;
    }
    XSetErrorHandler(x_error_ignored);
    std::vector<std::pair<std::string, std::string>> bins;  // counter prefix, program
    const char* bin = std::getenv("PELNORA_BIN");
    bins.emplace_back("", bin && *bin ? bin : (fs::read_symlink("/proc/self/exe").parent_path() / "pelnora").string());
    if (const char* old = std::getenv("PELNORA_OLD_BIN"); old && *old) bins.emplace_back("old_", old);
    const char* rounds_env = std::getenv("PELNORA_STARTUP_ROUNDS");
    const int rounds = rounds_env && std::atoi(rounds_env) > 0 ? std::atoi(rounds_env) : 7;

    const testsupport::TempDir tmp;
    const fs::path dir = tmp.path();
    const std::string file = (dir / "small.log").string();
    if (!bench::write_k8s_lines(file, 1000)) {
        state.SkipWithError("cannot write the log file");
        return;
    }
    for (auto _ : state) {
        std::vector<std::vector<Run>> runs(bins.size());
        std::vector<double> loads;
        for (int r = 0; r < rounds; ++r)
            for (std::size_t b = 0; b < bins.size(); ++b) {
                // A fresh profile each time, as a first start.
                const fs::path home = dir / ("home-" + std::to_string(r) + "-" + std::to_string(b));
                fs::create_directories(home);
                loads.push_back(bench::load_average_1min());
                runs[b].push_back(start_once(dpy, bins[b].second, file, home));
                const Run& last = runs[b].back();
                std::fprintf(stderr, "%s%s: rows %.3f s, first frame %.3f s, cpu %.2f s, load %.2f\n",
                             bins[b].first.c_str(), bins[b].second.c_str(), last.rows_s, last.first_frame_s,
                             last.cpu_s, loads.back());
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        for (std::size_t b = 0; b < bins.size(); ++b) {
            std::vector<double> rows, cpu, first;
            for (const Run& run : runs[b]) {
                if (run.rows_s < 0) {
                    state.SkipWithError(("the rows never showed: " + bins[b].second).c_str());
                    XCloseDisplay(dpy);
                    return;
                }
                rows.push_back(run.rows_s);
                cpu.push_back(run.cpu_s);
                first.push_back(run.first_frame_s);
            }
            const std::string& p = bins[b].first;
            state.counters[p + "rows_s"] = median(rows);
            state.counters[p + "rows_s_min"] = *std::min_element(rows.begin(), rows.end());
            state.counters[p + "rows_s_max"] = *std::max_element(rows.begin(), rows.end());
            state.counters[p + "cpu_s"] = median(cpu);
            state.counters[p + "first_frame_s"] = median(first);
        }
        state.counters["load1"] = median(loads);
    }
    XCloseDisplay(dpy);
}

}  // namespace

BENCHMARK(BM_WindowStartup)->Iterations(1)->Unit(benchmark::kMillisecond);
