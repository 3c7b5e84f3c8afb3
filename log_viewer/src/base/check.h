#pragma once
// Checks of invariants that the types do not enforce: a thread's role, a
// lifetime, a lock that must be held. PELNORA_CHECK(condition, "what broke")
// is active when the build defines PELNORA_CHECKS (the CMake option of that
// name: on in Debug builds and in scripts/test). A failed check writes where
// it stands and what broke to standard error and aborts. Without the option
// it compiles to nothing and the condition is not evaluated, so a check on a
// hot path costs nothing in the program's own build.
#ifdef PELNORA_CHECKS
#define PELNORA_CHECK(condition, what) \
    ((condition) ? static_cast<void>(0) : ::check::failed(#condition, what, __FILE__, __LINE__))
#else
// Type-checked, never evaluated.
#define PELNORA_CHECK(condition, what) static_cast<void>(sizeof(!(condition)))
#endif

namespace check {

// Whether PELNORA_CHECK is active in this build.
#ifdef PELNORA_CHECKS
inline constexpr bool ON = true;
#else
inline constexpr bool ON = false;
#endif

[[noreturn]] void failed(const char* condition, const char* what, const char* file, int line) noexcept;

}  // namespace check
