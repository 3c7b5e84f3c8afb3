/*
 * Gives each thread its own compiled copies of shared expressions, plus a cached RE2 set for
 * matching several searches at once. Each per-thread cache keys its entries by the owner's control
 * block through weak references, so an entry answers only for the object that created it. Expired
 * entries are pruned only when a new entry is added. match_by_set rebuilds its set only when the
 * list of searches changes in identity or order.
 */
#include "logs/thread_regex.h"

#include <algorithm>
#include <utility>

#include <re2/re2.h>
#include <re2/set.h>

namespace {

// A private copy of an expression, or the expression when the copy fails.
RegexPtr own_copy(const RegexPtr& regex) {
    // A null expression has no copy; a copy that fails to compile falls back to sharing the
    // original.
    if (!regex) return nullptr;
    auto copy = compile_regex(regex->source());
    return copy.ok() ? copy.value() : regex;
}

}  // namespace

const Regex* private_copy(const RegexPtr& regex) {
    thread_local std::vector<std::pair<std::weak_ptr<const Regex>, RegexPtr>> copies;
    // Two owners are the same object exactly when neither orders before the other.
    for (const auto& [owner, copy] : copies)
        if (!owner.owner_before(regex) && !regex.owner_before(owner)) return copy.get();
    // Pruning runs only on a miss, so entries of dropped expressions stay until this thread next
    // meets a new one.
    std::erase_if(copies, [](const auto& e) { return e.first.expired(); });
    copies.emplace_back(regex, own_copy(regex));
    return copies.back().second.get();
}

const Regex* private_regex(const std::shared_ptr<Search>& search) {
    thread_local std::vector<std::pair<std::weak_ptr<Search>, RegexPtr>> copies;
    // Weak references keep the control blocks, so a match here is this very search.
    for (const auto& [owner, regex] : copies)
        if (!owner.owner_before(search) && !search.owner_before(owner)) return regex.get();
    std::erase_if(copies, [](const auto& e) { return e.first.expired(); });
    copies.emplace_back(search, own_copy(search->regex));
    return copies.back().second.get();
}

SpanSearches private_span_searches(const std::vector<std::shared_ptr<Search>>& searches) {
    SpanSearches with;
    for (const auto& s : searches) with.add(s, s->regex ? private_regex(s) : nullptr);
    return with;
}

bool match_by_set(const std::vector<std::shared_ptr<Search>>& searches, std::string_view raw,
                  std::vector<std::uint32_t>& matched) {
    struct Cache {
        std::vector<std::weak_ptr<Search>> key;
        std::unique_ptr<re2::RE2::Set> set;
        std::vector<std::size_t> search_of;  // set index -> index in key
        std::vector<int> hits;
    };
    thread_local Cache cache;
    // The list counts as the same only if it has the same length and the same search, by control
    // block, at each position; a reordered list forces a rebuild.
    bool same = cache.key.size() == searches.size();
    for (std::size_t i = 0; same && i < searches.size(); ++i)
        same = !cache.key[i].owner_before(searches[i]) && !searches[i].owner_before(cache.key[i]);
    if (!same) {
        cache.key.assign(searches.begin(), searches.end());
        cache.set.reset();
        cache.search_of.clear();
        re2::RE2::Options options;
        options.set_encoding(re2::RE2::Options::EncodingUTF8);
        options.set_log_errors(false);
        auto set = std::make_unique<re2::RE2::Set>(options, re2::RE2::UNANCHORED);
        bool ok = true;
        for (std::size_t i = 0; ok && i < searches.size(); ++i) {
            if (!searches[i]->regex) continue;
            // Add returns the new pattern's index, which must equal the count added so far for
            // search_of to map set indexes back; searches without an expression get no index.
            ok = set->Add(rewrite_named_groups(searches[i]->regex->source()), nullptr) ==
                 static_cast<int>(cache.search_of.size());
            cache.search_of.push_back(i);
        }
        // A failed build leaves set null while key already records the list, so later calls with
        // the same list return false without retrying.
        if (ok && cache.search_of.size() >= 2 && set->Compile()) cache.set = std::move(set);
    }
    if (!cache.set) return false;
    re2::RE2::Set::ErrorInfo info{re2::RE2::Set::kNoError};
    cache.hits.clear();
    // Match returns false both when nothing matches and when it fails. Only a failure, shown by
    // info.kind, gives up; no match returns true with nothing appended.
    if (!cache.set->Match(re2::StringPiece(raw.data(), raw.size()), &cache.hits, &info) &&
        info.kind != re2::RE2::Set::kNoError)
        return false;
    // In the searches' order, as asking them one by one gives.
    std::sort(cache.hits.begin(), cache.hits.end());
    for (int h : cache.hits)
        if (const std::uint32_t slot = Search::slot_of(searches[cache.search_of[static_cast<std::size_t>(h)]]))
            matched.push_back(slot);
    return true;
}
