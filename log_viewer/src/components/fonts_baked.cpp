// The font atlas baked at build time (see fonts.h and cmake/font_atlas.S.in).
#include "components/fonts.h"

#include <cstddef>

extern "C" {
extern const unsigned char font_atlas_baked_data[], font_atlas_baked_end[];
}

namespace fonts {

std::span<const unsigned char> baked_atlas() {
    return {font_atlas_baked_data, static_cast<std::size_t>(font_atlas_baked_end - font_atlas_baked_data)};
}

}  // namespace fonts
