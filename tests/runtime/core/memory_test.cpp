/*
 * Covers the runtime's allocation layer: the memAlloc family with signed sizes, the plain heap
 * calls, the HeapBlock holder, and the global operator new and delete. The early tests fix the
 * edge rules, such as null for a size of zero or less and a block that survives a refused resize.
 * The GlobalOperators tests then prove that the operators in use come from the same binary as
 * memAlloc and keep the guarantees of the C++ standard. A final test mixes both families on
 * several threads at once.
 */
#include "runtime/core/memory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Memory, NonPositiveRequestsGiveNull) {
    EXPECT_EQ(memAlloc(0), nullptr);
    EXPECT_EQ(memAlloc(-5), nullptr);
    EXPECT_EQ(memRealloc(nullptr, 0), nullptr);
    EXPECT_EQ(memRealloc(nullptr, -1), nullptr);
    memFree(nullptr);  // allowed
}

TEST(Memory, ReallocOfNullIsAFreshBlockAndResizingKeepsContents) {
    auto* p = static_cast<unsigned char*>(memRealloc(nullptr, 16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(i);
    // The block may move when it grows, so p must not be used after this call; only q is valid.
    auto* q = static_cast<unsigned char*>(memRealloc(p, 4096));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i);
    // Writing the last byte checks that the block really spans all 4096 bytes.
    q[4095] = 1;
    auto* r = static_cast<unsigned char*>(memRealloc(q, 8));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], i);
    // A request of 0 or fewer bytes fails and leaves the block to the caller.
    EXPECT_EQ(memRealloc(r, 0), nullptr);
    EXPECT_EQ(memRealloc(r, -3), nullptr);
    // r is still owned by the caller after both refused calls, so it can be read here and must be
    // freed below.
    EXPECT_EQ(r[7], 7);
    memFree(r);
}

TEST(Memory, ZeroAndMove) {
    char buf[16];
    // Fifteen letters and the NUL fill the 16 bytes exactly.
    std::memcpy(buf, "abcdefghijklmno", 16);
    memZero(buf + 2, 3);
    // memcmp is needed because a string compare would stop at the first zeroed byte. Bytes 2 to 4,
    // "cde", are now zero and "fgh" is untouched.
    EXPECT_EQ(std::memcmp(buf, "ab\0\0\0fgh", 8), 0);
    memZero(buf, 0);
    memZero(buf, -4);
    EXPECT_EQ(buf[0], 'a');
    std::memcpy(buf, "0123456789", 11);
    // "01234" lands on positions 2 to 6. A plain front-to-back byte copy would read bytes it had
    // just overwritten and give "0101010789".
    memMove(buf + 2, buf, 5);  // overlapping, forward
    EXPECT_STREQ(buf, "0101234789");
    std::memcpy(buf, "0123456789", 11);
    // "34567" moves to the front and the tail "56789" stays as it was.
    memMove(buf, buf + 3, 5);  // overlapping, backward
    EXPECT_STREQ(buf, "3456756789");
    memMove(buf, "zz", 0);
    memMove(buf, "zz", -1);
    EXPECT_EQ(buf[0], '3');
}

TEST(Memory, PlainHeapCalls) {
    void* p = heapAlloc(32);
    ASSERT_NE(p, nullptr);
    std::memset(p, 7, 32);
    p = heapRealloc(p, 64);
    ASSERT_NE(p, nullptr);
    // Byte 31 is the last one of the old size, so it shows that the whole old block was carried
    // over.
    EXPECT_EQ(static_cast<unsigned char*>(p)[31], 7);
    heapFree(p);
    heapFree(nullptr);
}

TEST(HeapBlock, ReleaseFreesAndClears) {
    HeapBlock block{memAlloc(24), 24};
    ASSERT_NE(block.data, nullptr);
    block.release();
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(block.size, 0u);
    block.release();  // empty: nothing to free
    // With no data there is nothing to free, yet release still resets the size from 5 to 0.
    HeapBlock sized{nullptr, 5};
    sized.release();
    EXPECT_EQ(sized.size, 0u);
}

