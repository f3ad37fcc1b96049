// ConstantPool: the texts, numbers, resource references and symbolic member references of one
// class, addressed by index from 0. The syntax trees and member tables point into it.
//
// Texts keep every byte the class file gave them (a NUL inside a text ends it for the C-string
// view but the stored bytes and length stay), so a pool read and written again gives the same
// bytes. Reference entries resolve lazily to a slot; the slot is never stored in files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteReader;
class ByteWriter;
class JVM;
class TreeNode;

enum : std::int32_t {
    CPN_UTF8 = 0,
    CPN_INTEGER = 1,
    CPN_FLOAT = 2,
    CPN_RESOURCE = 3,
    CPN_CLASS = 4,
    CPN_FIELDREF = 5,
    CPN_NAMETYPE = 7,
};

struct ConstantEntry {
    std::int32_t kind = CPN_UTF8;
    // CPN_UTF8: the text (NUL-terminated copy of all its bytes) and its byte length.
    char* text = nullptr;
    std::uint32_t length = 0;
    // CPN_INTEGER, CPN_FLOAT: the 32 bits. CPN_RESOURCE: a = package text, b = local number.
    // CPN_CLASS: a = descriptor text, b = resource constant. CPN_FIELDREF: a = class constant,
    // b = name-type, slot = resolved slot. CPN_NAMETYPE: a = name text, b = type text.
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t slot = -1;

    // The payload size in a file (without the kind word).
    std::uint32_t ioSize() const;
};

class ConstantPool {
public:
    ConstantPool() = default;
    ConstantPool(const ConstantPool&) = delete;
    ConstantPool& operator=(const ConstantPool&) = delete;
    ~ConstantPool();

    int count() const { return static_cast<int>(entries_.size()); }
    int kindOf(int index) const { return valid(index) ? entries_[static_cast<std::size_t>(index)].kind : -1; }
    bool valid(int index) const { return index >= 0 && index < count(); }
    const ConstantEntry* entry(int index) const { return valid(index) ? &entries_[static_cast<std::size_t>(index)] : nullptr; }

    // Find-or-add: the last equal entry of the same kind, or a new one.
    int addUtf8(const char* text, std::size_t length);
    int addUtf8(const char* text);
    int addInteger(std::int32_t value);
    int addFloat(float value);
    int addResource(int packageText, int localNumber);
    int addResourceForId(JVM* jvm, std::uint32_t id);
    int addClass(int descriptorText, int resourceConstant);
    int addNameType(int nameText, int typeText);
    int addFieldRef(int classConstant, int nameType);

    int findUtf8(const char* text) const;
    int findResource(int packageText, int localNumber) const;
    int findClass(int descriptorText) const;

    const char* getUtf8(int index) const;
    std::int32_t getInteger(int index) const;
    int getClass(int index) const;
    int getClassResource(int index) const;
    int getNameType_Name(int index) const;
    int getNameType_Type(int index) const;
    int getFieldRef_Index(int index) const;
    int getFieldRef_Class(int index) const;
    int getFieldRef_NameType(int index) const;
    void resolveFieldRef(JVM* jvm, int index);
    // The descriptor text of a class constant, null when index is not one.
    const char* classDescriptor(int index) const;

    std::uint32_t getResourceId(JVM* jvm, int index) const;
    void importTree(JVM* jvm, TreeNode* tree, const ConstantPool& source);

    std::uint32_t ioSize() const;
    void ioWrite(ByteWriter& out) const;
    // Reads a CONS payload into this empty pool. False for a truncated payload or bad indexes
    // between entries (the reader says which); an unknown kind is a fatal script error.
    bool ioRead(ByteReader& in);
    // Every index between entries points at an entry of the right kind.
    bool checkLinks() const;

private:
    int append(const ConstantEntry& e);

    std::vector<ConstantEntry> entries_;
};
