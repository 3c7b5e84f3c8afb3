/*
 * Builds one tab's shared state for the pipeline tests and runs log_processor on it in a jthread,
 * with polling helpers so tests can wait on what the worker does. A Tab makes the worker channel
 * and gives its sender to both the test and the SearchSvc. It moves the receiver into the worker.
 * Lines go in through line(), and size, contents and sync read the shared lists and findings.
 */
#pragma once
// Helpers of the pipeline tests: a tab's shared state with a running worker.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "logs/log_processor.h"
#include "logs/search_svc.h"

namespace pipeline_test {

// Polls every 2 ms until the deadline, then checks once more, so a predicate that turns true right
// at the timeout still counts.
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

inline RegexPtr regex(const std::string& pattern) {
    auto r = compile_regex(pattern);
    // A bad pattern throws, so the test fails at once instead of going on with an empty regex.
    if (!r) throw std::runtime_error("bad pattern " + pattern);
    return r.value();
}

inline std::shared_ptr<Search> make_search(const std::string& pattern, const std::string& name = "s") {
    return std::make_shared<Search>(regex(pattern), Uuid::new_v4(), name, SEARCH_ICON, Color32::from_rgb(1, 2, 3));
}

// The shared state of one tab and its worker on a thread of its own.
struct Tab {
    SharedLogList logs = std::make_shared<Guarded<LogList>>();
    SharedLogList filtered = std::make_shared<Guarded<LogList>>();
    SharedSearchSvc svc;
    WorkerSender sender;
    // Counts the calls of the repaint callback that run() gives the worker.
    std::atomic<int> repaints{0};
    std::jthread worker;

    explicit Tab(std::vector<std::shared_ptr<Search>> searches = {}, bool with_pod_fields = true,
                 std::size_t capacity = WORKER_CHANNEL_CAPACITY, bool start = true) {
        auto [tx, rx] = chan::make_channel<WorkerMsg>(capacity);
        sender = tx;
        svc = std::make_shared<Guarded<SearchSvc>>(std::in_place, std::move(searches), std::move(tx));
        receiver = std::move(rx);
        pod_fields = with_pod_fields;
        // Starts the worker last, after receiver and pod_fields are set, because the worker lambda
        // reads both; with start false nothing reads the channel until run() is called.
        if (start) run();
    }
    void run() {
        // The lambda captures this and reads logs, filtered, svc and repaints, so the destructor
        // joins the thread before any member is destroyed.
        worker = std::jthread([this, rx = std::move(receiver)](std::stop_token st) mutable {
            log_processor(logs, filtered, svc, std::move(rx), [this] { repaints.fetch_add(1); }, pod_fields, st);
        });
    }
    ~Tab() {
        // Stop is sent before the join so the worker has a message that ends its loop; the join
        // then waits for it to return.
        sender.send_now(WorkerMsg::Stop{});
        if (worker.joinable()) worker.join();
    }

    void line(const std::string& pod, const std::string& container, const std::string& raw) {
        sender.send(WorkerMsg::LogLine(pod, container, raw));
    }
    std::size_t size() const { return logs->read()->size(); }
    bool wait_size(std::size_t n) const {
        return wait_until([&] { return size() == n; });
    }
    // Waits until the worker has handled everything sent so far.
    void sync() {
        // The probe's pattern never matches, so its entry in the findings only marks progress: it
        // appears after the add and vanishes after the remove. Both waits ignore the result of
        // wait_until, so sync returns after at most twice the timeout even if the entry never
        // changes.
        auto probe = make_search("\\A\\z-never-matches-probe");
        auto me = svc;
        (void)me->read()->add_search(probe);
        wait_until([&] {
            auto s = me->read();
            return s->findings_of(probe) != nullptr;
        });
        (void)me->read()->remove_search(probe);
        wait_until([&] {
            auto s = me->read();
            return s->findings_of(probe) == nullptr;
        });
    }
    std::vector<std::string> contents() const {
        std::vector<std::string> out;
        auto list = logs->read();
        for (const auto& l : *list) out.emplace_back(l->content());
        return out;
    }

private:
    WorkerReceiver receiver;
    bool pod_fields = true;
};

}  // namespace pipeline_test
