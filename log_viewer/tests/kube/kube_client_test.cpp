// The cluster client against the fake API server: kubeconfig handling, every
// authentication kind, TLS checks, proxies, errors and the log stream.
#include "kube/kube_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "support/connect_proxy.h"
#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class KubeClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        kube.add_token("good-token", "alice");
        kube.set_namespaces({"default", "kube-system"});
    }
    // Writes the kubeconfig and points KUBECONFIG at it.
    void use(const std::vector<KubeContextSpec>& contexts) {
        write_kubeconfig(dir.file("config"), contexts);
        env.emplace("KUBECONFIG", dir.file("config"));
    }
    KubeContextSpec token_ctx(const std::string& name = "ctx") {
        KubeContextSpec c;
        c.name = name;
        c.server = kube.url();
        c.ca_pem = kube.ca_pem();
        c.token = "good-token";
        return c;
    }
    // The user the fake server saw on a namespace listing through `context`.
    std::string list_as(const std::string& context, std::string* error = nullptr) {
        auto client = get_kube_client(context, std::nullopt, 10s);
        if (!client) {
            if (error) *error = client.error().message;
            return "";
        }
        auto ns = (*client)->list_namespaces();
        if (!ns) {
            if (error) *error = ns.error().message;
            return "";
        }
        auto reqs = kube.requests_to("/api/v1/namespaces");
        return reqs.empty() ? "" : reqs.back().user;
    }

    TempDir dir;
    FakeKubeServer kube;
    ScopedEnv no_proxy1{"HTTPS_PROXY", std::nullopt};
    ScopedEnv no_proxy2{"https_proxy", std::nullopt};
    std::optional<ScopedEnv> env;
};

TEST_F(KubeClientTest, ListsNamespacesPodsAndReadsPods) {
    kube.add_pod({.name = "web-1", .namespace_ = "default", .init_containers = {"init"}, .containers = {"app", "side"}});
    kube.add_pod({.name = "dns", .namespace_ = "kube-system", .containers = {"coredns"}, .phase = "Pending"});
    use({token_ctx()});
    auto client = get_kube_client("ctx", std::nullopt, 10s);
    ASSERT_TRUE(client) << client.error().message;

    auto ns = (*client)->list_namespaces();
    ASSERT_TRUE(ns) << ns.error().message;
    ASSERT_EQ(ns->size(), 2u);
    EXPECT_EQ((*ns)[0].name, "default");
    EXPECT_EQ((*ns)[1].name, "kube-system");

    auto pods = (*client)->list_pods("default");
    ASSERT_TRUE(pods) << pods.error().message;
    ASSERT_EQ(pods->size(), 1u);
    const KubePod& p = pods->front();
    EXPECT_EQ(p.name, "web-1");
    EXPECT_EQ(p.namespace_, "default");
    EXPECT_EQ(p.init_containers, std::vector<std::string>{"init"});
    EXPECT_EQ(p.containers, (std::vector<std::string>{"app", "side"}));
    ASSERT_TRUE(p.creation_timestamp);
    EXPECT_EQ(p.creation_timestamp->time_since_epoch().count(), 1704164645);  // 2024-01-02T03:04:05Z

    auto all = (*client)->list_pods("");
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(all->size(), 2u);
    EXPECT_EQ(kube.requests().back().path, "/api/v1/namespaces//pods");

    auto phase = (*client)->read_pod_phase("kube-system", "dns");
    ASSERT_TRUE(phase) << phase.error().message;
    EXPECT_EQ(*phase, "Pending");
    // A server address with a path prefix keeps it in front of every path.
    auto prefixed = token_ctx("prefixed");
    prefixed.server = kube.url() + "/k8s/clusters/c-1/";
    use({prefixed});
    kube.set_reply("/k8s/clusters/c-1/api/v1/namespaces", 200, R"({"kind":"NamespaceList","items":[{"metadata":{"name":"via-prefix"}}]})");
    auto pc = get_kube_client("prefixed", std::nullopt, 10s);
    ASSERT_TRUE(pc);
    auto pns = (*pc)->list_namespaces();
    ASSERT_TRUE(pns) << pns.error().message;
    ASSERT_EQ(pns->size(), 1u);
    EXPECT_EQ(pns->front().name, "via-prefix");

    auto missing = (*client)->read_pod_phase("default", "gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status, 404);
    EXPECT_NE(missing.error().message.find("pods \"gone\" not found"), std::string::npos);
}


// A credential plugin: prints an ExecCredential whose token is "$1-N" (N
// counts the runs in $COUNTER), expiring $TTL seconds from now; records
// KUBERNETES_EXEC_INFO in $INFO_OUT.
const char* EXEC_PLUGIN = R"(#!/bin/sh
n=$(( $(cat "$COUNTER" 2>/dev/null || echo 0) + 1 ))
echo $n > "$COUNTER"
[ -n "$INFO_OUT" ] && printf '%s' "$KUBERNETES_EXEC_INFO" > "$INFO_OUT"
exp=$(date -u -d "+${TTL:-3600} seconds" +%Y-%m-%dT%H:%M:%SZ)
printf '{"kind":"ExecCredential","apiVersion":"%s","status":{"token":"%s-%s","expirationTimestamp":"%s"}}' "$API" "$1" "$n" "$exp"
)";

