// The translation of a method's tree to flat code. It visits the nodes in the order the walk enters
// them and keeps the walk's operand stack as a stack of operands, so that each instruction does
// what one action of the walk does to the values. Where the walk's stack depends on the path taken
// (junk left by one branch only, a loop that piles values up), or the walk would fail on the tree's
// shape, the method is not translated.
#include "vm/run/flat_code.h"

#include "vm/classes/class.h"
#include "vm/classes/constant_pool.h"
#include "vm/run/interpreter_walk.h"
#include "vm/jvm.h"
#include "vm/classes/signature.h"
#include "vm/front/tree.h"

#include <cstring>

namespace {

// Operands while translating: a tag in the high bits, resolved to the table index at the end.
constexpr std::int32_t kTemp = 1 << 20;
constexpr std::int32_t kPointer = 2 << 20;
constexpr std::int32_t kConstant = 3 << 20;
constexpr std::int32_t kIndexMask = (1 << 20) - 1;
constexpr int kMaxOperands = 1 << 16;

struct Refused {};

struct Entry {
    std::int32_t operand = -1;
    bool variable = false;
    bool count = false; // the argument count an JT_ARGUMENTS left
    std::int32_t countValue = 0;
    // A reference made by an Element, Field or LocalField: that instruction's index. Not part of
    // the entry's identity (paths that meet at a label compare the rest).
    std::int32_t made = -1;
    bool operator==(const Entry& e) const { return operand == e.operand && variable == e.variable && count == e.count && countValue == e.countValue; }
};

struct Label {
    std::int32_t position = -1;
    std::vector<std::size_t> jumps;
    bool reached = false;
    std::vector<Entry> stack;
    int locals = 0;
};

class Translator {
public:
    Translator(JVM* vm, Class* cls, MethodEntry* method) : vm_(vm), cls_(cls), pool_(cls->pool), method_(method) {}

    FlatCode* translate(TreeNode* tree) {
        code_ = std::make_unique<FlatCode>();
        code_->cls = cls_;
        code_->methodName = cls_->ccd->text(method_->name);
        // The frame's locals as a call leaves them: "this", then the parameters.
        Signature* signature = method_->signature;
        if (!signature) return nullptr;
        locals_ = signature->argCount() + (method_->isStatic() ? 0 : 1);
        maxLocals_ = locals_;
        code_->weight = nodesIn(tree);
        try {
            node(tree);
            if (reachable_) emit(FlatOp::FallOff);
        } catch (const Refused&) {
            return nullptr;
        }
        return finish();
    }

private:
    [[noreturn]] static void refuse() { throw Refused{}; }

    // --- the stack --------------------------------------------------------------------------
    int depth() const { return static_cast<int>(stack_.size()); }
    void push(Entry e) {
        stack_.push_back(e);
        if (depth() > maxDepth_) maxDepth_ = depth();
    }
    void pushValue(std::int32_t operand) { push(Entry{operand, false, false, 0}); }
    Entry pop() {
        if (stack_.empty()) refuse();
        Entry e = stack_.back();
        stack_.pop_back();
        return e;
    }
    Entry popVariable() {
        Entry e = pop();
        if (!e.variable) refuse();
        return e;
    }
    // The temporary and the pointer of a stack depth; the one above the top serves as scratch.
    std::int32_t temp(int d) {
        if (d + 1 > maxDepth_) maxDepth_ = d + 1;
        return kTemp | d;
    }
    std::int32_t pointer(int d) {
        if (d + 1 > maxDepth_) maxDepth_ = d + 1;
        return kPointer | d;
    }
    std::int32_t local(int slot) {
        if (slot < 0 || slot >= locals_) refuse();
        return slot;
    }

    std::int32_t constant(const char* type, std::uint64_t raw) {
        for (std::size_t i = 0; i < code_->constants.size(); ++i) {
            const Datum& c = code_->constants[i];
            if (c.type.get() == type && c.raw() == raw) return kConstant | static_cast<std::int32_t>(i);
        }
        code_->constants.emplace_back(TypeRef(type), raw);
        return kConstant | static_cast<std::int32_t>(code_->constants.size() - 1);
    }
    std::int32_t intConstant(std::int32_t v) { return constant(vm_->typeInt(), Value::rawOf(v)); }
    std::int32_t text(const char* t) {
        code_->texts.push_back(t);
        return static_cast<std::int32_t>(code_->texts.size() - 1);
    }
    std::int32_t poolText(int index) {
        const char* t = pool_->getUtf8(index);
        if (!t) refuse();
        return text(t);
    }
    std::int32_t type(const char* descriptor) {
        TypeRef t;
        if (descriptor[0] == 'I' && !descriptor[1]) t = TypeRef(vm_->typeInt());
        else if (descriptor[0] == 'F' && !descriptor[1]) t = TypeRef(vm_->typeFloat());
        else t.set(vm_, descriptor);
        code_->types.push_back(t);
        return static_cast<std::int32_t>(code_->types.size() - 1);
    }
    std::int32_t treeNode(TreeNode* n) {
        code_->nodes.push_back(n);
        return static_cast<std::int32_t>(code_->nodes.size() - 1);
    }

    std::size_t emit(FlatOp op, std::int32_t a = -1, std::int32_t b = -1, std::int32_t c = -1, std::int32_t x = 0) {
        code_->code.push_back(FlatIns{op, line_, a, b, c, x, {0}, 0, 0, 0, 0});
        if (!pure(op)) barrier_ = static_cast<std::int32_t>(code_->code.size());
        return code_->code.size() - 1;
    }

    // --- reading variables ---------------------------------------------------------------------
    // Instructions that neither change a variable nor run script code (through a String made, a
    // class linked or a call): a variable read before them reads what it would read after.
    static bool pure(FlatOp op) {
        switch (op) {
        case FlatOp::Or: case FlatOp::And: case FlatOp::BitOr: case FlatOp::BitXor: case FlatOp::BitAnd:
        case FlatOp::Ne: case FlatOp::Eq: case FlatOp::Ge: case FlatOp::Le: case FlatOp::Gt: case FlatOp::Lt:
        case FlatOp::Ushr: case FlatOp::Shr: case FlatOp::Shl: case FlatOp::Mod: case FlatOp::Div: case FlatOp::Mul:
        case FlatOp::Complement: case FlatOp::Not: case FlatOp::Negate:
        case FlatOp::Move: case FlatOp::Truth: case FlatOp::Point: case FlatOp::Drop:
        case FlatOp::Jump: case FlatOp::JumpIf: case FlatOp::JumpIfNot:
        case FlatOp::Element: case FlatOp::ElementLoad:
            return true;
        default:
            return false;
        }
    }
    static bool isReference(std::int32_t operand) { return operand >= 0 && (operand & ~kIndexMask) == kPointer; }

