/*
 * Exposes files that the build embeds in the binary. Each file is bounded by a pair of C-linkage
 * symbols: one marks its first byte and one marks the position just past its last. Each accessor
 * wraps one pair into a read-only byte span.
 */
#pragma once
// Files embedded into the binary at build time (see cmake/assets.S.in).
#include <cstddef>
#include <span>

namespace assets {

extern "C" {
// C linkage keeps these names unmangled, so they must match the symbols the build emits exactly;
// each _end symbol must lie at or after its own _data symbol.
extern const unsigned char font_inter_data[], font_inter_end[];
extern const unsigned char font_mono_latin_data[], font_mono_latin_end[];
extern const unsigned char font_mono_latin_ext_data[], font_mono_latin_ext_end[];
extern const unsigned char font_mono_greek_data[], font_mono_greek_end[];
extern const unsigned char font_mono_cyrillic_data[], font_mono_cyrillic_end[];
extern const unsigned char font_mono_cyrillic_ext_data[], font_mono_cyrillic_ext_end[];
extern const unsigned char font_mono_vietnamese_data[], font_mono_vietnamese_end[];
extern const unsigned char font_phosphor_data[], font_phosphor_end[];
extern const unsigned char font_phosphor_fill_data[], font_phosphor_fill_end[];
extern const unsigned char font_symbols_data[], font_symbols_end[];
extern const unsigned char app_icon_data[], app_icon_end[];
}

// The size is end minus begin; the span refers to the embedded bytes in place and copies nothing.
inline std::span<const unsigned char> blob(const unsigned char* begin, const unsigned char* end) {
    return {begin, static_cast<std::size_t>(end - begin)};
}

// Each accessor builds its span anew on every call; nothing is cached.
inline auto inter() { return blob(font_inter_data, font_inter_end); }
inline auto mono_latin() { return blob(font_mono_latin_data, font_mono_latin_end); }
inline auto mono_latin_ext() { return blob(font_mono_latin_ext_data, font_mono_latin_ext_end); }
inline auto mono_greek() { return blob(font_mono_greek_data, font_mono_greek_end); }
inline auto mono_cyrillic() { return blob(font_mono_cyrillic_data, font_mono_cyrillic_end); }
inline auto mono_cyrillic_ext() { return blob(font_mono_cyrillic_ext_data, font_mono_cyrillic_ext_end); }
inline auto mono_vietnamese() { return blob(font_mono_vietnamese_data, font_mono_vietnamese_end); }
inline auto phosphor() { return blob(font_phosphor_data, font_phosphor_end); }
inline auto phosphor_fill() { return blob(font_phosphor_fill_data, font_phosphor_fill_end); }
inline auto symbols() { return blob(font_symbols_data, font_symbols_end); }
inline auto app_icon() { return blob(app_icon_data, app_icon_end); }

}  // namespace assets
