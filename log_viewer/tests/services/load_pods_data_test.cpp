/*
 * Checks that LoadPodsData::clone yields a copy whose pod names and container lists can change
 * without touching the source, and that debug_string begins with the type name and lists the
 * fields in order.
 */
#include <gtest/gtest.h>

#include "services/load_pods_data.h"

TEST(LoadPodsRequest, CloneIsIndependentAndDebugTextNamesTheFieldsInOrder) {
    LoadPodsData request;
    request.pods.resize(2);
    request.pods[0].name = "a";
    request.pods[0].containers = {"x"};
    request.pods[1].name = "b";
    request.since_seconds = 60;
    request.kube_context = "ctx";
    LoadPodsData copy = request.clone();
    copy.pods[0].name = "changed";
    copy.pods[0].containers.push_back("y");
    EXPECT_EQ(request.pods[0].name, "a");
    EXPECT_EQ(request.pods[0].containers, std::vector<std::string>{"x"});

    const std::string text = request.debug_string();
    EXPECT_EQ(text.rfind("LoadPodsData", 0), 0u);
    std::size_t last = 0;
    // Each field must be found after the one before it, so a reordered debug text fails.
    for (const char* field : {"pods: [", "since_seconds: 60", "kube_context: \"ctx\"", "load_previous_logs: false"}) {
        const std::size_t at = text.find(field);
        ASSERT_NE(at, std::string::npos) << field;
        EXPECT_GT(at, last) << field;
        last = at;
    }
    // The second pod's own debug text appears whole inside the request's.
    EXPECT_NE(text.find(request.pods[1].debug_string()), std::string::npos);
}