    // The operand that holds the value of an entry its consumer takes now: a local, temporary or
    // constant as it is (the consumer reads it when it runs), and a reference read into the
    // temporary of its depth. When nothing since its Element, Field or LocalField can have changed
    // the variable, that instruction reads it itself (taken: the entry is used up).
    std::int32_t value(const Entry& e, bool taken = true) {
        if (!isReference(e.operand)) return e.operand;
        std::int32_t t = temp(e.operand & kIndexMask);
        if (taken && e.made >= 0 && barrier_ <= e.made + 1) {
            FlatIns& maker = code_->code[static_cast<std::size_t>(e.made)];
            FlatOp loads = maker.op == FlatOp::Element ? FlatOp::ElementLoad : maker.op == FlatOp::Field ? FlatOp::FieldLoad : FlatOp::LocalFieldLoad;
            if (maker.a == e.operand && (maker.op == FlatOp::Element || maker.op == FlatOp::Field || maker.op == FlatOp::LocalField)) {
                maker.op = loads;
                maker.a = t;
                return t;
            }
        }
        emit(FlatOp::Move, t, e.operand);
        return t;
    }
    // A copy of the entry's value now, in the temporary of depth d: what the walk makes of a
    // variable it takes off the stack.
    std::int32_t copyOf(const Entry& e, int d, bool taken = true) {
        if (isReference(e.operand)) return value(e, taken);
        std::int32_t t = temp(d);
        emit(FlatOp::Move, t, e.operand);
        return t;
    }
    // A reference entry made by the instruction just emitted.
    Entry madeRef(std::int32_t operand) {
        return Entry{operand, true, false, 0, static_cast<std::int32_t>(code_->code.size() - 1)};
    }

    // --- labels: the stack must be the same on every path that reaches one ----------------------
    void reach(Label& l) {
        if (!reachable_) return;
        if (!l.reached) {
            l.reached = true;
            l.stack = stack_;
            l.locals = locals_;
        } else if (l.stack != stack_ || l.locals != locals_) {
            refuse();
        }
    }
    void jump(Label& l, FlatOp op, std::int32_t condition = -1) {
        reach(l);
        // Every jump back checks the budget, as every step of the walk does: a class file's tree
        // can jump back other than through its loop's end (a continue after the continue target).
        if (l.position >= 0 && op == FlatOp::Jump) op = FlatOp::LoopBack;
        std::size_t at = emit(op, op == FlatOp::LoopBack ? 1 : -1, condition);
        if (l.position >= 0) code_->code[at].x = l.position;
        else l.jumps.push_back(at);
        if (op == FlatOp::Jump || op == FlatOp::LoopBack) reachable_ = false;
    }
    void bind(Label& l) {
        reach(l);
        // Paths meet here: what was read before may not be what a path through here reads.
        barrier_ = static_cast<std::int32_t>(code_->code.size());
        l.position = static_cast<std::int32_t>(code_->code.size());
        for (std::size_t at : l.jumps) code_->code[at].x = l.position;
        l.jumps.clear();
        if (l.reached) {
            stack_ = l.stack;
            locals_ = l.locals;
            reachable_ = true;
        }
    }

    // --- nodes -------------------------------------------------------------------------------
    void children(TreeNode* n) {
        for (TreeNode* k = n->firstChild(); k; k = k->nextSibling()) node(k);
    }

    // The walk's cleanup after an operator: its value goes where its parent drops it.
    void cleanup(TreeNode* n) {
        TreeNode* p = n->parent();
        if (!p) return;
        switch (p->kind()) {
        case JT_BLOCK:
        case JT_THEN:
        case JT_ELSE:
            pop();
            return;
        case JT_LOOP:
            if (!isLoopCondition(n)) pop();
            return;
        default:
            if (!keepsValues(p->kind())) refuse();
        }
    }

    // The walk is iterative and takes trees of any depth; the translation recurses, so it leaves
    // very deep trees to the walk.
    static constexpr int kMaxDepth = 512;

