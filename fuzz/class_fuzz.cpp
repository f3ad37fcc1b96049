// Class files: a damaged file is refused with a script VM error, never read out of bounds.
#include "fuzz/fuzz_support.h"
#include "vm/jvm.h"
#include "vm/native.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    auto vm = std::make_unique<JVM>();
    try {
        vm->init();
        vm->registerNative("LString;", "finalize", "()V", JVM::nativeStringFinalize);
        vm->addClass(data, static_cast<int>(size), "fuzz.class");
    } catch (const FuzzFatal&) {
    }
    vm.reset();
    return 0;
}
