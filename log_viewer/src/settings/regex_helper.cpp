/*
 * Compiles user regular expressions with RE2, after turning each `(?<name>` into `(?P<name>`, and
 * keeps a byte map from the rewritten text back to the user's so that RE2's error messages quote
 * what the user typed. A Regex holds the compiled RE2, the user's source and a table of group
 * names by index, and find_all walks its non-overlapping matches. The generator builds a fixed
 * table of token patterns and splits each sample line into at most five white-space tokens,
 * keeping bracketed runs whole. Each token votes for the first table row it matches, and the
 * winner at each position becomes a named group in one expression that ends in a Message group and
 * is then compiled.
 */
#include "settings/regex_helper.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "base/utf8.h"
#include "settings/ron.h"

// One slot per capturing group plus slot 0 for the whole match; RE2's name map lists only named
// groups, so unnamed slots stay empty, and the bound check keeps an index outside the table from
// being written. Example: "(a)(?P<x>b)" has two groups, so the slots are "", "", "x".
Regex::Regex(std::string source, std::unique_ptr<re2::RE2> re) : source_(std::move(source)), re_(std::move(re)) {
    group_names_.assign(static_cast<std::size_t>(re_->NumberOfCapturingGroups()) + 1, std::string());
    for (const auto& [index, name] : re_->CapturingGroupNames()) {
        if (index >= 0 && static_cast<std::size_t>(index) < group_names_.size()) group_names_[index] = name;
    }
}

bool Regex::is_match(std::string_view text) const {
    // Start 0, end at the full size and no submatch array: RE2 only reports whether a match exists
    // anywhere in the text.
    return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

namespace {

// The rewrite, and where each byte of it came from in `s` (an inserted 'P'
// counts as the '<' after it), so that messages about the rewritten text can
// quote the user's own.
std::string rewrite_with_origins(std::string_view s, std::vector<std::size_t>* origins) {
    std::string out;
    out.reserve(s.size() + 8);
    // Each appended byte records its index in `s` when origins is given, so origins always stays
    // exactly as long as out.
    auto copy = [&](std::size_t from, std::size_t n) {
        out.append(s.substr(from, n));
        if (origins)
            for (std::size_t k = 0; k < n; ++k) origins->push_back(from + k);
    };
    // Inside a bracket expression "(?<" is literal text and must not gain a 'P', so the scan
    // tracks whether it is between '[' and its closing ']'.
    bool in_class = false;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && s[i + 1] == 'Q') {
            // \Q...\E quotes its text literally.
            auto end = s.find("\\E", i + 2);
            // With no closing \E the quote runs to the end of the pattern, and all of it is copied
            // unchanged.
            std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
            copy(i, stop - i);
            i = stop;
            continue;
        }
        if (c == '\\') {
            // An escape and the character it escapes are copied as they are.
            copy(i, std::min<std::size_t>(2, s.size() - i));
            i += 2;
            continue;
        }
        if (in_class) {
            // Without this, the ']' of "[:alpha:]" would close the outer class; with no ":]" at
            // all, the '[' falls through as an ordinary member.
            if (c == '[' && i + 1 < s.size() && s[i + 1] == ':') {
                // A POSIX class such as [:alpha:] inside a bracket expression.
                auto close = s.find(":]", i + 2);
                if (close != std::string_view::npos) {
                    copy(i, close + 2 - i);
                    i = close + 2;
                    continue;
                }
            }
            if (c == ']') in_class = false;
            copy(i++, 1);
            continue;
        }
        // Example: in "[]a]" and "[^]a]" the first ']' is copied as a member, so the class closes
        // only at the second one.
        if (c == '[') {
            in_class = true;
            copy(i++, 1);
            // A ']' right after '[' or '[^' is a literal member of the class.
            if (i < s.size() && s[i] == '^') copy(i++, 1);
            if (i < s.size() && s[i] == ']') copy(i++, 1);
            continue;
        }
        // Lookbehinds "(?<=" and "(?<!" are excluded, so only named groups change: "(?<id>\d+)"
        // becomes "(?P<id>\d+)". The inserted 'P' takes the origin of the '<' after it, so the map
        // still has one entry per output byte.
        if (c == '(' && s.substr(i, 3) == "(?<" && i + 3 < s.size() && s[i + 3] != '=' && s[i + 3] != '!') {
            copy(i, 2);
            out += 'P';
            if (origins) origins->push_back(i + 2);
            copy(i + 2, 1);
            i += 3;
            continue;
        }
        copy(i++, 1);
    }
    return out;
}

