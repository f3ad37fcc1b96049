// Reading a game object's data block (the layout is in game_object.h).
//
// The block comes from a pack file, so nothing in it is trusted: every count and length is checked
// against the bytes that remain before anything is read or allocated, in 64-bit arithmetic. A
// record or chunk that runs past the end stops the reading there with one logged line naming the
// pack and the node; what was read before it stays, what it would have added is dropped whole.
#include "framework/objects/game_object.h"
#include "framework/objects/game_object_local.h"

#include "resources/pack.h"
#include "resources/resource_engine.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr std::uint32_t tag4(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

constexpr std::uint32_t kTagText = tag4('R', 'S', 'D', '\0');
constexpr std::uint32_t kTagExtent = tag4('E', 'X', 'T', 'P');
constexpr std::uint32_t kTagPhysics = tag4('P', 'H', 'Y', 'S');
constexpr std::uint32_t kTagPolygons = tag4('P', 'O', 'L', 'Y');

constexpr std::size_t kFaceBytes = 28;
constexpr std::size_t kVertexBytes = 12;
constexpr std::size_t kPolygonHead = 12;
constexpr std::size_t kPolygonRecordA = 56;
constexpr std::size_t kPolygonRecordB = 12;
constexpr std::size_t kMaxNodeRecord = kNodeRecordHead + 255 + kNodeRecordBound;
// A text line is cut to this before it is scanned; "params" keeps at most 2048 characters of its
// word, so a longer line has nothing more to give.
constexpr std::size_t kLineMax = 2 * kGameObjectParamsMax + 64;
// Embedded children of RIF_LOADRECURSIVE objects load inside their parent's load. A child whose
// data is that of an object being read already would embed itself again for ever, so it is not
// loaded at once; nor, as a bound on what a damaged pack can ask, are children deeper than the
// depth or beyond the count of loads of one outermost load. They load on their first use.
constexpr int kMaxRecursiveDepth = 32;
constexpr int kMaxRecursiveLoads = 4096;

struct DataKey {
    std::uint32_t pack, offset, length;
    bool operator==(const DataKey&) const = default;
};
DataKey dataKeyOf(const ResourceNode* node) { return {packIndexOf(node->id), node->data, node->dataLength}; }

// The blocks being read, outermost first (only recursive loads nest them).
DataKey g_reading[kMaxRecursiveDepth + 1];
int g_recursiveDepth = 0;
int g_recursiveLoads = 0;
bool g_recursiveLimitLogged = false;

bool isBeingRead(const ResourceNode* node) {
    DataKey key = dataKeyOf(node);
    for (int i = 0; i <= g_recursiveDepth && i <= kMaxRecursiveDepth; ++i)
        if (g_reading[i] == key) return true;
    return false;
}

// The block as a bounded cursor.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t length) : at_(data), left_(data ? length : 0) {}

    std::size_t left() const { return left_; }
    const std::uint8_t* here() const { return at_; }
    bool has(std::uint64_t n) const { return n <= left_; }
    bool u32(std::uint32_t* out) {
        if (left_ < 4) return false;
        *out = readU32(at_);
        skip(4);
        return true;
    }
    // Callers check has(n) first.
    void skip(std::size_t n) {
        at_ += n;
        left_ -= n;
    }

private:
    const std::uint8_t* at_;
    std::size_t left_;
};

class BlockParser {
public:
    BlockParser(GameInstancePayload* payload, GameInstanceNode* node, Pack* pack, std::size_t length)
        : payload_(payload), node_(node), pack_(pack), length_(length) {}

    void run(Reader& in);

private:
    bool embeddedRecords(Reader& in);
    bool chunks(Reader& in);
    void textLines(const std::uint8_t* text, std::size_t length);
    void textLine(const char* line);
    bool extent(Reader& in, std::uint32_t length);
    bool physics(Reader& in);
    bool polygons(Reader& in);
    void growBoundOverChildren();
    // One logged line; the reading stops (the result is false, for the callers to return).
    bool damaged(const char* what);

    GameInstancePayload* payload_;
    GameInstanceNode* node_;
    Pack* pack_;
    std::size_t length_;
};

