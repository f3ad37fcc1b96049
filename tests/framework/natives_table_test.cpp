// The registration table: its classes in order with their counts, and every entry reached from a
// compiled script through exactly its descriptor. The script classes are written from the table
// itself (each native declared with its class, name and signature), so a call that finds no entry
// is the VM's fatal "native implementation missing".
#include "framework/handles/handle_ops.h"
#include "framework/natives_fixture.h"

#include <map>
#include <set>

namespace {

std::vector<std::int32_t> gGiven;

// Peers.give(Object): a new peer in the object's "ptr" (taken as an Object, so that it arrives as
// itself and not as its peer).
NativeResult givePeer(CallInfo* call) {
    Instance* object = nullptr;
    call->parseParameters(nullptr, &object);
    std::int32_t peer = newPeer();
    gGiven.push_back(peer);
    vm_set_int_field_at(object, JVM::kNativePtrField, peer);
    return NativeResult();
}

class NativesTable : public NativesTest {
protected:
    void TearDown() override {
        for (std::int32_t peer : gGiven) deletePeer(peer);
        gGiven.clear();
        NativesTest::TearDown();
    }
};

// The parameter types of a descriptor, and its return letter's type ("" for a constructor).
struct Parsed {
    std::vector<std::string> params;
    std::string result;
};

std::string typeAt(const char*& p) {
    switch (*p) {
    case 'I':
        ++p;
        return "int";
    case 'F':
        ++p;
        return "float";
    case 'V':
        ++p;
        return "void";
    case '[': {
        ++p;
        return typeAt(p) + "[]";
    }
    case 'L': {
        const char* end = std::strchr(p, ';');
        std::string name(p + 1, end);
        p = end + 1;
        return name;
    }
    }
    ADD_FAILURE() << "unknown letter in " << p;
    ++p;
    return "int";
}

Parsed parse(const char* descriptor) {
    Parsed out;
    const char* p = descriptor + 1;
    while (*p && *p != ')') out.params.push_back(typeAt(p));
    if (*p == ')' && p[1]) {
        ++p;
        out.result = typeAt(p);
    }
    return out;
}

std::string classNameOf(const char* descriptor) { return std::string(descriptor + 1, std::strlen(descriptor) - 2); }

const std::set<std::string> kLangClasses = {"Object", "String", "Thread", "Math", "Float", "Integer"};

// What the VM's own classes get from their sources; everything else is written here.
std::map<std::string, std::string> engineClassSources() {
    std::map<std::string, std::vector<std::string>> members;
    std::set<std::string> mentioned;
    for (int i = 0; i < kEngineNativeCount; ++i) {
        const NativeBinding& b = engineNatives()[i];
        std::string cls = classNameOf(b.classDescriptor);
        if (kLangClasses.count(cls)) continue;
        Parsed d = parse(b.descriptor);
        std::string decl = "    native ";
        decl += std::string(b.methodName) == "<init>" ? cls : d.result + " " + b.methodName;
        decl += "(";
        for (std::size_t k = 0; k < d.params.size(); ++k) {
            decl += (k ? ", " : "") + d.params[k] + " a" + std::to_string(k);
            std::string base = d.params[k].substr(0, d.params[k].find('['));
            if (base != "int" && base != "float") mentioned.insert(base);
        }
        decl += ");";
        members[cls].push_back(decl);
        if (!d.result.empty()) mentioned.insert(d.result.substr(0, d.result.find('[')));
    }
    std::map<std::string, std::string> sources;
    for (auto& [cls, decls] : members) {
        std::string text = "class " + cls + " extends Native {\n";
        if (cls == "File") text += "    String name;\n";
        if (cls == "Vector3") text += "    float x;\n    float y;\n    float z;\n";
        if (cls == "Ypr") text += "    float y;\n    float p;\n    float r;\n";
        text += "    " + cls + "() {\n    }\n";
        for (const std::string& d : decls) text += d + "\n";
        sources[cls] = text + "}\n";
    }
    for (const std::string& m : mentioned)
        if (!members.count(m) && !kLangClasses.count(m) && m != "void" && m != "int" && m != "float")
            sources[m] = "class " + m + " {\n}\n";
    return sources;
}

std::string valueFor(const std::string& type, int index, std::string* locals) {
    if (type == "int") return "0";
    if (type == "float") return "0.0";
    if (type == "String") return "\"a\"";
    std::string name = "v" + std::to_string(index);
    *locals += "        " + type + " " + name + " = null;\n";
    return name;
}

// The natives whose answer for a missing service is not 0: what they give when nothing is found,
// opened, or played, and the aspect of a viewport that cannot be had.
const std::set<std::string> kAnswerMinusOne = {
    "LGameLogic;codeCheck([LString;)I",         "LSystem;openLib(LString;)I",
    "LGfxEngine;openVideo(LString;II)I",        "LInput;activeAxis(I)I",
    "LGroundRef;findRoute(LVector3;LVector3;)F", "LGroundRef;getRouteLength(LVector3;LVector3;)F",
    "LGroundRef;pedestrianDistance(LVector3;I)F", "LSfxRef;play(FFI)I",
    "LSfxRef;play(LVector3;FFFI)I",             "LSfxRef;play(LVector3;FFFII)I",
};
const std::set<std::string> kAnswerOne = {"LViewport;getAspect()F"};
// Natives that refuse these arguments with a fatal error, as they must (an exit with a text, a
// copy between arrays that are not there, the detail of no node, a texture under no parent): they
// are compiled and counted but not called here; the script API's own tests call them.
const std::set<std::string> kFatalHere = {
    "LSystem;exit(LString;)V", "LSystem;arraycopy(LObject;ILObject;II)V", "LGameRef;getDetail()F",
    "LRenderRef;getDetail()F", "LResourceRef;makeTexture(LResourceRef;LString;)V",
    "LMouseCursor;getPickedPos()LVector3;", "LMouseCursor;getPos()LVector3;",
};

// The missing-service answer of an entry as script text, for the comparison the script makes.
std::string answerText(const NativeBinding& b, const std::string& result) {
    std::string key = std::string(b.classDescriptor) + b.methodName + b.descriptor;
    const char* value = kAnswerMinusOne.count(key) ? "-1" : kAnswerOne.count(key) ? "1" : "0";
    return std::string(value) + (result == "float" ? ".0" : "");
}

// One static method that calls every entry once on an object of its class: the calls of natives
// not built yet check their answers and print the ones that differ; the others only have to be
// reached. Object.wait comes last: it does not return.
std::string callerSource(int* calls) {
    std::string body;
    std::string waitCall;
    int n = 0;
    for (int i = 0; i < kEngineNativeCount; ++i) {
        const NativeBinding& b = engineNatives()[i];
        std::string cls = classNameOf(b.classDescriptor);
        Parsed d = parse(b.descriptor);
        std::string locals, args;
        for (std::size_t k = 0; k < d.params.size(); ++k) args += (k ? ", " : "") + valueFor(d.params[k], static_cast<int>(k), &locals);
        // An engine object gets a peer first (an unbound reference), as the handlers that demand one
        // find it.
        bool engine = !kLangClasses.count(cls);
        if (engine) locals += "        " + cls + " o = new " + cls + "();\n        Peers.give(o);\n";
        std::string target = cls == "String" ? "\"abc\"" : cls == "Thread" ? "new Thread(\"t\")"
                             : engine ? "o" : "new " + cls + "()";
        std::string label = cls + "." + b.methodName + b.descriptor;
        std::string call;
        if (std::string(b.methodName) == "<init>") {
            call = "new " + cls + "(" + args + ");";
        } else {
            std::string expr = target + "." + b.methodName + "(" + args + ")";
            if (b.handler || d.result == "void") call = expr + ";";
            else if (d.result == "int" || d.result == "float")
                call = d.result + " r = " + expr + "; if (r != " + answerText(b, d.result) + ") Out.print(\"" + label + " \" + r);";
            else call = "if (" + expr + " != null) Out.print(\"" + label + " not null\");";
        }
        if (kFatalHere.count(std::string(b.classDescriptor) + b.methodName + b.descriptor)) call = "if (calls < 0) " + call;
        std::string block = "        {\n" + locals + "        " + call + "\n        calls = calls + 1;\n        }\n";
        if (label == "Object.wait()V") waitCall = block;
        else body += block;
        ++n;
    }
    *calls = n;
    return "class Caller {\n    static int calls;\n    static void main() {\n" + body +
           "        Out.print(\"calls \" + calls);\n" + waitCall + "    }\n}\n";
}

TEST_F(NativesTable, ClassesComeInTheirRegistrationOrderWithTheirCounts) {
    const std::vector<std::pair<std::string, int>> expected = {
        {"LGameLogic;", 1},      {"LSystem;", 21},  {"LGfxEngine;", 11},   {"LThread;", 10},     {"LObject;", 6},
        {"LMath;", 4},           {"LInput;", 11},   {"LResourceRef;", 17}, {"LGameRef;", 19},    {"LGroundRef;", 25},
        {"LRenderRef;", 13},     {"LParticleSystem;", 6}, {"LAnimation;", 9}, {"LPhysicsRef;", 6}, {"LCamera;", 4},
        {"LSfxRef;", 5},         {"LViewport;", 11}, {"LGameType;", 11},   {"LText;", 6},        {"LFloat;", 1},
        {"LInteger;", 2},        {"LString;", 6},   {"LVector3;", 6},      {"LYpr;", 2},         {"LPainter;", 3},
        {"LNavigator;", 1},      {"LFile;", 14},    {"LFindFile;", 3},     {"LSound;", 7},       {"LVehicle;", 1},
        {"LMouseCursor;", 2},    {"LWelder;", 3},
    };
    std::vector<std::pair<std::string, int>> actual;
    std::set<std::string> entries;
    for (int i = 0; i < kEngineNativeCount; ++i) {
        const NativeBinding& b = engineNatives()[i];
        if (actual.empty() || actual.back().first != b.classDescriptor) actual.push_back({b.classDescriptor, 0});
        ++actual.back().second;
        EXPECT_TRUE(entries.insert(std::string(b.classDescriptor) + b.methodName + b.descriptor).second)
            << "twice: " << b.classDescriptor << b.methodName << b.descriptor;
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(vm->natives().count(), kEngineNativeCount + 2) << "the table, and the fixture's String.finalize and Out.print";
    int count = 0;
    EXPECT_EQ(engineNativesOf("LFile;", &count)->methodName, std::string("open"));
    EXPECT_EQ(count, 14);
    EXPECT_EQ(engineNativesOf("LNowhere;", &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(NativesTable, EveryEntryIsReachedFromAScriptAndAnswersForItsMissingService) {
    for (const auto& [name, source] : engineClassSources()) ASSERT_NE(compile(name, source), nullptr) << source;
    vm->registerNative("LPeers;", "give", "(LObject;)V", givePeer);
    ASSERT_NE(compile("Peers", "class Peers {\n    static native void give(Object o);\n}\n"), nullptr);
    int calls = 0;
    Class* caller = compile("Caller", callerSource(&calls));
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(calls, kEngineNativeCount);
    EXPECT_EQ(runMain(caller), "");
    EXPECT_EQ(gPrinted, "calls " + std::to_string(kEngineNativeCount - 1) + "\n")
        << "every call but the last (Object.wait) returned with its answer";
}

TEST_F(NativesTable, TheNativesNotBuiltYetAreListedOnceInTheDiagnosticLog) {
    std::string log = readWholeFile("diag.log");
    if (unavailableNativeCount() == 0) {
        EXPECT_EQ(log.find("Natives not available"), std::string::npos) << "every native is built: no list";
    } else {
        std::string head = "Natives not available in this build: " + std::to_string(unavailableNativeCount()) + " of 247";
        EXPECT_NE(log.find(head), std::string::npos) << log;
        EXPECT_EQ(log.find(head), log.rfind(head));
    }
    for (int i = 0; i < kEngineNativeCount; ++i) {
        const NativeBinding& b = engineNatives()[i];
        if (b.methodName && !b.handler) {
            EXPECT_NE(log.find(std::string(b.methodName) + b.descriptor), std::string::npos) << b.classDescriptor << b.methodName;
        }
    }
    EXPECT_EQ(log.find("LSound;"), std::string::npos) << "the Sound natives are built";
    EXPECT_EQ(log.find("LGfxEngine;"), std::string::npos) << "the GfxEngine natives are built";
    EXPECT_EQ(log.find("LFile;"), std::string::npos) << "the File natives are built";
    EXPECT_EQ(log.find("toHexString"), std::string::npos);
}

}  // namespace