// RE2's message for the rewritten text, quoting the user's text instead:
// its argument is a piece of the rewritten pattern.
std::string user_error(const re2::RE2& re, std::string_view source, const std::string& rewritten,
                       const std::vector<std::size_t>& origins) {
    const std::string& message = re.error();
    const std::string& arg = re.error_arg();
    // Only a message that ends with its argument can have that argument swapped; any other message
    // is returned as RE2 wrote it.
    if (arg.empty() || message.size() < arg.size() || message.compare(message.size() - arg.size(), arg.size(), arg) != 0)
        return message;
    // The argument's first occurrence in the rewritten text is mapped back through origins. The
    // end comes from the byte just after it, or from the end of the source. Example: a piece
    // covering rewritten bytes 0 to 6, "(?P<a>", maps to user bytes 0 to 5, "(?<a>".
    const std::size_t at = rewritten.find(arg);
    if (at == std::string::npos) return message;
    const std::size_t end = at + arg.size();
    const std::size_t from = origins[at];
    const std::size_t to = end < origins.size() ? origins[end] : source.size();
    return message.substr(0, message.size() - arg.size()) + std::string(source.substr(from, to - from));
}

}  // namespace

// A null origins skips the byte map; the text is the same one compile_regex gives RE2.
std::string rewrite_named_groups(std::string_view s) { return rewrite_with_origins(s, nullptr); }

Result<RegexPtr> compile_regex(std::string_view source) {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    // With logging off, RE2 prints nothing; the error comes back in the Result instead.
    options.set_log_errors(false);
    std::vector<std::size_t> origins;
    std::string rewritten = rewrite_with_origins(source, &origins);
    auto re = std::make_unique<re2::RE2>(rewritten, options);
    if (!re->ok()) return make_error(user_error(*re, source, rewritten, origins));
    // RE2 holds the rewritten text, while the Regex keeps the user's unchanged source.
    return RegexPtr(std::make_shared<const Regex>(std::string(source), std::move(re)));
}

void find_all(const Regex& re, std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& out) {
    out.clear();
    const re2::StringPiece input(text.data(), text.size());
    std::size_t pos = 0;
    bool have_last = false;
    std::size_t last_end = 0;
    // The bound is inclusive so that an empty match at the very end is still found. Example: "a*"
    // on "ab" gives (0,1); the empty match at 1 is dropped because it touches that match, and then
    // (2,2) is reported.
    while (pos <= text.size()) {
        re2::StringPiece m;
        if (!re.re().Match(input, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) break;
        std::size_t start = static_cast<std::size_t>(m.data() - text.data());
        std::size_t end = start + m.size();
        if (start == end) {
            if (!(have_last && start == last_end)) out.emplace_back(start, end);
            if (start >= text.size()) break;
            // After an empty match the search moves on by the length of the character there, as
            // utf8::char_length gives it, so the next try starts on the next character.
            pos = start + utf8::char_length(text, start);
        } else {
            out.emplace_back(start, end);
            pos = end;
        }
        have_last = true;
        last_end = end;
    }
}

// ---- The expression generator ---------------------------------------------

Result<LogPattern> LogPattern::create(const char* name, std::string_view expression, bool facet, bool visible) {
    // The compiled pattern keeps `expression` as its source, and generate_regex copies that source
    // into the expression it builds.
    auto re = compile_regex(expression);
    if (!re) return re.error();
    return LogPattern{std::move(*re), name, facet, visible};
}

Result<std::vector<LogPattern>> log_patterns() {
    struct Row {
        const char* name;
        const char* expression;
        bool facet, visible;
    };
    // Order matters, because the first matching row wins and matching is unanchored. Example: the
    // token "id42" goes to Number, not String, because \d+ finds "42" inside it. Only the Level
    // and HttpMethod rows preset their columns as facet and visible.
    static constexpr Row rows[] = {
        {"Date", R"(\d{4}-\d{2}-\d{2}\S*)", false, false},
        {"Date", R"(\d{2}/\d{2}/\d{4}\S*)", false, false},
        {"Date", R"(\d{2}\.\d{2}\.\d{4}\S*)", false, false},
        {"Time", R"(\d{2}:\d{2}:\d{2}\S*)", false, false},
        {"Time", R"(\d{1,2}:\d{2} (AM|PM))", false, false},
        {"Level", R"((?i)INFO|WARN|ERROR|DEBUG|TRACE)", true, true},
        {"Email", R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})", false, false},
        {"IpAddress", R"(\b(?:\d{1,3}\.){3}\d{1,3}\b|\b([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}\b)", false, false},
        {"HttpMethod", R"(GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH)", true, true},
        {"Url", R"(https?://[a-zA-Z0-9.-]+(:\d+)?(/[a-zA-Z0-9._%+-]*)*)", false, false},
        {"Hex", R"(0x[a-fA-F0-9]+|[a-fA-F0-9]{32})", false, false},
        {"Brackets", R"(\[.*\])", false, false},
        {"Number", R"(\d+)", false, false},
        {"String", R"(\w+\S*)", false, false},
        {"Other", R"(\S+)", false, false},
    };
    std::vector<LogPattern> out;
    out.reserve(std::size(rows));
    for (const Row& r : rows) {
        auto p = LogPattern::create(r.name, r.expression, r.facet, r.visible);
        // A single row that fails to compile fails the whole table.
        if (!p) return p.error();
        out.push_back(std::move(*p));
    }
    return out;
}

