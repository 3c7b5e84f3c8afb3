#pragma once
// Bump allocation for what lives as long as a log line (the line record, its
// text, its custom-column record). A tab holds millions of these, and
// malloc's header and size classes cost about a fifth of a line.
//
// Each thread fills blocks of its own, or of its group (see Group); any
// thread may release. A block goes back to the system when the last
// allocation in it is released and its filler has moved on, so a closed tab
// returns its memory at once. Records that are replaced in bulk (custom
// columns, the match records that adding or removing a search rebuilds) have
// blocks of their own kind: replacing them all empties whole blocks, which
// the lines' blocks would not.
#include <cstddef>
#include <memory>
#include <new>

namespace line_arena {

enum class Kind : unsigned { Lines = 0, Fields = 1, Matches = 2 };

// `align` at most 64. Throws std::bad_alloc when the system has no memory.
void* allocate(std::size_t bytes, std::size_t align, Kind kind);
// Any pointer allocate() returned, from any thread, once.
void release(void* p) noexcept;

// Threads that fill blocks together: a tab's worker and its build threads.
// Their pieces of lines and fields are cut from the group's open block of
// each kind (match records stay in blocks of each thread), so a tab holds at
// most one partly filled block of those kinds (and a piece per thread),
// however many threads it builds lines on, and its blocks hold its lines
// only: closing it returns them.
class Group {
public:
    Group();
    // Once every member has left.
    ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // Whether the calling thread allocates from this group now (its
    // innermost Member is of this group).
    bool has_this_thread() const;

    struct State;

private:
    friend class Member;
    std::unique_ptr<State> state_;
};

// While it lives, the thread that made it allocates from the group's blocks.
// Members of one thread nest: the last made goes first.
class Member {
public:
    explicit Member(Group& group);
    ~Member();
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

private:
    Group::State* group_ = nullptr;
    Group::State* previous_ = nullptr;
};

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
