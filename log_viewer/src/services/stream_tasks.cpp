#include "services/stream_tasks.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <stop_token>

#include "base/datetime.h"
#include "base/log.h"
#include "base/log_targets.h"
#include "base/open_file.h"
#include "base/runtime.h"
#include "kube/kube_client.h"
#include "logs/line_splitter.h"
#include "logs/log_processor.h"

namespace {

std::mutex g_timings_mutex;
StreamTimings g_timings;

// Fires when either token fires.
class EitherStop {
public:
    EitherStop(std::stop_token a, std::stop_token b)
        : on_a_(std::move(a), Wake{&source_}), on_b_(std::move(b), Wake{&source_}) {}
    std::stop_token token() const { return source_.get_token(); }
    bool stopped() const { return source_.stop_requested(); }

private:
    struct Wake {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };
    std::stop_source source_;
    std::stop_callback<Wake> on_a_;
    std::stop_callback<Wake> on_b_;
};

// Hands the lines of one read to the worker (each its own message, in
// order) and empties `out`; a send failing for another reason than the stop
// is logged.
void send_lines(WorkerSender& sender, std::vector<WorkerMsg>& out, std::stop_token stop) {
    if (out.empty()) return;
    auto sent = sender.send_batch(out, std::move(stop));
    if (!sent && sent.error != chan::SendError::Stopped)
        PLOG_ERROR(log_target::KUBE_SVC, "Could not send data: {}", send_error_text(*sent.error));
    out.clear();
}

constexpr std::int64_t NANOS_PER_SECOND = 1'000'000'000;

// The clock of reattach anchors: "sinceSeconds" counts time, not dates.
std::int64_t steady_nanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reports of one stream to its tab's status, written only on a change.
class StatusSlot {
public:
    StatusSlot() = default;
    StatusSlot(SharedStreamStatus status, std::size_t index) : status_(std::move(status)), index_(index) {}

    void failed(const std::string& text) {
        if (!status_ || (failing_ && text == last_failure_)) return;
        status_->write()->failed(index_, text);
        failing_ = true;
        last_failure_ = text;
    }
    void recovered() {
        if (!status_ || !failing_) return;
        status_->write()->recovered(index_);
        failing_ = false;
    }
    void delivered() {
        if (!status_ || delivered_) return;
        status_->write()->delivered(index_);
        delivered_ = true;
        failing_ = false;
    }

private:
    SharedStreamStatus status_;
    std::size_t index_ = 0;
    bool failing_ = false;
    bool delivered_ = false;
    std::string last_failure_;
};

// One warning per stream for lines cut into pieces.
void warn_split(LineSplitter& splitter, bool& warned) {
    const std::size_t pieces = splitter.take_split_pieces();
    if (!pieces || warned) return;
    warned = true;
    PLOG_WARN(log_target::KUBE_SVC, "Line longer than 1 MiB split into {} pieces", pieces);
}

struct ContainerTask {
    std::shared_ptr<KubeClient> client;
    std::string ns;
    StreamFieldsPtr stream;  // pod and container
    StopWatchReceiver stop_rx;
    WorkerSender sender;
    SharedFlag stopped;
    StatusSlot status;
    bool previous = false;
    std::int64_t since_seconds = 0;

    void set_stopped() { *stopped->write() = true; }

