// KubeSvc requests: namespace and pod listings with their edge cases, the
// pod records, and the update check against a loopback HTTPS service.
#include "services/kube_svc.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/log.h"
#include "base/runtime.h"
#include "support/fake_kube_server.h"
#include "support/https_server.h"
#include "support/kubeconfig_writer.h"
#include "support/wait.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// A fake API server accepts one token, and a kubeconfig in a temp dir is reached through
// KUBECONFIG. Both proxy variables are cleared so requests go straight to the loopback server.
class KubeSvcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only "tok" is accepted. The "unauthorized" context swaps in "wrong" to get a 401.
        kube.add_token("tok", "alice");
        write(contexts());
    }
    // Each context points at the fake server and trusts its CA. When ns is given, it becomes the
    // context's own namespace, the one the forbidden-listing fallback returns.
    KubeContextSpec ctx(const std::string& name, std::optional<std::string> ns = std::nullopt) {
        return {.name = name, .server = kube.url(), .namespace_ = ns, .ca_pem = kube.ca_pem(), .token = "tok"};
    }
    std::vector<KubeContextSpec> contexts() {
        auto unauthorized = ctx("unauthorized", "team-a");
        unauthorized.token = "wrong";
        return {ctx("ctx"), ctx("limited", "team-a"), ctx("no-ns"), unauthorized};
    }
    void write(const std::vector<KubeContextSpec>& c) { write_kubeconfig(dir.file("config"), c); }

    // Both helpers block in wait_ready and turn a timeout into an Error, so a hung request fails
    // the test instead of stalling it.
    Result<std::vector<NamespaceData>> namespaces(const std::string& context,
                                                  const std::optional<ProxyConfig>& proxy = std::nullopt) {
        auto p = svc->get_namespaces(context, proxy);
        auto* v = wait_ready(p);
        if (!v) return Error("timed out");
        return *v;
    }
    Result<std::vector<PodData>> pods(const std::string& context, const std::vector<NamespaceData>& ns) {
        auto p = svc->get_pods(context, ns, std::nullopt);
        auto* v = wait_ready(p);
        if (!v) return Error("timed out");
        return *v;
    }

    TempDir dir;
    FakeKubeServer kube;
    // Members are built in declaration order and destroyed in reverse, so svc exists only while
    // the KUBECONFIG and proxy overrides are in place.
    ScopedEnv env{"KUBECONFIG", dir.file("config")};
    ScopedEnv no_proxy1{"HTTPS_PROXY", std::nullopt};
    ScopedEnv no_proxy2{"https_proxy", std::nullopt};
    std::unique_ptr<KubeSvc> svc = KubeSvc::create();
};

// Renders each entry as name|namespace plus "|all" and "|sel" flags, so a whole list compares as
// one vector. The all entry, with its empty namespace, reads "All||all".
std::vector<std::string> names(const std::vector<NamespaceData>& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n.name + "|" + n.namespace_ + (n.is_all ? "|all" : "") + (n.selected ? "|sel" : ""));
    return out;
}

TEST_F(KubeSvcTest, NamespacesStartWithTheAllEntry) {
    LogCapture log;
    kube.set_namespaces({"zeta", "alpha", "default"});
    auto r = namespaces("ctx");
    ASSERT_TRUE(r) << r.error().message;
    // The server's order (zeta, alpha, default) is kept, not sorted, behind a leading all entry.
    EXPECT_EQ(names(*r), (std::vector<std::string>{"All||all", "zeta|zeta", "alpha|alpha", "default|default"}));
    EXPECT_TRUE(log.contains("Loading namespaces in context 'ctx'"));

    kube.set_namespaces({});
    r = namespaces("ctx");
    ASSERT_TRUE(r);
    // An empty listing still yields the all entry.
    EXPECT_EQ(names(*r), std::vector<std::string>{"All||all"});
}

