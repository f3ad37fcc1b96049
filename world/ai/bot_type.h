// The bot type: the native type "bot", a player whose control values come from the AI driver
// instead of input devices. It keeps the player's record, text commands, camera and debug
// display, adds the AI commands that choose the driving mode ("AI_race", "AI_spline",
// "AI_follow", "AI_GoToTraffic", "AI_GoToTrafficSlow", "AI_GoToTarget", "AI_BeginRace",
// "AI_stop", "AI_suspend", "AI_NightRace", "AI_level", "AI_smooth", "AI_horn", "AI_params"),
// and each frame reads its car's state from the car's record, runs the mode's step and leaves
// the axes where the car's control step reads them through the typed driver-input query. Its
// sensor (bot_sensor.cpp) turns what comes near the car into the steering's avoidance records.
//
// Creation text "%d,%f": leave on joining the traffic, and the AI level 0..1 (0.5). The bot's
// own axes are its brain's (BotDriver::netControls); the player record's copy stays unused.
#pragma once

#include "world/ai/ai_modes.h"
#include "world/player/player_type.h"

#include <memory>

class BotInstanceLink;
class CollisionGeometry;

// What the sensor found of one object: its avoidance record, where its body was last seen, and
// the body's physics node.
struct BotAvoidance {
    AvoidanceRecord record;
    AvoidanceBody body;
    ResourceRef bodyNode;
};

struct BotInstance : public PlayerInstance {
    BotInstance();
    ~BotInstance();

    BotBrain brain;
    ResourceRef followTarget;
    Vector3 followOffset{0.0f, 0.0f, 0.0f};  // kept, not used
    ResourceRef rival;
    ResourceRef sensor;  // the "bot_trigger" ahead of the car
    std::vector<std::unique_ptr<BotAvoidance>> avoid;
    std::vector<SensedObstacle> sensed;  // avoid's records with their bodies, this frame
    std::unique_ptr<BotInstanceLink> link;
    std::int32_t sensorRefresh = 0;  // frames before the sensor's node is queued for refresh again
};

inline constexpr int kInfoBotMode = 42;

class BotType : public PlayerType {
public:
    static Gametype* create(const char* text, GameType* node);
    ~BotType() override { sensorType_.release(); }

    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void control(InstanceData* record, float dt) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    // The bot record of a game object of the bot type; null for anything else.
    static BotInstance* of(const ResourceRef& object);
    // The driven car's state for this step; false without a car record to read.
    static bool readCar(BotInstance* bot, float dt, BotCarState* out);
    // A text event for the bot's own script.
    void tell(BotInstance* bot, const char* text) { tellSelf(bot, text); }
    // The sensor: made on the steering's first use, placed ahead of the car each frame, gone
    // with every avoidance record when the bot stops.
    void makeSensor(BotInstance* bot);
    void dropSensor(BotInstance* bot);
    void placeSensor(BotInstance* bot, const BotCarState& state);
    // The debug overlay on the bot's screen object (nothing without one): eight lines of the
    // AI's figures and the car's wheels, from the step's car state; without a state (the car's
    // position cannot be read) its first two lines go.
    void drawOverlay(BotInstance* bot, const BotCarState* state);

private:
    void botCommand(BotInstance* bot, const char* text);
    void contact(BotInstance* bot, const EventParam& param);
    // An object began (kEventCollisionBegins) or stopped touching the sensor.
    void sensed(BotInstance* bot, int kind, const EventParam& param);
    void refreshSensed(BotInstance* bot);
    bool sensorType(ResourceRef* out);

    ResourceRef sensorType_;
};

// The points a sensed body's shape gives its record (body frame): a sphere or a box or convex shape
// about as long as wide one circle; a longer one a circle at each end, cone points from its corners
// when it is more than 1 m wide, and circles between the ends spaced by their radius plus margin.
void addShapePoints(AvoidanceRecord& record, const AvoidanceBody& body, const CollisionGeometry* shape, float margin);

// The AI level a creation or "AI_level" value gives: 0.25 + 0.5 clamp(level, 0, 1).
float botLevel(float level);

// Installs the factory of "bot" (false removes it).
void registerBotType(bool install = true);
