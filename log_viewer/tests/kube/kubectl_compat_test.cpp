// The fake API server is only worth trusting if a real client accepts it:
// kubectl lists namespaces and pods and reads a log from it. Skipped where
// kubectl is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"

using namespace testsupport;

namespace {

// Output and exit status of a command line built from test-controlled paths.
std::pair<std::string, int> run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return {"", -1};
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = ::pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(KubectlCompat, AcceptsTheFakeServer) {
    if (run("command -v kubectl").second != 0) GTEST_SKIP() << "kubectl is not installed";
    FakeKubeServer kube;
    kube.add_token("tok", "alice");
    kube.set_namespaces({"default", "team-a"});
    kube.add_pod({.name = "web-1", .namespace_ = "default", .init_containers = {"init"}, .containers = {"app"}});
    kube.set_log("default", "web-1", "app", {.lines = {"hello from app", "second line"}, .chunk_size = 5});
    TempDir dir;
    write_kubeconfig(dir.file("config"), {{.name = "fake", .server = kube.url(), .namespace_ = "default",
                                           .ca_pem = kube.ca_pem(), .token = "tok"}});
    const std::string kubectl = "env -u HTTPS_PROXY -u https_proxy -u HTTP_PROXY -u http_proxy HOME='" + dir.path().string() +
                                "' kubectl --kubeconfig '" + dir.file("config") + "' --cache-dir '" + dir.file("cache") +
                                "' --request-timeout 20s ";

    auto [ns, ns_rc] = run(kubectl + "get ns");
    EXPECT_EQ(ns_rc, 0) << ns;
    EXPECT_NE(ns.find("team-a"), std::string::npos) << ns;

    auto [pods, pods_rc] = run(kubectl + "get pods");
    EXPECT_EQ(pods_rc, 0) << pods;
    EXPECT_NE(pods.find("web-1"), std::string::npos) << pods;

    auto [logs, logs_rc] = run(kubectl + "logs web-1 -c app");
    EXPECT_EQ(logs_rc, 0) << logs;
    EXPECT_EQ(logs, "hello from app\nsecond line\n");
}

}  // namespace