TEST_F(KubeSvcTest, ForbiddenListingFallsBackToTheContextNamespace) {
    // With the namespace listing forbidden, "limited" gets only its context namespace, with no all
    // entry, and the failure is logged once.
    kube.forbid("/api/v1/namespaces");
    LogCapture log;
    auto r = namespaces("limited");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(names(*r), std::vector<std::string>{"team-a|team-a"});
    EXPECT_EQ(log.count("Loading namespaces failed: "), 1u);
    EXPECT_TRUE(log.contains("namespaces is forbidden"));

    // No namespace in the context: the listing error.
    r = namespaces("no-ns");
    // With no context namespace there is nothing to fall back to, so the 403 is returned.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 403);

    // Two contexts of one name: only the first counts.
    write({ctx("twice"), ctx("twice", "second-ns")});
    // The first "twice" has no namespace, so the 403 stands even though the second one names one.
    // Swapping their order gives first-ns.
    r = namespaces("twice");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 403);
    write({ctx("twice", "first-ns"), ctx("twice")});
    r = namespaces("twice");
    ASSERT_TRUE(r);
    EXPECT_EQ(names(*r), std::vector<std::string>{"first-ns|first-ns"});
}

TEST_F(KubeSvcTest, OtherFailuresHaveNoFallback) {
    // Only a 403 falls back; a 401 is returned even when the context names a namespace.
    auto r = namespaces("unauthorized");  // 401, though the context names a namespace
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 401);

    auto dead = ctx("dead", "team-a");
    // Port 1 on loopback refuses the connection, and status 0 marks a failure with no HTTP reply.
    dead.server = "https://127.0.0.1:1";
    write({dead});
    r = namespaces("dead");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 0);
    // The same failure reads the same on every attempt (libcurl's elapsed
    // time is left out), so a tab reports it once, not once per retry.
    EXPECT_EQ(r.error().message.find(" after "), std::string::npos) << r.error().message;
    EXPECT_EQ(namespaces("dead").error().message, r.error().message);

    r = namespaces("unknown");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("context 'unknown' not found"), std::string::npos);

    write(contexts());
    // A malformed proxy address is reported as an invalid proxy URL, not ignored.
    r = namespaces("ctx", ProxyConfig{true, "::bad::"});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("invalid proxy URL"), std::string::npos);
}

