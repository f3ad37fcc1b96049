// A traffic manager on a small city network from the layout builder, and a frame that keeps every
// lane on.
#pragma once

#include "resources/resource_engine.h"
#include "support/error_capture.h"
#include "support/file_layer.h"
#include "tools/city_layout.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

inline constexpr float kFrame = 1.0f / 30.0f;

class CityTraffic : public ::testing::Test {
protected:
    void SetUp() override {
        startFileLayer();
        resourceEngine().init();
        std::srand(1);
    }
    void TearDown() override {
        tm.reset();
        resourceEngine().deinit();
        stopFileLayer();
    }

    // A 3 x 3 city, one lane each way unless the layout says otherwise.
    void loadCity(CityLayout::Lights lights, int lanes = 1, float spacing = 120.0f) {
        CityLayout layout;
        layout.columns = layout.rows = 3;
        layout.lanes = lanes;
        layout.spacing = spacing;
        layout.groundSize = 4.0f * spacing;
        layout.lights = lights;
        const std::string image = writeRoadNetwork(cityRoadNetwork(layout));
        tm = std::make_unique<TrafficManager>();
        ASSERT_TRUE(tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "city.roads"));
        tm->start(0.0f);
    }
    // Keeps every lane on and runs a frame.
    void frame() {
        now += kFrame;
        tm->now = now;
        for (TrafficLane& l : tm->network.lanes) l.activate();
        tm->frame(now);
    }

    ErrorCapture capture;
    std::unique_ptr<TrafficManager> tm;
    float now = 0.0f;
};
