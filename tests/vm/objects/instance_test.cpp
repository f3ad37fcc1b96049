#include "vm/vm_fixture.h"

#include "runtime/core/handle_kinds.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class Instances : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
    }
};

TEST_F(Instances, FieldsComeSuperclassFirstAndInitialisersRunOnTheirThread) {
    ClassWriter a("LIa;");
    a.field("first", "I", 0, a.tree(intLiteral(11)));
    load(a);
    ClassWriter b("LIb;", "LIa;");
    b.field("second", "F", 0, b.tree(intLiteral(2)));
    b.field("third", "LString;");
    Class* cls = load(b);
    Instance* o = cls->newInstance();
    ASSERT_EQ(o->fields.count(), 3);
    EXPECT_STREQ(o->getFieldByIndex(0)->name, "first");
    EXPECT_EQ(o->getFieldByIndex(0)->asInt(), 11);
    EXPECT_EQ(o->getFieldByIndex(1)->asFloat(), 2.0f);
    EXPECT_EQ(o->getFieldByIndex(2)->asObject(), nullptr);
    EXPECT_EQ(o->cls, cls);
    EXPECT_EQ(o->list, InstanceList::Collectable);
    for (const auto& s : interpreter.slices) EXPECT_EQ(s.thread, "THRD-INSTVAR-INI");
    EXPECT_EQ(interpreter.slices.size(), 2u);
    EXPECT_TRUE(vm->runnable().isEmpty());
}

TEST_F(Instances, ASubclassMayNotRedeclareAnInheritedField) {
    ClassWriter a("LRa;");
    a.field("x", "I");
    load(a);
    ClassWriter b("LRb;", "LRa;");
    b.field("x", "I");
    Class* cls = load(b);
    expectFatal([&] { cls->newInstance(); }, "redefinition of block variable \"x\"");
}

TEST_F(Instances, AStaticVariableIsFoundBeforeAFieldOfTheSameName) {
    ClassWriter w("LShadow;");
    w.field("v", "I");
    w.field("v", "F", 8);
    Instance* o = load(w)->newInstance();
    NamedValue* v = o->getFieldByName("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type.get(), vm->typeFloat());
    EXPECT_EQ(o->getFieldByName("nothing"), nullptr);
}

TEST_F(Instances, ArraysHaveALengthElementsAndAHandleForTheirVector) {
    Instance* a = vm->getArrayClass(nullptr, nullptr, "[I")->newArray(3);
    EXPECT_EQ(a->arrayLength(), 3);
    EXPECT_STREQ(a->getFieldByIndex(JVM::kArrayLengthField)->name, "length");
    EXPECT_EQ(a->getFieldByIndex(JVM::kArrayLengthField)->asInt(), 3);
    NamedValue* ptr = a->getFieldByIndex(JVM::kArrayPtrField);
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(ptr->type.get(), vm->typeInt());
    EXPECT_EQ(handles().getRaw(static_cast<Handle>(ptr->asInt()), kHandleVmElements), a->elements());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a->getArrayElement(i)->asInt(), 0);
        EXPECT_EQ(a->getArrayElement(i)->type.get(), vm->typeInt());
        EXPECT_EQ(a->getArrayElement(i)->kind(), 2) << "elements are variables";
    }
    vm->setSourcePosition("LUser;", 9);
    expectFatal([&] { a->getArrayElement(3); }, "Instance::getArrayElement: index (3) out of bounds (3) for variable length at file \"LUser;\" at line 9");
    expectFatal([&] { a->getArrayElement(-1); }, "Instance::getArrayElement: index (-1) out of bounds (3)");
}

TEST_F(Instances, EmptyAndNegativeArraysAreRefused) {
    Class* cls = vm->getArrayClass(nullptr, nullptr, "[F");
    expectFatal([&] { cls->newArray(0); }, "Instance::initialize: length 0 array");
    expectFatal([&] { cls->newArray(-4); }, "Instance::initialize: negative array length -4");
}

