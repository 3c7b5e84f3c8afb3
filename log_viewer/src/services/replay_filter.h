#pragma once
// What a container task delivered of its log, so that a reattached body
// repeats nothing and loses nothing, and where the reattach asks the server
// to start. Log target "pelnora::kube_svc".
//
// The server answers a start by sending every line it recorded at or after
// it: "sinceTime" in whole seconds of the log's clock, "sinceSeconds" whole
// seconds back from its own now. A line with the timestamp prefix shows that
// time; a line without it (a relay that strips it, a server that mixes) has
// one too, which only the server sees. The log's lines are in the order of
// their times, and a body is a run of that log from where it started.
//
// - Once a line with a prefix was delivered, the reattach asks "sinceTime" =
//   the newest such line's second. The server then sends again, in order: some
//   of the lines without a prefix that came just before the first delivered
//   prefixed line of that second (the ones it recorded in that second), then
//   every delivered line from that prefixed line on. The filter holds the
//   lines without a prefix at the start of a body until the first prefixed
//   line shows where the body stands, then skips exactly the lines delivered
//   before, by count (each checked against the delivered line's hash), so
//   identical lines that really repeat are kept. This needs nothing of the
//   clocks and holds whatever way the previous body ended.
// - With no prefixed line delivered yet the server's times are out of sight,
//   and its start is said in time of this computer's clock (an anchor):
//   "sinceSeconds" counted back to it, the request sent when that count is
//   whole, so the server starts at the anchor (plus the request's way to it).
//   After a body that the server ended after a whole line, the anchor is when
//   that body's last line arrived (for a body without a line, when its
//   request was sent, and any start since the anchor before is as good): the server had sent every line it had recorded until it
//   ended the body, and every delivered line was recorded before it arrived,
//   so the reattach gets exactly the lines after the delivered ones. After a
//   body that broke off, the anchor stays where that body asked from and the
//   lines delivered since are skipped by count again. What this cannot see:
//   a line the server recorded after it ended the body and before the
//   reattach reached it (one round trip) is not asked for; a container that
//   ended has none.
// - A body that does not continue the delivered log (the container started
//   anew, the log was cut) is delivered from where it differs.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The timestamp a Kubernetes log line starts with (RFC 3339, then a blank),
// as nanoseconds; none when it has none or it does not fit.
std::optional<std::int64_t> leading_timestamp(std::string_view line);
// Bytes of that timestamp and its blank; 0 when the line has none.
std::size_t timestamp_prefix_length(std::string_view line);
// "sinceSeconds" counted back to an anchor: whole seconds from `anchor_nanos`
// to `now_nanos`, rounded up, at least 1.
std::int64_t since_seconds_from(std::int64_t anchor_nanos, std::int64_t now_nanos);
// "sinceTime" as the API takes it ("2024-01-02T03:04:05Z"): the instant
// rounded down to its whole second.
std::string since_time_text(std::int64_t nanos);

// Where a request asks the server to start.
struct LogStart {
    // "sinceTime": a whole second of the log's clock, in nanoseconds.
    std::optional<std::int64_t> since_time;
    // Otherwise "sinceSeconds" back to this instant of this computer's
    // steady clock (nanoseconds). Neither: the load's window, from now.
    std::optional<std::int64_t> anchor;
    // Any start from this instant up to the anchor asks for the same lines
    // (the server recorded none between them).
    std::optional<std::int64_t> anchor_floor;
};

class ReplayFilter {
public:
    using Sink = std::function<void(std::string_view line)>;
    // Delivered lines remembered by hash at most this many per part of the
    // record (32 KiB each); beyond it they are counted and skipped unchecked,
    // and a body that starts among more lines without a prefix than this
    // before the first prefixed line of its second is taken for a new log.
    static constexpr std::size_t KEEP = 1u << 12;

    // Where the next reattach asks the server to start.
    LogStart next_start() const;
    // The server accepted a request that asked for `asked` (for the first
    // request: the anchor of its window), sent at `sent_at` (steady clock);
    // `reattach` is false for the first body.
    void start_body(const LogStart& asked, std::int64_t sent_at, bool reattach);
    // A whole line of the body, read at `now` (steady clock). Lines not
    // delivered before go to `deliver`, in order; a line may wait for the
    // next ones or the end of the body.
    void feed(std::string_view line, std::int64_t now, const Sink& deliver);
    // The body ended: `ended` when the server ended it, false when it broke
    // off (a read error); `rest`: what it ended with after its last line
    // feed (the pieces of one unterminated line). A body cut inside a line has
    // not sent that line: the rest is taken only when the body before ended
    // with the same rest (the log ends there), else the next body sends it
    // again.
    void end_body(bool ended, std::vector<std::string> rest, const Sink& deliver);

    std::optional<std::int64_t> last_timestamp() const { return max_ts_; }

private:
    // The hashes of a run of delivered lines: the first KEEP of them and
    // how many there are.
    struct Run {
        std::vector<std::uint64_t> known;
        std::size_t count = 0;
        void push(std::uint64_t h) {
            if (known.size() == count && count < KEEP) known.push_back(h);
            ++count;
        }
        std::optional<std::uint64_t> at(std::size_t i) const {
            if (i < known.size()) return known[i];
            return std::nullopt;
        }
        void clear() {
            known.clear();
            count = 0;
        }
    };
    // The last KEEP hashes of a run and how many there are.
    struct RecentRun {
        std::deque<std::uint64_t> known;
        std::size_t count = 0;
        void push(std::uint64_t h) {
            known.push_back(h);
            if (known.size() > KEEP) known.pop_front();
            ++count;
        }
        std::optional<std::uint64_t> at(std::size_t i) const {
            const std::size_t first = count - known.size();
            if (i >= first && i < count) return known[i - first];
            return std::nullopt;
        }
        void clear() {
            known.clear();
            count = 0;
        }
    };
    enum class Mode { New, Gap, Replay };

    void record(std::uint64_t h, const std::optional<std::int64_t>& ts);
    void forget_prefixed();
    void deliver_new(std::string_view line, std::uint64_t h, const std::optional<std::int64_t>& ts, const Sink& deliver);
    void diverge(const Sink& deliver);
    std::size_t replay_count() const;
    std::optional<std::uint64_t> replay_at(std::size_t i) const;

    // Prefixed lines: the newest timestamp and its second (what "sinceTime" asks).
    std::optional<std::int64_t> max_ts_;
    std::int64_t second_ = 0;
    // The lines without a prefix before the first delivered prefixed line of
    // that second, back to the prefixed line before it.
    RecentRun gap_;
    // From that first line of the second to the last prefixed line.
    Run from_second_;
    // The lines without a prefix after the last prefixed line.
    RecentRun after_prefixed_;

    // Without a prefix: every line delivered since the anchor.
    std::optional<std::int64_t> anchor_;
    std::int64_t anchor_floor_ = 0;
    Run since_anchor_;

    // The current body.
    Mode mode_ = Mode::New;
    bool by_time_ = false;  // the body asked "sinceTime"
    std::int64_t sent_at_ = 0;
    std::optional<std::int64_t> last_read_;
    std::size_t pos_ = 0;  // lines of the replay skipped
    // Lines without a prefix held at the start of a "sinceTime" body, and the
    // places in gap_ where the held run may start.
    std::vector<std::string> held_;
    std::vector<std::uint64_t> held_hashes_;
    std::vector<std::size_t> candidates_;
    bool after_older_ = false;
    std::vector<std::string> last_rest_;
};