    void node(TreeNode* n) {
        struct Deeper {
            int& depth;
            explicit Deeper(int& d) : depth(d) {
                if (++depth > kMaxDepth) refuse();
            }
            ~Deeper() { --depth; }
        } deeper(nesting_);
        line_ = n->line();
        switch (n->kind()) {
        case JT_BLOCK:
        case JT_EVAL:
        case JT_LOCAL_DECLARATION:
        case JT_ARRAY_ACCESS:
            children(n);
            return;
        case JT_ARGUMENTS:
            children(n);
            push(Entry{intConstant(n->childCount()), false, true, n->childCount()});
            return;
        case JT_RETURN: {
            children(n);
            Entry e = pop();
            if (e.variable || isReference(e.operand)) e = Entry{copyOf(e, depth()), false, false, 0};
            push(Entry{e.operand, false, false, 0});
            return;
        }
        case JT_RETURN_VOID:
            pushValue(intConstant(0));
            return;
        case JT_METHOD_EXIT: {
            Entry e = pop();
            emit(FlatOp::Return, -1, value(e));
            reachable_ = false;
            return;
        }
        case JT_CONSTRUCTOR_EXIT:
            pop();
            emit(FlatOp::ReturnNone);
            reachable_ = false;
            return;
        case JT_ASSIGN:
        case JT_SHIFT_ASSIGN:
            children(n);
            assignment(n);
            return;
        case JT_LOCAL_DEF:
            defineLocal(n);
            return;
        case JT_DROP_LOCAL: {
            if (locals_ == 0) refuse();
            --locals_;
            // An entry naming the local would name a variable that is gone.
            for (const Entry& e : stack_)
                if (e.operand == locals_) refuse();
            emit(FlatOp::Drop);
            return;
        }
        case JT_NAME:
            name(n);
            return;
        case JT_LOCAL_REF:
        case JT_FIELD_REF:
            bareReference(n);
            return;
        case JT_FIELDACCESS:
            children(n);
            fieldAccess(n);
            return;
        case JT_OPERATOR:
            op(n);
            return;
        case JT_THEN:
            then(n);
            return;
        case JT_LOOP:
            loop(n);
            return;
        case JT_LOOP_BACK: {
            Loop* l = innermostLoop();
            std::size_t at = code_->code.size();
            jump(*l->start, FlatOp::LoopBack);
            code_->code[at].a = l->weight;
            return;
        }
        case JT_BREAK: {
            // Out of the innermost loop or switch; a switch's flag and value go with it.
            if (loops_.empty()) refuse();
            std::vector<Entry> kept = stack_;
            if (loops_.back().isSwitch) popSwitch();
            jump(*loops_.back().end, FlatOp::Jump);
            stack_ = kept;
            return;
        }
        case JT_CONTINUE: {
            // To the innermost loop's next turn, leaving every switch on the way.
            std::vector<Entry> kept = stack_;
            Loop* l = nullptr;
            for (auto it = loops_.rbegin(); it != loops_.rend() && !l; ++it) {
                if (it->isSwitch) popSwitch();
                else l = &*it;
            }
            if (!l) refuse();
            jump(l->hasTarget ? *l->next : *l->start, FlatOp::Jump);
            stack_ = kept;
            return;
        }
        case JT_SWITCH:
            switchStatement(n);
            return;
        case JT_NAMED_CALL:
        case JT_METHOD_NAME:
        case JT_SUPER_METHOD_NAME:
        case JT_THIS_CONSTRUCTOR:
        case JT_SUPER_CONSTRUCTOR:
        case JT_CONSTRUCTOR_CALL:
            call(n);
            return;
        case JT_ELSE:
        case JT_AND_THEN:
        case JT_OR_ELSE:
        case JT_CASE:
            // Only where the translation places them itself (the conditions' own).
            refuse();
        default:
            // Types, references, literals, parameters, JT_EMPTY, JT_CONTINUE_TARGET and the
            // declaration kinds do nothing by themselves.
            return;
        }
    }

    void assignment(TreeNode* n) {
        Entry variable = popVariable();
        std::int32_t v = value(pop());
        TreeNode* p = n->parent();
        bool keep;
        if (!p) {
            keep = true;
        } else {
            switch (p->kind()) {
            case JT_BLOCK:
            case JT_THEN:
            case JT_ELSE:
                keep = false;
                break;
            case JT_LOOP:
                keep = isLoopCondition(n);
                break;
            case JT_EVAL:
            case JT_OPERATOR:
                keep = true;
                break;
            default:
                refuse();
            }
        }
        // '=' on an element just found: the element is found and stored in one.
        FlatOp op = n->kind() == JT_SHIFT_ASSIGN ? FlatOp::ShiftAssign : FlatOp::Assign;
        std::vector<FlatIns>& code = code_->code;
        if (op == FlatOp::Assign && n->operand() == 0 && !keep && variable.made >= 0 && static_cast<std::size_t>(variable.made) + 1 == code.size() &&
            code.back().op == FlatOp::Element && code.back().a == variable.operand) {
            code.back().op = FlatOp::ElementStore;
            code.back().a = v;
            barrier_ = static_cast<std::int32_t>(code.size());
            return;
        }
        emit(op, variable.operand, v, -1, n->operand());
        if (keep) pushValue(copyOf(variable, depth(), false));
    }

    void defineLocal(TreeNode* n) {
        TreeNode* declaration = n->parent();
        TreeNode* typeNode = declaration ? declaration->lastChild() : nullptr;
        if (typeNode && typeNode->kind() != JT_TYPE_REF) typeNode = declaration->findChild(JT_TYPE_REF);
        if (!typeNode || n->operand() != locals_) refuse();
        const char* descriptor = pool_->getUtf8(typeNode->operand());
        if (!descriptor) refuse();
        std::int32_t slot = locals_;
        emit(FlatOp::Define, slot, -1, -1, type(descriptor));
        ++locals_;
        if (locals_ > maxLocals_) maxLocals_ = locals_;
        if (!n->firstChild()) return;
        push(Entry{slot, true, false, 0});
        children(n);
        std::int32_t v = value(pop());
        Entry variable = popVariable();
        emit(FlatOp::Assign, variable.operand, v, -1, 0);
    }

    // The variable a name stands for: a local, or a reference dst made to it.
    Entry variableOf(TreeNode* n, std::int32_t dst) {
        TreeNode* first = n->firstChild();
        TreeNode* second = first ? first->nextSibling() : nullptr;
        if (first && first->kind() == JT_LOCAL_REF && !second) return Entry{local(first->operand()), true, false, 0};
        if (first && first->kind() == JT_LOCAL_REF && second && second->kind() == JT_FIELD_REF && !second->nextSibling()) {
            emit(FlatOp::LocalField, dst, local(first->operand()), -1, second->operand());
            return madeRef(dst);
        }
        if (first && first->kind() == JT_FIELD_REF && !second) {
            emit(FlatOp::Field, dst, -1, -1, first->operand());
            return madeRef(dst);
        }
        emit(FlatOp::Name, dst, -1, -1, treeNode(n));
        return Entry{dst, true, false, 0};
    }

    // Under a JT_ARRAY_ACCESS: the element of the array the variable holds, at the index on top.
    void pushElement(const Entry& array, int d, const char* kindName) {
        std::int32_t a = value(array);
        std::int32_t index = value(pop());
        std::int32_t element = pointer(d - 1);
        emit(FlatOp::Element, element, a, index, text(kindName));
        push(madeRef(element));
    }

    void name(TreeNode* n) {
        TreeNode* p = n->parent();
        bool inArray = p && p->kind() == JT_ARRAY_ACCESS;
        int d = depth();
        Entry v = variableOf(n, pointer(d));
        if (inArray) pushElement(v, d, "JT_NAME");
        else push(v);
    }

