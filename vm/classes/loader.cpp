// Finding classes: the registry first, then the resource packs through the host. A class name is
// searched in the package "lang" of "system.rpk" before the imports of the class that asks; a
// dotted package name selects a pack file ("a.b" is 'a\b.rpk') and a path of nodes below the
// search root, whose names compare without regard to ASCII case.
#include "runtime/core/strings.h"
#include "vm/classes/class.h"
#include "vm/classes/constant_pool.h"
#include "vm/host.h"
#include "vm/jvm.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"

#include <cstring>
#include <string>

namespace {

// The identifiers of a name node joined with sep; with dropLast the last one is left out.
std::string joinIdentifiers(const TreeNode* name, const ConstantPool* pool, const char* sep, bool dropLast) {
    // A first pass finds the last identifier by node address, so dropLast leaves out that one node
    // even when an earlier identifier has the same text. Identifiers game, race and Car joined
    // with "." give "game.race" with dropLast; a null name gives an empty string.
    std::string out;
    if (!name) return out;
    const TreeNode* last = nullptr;
    for (const TreeNode* id = name->firstChild(); id; id = id->nextSibling())
        if (id->kind() == JT_IDENTIFIER) last = id;
    for (const TreeNode* id = name->firstChild(); id; id = id->nextSibling()) {
        if (id->kind() != JT_IDENTIFIER || (dropLast && id == last)) continue;
        if (!out.empty()) out += sep;
        const char* t = pool ? pool->getUtf8(id->operand()) : nullptr;
        out += t ? t : "";
    }
    return out;
}

const char* lastIdentifier(const TreeNode* name, const ConstantPool* pool) {
    const TreeNode* last = nullptr;
    for (const TreeNode* id = name ? name->firstChild() : nullptr; id; id = id->nextSibling())
        if (id->kind() == JT_IDENTIFIER) last = id;
    return last && pool ? pool->getUtf8(last->operand()) : nullptr;
}

} // namespace

// Walks down one node per path part, then looks up the class: package "system", path "lang" and
// class "Object" select 'system.rpk' and go from the root to "lang" to "Object". A missing node
// gives 0 so that the caller can look elsewhere, but an unknown or unavailable pack is a fatal
// error.
std::uint32_t JVM::resolveName(const char* package, const char* path, const char* className) {
    if (!host_ || !package || !className) return 0;
    std::string file = package;
    for (char& ch : file)
        if (ch == '.') ch = '\\';
    file += ".rpk";
    int index = host_->registerPack(file.c_str());
    if (index == 0xFFFF) vmErrorf("JVM::resolveName: package \"%s\"unknown", file.c_str());
    if (!host_->packAvailable(index)) vmErrorf("JVM::resolveName: resource failure accessing %s", file.c_str());
    std::uint32_t node = host_->searchRoot();
    if (!node) return 0;
    std::string parts = path ? path : "";
    std::size_t start = 0;
    while (start < parts.size()) {
        std::size_t dot = parts.find('.', start);
        if (dot == std::string::npos) dot = parts.size();
        // Empty parts between dots are skipped. An empty path leaves node at the root, so the
        // class is looked up directly below it.
        if (dot > start) {
            node = host_->findChild(node, parts.substr(start, dot - start).c_str());
            if (!node) return 0;
        }
        start = dot + 1;
    }
    return host_->findChild(node, className);
}

std::uint32_t JVM::findInPackages(TreeNode* context, ConstantPool* pool, const char* name) {
    if (!name) return 0;
    std::string bare = name;
    // A descriptor loses its first character and its semicolon: "LCar;" has 5 characters, so 3
    // characters from index 1 give "Car". A name without a semicolon is used as it stands.
    if (!bare.empty() && bare.back() == ';') bare = bare.size() >= 2 ? bare.substr(1, bare.size() - 2) : std::string();
    // A class in "lang" wins over an imported one of the same name, and without a context this is
    // the only place searched.
    std::uint32_t id = resolveName("system", "lang", bare.c_str());
    if (!context || id) return id;
    for (TreeNode* imp = context->firstChild(); imp; imp = imp->nextSibling()) {
        TreeNode* pack = imp->findChild(JT_PACK_NAME);
        if (!pack) vmError("This is not implemented yet:)");
        TreeNode* package = imp->findChild(JT_PACKAGE_NAME);
        std::string path;
        // A JT_IMPORT names one class: its last identifier must equal the wanted name, case
        // included, and the identifiers before it form the path. For other kinds the whole package
        // name is the path. The first import that yields an id wins.
        if (imp->kind() == JT_IMPORT) {
            const char* last = lastIdentifier(package, pool);
            if (!last || std::strcmp(last, bare.c_str()) != 0) continue;
            path = joinIdentifiers(package, pool, ".", true);
        } else {
            path = joinIdentifiers(package, pool, ".", false);
        }
        id = resolveName(joinIdentifiers(pack, pool, ".", false).c_str(), path.c_str(), bare.c_str());
        if (id) return id;
    }
    return 0;
}

