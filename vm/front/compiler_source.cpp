// JVM::compileSource through the compiler: paths, the recompile rule, reading the source and
// running the scanner, the parser and the compile hook.
#include "vm/front/compiler.h"

#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/core/strings.h"
#include "runtime/files/vfs.h"
#include "vm/classes/constant_pool.h"
#include "vm/jvm.h"
#include "vm/front/lexer.h"
#include "vm/front/parser.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t kClassFileVersion = 67829;
// Far above any script; bounds what a source file can make the compiler hold.
constexpr int kMaxSourceBytes = 4 << 20;

// The first 12 bytes are the "TUFA" chunk of this version. Files are read through Vfs::loadFile,
// which opens them afresh: a cached handle could still see a file as it was before someone
// replaced it.
bool hasCurrentHeader(const char* classFile) {
    unsigned char head[12] = {};
    void* buffer = head;
    int got = Vfs::loadFile(classFile, &buffer, sizeof head);
    return got == 12 && std::memcmp(head, "TUFA", 4) == 0 && readU32(head + 4) == 4 && readU32(head + 8) == kClassFileVersion;
}

// The engine's scanner failures end the program without a text of their own.
[[noreturn]] void scannerFailure(const char* what) {
    consoleChannel().print("Fatal flex error: %s", what);
    reportError(kErrorNoText, nullptr);
    std::abort();
}

// The VM's source position names the source while it is compiled, and is restored afterwards.
class SourcePosition {
public:
    SourcePosition(JVM& vm, const char* file) : vm_(vm), file_(vm.sourceFile()), line_(vm.sourceLine()) { vm.setSourcePosition(file, 0); }
    ~SourcePosition() { vm_.setSourcePosition(file_, line_); }
    SourcePosition(const SourcePosition&) = delete;
    SourcePosition& operator=(const SourcePosition&) = delete;

private:
    JVM& vm_;
    const char* file_;
    int line_;
};

struct Buffer {
    void* data = nullptr;
    ~Buffer() { memFree(data); }
};

} // namespace

bool ScriptCompiler::pathsOf(const char* path, Paths* out) {
    std::string p = path ? path : "";
    if (p.empty() || p.size() >= static_cast<std::size_t>(kVfsPathSize) - 16) return false;
    static const char kExtension[] = ".java";
    std::size_t ext = sizeof kExtension - 1;
    if (p.size() > ext && strCompare(p.c_str() + p.size() - ext, kExtension, true) == 0) {
        p.resize(p.size() - ext);
        // Three characters go before the last separator (the "src" folder); a folder that has no
        // more goes with its separator, so a short path never loses what lies before it.
        std::size_t last = p.find_last_of("\\/");
        if (last != std::string::npos) {
            std::size_t before = last == 0 ? std::string::npos : p.find_last_of("\\/", last - 1);
            std::size_t folderStart = before == std::string::npos ? 0 : before + 1;
            std::size_t folderLength = last - folderStart;
            if (folderLength <= 3) p.erase(folderStart, folderLength + 1);
            else p.erase(last - 3, 3);
        }
    }
    std::size_t last = p.find_last_of("\\/");
    out->name = last == std::string::npos ? p : p.substr(last + 1);
    out->folder = last == std::string::npos ? std::string() : p.substr(0, last);
    if (out->name.empty()) return false;
    std::string base = out->folder.empty() ? std::string() : out->folder + "\\";
    out->source = base + "src\\" + out->name + ".java";
    out->classFile = base + out->name + ".class";
    return true;
}

int ScriptCompiler::compileSource(JVM& vm, const char* path) {
    Paths paths;
    if (!pathsOf(path, &paths)) vmErrorf("JVM::compileSource: invalid path \"%s\"", path ? path : "");
    const char* source = paths.source.c_str();
    const char* classFile = paths.classFile.c_str();

    bool haveClass = Vfs::exists(classFile) > 0;
    bool haveSource = Vfs::exists(source) > 0;
    bool stale = !haveClass || !hasCurrentHeader(classFile) || (haveSource && Vfs::fileTime(classFile) != Vfs::fileTime(source));
    if (!stale) return 1;
    if (!haveSource) vmErrorf("JVM::compileSource: recompilation needed of \"%s\" but source not exists", source);

    if (haveClass) Vfs::remove(classFile);
    if (osFileSize(source) > kMaxSourceBytes) vmErrorf("JVM::compileSource: source file too large: \"%s\"", source);
    Buffer text;
    int size = Vfs::loadFile(source, &text.data);
    if (size == -1) vmErrorf("JVM::compileSource: file not found: \"%s\"", source);
    // No buffer is made for an empty file.
    if (size == -2 && osFileSize(source) == 0) size = 0;
    if (size == -2) scannerFailure("out of dynamic memory in yy_create_buffer()");
    if (size < 0) scannerFailure("input in flex scanner failed");
    if (size > kMaxSourceBytes) vmErrorf("JVM::compileSource: source file too large: \"%s\"", source);

    SourcePosition position(vm, source);
    ConstantPool pool;
    Lexer lexer(static_cast<const char*>(text.data), static_cast<std::size_t>(size), source, pool);
    ParseContext context;
    context.lexer = &lexer;
    ATree(context);
    std::unique_ptr<TreeNode> unit(context.result);
    if (unit) compileHook(vm, unit.get(), pool, source, paths.folder);

    if (Vfs::exists(classFile) <= 0) {
        reportErrorf(kErrorScript, "JVM::compileSource: Syntax error in \"%s\" at line %d", source, lexer.line());
        std::abort();
    }
    Vfs::setFileTime(classFile, Vfs::fileTime(source));
    return 1;
}