TEST_F(Instances, StringsAreOneInstancePerText) {
    Instance* s = vm->newString("abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vm->newString("abc"), s);
    EXPECT_NE(vm->newString("abd"), s);
    EXPECT_STREQ(JVM::stringText(s), "abc");
    EXPECT_EQ(vm->texts().referenceCount("abc"), 1);
    EXPECT_EQ(vm->newString(nullptr), nullptr);
    std::unique_ptr<Value> v(vm->newStringInstance("abc"));
    EXPECT_STREQ(v->type.get(), "LString;");
    EXPECT_EQ(v->asObject(), s);
    std::unique_ptr<Value> none(vm->newStringInstance(nullptr));
    EXPECT_EQ(none->asObject(), nullptr);
}

TEST_F(Instances, ACollectedStringGivesWayToANewOne) {
    Instance* s = vm->newString("abc");
    Handle peer = static_cast<Handle>(s->getFieldByIndex(0)->asInt());
    EXPECT_STREQ(JVM::peerText(peer), "abc");
    EXPECT_EQ(vm->gc(), 1);
    EXPECT_EQ(s->list, InstanceList::Finalized) << "strings are finalized at once";
    EXPECT_EQ(vm->texts().referenceCount("abc"), 0);
    EXPECT_EQ(JVM::peerText(peer), nullptr) << "the text's handle went with it";
    vm->flushDeleteList();
    Instance* again = vm->newString("abc");
    EXPECT_STREQ(JVM::stringText(again), "abc");
    EXPECT_EQ(vm->newString("abc"), again);
}

// Collected Strings take their texts out of the table, in a table grown several times under them
// and with the kept ones between, whose texts stay found: collected as a frame does (finalized,
// deleted later), or at a safe point, where most of the table goes at once.
TEST_F(Instances, CollectedStringsTakeTheirTextsOutOfTheTable) {
    StringBuffer& texts = vm->texts();
    // The names the collector looks up for a String's class stay.
    vm->newString("first");
    vm->gc();
    vm->flushDeleteList();
    int before = texts.entryCount();
    for (bool atSafePoint : {false, true}) {
        SCOPED_TRACE(atSafePoint ? "at a safe point" : "as a frame does");
        auto collect = [&] {
            if (atSafePoint) return vm->gcAndFlush();
            int collected = vm->gc();
            vm->flushDeleteList();
            return collected;
        };
        constexpr int kStrings = 6000;
        std::vector<Instance*> strings;
        for (int i = 0; i < kStrings; ++i) strings.push_back(vm->newString(("text " + std::to_string(i)).c_str()));
        ASSERT_EQ(texts.entryCount(), before + kStrings);
        for (int i = 0; i < kStrings; i += 3) strings[static_cast<std::size_t>(i)]->pin();
        int kept = (kStrings + 2) / 3;
        EXPECT_EQ(collect(), kStrings - kept);
        EXPECT_EQ(texts.entryCount(), before + kept);
        for (int i = 0; i < kStrings; ++i) {
            std::string text = "text " + std::to_string(i);
            if (i % 3 == 0) {
                EXPECT_EQ(vm->newString(text.c_str()), strings[static_cast<std::size_t>(i)]) << text;
            } else {
                EXPECT_EQ(texts.referenceCount(text.c_str()), 0) << text;
            }
        }
        for (int i = 0; i < kStrings; i += 3) strings[static_cast<std::size_t>(i)]->unpin();
        EXPECT_EQ(collect(), kept);
        EXPECT_EQ(texts.entryCount(), before);
    }
}

// A String keeps its "ptr" in the object until something asks for the variable: asked before
// or after it is collected, the variable holds what it would have held all along.
TEST_F(Instances, AStringsPtrVariableIsMadeOnTheFirstAskAndHoldsItsHandle) {
    struct Case {
        const char* how;
        std::function<NamedValue*(Instance*)> ask;
    } cases[] = {
        {"by index", [](Instance* s) { return s->getFieldByIndex(0); }},
        {"by name", [](Instance* s) { return s->getFieldByName("ptr"); }},
        {"through the field table", [](Instance* s) { return s->fields.find("ptr"); }},
    };
    for (const Case& k : cases) {
        for (bool collectFirst : {false, true}) {
            SCOPED_TRACE(std::string(k.how) + (collectFirst ? ", after collection" : ""));
            std::string text = std::string("ask ") + k.how;
            Instance* s = vm->newString(text.c_str());
            EXPECT_TRUE(s->fields.deferred());
            EXPECT_EQ(s->fields.count(), 1);
            EXPECT_STREQ(JVM::stringText(s), text.c_str());
            EXPECT_EQ(JVM::stringLength(s), text.size());
            std::int32_t peer = 0;
            ASSERT_TRUE(s->readNativePtr(&peer));
            EXPECT_STREQ(JVM::peerText(static_cast<Handle>(peer)), text.c_str());
            EXPECT_TRUE(s->fields.deferred()) << "reading the text or the handle makes no variable";
            if (collectFirst) {
                EXPECT_EQ(vm->gc(), 1);
                EXPECT_EQ(JVM::peerText(static_cast<Handle>(peer)), nullptr);
            }
            NamedValue* ptr = k.ask(s);
            ASSERT_NE(ptr, nullptr);
            EXPECT_FALSE(s->fields.deferred());
            EXPECT_STREQ(ptr->name, "ptr");
            EXPECT_EQ(ptr->type.get(), vm->typeInt());
            EXPECT_EQ(ptr->asInt(), collectFirst ? 0 : peer);
            EXPECT_EQ(s->getFieldByIndex(0), ptr) << "one variable, made once";
            EXPECT_EQ(s->getFieldByIndex(1), nullptr);
            if (collectFirst) {
                EXPECT_EQ(JVM::stringText(s), nullptr);
                continue;
            }
            EXPECT_STREQ(JVM::stringText(s), text.c_str());
            ptr->setInt(0);
            EXPECT_EQ(JVM::stringText(s), nullptr) << "a String whose ptr was cleared reads as no text";
            ptr->setInt(peer);
            EXPECT_EQ(vm->gc(), 1);
            EXPECT_EQ(ptr->asInt(), 0) << "collection clears the variable it made";
            EXPECT_EQ(JVM::peerText(static_cast<Handle>(peer)), nullptr);
            EXPECT_EQ(vm->texts().referenceCount(text.c_str()), 0);
        }
        vm->flushDeleteList();
    }
}

// A new text up to the largest that fits a String's cell lives there; a longer one beside it.
// Either way the text outlives its String while something else holds it, is the same text for
// a new String made meanwhile (one String a text again), and goes with its last reference,
// whether that goes before the String's cell or after.
TEST_F(Instances, AStringsTextOutlivesItsStringWhileHeldElsewhere) {
    enum class Hold { None, ReleasedBeforeDeletion, ReleasedAfterDeletion, AcrossANewString };
    for (std::size_t length : {std::size_t{2}, std::size_t{183}, std::size_t{184}}) {
        for (Hold hold : {Hold::None, Hold::ReleasedBeforeDeletion, Hold::ReleasedAfterDeletion, Hold::AcrossANewString}) {
            std::string text(length, static_cast<char>('a' + static_cast<int>(hold)));
            SCOPED_TRACE(std::to_string(length) + " bytes, hold " + std::to_string(static_cast<int>(hold)));
            Instance* s = vm->newString(text.c_str());
            const char* held = hold == Hold::None ? nullptr : vm->texts().intern(text.c_str());
            EXPECT_EQ(held ? held : JVM::stringText(s), JVM::stringText(s)) << "one entry for the text";
            EXPECT_EQ(vm->gc(), 1);
            if (hold == Hold::ReleasedBeforeDeletion) StringBuffer::release(held);
            vm->flushDeleteList();
            EXPECT_EQ(vm->texts().referenceCount(text.c_str()), hold == Hold::None || hold == Hold::ReleasedBeforeDeletion ? 0 : 1);
            if (held && hold != Hold::ReleasedBeforeDeletion) {
                EXPECT_EQ(std::string(held), text) << "the text outlived its String";
            }
            if (hold == Hold::ReleasedAfterDeletion) StringBuffer::release(held);
            Instance* again = vm->newString(text.c_str());
            EXPECT_EQ(vm->newString(text.c_str()), again);
            EXPECT_EQ(std::string(JVM::stringText(again)), text);
            std::int32_t peer = 0;
            ASSERT_TRUE(again->readNativePtr(&peer));
            EXPECT_EQ(JVM::peerText(static_cast<Handle>(peer)), JVM::stringText(again));
            if (hold == Hold::AcrossANewString) {
                EXPECT_EQ(JVM::stringText(again), held);
                EXPECT_EQ(vm->texts().referenceCount(text.c_str()), 2);
                EXPECT_EQ(vm->gc(), 1);
                vm->flushDeleteList();
                EXPECT_EQ(vm->texts().referenceCount(text.c_str()), 1);
                Instance* third = vm->newString(text.c_str());
                EXPECT_EQ(JVM::stringText(third), held);
                StringBuffer::release(held);
                EXPECT_EQ(vm->newString(text.c_str()), third);
            }
            EXPECT_EQ(vm->gc(), 1);
            vm->flushDeleteList();
            EXPECT_EQ(vm->texts().referenceCount(text.c_str()), 0);
        }
    }
    // Shutdown keeps the texts it releases until the table goes; a held one outlives its String.
    vm->newString("kept to the end");
    vm->texts().intern("held to the end");
    vm->newString("held to the end");
    vm.reset();
}

TEST_F(Instances, AStringOrArrayWithoutAHandleStopsTheScript) {
    // A full handle table: a new String would read as null, so the script stops instead.
    struct Limit {
        Limit() { handles().setLiveLimit(handles().liveCount() + 2); }
        ~Limit() { handles().setLiveLimit(HandleTable::kMaxSlots); }
    } limit;
    EXPECT_STREQ(JVM::stringText(vm->newString("one")), "one");
    EXPECT_STREQ(JVM::stringText(vm->newString("two")), "two");
    EXPECT_STREQ(JVM::stringText(vm->newString("one")), "one") << "a text that has its String takes no handle";
    expectFatal([&] { vm->newString("three"); }, "JVM::newString: no handle left for the text of a new String");
    expectFatal([&] { vm->getArrayClass(nullptr, nullptr, "[I")->newArray(4); }, "Instance::initialize: no handle left for the elements of a new array");
}

TEST_F(Instances, StringTableCountsReferences) {
    StringBuffer table;
    const char* a = table.intern("key");
    EXPECT_EQ(table.intern("key"), a);
    EXPECT_EQ(table.referenceCount("key"), 2);
    table.remove("key");
    EXPECT_EQ(table.entryCount(), 1);
    table.remove("key");
    EXPECT_EQ(table.entryCount(), 0);
    table.remove("never there");
    EXPECT_EQ(StringBuffer::hashOf("", 0), 0);
    EXPECT_EQ(StringBuffer::hashOf("ab", 2), 2 * 'a');
    EXPECT_EQ(StringBuffer::hashOf("abcd", 4), 4 * (7 * 'd' + 'c'));
    expectFatal([&] { table.add(nullptr, 0); }, "StringBuffer: Cannot add <null> string.");
    expectFatal([&] { table.remove(nullptr); }, "StringBuffer: Cannot remove <null> string.");
    expectFatal([&] { table.setInstance("absent", nullptr); }, "StringBuffer::setInstance: instance not found");
}

// Texts on both sides of the largest cell an entry takes, and far past it: each is found as
// itself while it holds references, goes with its last one, and comes back as a new entry.
TEST_F(Instances, StringTableKeepsTextsOfEveryLength) {
    auto table = std::make_unique<StringBuffer>();
    const std::size_t lengths[] = {0, 1, 7, 8, 230, 231, 232, 233, 1000, 70000};
    std::vector<std::string> texts;
    for (std::size_t n : lengths) texts.push_back(std::string(n, static_cast<char>('a' + n % 26)));
    std::vector<const char*> interned;
    for (const std::string& t : texts) interned.push_back(table->add(t.data(), t.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        EXPECT_EQ(table->add(t.data(), t.size()), interned[i]) << t.size();
        EXPECT_EQ(StringBuffer::lengthOf(interned[i]), t.size());
        EXPECT_EQ(std::string(interned[i]), t);
    }
    // Every other text loses both references; the rest keep one.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        StringBuffer::release(interned[i]);
        if (i % 2 == 0) StringBuffer::release(interned[i]);
    }
    EXPECT_EQ(table->entryCount(), static_cast<int>(texts.size() / 2));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(table->referenceCount(texts[i].c_str()), i % 2 ? 1 : 0) << texts[i].size();
        const char* again = table->add(texts[i].data(), texts[i].size());
        EXPECT_EQ(std::string(again), texts[i]);
        if (i % 2) {
            EXPECT_EQ(again, interned[i]) << texts[i].size();
        }
    }
    table.reset();
}

