// What a bot's AI sent to its car and itself, and the answers it got.
#pragma once

#include "world/ai/ai_driver.h"

#include <string>
#include <vector>

class RecordingLink : public BotCarLink {
public:
    void sendCar(const char* text) override { car.push_back(text); }
    void sendSelf(const char* text) override { self.push_back(text); }
    std::int32_t wheelDriveType() override { return driveType; }
    void debugMessage(const char* text) override { messages.push_back(text); }
    float now() override { return clock; }
    void ensureSensor() override { ++sensorAsks; }

    std::vector<std::string> car, self, messages;
    std::int32_t driveType = 1;
    float clock = 0.0f;
    int sensorAsks = 0;
};
