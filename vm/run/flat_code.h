// Flat code: the register form a method's syntax tree is translated to on its first call, so that
// the hot paths of script code run without walking nodes or making a value per operand.
//
// The translation follows the walk exactly: it plays the walk's operand stack at translation time,
// so every entry of that stack becomes an operand (a local, a temporary, a pointer to a variable
// or a constant) and every action of the walk that touches values becomes an instruction on
// operands. Variables stay variables: an entry that names a local or a field is read when the walk
// would read it (when its consumer runs), not when it is pushed. Numbers take the same inline fast
// paths as the walk; everything else goes through the same Operators routines, conversions, name
// lookups and error messages with the line of the node the walk would have entered last.
//
// A method whose tree has a construct the translation does not know, or a shape the walk would only
// fail on at run time, is not translated and stays with the walk. Flat frames and tree frames mix
// on one thread: calls and returns between them go through the thread's frames as the walk's own.
//
// Operands: one array of Datums per frame, held in place: [locals][temporaries][references]
// [constants]. An instruction reads and writes a local, a temporary or a constant where it lies.
// A reference slot stands for a variable elsewhere (a field, a static, an array element, or a
// slot a branch of 'c ? a : b' chose): its type is the VM's reference marker, which no value has,
// and its payload points at the frame's FlatRef that names the variable. Every fast path tests its
// operands' types anyway, so a reference never takes one; the general paths read and write the
// variable it names. Where nothing between the entry's making and its consumer can change the
// variable, the translation reads it at once into a temporary instead (ElementLoad, FieldLoad,
// LocalFieldLoad) or stores into it at once (ElementStore).
//
// The collector marks a flat frame's locals in use, its temporaries and the objects its references
// name. A frame kept for reuse holds what its last call left there; every collection clears the
// temporaries and references of the frames kept then, since what they held may be gone.
#pragma once

#include "vm/objects/value.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

class Class;
class FlatCode;
class Frame;
class JVM;
class Thread;
class TreeNode;
struct MethodEntry;
struct MethodHandle;
struct NativeEntry;