// Texts crowded into a few home slots, with few tags between them, make runs of hundreds of
// slots: each text is found while it is in the table, wherever in the run it sits (past the
// distance a slot can name, too), and removals in any order leave every other findable. The table
// grows twice on the way, taking the homes' new bits from the tags.
TEST_F(Instances, StringTableFindsAndRemovesTextsInLongRunsOfOneHome) {
    auto crowded = [](const char* text, std::size_t length) -> std::uint64_t {
        std::uint64_t last = static_cast<unsigned char>(text[length - 1]);
        return 5 + (length & 1) + (last % 4 << 10);
    };
    auto table = std::make_unique<StringBuffer>(crowded);
    std::vector<std::string> texts;
    for (int i = 0; i < 1500; ++i) texts.push_back(std::string(i % 2 ? "t" : "tt") + std::to_string(i));
    std::vector<const char*> interned;
    for (const std::string& t : texts) interned.push_back(table->intern(t.c_str()));
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(table->intern(texts[i].c_str()), interned[i]) << texts[i];
    std::vector<bool> kept(texts.size(), true);
    for (std::size_t step : {3u, 7u, 2u}) {
        for (std::size_t i = step / 2; i < texts.size(); i += step) {
            if (!kept[i]) continue;
            StringBuffer::release(interned[i]);
            StringBuffer::release(interned[i]);
            kept[i] = false;
        }
        int live = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(table->referenceCount(texts[i].c_str()), kept[i] ? 2 : 0) << texts[i] << " after the removals a step of " << step;
            live += kept[i];
        }
        ASSERT_EQ(table->entryCount(), live);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (kept[i]) continue;
        interned[i] = table->intern(texts[i].c_str());
        interned[i] = table->intern(texts[i].c_str());
        kept[i] = true;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(table->referenceCount(texts[i].c_str()), 2) << texts[i];
    table.reset();
}

