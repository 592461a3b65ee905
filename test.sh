#!/usr/bin/env bash
# Checks the formatting, builds everything and runs the whole test suite: the normal build, the core and
# command-line tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, and the fuzzers for a short bounded time.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
mossbell_install_packages "${MOSSBELL_PACKAGES[@]}" "${MOSSBELL_FUZZ_PACKAGES[@]}"

JOBS=$(nproc)
FUZZ_SECONDS=${MOSSBELL_FUZZ_SECONDS:-20}

# ccache keeps what earlier runs compiled, for any clone of the project on this machine (paths are taken
# relative to the clone); MOSSBELL_NO_CCACHE=1 builds without it.
CACHE=(-DCMAKE_CXX_COMPILER_LAUNCHER= -DCMAKE_C_COMPILER_LAUNCHER=)
if [[ -z ${MOSSBELL_NO_CCACHE:-} ]]; then
  # The tests' precompiled headers can be cached only with these two sloppinesses (the header is made with the
  # same definitions that every test using it has, and no code of ours reads __TIME__ or __DATE__).
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
  CACHE=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

echo "== formatting"
scripts/check-format.sh

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSBELL_UNITY=ON "${CACHE[@]}" >/dev/null
cmake --build build -j "$JOBS"

echo "== build with AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSBELL_UNITY=ON "${CACHE[@]}" -DMOSSBELL_SANITIZE=address,undefined \
  -DMOSSBELL_BUILD_GUI=OFF -DMOSSBELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"

echo "== build the concurrency tests with ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSBELL_UNITY=ON "${CACHE[@]}" -DMOSSBELL_SANITIZE=thread \
  -DMOSSBELL_BUILD_GUI=OFF -DMOSSBELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target mossbell_concurrency_tests

echo "== build fuzzers (clang)"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSBELL_UNITY=ON "${CACHE[@]}" -DMOSSBELL_BUILD_FUZZ=ON \
  -DMOSSBELL_FUZZ_SECONDS="$FUZZ_SECONDS" -DMOSSBELL_BUILD_GUI=OFF -DMOSSBELL_BUILD_TESTS=OFF \
  -DMOSSBELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$JOBS" --target mossbell_fuzzers

# Tests run in places of their own; what the built programs' places hold is listed now and compared below.
PROFILE_FILES_BEFORE=$(scripts/profile-files.sh build build-asan build-tsan)

echo "== tests"
ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== core and command-line tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" -L 'core|cli|sim|e2e'

echo "== concurrency tests under ThreadSanitizer"
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L concurrency

echo "== no test used the built programs' own places"
# Both lists go through $( ), which drops the trailing newline, so that two empty lists compare equal.
PROFILE_FILES_AFTER=$(scripts/profile-files.sh build build-asan build-tsan)
if [[ $PROFILE_FILES_BEFORE != "$PROFILE_FILES_AFTER" ]]; then
  diff <(echo "$PROFILE_FILES_BEFORE") <(echo "$PROFILE_FILES_AFTER") || true
  echo "A test, or a program it started, wrote a profile's files beside the built programs (lines marked >)."
  exit 1
fi

echo "== fuzzers, ${FUZZ_SECONDS} s each"
ctest --test-dir build-fuzz --output-on-failure -j "$JOBS"
