#pragma once
// Starting a tab's stream set: the stream part of LogView::load_k8s_logs and
// LogView::load_file_logs. The returned LogStreamData is what the view keeps;
// storing a new one drops (and so stops) the previous set. The view then
// hands `search_svc` to its findings view, wrapper and facet view.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logs/search_svc.h"
#include "services/kube_svc.h"
#include "services/load_pods_data.h"
#include "settings/config.h"

// The active searches of a new tab: every saved search marked default, in
// stored order, each with a fresh id.
std::vector<std::shared_ptr<Search>> default_searches(const std::vector<SavedSearch>& saved_searches);

// Logs "Starting log stream", creates the channels, lists and SearchSvc,
// starts the worker (with the Pod and Container facets) and the cluster task.
// `repaint` asks the GUI for a new frame (called once per worker batch).
LogStreamData start_k8s_stream_set(KubeSvc& kube, const LoadPodsData& request, std::optional<ProxyConfig> proxy_config,
                                   const std::vector<SavedSearch>& saved_searches, std::function<void()> repaint);

// The same for a local file (no facets until columns are set).
LogStreamData start_file_stream_set(KubeSvc& kube, const std::string& path,
                                    const std::vector<SavedSearch>& saved_searches, std::function<void()> repaint);
