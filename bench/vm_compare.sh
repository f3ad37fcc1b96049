#!/bin/bash
# Times script programs side by side in the VM, Lua 5.4 (lua5.4) and Java without its compiler
# (java -Xint):
# 1. the programs of bench/vm_scripts_large (recursion, polymorphic calls, sorting, live strings,
#    nested int and float loops, short-string appends to recurring and to new texts, at inputs
#    where Lua takes 0.5-2 s), one process a run (the VM's bench_vm_run of a Release build), the
#    three systems and the programs taken in turns round by round, on one processor, each run's
#    checksum checked against Lua's; the median time of the empty program in each system is taken
#    off that system's times, and the table gives medians and minima; then the memory a kept short
#    string takes in the VM and in Lua, and what Concat's garbage holds at its peak;
# 2. the smaller programs of bench/vm_scripts in-process (bench_vm_scripts), best of the runs;
# 3. the compiler's throughput on a generated source of 20,000 lines against javac on the same.
#
#   bench/vm_compare.sh [build folder, default build/rel] [runs, default 5] [large|small|all, default all]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/rel}"
runs="${2:-5}"
which="${3:-all}"
vm="$build/bench/bench_vm_scripts"
vm_run="$build/bench/bench_vm_run"
scripts="$here/vm_scripts"
large="$here/vm_scripts_large"

