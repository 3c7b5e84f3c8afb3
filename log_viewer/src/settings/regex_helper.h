#pragma once
// The one place where regular expressions are compiled (RE2, UTF-8).
//
// Users and the expression generator write named groups as `(?<name>...)`,
// which this RE2 rejects; compile_regex rewrites them to `(?P<name>...)`
// (outside escapes and character classes) before compiling. The user's text
// is kept unchanged in source() for display and storage. Compile errors are
// returned, never printed.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "base/result.h"

class Regex {
public:
    // Use compile_regex; public only for make_shared.
    Regex(std::string source, std::unique_ptr<re2::RE2> re);

    // The pattern as the user wrote it.
    const std::string& source() const { return source_; }
    const re2::RE2& re() const { return *re_; }

    // Number of capturing groups (group 0, the whole match, not counted).
    int group_count() const { return re_->NumberOfCapturingGroups(); }
    // Names by group index; index 0 and unnamed groups hold "". Size group_count() + 1.
    const std::vector<std::string>& group_names() const { return group_names_; }

    // Whether the pattern matches anywhere in text.
    bool is_match(std::string_view text) const;

private:
    std::string source_;
    std::unique_ptr<re2::RE2> re_;
    std::vector<std::string> group_names_;
};

using RegexPtr = std::shared_ptr<const Regex>;

// Compiles `source` (with the `(?<name>` rewrite). The error message is
// RE2's, quoting the user's text rather than the rewritten one.
Result<RegexPtr> compile_regex(std::string_view source);

// The text RE2 is given for `source`: `(?<name>` becomes `(?P<name>` outside
// escapes and character classes; everything else is kept.
std::string rewrite_named_groups(std::string_view source);

// Byte spans [start, end) of the non-overlapping matches of `re` in `text`,
// left to right, into `out` (cleared first). After an empty match the search
// resumes one character further; an empty match right where the previous
// match ended is not reported.
void find_all(const Regex& re, std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& out);

// ---- The expression generator of custom column sets ----------------------

// One row of the generator's token table: a token that `regex` matches
// anywhere becomes a group named after `name`.
struct LogPattern {
    RegexPtr regex;
    const char* name = "";  // static text
    bool facet = false;
    bool visible = false;

    static Result<LogPattern> create(const char* name, std::string_view expression, bool facet, bool visible);
};

// A produced group whose column is preset as facet and/or visible.
struct RegexInfo {
    std::string name;
    bool facet = false;
    bool visible = false;

    bool operator==(const RegexInfo&) const = default;
};

// What generate_regex proposes.
struct GeneratedRegex {
    std::string regex;
    RegexPtr compiled;
    std::vector<RegexInfo> infos;
};

// The token table in priority order (the first row that matches wins).
Result<std::vector<LogPattern>> log_patterns();

// Proposes a column-set expression from sample lines: the first five
// white-space separated tokens (bracketed runs count as one) become named
// groups by the table, joined with "\s+", and the rest "(?<Message>.*)".
// Fails only when the result does not compile.
Result<GeneratedRegex> generate_regex(const std::vector<std::string>& samples);
