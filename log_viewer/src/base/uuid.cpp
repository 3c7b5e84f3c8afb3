/*
 * Makes random version-4 UUIDs, reads the 36-character hyphenated form in either case, and prints
 * it in lower case. new_v4 fills the 16 bytes from a per-thread 64-bit Mersenne Twister that is
 * seeded once from uuid_generate_random, then sets the version and variant bits.
 */
#include "base/uuid.h"

#include <random>

#include <uuid/uuid.h>

Uuid Uuid::new_v4() {
    // libuuid's generator reads the kernel's source on every call; seed a
    // fast generator from it once per thread instead.
    thread_local std::mt19937_64 rng = [] {
        uuid_t seed;
        uuid_generate_random(seed);
        std::seed_seq seq(seed, seed + sizeof(seed));
        return std::mt19937_64(seq);
    }();
    Uuid u;
    // Two 64-bit draws fill bytes 0 to 7 and then 8 to 15, least significant byte first.
    for (int i = 0; i < 16; i += 8) {
        std::uint64_t v = rng();
        for (int j = 0; j < 8; ++j) u.bytes[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
    }
    // Sets the high nibble of byte 6 to 4, the version: 0xA7 becomes 0x47.
    u.bytes[6] = (u.bytes[6] & 0x0f) | 0x40;
    // Sets the top two bits of byte 8 to binary 10, the variant: 0xF3 becomes 0xB3.
    u.bytes[8] = (u.bytes[8] & 0x3f) | 0x80;
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid u;
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        char c = text[i];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return std::nullopt;
        // n counts hex digits only, so digit n goes into byte n/2, as the high nibble when n is
        // even and the low nibble when odd; "4f" gives 0x4F.
        if (n % 2 == 0) u.bytes[n / 2] = static_cast<std::uint8_t>(v << 4);
        else u.bytes[n / 2] |= static_cast<std::uint8_t>(v);
        ++n;
    }
    return u;
}

std::string Uuid::to_string() const {
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hex[bytes[i] >> 4]);
        s.push_back(hex[bytes[i] & 15]);
    }
    return s;
}
