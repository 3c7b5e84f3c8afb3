#include "logs/intern_tables.h"

#include <array>
#include <map>
#include <mutex>
#include <tuple>

#include "logs/log_data.h"

namespace intern {
namespace {

// Values interned for the whole run by index: entries are never freed, so a
// line keeps a plain index, and readers index the table without a lock.
// Entry 0 is the value the table is made with.
template <class Value, std::uint32_t CHUNK_BITS, std::uint32_t CAPACITY, class Less = std::less<Value>>
class InternTable {
public:
    static constexpr std::uint32_t CHUNK = 1u << CHUNK_BITS;

    explicit InternTable(const Value& first) { (void)add_locked(first); }

    const Value& at(std::uint32_t index) const {
        return *chunks_[index >> CHUNK_BITS].load(std::memory_order_acquire)[index & (CHUNK - 1)];
    }

    // The value's index, its entry made on first sight; none when full.
    std::optional<std::uint32_t> intern(const Value& value) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(value); found != index_.end()) return found->second;
        if (entries_.size() >= CAPACITY) return std::nullopt;
        return add_locked(value);
    }

private:
    std::uint32_t add_locked(const Value& value) {
        const auto index = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(std::make_unique<const Value>(value));
        const std::uint32_t chunk = index >> CHUNK_BITS;
        if (chunk == storage_.size()) storage_.push_back(std::make_unique<const Value*[]>(CHUNK));
        storage_[chunk][index & (CHUNK - 1)] = entries_.back().get();
        // The slot is written before its index is handed out.
        chunks_[chunk].store(storage_[chunk].get(), std::memory_order_release);
        index_.emplace(value, index);
        return index;
    }

    std::mutex mutex_;
    std::map<Value, std::uint32_t, Less> index_;
    std::vector<std::unique_ptr<const Value>> entries_;
    std::vector<std::unique_ptr<const Value*[]>> storage_;
    std::array<std::atomic<const Value* const*>, CAPACITY / CHUNK> chunks_{};
};

// The tables are never destroyed: lines and threads may outlive static
// destruction.

using NameLists = InternTable<NameList, 10, 1u << 20>;

NameLists& name_lists() {
    static NameLists* lists = new NameLists(NameList{});
    return *lists;
}

// Column names: a line's name list holds their addresses, its match record
// their keys.
using ColumnNames = InternTable<std::string, 10, 1u << 20>;

ColumnNames& column_names() {
    static ColumnNames* names = new ColumnNames(std::string(DEFAULT_CONTENT_COL));
    return *names;
}

struct StreamLess {
    bool operator()(const StreamFields& a, const StreamFields& b) const {
        return std::tie(a.pod, a.container) < std::tie(b.pod, b.container);
    }
};
// Pod and container of every stream ever seen (0: the empty one that a
// file's lines share).
using StreamTable = InternTable<StreamFields, 12, STREAMS, StreamLess>;

StreamTable& stream_table() {
    static StreamTable* table = new StreamTable(StreamFields{});
    return *table;
}

// Every search that lines have referred to, by slot. Entries are written
// once, before their slot is handed out, and never freed (a weak reference
// keeps only the search's control block), so lines keep a plain number and
// readers index the table without a lock. Slots are never reused: a line
// that still names a removed search finds it gone, never another search.
class SearchSlots {
public:
    static constexpr std::uint32_t CHUNK_BITS = 10;
    static constexpr std::uint32_t CHUNK = 1u << CHUNK_BITS;
    static constexpr std::uint32_t CHUNKS = 4096;

    std::uint32_t slot_of(const std::shared_ptr<Search>& search, std::atomic<std::uint32_t>& slot) {
        std::lock_guard lock(mutex_);
        if (const std::uint32_t known = slot.load(std::memory_order_relaxed)) return known;
        if (next_ >= CHUNK * CHUNKS) return 0;
        const std::uint32_t index = next_++;
        auto& chunk = chunks_[index >> CHUNK_BITS];
        if (!chunk.load(std::memory_order_relaxed)) chunk.store(new std::weak_ptr<Search>[CHUNK], std::memory_order_release);
        chunk.load(std::memory_order_relaxed)[index & (CHUNK - 1)] = search;
        slot.store(index, std::memory_order_release);
        return index;
    }

    std::weak_ptr<Search> weak(std::uint32_t slot) const {
        if (slot == 0 || slot >= CHUNK * CHUNKS) return {};
        const std::weak_ptr<Search>* chunk = chunks_[slot >> CHUNK_BITS].load(std::memory_order_acquire);
        return chunk ? chunk[slot & (CHUNK - 1)] : std::weak_ptr<Search>{};
    }

private:
    std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::array<std::atomic<std::weak_ptr<Search>*>, CHUNKS> chunks_{};
};

SearchSlots& search_slots() {
    static SearchSlots* slots = new SearchSlots;
    return *slots;
}

}  // namespace

std::optional<ColumnName> column_name(std::string_view name) {
    thread_local std::vector<ColumnName> seen;
    for (const ColumnName& known : seen)
        if (*known.name == name) return known;
    const auto key = column_names().intern(std::string(name));
    if (!key) return std::nullopt;
    const ColumnName interned{&column_names().at(*key), *key};
    if (seen.size() < 64) seen.push_back(interned);
    return interned;
}

std::uint32_t column_key(const std::string* name) {
    // The address is looked at first.
    thread_local std::vector<ColumnName> seen;
    for (const ColumnName& known : seen)
        if (known.name == name) return known.key;
    const auto interned = column_name(*name);
    if (!interned) return 0;
    if (seen.size() < 64) seen.push_back(ColumnName{name, interned->key});
    return interned->key;
}

std::optional<std::uint32_t> name_list_index(const NameList& list) {
    // This thread's last list is answered without the table's lock.
    thread_local std::optional<std::pair<NameList, std::uint32_t>> last;
    if (last && last->first == list) return last->second;
    const auto index = name_lists().intern(list);
    if (index) last.emplace(list, *index);
    return index;
}

const NameList& name_list(std::uint32_t index) { return name_lists().at(index); }

std::optional<std::uint32_t> stream_index(const std::shared_ptr<const StreamFields>& stream) {
    if (!stream || (stream->pod.empty() && stream->container.empty())) return 0;
    // Each thread remembers the streams it has seen; holding them keeps their
    // addresses from being reused by another stream.
    thread_local std::vector<std::pair<std::shared_ptr<const StreamFields>, std::uint32_t>> seen;
    thread_local std::size_t last = 0;
    if (last < seen.size() && seen[last].first == stream) return seen[last].second;
    for (std::size_t k = 0; k < seen.size(); ++k)
        if (seen[k].first == stream) {
            last = k;
            return seen[k].second;
        }
    const auto index = stream_table().intern(*stream);
    if (!index) return std::nullopt;
    if (seen.size() >= 1024) seen.clear();
    last = seen.size();
    seen.emplace_back(stream, *index);
    return index;
}

const StreamFields& stream(std::uint32_t index) { return stream_table().at(index); }

std::uint32_t search_slot(const std::shared_ptr<Search>& search, std::atomic<std::uint32_t>& slot) {
    return search_slots().slot_of(search, slot);
}

std::weak_ptr<Search> search_in_slot(std::uint32_t slot) { return search_slots().weak(slot); }

}  // namespace intern