ExecSpec exec_spec(const TempDir& dir, const std::string& api, const std::string& ttl = "3600") {
    write_file(dir.file("plugin.sh"), EXEC_PLUGIN, true);
    ExecSpec e;
    e.command = dir.file("plugin.sh");
    e.args = {"exec-token"};
    e.env = {{"COUNTER", dir.file("counter")}, {"TTL", ttl}, {"API", api}, {"INFO_OUT", dir.file("info.json")}};
    e.api_version = api;
    e.interactive_mode = api.ends_with("v1") ? "Never" : "";
    return e;
}

TEST_F(KubeClientTest, EveryAuthenticationKindReachesTheServerAsItsUser) {
    FakeKubeServer named({.dns_names = {"kube.test"}, .ips = {}});  // certificate without 127.0.0.1
    named.add_token("good-token", "alice");
    kube.add_basic("bob", "hunter2");
    kube.add_token("file-token", "carol");
    kube.add_token("exec-token-1", "dave");
    write_file(dir.file("token.txt"), "file-token\n");
    std::filesystem::create_directories(dir.file("certs"));
    CertAndKey erin = kube.client_cert("erin");
    write_file(dir.file("certs/erin.crt"), erin.cert_pem);
    write_file(dir.file("certs/erin.key"), erin.key_pem);
    write_file(dir.file("certs/ca.crt"), kube.ca_pem());
    CertAndKey frank = kube.client_cert("frank");

    std::vector<KubeContextSpec> ctx;
    ctx.push_back(token_ctx("token"));
    auto add = [&](const std::string& name, auto fill) {
        KubeContextSpec c;
        c.name = name;
        c.server = kube.url();
        c.ca_pem = kube.ca_pem();
        fill(c);
        ctx.push_back(c);
    };
    add("token-file", [](KubeContextSpec& c) { c.token_file = "token.txt"; });  // relative to the kubeconfig
    add("basic", [](KubeContextSpec& c) { c.username = "bob", c.password = "hunter2"; });
    add("cert-files", [](KubeContextSpec& c) {
        c.ca_pem.reset();
        c.ca_file = "certs/ca.crt";
        c.client_cert_file = "certs/erin.crt";
        c.client_key_file = "certs/erin.key";
    });
    add("cert-data", [&](KubeContextSpec& c) { c.client_cert_pem = frank.cert_pem, c.client_key_pem = frank.key_pem; });
    add("exec", [&](KubeContextSpec& c) { c.exec = exec_spec(dir, "client.authentication.k8s.io/v1"); });
    // A plugin that answers with a client certificate instead of a token.
    CertAndKey gina = kube.client_cert("gina");
    auto json_text = [](const std::string& pem) {
        std::string out;
        for (char ch : pem) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        return out;
    };
    write_file(dir.file("cred.json"), "{\"kind\":\"ExecCredential\",\"apiVersion\":\"client.authentication.k8s.io/v1beta1\","
                                      "\"status\":{\"clientCertificateData\":\"" + json_text(gina.cert_pem) +
                                      "\",\"clientKeyData\":\"" + json_text(gina.key_pem) + "\"}}");
    write_file(dir.file("cert-plugin.sh"), "#!/bin/sh\nexec cat \"$1\"\n", true);
    add("exec-cert", [&](KubeContextSpec& c) {
        c.exec = ExecSpec{.command = dir.file("cert-plugin.sh"), .args = {dir.file("cred.json")},
                          .api_version = "client.authentication.k8s.io/v1beta1", .interactive_mode = ""};
    });
    add("insecure", [](KubeContextSpec& c) { c.ca_pem.reset(), c.insecure_skip_tls_verify = true, c.token = "good-token"; });
    add("tls-server-name", [&](KubeContextSpec& c) {
        c.server = named.url(), c.ca_pem = named.ca_pem(), c.tls_server_name = "kube.test", c.token = "good-token";
    });
    use(ctx);

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"token", "alice"},  {"token-file", "carol"}, {"basic", "bob"},     {"cert-files", "erin"},
        {"cert-data", "frank"}, {"exec", "dave"},     {"exec-cert", "gina"}, {"insecure", "alice"},
    };
    for (const auto& [context, user] : cases) {
        std::string error;
        EXPECT_EQ(list_as(context, &error), user) << context << ": " << error;
    }
    auto client = get_kube_client("tls-server-name", std::nullopt, 10s);
    ASSERT_TRUE(client) << client.error().message;
    auto ns = (*client)->list_namespaces();
    EXPECT_TRUE(ns) << ns.error().message;
    ASSERT_FALSE(named.requests().empty());
    EXPECT_EQ(named.requests().back().user, "alice");

    // The plugin got its arguments, environment and the exec info.
    EXPECT_NE(read_file(dir.file("info.json")).find("\"apiVersion\":\"client.authentication.k8s.io/v1\""), std::string::npos);
}

TEST_F(KubeClientTest, TlsFailures) {
    FakeKubeServer named({.dns_names = {"kube.test"}, .ips = {}});
    named.add_token("good-token", "alice");
    TestCa other = TestCa::create("someone else");
    auto wrong_ca = token_ctx("wrong-ca");
    wrong_ca.ca_pem = other.cert_pem();
    auto no_ca = token_ctx("no-ca");  // the system store does not know the test CA
    no_ca.ca_pem.reset();
    auto wrong_name = token_ctx("wrong-name");
    wrong_name.server = named.url();
    wrong_name.ca_pem = named.ca_pem();
    auto bad_pem = token_ctx("bad-pem");
    bad_pem.ca_pem = "not a certificate";
    use({wrong_ca, no_ca, wrong_name, bad_pem});

    for (const char* name : {"wrong-ca", "no-ca", "wrong-name"}) {
        std::string error;
        EXPECT_EQ(list_as(name, &error), "") << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    EXPECT_TRUE(named.requests().empty());
    auto bad = get_kube_client("bad-pem", std::nullopt, 10s);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("not a PEM certificate"), std::string::npos) << bad.error().message;
}