    void run(std::stop_token runtime_stop) {
        EitherStop stop(stop_rx.token(), runtime_stop);
        const StreamTimings t = stream_timings();
        const std::string& pod = stream->pod;
        const std::string& container = stream->container;
        auto backoff = t.backoff_start;
        auto empty_pause = t.empty_pause_start;
        bool reattach = false;
        // The previous body ended without a new line: its reattach is routine.
        bool after_empty = false;
        bool warned_split = false;
        ReplayFilter delivered;
        LineSplitter splitter;
        splitter.set_piece_prefix(timestamp_prefix_length);
        const StreamRef stream_ref(stream);
        // Small blocks: a quiet stream holds one of them while it waits.
        LineTextWriter texts(16 * 1024, 2);

        for (;;) {
            LogParams params;
            params.container = container;
            params.follow = true;
            params.timestamps = true;
            params.previous = previous;
            LogStart asked = reattach && !previous ? delivered.next_start() : LogStart{};
            if (previous) {
                params.tail_lines = PREVIOUS_TAIL_LINES;
            } else if (asked.since_time) {
                // The server compares it with the log's own clock, however far ours is off.
                params.since_time = since_time_text(*asked.since_time);
            } else if (asked.anchor) {
                // Whole seconds back from the server's now, to the anchor or
                // a little before it where that asks for the same lines;
                // otherwise sent when the count to the anchor is whole.
                const std::int64_t now = steady_nanos();
                const std::int64_t n = since_seconds_from(*asked.anchor, now);
                if (now - n * NANOS_PER_SECOND < asked.anchor_floor.value_or(*asked.anchor)) {
                    const std::int64_t wait = *asked.anchor + n * NANOS_PER_SECOND - now;
                    if (wait > 0)
                        sleep_for(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(wait)), stop.token());
                }
                params.since_seconds = n;
            } else {
                params.since_seconds = since_seconds;
            }

            const std::int64_t request_start = steady_nanos();
            if (!asked.since_time && !asked.anchor) asked.anchor = request_start - since_seconds * NANOS_PER_SECOND;
            splitter.reset();
            bool started = false;
            bool new_line = false;
            std::int64_t read_at = request_start;
            // The lines of one read of the body go out together: one lock of
            // the channel and one wake-up of the worker per read instead of per
            // line (200 streams sending line by line contend on that lock);
            // each line is still its own message, in order.
            std::vector<WorkerMsg> out;
            auto deliver = [&](std::string_view line) {
                new_line = true;
                backoff = t.backoff_start;
                empty_pause = t.empty_pause_start;
                out.emplace_back(WorkerMsg::LogLine(stream_ref, texts.add(line)));
            };
            auto take = [&](std::string_view line) { delivered.feed(line, read_at, deliver); };
            auto send_out = [&] {
                warn_split(splitter, warned_split);
                if (out.empty()) return;
                status.delivered();
                send_lines(sender, out, stop.token());
                if (sender.len() > QUEUE_FULL_MARK) {
                    PLOG_TRACE(log_target::KUBE_SVC, "Queue is running full, waiting..");
                    sleep_for(t.queue_full_pause, stop.token());
                }
            };
            StreamOutcome outcome = client->stream_log(
                ns, pod, params,
                [&] {
                    started = true;
                    delivered.start_body(asked, request_start, reattach && !previous);
                    status.recovered();
                    if (after_empty)
                        PLOG_DEBUG(log_target::KUBE_SVC, "Starting stream for pod/container: {}/{}", pod, container);
                    else
                        PLOG_INFO(log_target::KUBE_SVC, "Starting stream for pod/container: {}/{}", pod, container);
                },
                [&](std::string_view bytes) {
                    read_at = steady_nanos();
                    splitter.feed(bytes, take);
                    send_out();
                    return !stop.stopped();
                },
                stop.token());
            if (started && !stop.stopped()) {
                const bool ended = outcome.kind == StreamOutcome::Kind::Ended;
                std::vector<std::string> rest;
                if (ended) splitter.flush([&](std::string_view line) { rest.emplace_back(line); });
                // The previous log is read once: its last line goes as it is.
                if (previous) {
                    for (const auto& line : rest) take(line);
                    rest.clear();
                }
                delivered.end_body(ended, std::move(rest), deliver);
                send_out();
            }
            after_empty = false;

            if (stop.stopped()) {
                set_stopped();
            } else {
                switch (outcome.kind) {
                    case StreamOutcome::Kind::RequestFailed: {
                        const std::string text = "Failed to load stream " + outcome.error.message;
                        PLOG_ERROR(log_target::KUBE_SVC, "{}", text);
                        status.failed(text);
                        if (previous) {
                            // The previous log is read once; a failed request ends this container.
                            PLOG_INFO(log_target::KUBE_SVC, "Closing stream for pod/container: {}/{}", pod, container);
                            return;
                        }
                        sleep_for(t.request_retry, stop.token());
                        break;
                    }
                    case StreamOutcome::Kind::ReadFailed: {
                        const std::string text = "Failed to read log data: " + outcome.error.message;
                        PLOG_ERROR(log_target::KUBE_SVC, "{}", text);
                        status.failed(text);
                        sleep_for(backoff, stop.token());
                        if (backoff < t.backoff_max) backoff += t.backoff_step;
                        break;
                    }
                    case StreamOutcome::Kind::Ended:
                        backoff = t.backoff_start;
                        if (previous) {
                            set_stopped();
                        } else if (!new_line) {
                            // Nothing new (a container that ended, or one in its
                            // restart back-off): ask again after a growing pause,
                            // not at once for ever.
                            after_empty = true;
                            sleep_for(empty_pause, stop.token());
                            empty_pause = std::min(empty_pause * 2, t.empty_pause_max);
                        }
                        break;
                    case StreamOutcome::Kind::Stopped:
                        set_stopped();
                        break;
                }
            }

            if (*stopped->read()) {
                PLOG_INFO(log_target::KUBE_SVC, "Closing stream for pod/container: {}/{}", pod, container);
                return;
            }

            auto phase = client->read_pod_phase(ns, pod, stop.token());
            if (phase) {
                const PodState state = pod_state_from_status(KubePodStatus{phase.value()});
                if (state == PodState::Pending) {
                    PLOG_DEBUG(log_target::KUBE_SVC, "Pod is in a pending state, waiting before trying to reattach..");
                    sleep_for(t.reattach_wait, stop.token());
                } else if (outcome.kind == StreamOutcome::Kind::Ended &&
                           (state == PodState::Succeeded || state == PodState::Terminated)) {
                    // A finished pod's body ends at once: do not loop against the API server.
                    PLOG_DEBUG(log_target::KUBE_SVC, "Pod has finished, waiting before trying to reattach..");
                    sleep_for(t.reattach_wait, stop.token());
                }
            }
            reattach = true;
        }
    }
};

