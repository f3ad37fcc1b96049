/*
 * Reads a short text into a CityLayout and derives a whole grid city from it: road network,
 * walkways, ground, props and named boxes. The derived parts take their positions from crossingAt
 * and halfWidth or from the network built on them, which is what keeps lanes, asphalt and
 * pavements lined up. The props and pieces build the network again with cityRoadNetwork, so their
 * indices match it as long as the layout is the same. Only readCityLayout checks ranges and fit;
 * the other functions rely on a layout that would pass those checks.
 */
#include "tools/city_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

constexpr float kLaneWidth = 3.5f;
// Hermite tangents of 4 tan(theta / 4) r for a quarter circle of radius r, as a share of its chord.
constexpr float kQuarterTangent = 1.1716f;
constexpr std::uint16_t kPriority = 10;
constexpr std::uint16_t kBorderPriority = 20;
constexpr float kLaneCapacity = 0.9f;

Vector3 add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 sub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 scaled(const Vector3& v, float s) { return Vector3{v.x * s, v.y * s, v.z * s}; }
// Takes the vector by value, because normalize works in place and the caller's vector must stay as
// it is.
Vector3 unit(Vector3 v) {
    v.normalize();
    return v;
}
// The horizontal right of a direction of travel (y up).
Vector3 rightOf(const Vector3& f) { return Vector3{-f.z, 0.0f, f.x}; }

// A street between two neighbouring crossings. The indices are row * columns + column, and b is
// the neighbour in +x or +z, so the direction from a to b is along a positive axis. border marks
// the streets on the outer edge of the grid.
struct Road {
    int a, b;  // crossing grid indices
    bool border;
    // Starts as 0 and is set when the lanes are laid out. From there the road owns 2 * lanes
    // entries in a row.
    std::size_t firstLane;
};

// Working data for the lane record of the same index in net.lanes, so the two arrays must keep the
// same order.
struct Lane {
    std::size_t road;
    int direction;
    int number;  // 0 innermost
    Vector3 travel;
};

// The whole word must be a number: "3.5m" fails because parsing stops at the m. strtof also
// accepts "inf" and "nan", which the isfinite test turns away.
bool parseFloat(const std::string& w, float* out) {
    char* end = nullptr;
    *out = std::strtof(w.c_str(), &end);
    return !w.empty() && end && *end == '\0' && std::isfinite(*out);
}

bool parseInt(const std::string& w, long* out) {
    char* end = nullptr;
    *out = std::strtol(w.c_str(), &end, 10);
    return !w.empty() && end && *end == '\0';
}

}  // namespace

// The grid is centred on the origin, with columns along x and rows along z. Three columns at a
// spacing of 100 lie at x = -100, 0 and 100.
Vector3 CityLayout::crossingAt(int i, int j) const {
    const float x0 = -0.5f * spacing * static_cast<float>(columns - 1);
    const float z0 = -0.5f * spacing * static_cast<float>(rows - 1);
    return Vector3{x0 + spacing * static_cast<float>(i), 0.0f, z0 + spacing * static_cast<float>(j)};
}

// Lays a pavement on both sides of each street that runs along x, from the edge of one crossing to
// the edge of the next. Streets along z get none.
std::vector<CityWalkway> cityWalkways(const CityLayout& c) {
    std::vector<CityWalkway> out;
    const float hw = c.halfWidth();
    const std::int32_t walls[4] = {-1, -1, -1, -1};
    for (int j = 0; j < c.rows; ++j)
        for (int i = 0; i + 1 < c.columns; ++i) {
            const Vector3 a = c.crossingAt(i, j), b = c.crossingAt(i + 1, j);
            const float length = b.x - a.x - 2.0f * hw;
            for (float side : {-1.0f, 1.0f}) {
                CityWalkway w;
                // The id is the index in the result plus one, so ids start at 1 without gaps.
                w.id = static_cast<std::int32_t>(out.size()) + 1;
                const float x0 = a.x + hw;
                // z0 is the low z edge of the strip. On the positive side that is the street's
                // edge; on the negative side the strip must also step back by its own width to end
                // at the street.
                const float z0 = side > 0.0f ? a.z + hw : a.z - hw - kPavementWidth;
                w.walkway = rectangleWalkway(w.id, x0, z0, 0.0f, 0.0f, 0.0f, length, kPavementWidth, walls);
                w.centre = Vector3{x0 + 0.5f * length, 0.0f, z0 + 0.5f * kPavementWidth};
                w.halfExtent = Vector3{0.5f * length, 1.0f, 0.5f * kPavementWidth};
                out.push_back(w);
            }
        }
    return out;
}