enum class FlatOp : std::uint16_t {
    // Binary operators in the order of their JT_OPERATOR codes 1-19: a = b op c, then, when x is
    // above 0, variable x - 1 = a as an assignment (code 0) stores it.
    Or,
    And,
    BitOr,
    BitXor,
    BitAnd,
    Ne,
    Eq,
    Ge,
    Le,
    Gt,
    Lt,
    Ushr,
    Shr,
    Shl,
    Sub,
    Add,
    Mod,
    Div,
    Mul,
    // Set by the optimiser: a comparison whose only use is the jump after it, to x when false
    // (a keeps the result where the general path needs one).
    UnlessNe,
    UnlessEq,
    UnlessGe,
    UnlessLe,
    UnlessGt,
    UnlessLt,
    // Set by the translator: an Add whose result is only the left side of the Add above it. When
    // its result is a String, a is left as the chain's text so far, held by the frame, and only
    // the chain's last Add makes the String.
    AddText,
    Complement, // a = ~b
    Not,        // a = !b
    Negate,     // a = -b
    Increment,  // variable a += 1
    Decrement,  // variable a -= 1
    Move,       // a = a plain copy of the value of b (the variable, when b is a reference)
    Assign,     // variable a = b by JT_ASSIGN code x
    ShiftAssign, // variable a <<=, >>=, >>>= b by code x
    Define,     // local a (the next slot) of type constant x, then = b as Assign does when b >= 0
    Drop,       // the newest local goes
    String,     // a = the String of literal x
    Resource,   // a = the resource id of pool constant x
    Truth,      // a = b brought to a truth value (booleanConversion)
    Jump,       // to x
    LoopBack,   // to x; the budget is checked here, counting a steps of the walk
    StepBack,   // set by the optimiser: Increment (b >= 0) or Decrement (c >= 0) of that variable,
                // then LoopBack
    JumpIf,     // to x when b is true
    JumpIfNot,  // to x when b is false
    CaseTest,   // a switch label: when value b == label c, flag a = 1, else to x
    Point,      // reference a = operand b (the variable b names, when it is a reference)
    Name,       // reference a = the variable name node x stands for
    LocalField, // reference a = field constant x of the object in local b
    Field,      // reference a = field constant x of this object, or a static
    Element,    // reference a = element c of the array in b (kind name x)
    FieldOf,    // reference a = field named text x of the object in b (b < 0: this object)
    Call,       // call site x
    New,        // a = a new object of the class named by text x
    NewArray,   // a = a new array of type text x and size b
    Cast,       // a = b converted to type text x
    InstanceOf, // a = b instanceof type text x
    Return,     // the method ends with b
    ReturnNone, // the constructor ends
    // Set last by the translator: Add to UnlessLt above with c an int constant (K) or a float
    // constant (KF) whose bits k holds, so that the inline path reads one operand.
    AddK,
    SubK,
    MulK,
    DivK,
    ModK,
    UnlessNeK,
    UnlessEqK,
    UnlessGeK,
    UnlessLeK,
    UnlessGtK,
    UnlessLtK,
    AddKF,
    SubKF,
    MulKF,
    UnlessNeKF,
    UnlessEqKF,
    UnlessGeKF,
    UnlessLeKF,
    UnlessGtKF,
    UnlessLtKF,
    // The int operators with an inline path for ints only, with an int constant c.
    BitOrK,
    BitXorK,
    BitAndK,
    UshrK,
    ShrK,
    ShlK,
    // Set by the translation where nothing between can change the variable: the variable's value
    // read at once into temporary a (Element, Field and LocalField otherwise), and for
    // ElementStore the value of operand a assigned to element c of the array in b.
    ElementLoad,
    FieldLoad,
    LocalFieldLoad,
    ElementStore,
    // Set by the optimiser: an ElementLoad whose element only the comparison after it reads,
    // and that comparison's jump, in one: UnlessNe to UnlessLt of element c of the array in b
    // (into temporary a) against operand k & 0xFFFF, to x when false; the kind name of the
    // element is text k >> 16.
    ElementUnlessNe,
    ElementUnlessEq,
    ElementUnlessGe,
    ElementUnlessLe,
    ElementUnlessGt,
    ElementUnlessLt,
    // Set by a call that found its site direct (below): Call x to the site's callee with no
    // lookup; anything it does not take goes back to Call.
    CallDirect,
    // CallDirect of a static method of one parameter, its argument operand in b.
    CallDirectStatic1,
    // Set last by the translator: a StepBack with an Increment whose target is an UnlessLtK
    // (StepBackLtK) or an UnlessLt (StepBackLt). Where that test holds for ints, the turn goes on past it at once;
    // anything else runs the test.
    StepBackLtK,
    StepBackLt,
    FallOff,    // the walk would run off the method's tree: the thread finishes (stays last)
};
inline constexpr std::size_t kFlatOps = static_cast<std::size_t>(FlatOp::FallOff) + 1;

// The line of an instruction that runs after a call returned and before the walk would enter
// another node: its messages name the line the call left (the last node entered, in the callee),
// which no tree line can be.
inline constexpr std::int32_t kLineOfCallee = INT32_MIN;

struct FlatCall;

