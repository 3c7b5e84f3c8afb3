/*
 * Checks the contrast ratio and relative luminance helpers on known colours, and that COLOR_MAP
 * holds an entry written through its write guard when it is read back through its read guard.
 */
#include <gtest/gtest.h>

#include "settings/color_util.h"

namespace {

TEST(ColorUtil, Contrast) {
    const Color32 white{255, 255, 255, 255}, black{0, 0, 0, 255}, red{233, 64, 64, 255};
    // 21 is the ratio between white and black at full range, and swapping the arguments gives the
    // same value.
    EXPECT_NEAR(color_util::contrast(white, black), 21.0f, 1e-4f);
    EXPECT_NEAR(color_util::contrast(black, white), 21.0f, 1e-4f);
    // A colour against itself gives 1, the lowest ratio.
    EXPECT_FLOAT_EQ(color_util::contrast(red, red), 1.0f);
    EXPECT_FLOAT_EQ(color_util::contrast(red, white), color_util::contrast(white, red));
    // Alpha plays no part.
    EXPECT_FLOAT_EQ(color_util::contrast(Color32{233, 64, 64, 0}, red), 1.0f);
    // Full channels give luminance 1 and zero channels give exactly 0.
    EXPECT_NEAR(color_util::luminance(255, 255, 255), 1.0f, 1e-6f);
    EXPECT_EQ(color_util::luminance(0, 0, 0), 0.0f);
    // Below the 0.03928 knee the scale is linear: 10/255/12.92 * 0.7152.
    EXPECT_NEAR(color_util::luminance(0, 10, 0), 10.0f / 255.0f / 12.92f * 0.7152f, 1e-7f);
}

TEST(ColorUtil, ColorMapIsProcessWide) {
    const Color32 bg{1, 2, 3, 255}, fg{255, 255, 255, 255};
    // insert_or_assign overwrites any entry for this key, so a repeated run of this test in the
    // same process still passes; the write guard is a temporary and is released at the end of this
    // statement, before the read.
    color_util::COLOR_MAP().write()->insert_or_assign(bg, fg);
    auto map = color_util::COLOR_MAP().read();
    ASSERT_TRUE(map->count(bg));
    EXPECT_EQ(map->at(bg), fg);
}

}  // namespace
