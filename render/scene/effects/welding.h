// The welding effect: a seam of quads laid along points a script gives, each quad playing a flame
// animation while the torch is on it until it is done. The flame's look is a flame-animation text
// (frames as ranges of the texture's u, anims as runs of frames with their speeds); the seam is
// drawn through the device layer's dynamic batch, two triangles a segment.
//
// Every segment animates only through frames the flame has: a flame without frames or anims has
// nothing to play, so its segments are done at their first update and draw nothing; positions past
// the anims' frame counts take the last anim's speeds.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/math/vector.h"

#include <string>
#include <vector>

struct FlameAnimEntry {
    int frameCount = 0;
    float speedHit = 1.0f;    // frames per second while the torch is on the segment
    float speedOther = 1.0f;  // and otherwise
};

struct FlameFrame {
    float u0 = 0.0f, u1 = 1.0f;
};

enum : int { kFlameCutter = 0, kFlameWelding = 1 };

class FlameAnim {
public:
    // Reads a flame file over the defaults; a missing or empty file leaves them. False when the
    // file is damaged (logged with the file and line; the defaults stay).
    bool load(const char* path);
    // The same from text; false with the reason.
    bool parse(const char* text, std::size_t size, std::string* why);
    void free();

    std::vector<FlameAnimEntry> anims;
    std::vector<FlameFrame> frames;
    float layout[3] = {0.25f, 0.03125f, 0.21875f};  // the first is a segment's v length
    float vscale = 0.2f;
    int type = kFlameWelding;
    ResourceRef texture;
};

struct WeldCorner {
    Vector3 position;  // metres
    float v;
};

struct WeldSegment {
    float lastTime = 0.0f;
    bool hit = false;
    float amount = 1.0f;
    bool wasHit = false;
    float position = 0.0f;  // frames
    bool done = false;
    // Start +side, start -side, end +side, end -side.
    WeldCorner outer[4] = {};
    WeldCorner inner[4] = {};
    Vector3 centre{0, 0, 0};
    float radius = 0.0f;
};

class WeldSeam {
public:
    void init() { clear(); }
    void clear();
    void setFlame(FlameAnim* f) { flame = f; }
    // The flame's type, 1 (welding) without a flame.
    int flameType() const { return flame ? flame->type : kFlameWelding; }
    // Advances every segment not done to the simulated time.
    void updateSegments(float time);
    // The segments' vertices into the open dynamic batch: the inner corners when innerSet is set.
    void draw(int innerSet) const;

    FlameAnim* flame = nullptr;
    int doneCount = 0;
    std::vector<WeldSegment> segments;
};

struct WeldPoint {
    Vector3 position;
    Vector3 normal;
    float width = 0.05f;  // metres, centre to outer edge
};

namespace Welder {
void clearPoints();
void addPoint(const Vector3& position, const Vector3& normal);
const std::vector<WeldPoint>& points();
// One segment per pair of consecutive points, replacing the seam's; their clocks start at time.
void buildSeam(WeldSeam& seam, float time);
// The segments not yet done that the segment from `from` to `to` passes through; with amount above
// 0 they are marked hit at that rate. The count hit.
int weld(WeldSeam& seam, const Vector3& from, const Vector3& to, float amount);
// Done segments over all (0 for a seam without segments), counted at the call.
float progress(WeldSeam& seam);
}  // namespace Welder

// The garage's torch: a render instance "torch" under parent of the torch's render object (node 39
// of "frontend.rpk") with a seam bound to the object's flame, a square of side 2 facing +z. Null
// when the pack or the node is missing.
WeldSeam* makeTorch(const ResourceRef& parent);
