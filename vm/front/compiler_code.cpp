// The second pass over a method body or a field initialiser: scopes and local slots, the drops
// that keep the frame's locals in step with the scopes, return checks and method exits.
//
// Slots: "this" (instance methods) is 0, then the parameters from the last to the first, then the
// locals as they are declared; a slot is free again when its block ends. The walk is a loop over
// the tree, not a recursion, so no source nesting reaches the C stack here.
//
// Drops: the end of a block drops its locals; a break or continue first drops the locals of the
// blocks between it and the loop or switch it leaves (the locals of the block that holds that
// loop or switch are dropped where that block ends); a return drops every local in use and exits.
#include "runtime/core/format.h"
#include "vm/front/compiler_local.h"
#include "vm/classes/constant_pool.h"
#include "vm/jvm.h"

#include <algorithm>

namespace {

void insertBefore(TreeNode* n, TreeNode* node) {
    if (TreeNode* prev = n->prevSibling()) prev->insertAfter(node);
    else n->parent()->prepend(node);
}

} // namespace

CodeCompiler::CodeCompiler(UnitCompiler& unit, ClassBuild& cls, const MethodBuild* method) : unit_(unit), cls_(cls), method_(method) {}

ConstantPool& CodeCompiler::pool() { return *cls_.ccd->pool; }

const std::string& CodeCompiler::textOf(const TreeNode* n) const {
    const char* t = cls_.ccd->staging->getUtf8(n->operand());
    text_ = t ? t : "";
    return text_;
}

int CodeCompiler::compileMethod(TreeNode* body) {
    const MethodBuild& m = *method_;
    int fixed = static_cast<int>(m.parameters.size()) + (m.isStatic ? 0 : 1);
    // An empty body stays as it is: a call of it completes at once.
    if (!body->hasChildren()) return fixed;
    root_ = body;
    TreeNode* last = body->lastChild();
    if (m.isConstructor || m.returnType == "V") {
        if (last->kind() == JT_RETURN) unit_.fail(last->line(), "void method returning a value");
        if (last->kind() != JT_RETURN_VOID) body->append(new TreeNode(JT_RETURN_VOID, 0, last->line()));
    } else if (last->kind() != JT_RETURN) {
        char text[kMessageSize];
        formatText(text, "%s at %s.%s", last->kind() == JT_RETURN_VOID ? "method not returning a value" : "missing 'return (expr)'",
                   cls_.name.c_str(), m.name.c_str());
        unit_.fail(last->line(), text);
    }
    openScope(body);
    if (!m.isStatic) addLocal(body->line(), "this", cls_.descriptor, nullptr);
    for (auto p = m.parameters.rbegin(); p != m.parameters.rend(); ++p)
        addLocal(body->line(), p->first, p->second, "compiler: parameter name already exists");
    walk(body);
    return most_;
}

void CodeCompiler::compileInitialiser(TreeNode* tree) {
    root_ = tree;
    walk(tree);
}

void CodeCompiler::walk(TreeNode* root) {
    TreeNode* n = root;
    bool descend = enter(n);
    for (;;) {
        if (descend && n->firstChild()) {
            n = n->firstChild();
            descend = enter(n);
            continue;
        }
        for (;;) {
            leave(n);
            if (n == root) return;
            if (TreeNode* next = n->nextSibling()) {
                n = next;
                descend = enter(n);
                break;
            }
            n = n->parent();
        }
    }
}

bool CodeCompiler::enter(TreeNode* n) {
    unit_.vm().setSourceLine(n->line());
    switch (n->kind()) {
    case JT_BLOCK:
        if (n == root_ && method_) return true;
        if (!method_) unit_.fail(n->line(), "JVM::compileHook: block found in field initializer code");
        openScope(n);
        return true;
    case JT_VARIABLE:
        if (n->parent() && n->parent()->kind() == JT_LOCAL_DECLARATION && !scopes_.empty()) declareLocal(n);
        return true;
    case JT_BREAK:
    case JT_CONTINUE:
        jump(n);
        return false;
    case JT_RETURN:
        if (method_ && method_->isConstructor) unit_.fail(n->line(), "'return (expr)' statement in constructor");
        exitAfter(n);
        return true;
    case JT_RETURN_VOID:
        exitAfter(n);
        return false;
    case JT_NAME:
        resolveName(n);
        return false;
    default:
        return true;
    }
}

