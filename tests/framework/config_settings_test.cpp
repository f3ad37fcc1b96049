// The settings: the fields of "Config", read by name, required or optional, and where GetConfigData
// puts them.
#include "runtime/input/input.h"
#include "world_fixture.h"

// This Config has nothing but init, so startup stops at a required field and the message gives
// class and field.
TEST_F(WorldTest, ASettingConfigLacksIsAFatalScriptErrorNamingTheField) {
    setClass("Config", "class Config extends GameType { int init = 80; Config(int id) { } }\n");
    startWorldExpectingFatal("vm_get_int_field: unknown field: LConfig;/shadow_size");
    // rfind with position 0 matches only at the start, so this checks that the error text begins
    // with '!'.
    EXPECT_EQ(lastError(capture).rfind('!', 0), 0u) << "a script VM error";
    // An assertion that ends the test, because back() on an empty list is undefined.
    ASSERT_FALSE(capture.exits.empty());
    EXPECT_EQ(capture.exits.back(), -1);
}

TEST_F(WorldTest, ASettingOfAnotherTypeIsAFatalScriptErrorToo) {
    std::string source = configSource("int init = 80;");
    // 16 is the length of "int skidmark_max", so only the declared type changes. If configSource
    // stopped containing that text, find would return npos and replace would throw.
    source.replace(source.find("int skidmark_max"), 16, "float skidmark_max");
    setClass("Config", source);
    startWorldExpectingFatal("vm_get_int_field: LConfig;/skidmark_max is not an integer field");
}

TEST_F(WorldTest, GetConfigDataCopiesTheSettingsIntoTheEngine) {
    setConfig("int init = 80; int mem_dummy = 0;");
    startWorld();
    const TrimBudget* instances = resourceEngine().budget(U_IGAME);
    const TrimBudget* textures = resourceEngine().budget(U_TEXTURE);
    // Both budgets are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(instances && textures);
    EXPECT_EQ(instances->upper, 2048);
    EXPECT_EQ(instances->lower, 1024);
    EXPECT_EQ(textures->upper, 134217728);
    EXPECT_EQ(resourceEngine().budget(U_MESH)->lower, 32768);
    EXPECT_FLOAT_EQ(Input::ffbSpringGain, 10000.0f);
    EXPECT_FLOAT_EQ(Input::ffbEmulatedRate, 0.000001f);
    const EngineSettings& s = engineSettings();
    EXPECT_EQ(s.shadowSize, 512);
    // The setting is a fraction in the script and a whole percentage in the engine: 0.87 becomes
    // 87.
    EXPECT_EQ(s.textureSaveQuality, 87);
    // The optional ones keep their built-in values.
    EXPECT_FLOAT_EQ(s.gamma, 1.3f);
    EXPECT_FLOAT_EQ(s.engineInertiaFactor, 4.0f);
    EXPECT_FLOAT_EQ(s.espAngVelScale, 0.25f);
    EXPECT_EQ(s.sound3DHardware, 2);
    EXPECT_FLOAT_EQ(s.headMoveVel, 1.0f);
}

// Unlike a required field, an optional one of the wrong type is passed over without an error and
// its built-in value stays.
TEST_F(WorldTest, OptionalSettingsAreReadOnlyWhenPresentAndOfTheirType) {
    std::string source = configSource("int init = 80; float video_gamma = 2.0; int MouseHelp = 1;\n"
                                      "  float esp_yaw_allowed = 0.5; int esp_brake_level = 7; int Sound_3D_HW = 0;\n"
                                      "  float head_move_vel = 5.0; float engine_inertia_factor = 3.0;");
    // 33 characters cover the declaration up to and including 0.87, leaving the semicolon in
    // place.
    source.replace(source.find("float texture_save_quality = 0.87"), 33, "float texture_save_quality = 0.999");
    setClass("Config", source);
    startWorld();
    const EngineSettings& s = engineSettings();
    // The engine holds the reciprocal of video_gamma: 2.0 gives 1 / 2.0 = 0.5.
    EXPECT_FLOAT_EQ(s.gamma, 0.5f);
    // The percentage is cut off, not rounded: 0.999 gives 99.9 and is stored as 99.
    EXPECT_EQ(s.textureSaveQuality, 99);
    EXPECT_EQ(s.mouseHelp, 1);
    EXPECT_FLOAT_EQ(s.engineInertiaFactor, 3.0f);
    EXPECT_FLOAT_EQ(s.espYawAllowed, 0.5f);
    EXPECT_FLOAT_EQ(s.espBrakeLevel, 2.0f) << "an int field where a float is wanted is not read";
    EXPECT_EQ(s.sound3DHardware, 0);
    EXPECT_FLOAT_EQ(s.headMoveVel, 1.0f) << "read only with head_move_steer";
}

// The counterpart of the case above, where head_move_vel = 5.0 was ignored: with head_move_steer
// present, the velocity and acceleration are taken too.
TEST_F(WorldTest, HeadMovementIsReadWithHeadMoveSteer) {
    setConfig("int init = 80; float head_move_steer = 0.5; float head_move_vel = 2.0; float head_move_acc = 3.0;");
    startWorld();
    EXPECT_FLOAT_EQ(engineSettings().headMoveSteer, 0.5f);
    EXPECT_FLOAT_EQ(engineSettings().headMoveVel, 2.0f);
    EXPECT_FLOAT_EQ(engineSettings().headMoveAcc, 3.0f);
}

TEST_F(WorldTest, SettingsAreReadByNameWithTheirPresenceTest) {
    setConfig("int init = 80; String version = \"v2.1.8\"; String nothing;");
    startWorld();
    // The result has four values: 0 for no such field, 1 for a field of the type asked for, 2 for
    // a field of another type (shadow_size is an int, not F), and 3 for a field that exists when
    // no type is given. A plain truth test would therefore accept a field of the wrong type.
    EXPECT_EQ(hasConfigField("missing", "F"), 0);
    EXPECT_EQ(hasConfigField("shadow_detail", "F"), 1);
    EXPECT_EQ(hasConfigField("shadow_size", "F"), 2);
    EXPECT_EQ(hasConfigField("shadow_size", nullptr), 3);
    EXPECT_EQ(GetConfigDataInt("init"), 80);
    EXPECT_FLOAT_EQ(GetConfigDataFloat("shadow_detail"), 0.5f);
    EXPECT_STREQ(GetConfigDataString("version"), "v2.1.8");
    // A String field that was never assigned reads as null without an error, while asking for a
    // string from the int field init is fatal.
    EXPECT_EQ(GetConfigDataString("nothing"), nullptr);
    expectFatal([] { GetConfigDataString("init"); }, "LConfig;/init");
}

TEST_F(WorldTest, WithoutAConfigObjectTheSettingsReadAsZero) {
    startWorld();
    // The world has to start first, since startup itself reads the required settings. queueDestroy
    // only queues the object; processPending then carries out the removal.
    world().queueDestroy(world().config());
    world().processPending();
    // With no type given, an existing field would answer 3, so 0 shows that the object itself is
    // gone. The getters then return zero or null instead of raising the fatal error that a field
    // missing from an existing Config causes at startup.
    EXPECT_EQ(hasConfigField("init", nullptr), 0);
    EXPECT_EQ(GetConfigDataInt("init"), 0);
    EXPECT_FLOAT_EQ(GetConfigDataFloat("shadow_detail"), 0.0f);
    EXPECT_EQ(GetConfigDataString("version"), nullptr);
}