TEST_F(KubeClientTest, ConfigurationErrorsAreClear) {
    auto missing_user = token_ctx("missing-user");
    missing_user.user_ref = "nobody";
    auto provider = token_ctx("provider");
    provider.token.clear();
    provider.auth_provider = "oidc";
    auto v1_without_mode = token_ctx("v1-no-mode");
    v1_without_mode.token.clear();
    v1_without_mode.exec = exec_spec(dir, "client.authentication.k8s.io/v1");
    v1_without_mode.exec->interactive_mode.clear();
    auto no_cluster = token_ctx("no-cluster");
    no_cluster.write_cluster = false;
    use({missing_user, provider, v1_without_mode, no_cluster});

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unknown", "context 'unknown' not found"},
        {"missing-user", "user 'nobody' of context 'missing-user' not found"},
        {"provider", "auth-provider 'oidc'"},
        {"v1-no-mode", "interactiveMode"},
        {"no-cluster", "cluster 'no-cluster' of context 'no-cluster' not found"},
    };
    for (const auto& [context, text] : cases) {
        auto c = get_kube_client(context, std::nullopt, 10s);
        ASSERT_FALSE(c) << context;
        EXPECT_NE(c.error().message.find(text), std::string::npos) << context << ": " << c.error().message;
    }

    env.reset();
    ScopedEnv gone("KUBECONFIG", dir.file("does-not-exist"));
    auto c = get_kube_client("ctx", std::nullopt, 10s);
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().message.find("no kubeconfig found"), std::string::npos) << c.error().message;
    EXPECT_FALSE(read_kubeconfig_contexts());
}

TEST(Kubeconfig, MergesFilesInOrderFirstDefinitionWins) {
    TempDir dir;
    FakeKubeServer kube;
    kube.add_token("first", "first-user");
    kube.add_token("second", "second-user");
    KubeContextSpec a{.name = "a", .server = kube.url(), .namespace_ = "ns-a", .ca_pem = kube.ca_pem(), .token = "first"};
    KubeContextSpec dup{.name = "dup", .server = kube.url(), .ca_pem = kube.ca_pem(), .token = "first"};
    KubeContextSpec dup2 = dup;
    dup2.namespace_ = "later";
    dup2.token = "second";
    KubeContextSpec b{.name = "b", .server = kube.url(), .ca_pem = kube.ca_pem(), .token = "second"};
    // One file holds a duplicate of its own; the second redefines "a" and its user.
    write_kubeconfig(dir.file("one"), {a, dup, dup2});
    KubeContextSpec a_again = a;
    a_again.namespace_ = "from-second-file";
    a_again.token = "second";
    write_kubeconfig(dir.file("two"), {b, a_again});
    ScopedEnv env("KUBECONFIG", dir.file("one") + "::" + dir.file("missing") + ":" + dir.file("two"));

    auto contexts = read_kubeconfig_contexts();
    ASSERT_TRUE(contexts) << contexts.error().message;
    std::vector<std::string> names;
    for (const auto& c : *contexts) names.push_back(c.name + "=" + c.namespace_.value_or("-"));
    EXPECT_EQ(names, (std::vector<std::string>{"a=ns-a", "dup=-", "dup=later", "b=-"}));

    // Resolution takes the first definition of the context and of its user.
    auto client = get_kube_client("a", std::nullopt, 10s);
    ASSERT_TRUE(client) << client.error().message;
    ASSERT_TRUE((*client)->list_namespaces());
    EXPECT_EQ(kube.requests().back().user, "first-user");
}

TEST_F(KubeClientTest, ExpiredExecCredentialsAreObtainedAgain) {
    for (int i = 1; i <= 4; ++i) kube.add_token("exec-token-" + std::to_string(i), "dave");
    auto c = token_ctx("exec");
    c.token.clear();
    c.exec = exec_spec(dir, "client.authentication.k8s.io/v1beta1", "1");
    c.exec->provide_cluster_info = true;
    use({c});
    auto client = get_kube_client("exec", std::nullopt, 10s);
    ASSERT_TRUE(client) << client.error().message;
    ASSERT_TRUE((*client)->list_namespaces());
    EXPECT_EQ(kube.requests().back().authorization, "Bearer exec-token-1");
    std::this_thread::sleep_for(2100ms);  // past the expiry
    ASSERT_TRUE((*client)->list_namespaces());
    EXPECT_EQ(kube.requests().back().authorization, "Bearer exec-token-2");

    const std::string info = read_file(dir.file("info.json"));
    EXPECT_NE(info.find("\"server\":\"" + kube.url() + "\""), std::string::npos) << info;
    EXPECT_NE(info.find("certificate-authority-data"), std::string::npos) << info;
    EXPECT_NE(info.find("\"interactive\":false"), std::string::npos) << info;
}

