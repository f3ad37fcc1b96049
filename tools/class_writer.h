// ClassWriter: builds class-file bytes field by field, independently of the VM, so that tests can
// make classes in code, check what the VM reads and writes against bytes made elsewhere, and
// damage them on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One syntax-tree node with its children.
struct SyntaxTree {
    std::uint16_t kind = 0;
    std::int32_t operand = 0;
    std::vector<SyntaxTree> children;
    std::uint16_t line = 0;

    SyntaxTree() = default;
    SyntaxTree(std::uint16_t kind, std::int32_t operand = 0, std::vector<SyntaxTree> children = {}, std::uint16_t line = 0)
        : kind(kind), operand(operand), children(std::move(children)), line(line) {}
};

class ClassWriter {
public:
    // superDescriptor empty: no superclass (the root class, interfaces).
    explicit ClassWriter(const std::string& descriptor, const std::string& superDescriptor = "LObject;", bool isInterface = false);

    ClassWriter& implements(const std::string& descriptor);

    // Constants (find-or-add, like the VM's pool).
    int text(const std::string& s);
    int integer(std::int32_t v);
    int resource(const std::string& pack, int localNumber);
    int classConstant(const std::string& descriptor, int resourceConstant = -1);
    int nameType(const std::string& name, const std::string& type);
    int memberRef(const std::string& classDescriptor, const std::string& name, const std::string& type);
    // Gives the class constant of descriptor a resource constant {pack, localNumber}.
    ClassWriter& classResource(const std::string& descriptor, const std::string& pack, int localNumber);

    // Members; static when flags has 8.
    ClassWriter& field(const std::string& name, const std::string& type, std::uint32_t flags = 0, int initTree = -1);
    ClassWriter& method(const std::string& name, const std::string& descriptor, std::uint32_t flags = 0, int codeTree = -1, int localSlots = 0);
    // A method whose body is an empty block.
    ClassWriter& emptyMethod(const std::string& name, const std::string& descriptor, std::uint32_t flags = 0);
    ClassWriter& nativeMethod(const std::string& name, const std::string& descriptor, std::uint32_t flags = 0);
    int tree(const SyntaxTree& t);
    ClassWriter& imports(const SyntaxTree& t);

    // The class's chunks: "TUFA", "CONS", "FILD" and "MTHD" when not empty, "CLSS", "TREE".
    std::vector<std::uint8_t> bytes() const;

    // Node sizes and serialised trees.
    static void writeTree(std::vector<std::uint8_t>& out, const SyntaxTree& t);
    static void putU16(std::vector<std::uint8_t>& out, std::uint32_t v);
    static void putU32(std::vector<std::uint8_t>& out, std::uint32_t v);
    static void chunk(std::vector<std::uint8_t>& out, const char* tag, const std::vector<std::uint8_t>& payload);

private:
    struct Constant {
        std::int32_t kind;
        std::string text;
        std::int32_t a = 0, b = 0;
    };
    struct Field {
        std::uint32_t flags;
        int name, type, init;
    };
    struct Method {
        std::uint32_t flags;
        int name, descriptor, code, slots;
    };
    int add(const Constant& c);

    std::vector<Constant> pool_;
    std::vector<Field> staticFields_, instanceFields_;
    std::vector<Method> staticMethods_, instanceMethods_;
    std::vector<SyntaxTree> trees_;
    SyntaxTree imports_{2};
    int thisClass_, superClass_ = -1;
    bool isInterface_;
    std::vector<int> interfaces_;
};

// Concatenates class files (several classes in one file).
std::vector<std::uint8_t> joinClassFiles(const std::vector<std::vector<std::uint8_t>>& parts);
