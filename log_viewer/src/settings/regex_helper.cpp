#include "settings/regex_helper.h"

Regex::Regex(std::string source, std::unique_ptr<re2::RE2> re) : source_(std::move(source)), re_(std::move(re)) {
    group_names_.assign(static_cast<std::size_t>(re_->NumberOfCapturingGroups()) + 1, std::string());
    for (const auto& [index, name] : re_->CapturingGroupNames()) {
        if (index >= 0 && static_cast<std::size_t>(index) < group_names_.size()) group_names_[index] = name;
    }
}

int Regex::group_index(std::string_view name) const {
    for (std::size_t i = 1; i < group_names_.size(); ++i) {
        if (group_names_[i] == name) return static_cast<int>(i);
    }
    return -1;
}

bool Regex::is_match(std::string_view text) const {
    return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

std::string rewrite_named_groups(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    bool in_class = false;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && s[i + 1] == 'Q') {
            // \Q...\E quotes its text literally.
            auto end = s.find("\\E", i + 2);
            std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
            out.append(s.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (c == '\\') {
            // An escape and the character it escapes are copied as they are.
            out += c;
            if (i + 1 < s.size()) out += s[i + 1];
            i += 2;
            continue;
        }
        if (in_class) {
            if (c == '[' && i + 1 < s.size() && s[i + 1] == ':') {
                // A POSIX class such as [:alpha:] inside a bracket expression.
                auto close = s.find(":]", i + 2);
                if (close != std::string_view::npos) {
                    out.append(s.substr(i, close + 2 - i));
                    i = close + 2;
                    continue;
                }
            }
            if (c == ']') in_class = false;
            out += c;
            ++i;
            continue;
        }
        if (c == '[') {
            in_class = true;
            out += c;
            ++i;
            // A ']' right after '[' or '[^' is a literal member of the class.
            if (i < s.size() && s[i] == '^') out += s[i++];
            if (i < s.size() && s[i] == ']') out += s[i++];
            continue;
        }
        if (c == '(' && s.substr(i, 3) == "(?<" && i + 3 < s.size() && s[i + 3] != '=' && s[i + 3] != '!') {
            out += "(?P<";
            i += 3;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

Result<RegexPtr> compile_regex(std::string_view source) {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    options.set_log_errors(false);
    std::string rewritten = rewrite_named_groups(source);
    auto re = std::make_unique<re2::RE2>(rewritten, options);
    if (!re->ok()) return make_error(re->error());
    return RegexPtr(std::make_shared<const Regex>(std::string(source), std::move(re)));
}

namespace {
// Length of the UTF-8 sequence that starts with byte `b` (1 for stray bytes).
std::size_t utf8_len(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}
}  // namespace

void find_all(const Regex& re, std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& out) {
    out.clear();
    const re2::StringPiece input(text.data(), text.size());
    std::size_t pos = 0;
    bool have_last = false;
    std::size_t last_end = 0;
    while (pos <= text.size()) {
        re2::StringPiece m;
        if (!re.re().Match(input, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) break;
        std::size_t start = static_cast<std::size_t>(m.data() - text.data());
        std::size_t end = start + m.size();
        if (start == end) {
            if (!(have_last && start == last_end)) out.emplace_back(start, end);
            if (start >= text.size()) break;
            pos = start + utf8_len(static_cast<unsigned char>(text[start]));
            if (pos > text.size()) pos = text.size();
        } else {
            out.emplace_back(start, end);
            pos = end;
        }
        have_last = true;
        last_end = end;
    }
}