// Whether the process whose id the file holds still runs a second later (a
// killed one takes a moment to die; a zombie counts as gone).
bool running(const std::string& pid_file) {
    const std::string text = read_file(pid_file);
    if (text.empty()) return false;
    const std::string path = "/proc/" + std::to_string(std::stol(text)) + "/stat";
    for (int i = 0; i < 100; ++i) {
        const std::string stat = read_file(path);
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A plugin that never ends (a browser login, a hung call) is ended at the
// client's time limit, and at once when the request is stopped, with what it
// started; a failing one's standard error is quoted, at most 4 KiB of it.
TEST_F(KubeClientTest, CredentialPluginsAreBoundedAndQuoteTheirStandardError) {
    // The plugin starts a child that would outlive it and waits for it.
    write_file(dir.file("hang.sh"), "#!/bin/sh\nsleep 30 &\necho $! > \"$PID_FILE\"\nwait\n", true);
    write_file(dir.file("fail.sh"), "#!/bin/sh\necho '{\"token\":\"out-secret\"}'\necho 'error: run login first' >&2\nexit 2\n",
               true);
    write_file(dir.file("chatty.sh"), "#!/bin/sh\nhead -c 10000 /dev/zero | tr '\\0' x >&2\nexit 1\n", true);
    // One that lets go of its pipes and goes on running.
    write_file(dir.file("quiet.sh"), "#!/bin/sh\necho $$ > \"$PID_FILE\"\nexec >/dev/null 2>&1\nsleep 30\n", true);
    auto plugin = [&](const std::string& name, const std::string& script) {
        auto c = token_ctx(name);
        c.token.clear();
        c.exec = ExecSpec{.command = dir.file(script), .env = {{"PID_FILE", dir.file(name + ".pid")}}};
        return c;
    };
    use({plugin("hang", "hang.sh"), plugin("quiet", "quiet.sh"), plugin("stopped", "hang.sh"),
         plugin("fail", "fail.sh"), plugin("chatty", "chatty.sh")});

    auto start = std::chrono::steady_clock::now();
    Result<std::vector<KubeNamespace>> r = Error("not run");
    for (const char* name : {"hang", "quiet"}) {
        auto client = get_kube_client(name, std::nullopt, 1s);
        ASSERT_TRUE(client) << client.error().message;
        start = std::chrono::steady_clock::now();
        r = (*client)->list_namespaces();
        ASSERT_FALSE(r);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << name;
        EXPECT_EQ(r.error().message,
                  "exec plugin '" + dir.file(std::string(name) + ".sh") + "': credential plugin timed out after 1 s");
        EXPECT_FALSE(running(dir.file(std::string(name) + ".pid"))) << name;
    }
    EXPECT_TRUE(kube.requests().empty());

    auto streams = get_kube_client("stopped", std::nullopt, std::nullopt);
    ASSERT_TRUE(streams);
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    start = std::chrono::steady_clock::now();
    auto outcome = (*streams)->stream_log("default", "p", {.container = "c"}, nullptr,
                                          [](std::string_view) { return true; }, stop.get_token());
    stopper.join();
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(running(dir.file("stopped.pid")));

    auto fail = get_kube_client("fail", std::nullopt, 10s);
    ASSERT_TRUE(fail);
    r = (*fail)->list_namespaces();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "exec plugin '" + dir.file("fail.sh") + "' exited with status 2: error: run login first");

    auto chatty = get_kube_client("chatty", std::nullopt, 10s);
    ASSERT_TRUE(chatty);
    r = (*chatty)->list_namespaces();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "exec plugin '" + dir.file("chatty.sh") + "' exited with status 1: " + std::string(4096, 'x'));
}

// Plugin runs for three requests by expiry: years the clock cannot hold
// neither wrap into the past nor make every request run the plugin.
TEST_F(KubeClientTest, CredentialExpiryDecidesThePluginRuns) {
    const char* plugin = R"(#!/bin/sh
n=$(( $(cat "$COUNTER" 2>/dev/null || echo 0) + 1 ))
echo $n > "$COUNTER"
exp="$EXP"
[ "$exp" = in-an-hour ] && exp=$(date -u -d "+3600 seconds" +%Y-%m-%dT%H:%M:%SZ)
printf '{"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","status":{"token":"good-token","expirationTimestamp":"%s"}}' "$exp"
)";
    write_file(dir.file("expiring.sh"), plugin, true);
    struct Case {
        std::string expiry;
        int runs;
    };
    const std::vector<Case> cases = {
        {"in-an-hour", 1},
        {"2020-01-01T00:00:00Z", 3},  // already expired: asked again each time
        {"9999-12-31T23:59:59Z", 1},  // past the clock's end: never expires
        {"0001-01-01T00:00:00Z", 1},  // before the clock's start (Go's zero time): no expiry
        {"1600-06-01T12:00:00Z", 1},
    };
    std::vector<KubeContextSpec> contexts;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto c = token_ctx("exp-" + std::to_string(i));
        c.token.clear();
        c.exec = ExecSpec{.command = dir.file("expiring.sh"),
                          .env = {{"COUNTER", dir.file("runs-" + std::to_string(i))}, {"EXP", cases[i].expiry}}};
        contexts.push_back(c);
    }
    use(contexts);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto client = get_kube_client("exp-" + std::to_string(i), std::nullopt, 10s);
        ASSERT_TRUE(client);
        for (int n = 0; n < 3; ++n) ASSERT_TRUE((*client)->list_namespaces()) << cases[i].expiry;
        EXPECT_EQ(std::stoi(read_file(dir.file("runs-" + std::to_string(i)))), cases[i].runs) << cases[i].expiry;
    }
}

