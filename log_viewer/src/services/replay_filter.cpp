#include "services/replay_filter.h"

#include <algorithm>

#include "base/datetime.h"

namespace {

constexpr std::int64_t SECOND = 1'000'000'000;

std::int64_t floor_second(std::int64_t nanos) {
    std::int64_t s = nanos / SECOND;
    if (nanos % SECOND < 0) --s;
    return s * SECOND;
}

std::uint64_t hash_of(std::string_view line) { return std::hash<std::string_view>{}(line); }

// The RFC 3339 time before the first blank, and the blank's position.
std::optional<util::DateTime> leading_datetime(std::string_view line, std::size_t& blank) {
    blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    return util::parse_rfc3339(line.substr(0, blank));
}

}  // namespace

std::optional<std::int64_t> leading_timestamp(std::string_view line) {
    std::size_t blank = 0;
    auto dt = leading_datetime(line, blank);
    if (!dt) return std::nullopt;
    return dt->timestamp_nanos();
}

std::size_t timestamp_prefix_length(std::string_view line) {
    std::size_t blank = 0;
    return leading_datetime(line, blank) ? blank + 1 : 0;
}

std::int64_t since_seconds_from(std::int64_t anchor_nanos, std::int64_t now_nanos) {
    if (now_nanos <= anchor_nanos) return 1;
    const std::int64_t diff = now_nanos - anchor_nanos;
    return std::max<std::int64_t>(1, diff / SECOND + (diff % SECOND ? 1 : 0));
}

std::string since_time_text(std::int64_t nanos) {
    return util::DateTime::from_timestamp_nanos(floor_second(nanos)).format("%Y-%m-%dT%H:%M:%SZ");
}

LogStart ReplayFilter::next_start() const {
    if (max_ts_) return {second_, std::nullopt};
    if (anchor_) return {std::nullopt, anchor_, anchor_floor_};
    return {};
}

void ReplayFilter::start_body(const LogStart& asked, std::int64_t sent_at, bool reattach) {
    sent_at_ = sent_at;
    last_read_.reset();
    pos_ = 0;
    held_.clear();
    held_hashes_.clear();
    candidates_.clear();
    after_older_ = false;
    by_time_ = asked.since_time.has_value();
    if (asked.anchor && asked.anchor != anchor_) {
        anchor_ = asked.anchor;
        anchor_floor_ = *asked.anchor;
        since_anchor_.clear();
    }
    if (!reattach) mode_ = Mode::New;
    else if (by_time_ && max_ts_) mode_ = Mode::Gap;
    else mode_ = replay_count() > 0 ? Mode::Replay : Mode::New;
}

void ReplayFilter::feed(std::string_view line, std::int64_t now, const Sink& deliver) {
    last_read_ = now;
    const std::uint64_t h = hash_of(line);
    const auto ts = leading_timestamp(line);
    switch (mode_) {
        case Mode::New:
            deliver_new(line, h, ts, deliver);
            return;
        case Mode::Gap: {
            if (ts && *ts < second_) {
                // The server sent more than it was asked: everything before
                // the first line of the second asked was delivered.
                held_.clear();
                held_hashes_.clear();
                candidates_.clear();
                after_older_ = true;
                return;
            }
            if (!ts) {
                if (after_older_) return;
                held_.emplace_back(line);
                held_hashes_.push_back(h);
                const std::size_t k = held_.size() - 1;
                if (k == 0) {
                    for (std::size_t i = gap_.count - gap_.known.size(); i < gap_.count; ++i)
                        if (gap_.at(i) == h) candidates_.push_back(i);
                } else {
                    std::erase_if(candidates_, [&](std::size_t i) { return gap_.at(i + k) != h; });
                }
                // Not lines of the gap: the body does not continue the log.
                if (candidates_.empty()) diverge(deliver);
                return;
            }
            // The first prefixed line shows where the body stands: at the
            // first delivered line of the second, after held lines of the gap.
            if (replay_at(0) == h) {
                held_.clear();
                held_hashes_.clear();
                pos_ = 1;
                mode_ = pos_ < replay_count() ? Mode::Replay : Mode::New;
                return;
            }
            diverge(deliver);
            deliver_new(line, h, ts, deliver);
            return;
        }
        case Mode::Replay: {
            const auto want = replay_at(pos_);
            if (want && *want != h) {
                diverge(deliver);
                deliver_new(line, h, ts, deliver);
                return;
            }
            if (++pos_ == replay_count()) mode_ = Mode::New;
            return;
        }
    }
}

