// Allocation, string interning and collection of 1,000,000 short-lived script objects.
#include "tools/class_writer.h"
#include "vm/classes/class.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Times a script VM built from a handful of classes written in memory, with a fresh VM for each
// benchmark run. Two benchmarks make a million objects or strings in a pass and then collect them
// inside the timed region, so their figures cover creation and collection together. The third pins
// sixteen strings first and times only requests for those same texts.
constexpr int kObjects = 1000000;

std::unique_ptr<JVM> makeVm() {
    auto vm = std::make_unique<JVM>();
    vm->init();
    vm->registerNative("LString;", "finalize", "()V", JVM::nativeStringFinalize);
    ClassWriter object("LObject;", "");
    object.emptyMethod("finalize", "()V");
    ClassWriter native("LNative;");
    native.field("ptr", "I");
    ClassWriter string("LString;", "LNative;");
    string.nativeMethod("finalize", "()V");
    ClassWriter point("LPoint;");
    point.field("x", "F");
    point.field("y", "F");
    point.field("next", "LPoint;");
    // LNative; is added before LString;, which names it as its base.
    for (const ClassWriter* w : {&object, &native, &string, &point}) {
        auto bytes = w->bytes();
        vm->addClass(bytes.data(), static_cast<int>(bytes.size()));
    }
    return vm;
}

// The order matters: finalizers run after the gc pass and before the delete list is flushed.
void collectAll(JVM& vm) {
    vm.gc();
    vm.runFinalization();
    vm.flushDeleteList();
}

void BM_AllocateAndCollectObjects(benchmark::State& state) {
    auto vm = makeVm();
    Class* point = vm->findClass("LPoint;");
    for (auto _ : state) {
        for (int i = 0; i < kObjects; ++i) benchmark::DoNotOptimize(point->newInstance());
        collectAll(*vm);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_AllocateAndCollectObjects)->Unit(benchmark::kMillisecond);

void BM_InternAndCollectStrings(benchmark::State& state) {
    auto vm = makeVm();
    char text[32];
    for (auto _ : state) {
        for (int i = 0; i < kObjects; ++i) {
            // Texts run from "s0" to "s999999", so no text repeats within a pass.
            std::snprintf(text, sizeof text, "s%d", i);
            benchmark::DoNotOptimize(vm->newString(text));
        }
        collectAll(*vm);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_InternAndCollectStrings)->Unit(benchmark::kMillisecond);

// The same few texts over and over: the interning lookup alone.
void BM_InternExistingStrings(benchmark::State& state) {
    auto vm = makeVm();
    Instance* keep[16];
    char text[32];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(text, sizeof text, "name%d", i);
        keep[i] = vm->newString(text);
        // Pinned so that the strings stay alive for the lookups below; the C++ array alone is just
        // pointers.
        keep[i]->pin();
    }
    int i = 0;
    for (auto _ : state) {
        // The mask cycles through the sixteen names: 17 & 15 is 1, giving "name1". The formatting
        // is timed too.
        std::snprintf(text, sizeof text, "name%d", i++ & 15);
        benchmark::DoNotOptimize(vm->newString(text));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternExistingStrings);

} // namespace
