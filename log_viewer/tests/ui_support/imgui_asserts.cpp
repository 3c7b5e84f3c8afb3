#include "ui_support/imgui_asserts.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace ui_test {

void failed_assert(const char* assertion, const char* file, unsigned line, const char* function) {
    const std::string what = std::string("ImGui assertion failed: ") + assertion + " in " + (function ? function : "?");
    // Outside a test (or while one already unwinds from a failed assert)
    // there is nobody to catch: say why, then stop.
    if (!::testing::UnitTest::GetInstance()->current_test_info() || std::uncaught_exceptions() > 0) {
        std::fprintf(stderr, "%s (%s:%u)\n", what.c_str(), file, line);
        std::abort();
    }
    ADD_FAILURE_AT(file, static_cast<int>(line)) << what;
    throw ImGuiAssertFailure(what);
}

}  // namespace ui_test
