#pragma once
// 128-bit UUIDs: random version-4 values, the nil value, and the canonical
// lower-case hyphenated text form.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid nil() { return {}; }
    // Random version-4 UUID from a per-thread generator seeded once from the
    // system's random source.
    static Uuid new_v4();
    // Accepts the hyphenated form (any case); nothing for other text.
    static std::optional<Uuid> parse(std::string_view text);

    std::string to_string() const;
    bool is_nil() const { return *this == Uuid{}; }
    auto operator<=>(const Uuid&) const = default;
};

template <>
struct std::hash<Uuid> {
    std::size_t operator()(const Uuid& u) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : u.bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
