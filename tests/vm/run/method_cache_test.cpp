// The VM's cache of calls by name: keys by class, name text and argument types; holds the types
// and a copy of the name, so that neither a caller's own text nor a released type can make it
// answer for something else.
#include "vm/classes/class.h"
#include "vm/run/method_cache.h"
#include "vm/objects/string_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MethodCache, FindsByClassNameTextAndTypes) {
    StringBuffer texts, types;
    MethodCache cache;
    MethodHandle handle;
    Class* a = reinterpret_cast<Class*>(&texts);
    Class* b = reinterpret_cast<Class*>(&types);
    const char* intType = types.intern("I");
    const char* catType = types.intern("LCat;");
    const char* args[] = {intType, catType};
    char name[16];
    std::strcpy(name, "meet");
    cache.remember(texts, a, name, 2, args, &handle);
    EXPECT_EQ(cache.find(a, "meet", 2, args), &handle) << "an equal text at another address";
    EXPECT_EQ(cache.find(b, "meet", 2, args), nullptr) << "another class";
    const char* swapped[] = {catType, intType};
    EXPECT_EQ(cache.find(a, "meet", 2, swapped), nullptr) << "other types";
    EXPECT_EQ(cache.find(a, "meet", 1, args), nullptr) << "another count";
    std::strcpy(name, "meat");
    EXPECT_EQ(cache.find(a, name, 2, args), nullptr) << "the caller's text changed under the same address";
    // The types and the name are held while cached, and let go on clear.
    EXPECT_EQ(types.referenceCount("LCat;"), 2);
    EXPECT_EQ(texts.referenceCount("meet"), 1);
    cache.clear();
    EXPECT_EQ(types.referenceCount("LCat;"), 1);
    EXPECT_EQ(texts.referenceCount("meet"), 0);
    EXPECT_EQ(cache.find(a, "meet", 2, args), nullptr);
    types.remove("I");
    types.remove("LCat;");
}

TEST(MethodCache, LongArgumentListsAreNotCached) {
    StringBuffer texts, types;
    MethodCache cache;
    MethodHandle handle;
    Class* a = reinterpret_cast<Class*>(&texts);
    const char* intType = types.intern("I");
    const char* args[] = {intType, intType, intType, intType, intType};
    cache.remember(texts, a, "f", 5, args, &handle);
    EXPECT_EQ(cache.find(a, "f", 5, args), nullptr);
    cache.remember(texts, a, "f", 4, args, &handle);
    EXPECT_EQ(cache.find(a, "f", 4, args), &handle);
    cache.clear();
    types.remove("I");
}

} // namespace