void ReplayFilter::end_body(bool ended, std::vector<std::string> rest, const Sink& deliver) {
    bool complete = ended;
    if (ended && !rest.empty()) {
        if (rest == last_rest_) {
            const std::int64_t at = last_read_.value_or(sent_at_);
            for (const auto& line : rest) feed(line, at, deliver);
        } else {
            last_rest_ = std::move(rest);
            complete = false;
        }
    }
    if (mode_ == Mode::Gap && !held_.empty()) {
        // Held lines are replays when they run inside the gap: the body
        // broke off before it reached the first line of the second. A body
        // the server ended would have reached it, so there they must be the
        // gap's end.
        const bool replays =
            after_older_ || (complete ? held_.size() <= gap_.count &&
                                         std::find(candidates_.begin(), candidates_.end(), gap_.count - held_.size()) !=
                                             candidates_.end()
                                   : !candidates_.empty());
        if (!replays) diverge(deliver);
        held_.clear();
        held_hashes_.clear();
    }
    if (complete) {
        // The server had sent its log up to the end of the body.
        if (last_read_) anchor_floor_ = *last_read_;
        else if (!anchor_) anchor_floor_ = sent_at_;
        anchor_ = last_read_.value_or(sent_at_);
        since_anchor_.clear();
    }
    mode_ = Mode::New;
}

std::size_t ReplayFilter::replay_count() const {
    if (by_time_) return from_second_.count + after_prefixed_.count;
    return since_anchor_.count;
}

std::optional<std::uint64_t> ReplayFilter::replay_at(std::size_t i) const {
    if (!by_time_) return since_anchor_.at(i);
    if (i < from_second_.count) return from_second_.at(i);
    return after_prefixed_.at(i - from_second_.count);
}

void ReplayFilter::diverge(const Sink& deliver) {
    // What was not sent again is not part of the log the server has now.
    if (by_time_) {
        forget_prefixed();
    } else {
        since_anchor_.count = pos_;
        if (since_anchor_.known.size() > pos_) since_anchor_.known.resize(pos_);
    }
    mode_ = Mode::New;
    for (std::size_t i = 0; i < held_.size(); ++i) deliver_new(held_[i], held_hashes_[i], std::nullopt, deliver);
    held_.clear();
    held_hashes_.clear();
    candidates_.clear();
}

void ReplayFilter::forget_prefixed() {
    max_ts_.reset();
    second_ = 0;
    gap_.clear();
    from_second_.clear();
    after_prefixed_.clear();
}

void ReplayFilter::deliver_new(std::string_view line, std::uint64_t h, const std::optional<std::int64_t>& ts,
                               const Sink& deliver) {
    record(h, ts);
    deliver(line);
}

void ReplayFilter::record(std::uint64_t h, const std::optional<std::int64_t>& ts) {
    since_anchor_.push(h);
    if (!ts) {
        after_prefixed_.push(h);
        return;
    }
    const std::int64_t sec = floor_second(*ts);
    if (!max_ts_ || sec > second_) {
        // A new second: the server will start at this line, or before it at
        // lines without a prefix recorded in this second.
        gap_ = std::move(after_prefixed_);
        after_prefixed_.clear();
        from_second_.clear();
        second_ = sec;
        max_ts_ = ts;
    } else {
        if (after_prefixed_.known.size() == after_prefixed_.count) {
            for (std::uint64_t a : after_prefixed_.known) from_second_.push(a);
        } else {
            from_second_.count += after_prefixed_.count;  // too many to keep: counted only
        }
        after_prefixed_.clear();
        max_ts_ = std::max(*max_ts_, *ts);
    }
    from_second_.push(h);
}