namespace {
// The error of a listing through `context`: of the client's build or of the
// request.
std::string listing_error(const std::string& context) {
    auto client = get_kube_client(context, std::nullopt, 10s);
    if (!client) return client.error().message;
    auto r = (*client)->list_namespaces();
    return r ? std::string("listed") : r.error().message;
}
}  // namespace

// A certificate, key or token file over 1 MiB is refused with a clear error
// instead of filling memory.
TEST_F(KubeClientTest, CredentialFilesAreReadUpTo1MiB) {
    write_file(dir.file("big"), std::string((1u << 20) + 1, 'x'));
    write_file(dir.file("small"), "-----BEGIN CERTIFICATE-----\n");
    struct Case {
        std::string name;
        std::function<void(KubeContextSpec&)> set;
        std::string text;
    };
    const std::string big = dir.file("big");
    const std::vector<Case> cases = {
        {"ca", [&](KubeContextSpec& c) { c.ca_pem.reset(); c.ca_file = big; },
         "cannot read certificate-authority file '" + big + "' of cluster 'ca': larger than 1 MiB"},
        {"cert", [&](KubeContextSpec& c) { c.client_cert_file = big; c.client_key_file = big; },
         "cannot read client-certificate file '" + big + "' of user 'cert': larger than 1 MiB"},
        {"key", [&](KubeContextSpec& c) { c.client_cert_file = dir.file("small"); c.client_key_file = big; },
         "cannot read client-key file '" + big + "' of user 'key': larger than 1 MiB"},
        {"token", [&](KubeContextSpec& c) { c.token.clear(); c.token_file = big; },
         "cannot read tokenFile '" + big + "': larger than 1 MiB"},
    };
    std::vector<KubeContextSpec> contexts;
    for (const auto& c : cases) {
        auto spec = token_ctx(c.name);
        c.set(spec);
        contexts.push_back(spec);
    }
    use(contexts);
    for (const auto& c : cases) {
        const std::string error = listing_error(c.name);
        EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
    }
}

// Certificate authority, client certificate, client key and token files
// that are not regular files (a pipe without a writer, a device, a socket, a
// directory) are refused before they are opened: the listing fails at once
// with an error naming the file and what it is, and nothing waits on them.
TEST_F(KubeClientTest, CredentialFilesThatAreNotRegularFilesAreRefused) {
    const std::string fifo = dir.file("fifo"), socket_path = dir.file("sock"), folder = dir.file("folder");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::symlink(fifo.c_str(), dir.file("link").c_str());
    write_file(dir.file("cert.pem"), "-----BEGIN CERTIFICATE-----\n");
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {fifo, "a named pipe"},
        {dir.file("link"), "a named pipe"},
        {"/dev/zero", "a character device"},
        {socket_path, "a socket"},
        {folder, "a directory"},
    };
    struct Field {
        std::string name;
        std::function<void(KubeContextSpec&, const std::string&)> set;
        std::function<std::string(const std::string&, const std::string&)> text;
    };
    const std::vector<Field> fields = {
        {"ca", [](KubeContextSpec& c, const std::string& p) { c.ca_pem.reset(); c.ca_file = p; },
         [](const std::string& p, const std::string& ctx) {
             return "cannot read certificate-authority file '" + p + "' of cluster '" + ctx + "': ";
         }},
        {"cert", [&](KubeContextSpec& c, const std::string& p) { c.client_cert_file = p; c.client_key_file = p; },
         [](const std::string& p, const std::string& ctx) {
             return "cannot read client-certificate file '" + p + "' of user '" + ctx + "': ";
         }},
        {"key", [&](KubeContextSpec& c, const std::string& p) { c.client_cert_file = dir.file("cert.pem"); c.client_key_file = p; },
         [](const std::string& p, const std::string& ctx) {
             return "cannot read client-key file '" + p + "' of user '" + ctx + "': ";
         }},
        {"token", [](KubeContextSpec& c, const std::string& p) { c.token.clear(); c.token_file = p; },
         [](const std::string& p, const std::string&) { return "cannot read tokenFile '" + p + "': "; }},
    };
    std::vector<KubeContextSpec> contexts;
    for (const auto& f : fields)
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            auto spec = token_ctx(f.name + std::to_string(k));
            f.set(spec, kinds[k].first);
            contexts.push_back(spec);
        }
    use(contexts);
    for (const auto& f : fields)
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const std::string ctx = f.name + std::to_string(k);
            // A read that waits on the pipe would hang here: it runs aside,
            // and a writer frees it if it does.
            auto done = std::async(std::launch::async, [&] { return listing_error(ctx); });
            if (done.wait_for(5s) != std::future_status::ready) {
                ADD_FAILURE() << ctx << " waits on " << kinds[k].first;
                const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (w >= 0) ::close(w);
            }
            const std::string error = done.get();
            const std::string want = f.text(kinds[k].first, ctx) + kinds[k].second + ", not a regular file";
            EXPECT_NE(error.find(want), std::string::npos) << ctx << ": " << error;
        }
    ::close(sock);
}

// Requests of one client, from one thread or many, share open connections.
TEST_F(KubeClientTest, RequestsReuseTheirConnections) {
    use({token_ctx()});
    auto client = get_kube_client("ctx", std::nullopt, 10s);
    ASSERT_TRUE(client);
    const int before = kube.connections();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE((*client)->list_namespaces());
    EXPECT_EQ(kube.connections() - before, 1);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if ((*client)->list_namespaces()) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 80);
    EXPECT_LE(kube.connections() - before, 4);
}

