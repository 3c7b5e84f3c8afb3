#pragma once
// Splits a byte stream (a log body or a file) into lines: at line feeds, a
// carriage return before the line feed removed, invalid UTF-8 replaced by
// U+FFFD (never dropped), and a line longer than MAX_LINE_BYTES handed out in
// pieces of at most that size, cut at character boundaries, so the memory a
// stream holds stays bounded. With a piece prefix (the timestamp the log
// endpoint puts before each line) the limit counts the bytes after it, and
// every piece starts with it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

inline constexpr std::size_t MAX_LINE_BYTES = 1024 * 1024;

class LineSplitter {
public:
    // A line, valid only during the call: it may point into the fed bytes.
    using Sink = std::function<void(std::string_view line)>;
    // Length of the prefix that every piece of a cut line repeats, from the
    // line's first bytes (at most PREFIX_HEAD of them); 0 for none.
    using PrefixFn = std::function<std::size_t(std::string_view head)>;
    static constexpr std::size_t PREFIX_HEAD = 64;

    explicit LineSplitter(std::size_t max_line = MAX_LINE_BYTES) : max_line_(max_line) {}
    void set_piece_prefix(PrefixFn prefix) { prefix_fn_ = std::move(prefix); }

    // Feeds bytes; complete lines go to `sink` in order.
    void feed(std::string_view bytes, const Sink& sink);
    // Hands out the unterminated rest, if any (end of a body or of a file's
    // current content). Returns whether a line was handed out.
    bool flush(const Sink& sink);
    // Drops what is pending (a file read again from its start, a new body).
    void reset();
    // The number of pieces of the first line cut since the last call; 0 when
    // none was.
    std::size_t take_split_pieces() { return std::exchange(split_pieces_, 0); }
    bool has_pending() const { return !pending_.empty() || !tail_.empty(); }

private:
    void emit_line(const Sink& sink);
    // Bytes of the current line after its prefix.
    std::size_t content_size();
    void cut_pieces(const Sink& sink, std::size_t keep);

    std::size_t max_line_;
    PrefixFn prefix_fn_;
    std::optional<std::size_t> prefix_;  // of the current line, once it needed cutting
    std::size_t pieces_ = 0;             // handed out of the current line
    std::size_t split_pieces_ = 0;
    std::string pending_;  // valid UTF-8 of the current line
    std::string tail_;     // an incomplete UTF-8 sequence at the end of the last bytes
    std::string piece_;    // the piece being handed out
};
