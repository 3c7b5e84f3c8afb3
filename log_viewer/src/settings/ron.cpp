#include "settings/ron.h"

#include <re2/re2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.h"

namespace ron {

// ---------------------------------------------------------------- values

std::optional<std::int64_t> Value::as_int(std::int64_t lo, std::int64_t hi) const {
    // An integer flagged as overflowing never converts. Example: "-9223372036854775808" has
    // magnitude 2^63 and becomes INT64_MIN, which needs its own case because negating 2^63 as
    // int64 would overflow. "9223372036854775808" with no sign is rejected.
    if (kind != Kind::Integer || overflow) return std::nullopt;
    if (negative) {
        // The magnitude of INT64_MIN is 2^63.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        std::int64_t v = magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                                                 : -static_cast<std::int64_t>(magnitude);
        if (v < lo || v > hi) return std::nullopt;
        return v;
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    auto v = static_cast<std::int64_t>(magnitude);
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

const char* Value::kind_name() const {
    switch (kind) {
        case Kind::Integer: return "an integer";
        case Kind::Float: return "a float";
        case Kind::String: return "a string";
        case Kind::Char: return "a character";
        case Kind::Ident: return "an identifier";
        case Kind::Struct: return "a record";
        case Kind::Tuple: return "a tuple";
        case Kind::List: return "a list";
        case Kind::Map: return "a map";
    }
    return "a value";
}

namespace {

// ---------------------------------------------------------------- reader

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // UTF-8 is validated up front, so the rest of the parse can work byte by byte; a failure names
    // the offset of the first bad sequence. Helpers that fail store the message in error_ and
    // return false or null, and run returns that stored error.
    Result<ValuePtr> run() {
        for (std::size_t i = 0; i < s_.size();) {
            char32_t c;
            std::size_t n = utf8::decode(s_, i, c);
            if (n == 0) return fail_at(i, "invalid UTF-8");
            i += n;
        }
        if (!skip_ws()) return error_;
        auto v = value(0);
        if (!v) return error_;
        if (!skip_ws()) return error_;
        if (pos_ != s_.size()) return fail("unexpected characters after the value");
        return v;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    Error error_;

    Error fail_at(std::size_t at, const std::string& msg) {
        error_ = Error(location(s_, at) + ": " + msg);
        return error_;
    }
    Error fail(const std::string& msg) { return fail_at(pos_, msg); }
    // Records the error and yields an empty pointer for the caller to return.
    ValuePtr none(const std::string& msg) {
        fail(msg);
        return nullptr;
    }

    bool at_end() const { return pos_ >= s_.size(); }
    // Past the end, peek yields '\0', so comparisons with any real delimiter fail at the end
    // without separate bounds checks.
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

    // Whitespace and comments; false (with the error set) on an unterminated comment.
    bool skip_ws() {
        while (!at_end()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (c == '/' && peek(1) == '/') {
                while (!at_end() && peek() != '\n') ++pos_;
            } else if (c == '/' && peek(1) == '*') {
                std::size_t start = pos_;
                pos_ += 2;
                int depth = 1;
                while (depth > 0) {
                    if (at_end()) {
                        fail_at(start, "unterminated block comment");
                        return false;
                    }
                    if (peek() == '/' && peek(1) == '*') depth++, pos_ += 2;
                    else if (peek() == '*' && peek(1) == '/') depth--, pos_ += 2;
                    else ++pos_;
                }
            } else {
                break;
            }
        }
        return true;
    }

    static bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

    std::string ident() {
        std::size_t start = pos_;
        while (!at_end() && ident_char(peek())) ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

    ValuePtr make(Value::Kind k, std::size_t offset) {
        auto v = std::make_unique<Value>();
        v->kind = k;
        v->offset = offset;
        return v;
    }

    // Dispatch is on the first character. 'r' starts a raw string only when followed by '"', '#"'
    // or '##'; otherwise it starts an identifier.
    ValuePtr value(int depth) {
        if (at_end()) return none("unexpected end of text, expected a value");
        char c = peek();
        std::size_t start = pos_;
        if (c == '(') return paren(depth, std::nullopt, start);
        if (c == '[') return list(depth);
        if (c == '{') return map(depth);
        if (c == '"') {
            auto v = make(Value::Kind::String, start);
            if (!quoted('"', v->text)) return nullptr;
            return v;
        }
        if (c == '\'') return character();
        if (c == 'r' && (peek(1) == '"' || (peek(1) == '#' && (peek(2) == '"' || peek(2) == '#')))) return raw_string();
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') return number();
        // A name followed, after optional white space, by '(' is a named record or tuple such as
        // Foo(...). Otherwise pos_ goes back to just after the name, leaving the white space for
        // the caller.
        if (ident_start(c)) {
            std::string name = ident();
            std::size_t after = pos_;
            if (!skip_ws()) return nullptr;
            if (peek() == '(') return paren(depth, std::move(name), start);
            pos_ = after;
            auto v = make(Value::Kind::Ident, start);
            v->text = std::move(name);
            return v;
        }
        return none(std::string("unexpected character '") + c + "'");
    }

    // depth is passed by value, so each nesting level checks its own count against MAX_DEPTH and
    // recursion cannot grow without bound.
    bool enter(int& depth) {
        if (++depth > MAX_DEPTH) {
            fail("nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
            return false;
        }
        return true;
    }

    // After an element: a comma (then maybe the closing bracket) or the closing bracket.
    // Returns 1 to continue, 0 when closed, -1 on error.
    int separator(char close, const char* what) {
        // A comma followed by the closer accepts a trailing comma, so "[1, 2,]" closes normally.
        if (!skip_ws()) return -1;
        if (peek() == ',') {
            ++pos_;
            if (!skip_ws()) return -1;
            if (peek() == close) {
                ++pos_;
                return 0;
            }
            return 1;
        }
        if (peek() == close) {
            ++pos_;
            return 0;
        }
        fail(std::string("expected ',' or '") + close + "' in " + what);
        return -1;
    }

    // Looks ahead: an identifier followed by ':' (not '::') starts a field.
    bool field_ahead() const {
        std::size_t p = pos_;
        if (p >= s_.size() || !ident_start(s_[p])) return false;
        while (p < s_.size() && ident_char(s_[p])) ++p;
        // The lookahead runs on a copy, so it moves neither pos_ nor error_. An unclosed comment
        // in it just answers false, and the real parse reports it later.
        Parser probe(s_);
        probe.pos_ = p;
        if (!probe.skip_ws()) return false;
        return probe.peek() == ':' && probe.peek(1) != ':';
    }

    // "(x: 1)" becomes a Struct, "(1, 2)" a Tuple, and "()" a Tuple with no items, because
    // field_ahead is false and items sees ')' at once.
    ValuePtr paren(int depth, std::optional<std::string> name, std::size_t start) {
        if (!enter(depth)) return nullptr;
        ++pos_;  // '('
        if (!skip_ws()) return nullptr;
        if (field_ahead()) {
            auto v = make(Value::Kind::Struct, start);
            v->name = std::move(name);
            for (;;) {
                if (!ident_start(peek())) return none("expected a field name");
                std::string field = ident();
                if (!skip_ws()) return nullptr;
                if (peek() != ':') return none("expected ':' after field '" + field + "'");
                ++pos_;
                if (!skip_ws()) return nullptr;
                auto fv = value(depth);
                if (!fv) return nullptr;
                v->fields.emplace_back(std::move(field), std::move(fv));
                int r = separator(')', "a record");
                if (r < 0) return nullptr;
                if (r == 0) break;
            }
            return v;
        }
        auto v = make(Value::Kind::Tuple, start);
        v->name = std::move(name);
        return items(*v, ')', "a tuple", depth) ? std::move(v) : nullptr;
    }

    // Comma-separated values up to `close` (a trailing comma allowed), into
    // v.items; the opening bracket is already taken.
    bool items(Value& v, char close, const char* what, int depth) {
        // A closer right after the opening bracket gives an empty collection; otherwise at least
        // one value is required before any comma.
        if (peek() == close) {
            ++pos_;
            return true;
        }
        for (;;) {
            auto item = value(depth);
            if (!item) return false;
            v.items.push_back(std::move(item));
            int r = separator(close, what);
            if (r < 0) return false;
            if (r == 0) return true;
        }
    }

    ValuePtr list(int depth) {
        auto v = make(Value::Kind::List, pos_);
        if (!enter(depth)) return nullptr;
        ++pos_;
        if (!skip_ws()) return nullptr;
        return items(*v, ']', "a list", depth) ? std::move(v) : nullptr;
    }

    // Keys may be any value, and entries are appended without a duplicate check, so repeated keys
    // are all kept in order.
    ValuePtr map(int depth) {
        auto v = make(Value::Kind::Map, pos_);
        if (!enter(depth)) return nullptr;
        ++pos_;
        if (!skip_ws()) return nullptr;
        if (peek() == '}') {
            ++pos_;
            return v;
        }
        for (;;) {
            auto key = value(depth);
            if (!key) return nullptr;
            if (!skip_ws()) return nullptr;
            if (peek() != ':') return none("expected ':' after a map key");
            ++pos_;
            if (!skip_ws()) return nullptr;
            auto val = value(depth);
            if (!val) return nullptr;
            v->entries.emplace_back(std::move(key), std::move(val));
            int r = separator('}', "a map");
            if (r < 0) return nullptr;
            if (r == 0) break;
        }
        return v;
    }

    // One escape after the backslash at pos_; appends its UTF-8.
    bool escape(std::string& out) {
        std::size_t start = pos_;
        ++pos_;  // '\'
        if (at_end()) {
            fail_at(start, "unterminated escape");
            return false;
        }
        char e = s_[pos_++];
        switch (e) {
            case '"': out += '"'; return true;
            case '\'': out += '\''; return true;
            case '\\': out += '\\'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case '0': out += '\0'; return true;
            case 'u': {
                if (peek() != '{') break;
                ++pos_;
                char32_t cp = 0;
                int n = 0;
                while (!at_end() && peek() != '}') {
                    char h = peek();
                    int d;
                    if (h >= '0' && h <= '9') d = h - '0';
                    else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
                    else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
                    else {
                        fail_at(start, "invalid unicode escape");
                        return false;
                    }
                    cp = cp * 16 + static_cast<char32_t>(d);
                    ++pos_;
                    // The count is checked after the digit is consumed, so the seventh digit is
                    // the one that fails.
                    if (++n > 6) {
                        fail_at(start, "unicode escape with more than six digits");
                        return false;
                    }
                }
                if (at_end() || n == 0) {
                    fail_at(start, "invalid unicode escape");
                    return false;
                }
                ++pos_;  // '}'
                if (!utf8::is_scalar_value(cp)) {
                    fail_at(start, "unicode escape is not a character");
                    return false;
                }
                utf8::append(out, cp);
                return true;
            }
            default: break;
        }
        fail_at(start, std::string("unknown escape '\\") + e + "'");
        return false;
    }

    // Other bytes are copied one at a time as they are, raw newlines included; strings and
    // characters share this reader.
    bool quoted(char quote, std::string& out) {
        std::size_t start = pos_;
        ++pos_;
        for (;;) {
            if (at_end()) {
                fail_at(start, "unterminated text");
                return false;
            }
            char c = peek();
            if (c == quote) {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) return false;
            } else {
                out += c;
                ++pos_;
            }
        }
    }

    // The decoded text must be exactly one code point, so both '' and 'ab' fail; pos_ goes back to
    // the opening quote so the error points there.
    ValuePtr character() {
        auto v = make(Value::Kind::Char, pos_);
        if (!quoted('\'', v->text)) return nullptr;
        char32_t c;
        if (v->text.empty() || utf8::decode(v->text, 0, c) != v->text.size()) {
            pos_ = v->offset;
            return none("a character literal must hold exactly one character");
        }
        return v;
    }

    // No escapes are processed, and the closer is a quote followed by as many '#' as were opened.
    // Example: r#"say "hi""# yields `say "hi"`.
    ValuePtr raw_string() {
        auto v = make(Value::Kind::String, pos_);
        ++pos_;  // 'r'
        std::size_t hashes = 0;
        while (peek() == '#') ++hashes, ++pos_;
        if (peek() != '"') return none("expected '\"' in a raw text");
        ++pos_;
        std::string close = "\"" + std::string(hashes, '#');
        std::size_t end = s_.find(close, pos_);
        if (end == std::string_view::npos) {
            pos_ = v->offset;
            return none("unterminated raw text");
        }
        v->text = std::string(s_.substr(pos_, end - pos_));
        pos_ = end + close.size();
        return v;
    }

    ValuePtr number() {
        std::size_t start = pos_;
        bool negative = false;
        if (peek() == '-' || peek() == '+') negative = s_[pos_++] == '-';
        // value() sends only digits, signs and '.' here, so "+inf", "-inf" and "-NaN" arrive while
        // a bare "inf" stays an identifier. The ident_char check keeps "infinity" from being read
        // as inf.
        for (const char* special : {"inf", "NaN"}) {
            std::string_view word(special);
            if (s_.substr(pos_, word.size()) == word && !ident_char(peek(word.size()))) {
                pos_ += word.size();
                auto v = make(Value::Kind::Float, start);
                v->number = word == "inf" ? (negative ? -HUGE_VAL : HUGE_VAL) : NAN;
                return v;
            }
        }
        int base = 10;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
            base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
            pos_ += 2;
        }
        std::size_t digits_start = pos_;
        bool is_float = false;
        while (!at_end()) {
            char c = peek();
            bool digit = (c >= '0' && c <= '9') ||
                         (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) || c == '_';
            // Only base 10 has floats. 'e' or 'E' takes an optional sign of its own, so "1.5e-3"
            // is read as one float.
            if (base == 10 && (c == '.' || c == 'e' || c == 'E')) {
                is_float = true;
                if ((c == 'e' || c == 'E') && (peek(1) == '-' || peek(1) == '+')) ++pos_;
                ++pos_;
                continue;
            }
            if (!digit) break;
            ++pos_;
        }
        std::string body;
        for (std::size_t i = digits_start; i < pos_; ++i)
            if (s_[i] != '_') body += s_[i];
        // A lone sign or "." leaves no digits and is rejected, with the error pointing at the
        // number's start.
        if (body.empty() || body == ".") {
            pos_ = start;
            return none("invalid number");
        }
        if (is_float) {
            auto v = make(Value::Kind::Float, start);
            char* end = nullptr;
            v->number = std::strtod(body.c_str(), &end);
            // strtod must consume the whole body, so "1.2.3" fails; the sign read earlier is
            // applied afterwards.
            if (end != body.c_str() + body.size()) {
                pos_ = start;
                return none("invalid number");
            }
            if (negative) v->number = -v->number;
            return v;
        }
        auto v = make(Value::Kind::Integer, start);
        v->negative = negative;
        for (char c : body) {
            // Letters are folded to lower case with `| 0x20`, and any digit at or above the base
            // fails, as in "0b12" or "0o9". Underscores were already dropped, so "1_000" reads as
            // 1000.
            int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            if (d >= base) {
                pos_ = start;
                return none("invalid digit in a number");
            }
            std::uint64_t next;
            if (__builtin_mul_overflow(v->magnitude, static_cast<std::uint64_t>(base), &next) ||
                __builtin_add_overflow(next, static_cast<std::uint64_t>(d), &next)) {
                // After an overflow the magnitude stops changing but the digits are still checked.
                // The value stays an Integer with the flag set, and as_int rejects it.
                v->overflow = true;
            } else {
                v->magnitude = next;
            }
        }
        return v;
    }
};

}  // namespace

Result<ValuePtr> parse(std::string_view text) { return Parser(text).run(); }

// Line and column both start at 1, and the column counts code points by skipping UTF-8
// continuation bytes. Example: in "ab\ncé" the offset 6, the end, gives "2:3".
std::string location(std::string_view text, std::size_t offset) {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') ++line, col = 1;
        else if (!utf8::is_continuation(static_cast<unsigned char>(text[i]))) ++col;
    }
    return std::to_string(line) + ":" + std::to_string(col);
}

// ---------------------------------------------------------------- writer

namespace {
// Characters written as \u{...}: Grapheme_Extend (Mn, Me and the
// Other_Grapheme_Extend list) and the non-printable ones (control, format,
// private use, surrogate, unassigned, line and paragraph separators, and
// space separators other than U+0020).
const re2::RE2& escape_re() {
    // A function-local static is built once, on first use. FullMatch later tests one encoded
    // character against it, so each bracket set checks a single code point.
    static const re2::RE2 re(
        "[\\p{Mn}\\p{Me}\\p{C}\\p{Zl}\\p{Zp}\\p{Zs}"
        "\\x{09BE}\\x{09D7}\\x{0B3E}\\x{0B57}\\x{0BBE}\\x{0BD7}\\x{0CC2}\\x{0CD5}-\\x{0CD6}\\x{0D3E}"
        "\\x{0D57}\\x{0DCF}\\x{0DDF}\\x{1B35}\\x{200C}\\x{302E}-\\x{302F}\\x{FF9E}-\\x{FF9F}\\x{1133E}"
        "\\x{11357}\\x{114B0}\\x{114BD}\\x{115AF}\\x{11930}\\x{1D165}\\x{1D16E}-\\x{1D172}\\x{E0020}-\\x{E007F}]"
        "|[^\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Z}\\p{C}]",
        re2::RE2::Quiet);
    return re;
}
}  // namespace

bool needs_unicode_escape(char32_t c) {
    // Control characters and DEL always escape, while other ASCII never does, so the regex is
    // consulted only above 0x7F. Surrogates and values past the Unicode range escape without being
    // encoded.
    if (c < 0x20 || c == 0x7F) return true;
    if (c < 0x7F) return false;
    if (!utf8::is_scalar_value(c)) return true;
    return re2::RE2::FullMatch(utf8::encode(c), escape_re());
}

void Writer::integer(std::int64_t v) { out_ += std::to_string(v); }

void Writer::string(std::string_view s) {
    out_ += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c;
        std::size_t n = utf8::decode(s, i, c);
        if (n == 0) {
            // Not UTF-8: written as U+FFFD so that the text stays readable.
            c = 0xFFFD;
            n = 1;
        }
        i += n;
        // Named escapes come first, and the single quote is escaped even in double-quoted text.
        // Each of these escapes is one the parser's escape() reads back.
        switch (c) {
            case '\\': out_ += "\\\\"; continue;
            case '"': out_ += "\\\""; continue;
            case '\'': out_ += "\\'"; continue;
            case '\t': out_ += "\\t"; continue;
            case '\r': out_ += "\\r"; continue;
            case '\n': out_ += "\\n"; continue;
            case 0: out_ += "\\0"; continue;
            default: break;
        }
        if (needs_unicode_escape(c)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out_ += buf;
        } else {
            utf8::append(out_, c);
        }
    }
    out_ += '"';
}

void Writer::character(char32_t c) {
    out_ += '\'';
    // Only the backslash and the quote are escaped here; any other character, control characters
    // included, is written as it is, and a non-scalar value becomes U+FFFD.
    if (c == '\\' || c == '\'') out_ += '\\';
    if (!utf8::is_scalar_value(c)) c = 0xFFFD;
    utf8::append(out_, c);
    out_ += '\'';
}

}  // namespace ron
