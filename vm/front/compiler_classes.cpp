// The compile hook: the class data of every class of a unit (first pass), the second pass over
// their trees, and the class file.
//
// Constants: each class gets a pool of its own holding only what its tables and trees use. The
// first pass adds the member names and descriptors and moves the texts of every tree from the
// file's pool into the class's staging pool; the second pass adds the type texts and the class,
// name-type and reference constants it makes; at the end the trees' texts move from the staging
// pool into the class's pool.
#include "vm/front/compiler.h"

#include "runtime/files/vfs.h"
#include "vm/classes/class_io.h"
#include "vm/front/compiler_local.h"
#include "vm/classes/constant_pool.h"
#include "vm/jvm.h"
#include "vm/vm_error.h"

#include <cstdlib>

namespace {

// Nodes the second pass may add to the trees of one file (drops and exits): a bound on what a
// source can make it write, far above what real scripts need.
constexpr long kMaxAddedNodes = 1L << 22;

// The node after n in prefix order within root's subtree; null at the end.
TreeNode* nextInPrefix(TreeNode* n, TreeNode* root) {
    if (n->firstChild()) return n->firstChild();
    while (n != root && !n->nextSibling()) n = n->parent();
    return n == root ? nullptr : n->nextSibling();
}

// Character literals name an integer constant; the class's pool gets one of the same value.
void moveCharacterConstants(TreeNode* tree, const ConstantPool& from, ConstantPool& to) {
    for (TreeNode* n = tree; n; n = nextInPrefix(n, tree))
        if (n->kind() == JT_CHAR_LITERAL) n->setOperand(to.addInteger(from.getInteger(n->operand())));
}

// An implicit 'super()' first statement: JT_EVAL [JT_OPERATOR 27 [JT_ARGUMENTS [], JT_SUPER_CONSTRUCTOR]].
bool isPlainSuperCall(const TreeNode* statement) {
    if (!statement || statement->kind() != JT_EVAL) return false;
    const TreeNode* call = statement->firstChild();
    if (!call || call->kind() != JT_OPERATOR || call->operand() != 27 || call->nextSibling()) return false;
    const TreeNode* args = call->firstChild();
    const TreeNode* target = args ? args->nextSibling() : nullptr;
    return args && args->kind() == JT_ARGUMENTS && !args->hasChildren() && target && target->kind() == JT_SUPER_CONSTRUCTOR && !target->nextSibling();
}

} // namespace

UnitCompiler::UnitCompiler(JVM& vm, TreeNode* unit, ConstantPool& filePool, const char* sourcePath)
    : vm_(vm), unit_(unit), imports_(unit->findChild(JT_IMPORTS)), filePool_(filePool), sourcePath_(sourcePath ? sourcePath : ""),
      savedFile_(vm.sourceFile()), savedLine_(vm.sourceLine()) {
    vm_.compilationUnits().append(&inProgress_);
}

// The position names the class data, which goes with the compiler.
UnitCompiler::~UnitCompiler() {
    inProgress_.detach();
    vm_.setSourcePosition(savedFile_, savedLine_);
}

void UnitCompiler::fail(int line, const std::string& text) const {
    vmErrorf("%s in file \"%s\" at line %d", text.c_str(), sourcePath_.c_str(), line);
}

std::string UnitCompiler::typeName(const ConstantPool& pool, TreeNode* type) {
    std::unique_ptr<char[]> text(vm_.getTypeName(const_cast<ConstantPool*>(&pool), type));
    return text.get();
}

bool UnitCompiler::knownClass(const std::string& descriptor) {
    if (vm_.lookupClassData(descriptor.c_str())) return true;
    auto known = known_.find(descriptor);
    if (known != known_.end()) return known->second;
    bool found = vm_.findInPackages(imports_, &filePool_, descriptor.c_str()) != 0;
    known_[descriptor] = found;
    return found;
}

void UnitCompiler::addedNodes(int count, int line) {
    added_ += count;
    if (added_ > kMaxAddedNodes) fail(line, "compiler: too much code in one file");
}

// Resource literals name the constant of their pack and number in the new pool, found by the
// global id as ConstantPool::importTree finds it.
void UnitCompiler::importTree(TreeNode* tree, const ConstantPool& from, ConstantPool& to, ImportCache& cache) {
    for (TreeNode* n = tree; n; n = nextInPrefix(n, tree)) {
        std::uint16_t kind = static_cast<std::uint16_t>(n->kind());
        int op = n->operand();
        if (op == -1) continue;
        if (kind == static_cast<std::uint16_t>(JT_RESOURCE_LITERAL)) {
            auto [it, fresh] = cache.resources.try_emplace(op, 0);
            if (fresh) {
                std::uint32_t id = from.getResourceId(&vm_, op);
                const char* pack = id ? vm_.packFileNameOf(id) : nullptr;
                it->second = to.addResource(pack ? to.addUtf8(pack) : -1, static_cast<int>(id & 0xFFFF));
            }
            n->setOperand(it->second);
        } else if ((kind & 0xF000) == 0x4000) {
            const ConstantEntry* e = from.entry(op);
            if (!e || e->kind != CPN_UTF8) continue;
            auto [it, fresh] = cache.texts.try_emplace(op, 0);
            if (fresh) it->second = to.addUtf8(e->text, e->length);
            n->setOperand(it->second);
        }
    }
}

