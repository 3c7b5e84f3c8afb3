/*
 * Validates, decodes and encodes UTF-8 following Unicode's table of well-formed sequences.
 * sequence_length is the single check that decode, valid, length and append_lossy build on. valid
 * and append_lossy skip ASCII runs eight bytes at a time and check only the non-ASCII sequences.
 * append_lossy replaces each maximal ill-formed subpart with one U+FFFD.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace utf8 {

// Requires pos < s.size(). Lead bytes 0x80–0xC1 and 0xF5–0xFF fall to the final else and give 0
// with subpart 1.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t* subpart, bool* incomplete) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (incomplete) *incomplete = false;
    if (subpart) *subpart = 1;
    if (c < 0x80) return 1;
    std::size_t len;
    // The allowed range of the second byte (Unicode's table of well-formed
    // sequences): it rules out overlong forms, surrogates and values past
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // E0 followed by 80 to 9F would be an overlong form below U+0800; ED followed by A0 to BF
        // would encode surrogates.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        // F0 followed by 80 to 8F would be overlong; F4 followed by 90 or above would pass
        // U+10FFFF.
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        // The text ends inside the sequence: subpart counts the bytes present, e.g. E2 82 at the
        // end gives 2 and incomplete.
        if (pos + k >= s.size()) {
            if (incomplete) *incomplete = true;
            if (subpart) *subpart = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[pos + k]);
        // Only the second byte has a narrowed range; the later bytes need only be continuation
        // bytes.
        if (k == 1 ? (b < lo || b > hi) : !is_continuation(b)) {
            if (subpart) *subpart = k;
            return 0;
        }
    }
    return len;
}

std::size_t decode(std::string_view s, std::size_t pos, char32_t& out) {
    const std::size_t len = sequence_length(s, pos);
    if (len == 0) return 0;
    const auto b0 = static_cast<unsigned char>(s[pos]);
    static constexpr unsigned char lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // Example: E2 82 AC gives len 3; E2 & 0x0F = 2, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6)
    // | 0x2C = 0x20AC.
    char32_t c = b0 & lead_mask[len];
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
    out = c;
    return len;
}

void append(std::string& out, char32_t c) {
    // The value is encoded as given, with no check that it is a scalar value.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode(char32_t c) {
    std::string out;
    append(out, c);
    return out;
}

namespace {
// The end of the run of ASCII bytes from `i`, eight at a time.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        // The mask tests the high bit of all eight bytes at once; memcpy avoids an unaligned load.
        if (word & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}
}  // namespace

bool valid(std::string_view s) {
    for (std::size_t i = skip_ascii(s, 0); i < s.size(); i = skip_ascii(s, i)) {
        const std::size_t n = sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t length(std::string_view s) {
    std::size_t count = 0;
    // char_length never returns 0, so each step advances at least one byte.
    for (std::size_t i = 0; i < s.size(); i += char_length(s, i)) ++count;
    return count;
}

std::size_t append_lossy(std::string& out, std::string_view s, bool keep_tail) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const std::size_t j = skip_ascii(s, i);
        out.append(s.data() + i, j - i);
        i = j;
        if (i >= n) break;
        std::size_t subpart;
        bool incomplete;
        const std::size_t len = sequence_length(s, i, &subpart, &incomplete);
        if (len) {
            out.append(s.data() + i, len);
            i += len;
            continue;
        }
        // Nothing is appended for the tail; e.g. "ab" then E2 82 with keep_tail returns 2.
        if (incomplete && keep_tail) return n - i;
        out.append(REPLACEMENT);
        // Skipping by the maximal subpart gives one U+FFFD per subpart: with E2 41, subpart is 1,
        // and the 41 is then copied as ASCII.
        i += subpart;
    }
    return 0;
}

}  // namespace utf8
