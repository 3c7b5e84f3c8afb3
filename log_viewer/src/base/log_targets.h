#pragma once
// Every log target of the program, spelled once: the module path of the
// records under "pelnora". Records of one module share its target; a few
// modules log under the target of the service they serve (the search service,
// the stream set and its tasks under the cluster service's, line records
// under the line processing's).
namespace log_target {

inline constexpr const char* MAIN = "pelnora";
inline constexpr const char* APP = "pelnora::app";
inline constexpr const char* APP_VIEW = "pelnora::app_view";
inline constexpr const char* STORAGE = "pelnora::storage";
inline constexpr const char* RUNTIME = "pelnora::runtime";
inline constexpr const char* WINDOW_SHELL = "pelnora::window_shell";
inline constexpr const char* KUBE_SVC = "pelnora::kube_svc";
inline constexpr const char* LOG_PROCESSOR = "pelnora::log_processor";
inline constexpr const char* LOG_DATA_TABLE = "pelnora::components::log_data_table";
inline constexpr const char* LOG_MAIN_VIEW = "pelnora::log_main_view";
inline constexpr const char* LOG_PANE_BEHAVIOR = "pelnora::log_pane_behavior";
inline constexpr const char* LOG_VIEW = "pelnora::log_view";
inline constexpr const char* FINDINGS_VIEW = "pelnora::findings_view";
inline constexpr const char* EXTRACT_CUSTOM_COLUMNS = "pelnora::extract_custom_columns";
inline constexpr const char* NAMESPACE_LIST_VIEW = "pelnora::namespace_list_view";
inline constexpr const char* POD_LIST_VIEW = "pelnora::pod_list_view";
inline constexpr const char* SAVE_LOG_DATA_VIEW = "pelnora::save_log_data_view";
inline constexpr const char* ABOUT_VIEW = "pelnora::about_view";
inline constexpr const char* SETTINGS_VIEW = "pelnora::settings_view";
inline constexpr const char* UPDATE_NOTIFIER = "pelnora::update_notifier";

}  // namespace log_target
