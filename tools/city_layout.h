// The city from one layout description: its road network, its ground's collision faces with their
// surfaces, and the ground's render mesh all come from the same text through this one builder,
// so they always agree.
//
// A layout text (".layout") is lines of a keyword and its values; '#' starts a comment:
//   network <id>       the network id that road pieces name
//   ground <size>      the ground, a square of size metres centred on the origin
//   grid <nx> <nz>     crossings along x and along z (2 to 16 each)
//   spacing <m>        between neighbouring crossings
//   lanes <n>          lanes each way (1 to 4), 3.5 m wide
//   speed <m/s>        the speed limit of every lane
//   lights <which>     crossings with traffic lights: none, inner (all but those on the border) or all
//
// The network: a crossing at each grid point; a road between neighbours, crossing A the one of
// the lower index; the road's centre path runs from its crossing-B end to its crossing-A end, 2n
// lanes beside it (right-hand traffic, lane k of a direction (3.5 k + 1.75) m right of the centre
// line, the inner ones first in each road's list). A lane's path runs from where its traffic
// finishes to where it starts. At a crossing every entering lane may go straight on or turn into
// the lane of the same number of every other road (no U-turns); the turn paths run from the exit
// toward the entry, curves through the crossing's square. Roads on the border have priority at
// their plain crossings (20 against 10).
//
// The ground: the square cut along the edges of the streets into rectangles, each two triangles
// with their normals up: asphalt (surface 0) on streets and crossings, grass (surface 1) between
// them. The render mesh is the same rectangles, each sampling the ground texture at one point:
// in its asphalt border or its grass middle.
//
// The pavements: a strip 3 m wide along each side of every street along x, between the
// crossings; each a walled plane walkway of its own (ids from 1) whose origin is its strip's
// corner of least x and z, linked to itself.
#pragma once

#include "tools/game_object_writer.h"
#include "tools/road_network_writer.h"
#include "tools/walkway_writer.h"

#include <string>
#include <vector>

inline constexpr std::uint32_t kSurfaceAsphalt = 0;
inline constexpr std::uint32_t kSurfaceGrass = 1;

struct CityLayout {
    enum class Lights { None, Inner, All };

    std::uint32_t networkId = 1;
    float groundSize = 600.0f;
    int columns = 5;
    int rows = 5;
    float spacing = 120.0f;
    int lanes = 2;
    float speed = 13.9f;
    Lights lights = Lights::Inner;

    // The street half width, m.
    float halfWidth() const { return 3.5f * static_cast<float>(lanes); }
    // The crossing at column i, row j.
    Vector3 crossingAt(int i, int j) const;
};

// Reads a layout text; false with the line and the fault in error.
bool readCityLayout(const std::string& text, CityLayout* out, std::string* error);

RoadNetworkDescription cityRoadNetwork(const CityLayout& layout);

inline constexpr float kPavementWidth = 3.0f;
struct CityWalkway {
    std::int32_t id = 0;
    WalkwayRecord walkway;
    Vector3 centre{0.0f, 0.0f, 0.0f};  // of its strip
    Vector3 halfExtent{0.0f, 0.0f, 0.0f};
};
std::vector<CityWalkway> cityWalkways(const CityLayout& layout);

struct CityGround {
    std::vector<Vector3> vertices;
    std::vector<GameObjectFace> faces;
};
CityGround cityGround(const CityLayout& layout);
// The ground's render mesh as a mesh text (tools/scene_content.h).
std::string cityGroundMeshText(const CityGround& ground);
// What stands in the city: a traffic light beside the outermost lane of every road entering a
// light crossing, 2.5 m beside its stop line and facing the oncoming traffic, and a building in
// every other block (its lower-left block first).
struct CityProp {
    enum class Kind { Light, Building };
    Kind kind = Kind::Light;
    Vector3 position{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;  // radians; the prop's +z faces that way
};
std::vector<CityProp> cityProps(const CityLayout& layout);
// A building's box: half sizes, standing on the ground, m.
inline constexpr float kBuildingHalfWidth = 10.0f;
inline constexpr float kBuildingHalfHeight = 6.0f;

// A road piece for each road and each crossing of the city's network: its creation text
// "kind;network,index" (1 a road, 2 a plain crossing, 3 a light crossing, the index within its
// kind) and the box round its stretch, m.
struct CityPiece {
    std::string text;
    Vector3 centre{0.0f, 0.0f, 0.0f};
    Vector3 half{0.0f, 0.0f, 0.0f};
};
std::vector<CityPiece> cityPieces(const CityLayout& layout);

// A building's walls and roof as collision faces round its foot (world frame, outward normals),
// so that what drives into it stops at its walls.
CityGround buildingFaces(const Vector3& foot);

// The collision vertices as the "PHYS" chunk takes them.
std::vector<float> cityGroundXyz(const CityGround& ground);