TEST_F(KubeSvcTest, PodsOfEveryEntryInOrder) {
    // Pod "a" has init containers and containers. The record lists the init containers first,
    // giving a, b, c, d.
    kube.add_pod({.name = "a", .namespace_ = "default", .init_containers = {"a", "b"}, .containers = {"c", "d"}});
    kube.add_pod({.name = "b", .namespace_ = "other", .containers = {"x"}, .phase = "Failed",
                  .creation_timestamp = std::nullopt});
    // Without a name, the record takes the generate_name prefix. Without a status, its state is
    // Undefined.
    kube.add_pod({.namespace_ = "other", .containers = {"y"}, .generate_name = "gen-", .has_status = false});
    LogCapture log;
    // The all entry has an empty namespace. The log therefore shows ", default", and its request
    // path has an empty segment. There is one listing per entry, in order: a, b and gen- from the
    // first, then a again from default, four records in all.
    auto r = pods("ctx", {NamespaceData::all(), NamespaceData::of("default")});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(log.contains("Loading pods for namespaces ', default' in context 'ctx'"));
    ASSERT_EQ(r->size(), 4u);
    EXPECT_EQ((*r)[0].name, "a");
    EXPECT_EQ((*r)[0].containers, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ((*r)[0].state, PodState::Running);
    ASSERT_TRUE((*r)[0].created_at);
    EXPECT_EQ((*r)[1].state, PodState::Terminated);
    EXPECT_FALSE((*r)[1].created_at);
    EXPECT_EQ((*r)[2].name, "gen-");
    EXPECT_EQ((*r)[2].state, PodState::Undefined);
    EXPECT_EQ((*r)[3], (*r)[0]);  // "default" again: a duplicate, kept
    for (const auto& p : *r) EXPECT_FALSE(p.selected);
    auto reqs = kube.requests();
    EXPECT_EQ(reqs[reqs.size() - 2].path, "/api/v1/namespaces//pods");
    EXPECT_EQ(reqs.back().path, "/api/v1/namespaces/default/pods");

    // No entries give an empty success, but an unknown context fails even with nothing to list.
    auto empty = pods("ctx", {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(pods("unknown", {}));

    // The first failing listing wins; earlier pods are dropped.
    kube.set_reply("/api/v1/namespaces/broken/pods", 500, FakeKubeServer::status_json(500, "InternalError", "etcd down"));
    auto failed = pods("ctx", {NamespaceData::of("default"), NamespaceData::of("broken"), NamespaceData::of("other")});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().status, 500);
    EXPECT_NE(failed.error().message.find("etcd down"), std::string::npos);
    EXPECT_EQ(kube.requests().back().path, "/api/v1/namespaces/broken/pods");
}

TEST(PodState, FromStatus) {
    // Only the exact capitalized phases map to states, with "Failed" becoming Terminated. Lower
    // case, "Unknown", a missing phase or a missing status all give Undefined.
    const std::vector<std::pair<std::optional<KubePodStatus>, PodState>> cases = {
        {KubePodStatus{"Pending"}, PodState::Pending},     {KubePodStatus{"Running"}, PodState::Running},
        {KubePodStatus{"Succeeded"}, PodState::Succeeded}, {KubePodStatus{"Failed"}, PodState::Terminated},
        {KubePodStatus{"running"}, PodState::Undefined},   {KubePodStatus{"Unknown"}, PodState::Undefined},
        {KubePodStatus{std::nullopt}, PodState::Undefined}, {std::nullopt, PodState::Undefined},
    };
    for (const auto& [status, state] : cases)
        EXPECT_EQ(pod_state_from_status(status), state) << (status && status->phase ? *status->phase : "<none>");
}

TEST(PodData, DebugForm) {
    PodData p;
    p.created_at = std::chrono::sys_seconds(std::chrono::seconds(1704164645));
    p.name = "web \"1\"";
    p.namespace_ = "default";
    p.containers = {"init", "app"};
    p.state = PodState::Running;
    // The created_at timestamp prints as UTC with a trailing Z inside Some(...), and as None when
    // absent. Strings are quoted, with inner quotes escaped.
    EXPECT_EQ(p.debug_string(),
              "PodData { created_at: Some(2024-01-02T03:04:05Z), name: \"web \\\"1\\\"\", namespace: \"default\", "
              "selected: false, containers: [\"init\", \"app\"], state: Running }");
    PodData none;
    EXPECT_EQ(none.debug_string(),
              "PodData { created_at: None, name: \"\", namespace: \"\", selected: false, containers: [], state: Undefined }");
}

// ---- update check -------------------------------------------------------------

class UpdateCheckTest : public ::testing::Test {
protected:
    // The server sends this reply to every request. ReplyCases changes it before each check.
    struct Reply {
        int status;
        std::string body;
    };
    void SetUp() override {
        // The handler runs on the server's thread, so each request is appended under the mutex.
        server = std::make_unique<HttpsServer>(
            HttpServerOptions{.cert_pem = cert.cert_pem, .key_pem = cert.key_pem},
            [this](const HttpServerRequest& r, ResponseWriter& w) {
                {
                    std::lock_guard l(mutex);
                    requests.push_back(r);
                }
                w.send(reply.status, reply.body);
            });
        // The trailing slash tests address joining, since RequestBody still expects the path
        // /api/update. The test CA is trusted so the loopback certificate verifies.
        svc->set_update_service(server->url() + "/", ca.cert_pem());
    }
    // The reply and how often the callback ran; it runs only once the reply
    // is in the promise, so the frame it asks for finds it.
    Result<UpdateCheckResponse> check(std::optional<Uuid> id = std::nullopt, int* callbacks = nullptr) {
        // The callback may fire before get_version has returned p, so p reaches it through a
        // std::promise. The callback blocks on the shared future until set_value, then notes
        // whether p was already ready.
        std::promise<Promise<Result<UpdateCheckResponse>>> handed;
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto ready_when_called = std::make_shared<std::atomic<bool>>(true);
        auto p = svc->get_version(id, [promise = handed.get_future().share(), calls, ready_when_called] {
            if (!promise.get().is_ready()) *ready_when_called = false;
            ++*calls;
        });
        handed.set_value(p);
        auto* v = wait_ready(p);
        if (!v) return Error("timed out");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits up to five seconds for the callback, but only on success; failed checks expect no
        // callback.
        while (v->ok() && *calls == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The callback must never find the promise unready, so the frame it requests can read the
        // reply.
        EXPECT_TRUE(*ready_when_called);
        if (callbacks) *callbacks = *calls;
        return *v;
    }

    TestCa ca = TestCa::create();
    CertAndKey cert = ca.issue_server();
    Reply reply{200, R"({"current":"1.2.3"})"};
    std::mutex mutex;
    std::vector<HttpServerRequest> requests;
    std::unique_ptr<HttpsServer> server;
    std::unique_ptr<KubeSvc> svc = KubeSvc::create();
};

TEST_F(UpdateCheckTest, RequestBody) {
    auto id = Uuid::parse("0123ABCD-4567-89ab-cdef-0123456789AB");
    ASSERT_TRUE(check(id));
    ASSERT_TRUE(check(std::nullopt));
    ASSERT_EQ(requests.size(), 2u);
    const std::string platform = distribution_name();
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/update");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    // The mixed-case id is sent lower-cased. Version and platform come from the build constant and
    // distribution_name.
    EXPECT_EQ(requests[0].body, "{\"device_id\":\"0123abcd-4567-89ab-cdef-0123456789ab\",\"version\":\"" PELNORA_VERSION
                                "\",\"platform\":\"" + platform + "\"}");
    EXPECT_EQ(requests[1].body, "{\"device_id\":\"00000000-0000-0000-0000-000000000000\",\"version\":\"" PELNORA_VERSION
                                "\",\"platform\":\"" + platform + "\"}");
    // to_json escapes the quote and passes non-ASCII text through unchanged.
    EXPECT_EQ(UpdateCheckRequest({"a\"b", "1.0.0", "Déb"}).to_json(),
              "{\"device_id\":\"a\\\"b\",\"version\":\"1.0.0\",\"platform\":\"Déb\"}");
}

TEST_F(UpdateCheckTest, ReplyCases) {
    struct Case {
        int status;
        std::string body;
        bool ok;
        std::string current_or_error;
        std::optional<std::string> msg;
    };
    // The HTTP status is not checked when the body parses, so the 500 case succeeds. A null msg
    // reads as absent, and unknown fields are ignored. Failures are: empty bodies, duplicate
    // fields, wrong types, a non-object, a missing current, and an otherwise valid body of over a
    // million bytes. The callback runs once on success and never on failure.
    const std::vector<Case> cases = {
        {500, R"({"current":"2.0.0"})", true, "2.0.0", std::nullopt},
        {200, R"({"current":"2.0.0","msg":"Upgrade!"})", true, "2.0.0", "Upgrade!"},
        {200, R"({"current":"2.0.0","msg":null,"extra":[1,{"x":2}]})", true, "2.0.0", std::nullopt},
        {200, "", false, "struct UpdateCheckResponse", std::nullopt},
        {200, R"({"current":"1","current":"2"})", false, "duplicate field `current`", std::nullopt},
        {200, R"({"current":"1","msg":"a","msg":"b"})", false, "duplicate field `msg`", std::nullopt},
        {200, R"({"current":3})", false, "struct UpdateCheckResponse", std::nullopt},
        {200, R"({"current":"1","msg":7})", false, "struct UpdateCheckResponse", std::nullopt},
        {200, R"({"msg":"x"})", false, "missing field `current`", std::nullopt},
        {200, R"(["current"])", false, "struct UpdateCheckResponse", std::nullopt},
        {200, "{\"current\":\"1\",\"pad\":\"" + std::string(1100000, 'x') + "\"}", false, "struct UpdateCheckResponse",
         std::nullopt},
    };
    for (const auto& c : cases) {
        reply = {c.status, c.body};
        int callbacks = 0;
        auto r = check(std::nullopt, &callbacks);
        // The body is cut to 60 characters so the million-byte case does not flood the failure
        // output.
        const std::string label = std::to_string(c.status) + " " + c.body.substr(0, 60);
        ASSERT_EQ(r.ok(), c.ok) << label << (r ? "" : " -> " + r.error().message);
        if (c.ok) {
            EXPECT_EQ(r->current, c.current_or_error) << label;
            EXPECT_EQ(r->msg, c.msg) << label;
            EXPECT_EQ(callbacks, 1) << label;
        } else {
            EXPECT_NE(r.error().message.find(c.current_or_error), std::string::npos) << label << " -> " << r.error().message;
            EXPECT_EQ(callbacks, 0) << label;
        }
    }
}

TEST_F(UpdateCheckTest, TransportFailures) {
    // Not trusted: the production path trusts only the system store.
    svc->set_update_service(server->url(), std::nullopt);
    auto r = check();
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
    svc->set_update_service("https://127.0.0.1:1", ca.cert_pem());
    EXPECT_FALSE(check());
}

TEST(UpdateService, AddressAndPlatform) {
    auto svc = KubeSvc::create();
    // The built-in address is HTTPS, and joining it with "api/update" leaves exactly one slash
    // before "api".
    const std::string url = svc->ws_url("api/update");
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_TRUE(url.ends_with("/api/update")) << url;
    EXPECT_EQ(url.find("//api"), std::string::npos) << url;

    TempDir dir;
    // PRETTY_NAME is preferred over NAME, and NAME is used when it is alone. A missing file gives
    // "Unknown Linux".
    write_file(dir.file("os-release"), "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    EXPECT_EQ(distribution_name(dir.file("os-release")), "Debian GNU/Linux 12 (bookworm)");
    write_file(dir.file("name-only"), "NAME=Alpine\n");
    EXPECT_EQ(distribution_name(dir.file("name-only")), "Alpine");
    EXPECT_EQ(distribution_name(dir.file("missing")), "Unknown Linux");
}

TEST(KubeSvcRuntime, SpawnAsyncHandsOverAndToleratesDroppedPromises) {
    auto svc = KubeSvc::create();
    // The closure's return value is handed over through the promise that wait_ready waits on.
    auto p = svc->spawn_async<int>([] { return 42; });
    auto* v = wait_ready(p);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 42);
    std::atomic<bool> ran{false};
    {
        // The promise is dropped at the end of the block, yet the closure still runs. The loop
        // below polls for up to about a second to confirm it.
        auto dropped = svc->spawn_async<int>([&] {
            std::this_thread::sleep_for(50ms);
            ran = true;
            return 1;
        });
    }
    for (int i = 0; i < 200 && !ran; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(ran);
}

// A listing waits for a credential plugin that never ends (a login in a
// browser): closing the program meanwhile ends the plugin and takes under a second.
TEST(KubeSvcRuntime, ShutdownEndsARunningCredentialPlugin) {
    TempDir dir;
    FakeKubeServer kube;
    // The script writes its pid and then sleeps 30 seconds, so the credential it should produce
    // never arrives.
    write_file(dir.file("hang.sh"), "#!/bin/sh\necho $$ > \"$PID_FILE\"\nsleep 30\n", true);
    KubeContextSpec c{.name = "ctx", .server = kube.url(), .ca_pem = kube.ca_pem()};
    c.exec = ExecSpec{.command = dir.file("hang.sh"), .env = {{"PID_FILE", dir.file("pid")}}};
    write_kubeconfig(dir.file("config"), {c});
    ScopedEnv env("KUBECONFIG", dir.file("config"));
    auto svc = KubeSvc::create();
    auto p = svc->get_namespaces("ctx", std::nullopt);
    // Polls for up to about two seconds (400 × 5 ms) until the pid file shows the plugin has
    // started.
    for (int i = 0; i < 400 && read_file(dir.file("pid")).empty(); ++i) std::this_thread::sleep_for(5ms);
    const std::string pid = read_file(dir.file("pid"));
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(p.is_ready());
    const auto start = std::chrono::steady_clock::now();
    // Destroying the service must end and reap the plugin within a second. No request reaches the
    // API server, because no credential was ever produced.
    svc.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Reaped: no process of that id is left.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(std::stol(pid))));
    EXPECT_TRUE(kube.requests().empty());
}

TEST(KubeSvcRuntime, ShutdownEndsAHangingUpdateCheck) {
    TestCa ca = TestCa::create();
    CertAndKey cert = ca.issue_server();
    // The handler keeps the connection open while w.wait(50ms) returns true and replies only after
    // that, so the check stays pending until shutdown.
    HttpsServer silent({.cert_pem = cert.cert_pem, .key_pem = cert.key_pem}, [](const HttpServerRequest&, ResponseWriter& w) {
        while (w.wait(50ms)) {
        }
        w.send(200, "{}");
    });
    auto svc = KubeSvc::create();
    svc->set_update_service(silent.url(), ca.cert_pem());
    auto p = svc->get_version(std::nullopt, [] {});
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(p.is_ready());  // no timeout of its own
    const auto start = std::chrono::steady_clock::now();
    // Shutdown must abandon the pending request within two seconds.
    svc.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
