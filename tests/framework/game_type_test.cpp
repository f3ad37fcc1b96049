// Game types read from their data: text lines and chunks, native types through the factory
// table, script classes, damaged blocks, unloading; and the native type base and script calls.
#include "framework/objects/game_object.h"
#include "framework/objects/gametype.h"
#include "framework/objects/script_calls.h"
#include "framework_fixture.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns the tag, the body length as four little-endian bytes, then the body. So chunk("ICFG",
// "car x") is ICFG, 05 00 00 00, car x. Exactly four characters are taken from tag, so a shorter
// one must not be passed.
std::string chunk(const char* tag, const std::string& body) {
    std::string out(tag, 4);
    char n[4];
    putU32LE(n, static_cast<std::uint32_t>(body.size()));
    out.append(n, 4);
    return out + body;
}

// The length given to the string constructor keeps zero bytes. 0.25f, for one, has two of them,
// and a constructor that stops at a terminator would cut the value short.
std::string f32(float v) {
    char b[4];
    putF32LE(b, v);
    return std::string(b, 4);
}

// What the recording factories saw.
struct FactoryLog {
    std::vector<std::string> names;        // definition names as given
    std::vector<std::string> definitions;  // the blocks they redeemed ("<none>" without)
    int loads = 0;
    int destroys = 0;
    int deleted = 0;
};
// Global because the factories are plain functions with no object to record into. SetUp clears it,
// and tests that loop over cases clear it again for each case so that the counts start from zero.
FactoryLog gLog;

// Counts the calls that the owning game type makes on its native type. load() does not pass on to
// the base, but destroy() does, because the base writes the message about remaining instances that
// a later test looks for.
class RecordingType : public Gametype {
public:
    ~RecordingType() override { ++gLog.deleted; }
    void load() override { ++gLog.loads; }
    void destroy() override {
        ++gLog.destroys;
        Gametype::destroy();
    }
};

Gametype* recordingFactory(const char* definition, GameType*) {
    gLog.names.push_back(definition);
    std::size_t n = 0;
    void* block = takeDefinitionBlock(definition, &n);
    gLog.definitions.push_back(block ? std::string(static_cast<char*>(block), n) : "<none>");
    memFree(block);
    return new RecordingType;
}

// A factory that never looks at its definition: the block must still not leak.
Gametype* carelessFactory(const char*, GameType*) { return new RecordingType; }

}  // namespace

class GameTypeTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        gLog = FactoryLog{};
        // The factory table is shared by the whole program, so the entry set here would carry over
        // into later tests if TearDown did not set it back to null.
        setGametypeFactory("car", recordingFactory);
    }
    void TearDown() override {
        setGametypeFactory("car", nullptr);
        FrameworkTest::TearDown();
    }

    // A run-time game type whose data block is data.
    GameType* makeType(const std::string& data, const char* alias = "car_type") {
        // Builds a node around a private copy of data. Empty data leaves inlineData unset with a
        // length of 0, which the tests of missing data rely on. The alias turns up in error
        // messages, so tests can search the log for it.
        ResourceDescriptor d;
        d.type = U_TGAME;
        d.id = resourceEngine().allocRuntimeId();
        d.alias = alias;
        if (!data.empty()) {
            d.inlineData = memAlloc(static_cast<std::ptrdiff_t>(data.size()));
            // Copied by size rather than as text, because chunk lengths and class bytes contain
            // zeros.
            std::memcpy(d.inlineData, data.data(), data.size());
        }
        d.dataLength = static_cast<std::uint32_t>(data.size());
        auto* node = dynamic_cast<GameType*>(resourceEngine().createNode(d.id, 0, d, nullptr, 0));
        // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
        // that returns one.
        EXPECT_NE(node, nullptr);
        return node;
    }
    // Loads the type from its own block with detail.
    static float load(GameType* node, float detail) { return node->load(node->inlineData, detail); }
};

