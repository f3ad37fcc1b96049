// What a benchmarked bot's AI tells the world goes nowhere; its clock is the benchmark's.
#pragma once

#include "world/ai/ai_driver.h"

class QuietLink : public BotCarLink {
public:
    void sendCar(const char*) override {}
    void sendSelf(const char*) override {}
    std::int32_t wheelDriveType() override { return 1; }
    void debugMessage(const char*) override {}
    float now() override { return clock; }
    void ensureSensor() override {}
    float clock = 0.0f;
};