// Bytes the file task reads at once.
constexpr std::size_t READ_BUFFER = 64 * 1024;
// Bytes of a file's start kept to tell a rewritten file from a grown one.
constexpr std::size_t HEAD_BYTES = 64;

struct FileTask {
    std::string path;
    StopWatchReceiver stop_rx;
    WorkerSender sender;
    StatusSlot status;

    // Opens the path for following without waiting: a regular file, a
    // directory (reads fail until the path names a file) or a pipe, whose
    // writer may come later. Devices and sockets, which may never end or
    // have effects when opened, are refused before they are opened.
    static Result<int> open_followed(const std::string& path, bool& pipe) {
        auto opened = open_for_reading(
            path, [](mode_t m) { return S_ISREG(m) || S_ISDIR(m) || S_ISFIFO(m); },
            [](mode_t) { return std::string("not a regular file or pipe"); });
        if (!opened) return opened.error();
        pipe = S_ISFIFO(opened->mode);
        return opened->fd;
    }

    void run(std::stop_token runtime_stop) {
        EitherStop stop(stop_rx.token(), runtime_stop);
        const StreamTimings t = stream_timings();
        PLOG_INFO(log_target::KUBE_SVC, "Starting file stream");
        bool pipe = false;
        auto opened = open_followed(path, pipe);
        if (!opened) {
            const std::string text = "Failed to open file " + path + ": " + opened.error().message;
            PLOG_ERROR(log_target::KUBE_SVC, "{}", text);
            status.failed(text);
            return;
        }
        fd_ = *opened;
        // The lines of one read go out together: one lock and one wake-up of
        // the worker per read, not per line; each line is still its own message.
        out_.reserve(READ_BUFFER / 32);
        deliver_ = [this](std::string_view line) {
            if (eof_ && line.empty()) {
                eof_ = false;
                return;
            }
            // A file's lines have the empty stream.
            out_.emplace_back(WorkerMsg::LogLine(StreamRef{}, texts_.add(line)));
        };
        buf_.resize(READ_BUFFER);
        if (pipe) follow_pipe(stop, t);
        else follow_file(stop, t);
        ::close(fd_);
        // A pipe read to its end has nothing more to give; the task still ends at the stop.
        while (!stop.stopped()) sleep_for(std::chrono::hours(1), stop.token());
        PLOG_INFO(log_target::KUBE_SVC, "Closing file stream");
    }

private:
    void send_out(const EitherStop& stop) {
        warn_split(splitter_, warned_split_);
        if (out_.empty()) return;
        status.delivered();
        send_lines(sender, out_, stop.token());
    }

