#pragma once
// The one UTF-8 code of the program: well-formedness as Unicode defines it
// (no overlong forms, no surrogates, nothing past U+10FFFF), decoding,
// encoding and character boundaries. Pure functions, any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// U+FFFD, what ill-formed bytes are shown as.
inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether `c` is a Unicode scalar value, a character UTF-8 can encode: at
// most U+10FFFF and not a surrogate.
inline bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Length of the well-formed sequence at `pos` (1 to 4), 0 when ill-formed.
// When ill-formed, `subpart` (if given) is the length of its maximal subpart,
// the bytes one U+FFFD stands for, and `incomplete` (if given) tells whether
// the text ends inside a sequence that more bytes could still complete.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t* subpart = nullptr,
                            bool* incomplete = nullptr);

// Decodes the well-formed sequence at `pos` into `out` and returns its
// length; 0 (and `out` unchanged) when ill-formed.
std::size_t decode(std::string_view s, std::size_t pos, char32_t& out);

// Bytes of the character at `pos`: a well-formed sequence, else one byte (as
// a regular expression's dot takes ill-formed bytes).
inline std::size_t char_length(std::string_view s, std::size_t pos) {
    const std::size_t n = sequence_length(s, pos);
    return n ? n : 1;
}

// Appends the UTF-8 form of the scalar value `c`.
void append(std::string& out, char32_t c);
std::string encode(char32_t c);

// Appends `bytes` to `out` with every ill-formed sequence replaced by U+FFFD
// (one per maximal ill-formed subpart). When `keep_tail` is set, an
// incomplete sequence at the very end is not converted; its length is
// returned so the caller can keep it for the next bytes.
std::size_t append_lossy(std::string& out, std::string_view bytes, bool keep_tail = false);

// The whole text is well-formed.
bool valid(std::string_view s);

// Number of characters (ill-formed bytes count one each).
std::size_t length(std::string_view s);

// `pos` is the text's end or not inside a character's continuation bytes.
inline bool is_boundary(std::string_view s, std::size_t pos) {
    return pos == 0 || pos >= s.size() || !is_continuation(static_cast<unsigned char>(s[pos]));
}
// The start of the character that ends at `pos` (0 for 0).
inline std::size_t previous_boundary(std::string_view s, std::size_t pos) {
    if (pos > s.size()) pos = s.size();
    if (pos == 0) return 0;
    do --pos;
    while (pos > 0 && !is_boundary(s, pos));
    return pos;
}

}  // namespace utf8
