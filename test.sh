#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
source ./tools/deps.sh
VELMORA_PACKAGES+=("${VELMORA_FUZZ_PACKAGES[@]}")
velmora_install_deps

export SDL_VIDEODRIVER=offscreen
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# VELMORA_JOBS caps the build and test jobs (several builds on one machine).
jobs=${VELMORA_JOBS:-$(nproc)}

# The code shared with the loader thread and the music timer, and the cells that threads share,
# under ThreadSanitizer.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target runtime_tests resources_tests platform_tests render_scene_tests
ctest --test-dir build/tsan -j "$jobs" --output-on-failure \
  -R '^(Loader|LoaderLifecycle|VfsTest|ResourceLoading|MusicStreamTest|AudioStreamBuffer|OsTimer|OsSemaphore|CellHeap|GpuThreads|SceneLoading)\.'

# The libFuzzer targets, built with clang (whose warnings differ from gcc's) and run once over their
# seeds and regression inputs under ./fuzz.sh's memory limits.
./fuzz.sh all 0

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure
