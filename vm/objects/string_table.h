// StringBuffer: an interned text table. The VM has two: the type table (the descriptors that
// values carry) and the text table (method descriptors, native names and the contents of
// strings). An interned text is the pointer the table hands out; equal texts give the same
// pointer, so type tests and string equality are pointer comparisons.
//
// Each entry counts its references and remembers the String instance bound to it (at most one
// live String per text). An entry is one block: its bookkeeping sits in front of the text, so a
// holder of an interned pointer can add or drop a reference without hashing (TypeRef does).
//
// hashOf is the table's text hash as scripts and tools know it. It looks at the length and two
// characters only, so texts that differ elsewhere ("car1", "car2", ...) share it; slots are
// therefore chosen by a hash of every byte, and the slot array (1024 at first) doubles before seven
// slots in ten are taken, so a million strings still intern in constant time.
#pragma once

#include "runtime/core/cell_heap.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class Instance;

class StringBuffer {
public:
    static constexpr int kInitialBuckets = 1024;
    // Short texts take a cell of 32 bytes: the text's hash is worked out again when it goes.
    struct Entry {
        StringBuffer* owner;
        Instance* instance;
        std::int32_t refs;
        std::uint32_t length;
        char text[1];
    };

    StringBuffer();
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;
    ~StringBuffer();

    // The hash of a text of length n (characters as signed bytes).
    static std::int32_t hashOf(const char* text, std::size_t n);

    // Interns text (n bytes, which may hold no NUL) with one reference; returns the interned copy.
    const char* add(const char* text, std::size_t length);
    const char* intern(const char* text);
    // Releases one reference of an equal text; unknown texts are ignored.
    void remove(const char* text);
    Instance* findInstance(const char* text) const;
    void setInstance(const char* text, Instance* instance);

    // The same for a pointer this table handed out: no hashing, no search.
    // (Inline: every value's type is held this way.)
    static void retain(const char* interned) {
        if (interned) ++entryOf(interned)->refs;
    }
    static void release(const char* interned) {
        if (!interned) return;
        Entry* e = entryOf(interned);
        if (--e->refs <= 0) e->owner->erase(e);
    }
    static Instance* boundInstance(const char* interned) { return interned ? entryOf(interned)->instance : nullptr; }
    static void bindInstance(const char* interned, Instance* instance) {
        if (interned) entryOf(interned)->instance = instance;
    }
    static std::size_t lengthOf(const char* interned) { return interned ? entryOf(interned)->length : 0; }

    int entryCount() const { return entries_; }
    // From now on a text whose last reference goes stays in the table until the table dies:
    // for a VM that shuts down and lets go of a million texts one by one, which the table's
    // destructor then frees at once.
    void keepReleasedEntries() { keepReleased_ = true; }
    // References held on an equal text; 0 when absent.
    int referenceCount(const char* text) const;

private:
    // The entry of an interned pointer: the text is the entry's last member.
    static Entry* entryOf(const char* interned) { return reinterpret_cast<Entry*>(const_cast<char*>(interned) - offsetof(Entry, text)); }
    static std::uint32_t bucketHash(const char* text, std::size_t length);
    Entry* find(const char* text, std::size_t length, std::uint32_t key) const;
    void erase(Entry* entry);
    void rehash(std::size_t count);
    Entry* newEntry(std::size_t length);
    void freeEntry(Entry* entry);

    // Open addressing with linear probes over slots of a key (0 marks an empty slot) and the
    // entry side by side, twelve bytes: a probe finds the key and the entry in one cache line and
    // reads the entry itself only when its key matches. A removal closes its gap (erase), so every
    // slot is either empty or an entry's.
    struct [[gnu::packed, gnu::aligned(4)]] Slot {
        std::uint32_t key;
        Entry* entry;
    };
    Slot* slots_ = nullptr;
    std::size_t slotCount_ = 0;
    // The entries' cells are the table's own (the table is the main thread's), so that a table of
    // a million texts goes without visiting each; entries longer than a cell are counted apart.
    // Built with AddressSanitizer, every entry comes from the heap and goes back on its own.
    struct LongEntries;
    CellHeap cells_;
    std::unique_ptr<LongEntries> long_;
    int entries_ = 0;
    bool keepReleased_ = false;
};
