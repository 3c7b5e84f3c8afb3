#include "services/stream_tasks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stop_token>

#include "base/datetime.h"
#include "base/log.h"
#include "base/log_targets.h"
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

std::int64_t now_nanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct ContainerTask {
    std::shared_ptr<KubeClient> client;
    std::string ns;
    StreamFieldsPtr stream;  // pod and container
    StopWatchReceiver stop_rx;
    WorkerSender sender;
    SharedFlag stopped;
    bool previous = false;
    std::int64_t since_seconds = 0;

    void set_stopped() { *stopped->write() = true; }

    void run(std::stop_token runtime_stop) {
        EitherStop stop(stop_rx.token(), runtime_stop);
        const StreamTimings t = stream_timings();
        const std::string& pod = stream->pod;
        const std::string& container = stream->container;
        auto backoff = t.backoff_start;
        bool reattach = false;
        // What this task delivered last: the newest line timestamp and the
        // lines delivered with exactly that timestamp, so a reattach that asks
        // from that second on repeats nothing.
        std::optional<std::int64_t> last_ts;
        std::vector<std::string> at_last_ts;
        // Start of the latest accepted request, when it delivered no line yet.
        std::optional<std::int64_t> accepted_at;

        for (;;) {
            LogParams params;
            params.container = container;
            params.follow = true;
            params.timestamps = true;
            params.previous = previous;
            if (previous) {
                params.tail_lines = PREVIOUS_TAIL_LINES;
            } else if (!reattach) {
                params.since_seconds = since_seconds;
            } else if (last_ts) {
                params.since_seconds = since_seconds_from(*last_ts, now_nanos());
            } else if (accepted_at) {
                params.since_seconds = since_seconds_from(*accepted_at, now_nanos());
            } else {
                params.since_seconds = since_seconds;
            }

            const std::int64_t request_start = now_nanos();
            bool skipping = reattach && last_ts.has_value();
            std::vector<std::string> skip_pool = at_last_ts;
            LineSplitter splitter;
            // The lines of one read of the body go out together: one lock of
            // the channel and one wake-up of the worker per read instead of per
            // line (200 streams sending line by line contend on that lock);
            // each line is still its own message, in order.
            std::vector<WorkerMsg> out;
            auto deliver = [&](std::string line) {
                const auto ts = leading_timestamp(line);
                if (skipping && ts) {
                    if (*ts < *last_ts) return;
                    if (*ts == *last_ts) {
                        auto it = std::find(skip_pool.begin(), skip_pool.end(), line);
                        if (it != skip_pool.end()) {
                            skip_pool.erase(it);
                            return;
                        }
                    } else {
                        skipping = false;
                    }
                }
                if (ts) {
                    if (!last_ts || *ts > *last_ts) {
                        last_ts = ts;
                        at_last_ts.clear();
                    }
                    if (*ts == *last_ts) at_last_ts.push_back(line);
                }
                accepted_at.reset();
                backoff = t.backoff_start;
                out.emplace_back(WorkerMsg::LogLine(stream, std::move(line)));
            };
            auto send_out = [&] {
                if (out.empty()) return;
                send_lines(sender, out, stop.token());
                if (sender.len() > QUEUE_FULL_MARK) {
                    PLOG_TRACE(log_target::KUBE_SVC, "Queue is running full, waiting..");
                    sleep_for(t.queue_full_pause, stop.token());
                }
            };
            StreamOutcome outcome = client->stream_log(
                ns, pod, params,
                [&] {
                    if (!last_ts) accepted_at = request_start;
                    PLOG_INFO(log_target::KUBE_SVC, "Starting stream for pod/container: {}/{}", pod, container);
                },
                [&](std::string_view bytes) {
                    splitter.feed(bytes, deliver);
                    send_out();
                    return !stop.stopped();
                },
                stop.token());
            if (outcome.kind == StreamOutcome::Kind::Ended && !stop.stopped()) {
                splitter.flush(deliver);
                send_out();
            }

            if (stop.stopped()) {
                set_stopped();
            } else {
                switch (outcome.kind) {
                    case StreamOutcome::Kind::RequestFailed:
                        PLOG_ERROR(log_target::KUBE_SVC, "Failed to load stream {}", outcome.error.message);
                        if (previous) {
                            // The previous log is read once; a failed request ends this container.
                            PLOG_INFO(log_target::KUBE_SVC, "Closing stream for pod/container: {}/{}", pod, container);
                            return;
                        }
                        sleep_for(t.request_retry, stop.token());
                        break;
                    case StreamOutcome::Kind::ReadFailed:
                        PLOG_ERROR(log_target::KUBE_SVC, "Failed to read log data: {}", outcome.error.message);
                        sleep_for(backoff, stop.token());
                        if (backoff < t.backoff_max) backoff += t.backoff_step;
                        break;
                    case StreamOutcome::Kind::Ended:
                        backoff = t.backoff_start;
                        if (previous) set_stopped();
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

struct FileTask {
    std::string path;
    StopWatchReceiver stop_rx;
    WorkerSender sender;

    void run(std::stop_token runtime_stop) {
        EitherStop stop(stop_rx.token(), runtime_stop);
        const StreamTimings t = stream_timings();
        PLOG_INFO(log_target::KUBE_SVC, "Starting file stream");
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            PLOG_ERROR(log_target::KUBE_SVC, "Failed to open file {}: {}", path, std::strerror(errno));
            return;
        }
        const auto stream = std::make_shared<const StreamFields>();
        const auto pool = std::make_shared<LinePool>();
        LineSplitter splitter;
        splitter.set_pool(pool);
        bool eof = false;
        // The lines of one read go out together: one lock and one wake-up of
        // the worker per read, not per line; each line is still its own message.
        std::vector<WorkerMsg> out;
        out.reserve(READ_BUFFER / 32);
        auto deliver = [&](std::string line) {
            if (eof && line.empty()) {
                eof = false;
                return;
            }
            out.emplace_back(WorkerMsg::LogLine(stream, std::move(line), pool));
        };
        auto send_out = [&] { send_lines(sender, out, stop.token()); };
        std::vector<char> buf(READ_BUFFER);
        while (!stop.stopped()) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n > 0) {
                splitter.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), deliver);
                send_out();
                continue;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                PLOG_ERROR(log_target::KUBE_SVC, "Failed to read file: {}", std::strerror(errno));
                sleep_for(t.file_poll, stop.token());
                continue;
            }
            // End of the file's current content: a partial last line goes out now.
            splitter.flush(deliver);
            send_out();
            eof = true;
            if (int next = follow_path(fd); next != fd) {
                ::close(fd);
                fd = next;
                eof = false;
                continue;
            }
            sleep_for(t.file_poll, stop.token());
        }
        ::close(fd);
        PLOG_INFO(log_target::KUBE_SVC, "Closing file stream");
    }

    // At the end of the file: a file cut shorter is read again from its
    // start; when another file took its path (rotation), the old one has been
    // read to its end, so the new one is opened. Returns the descriptor to
    // read from next.
    int follow_path(int fd) {
        struct stat open_st {};
        if (::fstat(fd, &open_st) != 0) return fd;
        struct stat path_st {};
        if (::stat(path.c_str(), &path_st) == 0 && (path_st.st_ino != open_st.st_ino || path_st.st_dev != open_st.st_dev)) {
            int next = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (next >= 0) return next;
            return fd;
        }
        const off_t pos = ::lseek(fd, 0, SEEK_CUR);
        if (pos >= 0 && open_st.st_size < pos) {
            ::lseek(fd, 0, SEEK_SET);
        }
        return fd;
    }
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

std::optional<std::int64_t> leading_timestamp(std::string_view line) {
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    auto dt = util::parse_rfc3339(line.substr(0, blank));
    if (!dt) return std::nullopt;
    return dt->timestamp_nanos();
}

std::int64_t since_seconds_from(std::int64_t anchor_nanos, std::int64_t now_nanos) {
    if (now_nanos <= anchor_nanos) return 1;
    const std::int64_t diff = now_nanos - anchor_nanos;
    const std::int64_t secs = diff / 1'000'000'000 + (diff % 1'000'000'000 ? 1 : 0);
    return std::max<std::int64_t>(1, secs);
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
        auto client = get_kube_client(shared->kube_context, shared->proxy_config, std::nullopt);
        if (!client) {
            PLOG_ERROR(log_target::KUBE_SVC, "Failed to create kube client for context {}: {}", shared->kube_context,
                       client.error().message);
            shared.reset();
            return;
        }
        for (const auto& pod : shared->pods) {
            for (const auto& container : pod.containers) {
                auto task = std::make_shared<ContainerTask>();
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
    auto task = std::make_shared<FileTask>(FileTask{std::move(args.path), std::move(args.stop), std::move(args.sender)});
    runtime().spawn_long([task](std::stop_token stop) mutable {
        task->run(stop);
        task.reset();
    });
}