    void bareReference(TreeNode* n) {
        TreeNode* p = n->parent();
        bool inArray = p && p->kind() == JT_ARRAY_ACCESS;
        int d = depth();
        Entry v;
        if (n->kind() == JT_LOCAL_REF) {
            v = Entry{local(n->operand()), true, false, 0};
        } else {
            emit(FlatOp::Field, pointer(d), -1, -1, n->operand());
            v = madeRef(pointer(d));
        }
        if (inArray) pushElement(v, d, n->kind() == JT_LOCAL_REF ? "JT_LOCAL_REF" : "JT_FIELD_REF");
        else push(v);
    }

    void fieldAccess(TreeNode* n) {
        std::int32_t holder = -1;
        int d = depth();
        if (n->firstChild()) {
            holder = value(pop());
            --d;
        }
        std::int32_t field = pointer(d);
        emit(FlatOp::FieldOf, field, holder, -1, poolText(n->operand()));
        TreeNode* p = n->parent();
        if (p && p->kind() == JT_ARRAY_ACCESS) pushElement(Entry{field, true, false, 0}, d, "JT_FIELDACCESS");
        else push(Entry{field, true, false, 0});
    }

    void then(TreeNode* n) {
        std::int32_t condition = value(pop());
        Label otherwise, end;
        jump(otherwise, FlatOp::JumpIfNot, condition);
        TreeNode* els = n->findChild(JT_ELSE);
        for (TreeNode* k = n->firstChild(); k && k != els; k = k->nextSibling()) node(k);
        if (!els) {
            bind(otherwise);
            return;
        }
        line_ = els->line();
        jump(end, FlatOp::Jump);
        bind(otherwise);
        for (TreeNode* k = els->nextSibling(); k; k = k->nextSibling()) node(k);
        bind(end);
    }

    // A loop, or a switch (isSwitch: only its end is used, by a break).
    struct Loop {
        Label* start;
        Label* end;
        Label* next;
        bool hasTarget;
        std::int32_t weight; // the nodes the walk enters in a turn, about
        bool isSwitch = false;
    };

    Loop* innermostLoop() {
        for (auto it = loops_.rbegin(); it != loops_.rend(); ++it)
            if (!it->isSwitch) return &*it;
        refuse();
    }

    // The flag and the value a switch keeps on the stack.
    void popSwitch() {
        pop();
        pop();
    }

    // 'switch': a flag (0 until a label matches) and the switch value stay on the stack while the
    // labels are tested in turn; a label that matches sets the flag, and the statements from there
    // on run, passing over later labels, until a break. A label without a value (default) lets the
    // statements after it run when it is reached.
    void switchStatement(TreeNode* n) {
        int d = depth();
        std::int32_t flag = temp(d);
        emit(FlatOp::Move, flag, intConstant(0));
        pushValue(flag);
        Label end;
        loops_.push_back(Loop{nullptr, &end, nullptr, false, 0, true});
        for (TreeNode* k = n->firstChild(); k; k = k->nextSibling()) {
            line_ = k->line();
            if (k->kind() != JT_EVAL) refuse();
            cases(k, flag, d + 1);
        }
        loops_.pop_back();
        // The switch's end: its flag and value go.
        popSwitch();
        bind(end);
    }

    void cases(TreeNode* eval, std::int32_t flag, int valueDepth) {
        std::vector<TreeNode*> labels;
        for (TreeNode* k = eval->firstChild(); k; k = k->nextSibling())
            if (k->kind() == JT_CASE) labels.push_back(k);
        std::vector<Label> entries(labels.size() + 1); // the last: past the final label
        std::size_t next = 0;
        for (TreeNode* k = eval->firstChild(); k; k = k->nextSibling()) {
            if (k->kind() != JT_CASE) {
                node(k);
                continue;
            }
            line_ = k->line();
            bind(entries[next]);
            Label& mismatch = entries[next + 1];
            ++next;
            if (depth() != valueDepth + 1) refuse();
            // The value is kept as a value of its own: a local it names may be dropped (before a
            // 'continue') while the switch still holds it.
            Entry& held = stack_.back();
            if (held.variable || isReference(held.operand)) held = Entry{copyOf(held, valueDepth), false, false, 0};
            if (!k->firstChild()) continue;
            Label matched;
            jump(matched, FlatOp::JumpIf, flag);
            for (TreeNode* c = k->firstChild(); c; c = c->nextSibling()) node(c);
            std::int32_t label = value(pop());
            // The test reads the flag and the value below the label, as the walk does; nodes of a
            // class file's label can have taken them.
            if (depth() != valueDepth + 1) refuse();
            std::size_t at = code_->code.size();
            reach(mismatch);
            emit(FlatOp::CaseTest, flag, value(stack_.back(), false), label);
            mismatch.jumps.push_back(at);
            bind(matched);
        }
        bind(entries[labels.size()]);
    }

    static std::int32_t nodesIn(const TreeNode* n) {
        std::int32_t count = 1;
        for (const TreeNode* k = n->firstChild(); k; k = k->nextSibling()) count += nodesIn(k);
        return count;
    }

    void loop(TreeNode* n) {
        Label start, end, next;
        TreeNode* target = n->findChild(JT_CONTINUE_TARGET);
        loops_.push_back(Loop{&start, &end, &next, target != nullptr, nodesIn(n)});
        bind(start);
        for (TreeNode* k = n->firstChild(); k; k = k->nextSibling()) {
            if (k == target) bind(next);
            node(k);
        }
        loops_.pop_back();
        bind(end);
    }

    // A condition's truth into a temporary, for the '&&' and '||' that stop after their left side.
    void shortCircuit(TreeNode* n) {
        bool isAnd = n->operand() == 2;
        Label decided;
        for (TreeNode* k = n->firstChild(); k; k = k->nextSibling()) {
            if (k->kind() == (isAnd ? JT_AND_THEN : JT_OR_ELSE)) {
                line_ = k->line();
                std::int32_t left = value(pop());
                std::int32_t t = temp(depth());
                emit(FlatOp::Truth, t, left);
                pushValue(t);
                jump(decided, isAnd ? FlatOp::JumpIfNot : FlatOp::JumpIf, t);
            } else {
                node(k);
            }
        }
        binary(n);
        bind(decided);
    }