int UnitCompiler::classConstant(ClassBuild& cls, const std::string& descriptor) {
    auto known = cls.classConstants.find(descriptor);
    if (known != cls.classConstants.end()) return known->second;
    ConstantPool& pool = *cls.ccd->pool;
    int resource = -1;
    if (descriptor[0] == '[') {
        if (descriptor.size() > 2 && descriptor[1] == 'L') classConstant(cls, descriptor.substr(1));
    } else if (std::uint32_t id = vm_.findInPackages(imports_, &filePool_, descriptor.c_str())) {
        resource = pool.addResourceForId(&vm_, id);
    }
    int constant = pool.addClass(pool.addUtf8(descriptor.c_str()), resource);
    cls.classConstants[descriptor] = constant;
    return constant;
}

int UnitCompiler::addTree(ClassBuild& cls, TreeNode* tree) {
    tree->detach();
    CCD& ccd = *cls.ccd;
    ccd.trees.push_back(tree);
    moveCharacterConstants(tree, filePool_, *ccd.pool);
    importTree(tree, filePool_, *ccd.staging, cls.toStaging);
    return static_cast<int>(ccd.trees.size()) - 1;
}

void UnitCompiler::declareClass(TreeNode* decl) {
    auto cls = std::make_unique<ClassBuild>();
    const char* name = filePool_.getUtf8(decl->operand());
    cls->name = name ? name : "";
    cls->descriptor = "L" + cls->name + ";";
    cls->ccd = std::make_unique<CCD>(&vm_);
    CCD& ccd = *cls->ccd;
    ccd.pool = new ConstantPool();
    ccd.staging = new ConstantPool();
    ccd.reserved = -1;
    ccd.isInterface = decl->kind() == JT_INTERFACE ? 1 : 0;
    vm_.setSourceLine(decl->line());
    ccd.thisClass = classConstant(*cls, cls->descriptor);
    ccd.descriptor = ccd.pool->classDescriptor(ccd.thisClass);
    inProgress_.classes.push_back(&ccd);

    TreeNode* superType = nullptr;
    for (TreeNode* c = decl->firstChild(); c; c = c->nextSibling())
        if (c->kind() == JT_TYPE) superType = c;
    if (ccd.isInterface) ccd.superClass = -1;
    else if (superType) ccd.superClass = classConstant(*cls, typeName(filePool_, superType));
    else ccd.superClass = cls->name == "Object" ? -1 : classConstant(*cls, "LObject;");
    if (TreeNode* list = decl->findChild(JT_INTERFACE_LIST))
        for (TreeNode* t = list->firstChild(); t; t = t->nextSibling()) ccd.interfaces.push_back(classConstant(*cls, typeName(filePool_, t)));

    for (TreeNode* member = decl->firstChild(); member;) {
        TreeNode* next = member->nextSibling(); // bodies and initialisers leave the tree
        vm_.setSourceLine(member->line());
        if (member->kind() == JT_FIELD_DECLARATION) declareField(*cls, member);
        else if (member->kind() == JT_METHOD || member->kind() == JT_CONSTRUCTOR) declareMethod(*cls, member);
        member = next;
    }
    classes_.push_back(std::move(cls));
}

void UnitCompiler::declareField(ClassBuild& cls, TreeNode* decl) {
    CCD& ccd = *cls.ccd;
    TreeNode* mods = decl->findChild(JT_MODIFIERS);
    std::uint32_t flags = mods ? static_cast<std::uint32_t>(mods->operand()) : 0;
    std::string type = typeName(filePool_, decl->findChild(JT_TYPE));
    if (type[0] == 'L' || type[0] == '[') classConstant(cls, type);
    int typeText = ccd.pool->addUtf8(type.c_str());
    for (TreeNode* v = decl->firstChild(); v;) {
        TreeNode* next = v->nextSibling();
        if (v->kind() == JT_VARIABLE) {
            FieldEntry f;
            f.flags = flags;
            f.name = ccd.pool->addUtf8(filePool_.getUtf8(v->operand()));
            f.type = typeText;
            if (TreeNode* init = v->firstChild()) {
                f.init = addTree(cls, init);
                cls.initialisers.push_back(f.init);
            }
            ccd.fields((flags & kMemberStatic) != 0).push_back(f);
        }
        v = next;
    }
}

