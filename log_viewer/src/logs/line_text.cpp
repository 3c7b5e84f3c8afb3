#include "logs/line_text.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace line_text {

// The count a writer's open block starts with; closing takes the bias back
// less the lines handed out, so adding a line changes no shared count.
constexpr std::uint64_t BIAS = std::uint64_t{1} << 48;

struct Block {
    std::atomic<std::uint64_t> refs;
    std::shared_ptr<Pool> pool;  // where it goes once empty; null: freed
    char* data() { return reinterpret_cast<char*>(this + 1); }
};

struct Pool {
    explicit Pool(std::size_t k) : keep(k) {}
    ~Pool();
    std::mutex mutex;
    std::vector<Block*> free;
    std::size_t keep;
};

namespace {

Block* make_block(std::size_t capacity, std::shared_ptr<Pool> pool, std::uint64_t refs) {
    void* raw = ::operator new(sizeof(Block) + capacity);
    auto* block = new (raw) Block{{}, std::move(pool)};
    block->refs.store(refs, std::memory_order_relaxed);
    return block;
}

void destroy(Block* block) noexcept {
    block->~Block();
    ::operator delete(block);
}

// Drops `n` references; the last one hands the block back to its pool or frees it.
void drop(Block* block, std::uint64_t n) noexcept {
    if (block->refs.fetch_sub(n, std::memory_order_acq_rel) != n) return;
    // Declared before the lock: when this was the pool's last owner, the
    // pool (and the block with it) goes after the lock is released.
    std::shared_ptr<Pool> pool = std::move(block->pool);
    if (pool) {
        std::lock_guard lock(pool->mutex);
        if (pool->free.size() < pool->keep) {
            pool->free.push_back(block);
            return;
        }
    }
    destroy(block);
}

}  // namespace

Pool::~Pool() {
    for (Block* block : free) destroy(block);
}

}  // namespace line_text

using line_text::Block;

LineText::LineText(std::string_view text) {
    if (text.empty()) return;
    Block* block = line_text::make_block(text.size(), nullptr, 1);
    std::memcpy(block->data(), text.data(), text.size());
    block_ = block;
    data_ = block->data();
    size_ = text.size();
}

LineText& LineText::operator=(LineText&& o) noexcept {
    if (this != &o) {
        release();
        block_ = o.block_;
        data_ = o.data_;
        size_ = o.size_;
        o.clear();
    }
    return *this;
}

void LineText::release() noexcept {
    if (block_) line_text::drop(block_, 1);
    clear();
}

LineTextWriter::LineTextWriter(std::size_t block_bytes, std::size_t kept_blocks)
    : block_bytes_(block_bytes), pool_(std::make_shared<line_text::Pool>(kept_blocks)) {}

LineTextWriter::~LineTextWriter() { close(); }

void LineTextWriter::close() noexcept {
    if (block_) line_text::drop(block_, line_text::BIAS - handed_out_);
    block_ = nullptr;
}

LineText LineTextWriter::add(std::string_view text) {
    if (text.empty()) return LineText{};
    // A long line gets a block of its own, so blocks stay small.
    if (text.size() > block_bytes_ / 4) return LineText(text);
    if (!block_ || used_ + text.size() > block_bytes_) {
        close();
        {
            std::lock_guard lock(pool_->mutex);
            if (!pool_->free.empty()) {
                block_ = pool_->free.back();
                pool_->free.pop_back();
            }
        }
        if (block_) {
            block_->pool = pool_;
            block_->refs.store(line_text::BIAS, std::memory_order_relaxed);
        } else {
            block_ = line_text::make_block(block_bytes_, pool_, line_text::BIAS);
        }
        used_ = 0;
        handed_out_ = 0;
    }
    char* at = block_->data() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    ++handed_out_;
    return LineText(block_, at, text.size());
}

void LineTextRelease::add(LineText& text) noexcept {
    if (text.block_ != block_) {
        flush();
        block_ = text.block_;
    }
    if (block_) ++count_;
    text.clear();
}

void LineTextRelease::flush() noexcept {
    if (block_) line_text::drop(block_, count_);
    block_ = nullptr;
    count_ = 0;
}
