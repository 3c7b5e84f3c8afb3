/*
 * Strips ASCII white space from both ends of a text, as a view or in an owned string.
 */
#include "base/text.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string trim(std::string&& s) {
    const std::string_view kept = trim(std::string_view(s));
    // The offset of kept gives the leading count; erasing the tail first keeps begin valid.
    const auto begin = static_cast<std::size_t>(kept.data() - s.data());
    s.erase(begin + kept.size());
    s.erase(0, begin);
    return std::move(s);
}