void UnitCompiler::declareMethod(ClassBuild& cls, TreeNode* decl) {
    CCD& ccd = *cls.ccd;
    MethodBuild m;
    const char* name = filePool_.getUtf8(decl->operand());
    m.name = name ? name : "";
    m.isConstructor = decl->kind() == JT_CONSTRUCTOR;
    if (m.isConstructor && m.name != cls.name) fail(decl->line(), "method \"" + cls.name + "::" + m.name + "\" has no return type");
    TreeNode* mods = decl->findChild(JT_MODIFIERS);
    std::uint32_t flags = mods ? static_cast<std::uint32_t>(mods->operand()) : 0;
    m.isStatic = (flags & kMemberStatic) != 0;

    TreeNode* params = decl->findChild(JT_PARAMETERS);
    TreeNode* returnType = m.isConstructor ? nullptr : decl->findChild(JT_TYPE);
    std::string signature = "(";
    for (TreeNode* v = params ? params->firstChild() : nullptr; v; v = v->nextSibling()) {
        if (v->kind() != JT_VARIABLE) continue;
        std::string type = typeName(filePool_, v->findChild(JT_TYPE));
        if (type[0] == 'L' || type[0] == '[') classConstant(cls, type);
        const char* pname = filePool_.getUtf8(v->operand());
        m.parameters.emplace_back(pname ? pname : "", type);
        signature += type;
    }
    signature += ")";
    if (returnType) {
        m.returnType = typeName(filePool_, returnType);
        if (m.returnType[0] == 'L' || m.returnType[0] == '[') classConstant(cls, m.returnType);
        signature += m.returnType;
    }

    MethodEntry entry;
    entry.flags = flags;
    entry.name = ccd.pool->addUtf8(m.isConstructor ? "<init>" : m.name.c_str());
    entry.descriptor = ccd.pool->addUtf8(signature.c_str());
    entry.localSlots = static_cast<int>(m.parameters.size()) + (m.isStatic ? 0 : 1);
    if (TreeNode* body = decl->findChild(JT_BLOCK)) entry.code = m.tree = addTree(cls, body);
    auto& table = ccd.methods(m.isStatic);
    m.table = static_cast<int>(table.size());
    table.push_back(entry);
    cls.methods.push_back(std::move(m));
}

void UnitCompiler::compileClass(ClassBuild& cls) {
    CCD& ccd = *cls.ccd;
    vm_.setSourcePosition(ccd.descriptor, 0);
    // Types first: every JT_TYPE of every tree becomes JT_TYPE_REF of its descriptor.
    for (TreeNode* tree : ccd.trees) {
        for (TreeNode* n = tree; n; n = nextInPrefix(n, tree)) {
            if (n->kind() != JT_TYPE) continue;
            vm_.setSourceLine(n->line());
            std::string type = typeName(*ccd.staging, n);
            if (type[0] == 'L' || type[0] == '[') classConstant(cls, type);
            while (TreeNode* c = n->firstChild()) delete c;
            n->setKind(JT_TYPE_REF);
            n->setOperand(ccd.pool->addUtf8(type.c_str()));
        }
    }
    for (const MethodBuild& m : cls.methods) {
        if (m.tree < 0) continue;
        TreeNode* body = ccd.trees[static_cast<std::size_t>(m.tree)];
        // The root class has no superclass constructor to call.
        if (m.isConstructor && ccd.superClass < 0 && m.parameters.empty() && isPlainSuperCall(body->firstChild()))
            delete body->firstChild();
        CodeCompiler code(*this, cls, &m);
        int slots = code.compileMethod(body);
        ccd.methods(m.isStatic)[static_cast<std::size_t>(m.table)].localSlots = slots;
    }
    for (int init : cls.initialisers) {
        CodeCompiler code(*this, cls, nullptr);
        code.compileInitialiser(ccd.trees[static_cast<std::size_t>(init)]);
    }
    ImportCache fromStaging, fromFile;
    for (TreeNode* tree : ccd.trees) importTree(tree, *ccd.staging, *ccd.pool, fromStaging);
    ccd.imports = imports_ ? imports_->copy() : new TreeNode(JT_IMPORTS);
    importTree(ccd.imports, filePool_, *ccd.pool, fromFile);
}

std::vector<unsigned char> UnitCompiler::compile() {
    TreeNode* types = unit_->findChild(JT_TYPE_DECLARATIONS);
    if (!types || !types->hasChildren()) fail(unit_->line(), "JVM::compileHook: invalid arguments");
    for (TreeNode* decl = types->firstChild(); decl; decl = decl->nextSibling()) declareClass(decl);
    for (auto& cls : classes_) compileClass(*cls);
    ByteWriter out;
    for (auto& cls : classes_) JVM::writeClassData(*cls->ccd, out);
    return std::move(out.data());
}

void ScriptCompiler::compileHook(JVM& vm, TreeNode* unit, ConstantPool& pool, const char* sourcePath, const std::string& classFolder) {
    UnitCompiler compiler(vm, unit, pool, sourcePath);
    std::vector<unsigned char> bytes = compiler.compile();
    std::string file = (classFolder.empty() ? std::string() : classFolder + "\\") + compiler.firstClassName() + ".class";
    VfsHandle h = Vfs::openWrite(file.c_str());
    if (!h) return;
    int written = Vfs::write(h, bytes.data(), static_cast<int>(bytes.size()));
    Vfs::close(h);
    // A short write leaves no class file behind: the caller reports the failure.
    if (written != static_cast<int>(bytes.size())) Vfs::remove(file.c_str());
}
