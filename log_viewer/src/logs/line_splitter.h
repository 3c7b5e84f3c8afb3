#pragma once
// Splits a byte stream (a log body or a file) into lines: at line feeds, a
// carriage return before the line feed removed, invalid UTF-8 replaced by
// U+FFFD (never dropped), and a line longer than MAX_LINE_BYTES handed out in
// pieces of at most that size, cut at character boundaries, so the memory a
// stream holds stays bounded.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t MAX_LINE_BYTES = 1024 * 1024;

// Appends `bytes` to `out` with every ill-formed sequence replaced by U+FFFD
// (one per maximal ill-formed subpart). When `keep_tail` is set, an
// incomplete sequence at the very end is not converted; its length is
// returned so the caller can keep it for the next bytes.
std::size_t append_utf8_lossy(std::string& out, std::string_view bytes, bool keep_tail = false);

// Line buffers handed back by the consumer of a stream, so the producer
// reuses them instead of allocating one per line (and the consumer's thread
// never frees memory the producer's thread keeps allocating).
class LinePool {
public:
    static constexpr std::size_t MAX_KEPT = 32768;
    // Consumer side: keeps the buffers (up to MAX_KEPT).
    void give_back(std::vector<std::string>& buffers);
    // Producer side: moves every kept buffer into `out`.
    void take_all(std::vector<std::string>& out);

private:
    std::mutex mutex_;
    std::vector<std::string> free_;
};

class LineSplitter {
public:
    using Sink = std::function<void(std::string line)>;
    explicit LineSplitter(std::size_t max_line = MAX_LINE_BYTES) : max_line_(max_line) {}

    // Feeds bytes; complete lines go to `sink` in order.
    void feed(std::string_view bytes, const Sink& sink);
    // Hands out the unterminated rest, if any (end of a body or of a file's
    // current content). Returns whether a line was handed out.
    bool flush(const Sink& sink);
    // Drops what is pending (a file read again from its start).
    void reset();
    bool has_pending() const { return !pending_.empty() || !tail_.empty(); }
    // Lines are built in buffers taken from `pool` when it has some.
    void set_pool(std::shared_ptr<LinePool> pool) { pool_ = std::move(pool); }

private:
    void emit_line(const Sink& sink);
    void cut_pieces(const Sink& sink, std::size_t keep);

    std::size_t max_line_;
    std::string pending_;  // valid UTF-8 of the current line
    std::string tail_;     // an incomplete UTF-8 sequence at the end of the last bytes
    std::shared_ptr<LinePool> pool_;
    std::vector<std::string> spare_;  // buffers taken from the pool
};