// The test binary's operator new and delete are the ones of memory.cpp, linked into the same
// executable as memAlloc (not libstdc++'s nor the sanitizer's).
std::string objectOf(void* address) {
    // dladdr maps an address to the executable or shared library that contains it, and dli_fname
    // is the path of that object. It returns 0 when it finds none.
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "?";
    return info.dli_fname;
}

TEST(GlobalOperators, AreTheRuntimes) {
    std::string home = objectOf(reinterpret_cast<void*>(&memAlloc));
    // operator new and delete are overloaded, so the exact pointer type on the left is what picks
    // the overload whose address is taken.
    void* (*plain)(std::size_t) = &::operator new;
    void* (*array)(std::size_t) = &::operator new[];
    void* (*nothrow)(std::size_t, const std::nothrow_t&) noexcept = &::operator new;
    void (*del)(void*) noexcept = &::operator delete;
    void (*sized)(void*, std::size_t) noexcept = &::operator delete;
    void (*arrayDel)(void*) noexcept = &::operator delete[];
    EXPECT_EQ(objectOf(reinterpret_cast<void*>(plain)), home);
    EXPECT_EQ(objectOf(reinterpret_cast<void*>(array)), home);
    EXPECT_EQ(objectOf(reinterpret_cast<void*>(nothrow)), home);
    EXPECT_EQ(objectOf(reinterpret_cast<void*>(del)), home);
    EXPECT_EQ(objectOf(reinterpret_cast<void*>(sized)), home);
    EXPECT_EQ(objectOf(reinterpret_cast<void*>(arrayDel)), home);
}

TEST(GlobalOperators, ZeroBytesGiveUniqueBlocks) {
    // Unlike memAlloc(0), operator new must give a non-null pointer even for zero bytes. The
    // blocks are all held until the end, because a freed address could rightly be handed out
    // again.
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    void* c = ::operator new[](0);
    void* d = ::operator new(0, std::nothrow);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    ::operator delete(a);
    ::operator delete(b, std::size_t{0});
    ::operator delete[](c);
    ::operator delete(d, std::nothrow);
}

TEST(GlobalOperators, FailureThrowsOrGivesNull) {
    // Sizes beyond PTRDIFF_MAX fail before reaching the heap (the sanitizers would abort on them).
    // The sizes are read from volatiles so that the compiler does not reject the calls outright.
    volatile std::size_t tooLarge = static_cast<std::size_t>(PTRDIFF_MAX) + 1;
    // SIZE_MAX is the harshest size: rounding it up or adding a header would wrap around to a
    // small number and could appear to succeed.
    volatile std::size_t largest = SIZE_MAX;
    std::size_t impossible = tooLarge;
    EXPECT_THROW(static_cast<void>(::operator new(impossible)), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(::operator new[](impossible)), std::bad_alloc);
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](impossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(largest, std::nothrow), nullptr);
}

TEST(GlobalOperators, ObjectsAndArraysRoundTrip) {
    struct Wheel {
        double radius = 0.3;
        int index = 0;
    };
    auto* w = new Wheel;
    EXPECT_EQ(w->radius, 0.3);
    delete w;
    auto* ws = new Wheel[4];
    ws[3].index = 3;
    delete[] ws;
    auto* n = new (std::nothrow) Wheel[2];
    ASSERT_NE(n, nullptr);
    delete[] n;
    // Forty characters do not fit in the buffer inside a std::string, so each of the hundred
    // strings needs its own heap block.
    std::vector<std::string> names(100, std::string(40, 'x'));  // library containers use them too
    EXPECT_EQ(names[99].size(), 40u);
}

TEST(Memory, ServesSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 16 to 79, so the resize to 128 below always grows the block.
                auto* p = static_cast<char*>(memAlloc(16 + (i % 64)));
                ASSERT_NE(p, nullptr);
                // The thread's number marks the block; finding another value after the resize
                // would mean that two threads shared memory or that the contents were lost.
                p[0] = static_cast<char>(t);
                p = static_cast<char*>(memRealloc(p, 128));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p[0], static_cast<char>(t));
                memFree(p);
                // Sends a pair of calls through the global operators in between the memAlloc
                // calls, so both paths are under load together.
                delete new int(i);
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace
