// Loading every node of a generated 10,000-node pack: synchronously, through the background loader,
// and, for comparison, reading the same blocks with plain read() calls.
#include "resources/resource_engine.h"
#include "runtime/files/loader.h"
#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/core/sync.h"
#include "runtime/files/vfs.h"
#include "tools/pack_writer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kNodes = 10000;
constexpr int kBlock = 512;
const char* kPack = "bench_resources.rpk";

// A node kind that keeps nothing: its load only marks it loaded.
class BenchNode : public ResourceNode {
public:
    using ResourceNode::ResourceNode;
    // Reading the last byte, at index 511 for the blocks written here, touches the delivered data,
    // and DoNotOptimize keeps the compiler from dropping the read. The index needs a dataLength of
    // at least 1.
    float load(void* data, float) override {
        if (!data) {
            state |= kNodeLoadFailed;
            return 0.0f;
        }
        benchmark::DoNotOptimize(static_cast<char*>(data)[dataLength - 1]);
        setLoaded(1);
        return 1.0f;
    }
    int unload(int) override {
        setLoaded(0);
        return 0;
    }
};

ResourceNode* makeBenchNode(const ResourceDescriptor& d, const BoundVolume*, int) { return new (std::nothrow) BenchNode(d); }

std::vector<std::uint32_t> g_offsets;

// Each benchmark calls this first, and only the first call does the work, so they can run alone or
// in any order against one pack file.
void setUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    initSemaphoreTable();
    initTempFolder();
    AsyncLoader::start();
    Vfs::init();
    // Has to come before a pack's table is read, so that the nodes made from it are BenchNodes. It
    // is set only once, so the benchmarks rely on it outlasting the init() and deinit() around
    // each tree.
    resourceEngine().setNodeMaker(U_SOUND, makeBenchNode);
    PackWriter w;
    for (int i = 0; i < kNodes; ++i) {
        PackNodeRecord n;
        n.id = static_cast<std::uint32_t>(i + 1);
        n.type = U_SOUND;
        // Fills each block with one letter, repeating after 26 nodes: ids 1 and 27 both hold 'a'.
        n.data.assign(kBlock, static_cast<char>('a' + i % 26));
        w.addNode(n);
    }
    w.writeFile(kPack);
    PackWriter::Layout l = w.layout();
    // Kept for PlainReadOfTheSameBlocks, which seeks straight to each block without going through
    // the engine.
    for (std::size_t off : l.dataAt) g_offsets.push_back(static_cast<std::uint32_t>(off));
}

// A fresh engine with the pack's table read; the nodes in id order.
std::vector<ResourceNode*> freshTree() {
    // Needs setUpOnce() to have run. Each caller ends the tree with deinit() before asking for the
    // next, and the returned pointers are not used after that.
    ResourceEngine& e = resourceEngine();
    e.init();
    e.setLoadRate(kNodes);
    int index = e.registerPack(kPack);
    e.pack(index)->load();
    std::vector<ResourceNode*> nodes;
    nodes.reserve(kNodes);
    // Takes only the root's direct children. LoadAllInBackground waits for kNodes loaded nodes, so
    // the list has to hold them all.
    for (ResourceNode* n = e.root()->firstChild(); n; n = n->nextSibling()) nodes.push_back(n);
    return nodes;
}

void ReadPackTable(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        std::vector<ResourceNode*> nodes = freshTree();
        benchmark::DoNotOptimize(nodes.back());
        // Tearing the tree down is left out of the time; engine start, pack registration and the
        // walk over the nodes are in it.
        state.PauseTiming();
        resourceEngine().deinit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

void LoadAllImmediately(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ResourceNode*> nodes = freshTree();
        state.ResumeTiming();
        // The tree is built with the clock stopped, so only these calls are timed, one load after
        // another on this thread.
        for (ResourceNode* n : nodes) n->use(0, 0.0f, 0.0f);
        state.PauseTiming();
        resourceEngine().deinit();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kNodes) * kBlock);
}

// Every node asks for a queued load each frame until it is loaded; the frame finishes what arrived.
void LoadAllInBackground(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ResourceNode*> nodes = freshTree();
        state.ResumeTiming();
        std::size_t next = 0;
        int loaded = 0;
        // Each pass asks for as many loads as the loader takes, finishes what has arrived and
        // counts again. The clock runs throughout, waiting included.
        while (loaded < kNodes) {
            for (; next < nodes.size(); ++next) {
                ResourceNode* n = nodes[next];
                n->use(kUseNoUpdate, 0.0f, 10.0f);
                // Leaves next on the refused node, so the following pass asks for that same node
                // again and none is skipped.
                if (!(n->flags & RIF_IN_LOAD_QUEUE) && !n->isLoaded()) break;  // the loader is full
            }
            AsyncLoader::allocatePending();
            resourceEngine().processLoadQueue();
            // Counted afresh over the nodes asked for so far, so the order in which loads finish
            // does not matter.
            loaded = 0;
            for (std::size_t i = 0; i < next; ++i) loaded += nodes[i]->isLoaded();
            // Gives the background loader time to work instead of spinning. The pass that
            // completes the last node skips the sleep, so it adds nothing to the result.
            if (next < nodes.size() || loaded < kNodes) usleep(20);
        }
        state.PauseTiming();
        resourceEngine().deinit();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kNodes) * kBlock);
}

void PlainReadOfTheSameBlocks(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        int fd = open(kPack, O_RDONLY);
        for (std::uint32_t off : g_offsets) {
            // A buffer is allocated and freed for each block, so the baseline pays for memory as
            // well as for the seek and read.
            void* block = memAlloc(kBlock);
            lseek(fd, off, SEEK_SET);
            benchmark::DoNotOptimize(read(fd, block, kBlock));
            memFree(block);
        }
        close(fd);
    }
    // The same count as the two load benchmarks, 10,000 blocks of 512 bytes or 5,120,000 bytes an
    // iteration, so the rates compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kNodes) * kBlock);
}

}  // namespace

BENCHMARK(ReadPackTable)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAllImmediately)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAllInBackground)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReadOfTheSameBlocks)->Unit(benchmark::kMillisecond);
