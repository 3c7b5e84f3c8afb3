#pragma once
// Shared state behind a lock that cannot be forgotten: the value is reachable
// only through the handles returned by read() and write(), which hold the lock
// for as long as they live.
//
// Lock order of a tab's shared stream state (deadlock freedom rests on it):
//   1. the list of all lines            (LogStreamData::logs)
//   2. the SearchSvc                    (LogStreamData::search_svc)
//   3. the facet counts                 (inside SearchSvc)
//   and the list of all lines before the filtered list.
//   A line's own lock (its fields and its match record) is taken inside a
//   list lock, or by the worker's passes over all lines with the line held
//   by reference and no list lock; the worker takes it inside a SearchSvc
//   lock too, never the other way round.
//   Findings refer to lines of the list of all lines without owning them:
//   whoever empties that list empties the findings under its write lock.
//   A view never takes a lock of either line list while it holds a SearchSvc
//   lock, and the UI thread never waits for channel space while holding any
//   of these locks.
//   Leaves, under which nothing else is locked: a tab's stream status (logs/
//   stream_status.h), a cluster client's idle connections and its credential
//   cache (held while a credential plugin runs, at most its time limit).
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/check.h"

template <typename T>
class Guarded {
public:
    template <typename U, typename Lock>
    class Handle {
    public:
        Handle(U& value, Lock lock) : value_(&value), lock_(std::move(lock)) {}
        U& operator*() const { return get(); }
        U* operator->() const { return &get(); }
        U& get() const {
            PELNORA_CHECK(lock_.owns_lock(), "a Guarded value was reached through a handle that holds no lock "
                                             "(a busy try_read or try_write, or a moved-from handle)");
            return *value_;
        }
        bool owns_lock() const { return lock_.owns_lock(); }

    private:
        U* value_;
        Lock lock_;
    };
    using ReadHandle = Handle<const T, std::shared_lock<std::shared_mutex>>;
    using WriteHandle = Handle<T, std::unique_lock<std::shared_mutex>>;

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    template <typename... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    ReadHandle read() const { return ReadHandle(value_, std::shared_lock(mutex_)); }
    WriteHandle write() { return WriteHandle(value_, std::unique_lock(mutex_)); }

    // Non-blocking forms: the handle owns no lock (and must not be
    // dereferenced) when the lock was busy; check owns_lock().
    ReadHandle try_read() const { return ReadHandle(value_, std::shared_lock(mutex_, std::try_to_lock)); }
    WriteHandle try_write() { return WriteHandle(value_, std::unique_lock(mutex_, std::try_to_lock)); }

private:
    mutable std::shared_mutex mutex_;
    T value_{};
};
