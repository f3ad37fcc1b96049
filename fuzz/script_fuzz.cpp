// Script sources through the scanner and the parser: a damaged or hostile source stops with the
// language's error, never a crash, an out-of-bounds read, a stack overflow or a hang.
#include "fuzz/fuzz_support.h"
#include "vm/classes/constant_pool.h"
#include "vm/front/lexer.h"
#include "vm/front/parser.h"
#include "vm/front/tree.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    ConstantPool pool;
    Lexer lexer(reinterpret_cast<const char*>(data), size, "src\\Fuzz.java", pool);
    ParseContext context;
    context.lexer = &lexer;
    try {
        ATree(context);
    } catch (const FuzzFatal&) {
    }
    delete context.result;
    return 0;
}