    void binary(TreeNode* n) {
        Entry right = pop();
        Entry left = pop();
        std::int32_t a = value(left);
        std::int32_t b = value(right);
        std::int32_t t = temp(depth());
        FlatOp op = static_cast<FlatOp>(static_cast<int>(FlatOp::Or) + n->operand() - 1);
        if (op == FlatOp::Add && isLeftOfAdd(n)) op = FlatOp::AddText;
        emit(op, t, a, b);
        pushValue(t);
        cleanup(n);
    }

    // n is the left operand of a '+': its result goes nowhere else.
    static bool isLeftOfAdd(TreeNode* n) {
        TreeNode* p = n->parent();
        if (!p || p->kind() != JT_OPERATOR || p->operand() != 16 || p->firstChild() != n) return false;
        TreeNode* right = n->nextSibling();
        return right && !right->nextSibling();
    }

    void op(TreeNode* n) {
        int code = n->operand();
        TreeNode* first = n->firstChild();
        TreeNode* p = n->parent();
        switch (code) {
        case 28:
            literal(first);
            if (!(p && keepsValues(p->kind()))) cleanup(n);
            return;
        case 0:
            conditional(n);
            return;
        case 1:
        case 2:
            if (n->findChild(code == 2 ? JT_AND_THEN : JT_OR_ELSE)) {
                shortCircuit(n);
                return;
            }
            children(n);
            binary(n);
            return;
        case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
        case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
            children(n);
            binary(n);
            return;
        case 20:
        case 21:
        case 22: {
            children(n);
            std::int32_t v = value(pop());
            std::int32_t t = temp(depth());
            emit(code == 20 ? FlatOp::Complement : code == 21 ? FlatOp::Not : FlatOp::Negate, t, v);
            pushValue(t);
            cleanup(n);
            return;
        }
        case 23:
        case 24:
        case 25:
        case 26: {
            children(n);
            Entry variable = popVariable();
            FlatOp step = code == 23 || code == 25 ? FlatOp::Increment : FlatOp::Decrement;
            if (isStatement(n)) {
                emit(step, variable.operand);
                return;
            }
            if (code == 23 || code == 24) {
                std::int32_t t = temp(depth());
                emit(FlatOp::Move, t, variable.operand);
                emit(step, variable.operand);
                pushValue(t);
            } else {
                emit(step, variable.operand);
                push(variable);
            }
            cleanup(n);
            return;
        }
        case 27:
        case 29:
        case 32:
            children(n);
            cleanup(n);
            return;
        case 30: {
            if (!first || first->kind() != JT_TYPE_REF) refuse();
            std::int32_t t = temp(depth());
            emit(FlatOp::New, t, -1, -1, poolText(first->operand()));
            pushValue(t);
            children(n);
            cleanup(n);
            return;
        }
        case 31: {
            if (!first || first->kind() != JT_TYPE_REF) refuse();
            const char* descriptor = pool_->getUtf8(first->operand());
            if (!descriptor || descriptor[0] != '[' || descriptor[1] == '[') refuse();
            std::int32_t size = value(pop());
            std::int32_t t = temp(depth());
            emit(FlatOp::NewArray, t, size, -1, text(descriptor));
            pushValue(t);
            return;
        }
        case 33: {
            children(n);
            TreeNode* typeNode = n->lastChild();
            if (!typeNode || typeNode->kind() != JT_TYPE_REF) refuse();
            std::int32_t v = value(pop());
            std::int32_t t = temp(depth());
            emit(FlatOp::InstanceOf, t, v, -1, poolText(typeNode->operand()));
            pushValue(t);
            cleanup(n);
            return;
        }
        case 34: {
            if (!first || !first->nextSibling()) refuse();
            const char* descriptor = castDescriptor(pool_, first);
            if (!descriptor || !*descriptor) refuse();
            for (TreeNode* k = first->nextSibling(); k; k = k->nextSibling()) node(k);
            std::int32_t v = value(pop());
            std::int32_t t = temp(depth());
            emit(FlatOp::Cast, t, v, -1, type(descriptor));
            pushValue(t);
            cleanup(n);
            return;
        }
        default:
            refuse();
        }
    }

    void literal(TreeNode* l) {
        if (!l) refuse();
        int d = depth();
        switch (l->kind()) {
        case JT_INT_LITERAL:
        case JT_BOOLEAN_LITERAL:
            pushValue(intConstant(l->operand()));
            return;
        case JT_FLOAT_LITERAL:
            pushValue(constant(vm_->typeFloat(), static_cast<std::uint32_t>(l->operand())));
            return;
        case JT_NULL:
            pushValue(constant(vm_->typeNull(), 0));
            return;
        case JT_STRING_LITERAL: {
            const char* t = pool_->getUtf8(l->operand());
            if (!t) refuse();
            if (!code_->stringType.get()) code_->stringType.set(vm_, "LString;");
            code_->literals.push_back(vm_->texts().intern(t));
            emit(FlatOp::String, temp(d), -1, -1, static_cast<std::int32_t>(code_->literals.size() - 1));
            pushValue(temp(d));
            return;
        }
        case JT_RESOURCE_LITERAL:
            emit(FlatOp::Resource, temp(d), -1, -1, l->operand());
            pushValue(temp(d));
            return;
        default:
            refuse();
        }
    }

    // 'c ? a : b': the entry of either branch ends in one pointer, which names the branch's
    // variable or holds its value.
    void conditional(TreeNode* n) {
        TreeNode* c = n->firstChild();
        TreeNode* a = c ? c->nextSibling() : nullptr;
        TreeNode* b = a ? a->nextSibling() : nullptr;
        if (!b) refuse();
        node(c);
        std::int32_t condition = value(pop());
        int d = depth();
        Label other, end;
        jump(other, FlatOp::JumpIfNot, condition);
        bool variables = true;
        auto branch = [&](TreeNode* k) {
            node(k);
            if (depth() != d + 1) refuse();
            Entry e = pop();
            variables = variables && e.variable;
            if (!e.variable && e.operand != temp(d)) {
                emit(FlatOp::Move, temp(d), e.operand);
                e.operand = temp(d);
            }
            emit(FlatOp::Point, pointer(d), e.operand);
        };
        branch(a);
        jump(end, FlatOp::Jump);
        bind(other);
        branch(b);
        bind(end);
        push(Entry{pointer(d), variables, false, 0});
        cleanup(n);
    }

