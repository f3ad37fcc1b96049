#!/bin/bash
# Counts of the programs of bench/vm_scripts_large under cachegrind, in the VM (bench_vm_run of a
# Release build) and in Lua 5.4: instructions, data reads and writes, and first-level data misses,
# whole process, with each system's empty program taken off. Counts do not depend on the machine's
# load, so they show what a change did where wall times on a busy host cannot.
#
#   bench/vm_grind.sh [build folder, default build/rel] [program ...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/rel}"
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(Fib Poly Sort Strings Loops Appends Concat)
vm_run="$build/bench/bench_vm_run"
large="$here/vm_scripts_large"
[ -x "$vm_run" ] || { echo "no $vm_run: build it first (cmake --build $build --target bench_vm_run)" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind is needed" >&2; exit 1; }

source "$here/../tools/deps.sh"
VELMORA_PACKAGES=(lua5.4)
velmora_install_deps

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One run under cachegrind: its totals "Ir Dr Dw D1mr D1mw" into work/SYS.NAME.
grind() {
    local sys="$1" name="$2" out="$work/$1.$2"
    local cmd
    if [ "$sys" = vm ]; then cmd=("$vm_run" "$large" "$name")
    else cmd=(lua5.4 "$large/run.lua" "$(echo "$name" | tr 'A-Z' 'a-z')"); fi
    valgrind --tool=cachegrind --cache-sim=yes --cachegrind-out-file="$out.cg" "${cmd[@]}" > /dev/null 2>&1
    awk '$1 == "events:" { for (i = 2; i <= NF; i++) e[i - 1] = $i }
         $1 == "summary:" { for (i = 2; i <= NF; i++) v[e[i - 1]] = $i }
         END { print v["Ir"], v["Dr"], v["Dw"], v["D1mr"], v["D1mw"] }' "$out.cg" > "$out"
}
export -f grind
export vm_run large work

jobs="${VM_GRIND_JOBS:-6}"
for name in Empty "${programs[@]}"; do for sys in vm lua; do echo "$sys $name"; done; done |
    xargs -P "$jobs" -n 2 bash -c 'grind "$0" "$1"'

printf '%-9s %9s %9s %9s %9s %9s %9s %7s %7s\n' program "vm Ir" "lua Ir" "vm D" "lua D" "vm D1m" "lua D1m" "Ir" "D"
printf '%-9s %9s %9s %9s %9s %9s %9s %7s %7s\n' "" "(M)" "(M)" "(M)" "(M)" "(M)" "(M)" vm/lua vm/lua
for name in "${programs[@]}"; do
    paste "$work/vm.Empty" "$work/vm.$name" "$work/lua.Empty" "$work/lua.$name" | awk -v n="$name" '{
        vi = $6 - $1; vd = ($7 + $8) - ($2 + $3); vm = ($9 + $10) - ($4 + $5)
        li = $16 - $11; ld = ($17 + $18) - ($12 + $13); lm = ($19 + $20) - ($14 + $15)
        printf "%-9s %9.0f %9.0f %9.0f %9.0f %9.1f %9.1f %7.2f %7.2f\n", n, vi / 1e6, li / 1e6, vd / 1e6, ld / 1e6, vm / 1e6, lm / 1e6, vi / li, vd / ld
    }'
done