// Parses into a local layout and copies it out only after the last check, so a failure leaves *out
// untouched and puts the reason in *error. Keywords may come in any order, one left out keeps its
// default, and for a repeated one the last value counts.
bool readCityLayout(const std::string& text, CityLayout* out, std::string* error) {
    CityLayout c;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Without a '#', find gives npos and substr keeps the whole line. Lines left empty are
        // skipped but still counted, so the numbers in messages match the text.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        auto fault = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        long a = 0, b = 0;
        float f = 0.0f;
        // The value is parsed inside the condition, so a known keyword with a bad value or a wrong
        // number of words falls through to the last branch, just like an unknown keyword.
        if (w[0] == "network" && w.size() == 2 && parseInt(w[1], &a) && a >= 0) {
            c.networkId = static_cast<std::uint32_t>(a);
        } else if (w[0] == "ground" && w.size() == 2 && parseFloat(w[1], &f) && f > 0.0f) {
            c.groundSize = f;
        } else if (w[0] == "grid" && w.size() == 3 && parseInt(w[1], &a) && parseInt(w[2], &b)) {
            // Two crossings each way give at least one street in both directions. The upper limit
            // also bounds the work in cityRoadNetwork, which scans the lanes once for each
            // crossing.
            if (a < 2 || a > 16 || b < 2 || b > 16) return fault("a grid has 2 to 16 crossings each way");
            c.columns = static_cast<int>(a);
            c.rows = static_cast<int>(b);
        } else if (w[0] == "spacing" && w.size() == 2 && parseFloat(w[1], &f) && f > 0.0f) {
            c.spacing = f;
        } else if (w[0] == "lanes" && w.size() == 2 && parseInt(w[1], &a)) {
            if (a < 1 || a > 4) return fault("a street has 1 to 4 lanes each way");
            c.lanes = static_cast<int>(a);
        } else if (w[0] == "speed" && w.size() == 2 && parseFloat(w[1], &f) && f > 0.0f) {
            c.speed = f;
        } else if (w[0] == "lights" && w.size() == 2 && (w[1] == "none" || w[1] == "inner" || w[1] == "all")) {
            c.lights = w[1] == "none" ? CityLayout::Lights::None
                       : w[1] == "all" ? CityLayout::Lights::All
                                        : CityLayout::Lights::Inner;
        } else {
            return fault("expected network, ground, grid, spacing, lanes, speed or lights with its values");
        }
    }
    // Checked after the loop, because spacing and lanes may come in either order. A road is the
    // spacing less half a width at both ends and must be longer than 1: a half width of 7 needs a
    // spacing above 15.
    if (c.spacing <= 2.0f * c.halfWidth() + 1.0f) {
        *error = "the spacing leaves no road between the crossings";
        return false;
    }
    const float half = 0.5f * c.groundSize;
    const Vector3 far = c.crossingAt(c.columns - 1, c.rows - 1);
    // The grid is symmetric about the origin, so testing the far corner covers the other three.
    // Crossings out to 100 with a half width of 7 need a ground size of at least 214.
    if (far.x + c.halfWidth() > half || far.z + c.halfWidth() > half) {
        *error = "the grid does not fit on the ground";
        return false;
    }
    *out = c;
    return true;
}