    // The argument entries of a call, with the count on top.
    void arguments(FlatCall& site) {
        Entry count = pop();
        if (!count.count) refuse();
        site.argc = count.countValue;
        if (site.argc > depth()) refuse();
        site.firstArg = static_cast<std::int32_t>(code_->args.size());
        for (int i = depth() - site.argc; i < depth(); ++i) code_->args.push_back(value(stack_[static_cast<std::size_t>(i)]));
        stack_.resize(stack_.size() - static_cast<std::size_t>(site.argc));
    }

    // A name of locals and fields that ends in a method reference: the path to the object called.
    void objectPath(FlatCall& site, TreeNode* first) {
        int length = 0;
        TreeNode* part = first;
        for (; part && part->nextSibling(); part = part->nextSibling(), ++length) {
            if (length == FlatCall::kSteps) return;
            FlatCall::Step& step = site.path[length];
            if (part->kind() == JT_LOCAL_REF && length == 0) step.local = local(part->operand());
            else if (part->kind() == JT_FIELD_REF) step.constant = part->operand();
            else return;
        }
        if (!part || part->kind() != JT_METHOD_REF) return;
        site.shape = FlatCall::Shape::ObjectPath;
        site.pathLength = static_cast<std::uint8_t>(length);
    }

    void call(TreeNode* n) {
        FlatCall site;
        site.node = n;
        bool result = true;
        switch (n->kind()) {
        case JT_NAMED_CALL: {
            TreeNode* nameNode = n->firstChild();
            if (!nameNode) refuse();
            site.kind = FlatCall::Kind::Named;
            site.node = nameNode;
            TreeNode* first = nameNode->kind() == JT_NAME ? nameNode->firstChild() : nameNode;
            TreeNode* second = first ? first->nextSibling() : nullptr;
            if (first && !second && first->kind() == JT_METHOD_REF) {
                site.shape = FlatCall::Shape::MethodRef;
                site.constant = first->operand();
            } else if (first && !second && first->kind() == JT_IDENTIFIER) {
                site.shape = FlatCall::Shape::Identifier;
                site.name = pool_->getUtf8(first->operand());
                if (!site.name) refuse();
            } else if (first && second && !second->nextSibling() && first->kind() == JT_LOCAL_REF && second->kind() == JT_METHOD_REF) {
                site.shape = FlatCall::Shape::LocalMethodRef;
                site.local = local(first->operand());
                site.constant = second->operand();
            } else if (first && second) {
                objectPath(site, first);
            }
            arguments(site);
            break;
        }
        case JT_METHOD_NAME:
            site.kind = FlatCall::Kind::Method;
            site.name = pool_->getUtf8(n->operand());
            if (!site.name) refuse();
            site.target = value(pop());
            arguments(site);
            break;
        case JT_SUPER_METHOD_NAME:
            site.kind = FlatCall::Kind::Super;
            site.name = pool_->getUtf8(n->operand());
            if (!site.name) refuse();
            arguments(site);
            break;
        case JT_THIS_CONSTRUCTOR:
        case JT_SUPER_CONSTRUCTOR:
            site.kind = n->kind() == JT_THIS_CONSTRUCTOR ? FlatCall::Kind::This : FlatCall::Kind::SuperConstructor;
            site.name = "<init>";
            arguments(site);
            result = false;
            break;
        case JT_CONSTRUCTOR_CALL:
            site.kind = FlatCall::Kind::Constructor;
            site.name = "<init>";
            arguments(site);
            // The object made for the call stays below the arguments.
            if (stack_.empty()) refuse();
            site.target = stack_.back().operand;
            result = false;
            break;
        default:
            refuse();
        }
        if (result) site.result = temp(depth());
        code_->calls.push_back(site);
        emit(FlatOp::Call, -1, -1, -1, static_cast<std::int32_t>(code_->calls.size() - 1));
        // The walk's last node entered is now the callee's, until it enters one here again.
        line_ = kLineOfCallee;
        if (result) pushValue(site.result);
    }

    std::int32_t resolve(std::int32_t operand, const FlatCode& c) const {
        if (operand < 0) return operand;
        std::int32_t index = operand & kIndexMask;
        switch (operand & ~kIndexMask) {
        case 0: return index;
        case kTemp: return c.tempBase() + index;
        case kPointer: return c.pointerBase() + index;
        default: return c.constantBase() + index;
        }
    }

    FlatCode* finish() {
        FlatCode& c = *code_;
        c.locals = maxLocals_;
        c.temps = maxDepth_ + 1;
        c.pointers = maxDepth_ + 1;
        c.operands = c.constantBase() + static_cast<int>(c.constants.size());
        if (c.operands >= kMaxOperands) return nullptr;
        for (FlatIns& in : c.code) {
            // A loop back-jump's a is the walk's steps of a turn, not an operand.
            if (in.op != FlatOp::LoopBack) in.a = resolve(in.a, c);
            in.b = resolve(in.b, c);
            in.c = resolve(in.c, c);
        }
        for (std::int32_t& a : c.args) a = resolve(a, c);
        for (FlatCall& site : c.calls) {
            site.target = resolve(site.target, c);
            site.result = resolve(site.result, c);
        }
        optimise(c.code, c.pointerBase(), c.constantBase());
        immediates(c);
        // A counting loop's step up, jump back and test: one dispatch a turn where the test holds.
        for (FlatIns& in : c.code) {
            if (in.op != FlatOp::StepBack || in.b < 0 || in.x < 0 || static_cast<std::size_t>(in.x) >= c.code.size()) continue;
            const FlatOp test = c.code[static_cast<std::size_t>(in.x)].op;
            if (test == FlatOp::UnlessLtK) in.op = FlatOp::StepBackLtK;
            else if (test == FlatOp::UnlessLt) in.op = FlatOp::StepBackLt;
        }
        // Operands by their offsets too; jumps go by their distance, so that running code needs
        // no pointer to its start.
        for (std::size_t i = 0; i < c.code.size(); ++i) {
            FlatIns& in = c.code[i];
            const bool jump = isJump(in.op) || (in.op >= FlatOp::UnlessNeK && in.op <= FlatOp::UnlessLtK) || (in.op >= FlatOp::UnlessNeKF && in.op <= FlatOp::UnlessLtKF);
            if (jump) in.x -= static_cast<std::int32_t>(i);
            in.placeOperands(jump);
        }
        return code_.release();
    }