// A jump's x is the distance to its target, counted from the jump.
struct FlatIns {
    FlatOp op;
    std::int32_t line;
    std::int32_t a;
    std::int32_t b;
    std::int32_t c;
    std::int32_t x;
    union {
        std::int32_t k = 0;
        // CallDirect and CallDirectStatic1: call site x.
        FlatCall* site;
    };
    // a, b and c as byte offsets into the frame's operands, for the loop's inline paths, and x:
    // a jump's distance in bytes from the instruction after it, else the offset of variable
    // x - 1 (where an operator's result goes).
    std::int32_t ao = 0;
    std::int32_t bo = 0;
    std::int32_t co = 0;
    std::int32_t xo = 0;
    // Sets the offsets from a, b, c and x (jump: whether x is a jump's distance).
    void placeOperands(bool jump) {
        ao = offsetOf(a);
        bo = offsetOf(b);
        co = offsetOf(c);
        xo = jump ? static_cast<std::int32_t>(static_cast<std::uint32_t>(x - 1) * static_cast<std::uint32_t>(sizeof(FlatIns))) : offsetOf(x - 1);
    }
    static std::int32_t offsetOf(std::int32_t operand) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(operand) * static_cast<std::uint32_t>(sizeof(Datum)));
    }
};

// One call site: how its target is found, its argument operands, where its result goes. What the
// inline call reads comes first, so that a call touches few cache lines of its site.
struct FlatCall {
    enum class Kind : std::uint8_t { Named, Method, Super, This, SuperConstructor, Constructor };
    // ObjectPath: a method reference after locals and fields that lead to the object called
    // (a.b.m(), f.m()); the path is followed at the call, as the walk does.
    enum class Shape : std::uint8_t { General, MethodRef, Identifier, LocalMethodRef, ObjectPath };
    static constexpr int kTypes = 4;
    // A method the site calls and what a call of it as flat code needs.
    struct Target {
        FlatCode* code = nullptr; // null when the method does not run flat
        const char* const* params = nullptr; // the parameter types, the method signature's
        TreeNode* tree = nullptr;
        bool isStatic = false;
        bool storable = false; // every parameter type a value can be stored in as it is
        // Arguments of the types below go to the parameters as they are: each has its
        // parameter's type, or both are references (the lookup found them convertible).
        bool plain = false;
        // The receiver's class and, for calls by name, the argument types it was found for.
        Class* cls = nullptr;
        const char* types[kTypes] = {};
        MethodHandle* handle = nullptr;
    };

    // The argument operands of a site with few, for CallDirect (firstArg's, copied).
    static constexpr int kInlineArgs = 4;
    std::int32_t inlineArgs[kInlineArgs] = {};
    // Their parameter types, the callee's.
    const char* inlineTypes[kInlineArgs] = {};
    Kind kind = Kind::Named;
    Shape shape = Shape::General;
    // Calls on an object: how many targets are kept, and which one goes next.
    std::uint8_t targetCount = 0;
    std::uint8_t nextTarget = 0;
    // The site found its callee before and can call it without a lookup (flat_run.cpp).
    bool quick = false;
    // Quick, and no argument type of a lookup can differ from the parameter types without the
    // argument check of the call finding it (numbers only): the call skips quickCallee's checks.
    bool direct = false;
    std::uint8_t pathLength = 0;
    std::int32_t firstArg = 0; // into FlatCode::args
    std::int32_t argc = 0;
    std::int32_t result = -1; // the operand the result goes to; -1 for none
    std::int32_t target = -1; // the operand of the object called (Method, Constructor)
    std::int32_t local = -1;  // LocalMethodRef: the local holding the object
    // The method called last (the sites whose receiver is the frame's own or none).
    Target callee;
    // Calls on an object (Method and Constructor sites, LocalMethodRef, ObjectPath): the receiver
    // classes (with the argument types, for calls by name) met last, so that a call whose receiver
    // changes class from call to call still finds its method here.
    static constexpr int kTargets = 8;
    Target targets[kTargets];
    // ObjectPath: the parts before the method: a local (its operand), then fields (their
    // constants, and the slots they resolved to once the general path has followed them).
    struct Step {
        std::int32_t local = -1;
        std::int32_t constant = -1;
        std::int32_t slot = -1;
    };
    static constexpr int kSteps = 3;
    Step path[kSteps];