// Works in a fixed order: crossings first, for their references and positions, then roads, then
// lanes, and last the links and turns, which need the lane ends.
RoadNetworkDescription cityRoadNetwork(const CityLayout& c) {
    RoadNetworkDescription net;
    net.networkId = c.networkId;
    const int crossings = c.columns * c.rows;
    // With inner lights a crossing must lie off the outer rows and columns, so a 2 by 2 grid gets
    // none and a 3 by 3 grid gets one.
    auto lit = [&](int g) {
        const int i = g % c.columns, j = g / c.columns;
        if (c.lights == CityLayout::Lights::All) return true;
        if (c.lights == CityLayout::Lights::None) return false;
        return i > 0 && j > 0 && i < c.columns - 1 && j < c.rows - 1;
    };
    // Grid index -> global reference (plain crossings first).
    std::vector<std::uint32_t> crossingRef(static_cast<std::size_t>(crossings));
    // These point into net.crossings and net.lightCrossings. Both are sized once before the
    // pointers are taken and must not grow afterwards, or the pointers would dangle.
    std::vector<CrossingRecord*> record(static_cast<std::size_t>(crossings));
    int plain = 0;
    for (int g = 0; g < crossings; ++g)
        if (!lit(g)) ++plain;
    net.crossings.resize(static_cast<std::size_t>(plain));
    net.lightCrossings.resize(static_cast<std::size_t>(crossings - plain));
    for (int g = 0, p = 0, l = 0; g < crossings; ++g) {
        const auto gi = static_cast<std::size_t>(g);
        if (lit(g)) {
            record[gi] = &net.lightCrossings[static_cast<std::size_t>(l)];
            // References start at 1, and the lit crossings follow the plain ones, which is why the
            // plain ones are counted beforehand. In a 3 by 3 grid with inner lights, grid index 4
            // gets 1 + 8 + 0 = 9, while index 5 gets 5.
            crossingRef[gi] = static_cast<std::uint32_t>(1 + plain + l++);
        } else {
            record[gi] = &net.crossings[static_cast<std::size_t>(p)];
            crossingRef[gi] = static_cast<std::uint32_t>(1 + p++);
        }
        record[gi]->position = c.crossingAt(g % c.columns, g / c.columns);
    }

    std::vector<Road> roads;
    for (int j = 0; j < c.rows; ++j)
        for (int i = 0; i + 1 < c.columns; ++i)
            roads.push_back(Road{j * c.columns + i, j * c.columns + i + 1, j == 0 || j == c.rows - 1, 0});
    for (int i = 0; i < c.columns; ++i)
        for (int j = 0; j + 1 < c.rows; ++j)
            roads.push_back(Road{j * c.columns + i, (j + 1) * c.columns + i, i == 0 || i == c.columns - 1, 0});

    const float w = c.halfWidth();
    std::vector<Lane> lanes;
    net.roads.resize(roads.size());
    for (std::size_t r = 0; r < roads.size(); ++r) {
        Road& road = roads[r];
        RoadRecord& rec = net.roads[r];
        const Vector3 pa = record[static_cast<std::size_t>(road.a)]->position;
        const Vector3 pb = record[static_cast<std::size_t>(road.b)]->position;
        const Vector3 d = unit(sub(pb, pa));
        rec.crossingA = crossingRef[static_cast<std::size_t>(road.a)];
        rec.crossingB = crossingRef[static_cast<std::size_t>(road.b)];
        // Both ends are pulled in from the crossing centres by half a street width, which leaves a
        // square free for the turns.
        rec.pointA = add(pa, scaled(d, w));
        rec.pointB = sub(pb, scaled(d, w));
        rec.path = {lineSegment(rec.pointB, rec.pointA)};
        // Lanes are stored from the innermost outward, first for travel from a to b and then for
        // the way back. The index is therefore firstLane + direction * lanes + number, and the
        // neighbour references below depend on this.
        road.firstLane = lanes.size();
        for (int dir = 0; dir <= 1; ++dir) {
            const Vector3 f = dir == 0 ? d : scaled(d, -1.0f);
            for (int k = 0; k < c.lanes; ++k) lanes.push_back(Lane{r, dir, k, f});
        }
    }
    net.lanes.resize(lanes.size());
    for (std::size_t n = 0; n < lanes.size(); ++n) {
        const Lane& lane = lanes[n];
        const Road& road = roads[lane.road];
        const RoadRecord& r = net.roads[lane.road];
        LaneRecord& rec = net.lanes[n];
        // Lane centres lie 1.75, 5.25, 8.75 and 12.25 to the right of the centre line as seen by
        // the driver, so the two directions never overlap.
        const float offset = 0.5f * kLaneWidth + kLaneWidth * static_cast<float>(lane.number);
        const Vector3 side = scaled(rightOf(lane.travel), offset);
        const Vector3 start = add(lane.direction == 0 ? r.pointA : r.pointB, side);
        const Vector3 finish = add(lane.direction == 0 ? r.pointB : r.pointA, side);
        rec.road = net.roadRef(lane.road);
        rec.direction = static_cast<std::uint8_t>(lane.direction);
        rec.endA = start;
        rec.endB = finish;
        // The path runs against the traffic, from the lane's finish back to its start. cityProps
        // depends on this when it takes the start of the path as the stop line.
        rec.path = {lineSegment(finish, start)};
        rec.speedLimit = c.speed;
        rec.capacity = kLaneCapacity;
        // The index of the innermost lane of the same direction. sideA is the next lane inward and
        // sideB the next outward, so neither leads into oncoming traffic; where there is no such
        // lane the field keeps its default.
        const std::size_t first = road.firstLane + static_cast<std::size_t>(lane.direction * c.lanes);
        if (lane.number > 0) rec.sideA = net.laneRef(first + static_cast<std::size_t>(lane.number - 1));
        if (lane.number + 1 < c.lanes) rec.sideB = net.laneRef(first + static_cast<std::size_t>(lane.number + 1));
        // This chain, unlike the side references, runs through both directions of the road and
        // ends at its last lane.
        if (n + 1 < road.firstLane + static_cast<std::size_t>(2 * c.lanes)) rec.nextLane = net.laneRef(n + 1);
    }
    for (std::size_t r = 0; r < roads.size(); ++r) net.roads[r].firstLane = net.laneRef(roads[r].firstLane);

    // Links around each crossing by the angle of their lane ends, and the turns between them.
    for (int g = 0; g < crossings; ++g) {
        CrossingRecord& x = *record[static_cast<std::size_t>(g)];
        struct Link {
            std::size_t lane;
            std::uint8_t incoming;
            float angle;
        };
        std::vector<Link> links;
        for (std::size_t n = 0; n < lanes.size(); ++n) {
            const Lane& lane = lanes[n];
            const Road& road = roads[lane.road];
            const int start = lane.direction == 0 ? road.a : road.b;
            const int end = lane.direction == 0 ? road.b : road.a;
            // A road joins two different crossings, so a lane gives at most one link here, either
            // coming in or going out.
            if (start != g && end != g) continue;
            const std::uint8_t incoming = end == g ? 1 : 0;
            const Vector3 at = incoming ? net.lanes[n].endB : net.lanes[n].endA;
            links.push_back(Link{n, incoming, std::atan2(at.z - x.position.z, at.x - x.position.x)});
        }
        // Sorting must come before any link is numbered: the position in this order is the link
        // number kept in the lanes and in the connections. Angles run from -pi to pi, from the x
        // axis toward z.
        std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.angle < b.angle; });
        for (std::size_t k = 0; k < links.size(); ++k) {
            x.links.push_back(CrossLinkRecord{net.laneRef(links[k].lane), links[k].incoming});
            LaneRecord& lane = net.lanes[links[k].lane];
            (links[k].incoming ? lane.endLink : lane.startLink) = static_cast<std::int32_t>(k);
        }
        for (std::size_t from = 0; from < links.size(); ++from) {
            if (!links[from].incoming) continue;
            const Lane& in = lanes[links[from].lane];
            for (std::size_t to = 0; to < links.size(); ++to) {
                const Lane& out = lanes[links[to].lane];
                // A turn leads from an incoming lane to an outgoing lane of another road with the
                // same number, so there are no U-turns and no lane changes. Four roads with one
                // lane each way give 4 * 3 = 12 connections.
                if (links[to].incoming || out.road == in.road || out.number != in.number) continue;
                CrossConnectionRecord k;
                k.fromLink = static_cast<std::uint8_t>(from);
                k.toLink = static_cast<std::uint8_t>(to);
                // Only traffic arriving on a border street at a crossing without lights gets the
                // border value.
                k.priority = lit(g) || !roads[in.road].border ? kPriority : kBorderPriority;
                // The streets follow the axes, so this is 1 for a right turn, -1 for a left turn
                // and 0 for straight on, and 0.5 separates them despite rounding.
                const float turn = rightOf(in.travel).dot(out.travel);
                const Vector3 exit = net.lanes[links[to].lane].endA, entry = net.lanes[links[from].lane].endB;
                if (std::fabs(turn) < 0.5f) {
                    k.turnSignal = 0;
                    k.path = lineSegment(exit, entry);
                } else {
                    k.turnSignal = static_cast<std::uint32_t>(turn > 0.0f ? 1 : -1);
                    // For a radius of 10 the chord is 14.14 and the tangent 16.57. Both tangents
                    // are negated below because the curve runs from the exit back to the entry.
                    const float m = kQuarterTangent * sub(entry, exit).length();
                    k.path = curveSegment(exit, entry, scaled(out.travel, -m), scaled(in.travel, -m));
                }
                x.connections.push_back(k);
            }
        }
    }
    net.fillSpanRows();
    return net;
}

