/*
 * Computes the WCAG 2 luminance and contrast of colours, and holds the two process-wide colour
 * caches, each created on its first call.
 */
#include "settings/color_util.h"

#include <algorithm>
#include <cmath>

namespace color_util {

namespace {
float linear(std::uint8_t channel) {
    float c = static_cast<float>(channel) / 255.0f;
    // Small values stay linear. For example, channel 10 gives 0.0392, which is below the knee, so
    // the result is 0.0392 / 12.92 = 0.00304.
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
}  // namespace

float luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0.2126f * linear(r) + 0.7152f * linear(g) + 0.0722f * linear(b);
}

float contrast(Color32 a, Color32 b) {
    float la = luminance(a.r, a.g, a.b);
    float lb = luminance(b.r, b.g, b.b);
    // The 0.05 offsets keep the ratio finite: black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Guarded<std::unordered_map<Color32, Color32>>& COLOR_MAP() {
    static Guarded<std::unordered_map<Color32, Color32>> map;
    return map;
}

Guarded<std::unordered_map<std::string, Color32>>& COLORS() {
    static Guarded<std::unordered_map<std::string, Color32>> map;
    return map;
}

}  // namespace color_util
