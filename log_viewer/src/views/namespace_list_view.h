#pragma once
// The upper half of the navigation side panel: the kube context selector
// and the chosen context's namespaces as a filterable checklist. The checked
// rows go to AppCtx::selected_namespaces with AppMsg::NamespacesSelected.
// UI thread only; the namespace request runs on the service's runtime and is
// polled as a promise. Log target "pelnora::namespace_list_view".
#include <optional>
#include <string>
#include <vector>

#include "base/promise.h"
#include "base/result.h"
#include "services/kube_svc.h"
#include "views/app_view.h"

class NamespaceListView : public AppView {
public:
    using NamespacesPromise = Promise<Result<std::vector<NamespaceData>>>;

    // Takes the view's subscription from `ctx`; the kubeconfig is read in
    // the first frame.
    explicit NamespaceListView(AppCtx& ctx);

    void show(AppCtx& ctx) override;
    std::string title() const override { return "Context"; }
    void on_close(AppCtx& ctx) override { ctx.unsubscribe(subscription.id); }

    // Absent until the kubeconfig is read; an error carries "Error: ...".
    std::optional<Result<std::vector<std::string>>> contexts;
    std::optional<std::string> selected_context;
    std::optional<NamespacesPromise> namespaces;
    std::optional<std::vector<NamespaceData>> selected_namespaces;
    std::string filter;
    Subscription subscription;

private:
    void cluster_selector(AppCtx& ctx);
    void start_request(AppCtx& ctx, const std::string& context);
    // Draws the checklist; the index of the row whose checkbox changed.
    std::optional<std::size_t> namespace_table(std::vector<NamespaceData>& list);
};
