#pragma once
// ImGui's asserts in the UI test executables. The Debian ImGui library is
// built with its asserts on (IM_ASSERT is the C assert there), and a failed
// one would abort the whole test program. In these executables a failed
// assert instead fails the running test with the assertion's text and place
// and throws ImGuiAssertFailure, which ends the test (gtest reports it) and
// lets the later tests of the program run. The frame it interrupted is not
// finished: the context is fit only to be destroyed.
#include <stdexcept>
#include <string>

namespace ui_test {

struct ImGuiAssertFailure : std::logic_error {
    using std::logic_error::logic_error;
};

// Reached from the C library's assert failure handler.
[[noreturn]] void failed_assert(const char* assertion, const char* file, unsigned line, const char* function);

// Referenced by the harness so that the handler is linked into every
// executable that draws headless frames.
void keep_assert_handler();

}  // namespace ui_test
