#pragma once
// The persisted settings record and its companions.
//
// The record is stored as text in the settings notation (see ron.h):
// serialize() writes the compact form, deserialize() reads it leniently and
// fails as a whole on any error. After a successful read the caller applies
// upgrade() before sharing the record.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/uuid.h"
#include "settings/color.h"
#include "settings/log_column.h"
#include "settings/proxy_config.h"
#include "settings/regex_helper.h"

enum class PelnoraTheme : std::uint8_t { Dark = 0, Light = 1 };

// The marker glyph of searches (U+23FA).
inline constexpr char32_t SEARCH_ICON = U'\u23FA';

// A saved search. `query` is compiled (never null in a record read or made
// by the program); it is persisted as its source text. `is_default` is the
// persisted `default` flag (a C++ keyword). `editing` is never persisted.
struct SavedSearch {
    Uuid id;
    std::string name;
    RegexPtr query;
    Color32 color;
    char32_t icon = SEARCH_ICON;
    bool is_default = false;
    bool editing = false;

    // The pattern text of `query` ("" when null).
    const std::string& query_source() const;

    // Field-wise; queries compare by source text.
    bool operator==(const SavedSearch& o) const;
};

// One column of a custom column set. `sample` is never persisted; `id` is
// read when present but never written.
struct CustomColumnData {
    std::string name;
    std::string sample;
    LogColumn ty;
    Uuid id;
    bool visible = false;
    bool is_default = false;
    std::optional<bool> facet;
    LogType log_type = LogType::All;

    bool operator==(const CustomColumnData&) const = default;
};

// A custom column set: one expression whose named groups become columns.
struct CustomColumnConfig {
    std::string name;
    std::string regex;  // source text, compiled by its users
    std::uint16_t version = 0;
    std::vector<CustomColumnData> column_data;

    bool operator==(const CustomColumnConfig&) const = default;
};

struct AppConfig {
    std::optional<std::int32_t> version;
    std::vector<SavedSearch> saved_searches;
    std::optional<std::string> context;
    std::optional<std::set<std::string>> suppress_version_check;
    PelnoraTheme theme = PelnoraTheme::Light;
    // Keys in byte order (std::string compares as unsigned bytes).
    std::optional<std::map<std::string, CustomColumnConfig>> custom_column_config;
    std::optional<ProxyConfig> proxy_config;
    std::optional<Uuid> device_id;

    // The record used when the storage holds none or an unreadable one:
    // version 1, the default saved searches, Light, everything else absent.
    static AppConfig default_config();

    // Brings a record just read to version 1: unless the version is exactly
    // 1, saved searches named "Errors" or "Warnings" get the default colours.
    void upgrade();

    // The compact settings text. Does not fail for any record in memory.
    Result<std::string> serialize() const;
    // Reads a settings text; any error rejects the whole text.
    static Result<AppConfig> deserialize(std::string_view text);

    bool operator==(const AppConfig&) const = default;
};

namespace config {
// "Errors" (default on) and "Warnings", each with a fresh id.
std::vector<SavedSearch> default_saved_searches();
}  // namespace config