TEST_F(KubeClientTest, RejectedCredentialsAreRefreshedOnce) {
    kube.add_token("exec-token-1", "dave");
    write_file(dir.file("token.txt"), "file-1");
    kube.add_token("file-1", "carol");
    auto e = token_ctx("exec");
    e.token.clear();
    e.exec = exec_spec(dir, "client.authentication.k8s.io/v1");
    auto f = token_ctx("file");
    f.token.clear();
    f.token_file = dir.file("token.txt");
    auto s = token_ctx("static");
    s.token = "static-token";
    use({e, f, s});

    auto exec_client = get_kube_client("exec", std::nullopt, 10s);
    auto file_client = get_kube_client("file", std::nullopt, 10s);
    ASSERT_TRUE(exec_client && file_client);
    ASSERT_TRUE((*exec_client)->list_namespaces());
    ASSERT_TRUE((*file_client)->list_namespaces());

    // The server stops accepting both; new credentials exist.
    kube.revoke_token("exec-token-1");
    kube.add_token("exec-token-2", "dave");
    kube.revoke_token("file-1");
    kube.add_token("file-2", "carol");
    write_file(dir.file("token.txt"), "file-2");
    kube.clear_requests();
    ASSERT_TRUE((*exec_client)->list_namespaces());
    ASSERT_TRUE((*file_client)->list_namespaces());
    auto reqs = kube.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].status, 401);
    EXPECT_EQ(reqs[1].authorization, "Bearer exec-token-2");
    EXPECT_EQ(reqs[2].status, 401);
    EXPECT_EQ(reqs[3].authorization, "Bearer file-2");

    // A log stream reattaching after its credential was rejected gets a fresh one too.
    kube.add_pod({.name = "web", .namespace_ = "default", .containers = {"app"}});
    kube.set_log("default", "web", "app", {.lines = {"line"}});
    kube.revoke_token("exec-token-2");
    kube.add_token("exec-token-3", "dave");
    std::string body;
    auto outcome = (*exec_client)->stream_log("default", "web", {.container = "app"}, nullptr,
                                              [&](std::string_view d) { body.append(d); return true; }, {});
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::Ended) << outcome.error.message;
    EXPECT_EQ(body, "line\n");
    EXPECT_EQ(kube.requests().back().authorization, "Bearer exec-token-3");

    // A static token is not retried: 401 is the answer.
    kube.clear_requests();
    auto static_client = get_kube_client("static", std::nullopt, 10s);
    ASSERT_TRUE(static_client);
    auto r = (*static_client)->list_namespaces();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 401);
    EXPECT_EQ(kube.requests().size(), 1u);
}

TEST_F(KubeClientTest, ApiErrorsCarryStatusAndMessage) {
    kube.forbid("/api/v1/namespaces");
    kube.set_reply("/api/v1/namespaces/x/pods", 500, "<html>oops</html>");
    kube.set_reply("/api/v1/namespaces/y/pods", 200, "{not json");
    use({token_ctx(), [&] { auto c = token_ctx("anon"); c.token = "wrong"; return c; }()});
    auto client = get_kube_client("ctx", std::nullopt, 10s);
    ASSERT_TRUE(client);
    auto forbidden = (*client)->list_namespaces();
    ASSERT_FALSE(forbidden);
    EXPECT_EQ(forbidden.error().status, 403);
    EXPECT_NE(forbidden.error().message.find("namespaces is forbidden"), std::string::npos) << forbidden.error().message;
    auto server_error = (*client)->list_pods("x");
    ASSERT_FALSE(server_error);
    EXPECT_EQ(server_error.error().status, 500);
    auto undecodable = (*client)->list_pods("y");
    ASSERT_FALSE(undecodable);
    EXPECT_NE(undecodable.error().message.find("cannot decode PodList"), std::string::npos);

    auto anon = get_kube_client("anon", std::nullopt, 10s);
    ASSERT_TRUE(anon);
    auto unauthorized = (*anon)->list_namespaces();
    ASSERT_FALSE(unauthorized);
    EXPECT_EQ(unauthorized.error().status, 401);
    EXPECT_NE(unauthorized.error().message.find("Unauthorized"), std::string::npos);
}