// The description is everything after the keyword, including the separator, so two spaces after
// "description" give a text that starts with two spaces. Where no lod_amp line is read, the
// amplitude stays at 1.
TEST_F(GameTypeTest, TextLinesSetDescriptionAndLodAndOtherLinesAreIgnored) {
    struct Case {
        std::string data;
        const char* description;
        float lodAmplitude;
    } cases[] = {
        {"description  Fast red car\nlod_amp 2.5\nwheels 4\n", "  Fast red car", 2.5f},
        {"lod_amp 3\ndescription first\ndescription second\n", " second", 3.0f},  // the last line wins
        {"DESCRIPTION\tTabbed\r\n", "\tTabbed\r", 1.0f},                           // only the line end goes
        {"description no line end", " no line end", 1.0f},                        // nothing real is lost
        {"nothing here\n\n", nullptr, 1.0f},
    };
    for (const Case& c : cases) {
        GameType* type = makeType(c.data);
        EXPECT_EQ(load(type, 1.0f), 1.0f);
        EXPECT_TRUE(type->isLoaded());
        if (c.description)
            EXPECT_STREQ(type->payload.description, c.description) << c.data;
        else
            EXPECT_EQ(type->payload.description, nullptr) << c.data;
        EXPECT_EQ(type->payload.lodAmplitude, c.lodAmplitude) << c.data;
        EXPECT_EQ(type->payload.lodBias, 0.0f);
        EXPECT_EQ(type->payload.nativeType, nullptr);
        delete type;
    }
}

TEST_F(GameTypeTest, NoDataFailsAndAnEmptyBlockLoads) {
    GameType* type = makeType("");
    // A null pointer counts as no data and gives 0. A valid pointer with a length of 0 is an empty
    // block, which loads and returns the requested detail. The local byte only supplies a non-null
    // address.
    EXPECT_EQ(type->load(nullptr, 1.0f), 0.0f);
    char byte = 0;
    EXPECT_EQ(type->load(&byte, 1.0f), 1.0f);
    delete type;
}

// Runs each way of naming a native type: a "native" line, an ICFG chunk with the definition inside
// it and an XCFG chunk with a file name. A definition file that cannot be found stops the factory
// call, while a missing definition still makes the type.
TEST_F(GameTypeTest, NativeTypesComeFromTheFactoryOfTheirKeywordWithTheirDefinition) {
    osSaveFile("car.cfg", "mass 1200\n", 10);
    struct Case {
        std::string data;
        const char* definition;  // null: the factory is not called
        const char* logged;
        const char* origin = "";  // the file the name says the definition came from
    } cases[] = {
        {"native CAR\n", "<none>", nullptr},  // letter case does not matter; no file, empty name
        {chunk("ICFG", "car mass 900\n"), "mass 900\n", nullptr},
        {chunk("ICFG", "Car"), "<none>", nullptr},
        {chunk("XCFG", "car car.cfg"), "mass 1200\n", nullptr, "car.cfg"},
        {"native car car.cfg\n", "mass 1200\n", nullptr, "car.cfg"},
        {"native car missing.cfg\n", nullptr, "Missing .cfg: missing.cfg"},
        {chunk("XCFG", "car gone.cfg"), nullptr, "Missing .cfg: gone.cfg"},
        {"native zeppelin\n", nullptr, nullptr},
        {"native ground\n", nullptr, "Native game type not available in this build: ground"},
    };
    for (const Case& c : cases) {
        gLog = FactoryLog{};
        // The log is a file that grows across cases, so it is removed here. Otherwise a message
        // from an earlier case could satisfy the search below.
        std::remove("error.log");
        GameType* type = makeType(c.data);
        load(type, 1.0f);
        if (c.definition) {
            // Must stop the test on failure, since the next lines index element 0.
            ASSERT_EQ(gLog.definitions.size(), 1u) << c.data;
            EXPECT_EQ(gLog.definitions[0], c.definition) << c.data;
            EXPECT_EQ(gLog.names[0].empty(), std::string(c.definition) == "<none>") << c.data;
            if (!gLog.names[0].empty()) {
                char dash[4] = "", file[64] = "";
                int handle = 0, length = 0;
                // The name handed to the factory reads as a dash, two numbers and, for a
                // definition from a file, the file name. Inline definitions therefore scan as
                // three fields and leave file empty, which matches the default origin.
                EXPECT_GE(scanText(gLog.names[0].c_str(), "%s %d %d %s", dash, &handle, &length, file), 3) << c.data;
                EXPECT_STREQ(file, c.origin) << c.data;
            }
            ASSERT_NE(type->payload.nativeType, nullptr);
            EXPECT_EQ(type->payload.nativeType->typeRef.node(), type);
            EXPECT_EQ(gLog.loads, 1) << "loaded to full detail: the type reads its definition";
        } else {
            // Covers a missing definition file, an unknown keyword and "ground", whose keyword is
            // known but has no factory here. In all three cases the type still loads, without a
            // native type.
            EXPECT_TRUE(gLog.names.empty()) << c.data;
            EXPECT_EQ(type->payload.nativeType, nullptr);
        }
        if (c.logged) {
            EXPECT_NE(errorLog().find(c.logged), std::string::npos) << c.data;
        }
        delete type;
    }
}

