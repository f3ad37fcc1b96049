// A bot's debug overlay: eight red lines on its screen object, when it has one, of what the AI
// last decided and what the car's wheels do.
#include "world/ai/bot_type.h"

#include "framework/handles/handle_ops.h"
#include "framework/world/game_world.h"

namespace {

constexpr int kOverlayCapacity = 256;
constexpr std::uint32_t kOverlayColour = 0xFFFF0000u;
constexpr float kKmhPerMs = 3.6f;

float rate(float seconds) { return seconds > 0.0f ? 1.0f / seconds : 0.0f; }

}  // namespace

void BotType::drawOverlay(BotInstance* b, const BotCarState* state) {
    if (!b->osdObject.node()) return;
    auto text = [&](int line) -> ResourceRef& { return b->debugTexts[line - 1]; };
    auto drop = [&](int line) {
        ResourceRef& t = text(line);
        if (t.node()) t.destroy();
        t.release();
    };
    auto print = [&](int line, const char* format, const auto&... args) {
        ResourceRef& t = text(line);
        if (!t.node())
            TextRef::create2(t, b->osdObject, kOverlayCapacity, Vector3{0.0f, 0.1f * static_cast<float>(line - 1) - 0.9f, 0.0f},
                             b->font, kOverlayColour, 1.0f, 2);
        TextRef::printf(t, format, args...);
    };
    if (!state) {
        drop(1);
        drop(2);
        return;
    }
    const BotCarState& s = *state;
    const BotDriver& d = b->brain.driver;
    // The time and distance fields have nothing behind them: they show 0.
    print(1, "MaxSpeed: %.0f Speed: %.0f   Time: %.4f   Dist: %.1f", b->brain.steering.speedLimit * kKmhPerMs,
          s.speed * kKmhPerMs, 0.0f, 0.0f);
    print(2, "Gear: %d  T: %d  B: %d  Axis: %d", s.gear, static_cast<int>(d.netControls[kAxisThrottle]),
          static_cast<int>(d.netControls[kAxisBrake]), static_cast<int>(d.netControls[kAxisSteer]));
    print(3, "FPS: %.1f (%.1f)", rate(s.dt), rate(gameWorld().smoothedFrameTime));
    auto slip = [&](int i, int j) {
        if (s.speed <= 0.0f) return 0.0f;  // standing: no slip, not a division by zero
        return (s.wheels[i].contactVelocity.z + s.wheels[j].contactVelocity.z) / s.speed;
    };
    print(4, "Slip: %.5f       %.5f", slip(0, 1), slip(2, 3));
    for (int i = 0; i < 4; ++i) {
        if (i >= s.wheelCount) {
            drop(5 + i);
            continue;
        }
        const BotWheelState& w = s.wheels[i];
        print(5 + i, "%d: AV: %.3f  F: %.3f  RGV: %.2f ; %.2f ; %.2f", i, w.spin, w.load, w.contactVelocity.x,
              w.contactVelocity.y, w.contactVelocity.z);
    }
}
