/*
 * Tests AppCtx as a message hub. Subscription ids come from a counter shared with take_id and are
 * never reused. publish queues each message for every live subscriber in order. A dropped
 * subscription is removed at the next publish with one debug and one info record. The tests also
 * cover unsubscribing, the debug form of each message kind, and the context's shared kube context
 * and proxy settings.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "services/load_pods_data.h"
#include "views/app_view.h"

namespace {

// A context over the default config, with a null second argument.
AppCtx make_ctx() { return AppCtx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr); }

// Polls until the queue is empty and collects each message's debug text.
std::vector<std::string> drain(Subscription& sub) {
    std::vector<std::string> out;
    while (auto m = sub.poll()) out.push_back(m->debug_string());
    return out;
}

}  // namespace

// take_id draws from the same counter, so the next subscription gets 4, not 3.
TEST(AppHub, IdsStartAtOneAndAreSharedWithViewNumbers) {
    AppCtx ctx = make_ctx();
    Subscription a = ctx.subscribe_updates();
    Subscription b = ctx.subscribe_updates();
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(b.id, 2u);
    EXPECT_EQ(ctx.take_id(), 3u);  // a log tab's view number
    EXPECT_EQ(ctx.subscribe_updates().id, 4u);
    ctx.unsubscribe(1);
    EXPECT_EQ(ctx.subscribe_updates().id, 5u);  // never reused
}

// Each subscriber has its own queue. Polling a reads nothing from b, and b still drains both
// messages in order.
TEST(AppHub, EverySubscriberGetsEachMessageInOrderOnePerPoll) {
    AppCtx ctx = make_ctx();
    Subscription a = ctx.subscribe_updates();
    Subscription b = ctx.subscribe_updates();
    ctx.publish(AppMsg::OpenFile{"/tmp/one.log"});
    ctx.publish(AppMsg::Open{});
    auto first = a.poll();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->get<AppMsg::OpenFile>());
    EXPECT_EQ(first->get<AppMsg::OpenFile>()->path, "/tmp/one.log");
    EXPECT_TRUE(a.poll()->is<AppMsg::Open>());
    EXPECT_FALSE(a.poll());
    EXPECT_EQ(drain(b), (std::vector<std::string>{"OpenFile(\"/tmp/one.log\")", "Open"}));
}

// With no subscribers, publishing is silent and produces no error records.
TEST(AppHub, PublishingWithoutSubscribersLogsNothing) {
    LogCapture logs;
    AppCtx ctx = make_ctx();
    ctx.publish(AppMsg::Quit{});
    EXPECT_TRUE(logs.records().empty());
}

// Resetting the optional destroys the middle Subscription. The next publish fails to send to it,
// logs at DEBUG, removes it and logs the count at INFO. The following publish then logs nothing.
TEST(AppHub, DroppedSubscriptionIsRemovedAtTheNextPublishOnce) {
    LogCapture logs;
    AppCtx ctx = make_ctx();
    Subscription a = ctx.subscribe_updates();
    std::optional<Subscription> gone = ctx.subscribe_updates();
    Subscription c = ctx.subscribe_updates();
    gone.reset();

    ctx.publish(AppMsg::KubeContextSelected{"prod"});
    EXPECT_EQ(drain(a), std::vector<std::string>{"KubeContextSelected(\"prod\")"});
    EXPECT_EQ(drain(c), std::vector<std::string>{"KubeContextSelected(\"prod\")"});
    EXPECT_EQ(ctx.subscribers.size(), 2u);
    ASSERT_EQ(logs.records().size(), 2u);
    EXPECT_EQ(logs.records()[0].level, "DEBUG");
    EXPECT_EQ(logs.records()[0].target, "pelnora::app_view");
    EXPECT_EQ(logs.records()[0].message,
              "Failed to publish msg 'KubeContextSelected(\"prod\")': sending on a closed channel");
    EXPECT_EQ(logs.records()[1].level, "INFO");
    EXPECT_EQ(logs.records()[1].message, "Removed inactive subscribers: 1");

    logs.clear();
    ctx.publish(AppMsg::NamespacesSelected{});
    EXPECT_TRUE(logs.records().empty());
    EXPECT_EQ(drain(a), std::vector<std::string>{"NamespacesSelected"});
}

// Unsubscribing stops new messages but leaves what was already queued. Repeated or unknown ids are
// ignored.
TEST(AppHub, UnsubscribedKeepsWhatWasQueuedAndGetsNothingNew) {
    AppCtx ctx = make_ctx();
    Subscription a = ctx.subscribe_updates();
    ctx.publish(AppMsg::Open{});
    ctx.unsubscribe(a.id);
    ctx.unsubscribe(a.id);  // unknown now: ignored
    ctx.unsubscribe(99);
    ctx.publish(AppMsg::Quit{});
    EXPECT_EQ(drain(a), std::vector<std::string>{"Open"});
    EXPECT_FALSE(a.poll());
}

// Debug strings quote paths and escape quotes, backslashes and newlines.
TEST(AppHub, DebugForms) {
    struct Case {
        AppMsg msg;
        const char* text;
    };
    const Case cases[] = {
        {AppMsg::KubeContextSelected{"kind-dev"}, "KubeContextSelected(\"kind-dev\")"},
        {AppMsg::NamespacesSelected{}, "NamespacesSelected"},
        {AppMsg::Quit{}, "Quit"},
        {AppMsg::Open{}, "Open"},
        {AppMsg::OpenFile{"/var/log/a \"b\".log"}, "OpenFile(\"/var/log/a \\\"b\\\".log\")"},
        {AppMsg::OpenFile{"C:\\x\n"}, "OpenFile(\"C:\\\\x\\n\")"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.msg.debug_string(), c.text);

    // LoadSelectedPods embeds its payload's own debug string, which includes the kube_context
    // field.
    auto load = std::make_shared<LoadPodsData>();
    load->kube_context = "kind";
    const std::string pods = AppMsg(AppMsg::LoadSelectedPods{load}).debug_string();
    EXPECT_EQ(pods, "LoadSelectedPods(" + load->debug_string() + ")");
    EXPECT_NE(pods.find("kube_context"), std::string::npos);
}

// set_kube_ctx replaces the previous value. proxy_config_ref refers to the config's own record.
TEST(AppHub, SharedStateOfTheContext) {
    auto config = std::make_shared<AppConfig>(AppConfig::default_config());
    config->proxy_config = ProxyConfig{true, "http://proxy:3128"};
    AppCtx ctx(config, nullptr);
    EXPECT_FALSE(ctx.kube_ctx);
    ctx.set_kube_ctx("a");
    ctx.set_kube_ctx("b");
    EXPECT_EQ(ctx.kube_ctx, "b");
    ASSERT_TRUE(ctx.proxy_config_ref());
    EXPECT_EQ(ctx.proxy_config_ref()->proxy_url, "http://proxy:3128");
    EXPECT_EQ(&ctx.proxy_config_ref(), &config->proxy_config);  // the record itself, not a copy
}