// Removals in bulk close their gaps at the end: in runs of hundreds of slots of one home (past
// the distance a slot can name), in runs that wrap past the last slot, and with the table's own
// hash, whatever part goes, every text left is found, every one gone is not, and the table takes
// new texts and single removals as before.
TEST_F(Instances, StringTableRemovalsInBulkLeaveEveryOtherTextFound) {
    struct Case {
        const char* name;
        StringBuffer::SlotHash hash;
    };
    const Case cases[] = {
        {"one home", [](const char* text, std::size_t length) -> std::uint64_t { return 5 + (static_cast<unsigned char>(text[length - 1]) % 4 << 10); }},
        {"wrapping", [](const char* text, std::size_t length) -> std::uint64_t { return ~std::uint64_t{0} - static_cast<unsigned char>(text[length - 1]) % 3; }},
        {"own hash", nullptr},
    };
    for (const Case& c : cases) {
        for (std::size_t step : {1u, 2u, 5u}) {
            SCOPED_TRACE(std::string(c.name) + ", every " + std::to_string(step) + "th goes");
            auto table = std::make_unique<StringBuffer>(c.hash);
            std::vector<std::string> texts;
            for (int i = 0; i < 1200; ++i) texts.push_back("t" + std::to_string(i));
            std::vector<const char*> interned;
            for (const std::string& t : texts) interned.push_back(table->intern(t.c_str()));
            std::vector<bool> kept(texts.size(), true);
            table->beginRemovals();
            for (std::size_t i = 0; i < texts.size(); i += step) {
                StringBuffer::release(interned[i]);
                kept[i] = false;
            }
            table->endRemovals();
            int live = 0;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                ASSERT_EQ(table->referenceCount(texts[i].c_str()), kept[i] ? 1 : 0) << texts[i];
                live += kept[i];
            }
            ASSERT_EQ(table->entryCount(), live);
            // Single removals move slots up through the runs the bulk one closed.
            for (std::size_t i = 1; i < texts.size(); i += 3) {
                if (!kept[i]) continue;
                StringBuffer::release(interned[i]);
                kept[i] = false;
            }
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (kept[i]) {
                    ASSERT_EQ(table->intern(texts[i].c_str()), interned[i]) << texts[i];
                    StringBuffer::release(interned[i]);
                } else {
                    ASSERT_EQ(table->referenceCount(texts[i].c_str()), 0) << texts[i];
                    interned[i] = table->intern(texts[i].c_str());
                }
            }
            EXPECT_EQ(table->entryCount(), static_cast<int>(texts.size()));
        }
    }
}

