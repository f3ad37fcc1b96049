// The engine's writer and reader against the C library's on the same formats: a message line, a
// hexadecimal reply, a definition-file line of three floats and a text command. Only timings; no
// speed is asserted.
#include "runtime/core/format.h"
#include "runtime/core/scan.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Each engine call is timed on the same format and arguments as its C library counterpart,
// formatText beside snprintf and scanText beside sscanf, so the two results of a pair compare
// directly. The writers get a new number every iteration, while the readers parse the same
// constant text again. Passing the buffer or the parsed values to DoNotOptimize keeps the compiler
// from dropping the work.
void FormatText_Message(benchmark::State& state) {
    char buf[256];
    int i = 0;
    for (auto _ : state) {
        ++i;
        formatText(buf, "%d %s %f", i, "wheel", 1.25 * i);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(FormatText_Message);

void Snprintf_Message(benchmark::State& state) {
    char buf[256];
    int i = 0;
    for (auto _ : state) {
        ++i;
        std::snprintf(buf, sizeof buf, "%d %s %f", i, "wheel", 1.25 * i);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(Snprintf_Message);

void FormatText_Hex(benchmark::State& state) {
    char buf[256];
    // Counting up from four hex digits, the value reaches 0x10000 after 60876 iterations, so long
    // runs mostly write five digits or more.
    unsigned v = 0x1234;
    for (auto _ : state) {
        formatText(buf, "control 0x%x", v++);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(FormatText_Hex);

void Snprintf_Hex(benchmark::State& state) {
    char buf[256];
    unsigned v = 0x1234;
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "control 0x%x", v++);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(Snprintf_Hex);

// The format ends at the third float, so sscanf returns 3 and leaves the text from the semicolon
// on unconverted.
const char* const kDefinitionLine = "  1.25 -0.375 12.5   ; wheel position";
const char* const kCommand = "add_part 1048577";

void ScanText_DefinitionLine(benchmark::State& state) {
    float x, y, z;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanText(kDefinitionLine, "%f %f %f", &x, &y, &z));
        // The sum makes all three parsed floats count as used.
        benchmark::DoNotOptimize(x + y + z);
    }
}
BENCHMARK(ScanText_DefinitionLine);

void Sscanf_DefinitionLine(benchmark::State& state) {
    float x, y, z;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::sscanf(kDefinitionLine, "%f %f %f", &x, &y, &z));
        benchmark::DoNotOptimize(x + y + z);
    }
}
BENCHMARK(Sscanf_DefinitionLine);

void ScanText_Command(benchmark::State& state) {
    int part;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanText(kCommand, "%*s %d", &part));
        benchmark::DoNotOptimize(part);
    }
}
BENCHMARK(ScanText_Command);

void Sscanf_Command(benchmark::State& state) {
    int part;
    for (auto _ : state) {
        // The starred %s skips add_part without storing or counting it, so sscanf returns 1 with
        // 1048577 in part.
        benchmark::DoNotOptimize(std::sscanf(kCommand, "%*s %d", &part));
        benchmark::DoNotOptimize(part);
    }
}
BENCHMARK(Sscanf_Command);

}  // namespace
