// The compiler's internals: the unit being compiled (compiler_classes.cpp), the walk of one
// method body or field initialiser (compiler_code.cpp) and name resolution (compiler_names.cpp).
#pragma once

#include "vm/classes/class.h"
#include "vm/front/tree.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ConstantPool;
class JVM;

// Where the texts and resource constants of one pool went in another, so that each is looked up
// there once.
struct ImportCache {
    std::unordered_map<int, int> texts, resources;
};

struct MethodBuild {
    std::string name; // as written
    bool isStatic = false;
    bool isConstructor = false;
    std::string returnType; // descriptor; empty for constructors
    std::vector<std::pair<std::string, std::string>> parameters; // name and descriptor, in order
    int table = 0;                                                // position in its method table
    int tree = -1;                                                // body in the tree list
};

struct ClassBuild {
    std::unique_ptr<CCD> ccd;
    std::string name; // without "L" and ";"
    std::string descriptor;
    std::vector<MethodBuild> methods;
    std::vector<int> initialisers; // tree indexes of field initialisers
    std::map<std::string, int> classConstants;
    // Lookups made once per class: field references by "class.name" (-1: no such field) with the
    // field's type, methods by "class.name(arguments)" (-1: none now).
    std::unordered_map<std::string, std::pair<int, std::string>> fieldRefs;
    std::unordered_map<std::string, int> methodRefs;
    ImportCache toStaging;
};

class UnitCompiler {
public:
    UnitCompiler(JVM& vm, TreeNode* unit, ConstantPool& filePool, const char* sourcePath);
    UnitCompiler(const UnitCompiler&) = delete;
    UnitCompiler& operator=(const UnitCompiler&) = delete;
    ~UnitCompiler();

    // Both passes; then the class-file bytes of every class, in source order.
    std::vector<unsigned char> compile();
    const std::string& firstClassName() const { return classes_.front()->name; }

    // --- shared by the passes -------------------------------------------------------------------
    JVM& vm() { return vm_; }
    ConstantPool& filePool() { return filePool_; }
    // Ends the program with "!", the text and " in file "<source>" at line <line>".
    [[noreturn]] void fail(int line, const std::string& text) const;
    // The descriptor of a JT_TYPE node, its names read from pool.
    std::string typeName(const ConstantPool& pool, TreeNode* type);
    // The class constant of a descriptor in cls's pool (with the resource constant of the pack that
    // holds the class, when one does); for an array, also that of its element class.
    int classConstant(ClassBuild& cls, const std::string& descriptor);
    // A class of this file, a registered class, or one found in the packs through the imports.
    bool knownClass(const std::string& descriptor);
    // Moves the texts and resource constants of a tree from one pool into another (as
    // ConstantPool::importTree does, with each constant looked up once).
    void importTree(TreeNode* tree, const ConstantPool& from, ConstantPool& to, ImportCache& cache);
    // Counts the nodes the second pass adds; too many stop the compilation.
    void addedNodes(int count, int line);

private:
    void declareClass(TreeNode* decl);
    void declareField(ClassBuild& cls, TreeNode* decl);
    void declareMethod(ClassBuild& cls, TreeNode* decl);
    int addTree(ClassBuild& cls, TreeNode* tree);
    void compileClass(ClassBuild& cls);

    JVM& vm_;
    TreeNode* unit_;
    TreeNode* imports_; // the unit's JT_IMPORTS, null when it has none
    ConstantPool& filePool_;
    std::string sourcePath_;
    std::vector<std::unique_ptr<ClassBuild>> classes_;
    std::map<std::string, bool> known_;
    long added_ = 0;
    CompilationUnit inProgress_;
    const char* savedFile_;
    int savedLine_;
};

// The second pass over one method body or field initialiser of a class.
class CodeCompiler {
public:
    // method null: a field initialiser.
    CodeCompiler(UnitCompiler& unit, ClassBuild& cls, const MethodBuild* method);

    // Rewrites the body; returns the largest number of local slots in use at once.
    int compileMethod(TreeNode* body);
    void compileInitialiser(TreeNode* tree);

private:
    struct Local {
        std::string name;
        std::string type;
        int slot;
    };
    // A scope's locals are the slots from first up to the next scope's first (or inUse_).
    struct Scope {
        TreeNode* block;
        int first;
    };

    void walk(TreeNode* root);
    bool enter(TreeNode* n); // false: the children are not walked
    void leave(TreeNode* n);
    void openScope(TreeNode* block);
    void declareLocal(TreeNode* variable);
    void addLocal(int line, const std::string& name, const std::string& type, const char* duplicateMessage);
    void jump(TreeNode* n);
    void exitAfter(TreeNode* n);
    void added(int nodes, int line);
    const Local* findLocal(const std::string& name) const;
    const Local* localAt(int slot) const;
    const std::string& textOf(const TreeNode* n) const;

    // compiler_names.cpp
    void resolveName(TreeNode* name);
    bool resolveField(TreeNode* part, const std::string& classDescriptor, std::string* type);
    void resolveMethod(TreeNode* part, const std::string& classDescriptor, TreeNode* callee);
    std::string argumentType(const TreeNode* argument);
    ConstantPool& pool();

    UnitCompiler& unit_;
    ClassBuild& cls_;
    const MethodBuild* method_;
    TreeNode* root_ = nullptr;
    std::vector<Scope> scopes_;
    std::vector<Local> locals_; // by slot, those in use
    std::unordered_map<std::string, std::vector<int>> byName_; // slots of each name, innermost last
    int inUse_ = 0;
    int most_ = 0;
    mutable std::string text_;
};