// The reader steps over a chunk by its stored length even when its keyword is unknown. Here it
// skips the 15 bytes of "zeppelin lift 9", reads 0.25 from LODA and then calls the car factory
// once, with "x".
TEST_F(GameTypeTest, AnUnknownKeywordSkipsItsChunkAndTheNextIsRead) {
    GameType* type = makeType(chunk("ICFG", "zeppelin lift 9") + chunk("LODA", f32(0.25f)) + chunk("ICFG", "car x"));
    load(type, 1.0f);
    EXPECT_EQ(type->payload.lodAmplitude, 0.25f);
    ASSERT_EQ(gLog.definitions.size(), 1u);
    EXPECT_EQ(gLog.definitions[0], "x");
    delete type;
}

TEST_F(GameTypeTest, ADefinitionTheFactoryLeavesIsFreedAndCannotBeRedeemedLater) {
    setGametypeFactory("car", carelessFactory);
    GameType* type = makeType(chunk("ICFG", "car mass 1"));
    load(type, 1.0f);
    EXPECT_NE(type->payload.nativeType, nullptr);
    // Handles are never reused for another block, so the first one given out here is gone.
    std::size_t n = 7;
    EXPECT_EQ(takeDefinitionBlock("- 1 10", &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(takeDefinitionBlock("not a definition", &n), nullptr);
    delete type;  // the sanitizer build reports a block that leaked
}

// Both details sit exactly on a limit, which shows that the comparisons are strict. At 0.5 the
// native and script lines are skipped while lod_amp and description still apply. At 0.9 the native
// type is made, but its own load() does not run.
TEST_F(GameTypeTest, DetailDecidesWhatLinesAndLoadsRun) {
    const std::string data = "native car\nscript Car.class\nlod_amp 2\ndescription d\n";
    GameType* low = makeType(data);
    load(low, 0.5f);
    EXPECT_TRUE(gLog.names.empty()) << "\"native\" needs a detail above 0.5";
    EXPECT_EQ(low->payload.scriptClass, nullptr) << "\"script\" needs a detail above 0.5";
    EXPECT_EQ(low->payload.lodAmplitude, 2.0f);
    EXPECT_STREQ(low->payload.description, " d");

    GameType* mid = makeType("native car\n");
    load(mid, 0.9f);
    EXPECT_EQ(gLog.names.size(), 1u);
    EXPECT_EQ(gLog.loads, 0) << "the type's own load runs only above 0.9";
    delete low;
    delete mid;
}

TEST_F(GameTypeTest, ClassesComeFromChunksAndFromCompiledSources) {
    ClassWriter w("LInline;");
    w.emptyMethod("<init>", "()");
    std::vector<std::uint8_t> bytes = w.bytes();
    // Built from an iterator range, so zero bytes inside the class file stay in the chunk.
    GameType* inlined = makeType(chunk("ICLA", std::string(bytes.begin(), bytes.end())));
    load(inlined, 1.0f);
    ASSERT_NE(inlined->payload.scriptClass, nullptr);
    EXPECT_STREQ(inlined->payload.scriptClass->getName(), "LInline;");

    ScriptSources::write("Racer", "class Racer { int laps; }", "cars");
    // The same source is reached by a line and by a chunk. The chunk adds words after the path to
    // show that only the first word is taken as the path.
    for (const std::string& data : {std::string("script cars\\Racer.class\n"), chunk("XCLA", "cars\\Racer.class trailing words")}) {
        GameType* compiled = makeType(data);
        load(compiled, 1.0f);
        ASSERT_NE(compiled->payload.scriptClass, nullptr) << data;
        EXPECT_STREQ(compiled->payload.scriptClass->getName(), "LRacer;");
        delete compiled;
    }
    delete inlined;
}

TEST_F(GameTypeTest, AClassPathWithoutExtensionIsReportedByChunksOnly) {
    GameType* line = makeType("script NoDot\n");
    load(line, 1.0f);
    // Must be checked before the chunk is loaded, because both types write to the same log.
    EXPECT_EQ(errorLog(), "") << "a \"script\" line reports nothing";
    GameType* chunked = makeType(chunk("XCLA", "NoDot"));
    load(chunked, 1.0f);
    std::string log = errorLog();
    EXPECT_NE(log.find("Invalid classfile: NoDot"), std::string::npos) << log;
    EXPECT_NE(log.find("Missing class: NoDot"), std::string::npos) << log;
    EXPECT_EQ(chunked->payload.scriptClass, nullptr);
    delete line;
    delete chunked;
}

TEST_F(GameTypeTest, AChunkThatRunsPastTheBlockStopsTheReadAndKeepsWhatCameBefore) {
    std::string data = "lod_amp 4\n" + chunk("ICFG", "car a");
    std::string broken = "ICLA";
    char n[4];
    // Claims 1000 bytes where only 3 follow, so the body runs past the block.
    putU32LE(n, 1000);
    broken.append(n, 4);
    broken += "abc";
    // The second tail ends inside the header: a tag and two of the four length bytes. Its explicit
    // size of 6 is needed because the literal's last byte is zero.
    for (const std::string& tail : {broken, std::string("XCFG\x01\x00", 6)}) {
        gLog = FactoryLog{};
        std::remove("error.log");
        GameType* type = makeType(data + tail);
        // Damage does not make the load fail. The full detail is returned, and the amplitude of 4
        // and the native type read before the bad chunk are kept.
        EXPECT_EQ(load(type, 1.0f), 1.0f);
        EXPECT_EQ(type->payload.lodAmplitude, 4.0f);
        EXPECT_EQ(gLog.names.size(), 1u);
        EXPECT_EQ(type->payload.scriptClass, nullptr);
        std::string log = errorLog();
        EXPECT_NE(log.find("runs past the end of its data"), std::string::npos) << log;
        EXPECT_NE(log.find("car_type"), std::string::npos) << log;
        delete type;
    }
}

// A LODA body of 2 bytes cannot hold the 4-byte value, so the earlier 3.0 stays. The chunk's own
// length is still good, which is why reading goes on to the ICFG chunk, unlike a chunk that runs
// past the block.
TEST_F(GameTypeTest, AShortLodaChunkIsLoggedAndTheNextChunkIsRead) {
    GameType* type = makeType(chunk("LODA", f32(3.0f)) + chunk("LODA", "\x01\x02") + chunk("ICFG", "car a"));
    EXPECT_EQ(load(type, 1.0f), 1.0f);
    EXPECT_EQ(type->payload.lodAmplitude, 3.0f);
    EXPECT_EQ(gLog.names.size(), 1u);
    char expected[120];
    std::snprintf(expected, sizeof expected,
                  "GameType car_type ((run time):%08X): chunk \"LODA\" of 2 bytes is shorter than its 4-byte value",
                  type->id);
    EXPECT_NE(errorLog().find(expected), std::string::npos) << errorLog();
    delete type;
}

TEST_F(GameTypeTest, AReplacedNativeTypeAndAnUnloadedOneAreDestroyed) {
    GameType* type = makeType(chunk("ICFG", "car one") + chunk("ICFG", "car two") + "description x\n");
    load(type, 1.0f);
    EXPECT_EQ(gLog.definitions, (std::vector<std::string>{"one", "two"}));
    // The second ICFG chunk replaces the type made by the first, which is destroyed and deleted
    // during the load. Unloading then does the same to the second, taking both counts from 1 to 2.
    EXPECT_EQ(gLog.destroys, 1);
    EXPECT_EQ(gLog.deleted, 1);
    EXPECT_EQ(type->unload(0), 0);
    EXPECT_FALSE(type->isLoaded());
    EXPECT_EQ(gLog.destroys, 2);
    EXPECT_EQ(gLog.deleted, 2);
    EXPECT_EQ(type->payload.nativeType, nullptr);
    EXPECT_EQ(type->payload.description, nullptr);
    EXPECT_EQ(type->unload(0), 0);  // not loaded: nothing more
    EXPECT_EQ(gLog.destroys, 2);
    delete type;
}

TEST_F(GameTypeTest, ATypeThatStillHasInstancesSaysSoAtDestroyAndDestruction) {
    GameType* node = makeType("");
    RecordingType* type = new RecordingType;
    // Bound by hand because this type is created directly and not through a game type's load. Both
    // messages below print the node's ID.
    type->typeRef.set(node);
    ResourceRef owner;
    owner.set(node);
    InstanceData* a = type->createInstance(owner, "params");
    InstanceData* b = type->createInstance(owner, nullptr);
    EXPECT_EQ(a->ref.node(), node);
    EXPECT_EQ(a->flags, 0u);
    EXPECT_EQ(type->instanceCount, 2);
    // destroy() reports the two instances but does not remove them. The count drops to 1 only when
    // destroyInstance() takes a, so the destructor reports 1.
    type->destroy();
    char expected[80];
    std::snprintf(expected, sizeof expected, "Gametype destroy (ID %08X): still has 2 instances", node->id);
    EXPECT_NE(errorLog().find(expected), std::string::npos) << errorLog();
    EXPECT_EQ(type->destroyInstance(a, 0), 1);
    delete type;
    std::snprintf(expected, sizeof expected, "Gametype destructor (ID %08X): still has 1 instances", node->id);
    EXPECT_NE(errorLog().find(expected), std::string::npos) << errorLog();
    // Deleted directly, since the type that would have destroyed it is already gone.
    delete b;
    delete node;
}

TEST_F(GameTypeTest, FactoryKeywordsKeepTheirOrderAndMatchWithoutCase) {
    const char* order[] = {"ground", "camera", "object", "car", "part", "trigger", "player", "button",
                           "cursor", "bot", "road", "walk", "trlight", "ped", "building"};
    // The bound comes from the table, not from this array, so a keyword added to the table needs
    // its entry here too, or the loop reads past the end of order.
    for (int i = 0; i < kGametypeFactories; ++i) EXPECT_STREQ(GametypeFactoryTable[i].keyword, order[i]);
    EXPECT_EQ(findGametypeFactory("TrLight"), &GametypeFactoryTable[12]);
    EXPECT_EQ(findGametypeFactory("truck"), nullptr);
    // Only keywords already in the table can be given a factory; an unknown one is refused and
    // adds no entry.
    EXPECT_FALSE(setGametypeFactory("truck", recordingFactory));
}

TEST_F(GameTypeTest, ReparentMovesTheNodeToTheHeadOfItsNewParentAndNeverMakesALoop) {
    auto make = [](std::uint32_t parent) {
        ResourceDescriptor d;
        d.type = U_IGAME;
        d.id = resourceEngine().allocRuntimeId();
        return resourceEngine().createNode(d.id, parent, d, nullptr, 0);
    };
    ResourceNode* a = make(0);
    ResourceNode* b = make(0);
    ResourceNode* child = make(a->id);
    ResourceNode* moved = make(a->id);
    // The tree is now a with child and then moved, and below under moved; b is empty.
    ResourceNode* below = make(moved->id);
    Gametype type;
    InstanceData record;
    record.ref.set(moved);

    ResourceRef to;
    type.reparent(&record, to);  // unbound
    EXPECT_EQ(moved->parent(), a);
    to.set(a);
    type.reparent(&record, to);  // the current parent
    // Naming the current parent must change nothing. If the node were unlinked and put back at the
    // head, moved would come before child here.
    EXPECT_EQ(a->firstChild(), child);

    to.set(b);
    type.reparent(&record, to);
    EXPECT_EQ(moved->parent(), b);
    EXPECT_EQ(b->firstChild(), moved);
    EXPECT_EQ(a->firstChild(), child);
    EXPECT_EQ(child->nextSibling(), nullptr);

    // Tries the node itself and then its own descendant as the new parent. Accepting either would
    // cut the branch off from b and close it into a ring.
    for (ResourceNode* loop : {moved, below}) {
        to.set(loop);
        type.reparent(&record, to);
        EXPECT_EQ(moved->parent(), b) << "a node never goes below itself";
    }
    record.ref.release();
    delete a;
    delete b;
}

TEST_F(GameTypeTest, ScriptCallsRunOnTheObjectAndOnlyGetInfoGivesAResult) {
    // Each method raises calls, so the final count tells a method that ran with its result dropped
    // from one that was never reached.
    Class* cls = compileClass("Obj",
                              "class Obj { int calls; float last;"
                              "  void control(float dt) { last = dt; calls = calls + 1; }"
                              "  int getInfo(int code) { calls = calls + 1; return code * 2; }"
                              "  int other(int code) { calls = calls + 1; return code; } }");
    ASSERT_NE(cls, nullptr);
    GameType* type = makeType("description x\n");
    GameInstancePayload payload;
    payload.gameType.set(type);
    payload.scriptObject = cls->newInstance();
    // Kept apart from the payload, whose scriptObject is set to null further down while the fields
    // still have to be read.
    Instance* object = payload.scriptObject;

    EXPECT_EQ(callObjectScript(&payload, "getInfo", ScriptArg::ofInt(21)), 42);
    // The script does return 21, and the count of 3 below confirms that it ran; the result is
    // dropped because of the method's name.
    EXPECT_EQ(callObjectScript(&payload, "other", ScriptArg::ofInt(21)), 0) << "only getInfo answers";
    EXPECT_EQ(callObjectScript(&payload, "control", ScriptArg::ofFloat(0.25f)), 0);
    EXPECT_EQ(vm_get_float_field(object, "last"), 0.25f);
    EXPECT_EQ(vm_get_int_field(object, "calls"), 3);
    EXPECT_TRUE(type->isLoaded()) << "the call fetched the object's game type";

    // Takes away the game type first and the script object second, with the other one in place
    // each time, so each is shown to be required by itself.
    payload.gameType.release();
    EXPECT_EQ(callObjectScript(&payload, "getInfo", ScriptArg::ofInt(1)), 0);
    payload.gameType.set(type);
    payload.scriptObject = nullptr;
    EXPECT_EQ(callObjectScript(&payload, "getInfo", ScriptArg::ofInt(1)), 0);
    EXPECT_EQ(vm_get_int_field(object, "calls"), 3) << "neither call reached the script";
    delete type;
}
