#pragma once
// Contrast of colours (WCAG 2 relative luminance) and the two process-wide
// colour caches: a query's highlight colour and a background's text colour.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/guarded.h"
#include "settings/color.h"

namespace color_util {

// Relative luminance of 8-bit channels, 0..1 (32-bit float arithmetic).
float luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Contrast ratio 1..21, symmetric; alpha is ignored.
float contrast(Color32 a, Color32 b);

// Process-wide: background colour -> chosen text colour. Take the lock only
// for the lookup or the insertion.
Guarded<std::unordered_map<Color32, Color32>>& COLOR_MAP();

// Process-wide: query text -> highlight colour, so one query keeps one colour
// for the whole run. Take the lock only for the lookup or the insertion.
Guarded<std::unordered_map<std::string, Color32>>& COLORS();

}  // namespace color_util