bool BlockParser::damaged(const char* what) {
    logError("Game object %08X of %s: %s runs past the end of its %d-byte data block", node_->id, pack_->fileName(),
             what, static_cast<int>(length_));
    return false;
}

void BlockParser::run(Reader& in) {
    if (in.left() == 0) return;
    std::uint32_t skipped = 0;
    if (!in.u32(&skipped)) {
        damaged("the count of skipped words");
        return;
    }
    if (!in.has(4ull * skipped)) {
        damaged("the skipped words");
        return;
    }
    in.skip(4ull * skipped);
    if (!embeddedRecords(in)) return;
    chunks(in);
}

bool BlockParser::embeddedRecords(Reader& in) {
    std::uint32_t count = 0;
    if (!in.u32(&count)) return damaged("the count of embedded node records");
    // Every record takes at least its head, so a count the block cannot hold stops before the loop.
    if (!in.has(static_cast<std::uint64_t>(count) * kNodeRecordHead)) return damaged("the embedded node records");
    bool recursive = (node_->flags & RIF_LOADRECURSIVE) != 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        int length = nodeRecordLength(in.here(), in.left());
        if (length < 0) return damaged("an embedded node record");
        // The record is marked in a copy: the block may be the caller's, and the data stays as read.
        std::uint8_t record[kMaxNodeRecord];
        std::memcpy(record, in.here(), static_cast<std::size_t>(length));
        record[9] = static_cast<std::uint8_t>(record[9] | RIF_REGISTEREDBYPARENT);
        in.skip(static_cast<std::size_t>(length));
        ResourceNode* child = nullptr;
        pack_->readNodeRecord(record, static_cast<std::size_t>(length), node_->id, &child, node_);
        if (!child || !recursive) continue;
        child->flags |= RIF_LOADRECURSIVE;
        if (g_recursiveDepth >= kMaxRecursiveDepth || g_recursiveLoads >= kMaxRecursiveLoads || isBeingRead(child)) {
            if (!g_recursiveLimitLogged)
                logError("Game object %08X of %s: its embedded objects embed their own data, nest deeper than %d or "
                         "number more than %d; the rest load on their first use",
                         node_->id, pack_->fileName(), kMaxRecursiveDepth, kMaxRecursiveLoads);
            g_recursiveLimitLogged = true;
            continue;
        }
        ++g_recursiveLoads;
        struct Nested {
            Nested() { ++g_recursiveDepth; }
            ~Nested() { --g_recursiveDepth; }
        } nested;
        child->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    }
    return true;
}

bool BlockParser::chunks(Reader& in) {
    while (in.left() > 0) {
        std::uint32_t tag = 0, length = 0;
        if (!in.u32(&tag) || !in.u32(&length)) return damaged("a chunk head");
        switch (tag) {
        case 0:
            if (length != 0) break;
            if (!in.has(4)) return damaged("the text of a chunk of tag 0");
            in.skip(4);
            textLines(in.here(), in.left());
            in.skip(in.left());
            return true;
        case kTagText:
            if (!in.has(length)) return damaged("an \"RSD\" chunk");
            textLines(in.here(), length);
            in.skip(length);
            continue;
        case kTagExtent:
            if (!extent(in, length)) return false;
            continue;
        case kTagPhysics:
            if (!physics(in)) return false;
            continue;
        case kTagPolygons:
            if (!polygons(in)) return false;
            continue;
        default:
            break;
        }
        if (!in.has(length)) return damaged("a chunk");
        in.skip(length);
    }
    return true;
}

// ---- "RSD" text ----

void BlockParser::textLines(const std::uint8_t* text, std::size_t length) {
    // The lines are not NUL-terminated in the block; each is copied into a terminated buffer.
    char line[kLineMax + 1];
    std::size_t at = 0;
    while (at < length) {
        const void* end = std::memchr(text + at, '\n', length - at);
        std::size_t lineLength = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - text) - at + 1
                                     : length - at;
        std::size_t kept = lineLength < kLineMax ? lineLength : kLineMax;
        std::memcpy(line, text + at, kept);
        line[kept] = 0;
        textLine(line);
        at += lineLength;
    }
}

