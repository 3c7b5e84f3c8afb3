#!/usr/bin/env bash
# The window's renderer against ImGui's own OpenGL 3 backend, pixel for
# pixel, on a real GL context under Xvfb with Mesa's software renderer (the
# GlRenderer test of platform_tests, which skips without a display).
# Usage: gl_renderer.sh PATH_TO_PELNORA (platform_tests is beside it)
set -euo pipefail

bin="${1:?usage: $0 PATH_TO_PELNORA}"
tests="$(dirname "$bin")/platform_tests"
e2e_name=gl_renderer
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_need Xvfb
[ -x "$tests" ] || { echo "SKIP: $tests is missing"; exit 77; }
e2e_start_display

step "renderer against ImGui's backend"
"$tests" --gtest_filter='GlRenderer.*' >"$work/stdout" 2>&1 || fail "the renderer's pixels differ (or it failed)"
grep -q '\[  PASSED  \] 1 test' "$work/stdout" || fail "the renderer test did not run"
! grep -q 'SKIPPED' "$work/stdout" || fail "the renderer test was skipped under Xvfb"
echo "PASS"