TEST_F(KubeClientTest, ProxySelection) {
    ConnectProxy proxy;
    ConnectProxy authed(std::make_pair(std::string("puser"), std::string("ppass")));
    auto via_kubeconfig = token_ctx("via-kubeconfig");
    via_kubeconfig.proxy_url = proxy.url();
    use({token_ctx("plain"), via_kubeconfig});

    auto reach = [&](const std::string& context, const std::optional<ProxyConfig>& cfg) -> std::string {
        auto c = get_kube_client(context, cfg, 10s);
        if (!c) return "build: " + c.error().message;
        auto r = (*c)->list_namespaces();
        return r ? "ok" : "request: " + r.error().message;
    };
    const std::string authed_url = "http://puser:ppass@127.0.0.1:" + std::to_string(authed.port());

    // The cluster's proxy-url.
    EXPECT_EQ(reach("via-kubeconfig", std::nullopt), "ok");
    EXPECT_EQ(proxy.tunnels().size(), 1u);
    // The settings override it, with credentials.
    EXPECT_EQ(reach("via-kubeconfig", ProxyConfig{true, authed_url}), "ok");
    EXPECT_EQ(authed.tunnels().size(), 1u);
    EXPECT_EQ(proxy.tunnels().size(), 1u);
    // Off, or on with an empty URL: no override, and an unparsable URL is ignored when off.
    EXPECT_EQ(reach("via-kubeconfig", ProxyConfig{false, "::not a url::"}), "ok");
    EXPECT_EQ(reach("via-kubeconfig", ProxyConfig{true, ""}), "ok");
    EXPECT_EQ(proxy.tunnels().size(), 3u);
    {
        // The environment, upper case first.
        ScopedEnv upper("HTTPS_PROXY", proxy.url());
        ScopedEnv lower("https_proxy", "http://127.0.0.1:1");
        EXPECT_EQ(reach("plain", std::nullopt), "ok");
        EXPECT_EQ(proxy.tunnels().size(), 4u);
    }
    {
        ScopedEnv upper("HTTPS_PROXY", "");  // empty counts as absent
        ScopedEnv lower("https_proxy", proxy.url());
        EXPECT_EQ(reach("plain", std::nullopt), "ok");
        EXPECT_EQ(proxy.tunnels().size(), 5u);
    }
    EXPECT_EQ(reach("plain", std::nullopt), "ok");
    EXPECT_EQ(proxy.tunnels().size(), 5u);
    EXPECT_EQ(proxy.tunnels().back(), "127.0.0.1:" + std::to_string(kube.port()));

    // Refused schemes and parse errors fail the build.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"socks5://127.0.0.1:1080", "socks5 proxies are not supported"},
        {"https://127.0.0.1:3128", "scheme 'https' is not supported"},
        {"::not a url::", "invalid proxy URL"},
    };
    for (const auto& [url, text] : refused) {
        std::string r = reach("plain", ProxyConfig{true, url});
        EXPECT_EQ(r.rfind("build: ", 0), 0u) << url << " " << r;
        EXPECT_NE(r.find(text), std::string::npos) << url << " " << r;
    }
    // Wrong proxy credentials: the request fails.
    std::string r = reach("plain", ProxyConfig{true, "http://puser:wrong-pass@127.0.0.1:" + std::to_string(authed.port())});
    EXPECT_EQ(r.rfind("request: ", 0), 0u) << r;
    EXPECT_EQ(r.find("wrong-pass"), std::string::npos) << r;
}

TEST_F(KubeClientTest, NoSecretInErrorsOrLogs) {
    const std::vector<std::string> secrets = {"s3cret-token-value", "pa55word-value", "proxy-pa55", "plugin-secret-out",
                                              "BEGIN PRIVATE KEY"};
    LogCapture capture;
    ConnectProxy authed(std::make_pair(std::string("puser"), std::string("right")));
    // A failing plugin's standard error is quoted; its output (the credential) never.
    write_file(dir.file("leaky.sh"), "#!/bin/sh\necho '{\"token\":\"plugin-secret-out\"}'\necho login expired >&2\nexit 3\n", true);
    write_file(dir.file("echoing.sh"), "#!/bin/sh\necho '{\"status\":{\"token\":\"plugin-secret-out\"}}'\necho plugin-secret-out >&2\nexit 3\n", true);
    write_file(dir.file("bad-output.sh"), "#!/bin/sh\necho 'plugin-secret-out not json'\n", true);
    CertAndKey stranger = TestCa::create("stranger").issue_client("mallory");
    auto tok = token_ctx("token");
    tok.token = "s3cret-token-value";
    auto basic = token_ctx("basic");
    basic.token.clear();
    basic.username = "bob", basic.password = "pa55word-value";
    auto leaky = token_ctx("leaky");
    leaky.token.clear();
    leaky.exec = ExecSpec{.command = dir.file("leaky.sh")};
    auto echoing = token_ctx("echoing");
    echoing.token.clear();
    echoing.exec = ExecSpec{.command = dir.file("echoing.sh")};
    auto bad_output = token_ctx("bad-output");
    bad_output.token.clear();
    bad_output.exec = ExecSpec{.command = dir.file("bad-output.sh")};
    auto cert = token_ctx("cert");
    cert.token.clear();
    cert.client_cert_pem = stranger.cert_pem;
    cert.client_key_pem = stranger.key_pem;
    use({tok, basic, leaky, echoing, bad_output, cert});

    std::vector<std::string> errors;
    auto attempt = [&](const std::string& context, const std::optional<ProxyConfig>& proxy) {
        auto c = get_kube_client(context, proxy, 5s);
        if (!c) return errors.push_back(c.error().message);
        auto r = (*c)->list_namespaces();
        if (!r) errors.push_back(r.error().message);
        auto outcome = (*c)->stream_log("default", "p", {.container = "c"}, nullptr, [](std::string_view) { return true; }, {});
        errors.push_back(outcome.error.message);
    };
    const std::string bad_proxy = "http://puser:proxy-pa55@127.0.0.1:" + std::to_string(authed.port());
    for (const char* c : {"token", "basic", "leaky", "echoing", "bad-output", "cert"}) attempt(c, std::nullopt);
    attempt("token", ProxyConfig{true, bad_proxy});
    attempt("token", ProxyConfig{true, "socks5://puser:proxy-pa55@127.0.0.1:1"});
    attempt("token", ProxyConfig{true, "ftp://puser:proxy-pa55@127.0.0.1:1"});

    ASSERT_GE(errors.size(), 8u);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
        return e == "exec plugin '" + dir.file("leaky.sh") + "' exited with status 3: login expired";
    })) << ::testing::PrintToString(errors);
    // A plugin that repeats its credential on standard error: the value is hidden.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
        return e == "exec plugin '" + dir.file("echoing.sh") + "' exited with status 3: ***";
    })) << ::testing::PrintToString(errors);
    for (const auto& e : errors) {
        EXPECT_FALSE(e.empty());
        for (const auto& s : secrets) EXPECT_EQ(e.find(s), std::string::npos) << e;
    }
    for (const auto& rec : capture.records())
        for (const auto& s : secrets) EXPECT_EQ(rec.message.find(s), std::string::npos) << rec.message;
}

