// Throughput of the file layer against a plain read() loop over the same 64 MiB file, in one run.
#include "runtime/files/loader.h"
#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/core/sync.h"
#include "runtime/files/vfs.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Four benchmarks read one file, which setUpOnce writes in the working folder before the first of
// them starts its timed loop. Two fill memory through plainRead, one takes a buffer from
// Vfs::loadFile, and one splits the file into AsyncLoader requests whose callbacks count up
// g_done. Each iteration covers the whole file, so the byte rates compare directly.
constexpr int kFileSize = 64 << 20;
// Divides the file size exactly, into 64 ranges, so the last request ends where the file and the
// buffer end.
constexpr int kChunk = 1 << 20;
const char* kPath = "bench_file_layer.bin";

void setUpOnce() {
    // Every benchmark calls this, so a filtered run of one still finds the file and a started
    // loader.
    static bool done = false;
    if (done) return;
    done = true;
    initSemaphoreTable();
    initTempFolder();
    AsyncLoader::start();
    Vfs::init();
    std::vector<char> data(kFileSize);
    // The largest product, 67108863 * 31 = 2080374753, still fits an int; a file much bigger would
    // overflow it.
    for (int i = 0; i < kFileSize; ++i) data[i] = static_cast<char>(i * 31);
    FILE* f = std::fopen(kPath, "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

long plainRead(char* into) {
    int fd = open(kPath, O_RDONLY);
    long total = 0;
    // read() may return less than asked, so each pass continues at total until end of file, a full
    // buffer or an error.
    for (ssize_t n; (n = read(fd, into + total, kFileSize - total)) > 0;) total += n;
    close(fd);
    return total;
}

// The same work as a whole-file load: a fresh buffer, filled by read().
void PlainReadWholeFile(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        char* buffer = static_cast<char*>(std::malloc(kFileSize));
        benchmark::DoNotOptimize(plainRead(buffer));
        std::free(buffer);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// The same work as the range reads: a buffer of the caller's, filled by read().
void PlainReadIntoBuffer(benchmark::State& state) {
    setUpOnce();
    std::vector<char> buffer(kFileSize);
    for (auto _ : state) benchmark::DoNotOptimize(plainRead(buffer.data()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

void VfsLoadFile(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        void* buffer = nullptr;
        int n = Vfs::loadFile(kPath, &buffer);
        benchmark::DoNotOptimize(n);
        // The buffer passes to the caller, and without this each iteration would keep another 64
        // MiB.
        memFree(buffer);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

std::atomic<int> g_done{0};
void countDone(void*, int, void*, int) { g_done.fetch_add(1); }

void AsyncRangeReads(benchmark::State& state) {
    setUpOnce();
    std::vector<char> buffer(kFileSize);
    for (auto _ : state) {
        // Resetting is sound because the previous iteration waited for all its callbacks.
        g_done.store(0);
        int queued = 0;
        for (int offset = 0; offset < kFileSize; offset += kChunk) {
            // A negative result means the request was not taken, so the same range is tried again
            // after a pause.
            while (AsyncLoader::requestRange(kPath, buffer.data() + offset, offset, kChunk, countDone, nullptr, 0) < 0)
                usleep(100);
            ++queued;
        }
        while (g_done.load() < queued) usleep(50);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// Wall time, since waiting for the disk or for callbacks uses little of this thread's processor
// time.
BENCHMARK(PlainReadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainReadIntoBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(VfsLoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AsyncRangeReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
