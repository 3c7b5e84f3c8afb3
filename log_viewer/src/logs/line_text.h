#pragma once
// The text of raw lines on their way from a stream task to the worker. A
// stream's lines are copied one after the other into blocks of its own
// (LineTextWriter), and each message refers to its line in a block
// (LineText). A block goes back to its stream, for reuse, when the last
// message into it is gone. The block's count is changed once per block by
// the writer and once per run of lines by the worker (LineTextRelease), not
// once per line by both, so the two threads do not fight over it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace line_text {
struct Block;
struct Pool;
}  // namespace line_text

// One line's text. Owns a reference to its block; moved, never copied.
class LineText {
public:
    LineText() = default;
    // A block of its own (single messages, tests).
    explicit LineText(std::string_view text);
    LineText(LineText&& o) noexcept : block_(o.block_), data_(o.data_), size_(o.size_) { o.clear(); }
    LineText& operator=(LineText&& o) noexcept;
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;
    ~LineText() { release(); }

    std::string_view view() const { return std::string_view(data_, size_); }

private:
    friend class LineTextWriter;
    friend class LineTextRelease;
    LineText(line_text::Block* block, const char* data, std::size_t size)
        : block_(block), data_(data), size_(size) {}
    void release() noexcept;
    void clear() noexcept {
        block_ = nullptr;
        data_ = nullptr;
        size_ = 0;
    }

    line_text::Block* block_ = nullptr;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The producer side of one stream: copies lines into its blocks. One thread.
class LineTextWriter {
public:
    // Blocks of `block_bytes`; up to `kept_blocks` emptied ones wait for reuse.
    explicit LineTextWriter(std::size_t block_bytes = 64 * 1024, std::size_t kept_blocks = 4);
    ~LineTextWriter();
    LineTextWriter(const LineTextWriter&) = delete;
    LineTextWriter& operator=(const LineTextWriter&) = delete;

    LineText add(std::string_view text);

private:
    void close() noexcept;

    std::size_t block_bytes_;
    std::shared_ptr<line_text::Pool> pool_;
    line_text::Block* block_ = nullptr;
    std::size_t used_ = 0;
    std::uint64_t handed_out_ = 0;
};

// Drops the references of many texts with one count change per run of texts
// of the same block. One thread; flush() (or the destructor) ends a round.
class LineTextRelease {
public:
    ~LineTextRelease() { flush(); }
    void add(LineText& text) noexcept;
    void flush() noexcept;

private:
    line_text::Block* block_ = nullptr;
    std::uint64_t count_ = 0;
};
