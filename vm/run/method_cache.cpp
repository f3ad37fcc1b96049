/*
 * Stores method handles in a fixed table by class, name and argument types; an entry landing in an
 * occupied slot replaces the old one.
 */
#include "vm/run/method_cache.h"

#include "vm/objects/string_table.h"

MethodCache::MethodCache() : entries_(new Entry[kEntries]) {}

MethodCache::~MethodCache() { clear(); }

void MethodCache::release(Entry& e) {
    for (int i = 0; i < e.argc; ++i) StringBuffer::release(e.types[i]);
    StringBuffer::release(e.name);
    e = Entry();
}

void MethodCache::remember(StringBuffer& texts, Class* cls, const char* name, int argc, const char* const* types, MethodHandle* handle) {
    if (!handle || !name || argc < 0 || argc > kArgs) return;
    Entry& e = entries_[slotOf(cls, name, argc, types)];
    // The new strings are retained before the old entry is released, since both may share one and
    // releasing first could free it.
    for (int i = 0; i < argc; ++i) StringBuffer::retain(types[i]);
    const char* copy = texts.intern(name);
    release(e);
    e.cls = cls;
    e.name = copy;
    e.argc = argc;
    e.handle = handle;
    for (int i = 0; i < argc; ++i) e.types[i] = types[i];
}

void MethodCache::clear() {
    for (std::size_t i = 0; i < kEntries; ++i) release(entries_[i]);
}