void CodeCompiler::openScope(TreeNode* block) { scopes_.push_back(Scope{block, inUse_}); }

void CodeCompiler::leave(TreeNode* n) {
    if (n->kind() != JT_BLOCK || n == root_ || scopes_.empty() || scopes_.back().block != n) return;
    int first = scopes_.back().first;
    int line = n->lastChild() ? n->lastChild()->line() : n->line();
    added(inUse_ - first, line);
    while (inUse_ > first) {
        --inUse_;
        n->append(new TreeNode(JT_DROP_LOCAL, inUse_, static_cast<std::int16_t>(line)));
        std::vector<int>& slots = byName_[locals_.back().name];
        slots.pop_back();
        locals_.pop_back();
    }
    scopes_.pop_back();
}

void CodeCompiler::addLocal(int line, const std::string& name, const std::string& type, const char* duplicateMessage) {
    std::vector<int>& slots = byName_[name];
    if (!slots.empty() && slots.back() >= scopes_.back().first) unit_.fail(line, duplicateMessage);
    slots.push_back(inUse_);
    locals_.push_back(Local{name, type, inUse_});
    ++inUse_;
    most_ = std::max(most_, inUse_);
}

void CodeCompiler::declareLocal(TreeNode* variable) {
    TreeNode* typeRef = variable->parent()->findChild(JT_TYPE_REF);
    const char* type = typeRef ? pool().getUtf8(typeRef->operand()) : nullptr;
    std::string name = textOf(variable);
    addLocal(variable->line(), name, type ? type : "", "compiler: local name already exists");
    variable->setKind(JT_LOCAL_DEF);
    variable->setOperand(inUse_ - 1);
}

const CodeCompiler::Local* CodeCompiler::findLocal(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() || it->second.empty() ? nullptr : &locals_[static_cast<std::size_t>(it->second.back())];
}

const CodeCompiler::Local* CodeCompiler::localAt(int slot) const {
    return slot >= 0 && slot < inUse_ ? &locals_[static_cast<std::size_t>(slot)] : nullptr;
}

void CodeCompiler::added(int nodes, int line) { unit_.addedNodes(nodes, line); }

// A break leaves the nearest loop or switch, a continue the nearest loop, switches included.
void CodeCompiler::jump(TreeNode* n) {
    if (!method_) unit_.fail(n->line(), "JVM::compileHook: break/continue found field initializer code");
    bool isBreak = n->kind() == JT_BREAK;
    TreeNode* target = nullptr;
    // The scoped blocks among the ancestors are the open scopes, innermost last; the locals to drop
    // are the slots from the outermost block passed to the end.
    int scope = static_cast<int>(scopes_.size()) - 1;
    int from = inUse_;
    for (TreeNode* p = n->parent(); p && p != root_; p = p->parent()) {
        if (p->kind() == JT_LOOP || (isBreak && p->kind() == JT_SWITCH)) {
            target = p;
            break;
        }
        if (p->kind() == JT_BLOCK && scope >= 0 && scopes_[static_cast<std::size_t>(scope)].block == p)
            from = scopes_[static_cast<std::size_t>(scope--)].first;
    }
    if (!target) unit_.fail(n->line(), "a lonely 'break' found");
    added(inUse_ - from, n->line());
    for (int slot = inUse_ - 1; slot >= from; --slot) insertBefore(n, new TreeNode(JT_DROP_LOCAL, slot, n->line()));
}

void CodeCompiler::exitAfter(TreeNode* n) {
    added(inUse_ + 1, n->line());
    TreeNode* at = n;
    for (int slot = inUse_ - 1; slot >= 0; --slot) {
        TreeNode* drop = new TreeNode(JT_DROP_LOCAL, slot, n->line());
        at->insertAfter(drop);
        at = drop;
    }
    at->insertAfter(new TreeNode(method_->isConstructor ? JT_CONSTRUCTOR_EXIT : JT_METHOD_EXIT, 0, n->line()));
}