// Grown ten times over, the table has hashed its texts again on the way: every one is still found.
TEST_F(Instances, StringTableGrownManyTimesFindsEveryText) {
    auto table = std::make_unique<StringBuffer>();
    std::vector<const char*> interned;
    for (int i = 0; i < 400000; ++i) interned.push_back(table->intern(("k" + std::to_string(i)).c_str()));
    for (int i = 0; i < 400000; i += 997) ASSERT_EQ(table->intern(("k" + std::to_string(i)).c_str()), interned[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(table->entryCount(), 400000);
    EXPECT_EQ(table->referenceCount("k400000"), 0);
    table.reset();
}

TEST_F(Instances, AStringTableThatKeepsReleasedEntriesFreesThemWhenItGoes) {
    // As the VM's text table does while the VM shuts down: the leak check sees them freed.
    auto table = std::make_unique<StringBuffer>();
    const char* a = table->intern("kept");
    table->keepReleasedEntries();
    StringBuffer::release(a);
    EXPECT_EQ(table->entryCount(), 1);
    EXPECT_EQ(table->referenceCount("kept"), 0);
    EXPECT_EQ(table->intern("kept"), a) << "taken again, the entry counts its reference anew";
    EXPECT_EQ(table->referenceCount("kept"), 1);
    table->intern("other");
    table.reset();
}

// Many texts that differ near their end, half of them dropped and others added in their place:
// every text is still found as itself, removed ones are gone, and the table keeps working through
// its growth and the slots that removals leave.
TEST_F(Instances, StringTableSurvivesGrowthAndChurn) {
    StringBuffer table;
    constexpr int kTexts = 20000;
    std::vector<const char*> kept(kTexts);
    auto text = [](const char* prefix, int i) { return std::string(prefix) + std::to_string(i); };
    for (int i = 0; i < kTexts; ++i) kept[static_cast<std::size_t>(i)] = table.intern(text("item", i).c_str());
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kTexts; i += 2) table.remove(text("item", i).c_str());
        for (int i = 0; i < kTexts; i += 2) kept[static_cast<std::size_t>(i)] = table.intern(text("item", i).c_str());
    }
    for (int i = 0; i < kTexts; i += 2) table.remove(text("item", i).c_str());
    for (int i = 0; i < kTexts; i += 3) table.intern(text("other", i).c_str());
    EXPECT_EQ(table.entryCount(), kTexts / 2 + (kTexts + 2) / 3);
    for (int i = 0; i < kTexts; ++i) {
        std::string t = text("item", i);
        EXPECT_EQ(table.referenceCount(t.c_str()), i % 2 ? 1 : 0) << t;
        if (i % 2) {
            EXPECT_EQ(table.intern(t.c_str()), kept[static_cast<std::size_t>(i)]) << t;
        }
    }
}

