#include "logs/line_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/check.h"

namespace line_arena {
namespace {

// Blocks are aligned to their size, so a pointer finds its block's header by
// masking. Blocks are cut into pieces of PIECE bytes, and a thread fills one
// piece of each kind at a time, its pages faulted in with one call. (Huge
// pages were tried: where the kernel compacts memory to find them, the
// faults stall the worker, and a 10M-line file took twice as long.) An
// allocation larger than BIG gets a mapping of its own (with the same header
// at the same alignment).
constexpr std::size_t BLOCK = std::size_t{1} << 20;
constexpr std::size_t BIG = BLOCK / 4;
constexpr std::size_t HEADER = 64;
constexpr std::size_t PIECE = std::size_t{64} << 10;
// The count each holder of a block (its carver, every piece cut from it)
// adds; closing takes it back less what was handed out, so allocations need
// no atomic operation.
constexpr std::uint64_t BIAS = std::uint64_t{1} << 48;

struct Header {
    std::atomic<std::uint64_t> refs;
    std::size_t mapped;
};
static_assert(sizeof(Header) <= HEADER);

std::atomic<std::size_t> blocks{0};
std::atomic<bool> populate_works{true};

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// `size` bytes (a multiple of the page size) at a BLOCK-aligned address.
char* map_aligned(std::size_t size) {
    const std::size_t length = size + BLOCK;
    void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + BLOCK - 1) & ~(BLOCK - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t end = start + length;
    if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    blocks.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<char*>(aligned);
}

char* map_block(std::size_t size, std::uint64_t refs) {
    char* base = map_aligned(size);
    auto* header = new (base) Header;
    header->refs.store(refs, std::memory_order_relaxed);
    header->mapped = size;
    return base;
}

void unmap(Header* header) {
    const std::size_t size = header->mapped;
    header->~Header();
    ::munmap(header, size);
    blocks.fetch_sub(1, std::memory_order_relaxed);
}

// Drops `n` references; the last one unmaps.
void drop(Header* header, std::uint64_t n) {
    if (header->refs.fetch_sub(n, std::memory_order_acq_rel) == n) unmap(header);
}

void* allocate_own(std::size_t bytes) {
    const std::size_t page = page_size();
    char* base = map_block((HEADER + bytes + page - 1) / page * page, 1);
    return base + HEADER;
}

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A part of a block that one thread fills: [used, end), holding BIAS references.
struct Piece {
    char* base = nullptr;
    std::size_t used = 0;
    std::size_t end = 0;
    std::uint64_t handed_out = 0;

    void close() {
        if (!base) return;
        drop(reinterpret_cast<Header*>(base), BIAS - handed_out);
        base = nullptr;
    }

    // Faults in the piece's pages in one call.
    void populate() const {
#ifdef MADV_POPULATE_WRITE
        const std::size_t from = used / page_size() * page_size();
        if (populate_works.load(std::memory_order_relaxed) &&
            ::madvise(base + from, end - from, MADV_POPULATE_WRITE) != 0)
            populate_works.store(false, std::memory_order_relaxed);  // older kernel: fault page by page
#endif
    }
};

// Cuts pieces out of the open block of one kind; holds BIAS references of it
// until it is cut up.
struct Carver {
    Header* block = nullptr;
    std::size_t carved = 0;

    // A piece of at least `bytes` bytes.
    Piece carve(std::size_t bytes) {
        std::size_t end = block ? round_up(carved + bytes, PIECE) : 0;
        if (!block || end > BLOCK) {
            close();
            block = reinterpret_cast<Header*>(map_block(BLOCK, BIAS));
            carved = HEADER;
            end = round_up(carved + bytes, PIECE);
        }
        block->refs.fetch_add(BIAS, std::memory_order_relaxed);
        Piece piece{reinterpret_cast<char*>(block), carved, end, 0};
        carved = end;
        if (carved == BLOCK) close();
        return piece;
    }

    void close() {
        if (block) drop(block, BIAS);
        block = nullptr;
    }
};

constexpr unsigned KINDS = 3;

struct Local {
    Carver own[KINDS];
    Piece pieces[KINDS];
    Group::State* group = nullptr;
    bool* gone;
    explicit Local(bool* flag) : gone(flag) {}
    ~Local() {
        close_pieces();
        for (auto& c : own) c.close();
        *gone = true;
    }
    void close_pieces() {
        for (auto& p : pieces) p.close();
    }
};

// This thread's state; null while it is being destroyed.
Local* local() {
    // Allocations while this thread's state is being destroyed (a line
    // built by another thread-local destructor) get mappings of their own.
    thread_local bool gone = false;
    if (gone) return nullptr;
    thread_local Local state(&gone);
    return &state;
}

}  // namespace

struct Group::State {
    std::mutex mutex;
    Carver kinds[KINDS];
    std::atomic<int> members{0};
};

Group::Group() : state_(std::make_unique<State>()) {}

Group::~Group() {
    PELNORA_CHECK(state_->members.load() == 0,
                  "a line_arena::Group was destroyed while a thread was still its member");
    std::lock_guard lock(state_->mutex);
    for (auto& c : state_->kinds) c.close();
}

bool Group::has_this_thread() const {
    const Local* l = local();
    return l && l->group == state_.get();
}

Member::Member(Group& group) : group_(group.state_.get()) {
    group_->members.fetch_add(1, std::memory_order_relaxed);
    Local* l = local();
    if (!l) return;
    l->close_pieces();
    previous_ = l->group;
    l->group = group_;
}

Member::~Member() {
    group_->members.fetch_sub(1, std::memory_order_relaxed);
    Local* l = local();
    if (!l) return;
    PELNORA_CHECK(l->group == group_, "a thread left line_arena groups out of order (Members nest)");
    l->close_pieces();
    l->group = previous_;
}

void* allocate(std::size_t bytes, std::size_t align, Kind kind) {
    if (bytes > BIG) return allocate_own(bytes);
    Local* l = local();
    if (!l) return allocate_own(bytes);
    const auto k = static_cast<unsigned>(kind);
    Piece& piece = l->pieces[k];
    std::size_t at = (piece.used + align - 1) & ~(align - 1);
    if (!piece.base || at + bytes > piece.end) {
        piece.close();
        const std::size_t need = bytes + align - 1;
        // Match records stay in blocks of their thread: adding or removing
        // a search replaces them on every build thread at once, and the
        // releases would fight over the count of a shared block.
        if (l->group && kind != Kind::Matches) {
            std::lock_guard lock(l->group->mutex);
            piece = l->group->kinds[k].carve(need);
        } else {
            piece = l->own[k].carve(need);
        }
        piece.populate();
        at = (piece.used + align - 1) & ~(align - 1);
    }
    piece.used = at + bytes;
    ++piece.handed_out;
    return piece.base + at;
}

void release(void* p) noexcept {
    if (!p) return;
    drop(reinterpret_cast<Header*>(reinterpret_cast<std::uintptr_t>(p) & ~(BLOCK - 1)), 1);
}

std::size_t blocks_in_use() { return blocks.load(std::memory_order_relaxed); }

}  // namespace line_arena
