#include "logs/line_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace line_arena {
namespace {

// Blocks are aligned to their size, so a pointer finds its block's header by
// masking. An allocation larger than BIG gets a mapping of its own (with the
// same header at the same alignment).
constexpr std::size_t BLOCK = std::size_t{1} << 20;
constexpr std::size_t BIG = BLOCK / 4;
constexpr std::size_t HEADER = 64;
// Pages are faulted in this many bytes at a time ahead of the cursor: one
// call instead of a fault per page.
constexpr std::size_t POPULATE = std::size_t{64} << 10;
// The count a thread's open block starts with; closing takes the bias back
// less what was handed out, so allocations need no atomic operation.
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

// The open block of one thread and kind.
struct Cursor {
    char* base = nullptr;
    std::size_t used = 0;
    std::size_t populated = 0;
    std::uint64_t handed_out = 0;

    ~Cursor() { close(); }

    void close() {
        if (!base) return;
        drop(reinterpret_cast<Header*>(base), BIAS - handed_out);
        base = nullptr;
    }

    void* take(std::size_t bytes, std::size_t align) {
        std::size_t at = base ? (used + align - 1) & ~(align - 1) : BLOCK;
        if (at + bytes > BLOCK) {
            close();
            base = map_block(BLOCK, BIAS);
            used = HEADER;
            populated = 0;
            handed_out = 0;
            at = HEADER;
        }
        used = at + bytes;
        ++handed_out;
        if (used > populated) populate();
        return base + at;
    }

    void populate() {
        const std::size_t from = populated;
        populated = std::min(BLOCK, (used + POPULATE - 1) / POPULATE * POPULATE);
#ifdef MADV_POPULATE_WRITE
        if (populate_works.load(std::memory_order_relaxed) &&
            ::madvise(base + from, populated - from, MADV_POPULATE_WRITE) != 0)
            populate_works.store(false, std::memory_order_relaxed);  // older kernel: fault page by page
#else
        (void)from;
#endif
    }
};

struct Cursors {
    Cursor kinds[3];
    bool* gone;
    explicit Cursors(bool* flag) : gone(flag) {}
    ~Cursors() { *gone = true; }
};

}  // namespace

void* allocate(std::size_t bytes, std::size_t align, Kind kind) {
    if (bytes > BIG) return allocate_own(bytes);
    // Allocations while this thread's cursors are being destroyed (a line
    // built by another thread-local destructor) get mappings of their own.
    thread_local bool gone = false;
    if (gone) return allocate_own(bytes);
    thread_local Cursors cursors(&gone);
    return cursors.kinds[static_cast<unsigned>(kind)].take(bytes, align);
}

void release(void* p) noexcept {
    if (!p) return;
    drop(reinterpret_cast<Header*>(reinterpret_cast<std::uintptr_t>(p) & ~(BLOCK - 1)), 1);
}

std::size_t blocks_in_use() { return blocks.load(std::memory_order_relaxed); }

}  // namespace line_arena
