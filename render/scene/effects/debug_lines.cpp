/*
 * Gathers coloured segments in one shared pool and passes them to the device in the order they
 * were added. drawAll clears the pool even without a device, so lines do not pile up when nothing
 * can draw them.
 */
#include "render/scene/effects/debug_lines.h"

#include "render/device/c3dlow.h"
#include "render/scene/effects/particle_math.h"

#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 1024;

struct Pool {
    std::vector<std::unique_ptr<DebugLine[]>> blocks;
    int count = 0;
};

Pool& pool() {
    static Pool p;
    return p;
}

// Truncates, so 0.5 gives 127.
std::uint32_t channel(float v) { return static_cast<std::uint32_t>(pmath::clamp01(v) * 255.0f); }

}  // namespace

void DebugLine::add(const Vector3& from, const Vector3& to, float r, float g, float b) {
    Pool& p = pool();
    // Grows only when every slot is taken: with one block and count 1024, the next line goes to
    // block 1, slot 0. Blocks do not move, so references from at hold until clear.
    if (p.count == static_cast<int>(p.blocks.size()) * kBlock) p.blocks.emplace_back(new DebugLine[kBlock]);
    DebugLine& line = p.blocks[static_cast<std::size_t>(p.count / kBlock)][p.count % kBlock];
    ++p.count;
    line.from = pmath::mul(from, 10.0f);
    line.to = pmath::mul(to, 10.0f);
    line.colour = channel(r) << 16 | channel(g) << 8 | channel(b);
}

int DebugLine::count() { return pool().count; }

const DebugLine& DebugLine::at(int i) { return pool().blocks[static_cast<std::size_t>(i / kBlock)][i % kBlock]; }

void DebugLine::clear() {
    pool().blocks.clear();
    pool().count = 0;
}

void DebugLine::drawAll() {
    if (C3DLow* device = c3dLow()) {
        for (int i = 0; i < count(); ++i) {
            const DebugLine& l = at(i);
            device->DrawLine3D(l.from.x, l.from.y, l.from.z, l.to.x, l.to.y, l.to.z, l.colour);
        }
    }
    clear();
}