source "$here/../tools/deps.sh"
VELMORA_PACKAGES+=(lua5.4)
command -v javac > /dev/null || VELMORA_PACKAGES+=(default-jdk-headless)
velmora_install_deps
for exe in "$vm" "$vm_run"; do
    [ -x "$exe" ] || { echo "no $exe: build it first (cmake --build $build --target bench_vm_scripts bench_vm_run)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
javac -d "$work/java" "$scripts"/*.java
javac -d "$work/large" "$large"/*.java

# The smallest and the median of the numbers on stdin.
least() { sort -g | head -1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command, checks that it printed the checksum expected (when one is given) and prints its
# whole-process time in milliseconds.
timed() {
    local expected="$1"; shift
    local start end out
    start=$(date +%s%N)
    out="$("$@")"
    end=$(date +%s%N)
    if [ -n "$expected" ] && [ "$out" != "$expected" ]; then
        echo "checksum $out instead of $expected from: $*" >&2
        exit 1
    fi
    echo $(( (end - start) / 1000 )) | awk '{ print $1 / 1000 }'
}

large_programs=(Fib Poly Sort Strings Loops Appends Concat)
# The whole-process runs share one processor (VM_COMPARE_CPU, the last one by default), so that a
# busy host's other work spreads over the others and the three systems meet the same one.
pin=()
if command -v taskset > /dev/null; then pin=(taskset -c "${VM_COMPARE_CPU:-$(( $(nproc) - 1 ))}"); fi
vm_large() { "${pin[@]}" "$vm_run" "$large" "$1"; }
lua_large() { "${pin[@]}" lua5.4 "$large/run.lua" "$(echo "$1" | tr 'A-Z' 'a-z')"; }
java_large() { "${pin[@]}" java -Xint -cp "$work/large" Main "$1"; }
# Peak resident memory in KB of one run of program $2 in system $1 (vm or lua).
peak_kb() {
    local run=("$vm_run" "$large" "$2")
    [ "$1" = lua ] && run=(lua5.4 "$large/run.lua" "$(echo "$2" | tr 'A-Z' 'a-z')")
    /usr/bin/time -f %M "${pin[@]}" "${run[@]}" 2>&1 > /dev/null | tail -1
}

if [ "$which" != small ]; then
    # The checksums, from Lua; the others must print the same.
    declare -A sum
    for name in "${large_programs[@]}"; do sum[$name]="$(lua_large "$name")"; done
    declare -A t
    for round in $(seq "$runs"); do
        for name in Empty "${large_programs[@]}"; do
            for sys in vm lua java; do
                t[$sys.$name]+="$(timed "${sum[$name]:-0}" "${sys}_large" "$name") "
            done
        done
    done
    echo "whole process, $runs rounds, the empty program's median start-up taken off (ms):"
    declare -A start
    for sys in vm lua java; do start[$sys]="$(printf '%s\n' ${t[$sys.Empty]} | median)"; done
    printf '%-10s %9s %9s %9s %9s %9s %9s %8s %8s\n' program "vm med" "vm min" "lua med" "lua min" "java med" "java min" "vm/lua" "vm/lua"
    printf '%-10s %9s %9s %9s %9s %9s %9s %8s %8s\n' "" "" "" "" "" "" "" median min
    for name in "${large_programs[@]}"; do
        declare -A med mn
        for sys in vm lua java; do
            net="$(printf '%s\n' ${t[$sys.$name]} | awk -v s="${start[$sys]}" '{ print $1 - s }')"
            med[$sys]="$(echo "$net" | median)"
            mn[$sys]="$(echo "$net" | least)"
        done
        awk -v n="$name" -v vm="${med[vm]}" -v vmn="${mn[vm]}" -v l="${med[lua]}" -v ln="${mn[lua]}" -v j="${med[java]}" -v jn="${mn[java]}" \
            'BEGIN { printf "%-10s %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %8.2f %8.2f\n", n, vm, vmn, l, ln, j, jn, vm / l, vmn / ln }'
    done
    printf 'start-up (empty program, median ms): vm %s, lua %s, java %s\n' "${start[vm]}" "${start[lua]}" "${start[java]}"
    if [ -x /usr/bin/time ]; then
        # Strings keeps 10^6 short strings to its end: its peak less the empty program's, a string.
        for sys in vm lua; do
            kb_empty="$(peak_kb "$sys" Empty)"
            kb_kept="$(peak_kb "$sys" Strings)"
            awk -v s="$sys" -v e="$kb_empty" -v k="$kb_kept" 'BEGIN { printf "memory a kept short string (Strings, peak less the empty program): %s %.0f bytes\n", s, (k - e) * 1024 / 1e6 }'
        done
        # Concat's Strings are garbage soon after they are made: what it holds at its peak.
        for sys in vm lua; do
            kb_empty="$(peak_kb "$sys" Empty)"
            kb_peak="$(peak_kb "$sys" Concat)"
            awk -v s="$sys" -v e="$kb_empty" -v k="$kb_peak" 'BEGIN { printf "memory Concat holds at its peak (less the empty program): %s %.1f MB\n", s, (k - e) / 1024 }'
        done
    fi
    echo
fi
[ "$which" = large ] && exit 0

# Milliseconds of one program in each system.
vm_ms() { "$vm" --benchmark_filter="^BM_$1\$" --benchmark_format=csv 2> /dev/null | awk -F, -v n="\"BM_$1\"" '$1 == n { print $3 }'; }
lua_ms() { lua5.4 "$scripts/run.lua" "$1" | awk '{ print $3 }'; }
java_ms() { java -Xint -cp "$work/java" Main "$1" | awk '{ print $3 }'; }

printf '%-10s %12s %12s %12s %10s %10s\n' program "vm ms" "lua ms" "java-Xint ms" "vm/lua" "vm/java"
for name in Loops Strings Objects; do
    lower="$(echo "$name" | tr 'A-Z' 'a-z')"
    # The three take turns, so that a machine whose speed drifts (a shared host) slows them alike.
    vs=() ls=() js=()
    for i in $(seq "$runs"); do
        vs+=("$(vm_ms "$name")")
        ls+=("$(lua_ms "$lower")")
        js+=("$(java_ms "$name")")
    done
    v="$(printf '%s\n' "${vs[@]}" | least)"
    l="$(printf '%s\n' "${ls[@]}" | least)"
    j="$(printf '%s\n' "${js[@]}" | least)"
    awk -v n="$name" -v v="$v" -v l="$l" -v j="$j" 'BEGIN { printf "%-10s %12.1f %12.1f %12.1f %10.2f %10.2f\n", n, v, l, j, v / l, v / j }'
done

# A class of static methods, eleven lines each: the source bench_vm_scripts generates itself.
awk 'BEGIN {
    print "class Gen {"
    for (m = 0; n + 12 <= 20000; m++) {
        if (n == 0) n = 1
        printf "    static int m%d(int a) {\n        int b = a * 3 + %d;\n", m, m
        print "        if (b > 100) {\n            b = b - 7;\n        } else {\n            b = b + 1;\n        }"
        print "        while (b > 10) b = b / 2;"
        printf "        String t = \"m%d\" + b;\n        return b + t.length();\n    }\n", m
        n += 11
    }
    print "}"
}' > "$work/Gen.java"
lines="$(wc -l < "$work/Gen.java")"
vm_rate="$(VM_COMPILE_SOURCE="$work/Gen.java" "$vm" --benchmark_filter='^BM_Compile20000Lines$' --benchmark_format=csv 2> /dev/null |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == "lines_per_second") c = i } }
        $1 == "\"BM_Compile20000Lines\"" { print $c }')"
javac_s="$(for i in $(seq "$runs"); do
    start=$(date +%s%N)
    javac -d "$work/gen" "$work/Gen.java"
    echo "$(( $(date +%s%N) - start ))" | awk '{ print $1 / 1e9 }'
done | least)"
awk -v lines="$lines" -v v="$vm_rate" -v s="$javac_s" 'BEGIN {
    printf "\ncompiling %d lines: vm %.0f lines/s, javac %.0f lines/s (with its start-up), vm/javac %.2f\n", lines, v, lines / s, v / (lines / s)
}'