void BlockParser::textLine(const char* line) {
    char word[16];
    if (scanText(line, "%15s", word) < 1) return;
    if (strCompare(word, "gametype", true) == 0) {
        int local = 0;
        if (scanText(line, "%*s %d", &local) < 2) return;
        payload_->gameType.bindTyped(pack_->mapId(static_cast<std::uint32_t>(local)), U_TGAME);
    } else if (strCompare(word, "params", true) == 0) {
        char text[kGameObjectParamsMax + 1];
        if (scanText(line, "%*s %2048s", text) < 2) return;
        std::size_t n = strLength(text);
        char* copy = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(n + 1)));
        if (!copy) return;
        std::memcpy(copy, text, n + 1);
        memFree(payload_->params);
        payload_->params = copy;
    }
}

// ---- "EXTP" ----

bool BlockParser::extent(Reader& in, std::uint32_t length) {
    if (!in.has(length)) return damaged("an \"EXTP\" chunk");
    Reader refs(in.here(), length);
    in.skip(length);
    std::uint32_t number = 0;
    while (refs.u32(&number))
        if (number <= 0x7FFFFFFFu) pack_->referencedPack(static_cast<int>(number));
    growBoundOverChildren();
    return true;
}

void BlockParser::growBoundOverChildren() {
    BoundVolume& b = node_->bound;
    for (ResourceNode* child = node_->firstChild(); child; child = child->nextSibling()) {
        InstanceNode* inst = child->asInstance();
        // Only children with a box or a sphere have an extent; an unbounded child has none to cover.
        if (!inst || (inst->bound.mode != kBoundBox && inst->bound.mode != kBoundSphere)) continue;
        const BoundVolume& cb = inst->bound;
        for (int axis = 0; axis < 3; ++axis) {
            float childRadius = cb.mode == kBoundBox ? cb.v[3 + axis] : cb.v[3];
            float low = cb.v[axis] - childRadius, high = cb.v[axis] + childRadius;
            float c = b.v[axis];
            float& r = b.v[3 + axis];
            if (c - r > low) r = c - low;
            if (c + r < high) r = high - c;
        }
    }
    b.mode = kBoundBox;
}

// ---- "PHYS" ----

bool BlockParser::physics(Reader& in) {
    std::uint32_t faceCount = 0, vertexCount = 0;
    if (!in.u32(&faceCount) || !in.has(static_cast<std::uint64_t>(faceCount) * kFaceBytes))
        return damaged("the faces of a \"PHYS\" chunk");
    const std::uint8_t* faceData = in.here();
    in.skip(faceCount * kFaceBytes);
    if (!in.u32(&vertexCount) || !in.has(static_cast<std::uint64_t>(vertexCount) * kVertexBytes))
        return damaged("the vertices of a \"PHYS\" chunk");
    const std::uint8_t* vertexData = in.here();
    in.skip(vertexCount * kVertexBytes);

    PhysicsFace* faces = faceCount ? new (std::nothrow) PhysicsFace[faceCount] : nullptr;
    float(*vertices)[3] = vertexCount ? new (std::nothrow) float[vertexCount][3] : nullptr;
    if ((faceCount && !faces) || (vertexCount && !vertices)) {
        delete[] faces;
        delete[] vertices;
        logError("Game object %08X of %s: no memory for %d collision faces", node_->id, pack_->fileName(),
                 static_cast<int>(faceCount));
        return true;
    }
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        for (int k = 0; k < 3; ++k) vertices[v][k] = readF32(vertexData + v * kVertexBytes + 4 * k);
    // The physics subsystem indexes the vertices with the faces' numbers: a face that names a
    // vertex the chunk does not have is dropped here rather than read out of bounds there.
    std::uint32_t kept = 0, dropped = 0;
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const std::uint8_t* p = faceData + f * kFaceBytes;
        PhysicsFace& face = faces[kept];
        face.material = static_cast<std::int32_t>(readU32(p));
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            std::uint32_t index = readU32(p + 4 + 4 * k);
            inside = inside && index < vertexCount;
            face.vertex[k] = static_cast<std::int32_t>(index);
        }
        for (int k = 0; k < 3; ++k) face.normal[k] = readF32(p + 16 + 4 * k);
        face.shape = nullptr;
        if (inside) {
            ++kept;
        } else {
            ++dropped;
        }
    }
    if (dropped)
        logError("Game object %08X of %s: %d of its %d collision faces name vertices it does not have; they are dropped",
                 node_->id, pack_->fileName(), static_cast<int>(dropped), static_cast<int>(faceCount));

    releaseCollisionMesh(*payload_);
    payload_->faces = faces;
    payload_->faceCount = static_cast<int>(kept);
    payload_->vertices = vertices;
    payload_->vertexCount = static_cast<int>(vertexCount);
    return true;
}