    // Hands over the bytes of one read.
    void take(std::size_t n, const EitherStop& stop) {
        if (static_cast<std::size_t>(read_pos_) < HEAD_BYTES)
            head_.append(buf_.data(), std::min<std::size_t>(n, HEAD_BYTES - static_cast<std::size_t>(read_pos_)));
        read_pos_ += static_cast<off_t>(n);
        grew_ = true;
        splitter_.feed(std::string_view(buf_.data(), n), deliver_);
        send_out(stop);
    }

    // A pipe is a stream: no truncation or rotation, its end of file (the
    // last writer gone) is the end. Before any writer came it only waits.
    void follow_pipe(const EitherStop& stop, const StreamTimings& t) {
        using Clock = std::chrono::steady_clock;
        auto last_data = Clock::now();
        while (!stop.stopped()) {
            // Slices of 100 ms notice the stop while no writer writes.
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready <= 0) {
                // A writer that paused inside a line for a whole poll: the
                // line goes out as it is.
                if (splitter_.has_pending() && Clock::now() - last_data >= t.file_poll) {
                    splitter_.flush(deliver_);
                    send_out(stop);
                    eof_ = true;
                }
                continue;
            }
            const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
            if (n > 0) {
                if (!last_error_.empty()) status.recovered();
                last_error_.clear();
                last_data = Clock::now();
                take(static_cast<std::size_t>(n), stop);
            } else if (n == 0) {
                splitter_.flush(deliver_);
                send_out(stop);
                PLOG_DEBUG(log_target::KUBE_SVC, "End of the pipe {}", path);
                return;
            } else if (errno != EINTR && errno != EAGAIN) {
                report_read_error(std::strerror(errno));
                sleep_for(t.file_poll, stop.token());
            }
        }
    }

    void follow_file(const EitherStop& stop, const StreamTimings& t) {
        while (!stop.stopped()) {
            const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
            if (n > 0) {
                if (!last_error_.empty()) status.recovered();
                last_error_.clear();
                take(static_cast<std::size_t>(n), stop);
                continue;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                report_read_error(std::strerror(errno));
                sleep_for(t.file_poll, stop.token());
                // A directory may become a file, a vanished file come back.
                if (path_replaced()) reopen();
                continue;
            }
            // End of the file's current content. A last line without its line
            // feed waits for it while the file grows (a poll may land inside a
            // write); once the file has not grown for a whole poll, it goes
            // out as it is.
            if (!grew_) splitter_.flush(deliver_);
            grew_ = false;
            send_out(stop);
            eof_ = true;
            sleep_for(t.file_poll, stop.token());
            if (stop.stopped()) break;
            // Before reading on: another file may have taken the path (the old
            // one is read to its end first), or this one may have been rewritten.
            if (path_replaced()) {
                read_to_end(stop);
                reopen();
            } else {
                restart_if_rewritten();
            }
        }
    }

    void read_to_end(const EitherStop& stop) {
        for (;;) {
            const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            take(static_cast<std::size_t>(n), stop);
        }
        splitter_.flush(deliver_);
        send_out(stop);
    }

    // Logs a read error once, and again only when it changes.
    void report_read_error(const std::string& reason) {
        if (reason == last_error_) return;
        last_error_ = reason;
        const std::string text = "Failed to read file: " + reason;
        PLOG_ERROR(log_target::KUBE_SVC, "{}", text);
        status.failed(text);
    }

    void read_from_start() {
        splitter_.reset();
        head_.clear();
        read_pos_ = 0;
        eof_ = false;
    }

    // Another file took the path (rotation, a directory replaced).
    bool path_replaced() const {
        struct stat open_st {}, path_st {};
        if (::fstat(fd_, &open_st) != 0 || ::stat(path.c_str(), &path_st) != 0) return false;
        return path_st.st_ino != open_st.st_ino || path_st.st_dev != open_st.st_dev;
    }

    // Follows the file that now has the path, from its start; keeps the old
    // one when the new cannot be opened (said once) or is a pipe, which a file
    // does not turn into under a follower.
    void reopen() {
        bool pipe = false;
        auto next = open_followed(path, pipe);
        if (!next) {
            report_read_error("cannot open " + path + ": " + next.error().message);
            return;
        }
        if (pipe) {
            ::close(*next);
            return;
        }
        ::close(fd_);
        fd_ = *next;
        read_from_start();
    }

    // A file cut shorter, or rewritten since it was read (its first bytes
    // differ from those read, even when it is longer now), is read again from
    // its start.
    void restart_if_rewritten() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
        bool rewritten = st.st_size < read_pos_;
        if (!rewritten && !head_.empty()) {
            char now[HEAD_BYTES];
            const ssize_t n = ::pread(fd_, now, head_.size(), 0);
            rewritten = n != static_cast<ssize_t>(head_.size()) || std::memcmp(now, head_.data(), head_.size()) != 0;
        }
        if (!rewritten) return;
        ::lseek(fd_, 0, SEEK_SET);
        read_from_start();
    }

    int fd_ = -1;
    LineSplitter splitter_;
    LineTextWriter texts_;
    LineSplitter::Sink deliver_;
    std::vector<WorkerMsg> out_;
    std::vector<char> buf_;
    bool eof_ = false;
    bool grew_ = false;  // bytes read since the last end of the file
    bool warned_split_ = false;
    std::string head_;  // the file's first bytes as read
    off_t read_pos_ = 0;
    std::string last_error_;
};

}  // namespace

