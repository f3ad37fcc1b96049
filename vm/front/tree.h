// TreeNode: one node of a syntax tree, the executable form of script code. A node has a 16-bit
// kind, a 16-bit source line and, when the kind's high nibble is 0x1000 (integer), 0x2000 (float
// bits) or 0x4000 (index of a text constant), a 32-bit operand. Children are an ordered list.
//
// The serialised form (the "TREE" chunk of class files): u16 kind, u16 line, the u32 operand when
// the kind has one, the children the same way, then u16 0. Reading is iterative and refuses a
// tree deeper than kMaxTreeDepth, so no class file can exhaust the C stack here or later in the
// recursive copy and delete.
#pragma once

#include <cstdint>

class ByteReader;
class ByteWriter;

// Node kinds.
enum : std::int16_t {
    JT_COMPILATION_UNIT = 1,
    JT_IMPORTS = 2,
    JT_TYPE_DECLARATIONS = 3,
    JT_IMPORT = 5,
    JT_IMPORT_ON_DEMAND = 6,
    JT_NAME = 9,
    JT_FIELD_DECLARATION = 13,
    JT_STATIC_INITIALIZER = 16,
    JT_NULL = 20,
    JT_LOCAL_DECLARATION = 27,
    JT_BLOCK = 28,
    JT_ARGUMENTS = 32,
    JT_RETURN_VOID = 33,
    JT_NAMED_CALL = 34,
    JT_PARAMETERS = 35,
    JT_CONSTRUCTOR_CALL = 38,
    JT_EMPTY = 39,
    JT_THEN = 40,
    JT_EVAL = 41,
    JT_ELSE = 42,
    JT_LOOP = 43,
    JT_LOOP_BACK = 44,
    JT_BREAK = 45,
    JT_ARRAY_ACCESS = 47,
    JT_THIS_CONSTRUCTOR = 48,
    JT_SUPER_CONSTRUCTOR = 49,
    JT_CONTINUE_TARGET = 51,
    JT_CONTINUE = 52,
    JT_RETURN = 53,
    JT_METHOD_EXIT = 58,
    JT_CONSTRUCTOR_EXIT = 59,
    JT_PACK_NAME = 62,
    JT_PACKAGE_NAME = 63,
    JT_SWITCH = 66,
    JT_CASE = 67,
    JT_AND_THEN = 69,
    JT_OR_ELSE = 70,
    JT_MODIFIERS = 0x100B,
    JT_TYPE = 0x1011,
    JT_DIMENSIONS = 0x1012,
    JT_BOOLEAN_LITERAL = 0x1015,
    JT_INT_LITERAL = 0x1016,
    JT_CHAR_LITERAL = 0x1018,
    JT_RESOURCE_LITERAL = 0x101A,
    JT_ASSIGN = 0x101D,
    JT_OPERATOR = 0x101E,
    JT_ARRAY_DIMS = 0x102E,
    JT_TYPE_REF = 0x1036,
    JT_LOCAL_REF = 0x1037,
    JT_LOCAL_DEF = 0x1038,
    JT_DROP_LOCAL = 0x1039,
    JT_FIELD_REF = 0x103D,
    JT_CLASS_REF = 0x1041,
    JT_METHOD_REF = 0x1044,
    // Read only: earlier versions of our compiler wrote the compound shifts '<<=', '>>=' and '>>>='
    // as this kind (operand 6, 7 or 8, children [right side, left side]); the compiler now writes
    // JT_ASSIGN with those codes, and the walk runs both alike.
    JT_SHIFT_ASSIGN = 0x1050,
    JT_FLOAT_LITERAL = 0x2017,
    JT_CLASS = 0x4007,
    JT_INTERFACE = 0x4008,
    JT_IDENTIFIER = 0x400A,
    JT_METHOD = 0x400E,
    JT_CONSTRUCTOR = 0x400F,
    JT_VARIABLE = 0x4013,
    JT_STRING_LITERAL = 0x4019,
    JT_FIELDACCESS = 0x401F,
    JT_METHOD_NAME = 0x4024,
    JT_SUPER_METHOD_NAME = 0x4032,
    JT_INTERFACE_LIST = 0x4040,
};

inline constexpr int kMaxTreeDepth = 4096;

class TreeNode {
public:
    explicit TreeNode(std::int16_t kind, std::int32_t operand = 0, std::int16_t line = 0)
        : kind_(kind), line_(line), operand_(operand) {}
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;
    // Destroys the whole subtree and unlinks the node from its parent.
    virtual ~TreeNode();

    // The operand class of a kind: 0x1000, 0x2000, 0x4000, or 0 for none.
    static int operandClass(int kind) { return kind & 0xF000; }
    static bool hasOperand(int kind) {
        int c = operandClass(kind);
        return c == 0x1000 || c == 0x2000 || c == 0x4000;
    }

    std::int16_t kind() const { return kind_; }
    std::int16_t line() const { return line_; }
    std::int32_t operand() const { return operand_; }
    void setKind(std::int16_t kind) { kind_ = kind; }
    void setLine(std::int16_t line) { line_ = line; }
    void setOperand(std::int32_t operand) { operand_ = operand; }

    TreeNode* parent() const { return parent_; }
    TreeNode* firstChild() const { return first_; }
    TreeNode* lastChild() const { return last_; }
    TreeNode* nextSibling() const { return next_; }
    TreeNode* prevSibling() const { return prev_; }
    TreeNode* findChild(int kind) const;
    int childCount() const;
    bool hasChildren() const { return first_ != nullptr; }

    // Child operations take ownership; a node linked elsewhere is unlinked first.
    void append(TreeNode* child);
    void prepend(TreeNode* child);
    void insertAfter(TreeNode* sibling); // sibling goes right after this node, under its parent
    // Makes the list starting at firstOfList (and its following siblings) the children of this
    // childless node; fatal when this node already has children.
    void adopt(TreeNode* firstOfList);
    void detach();

    // A deep copy: kind, line, operand and every child.
    TreeNode* copy() const;

    // Serialised size in bytes; writes; reads into this (empty) node. ioRead returns false with
    // the reader failed for a truncated or too deep tree.
    std::uint32_t ioSize() const;
    void ioWrite(ByteWriter& out) const;
    bool ioRead(ByteReader& in);

private:
    std::int16_t kind_;
    std::int16_t line_;
    std::int32_t operand_;
    TreeNode* parent_ = nullptr;
    TreeNode* first_ = nullptr;
    TreeNode* last_ = nullptr;
    TreeNode* next_ = nullptr;
    TreeNode* prev_ = nullptr;
};
