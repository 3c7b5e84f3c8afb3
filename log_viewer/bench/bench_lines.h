#pragma once
// What several benchmarks share: the Kubernetes-format test file and the
// process's CPU time.
#include <sys/resource.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace bench {

// N Kubernetes-format lines. Plain: a timestamp and about 100 bytes of text;
// every 50th line holds " error ", every 70th " warn " (what the default
// searches find). Service: about 137 bytes (line feed included), the shape of
// a typical service log, key-value pairs and a short message whose last word
// is "completed" on 42 % of the lines; the default searches match none of
// them. Returns the bytes of content (the lines without timestamp, blank and
// line feed), or nothing when the file cannot be written.
inline std::optional<std::size_t> write_k8s_lines(const std::string& path, std::size_t n, bool service = false) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::nullopt;
    std::size_t content = 0;
    char line[256];
    for (std::size_t i = 0; i < n; ++i) {
        // 2024-01-02T03:04:05Z plus one second per 1000 lines (same day below 75M lines).
        const std::size_t secs = 3 * 3600 + 4 * 60 + 5 + i / 1000;
        const int nanos = static_cast<int>((i % 1000) * 1000000);
        const char* level = i % 50 == 0 ? "error" : i % 70 == 0 ? "warn" : "info";
        int len = 0;
        if (service) {
            const char* outcome = i % 100 < 42 ? "completed" : i % 3 ? "accepted" : "queued";
            len = std::snprintf(line, sizeof line,
                                "2024-01-02T%02zu:%02zu:%02zu.%09dZ level=%s req=%010zu user=user%03zu "
                                "path=/api/v1/items/%06zu status=200 took=%03zums msg=%s %s\n",
                                secs / 3600, secs / 60 % 60, secs % 60, nanos, level, i, i % 997, i % 100000, i % 300,
                                level, outcome);
        } else {
            len = std::snprintf(line, sizeof line,
                                "2024-01-02T%02zu:%02zu:%02zu.%09dZ level=%s request_id=%08zu user=user%03zu "
                                "path=/api/v1/items/%06zu status=200 took=%zums msg=request %s handled\n",
                                secs / 3600, secs / 60 % 60, secs % 60, nanos, level, i, i % 997, i % 100000, i % 300,
                                level);
        }
        std::fwrite(line, 1, static_cast<std::size_t>(len), f);
        content += static_cast<std::size_t>(len) - 32;
    }
    if (std::fclose(f) != 0) return std::nullopt;
    return content;
}

// CPU time of the whole process so far (user and system, every thread), in
// seconds: less sensitive than wall time to what else the machine runs.
inline double process_cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// The 1-minute load average (beside every figure: the machine is shared),
// -1 when it cannot be read.
inline double load_average_1min() {
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

}  // namespace bench
