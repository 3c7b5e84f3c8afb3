// The C library's assert failure handler, replaced in the UI test
// executables: ImGui's asserts land here (see imgui_asserts.h). No header is
// included, so nothing declares this function `noexcept` as the C library's
// header does, which would forbid throwing out of it.
namespace ui_test {
[[noreturn]] void failed_assert(const char* assertion, const char* file, unsigned line, const char* function);
void keep_assert_handler() {}
}  // namespace ui_test

extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                          const char* function) {
    ui_test::failed_assert(assertion, file, line, function);
}
