#pragma once
// The fake API server of the tests as the stream benchmarks use it: token
// context "ctx" in a kubeconfig that KUBECONFIG names (more contexts may be
// added, of this server when they name none), and pods of one container "app" in namespace "bench", each also
// in the load request.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/load_pods_data.h"
#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"

namespace bench {

struct Cluster {
    testsupport::FakeKubeServer server;
    testsupport::TempDir dir;
    std::optional<testsupport::ScopedEnv> env;
    LoadPodsData request;

    explicit Cluster(std::int64_t since_seconds, std::vector<testsupport::KubeContextSpec> more = {}) {
        server.add_token("tok", "bench");
        for (auto& c : more) {
            if (!c.server.empty()) continue;
            c.server = server.url();
            c.ca_pem = server.ca_pem();
        }
        more.insert(more.begin(), {.name = "ctx", .server = server.url(), .ca_pem = server.ca_pem(), .token = "tok"});
        testsupport::write_kubeconfig(dir.file("config"), more);
        env.emplace("KUBECONFIG", dir.file("config"));
        request.kube_context = "ctx";
        request.since_seconds = since_seconds;
    }
    void add_pod(const std::string& name) {
        testsupport::FakePod pod;
        pod.name = name;
        pod.namespace_ = "bench";
        pod.containers = {"app"};
        server.add_pod(pod);
        PodData d;
        d.name = name;
        d.namespace_ = "bench";
        d.containers = {"app"};
        request.pods.push_back(d);
    }
};

}  // namespace bench
