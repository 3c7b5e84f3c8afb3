// The fake Kubernetes API server as a standalone process, for end-to-end
// tests of the whole program. It writes a kubeconfig whose context "fake"
// (token auth, the server's own CA) reaches it, prints "READY <url>" on
// standard output and serves until SIGTERM/SIGINT or until standard input
// closes (with --stdin).
//
//   fake_kube_server --kubeconfig /tmp/kc [--context NAME] [--namespace NS]
//       [--namespaces a,b] [--pod NS/NAME=c1,c2[@PHASE]]...
//       [--log NS/POD/CONTAINER=FILE]... [--lines N] [--keep-open]
//       [--rate R] [--forbid-namespaces] [--stdin]
//   --lines N gives every container without --log N numbered lines.
//   --rate R writes those lines live instead, R per second from the start,
//   each stamped with the time it was due (--lines 0: without end).
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"

namespace {

// Set only by the signal handler and polled by the serve loop in main. SIGTERM or SIGINT therefore
// ends the process by returning from main, which destroys the server normally.
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

// Empty pieces are dropped, so "a,,b" gives {"a","b"}. An empty string gives no parts, so
// --namespaces "" leaves no namespaces rather than the default.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, sep))
        if (!part.empty()) out.push_back(part);
    return out;
}

// Returns exit status 2, so callers can write return usage() in main or pass it to std::exit.
int usage() {
    std::cerr << "usage: fake_kube_server --kubeconfig PATH [--context NAME] [--namespace NS] [--namespaces a,b]\n"
                 "       [--pod NS/NAME=c1,c2[@PHASE]]... [--log NS/POD/CONTAINER=FILE]... [--lines N]\n"
                 "       [--keep-open] [--rate R] [--forbid-namespaces] [--stdin]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace testsupport;
    std::string kubeconfig, context = "fake";
    std::optional<std::string> ctx_namespace;
    std::vector<std::string> namespaces = {"default"};
    std::vector<FakePod> pods;
    std::vector<std::pair<std::string, std::string>> logs;
    long lines = 0;
    double rate = 0;
    bool keep_open = false, forbid = false, watch_stdin = false;
    // A repeated single-valued flag overwrites the earlier value, while --pod and --log
    // accumulate.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the flag's value. A flag given last with no value exits with status 2 instead of
        // reading past argv.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) std::exit(usage());
            return argv[++i];
        };
        if (a == "--kubeconfig") kubeconfig = next();
        else if (a == "--context") context = next();
        else if (a == "--namespace") ctx_namespace = next();
        else if (a == "--namespaces") namespaces = split(next(), ',');
        else if (a == "--pod") {
            std::string spec = next();
            // The slash must come before the equals sign. For example,
            // "default/web-1=app,side@Running" gives namespace "default", name "web-1", phase
            // "Running" and containers {"app","side"}.
            auto slash = spec.find('/'), eq = spec.find('=');
            if (slash == std::string::npos || eq == std::string::npos || eq < slash) return usage();
            FakePod p;
            p.namespace_ = spec.substr(0, slash);
            p.name = spec.substr(slash + 1, eq - slash - 1);
            std::string rest = spec.substr(eq + 1);
            // The phase is cut at the first '@' after '='. Without one, p.phase is left untouched.
            if (auto at = rest.find('@'); at != std::string::npos) {
                p.phase = rest.substr(at + 1);
                rest = rest.substr(0, at);
            }
            p.containers = split(rest, ',');
            pods.push_back(p);
        } else if (a == "--log") {
            std::string spec = next();
            // Only the key/file pair is stored here. The key is split into NS/POD/CONTAINER after
            // all flags are read, so a malformed key is rejected only then.
            auto eq = spec.find('=');
            if (eq == std::string::npos) return usage();
            logs.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
        } else if (a == "--lines") lines = std::atol(next().c_str());
        else if (a == "--keep-open") keep_open = true;
        else if (a == "--rate") {
            // std::atof returns 0 for non-numeric text, so a bad value is rejected here together
            // with zero and negative rates.
            rate = std::atof(next().c_str());
            if (rate <= 0) return usage();
        }
        else if (a == "--forbid-namespaces") forbid = true;
        else if (a == "--stdin") watch_stdin = true;
        else return usage();
    }
    if (kubeconfig.empty()) return usage();

    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    FakeKubeServer kube;
    kube.add_token("fake-token", "e2e");
    kube.set_namespaces(namespaces);
    if (forbid) kube.forbid("/api/v1/namespaces");
    for (const auto& p : pods) {
        kube.add_pod(p);
        // Every container of every pod gets a log, even an empty one when --lines is 0 and --rate
        // is absent.
        for (const auto& c : p.containers) {
            FakeLog log;
            log.keep_open = keep_open;
            if (rate > 0) {
                const std::string prefix = p.name + "/" + c + " line ";
                log.rate = rate;
                // prefix and lines are captured by value because the generator is handed to the
                // server and outlives this loop iteration.
                log.generator = [prefix, lines](std::size_t i) -> std::optional<std::string> {
                    if (lines > 0 && i >= std::size_t(lines)) return std::nullopt;
                    return prefix + std::to_string(i + 1);
                };
                kube.set_log(p.namespace_, p.name, c, log);
                continue;
            }
            for (long n = 1; n <= lines; ++n)
                log.lines.push_back("2024-01-02T03:04:05.000000000Z " + p.name + "/" + c + " line " + std::to_string(n));
            kube.set_log(p.namespace_, p.name, c, log);
        }
    }
    // These logs are set after the generated ones, so set_log sees a --log container after the
    // --pod loop has set it.
    for (const auto& [key, file] : logs) {
        auto parts = split(key, '/');
        // The key needs exactly three non-empty parts; "ns//c" splits into two and is rejected.
        if (parts.size() != 3) return usage();
        FakeLog log;
        log.keep_open = keep_open;
        // A missing or unreadable file is not an error: the stream fails, no line is read, and the
        // log is empty.
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) log.lines.push_back(line);
        kube.set_log(parts[0], parts[1], parts[2], log);
    }
    KubeContextSpec spec;
    spec.name = context;
    spec.server = kube.url();
    spec.ca_pem = kube.ca_pem();
    spec.token = "fake-token";
    spec.namespace_ = ctx_namespace;
    write_kubeconfig(kubeconfig, {spec});

    // This is printed only after the kubeconfig is written, so a parent that sees the line can use
    // the file. std::endl flushes it through a pipe at once.
    std::cout << "READY " << kube.url() << std::endl;
    while (!g_stop) {
        if (watch_stdin) {
            // poll waits at most 100 ms so g_stop is rechecked. A read returning 0 (end of input)
            // or an error stops serving, and any data read is discarded.
            pollfd p{0, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[256];
                if (::read(0, buf, sizeof buf) <= 0) break;
            }
        } else {
            // Without --stdin only a signal ends the loop, noticed within about 100 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return 0;
}