TEST_F(KubeClientTest, StreamsChunkedLogBodies) {
    kube.add_pod({.name = "web", .namespace_ = "default", .containers = {"app"}});
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back("2024-01-02T03:04:05.000000000Z line " + std::to_string(i));
    kube.set_log("default", "web", "app", {.lines = lines, .chunk_size = 7});
    use({token_ctx()});
    auto client = get_kube_client("ctx", std::nullopt, std::nullopt);
    ASSERT_TRUE(client);

    std::string body;
    int started = 0;
    auto outcome = (*client)->stream_log(
        "default", "web", {.container = "app", .since_seconds = 60}, [&] { ++started; },
        [&](std::string_view d) { body.append(d); return true; }, {});
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::Ended) << outcome.error.message;
    EXPECT_EQ(started, 1);
    std::string expected;
    for (const auto& l : lines) expected += l + "\n";
    EXPECT_EQ(body, expected);
    auto req = kube.requests().back();
    EXPECT_EQ(req.query, "container=app&follow=true&timestamps=true&sinceSeconds=60");

    // Previous logs: the parameters as given, tail honoured by the server.
    body.clear();
    outcome = (*client)->stream_log("default", "web", {.container = "app", .previous = true, .tail_lines = 3}, nullptr,
                                    [&](std::string_view d) { body.append(d); return true; }, {});
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::Ended);
    EXPECT_EQ(kube.requests().back().query, "container=app&follow=true&timestamps=true&previous=true&tailLines=3");
    EXPECT_EQ(body, lines[197] + "\n" + lines[198] + "\n" + lines[199] + "\n");

    // A refused request carries the status and the Status message.
    outcome = (*client)->stream_log("default", "web", {.container = "nope"}, [&] { ++started; },
                                    [](std::string_view) { return true; }, {});
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::RequestFailed);
    EXPECT_EQ(outcome.error.status, 400);
    EXPECT_NE(outcome.error.message.find("container \"nope\" in pod \"web\" is not valid"), std::string::npos);
    EXPECT_EQ(started, 1);
}

TEST_F(KubeClientTest, IdleStreamStaysOpenUntilStopped) {
    kube.add_pod({.name = "web", .namespace_ = "default", .containers = {"app"}});
    kube.set_log("default", "web", "app", {.lines = {"first"}, .keep_open = true});
    use({token_ctx()});
    auto client = get_kube_client("ctx", std::nullopt, std::nullopt);
    ASSERT_TRUE(client);

    std::stop_source stop;
    std::atomic<int> bytes{0};
    std::string body;
    std::mutex m;
    StreamOutcome outcome;
    std::thread t([&] {
        outcome = (*client)->stream_log("default", "web", {.container = "app"}, nullptr,
                                        [&](std::string_view d) {
                                            std::lock_guard l(m);
                                            body.append(d);
                                            bytes += int(d.size());
                                            return true;
                                        },
                                        stop.get_token());
    });
    auto wait_for = [&](int n) {
        for (int i = 0; i < 200 && bytes < n; ++i) std::this_thread::sleep_for(10ms);
    };
    wait_for(6);
    kube.append_log("default", "web", "app", "second");
    wait_for(13);
    std::this_thread::sleep_for(600ms);  // idle: nothing cuts the stream
    const auto before = std::chrono::steady_clock::now();
    stop.request_stop();
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::Stopped);
    EXPECT_EQ(body, "first\nsecond\n");

    // The server closing the body ends it.
    bytes = 0;
    std::thread t2([&] {
        outcome = (*client)->stream_log("default", "web", {.container = "app"}, nullptr,
                                        [&](std::string_view d) { bytes += int(d.size()); return true; }, {});
    });
    wait_for(13);
    kube.close_streams();
    t2.join();
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::Ended) << outcome.error.message;
}

TEST_F(KubeClientTest, TimeoutsBoundConnectingAndReading) {
    // A server that accepts the request and never answers.
    TestCa ca = TestCa::create();
    CertAndKey cert = ca.issue_server();
    HttpsServer silent({.cert_pem = cert.cert_pem, .key_pem = cert.key_pem},
                       [](const HttpServerRequest&, ResponseWriter& w) {
                           while (w.wait(50ms)) {
                           }
                           w.send(200, "{}");
                       });
    auto c = token_ctx("silent");
    c.server = silent.url();
    c.ca_pem = ca.cert_pem();
    use({c});
    auto client = get_kube_client("silent", std::nullopt, 400ms);
    ASSERT_TRUE(client);
    const auto start = std::chrono::steady_clock::now();
    auto r = (*client)->list_namespaces();
    EXPECT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