StreamTimings stream_timings() {
    std::lock_guard lock(g_timings_mutex);
    return g_timings;
}

void set_stream_timings(const StreamTimings& timings) {
    std::lock_guard lock(g_timings_mutex);
    g_timings = timings;
}

void KubeSvc::create_log_stream(LogStreamWorkerArgs args) {
    auto shared = std::make_shared<LogStreamWorkerArgs>(std::move(args));
    runtime().spawn_long([shared](std::stop_token stop) mutable {
        log_processor(std::move(shared->logs), std::move(shared->filtered_logs), std::move(shared->search_svc),
                      std::move(shared->receiver), std::move(shared->repaint), shared->with_pod_fields, stop);
        shared.reset();
    });
}

void KubeSvc::get_k8s_log_stream(K8sLogStreamArgs args) {
    auto shared = std::make_shared<K8sLogStreamArgs>(std::move(args));
    Runtime* rt = &runtime();
    rt->spawn_long([shared, rt](std::stop_token) mutable {
        // Every stream is known before the first can fail, so the tab never
        // sees all of a part of them failing as all of them.
        std::vector<StatusSlot> slots;
        if (shared->status) {
            auto status = shared->status->write();
            for (const auto& pod : shared->pods)
                for (std::size_t c = 0; c < pod.containers.size(); ++c)
                    slots.emplace_back(shared->status, status->add_stream());
        }
        auto client = get_kube_client(shared->kube_context, shared->proxy_config, std::nullopt);
        if (!client) {
            const std::string text = "Failed to create kube client for context " + shared->kube_context + ": " +
                                     client.error().message;
            PLOG_ERROR(log_target::KUBE_SVC, "{}", text);
            for (auto& slot : slots) slot.failed(text);
            shared.reset();
            return;
        }
        std::size_t index = 0;
        for (const auto& pod : shared->pods) {
            for (const auto& container : pod.containers) {
                auto task = std::make_shared<ContainerTask>();
                if (index < slots.size()) task->status = slots[index];
                ++index;
                task->client = client.value();
                task->ns = pod.namespace_;
                task->stream = std::make_shared<const StreamFields>(StreamFields{pod.name, container});
                task->stop_rx = shared->stop;
                task->sender = shared->sender;
                task->stopped = shared->stopped;
                task->previous = shared->load_previous_logs;
                task->since_seconds = shared->since_seconds;
                // The task's channel ends go when it ends, not when its thread is reaped.
                rt->spawn_long([task](std::stop_token stop) mutable {
                    task->run(stop);
                    task.reset();
                });
            }
        }
        shared.reset();
    });
}

void KubeSvc::get_file_log_stream(FileLogStreamArgs args) {
    auto task = std::make_shared<FileTask>();
    task->path = std::move(args.path);
    task->stop_rx = std::move(args.stop);
    task->sender = std::move(args.sender);
    if (args.status) task->status = StatusSlot(args.status, args.status->write()->add_stream());
    runtime().spawn_long([task](std::stop_token stop) mutable {
        task->run(stop);
        task.reset();
    });
}