namespace {

// Decodes the UTF-8 code point at `i` (a stray byte reads as itself) and
// returns its length.
// One code point at `i`; a stray byte counts as itself.
std::size_t decode_lenient(std::string_view s, std::size_t i, char32_t& cp) {
    // utf8::decode returns 0 for an invalid sequence; the byte is then taken as a code point of
    // its own value, so the scan always advances.
    if (const std::size_t n = utf8::decode(s, i, cp)) return n;
    cp = static_cast<unsigned char>(s[i]);
    return 1;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// At most `limit` tokens of `text` split at Unicode white space.
std::vector<std::string> split_tokens(std::string_view text, std::size_t limit) {
    // `start` is the offset of the current token, or npos between tokens, so runs of white space
    // yield no empty tokens. Example: "a  b c" with limit 2 gives "a" and "b"; the loop stops
    // there and "c" is never added.
    std::vector<std::string> out;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < text.size() && out.size() < limit) {
        char32_t cp = 0;
        const std::size_t n = decode_lenient(text, i, cp);
        if (is_unicode_space(cp)) {
            if (start != std::string_view::npos) out.emplace_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += n;
    }
    if (start != std::string_view::npos && out.size() < limit) out.emplace_back(text.substr(start));
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position without moving forward, so it leaves the text
    // as it is.
    if (from.empty()) return;
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
        out.append(text, pos, at - pos);
        out.append(to);
    }
    // pos stays 0 only when nothing was found, because a match at 0 moves pos to from.size(); text
    // is then left untouched.
    if (pos == 0) return;
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

constexpr std::size_t MAX_TOKENS = 5;
// SPACE_MARK stands in for spaces inside bracketed runs so the split keeps each run as one token.
// SEPARATOR joins the groups of the produced expression.
constexpr std::string_view SPACE_MARK = "_#_#_#_";
constexpr std::string_view SEPARATOR = R"(\s+)";

}  // namespace

Result<GeneratedRegex> generate_regex(const std::vector<std::string>& samples) {
    auto patterns = log_patterns();
    if (!patterns) return patterns.error();
    // This is the same pattern as the Brackets row, compiled here so find_all can locate the runs;
    // being greedy, "[a] [b]" forms one run.
    auto brackets = compile_regex(R"(\[.*\])");
    if (!brackets) return make_error("Invalig regex");

    // Position -> pattern index -> votes.
    std::map<std::size_t, std::map<std::size_t, std::size_t>> votes;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const std::string& sample : samples) {
        // Bracketed runs keep their spaces through the split.
        std::string text = sample;
        std::vector<std::pair<std::string, std::string>> protected_runs;
        find_all(**brackets, sample, spans);
        for (const auto& [start, end] : spans) {
            std::string run = sample.substr(start, end - start);
            std::string guarded = run;
            replace_all(guarded, " ", SPACE_MARK);
            // The swap covers every occurrence of the run in the line. Example: "[a b] INFO x"
            // splits into "[a b]", "INFO" and "x", which vote for Brackets, Level and String.
            replace_all(text, run, guarded);
            protected_runs.emplace_back(std::move(guarded), std::move(run));
        }
        const std::vector<std::string> tokens = split_tokens(text, MAX_TOKENS);
        for (std::size_t pos = 0; pos < tokens.size(); ++pos) {
            std::string token = tokens[pos];
            for (const auto& [guarded, run] : protected_runs) replace_all(token, guarded, run);
            for (std::size_t p = 0; p < patterns->size(); ++p) {
                // Only the first matching row gets the vote for its position; rows further down
                // are never tried.
                if ((*patterns)[p].regex->is_match(token)) {
                    ++votes[pos][p];
                    break;
                }
            }
        }
    }

    GeneratedRegex out;
    std::map<std::string, int> produced;  // base name -> times produced
    std::string expression;
    // The map is ordered, so groups appear in ascending token position.
    for (const auto& [pos, counts] : votes) {
        // Most votes wins; a tie goes to the earlier table row.
        std::size_t best = counts.begin()->first, best_votes = 0;
        for (const auto& [p, n] : counts) {
            if (n > best_votes) {
                best = p;
                best_votes = n;
            }
        }
        const LogPattern& pattern = (*patterns)[best];
        // Numbering counts by name, not by row, so both Date rows share it: two Time positions
        // give "Time" and "Time2".
        const int times = ++produced[pattern.name];
        std::string name = pattern.name;
        if (times > 1) name += std::to_string(times);
        // Infos list only the groups whose columns are preset as facet or visible; the other
        // groups appear only in the expression.
        if (pattern.facet || pattern.visible) out.infos.push_back(RegexInfo{name, pattern.facet, pattern.visible});
        if (!expression.empty()) expression += SEPARATOR;
        expression += "(?<" + name + ">" + pattern.regex->source() + ")";
    }
    // With no samples there are no votes, and the expression is just "\s+(?<Message>.*)".
    expression += R"(\s+(?<Message>.*))";
    auto compiled = compile_regex(expression);
    if (!compiled) return compiled.error();
    // The stored text keeps "(?<" groups; only the compiled copy went through the rewrite.
    out.regex = std::move(expression);
    out.compiled = std::move(*compiled);
    return out;
}
