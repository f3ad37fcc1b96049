#!/usr/bin/env bash
# ./fuzz.sh [target] [seconds]: builds the libFuzzer targets with clang and fuzzes one target, or
# every target, for the given time (60 s by default). Inputs that make a target fail land in
# fuzz/crashes/; each one becomes a regression input under tests/fuzz/<target>/.
# With 0 seconds each target only runs its seeds and regression inputs once, under the same limits,
# and the script fails if any target fails (./test.sh runs it so).
set -euo pipefail
cd "$(dirname "$0")"
source ./tools/deps.sh
VELMORA_PACKAGES+=("${VELMORA_FUZZ_PACKAGES[@]}")
velmora_install_deps

target="${1:-all}"
seconds="${2:-60}"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "${VELMORA_JOBS:-$(nproc)}"

mkdir -p fuzz/crashes
targets=()
if [ "$target" = all ]; then
  for exe in build/fuzz/fuzz/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
else
  targets=("$target")
fi
failed=()
for t in "${targets[@]}"; do
  work="build/fuzz/corpus/$t"
  mkdir -p "$work" "tests/fuzz/$t"
  # More seed folders of the project's own, as fuzz/<target>.seeds names them.
  more=()
  if [ -f "fuzz/$t.seeds" ]; then
    while read -r line; do
      case "$line" in ''|'#'*) ;; *) more+=("$PWD/$line") ;; esac
    done < "fuzz/$t.seeds"
  fi
  limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -artifact_prefix="$PWD/fuzz/crashes/$t-")
  if [ "$seconds" = 0 ]; then
    log="build/fuzz/$t.log"
    if ( cd build/fuzz && "./fuzz/fuzz_$t" -runs=0 "${limits[@]}" \
           "$OLDPWD/fuzz/corpus/$t" "$OLDPWD/tests/fuzz/$t" "${more[@]}" ) >"$log" 2>&1; then
      echo "== $t: $(grep -E '^#[0-9]+.*(INITED|DONE)' "$log" | tail -1)"
    else
      echo "== $t FAILED:"; tail -40 "$log"; failed+=("$t")
    fi
    continue
  fi
  echo "== $t for ${seconds}s"
  ( cd build/fuzz && "./fuzz/fuzz_$t" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
      "$OLDPWD/$work" "$OLDPWD/fuzz/corpus/$t" "${more[@]}" ) 2>&1 | grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|==.*ERROR|SUMMARY)' || true
done
ls fuzz/crashes 2>/dev/null | sed 's/^/crash: /' || true
if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzz targets failed on their inputs: ${failed[*]}"
  exit 1
fi
