#pragma once
// The settings notation: records in parentheses, lists in brackets, maps in
// braces, texts in double quotes, characters in single quotes.
//
// ron::Writer builds the compact form (no whitespace). ron::parse reads any
// text of the notation into a small value tree, leniently: whitespace, line
// and nested block comments, trailing commas, names before parentheses. The
// typed reading of the settings record is built on that tree (config.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace ron {

// Deepest nesting of parentheses, brackets and braces the reader accepts.
inline constexpr int MAX_DEPTH = 128;

struct Value;
using ValuePtr = std::unique_ptr<Value>;

struct Value {
    enum class Kind {
        Integer,  // decimal, hex, octal or binary literal
        Float,
        String,
        Char,
        Ident,   // a bare name: true, false, None, a unit variant
        Struct,  // [name](field: value, ...)
        Tuple,   // [name](value, ...); also the empty ()
        List,    // [value, ...]
        Map,     // {key: value, ...}
    };
    Kind kind = Kind::Ident;

    // Integer: magnitude and sign; `overflow` when the magnitude needs more than 64 bits.
    std::uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    double number = 0;  // Float

    // String (UTF-8), Char (its UTF-8), Ident (the name).
    std::string text;
    // Struct and Tuple: the name before the parenthesis, if any.
    std::optional<std::string> name;

    std::vector<std::pair<std::string, ValuePtr>> fields;  // Struct, in text order
    std::vector<ValuePtr> items;                           // Tuple, List
    std::vector<std::pair<ValuePtr, ValuePtr>> entries;    // Map, in text order

    // Offset of the value's first byte in the parsed text, for messages.
    std::size_t offset = 0;

    bool is_ident(std::string_view n) const { return kind == Kind::Ident && text == n; }
    // The integer if it fits in [lo, hi].
    std::optional<std::int64_t> as_int(std::int64_t lo, std::int64_t hi) const;
    const char* kind_name() const;
};

// Parses one value followed only by whitespace and comments. The text must
// be valid UTF-8; escapes never produce surrogates or values past U+10FFFF.
Result<ValuePtr> parse(std::string_view text);

// "line:column" (1-based, columns in characters) of a byte offset in `text`.
std::string location(std::string_view text, std::size_t offset);

// Compact writer.
class Writer {
public:
    void raw(std::string_view s) { out_ += s; }
    void integer(std::int64_t v);
    void boolean(bool v) { out_ += v ? "true" : "false"; }
    // "...": backslash, quotes, \t \r \n \0 escaped; Grapheme_Extend and
    // non-printable characters as \u{hex}; the rest as UTF-8.
    void string(std::string_view utf8);
    // '...': only a backslash or a single quote gets a backslash.
    void character(char32_t c);

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Escaping rule of the writer for one code point.
bool needs_unicode_escape(char32_t c);


}  // namespace ron
