// The ground type: the native type "ground", the static world (the map) that game objects live on.
// Its one object carries the map's render object, a static body that stands for the map's
// collision faces, the surface materials that say how each face grips, rolls, bounces, skids and
// sounds, a ring of the latest impact splashes, and, when its parameter text names a road network,
// the traffic manager and the pedestrian manager, which it runs each frame and hands to others
// through its info queries (57 the traffic manager, 61 the pedestrian manager, each as a handle).
//
// Creation text: "%x,%f,%f,%f,%f,%f,%f,%s,%s": the render object (pack-local, "0x.."), the
// position, three orientation values (read, not used: the ground keeps the identity), the
// surface-materials file and the road-network file (each at most 255 characters; a longer one is
// cut). Numbers in the text and in the materials file are local to the pack of the ground's node.
//
// Surfaces (surface_materials.cpp). The materials file is a keyword-per-line text: "materials n"
// makes n surfaces with the defaults, "material i name" and "params name" select surfaces, and
// the property lines change the selected ones. The records live on the ground shape's geometry,
// where the wheel contacts find them by the face material index; faces beyond the count use the
// geometry's own values. Without a file (or when it defines none) there is one surface.
//
// The network (road_network.h) is read whole; a file that cannot be read, or one that is damaged
// (logged naming it), leaves the ground without traffic but with its pedestrian manager. Only a
// ground with traffic joins the animate list, so only then do the managers run.
//
// Events: 4 an impact (a splash and the impact sound at the contact), 16 the text commands
// "obs_add <id>" and "obs_rem <id>", which keep the objects that pedestrians keep away from (only
// while there is traffic). Main thread only.
#pragma once

#include "framework/objects/gametype.h"
#include "framework/world/game_world.h"
#include "objects/body_def.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"
#include "runtime/files/cfg.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CollisionGeometry;
class Pack;
class PhysicsShape;
class PedestrianManager;
class TrafficManager;

// The record a surface's face material index selects; the geometry's own record has the same
// layout.
using SurfaceMaterial = CollisionGeometry;

inline constexpr int kGroundSplashes = 100;
inline constexpr int kSurfaceNameSize = 32;
// More surfaces than a "materials" line may make.
inline constexpr int kSurfaceMaterialsMax = 1024;
inline constexpr int kGroundPathMax = 256;
// The radius of an observed object as the pedestrians see it, m.
inline constexpr float kObserverRadius = 3.0f;
// The ground's events: impacts (4) and text commands (16).
inline constexpr std::uint32_t kGroundEventMask = 0x14;

// Surface defaults: "particles.rpk" 2 and 10, "sound.rpk" 6.
inline constexpr std::uint32_t kSkidParticlesLocal = 2;
inline constexpr std::uint32_t kSkidMarksLocal = 10;
inline constexpr std::uint32_t kSkidSoundLocal = 6;
inline constexpr std::uint32_t kSkidMarkColour = 0x80000000u;
inline constexpr float kSkidSoundVolume = 0.6f;
inline constexpr float kSurfaceRollRes = 0.001f;
inline constexpr float kGroundRollRes = 0.01f;
inline constexpr float kSurfaceCollCoeff = 0.2f;

struct SurfaceName {
    char name[kSurfaceNameSize] = "";
    std::uint32_t flags = 0;  // bit 0: the following lines change this surface

    bool selected() const { return (flags & 1u) != 0; }
};

struct GroundInstance : public InstanceData {
    GroundInstance();
    ~GroundInstance();

    PhysicsShape* shape() const;

    ResourceRef physics;  // "groundbody"
    Pack* pack = nullptr;
    CountedLink shapeLink;  // in the ground shape's user list
    ResourceRef renderObject;
    ResourceRef renderInstance;  // "r_ground"
    std::int32_t materialCount = 0;
    std::unique_ptr<MaterialDef[]> materials;
    std::unique_ptr<SurfaceName[]> surfaceNames;
    std::unique_ptr<SurfaceMaterial[]> surfaces;  // installed on the shape's geometry
    std::int32_t splashIndex = 0;
    ResourceRef splashes[kGroundSplashes];
    std::unique_ptr<TrafficManager> trafficManager;
    std::unique_ptr<PedestrianManager> pedestrianManager;
    float trafficTime = 0.0f;  // s, smoothed
    float groundFriction = 1.0f;
    List observers;  // ObjectRefNodes
};

class GroundType : public Gametype {
public:
    // The factory of "ground": the bare type, with no definition of its own.
    static Gametype* create(const char* text, GameType* node);

    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void animate(InstanceData* record, float dt) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    // The surface keywords.
    static const CfgKeyword kSurfaceKeywords[];

    // ---- Surfaces (surface_materials.cpp) ----
    // Frees the ground's surfaces and takes them off the shape's geometry.
    static void freeSurfaces(GroundInstance* g);
    // Reads a surface-materials text (which the parse changes) into the ground's surfaces.
    static void readSurfaces(GroundInstance* g, char* text, std::size_t length, const char* name);
    // One surface with the default splash effect and impact sound.
    static void defaultSurface(GroundInstance* g);

private:
    static void impact(GroundInstance* g, const EventParam& param);
    static void command(GroundInstance* g, const char* text);
};

// Installs the factory of "ground" (false removes it).
void registerGroundType(bool install = true);