// Cuts the ground along the edges of the streets, so that each rectangle is either street or grass
// throughout and testing its centre is enough. Each rectangle has four vertices of its own and two
// faces in a row, an order that cityGroundMeshText depends on.
CityGround cityGround(const CityLayout& c) {
    const float half = 0.5f * c.groundSize, w = c.halfWidth();
    const Vector3 lo = c.crossingAt(0, 0), hi = c.crossingAt(c.columns - 1, c.rows - 1);
    std::vector<float> xs{-half, half}, zs{-half, half};
    for (int i = 0; i < c.columns; ++i) {
        const float x = c.crossingAt(i, 0).x;
        xs.push_back(x - w);
        xs.push_back(x + w);
    }
    for (int j = 0; j < c.rows; ++j) {
        const float z = c.crossingAt(0, j).z;
        zs.push_back(z - w);
        zs.push_back(z + w);
    }
    for (std::vector<float>* v : {&xs, &zs}) {
        std::sort(v->begin(), v->end());
        // Where the outer street ends exactly at the edge of the ground the same cut appears
        // twice, and keeping both would make rectangles of no width.
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    auto street = [&](float x, float z) {
        // Streets end at the outer edge of the outer crossings. A point near a column's x counts
        // as street only while its z is within the grid, and the other way round for rows; beyond
        // that the ground is grass.
        const bool alongX = z > lo.z - w && z < hi.z + w, alongZ = x > lo.x - w && x < hi.x + w;
        for (int i = 0; i < c.columns; ++i)
            if (alongX && std::fabs(x - c.crossingAt(i, 0).x) < w) return true;
        for (int j = 0; j < c.rows; ++j)
            if (alongZ && std::fabs(z - c.crossingAt(0, j).z) < w) return true;
        return false;
    };
    CityGround g;
    for (std::size_t a = 0; a + 1 < xs.size(); ++a) {
        for (std::size_t b = 0; b + 1 < zs.size(); ++b) {
            const float x0 = xs[a], x1 = xs[a + 1], z0 = zs[b], z1 = zs[b + 1];
            const std::int32_t material = street(0.5f * (x0 + x1), 0.5f * (z0 + z1)) ? kSurfaceAsphalt : kSurfaceGrass;
            const auto first = static_cast<std::uint32_t>(g.vertices.size());
            g.vertices.push_back(Vector3{x0, 0.0f, z0});
            g.vertices.push_back(Vector3{x1, 0.0f, z0});
            g.vertices.push_back(Vector3{x1, 0.0f, z1});
            g.vertices.push_back(Vector3{x0, 0.0f, z1});
            // The corners go low, +z, then far, which makes (b - a) x (c - a) point up and agree
            // with the stored normal.
            g.faces.push_back(GameObjectFace{material, {first, first + 3, first + 2}, {0.0f, 1.0f, 0.0f}});
            g.faces.push_back(GameObjectFace{material, {first, first + 2, first + 1}, {0.0f, 1.0f, 0.0f}});
        }
    }
    return g;
}

std::string cityGroundMeshText(const CityGround& g) {
    // The lights of cars are lit at the vertices: rectangles a block wide would carry a head light
    // across the whole block, so they are cut into squares of 20 m at most.
    constexpr float kPiece = 20.0f;
    std::string text = "# The city ground, made from its layout.\n";
    char line[128];
    std::uint32_t made = 0;
    // Takes the faces in pairs, one pair a rectangle. In the first face of a pair, vertex[0] is
    // the low corner and vertex[2] the high one.
    for (std::size_t f = 0; f < g.faces.size(); f += 2) {
        // The texture's asphalt border or its grass middle.
        const double uv = g.faces[f].material == static_cast<std::int32_t>(kSurfaceAsphalt) ? 0.125 : 0.5;
        const Vector3& lo = g.vertices[g.faces[f].vertex[0]];
        const Vector3& hi = g.vertices[g.faces[f].vertex[2]];
        // A side of 50 gives ceil(2.5) = 3 pieces of 16.67. Rectangles that share an edge have the
        // same range along it and so the same cuts, which leaves no gaps between them.
        const int nx = std::max(1, static_cast<int>(std::ceil((hi.x - lo.x) / kPiece)));
        const int nz = std::max(1, static_cast<int>(std::ceil((hi.z - lo.z) / kPiece)));
        for (int b = 0; b <= nz; ++b)
            for (int a = 0; a <= nx; ++a) {
                const float x = lo.x + (hi.x - lo.x) * static_cast<float>(a) / static_cast<float>(nx);
                const float z = lo.z + (hi.z - lo.z) * static_cast<float>(b) / static_cast<float>(nz);
                std::snprintf(line, sizeof line, "vertex %g %g %g %g %g\n", static_cast<double>(x), static_cast<double>(lo.y),
                              static_cast<double>(z), uv, uv);
                text += line;
            }
        // Vertices are numbered across the whole text, row by row with nx + 1 in a row. With nx =
        // 3, at(1, 2) is made + 9, and made moves on by the rectangle's vertex count once its
        // triangles are written.
        const auto at = [&](int a, int b) { return made + static_cast<std::uint32_t>(b * (nx + 1) + a); };
        for (int b = 0; b < nz; ++b)
            for (int a = 0; a < nx; ++a) {
                std::snprintf(line, sizeof line, "triangle %u %u %u\ntriangle %u %u %u\n", at(a, b), at(a, b + 1), at(a + 1, b + 1),
                              at(a, b), at(a + 1, b + 1), at(a + 1, b));
                text += line;
            }
        made += static_cast<std::uint32_t>((nx + 1) * (nz + 1));
    }
    return text;
}

// Keeps the vertex order, so the face indices still apply: vertex i starts at element 3 * i.
std::vector<float> cityGroundXyz(const CityGround& g) {
    std::vector<float> xyz;
    xyz.reserve(g.vertices.size() * 3);
    for (const Vector3& v : g.vertices) {
        xyz.push_back(v.x);
        xyz.push_back(v.y);
        xyz.push_back(v.z);
    }
    return xyz;
}

// Puts one light on each road that enters a lit crossing, beside its outermost incoming lane, and
// buildings in the middle of alternate blocks.
std::vector<CityProp> cityProps(const CityLayout& c) {
    std::vector<CityProp> props;
    const RoadNetworkDescription net = cityRoadNetwork(c);
    // Links and lanes hold references, not indices. Taking away the reference of element 0 gives
    // the index into net.lanes or net.roads.
    const std::size_t laneBase = net.laneRef(0);
    const std::size_t roadBase = net.roadRef(0);
    for (const CrossingRecord& x : net.lightCrossings) {
        // The incoming lane of each road farthest from the road's centre line.
        std::vector<std::pair<std::size_t, std::size_t>> outermost;  // road, lane
        std::vector<float> offsets;
        for (const CrossLinkRecord& l : x.links) {
            if (!l.incoming) continue;
            const std::size_t lane = l.lane - laneBase;
            const LaneRecord& r = net.lanes[lane];
            const RoadRecord& road = net.roads[r.road - roadBase];
            const Vector3 stop = r.path.front().start;
            const float dx = road.pointB.x - road.pointA.x, dz = road.pointB.z - road.pointA.z;
            const float len = std::sqrt(dx * dx + dz * dz);
            // The cross product divided by the road's length is the distance of the stop point
            // from the centre line. With two lanes that is 1.75 and 5.25, and the second one wins.
            const float off = std::fabs((stop.x - road.pointA.x) * dz - (stop.z - road.pointA.z) * dx) / len;
            auto it = std::find_if(outermost.begin(), outermost.end(), [&](const auto& e) { return e.first == r.road; });
            if (it == outermost.end()) {
                outermost.emplace_back(r.road, lane);
                offsets.push_back(off);
            } else if (off > offsets[static_cast<std::size_t>(it - outermost.begin())]) {
                it->second = lane;
                offsets[static_cast<std::size_t>(it - outermost.begin())] = off;
            }
        }
        for (const auto& [road, lane] : outermost) {
            const RoadRecord& rr = net.roads[road - roadBase];
            const LaneRecord& r = net.lanes[lane];
            const Vector3 stop = r.path.front().start;
            // Outward: away from the road's centre line, across the road.
            const float dx = rr.pointB.x - rr.pointA.x, dz = rr.pointB.z - rr.pointA.z;
            const float len = std::sqrt(dx * dx + dz * dz);
            float nx = -dz / len, nz = dx / len;
            // The normal may point to either side, so it is turned toward the side the lane is on.
            // For a road along +x it starts as +z, which suits lanes going +x, and it is flipped
            // for those going -x.
            if ((stop.x - rr.pointA.x) * nx + (stop.z - rr.pointA.z) * nz < 0.0f) nx = -nx, nz = -nz;
            // The path runs back from the stop line into the lane, toward the oncoming traffic.
            const PathSegmentRecord& s = r.path.front();
            const float tx = s.end.x - s.start.x, tz = s.end.z - s.start.z;
            CityProp p;
            p.kind = CityProp::Kind::Light;
            // The stop point is in the middle of the lane, 1.75 from its edge, so the light stands
            // 0.75 outside the lane.
            p.position = Vector3{stop.x + 2.5f * nx, 0.0f, stop.z + 2.5f * nz};
            // Yaw is measured from +z toward +x: for a lane going +x the path points to -x and the
            // yaw is -pi/2.
            p.yaw = std::atan2(tx, tz);
            props.push_back(p);
        }
    }
    for (int j = 0; j + 1 < c.rows; ++j)
        for (int i = 0; i + 1 < c.columns; ++i) {
            // Fills the blocks like a chessboard: of the 2 by 2 blocks in a 3 by 3 grid, (0, 0)
            // and (1, 1) get a building.
            if ((i + j) % 2 != 0) continue;
            const Vector3 a = c.crossingAt(i, j), b = c.crossingAt(i + 1, j + 1);
            CityProp p;
            p.kind = CityProp::Kind::Building;
            p.position = Vector3{0.5f * (a.x + b.x), 0.0f, 0.5f * (a.z + b.z)};
            props.push_back(p);
        }
    return props;
}

std::vector<CityPiece> cityPieces(const CityLayout& c) {
    std::vector<CityPiece> pieces;
    const RoadNetworkDescription net = cityRoadNetwork(c);
    const float w = c.halfWidth();
    const auto piece = [&](int kind, std::size_t index, const Vector3& centre, const Vector3& half) {
        // The name is "kind;network,index" with kind 1 for roads, 2 for plain crossings and 3 for
        // lit ones. The index starts at 0 for each kind and follows the order in the network.
        pieces.push_back(CityPiece{std::to_string(kind) + ";" + std::to_string(net.networkId) + "," + std::to_string(index), centre, half});
    };
    for (std::size_t i = 0; i < net.roads.size(); ++i) {
        const RoadRecord& r = net.roads[i];
        const Vector3 centre{0.5f * (r.pointA.x + r.pointB.x), 0.5f * (r.pointA.y + r.pointB.y), 0.5f * (r.pointA.z + r.pointB.z)};
        // Adding w on both axes gives the street its width across and carries the box on to the
        // crossing centres lengthwise, so it overlaps the crossing boxes.
        piece(1, i, centre, Vector3{0.5f * std::fabs(r.pointB.x - r.pointA.x) + w, 1.0f, 0.5f * std::fabs(r.pointB.z - r.pointA.z) + w});
    }
    const Vector3 crossingHalf{w + 3.0f, 1.0f, w + 3.0f};
    for (std::size_t i = 0; i < net.crossings.size(); ++i) piece(2, i, net.crossings[i].position, crossingHalf);
    for (std::size_t i = 0; i < net.lightCrossings.size(); ++i) piece(3, i, net.lightCrossings[i].position, crossingHalf);
    return pieces;
}

// foot is the centre of the base, so the box rises from foot.y by twice the half height. It has a
// roof and four walls but no underside, which makes 20 vertices and 10 faces.
CityGround buildingFaces(const Vector3& foot) {
    const float w = kBuildingHalfWidth, h = 2.0f * kBuildingHalfHeight;
    CityGround g;
    // A quad of four corners wound so that (b - a) x (c - a) points out.
    const auto quad = [&g](const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector3& n) {
        const auto first = static_cast<std::uint32_t>(g.vertices.size());
        for (const Vector3& v : {a, b, c, d}) g.vertices.push_back(v);
        // Both triangles start at the first corner, so the four corners must be given in order
        // around the quad.
        g.faces.push_back(GameObjectFace{static_cast<std::int32_t>(kSurfaceAsphalt), {first, first + 1, first + 2}, {n.x, n.y, n.z}});
        g.faces.push_back(GameObjectFace{static_cast<std::int32_t>(kSurfaceAsphalt), {first, first + 2, first + 3}, {n.x, n.y, n.z}});
    };
    const float x0 = foot.x - w, x1 = foot.x + w, z0 = foot.z - w, z1 = foot.z + w, y0 = foot.y, y1 = foot.y + h;
    quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {0.0f, 1.0f, 0.0f});
    quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {0.0f, 0.0f, -1.0f});
    quad({x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, {0.0f, 0.0f, 1.0f});
    quad({x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}, {-1.0f, 0.0f, 0.0f});
    quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1.0f, 0.0f, 0.0f});
    return g;
}