// Texts interned and released at random against a count kept beside the table: in a table this
// full, removals land inside runs of taken slots and across the end of the slot array, and every
// text must still be found exactly while it holds references.
TEST_F(Instances, StringTableFindsEveryTextThroughRandomRemovals) {
    StringBuffer table;
    constexpr int kTexts = 3000;
    std::vector<std::string> texts;
    for (int i = 0; i < kTexts; ++i) {
        std::string text = "t";
        text += std::to_string(i * 7919 % 100003);
        texts.push_back(text);
    }
    std::vector<int> refs(kTexts, 0);
    int live = 0;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % kTexts; };
    for (int step = 0; step < 200000; ++step) {
        std::uint32_t i = next();
        if (refs[i] > 0 && (seed & 1)) {
            table.remove(texts[i].c_str());
            if (--refs[i] == 0) --live;
        } else {
            table.intern(texts[i].c_str());
            if (refs[i]++ == 0) ++live;
        }
        if (step % 997 == 0) {
            ASSERT_EQ(table.entryCount(), live) << step;
            for (int j = 0; j < kTexts; j += 13) ASSERT_EQ(table.referenceCount(texts[static_cast<std::size_t>(j)].c_str()), refs[static_cast<std::size_t>(j)]) << step;
        }
    }
    for (int j = 0; j < kTexts; ++j) EXPECT_EQ(table.referenceCount(texts[static_cast<std::size_t>(j)].c_str()), refs[static_cast<std::size_t>(j)]) << texts[static_cast<std::size_t>(j)];
}

TEST_F(Instances, NewStringNeedsTheStringClass) {
    JVM bare;
    expectFatal([&] { bare.newString("x"); }, "JVM::newString: class \"LString;\" is not loaded");
}

} // namespace