// ---- "POLY" ----

bool BlockParser::polygons(Reader& in) {
    std::uint32_t unused = 0, count = 0;
    if (!in.u32(&unused) || !in.u32(&count)) return damaged("the head of a \"POLY\" chunk");
    if (!in.has(static_cast<std::uint64_t>(count) * kPolygonHead)) return damaged("the polygons of a \"POLY\" chunk");
    // Walk the records to their end first; the copy is made only when all of them are there.
    Reader walk(in.here(), in.left());
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t head = 0, a = 0, b = 0;
        if (!walk.u32(&head) || !walk.u32(&a) || !walk.u32(&b)) return damaged("a polygon of a \"POLY\" chunk");
        std::uint64_t body = static_cast<std::uint64_t>(a) * kPolygonRecordA + static_cast<std::uint64_t>(b) * kPolygonRecordB;
        if (!walk.has(body)) return damaged("a polygon of a \"POLY\" chunk");
        walk.skip(static_cast<std::size_t>(body));
    }
    std::size_t bytes = in.left() - walk.left();
    void* block = nullptr;
    if (bytes > 0) {
        block = memAlloc(static_cast<std::ptrdiff_t>(bytes));
        if (!block) {
            logError("Game object %08X of %s: no memory for %d polygons", node_->id, pack_->fileName(),
                     static_cast<int>(count));
            in.skip(bytes);
            return true;
        }
        std::memcpy(block, in.here(), bytes);
    }
    in.skip(bytes);
    memFree(payload_->polygons);
    payload_->polygons = block;
    payload_->polygonBytes = bytes;
    payload_->polygonCount = static_cast<int>(count);
    return true;
}

}  // namespace

void GameInstanceNode::loadPackChildren(GameInstanceNode* node) {
    if (!node || !(node->flags & RIF_LOADRECURSIVE)) return;
    if (g_recursiveDepth == 0) {
        g_recursiveLoads = 0;
        g_recursiveLimitLogged = false;
    }
    // Loads may add and move children: the list is taken first.
    std::vector<ResourceRef> children;
    for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling())
        if (c->type == U_IGAME && !c->isLoaded() && !(c->flags & RIF_REGISTEREDBYPARENT) && !(c->state & kNodeLoadFailed))
            children.emplace_back().set(c);
    for (const ResourceRef& ref : children) {
        ResourceNode* child = ref.node();
        if (!child || child->isLoaded()) continue;
        if (g_recursiveDepth >= kMaxRecursiveDepth || g_recursiveLoads >= kMaxRecursiveLoads || isBeingRead(child)) {
            if (!g_recursiveLimitLogged)
                logError("Game object %08X: its objects nest deeper than %d or number more than %d; the rest load on "
                         "their first use",
                         node->id, kMaxRecursiveDepth, kMaxRecursiveLoads);
            g_recursiveLimitLogged = true;
            return;
        }
        ++g_recursiveLoads;
        child->flags |= RIF_LOADRECURSIVE;
        ++g_recursiveDepth;
        child->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
        --g_recursiveDepth;
    }
}

float GameInstanceNode::parse(GameInstancePayload* payload, GameInstanceNode* node, const std::uint8_t* data,
                              std::size_t length) {
    if (!payload || !node) return 0.0f;
    Pack* pack = resourceEngine().packOf(node->id);
    if (!pack) return 0.0f;
    node->setLoaded(1);
    if (g_recursiveDepth == 0) {
        g_recursiveLoads = 0;
        g_recursiveLimitLogged = false;
    }
    if (g_recursiveDepth <= kMaxRecursiveDepth) g_reading[g_recursiveDepth] = dataKeyOf(node);
    Reader in(data, length);
    BlockParser(payload, node, pack, length).run(in);
    ++resourceEngine().liveGameObjects;
    return 1.0f;
}
