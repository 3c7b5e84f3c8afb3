#pragma once
// An 8-bit RGBA colour (straight alpha), the colour of searches, highlights
// and text throughout the program; plain data with no GUI dependency.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    static constexpr Color32 from_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return {r, g, b, a};
    }
    // Packed as 0xAABBGGRR, the layout of an ImU32.
    constexpr std::uint32_t to_u32() const {
        return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
    }

    auto operator<=>(const Color32&) const = default;
};

template <>
struct std::hash<Color32> {
    std::size_t operator()(const Color32& c) const noexcept { return std::hash<std::uint32_t>{}(c.to_u32()); }
};