    static bool isJump(FlatOp op) {
        return op == FlatOp::Jump || op == FlatOp::LoopBack || op == FlatOp::StepBack || op == FlatOp::StepBackLtK || op == FlatOp::StepBackLt ||
               op == FlatOp::JumpIf || op == FlatOp::JumpIfNot || op == FlatOp::CaseTest || (op >= FlatOp::UnlessNe && op <= FlatOp::UnlessLt) ||
               (op >= FlatOp::ElementUnlessNe && op <= FlatOp::ElementUnlessLt);
    }
    static bool endsFlow(FlatOp op) {
        return op == FlatOp::Jump || op == FlatOp::LoopBack || op == FlatOp::StepBack || op == FlatOp::StepBackLtK || op == FlatOp::StepBackLt ||
               op == FlatOp::Return || op == FlatOp::ReturnNone || op == FlatOp::FallOff;
    }
    static bool isBinary(FlatOp op) { return op >= FlatOp::Or && op <= FlatOp::Mul; }
    static bool isComparison(FlatOp op) { return op >= FlatOp::Ne && op <= FlatOp::Lt; }

    // Operators whose right side is a number constant hold its bits (after every other change,
    // which knows only the plain operators).
    void immediates(FlatCode& c) const {
        for (FlatIns& in : c.code) {
            // The variant for an int constant and the one for a float constant (Div, Mod and the
            // bit operators have an inline path for ints only).
            FlatOp ki, kf;
            switch (in.op) {
            case FlatOp::Add: ki = FlatOp::AddK, kf = FlatOp::AddKF; break;
            case FlatOp::Sub: ki = FlatOp::SubK, kf = FlatOp::SubKF; break;
            case FlatOp::Mul: ki = FlatOp::MulK, kf = FlatOp::MulKF; break;
            case FlatOp::Div: ki = FlatOp::DivK, kf = in.op; break;
            case FlatOp::Mod: ki = FlatOp::ModK, kf = in.op; break;
            case FlatOp::BitOr: ki = FlatOp::BitOrK, kf = in.op; break;
            case FlatOp::BitXor: ki = FlatOp::BitXorK, kf = in.op; break;
            case FlatOp::BitAnd: ki = FlatOp::BitAndK, kf = in.op; break;
            case FlatOp::Ushr: ki = FlatOp::UshrK, kf = in.op; break;
            case FlatOp::Shr: ki = FlatOp::ShrK, kf = in.op; break;
            case FlatOp::Shl: ki = FlatOp::ShlK, kf = in.op; break;
            case FlatOp::UnlessNe: ki = FlatOp::UnlessNeK, kf = FlatOp::UnlessNeKF; break;
            case FlatOp::UnlessEq: ki = FlatOp::UnlessEqK, kf = FlatOp::UnlessEqKF; break;
            case FlatOp::UnlessGe: ki = FlatOp::UnlessGeK, kf = FlatOp::UnlessGeKF; break;
            case FlatOp::UnlessLe: ki = FlatOp::UnlessLeK, kf = FlatOp::UnlessLeKF; break;
            case FlatOp::UnlessGt: ki = FlatOp::UnlessGtK, kf = FlatOp::UnlessGtKF; break;
            case FlatOp::UnlessLt: ki = FlatOp::UnlessLtK, kf = FlatOp::UnlessLtKF; break;
            default: continue;
            }
            if (in.c < c.constantBase() || in.c >= c.operands) continue;
            const Datum& constant = c.constants[static_cast<std::size_t>(in.c - c.constantBase())];
            if (constant.type.get() == vm_->typeInt()) in.op = ki;
            else if (constant.type.get() == vm_->typeFloat()) in.op = kf;
            else continue;
            in.k = static_cast<std::int32_t>(static_cast<std::uint32_t>(constant.raw()));
        }
    }