    TreeNode* node = nullptr; // the call's name (Named) or the call node
    const char* name = nullptr;
    std::int32_t constant = -1; // MethodRef, LocalMethodRef: the method reference constant
    // What the site found last: by the class called and, for calls by name, the argument types.
    Class* cachedClass = nullptr;
    const char* cachedTypes[kTypes] = {};
    MethodHandle* cachedHandle = nullptr;
    bool cached = false;
    // The native entry of the native method called last.
    MethodHandle* nativeHandle = nullptr;
    const NativeEntry* native = nullptr;
    // The native was found for a receiver of this class (and, for a Method site, the argument
    // types cached): a call on such a receiver goes to it without the lookup.
    Class* nativeClass = nullptr;
    bool nativeQuick = false;

    // Whether the receiver is an object the site names (so its class can change between calls).
    bool onObject() const { return kind == Kind::Method || kind == Kind::Constructor || shape == Shape::LocalMethodRef || shape == Shape::ObjectPath; }
    // The operand of that object.
    std::int32_t objectOperand() const { return shape == Shape::LocalMethodRef && kind == Kind::Named ? local : target; }
};

class FlatCode {
public:
    FlatCode() = default;
    FlatCode(const FlatCode&) = delete;
    FlatCode& operator=(const FlatCode&) = delete;
    ~FlatCode();

    std::vector<FlatIns> code;
    std::vector<FlatCall> calls;
    std::vector<std::int32_t> args;
    std::vector<TreeNode*> nodes;
    std::vector<const char*> texts;
    std::vector<Datum> constants;
    // Descriptors the code names, held for as long as it lives.
    std::vector<TypeRef> types;
    // The texts of its String literals, interned in the text table with a reference of the code's,
    // and the String type.
    std::vector<const char*> literals;
    TypeRef stringType;
    Class* cls = nullptr;
    JVM* jvm = nullptr; // the VM that lists the code (JVM::addFlatCode), and the code's place there
    std::size_t listed = 0;
    int locals = 0;
    int temps = 0;
    int pointers = 0;
    int operands = 0;
    // The nodes of the method's tree: what a call counts against the budget.
    std::int32_t weight = 1;
    const char* methodName = nullptr;
    // Frames of this code that calls have released, ready for the next (the newest last): a
    // call takes one and a return gives it back with a count and a slot each. Each frame's
    // operands are kept beside it, so that a call reads both at once.
    struct SpareFrames {
        static constexpr int kMax = 64;
        Frame* frames[kMax];
        Datum* slots[kMax];
        int count = 0;
        bool empty() const { return count == 0; }
        bool full() const { return count == kMax; }
        Frame* take() { return frames[--count]; }
        // The operands of the frame take() gives next.
        Datum* topSlots() const { return slots[count - 1]; }
        void keep(Frame* f, Datum* operands) {
            frames[count] = f;
            slots[count++] = operands;
        }
    };
    SpareFrames spare;

    int tempBase() const { return locals; }
    int pointerBase() const { return locals + temps; }
    int constantBase() const { return locals + temps + pointers; }
    int slotCount() const { return operands; }
};

// The variable a reference slot names.
struct FlatRef {
    enum class Kind : std::uint8_t { Variable, Slot, Element };
    Kind kind = Kind::Variable;
    std::int32_t index = 0;       // Slot: the frame's slot; Element: the element
    Instance* object = nullptr;   // Element: the array
    NamedValue* variable = nullptr; // Variable: a field, a static, or an element of an unpacked array
};

// The flat code of a method (translated on the first ask); null when it stays with the walk.
FlatCode* flatCodeOf(JVM* jvm, Class* owner, MethodEntry* method, TreeNode* tree);
void deleteFlatCode(FlatCode* code);
// Clears what the frames a code keeps for reuse hold (a collection may have freed it).
void clearKeptFrames(FlatCode* code);

// Runs the thread's current flat frame until the thread stops (false) or its current frame is a
// tree frame (true: the walk goes on).
bool runFlat(Thread& thread, float deadline, bool limited);
