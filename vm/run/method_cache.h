// The VM's cache of calls by name: the method that a class selects for a method name and the
// types of the arguments (an object's own class, else the value's type). A call site keeps the few
// receiver classes it met last; when the receiver's class changes from call to call beyond those,
// the site asks here before it builds and interns a call descriptor for Class::findMethod.
//
// Direct-mapped: a new entry takes its slot from whatever was there. Classes are never freed before
// shutdown; the argument types are held (a reference in the type table); the method name is
// compared as a text, since callers from outside the VM may hand in a text of their own: the
// entry keeps an interned copy.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

class Class;
class StringBuffer;
struct MethodHandle;

class MethodCache {
public:
    static constexpr int kArgs = 4;

    MethodCache();
    MethodCache(const MethodCache&) = delete;
    MethodCache& operator=(const MethodCache&) = delete;
    ~MethodCache();

    // The method found before for these, or null. argc above kArgs is never cached.
    MethodHandle* find(Class* cls, const char* name, int argc, const char* const* types) const {
        if (!name || argc < 0 || argc > kArgs) return nullptr;
        const Entry& e = entries_[slotOf(cls, name, argc, types)];
        if (e.cls != cls || e.argc != argc) return nullptr;
        for (int i = 0; i < argc; ++i)
            if (e.types[i] != types[i]) return nullptr;
        if (e.name != name && std::strcmp(e.name, name) != 0) return nullptr;
        return e.handle;
    }
    // Keeps the method found (texts: the table the copy of the name is interned in).
    void remember(StringBuffer& texts, Class* cls, const char* name, int argc, const char* const* types, MethodHandle* handle);
    void clear();

private:
    struct Entry {
        Class* cls = nullptr;
        const char* name = nullptr; // interned
        MethodHandle* handle = nullptr;
        int argc = -1;
        const char* types[kArgs] = {};
    };
    static constexpr std::size_t kEntries = 2048;

    static std::size_t slotOf(Class* cls, const char* name, int argc, const char* const* types) {
        // The name by its first bytes and length class, so that equal texts share a slot.
        std::size_t h = reinterpret_cast<std::size_t>(cls) * 0x9E3779B97F4A7C15u;
        std::size_t n = 0;
        for (int i = 0; i < 8 && name[i]; ++i) n = n * 131 + static_cast<unsigned char>(name[i]);
        h ^= n + static_cast<std::size_t>(argc);
        for (int i = 0; i < argc; ++i) h = (h ^ reinterpret_cast<std::size_t>(types[i])) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 29;
        return (h * 0xC4CEB9FE1A85EC53u >> 40) & (kEntries - 1);
    }
    void release(Entry& e);

    std::unique_ptr<Entry[]> entries_;
};