    // Pairs that one instruction does alike (an operator and the assignment of its result, a
    // comparison and the jump on it), jumps to jumps taken in one, and code no path reaches.
    static void optimise(std::vector<FlatIns>& code, std::int32_t pointerBase, std::int32_t constantBase) {
        std::size_t n = code.size();
        // A jump to a loop's jump back (the end of a loop's body, a continue) is that jump back
        // itself, so that a step just before it joins it below.
        for (FlatIns& in : code) {
            if (in.op != FlatOp::Jump) continue;
            std::int32_t to = in.x;
            for (int hops = 0; hops < 8 && static_cast<std::size_t>(to) < n && code[static_cast<std::size_t>(to)].op == FlatOp::Jump; ++hops)
                to = code[static_cast<std::size_t>(to)].x;
            if (static_cast<std::size_t>(to) >= n || code[static_cast<std::size_t>(to)].op != FlatOp::LoopBack) continue;
            std::int32_t line = in.line;
            in = code[static_cast<std::size_t>(to)];
            in.line = line;
        }
        std::vector<bool> target(n + 1, false);
        for (const FlatIns& in : code)
            if (isJump(in.op)) target[static_cast<std::size_t>(in.x)] = true;
        std::vector<bool> gone(n, false);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            FlatIns& in = code[i];
            FlatIns& next = code[i + 1];
            if (target[i + 1] || gone[i]) continue;
            if (isBinary(in.op) && in.x == 0 && next.op == FlatOp::Assign && next.x == 0 && next.b == in.a && next.a != in.a) {
                in.x = next.a + 1;
                gone[i + 1] = true;
            } else if (in.op == FlatOp::Define && in.b < 0 && next.op == FlatOp::Assign && next.x == 0 && next.a == in.a) {
                in.b = next.b;
                gone[i + 1] = true;
            } else if ((in.op == FlatOp::Increment || in.op == FlatOp::Decrement) && next.op == FlatOp::LoopBack) {
                // The step of a counting loop and its jump back: 'i++' then to the condition.
                std::int32_t variable = in.a;
                std::int32_t line = in.line;
                bool up = in.op == FlatOp::Increment;
                in = next;
                in.line = line;
                in.op = FlatOp::StepBack;
                in.b = up ? variable : -1;
                in.c = up ? -1 : variable;
                gone[i + 1] = true;
            } else if (isComparison(in.op) && next.op == FlatOp::JumpIfNot && next.b == in.a) {
                in.op = static_cast<FlatOp>(static_cast<int>(FlatOp::UnlessNe) + static_cast<int>(in.op) - static_cast<int>(FlatOp::Ne));
                in.x = next.x;
                gone[i + 1] = true;
            }
        }
        // An element read only to be compared, and the comparison's jump: one instruction, when
        // the comparison's result takes the element's temporary and nothing jumps in between.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            FlatIns& in = code[i];
            if (gone[i] || in.op != FlatOp::ElementLoad) continue;
            std::size_t j = i + 1;
            while (j < n && gone[j] && !target[j]) ++j;
            if (j >= n || target[j]) continue;
            FlatIns& next = code[j];
            if (next.op < FlatOp::UnlessNe || next.op > FlatOp::UnlessLt || next.a != in.a || next.b != in.a || next.c == in.a || next.line != in.line) continue;
            if (next.c < 0 || next.c > 0xFFFF || in.x < 0 || in.x > 0x7FFF) continue;
            in.op = static_cast<FlatOp>(static_cast<int>(FlatOp::ElementUnlessNe) + static_cast<int>(next.op) - static_cast<int>(FlatOp::UnlessNe));
            in.k = next.c | (in.x << 16);
            in.x = next.x;
            gone[j] = true;
        }
        // The locals a method drops just before it returns go with its frame anyway.
        for (std::size_t i = n; i-- > 1;) {
            if (code[i].op != FlatOp::Return && code[i].op != FlatOp::ReturnNone) continue;
            for (std::size_t j = i; j-- > 0 && code[j].op == FlatOp::Drop && !target[j + 1] && !gone[j];) gone[j] = true;
        }
        // A value copied only to be returned is returned as it is: nothing runs between the two.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            FlatIns& in = code[i];
            std::size_t j = i + 1;
            bool entered = false; // a jump lands between the two
            for (; j < n && gone[j]; ++j)
                if (target[j]) entered = true;
            if (gone[i] || j >= n || entered || target[j] || in.op != FlatOp::Move || code[j].op != FlatOp::Return || code[j].b != in.a) continue;
            // A Return reads its operand as it is: a reference is read by the Move.
            if (in.b >= pointerBase && in.b < constantBase) continue;
            code[j].b = in.b;
            gone[i] = true;
        }
        // Jumps to an unconditional jump go to its target (a bounded chase: loops of jumps stay).
        for (FlatIns& in : code) {
            if (!isJump(in.op)) continue;
            for (int hops = 0; hops < 8; ++hops) {
                // A jump made where no path goes can target a label bound past the last
                // instruction (both branches of an if at the end of a tree leave the method).
                if (static_cast<std::size_t>(in.x) >= n) break;
                const FlatIns& to = code[static_cast<std::size_t>(in.x)];
                if (to.op != FlatOp::Jump || gone[static_cast<std::size_t>(in.x)]) break;
                in.x = to.x;
            }
        }
        // What no path reaches goes, and so does a jump to the instruction after it.
        std::vector<bool> reached(n, false);
        std::vector<std::size_t> work{0};
        while (!work.empty()) {
            std::size_t i = work.back();
            work.pop_back();
            while (i < n && !reached[i]) {
                reached[i] = true;
                if (gone[i]) {
                    ++i;
                    continue;
                }
                const FlatIns& in = code[i];
                if (isJump(in.op)) work.push_back(static_cast<std::size_t>(in.x));
                if (endsFlow(in.op)) break;
                ++i;
            }
        }
        for (std::size_t i = 0; i < n; ++i)
            if (!reached[i]) gone[i] = true;
        for (bool again = true; again;) {
            again = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (gone[i] || code[i].op != FlatOp::Jump) continue;
                std::size_t j = i + 1;
                while (j < n && gone[j]) ++j;
                if (static_cast<std::size_t>(code[i].x) == j) {
                    gone[i] = true;
                    again = true;
                }
            }
        }
        // Renumbering: a target that went moves to the next instruction that stays.
        std::vector<std::int32_t> index(n + 1, 0);
        std::int32_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            index[i] = kept;
            if (!gone[i]) ++kept;
        }
        index[n] = kept;
        std::vector<FlatIns> out;
        out.reserve(static_cast<std::size_t>(kept));
        for (std::size_t i = 0; i < n; ++i) {
            if (gone[i]) continue;
            FlatIns in = code[i];
            if (isJump(in.op)) in.x = index[static_cast<std::size_t>(in.x)];
            out.push_back(in);
        }
        code.swap(out);
    }

    JVM* vm_;
    Class* cls_;
    ConstantPool* pool_;
    MethodEntry* method_;
    std::unique_ptr<FlatCode> code_;
    std::vector<Entry> stack_;
    std::vector<Loop> loops_;
    int locals_ = 0;
    int maxLocals_ = 0;
    int maxDepth_ = 0;
    int nesting_ = 0;
    // Where the last instruction that could change a variable or run script code ends (or paths
    // last met): a reference made before it is read where its consumer runs.
    std::int32_t barrier_ = 0;
    bool reachable_ = true;
    std::int32_t line_ = 0;
};

} // namespace

FlatCode* flatCodeOf(JVM* jvm, Class* owner, MethodEntry* method, TreeNode* tree) {
    if (!jvm->flatCode()) return nullptr;
    if (method->flatState == 1) return method->flat;
    if (method->flatState == 2 || !owner->pool || !tree) return nullptr;
    method->flatState = 2;
    Translator translator(jvm, owner, method);
    method->flat = translator.translate(tree);
    if (method->flat) {
        method->flatState = 1;
        method->flat->jvm = jvm;
        jvm->addFlatCode(method->flat);
    }
    return method->flat;
}

void deleteFlatCode(FlatCode* code) {
    if (code && code->jvm) code->jvm->removeFlatCode(code);
    delete code;
}

