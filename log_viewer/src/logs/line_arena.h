#pragma once
// Bump allocation for what lives as long as a log line (the line record, its
// text, its custom-column record). A tab holds millions of these, and
// malloc's header and size classes cost about a fifth of a line.
//
// Each thread fills blocks of its own; any thread may release. A block goes
// back to the system when the last allocation in it is released and its
// thread has moved on, so a closed tab returns its memory at once. Records
// that are replaced in bulk (custom columns, the match records that adding
// or removing a search rebuilds) have blocks of their own kind: replacing
// them all empties whole blocks, which the lines' blocks would not.
#include <cstddef>
#include <new>

namespace line_arena {

enum class Kind : unsigned { Lines = 0, Fields = 1, Matches = 2 };

// `align` at most 64. Throws std::bad_alloc when the system has no memory.
void* allocate(std::size_t bytes, std::size_t align, Kind kind);
// Any pointer allocate() returned, from any thread, once.
void release(void* p) noexcept;

// Lines blocks, for std::allocate_shared.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(line_arena::allocate(n * sizeof(T), alignof(T), Kind::Lines)); }
    void deallocate(T* p, std::size_t) noexcept { line_arena::release(p); }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

// Blocks mapped now (for tests).
std::size_t blocks_in_use();

}  // namespace line_arena