// Id 0 gives null, so callers can pass on the result of an id lookup without testing it first.
Class* JVM::loadClassResource(std::uint32_t id) {
    if (!id || !host_) return nullptr;
    return host_->loadClassResource(id);
}

// Loads from the resource that the constant already names, without searching the imports, and only
// when the registry lacks the class. Failure is fatal, so a caller gets no null for a class that
// is not found.
Class* JVM::getClass(ConstantPool* pool, int classConstant) {
    if (!pool || classConstant < 0) vmError("JVM::loadclass: invalid input");
    const char* descriptor = pool->getUtf8(pool->getClass(classConstant));
    if (!descriptor) vmError("JVM::loadclass: invalid input");
    if (descriptor[0] == '[') return getArrayClass(pool, nullptr, descriptor);
    if (Class* known = findClass(descriptor)) return known;
    if (Class* loaded = loadClassResource(pool->getResourceId(this, pool->getClassResource(classConstant)))) return loaded;
    char suffix[kMessageSize];
    positionSuffix(suffix, sizeof suffix, true);
    vmErrorf("JVM::getClass: class \"%s\" not found%s", descriptor, suffix);
}

Class* JVM::getClassByName(Class* fromClass, const char* descriptor, bool optional) {
    if (!descriptor) return nullptr;
    ConstantPool* pool = fromClass ? fromClass->pool : nullptr;
    if (descriptor[0] == '[') return getArrayClass(pool, fromClass, descriptor);
    if (Class* known = findClass(descriptor)) return known;
    if (pool) {
        // A class constant already in the pool carries its resource, so the imports need not be
        // searched again.
        int constant = pool->findClass(pool->findUtf8(descriptor));
        if (constant >= 0) {
            if (!optional) return getClass(pool, constant);
            return loadClassResource(pool->getResourceId(this, pool->getClassResource(constant)));
        }
    }
    std::uint32_t id = findInPackages(fromClass && fromClass->ccd ? fromClass->ccd->imports : nullptr, pool, descriptor);
    if (!id) {
        if (optional) return nullptr;
        char suffix[kMessageSize];
        positionSuffix(suffix, sizeof suffix, true);
        vmErrorf("Class \"%s\" cannot be found in the resource database!%s", descriptor, suffix);
    }
    if (!pool) {
        Class* loaded = loadClassResource(id);
        if (!loaded && !optional) {
            char suffix[kMessageSize];
            positionSuffix(suffix, sizeof suffix, true);
            vmErrorf("JVM::getClass: class \"%s\" not found%s", descriptor, suffix);
        }
        return loaded;
    }
    // The result is recorded in the asking class's pool, so a later request for this descriptor
    // that misses the registry takes the constant branch above.
    int text = pool->addUtf8(descriptor);
    int constant = pool->addClass(text, pool->addResourceForId(this, id));
    // getClass would stop with a fatal error when loading fails, so the optional case loads
    // directly and can return null.
    if (optional) return loadClassResource(pool->getResourceId(this, pool->getClassResource(constant)));
    return getClass(pool, constant);
}

// Identifiers a and b give 'a\b.rpk', the same form that resolveName builds from "a.b".
void JVM::packFileName(TreeNode* packageName, ConstantPool* pool, char* out, std::size_t size) const {
    std::string file = joinIdentifiers(packageName, pool, "\\", false) + ".rpk";
    strCopyN(out, file.c_str(), size);
}
