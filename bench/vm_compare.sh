#!/bin/bash
# Times the script programs of bench/vm_scripts side by side: the VM (bench_vm_scripts of a
# Release build), Lua 5.4 (lua5.4) and Java without its compiler (java -Xint), best of a few runs
# each (taken in turns), and prints the VM's time over the others'. Then the compiler's throughput
# on a generated source of 20,000 lines against javac on the same source.
#
#   bench/vm_compare.sh [build folder, default build/rel] [runs, default 3]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/rel}"
runs="${2:-3}"
vm="$build/bench/bench_vm_scripts"
scripts="$here/vm_scripts"

source "$here/../tools/deps.sh"
VELMORA_PACKAGES+=(lua5.4)
command -v javac > /dev/null || VELMORA_PACKAGES+=(default-jdk-headless)
velmora_install_deps
[ -x "$vm" ] || { echo "no $vm: build it first (cmake --build $build --target bench_vm_scripts)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
javac -d "$work/java" "$scripts"/*.java

# The smallest of the numbers on stdin.
least() { sort -g | head -1; }

# Milliseconds of one program in each system.
vm_ms() { "$vm" --benchmark_filter="^BM_$1\$" --benchmark_format=csv 2> /dev/null | awk -F, -v n="\"BM_$1\"" '$1 == n { print $3 }'; }
lua_ms() { lua5.4 "$scripts/run.lua" "$1" | awk '{ print $3 }'; }
java_ms() { java -Xint -cp "$work/java" Main "$1" | awk '{ print $3 }'; }

printf '%-10s %12s %12s %12s %10s %10s\n' program "vm ms" "lua ms" "java-Xint ms" "vm/lua" "vm/java"
for name in Fib Loops Strings Objects Sort; do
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
