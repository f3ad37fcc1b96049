/*
 * Reads the text blocks of cameras and lights into plain records for the scene. Each load first
 * resets its payload to defaults, then walks the lines, so a keyword that is absent leaves its
 * default in place. Most keywords are matched against tables that pair a word with a pointer to a
 * member; those that need packing, binding or a flag are handled by hand before the tables. A
 * light also holds references to textures, bound through ids local to its pack, while a camera
 * holds numbers alone.
 */
#include "resources/typed/render_type_nodes.h"

#include "resources/typed/definition_text.h"
#include "runtime/core/scan.h"

#include "runtime/core/strings.h"

namespace {

// One row links a keyword to the light field it fills. A new field of this type needs just a row
// in the table, not a branch in the parser.
struct FloatKey {
    const char* keyword;
    float RenderLight::*field;
};
struct IntKey {
    const char* keyword;
    std::int32_t RenderLight::*field;
};
struct ColourKey {
    const char* keyword;
    LightColour RenderLight::*field;
};

// The glow_size and glow_maxsize words fill the same field, so the later line wins. The words
// ending in lenght must keep that spelling, as it is what the text is matched against.
const FloatKey kLightFloats[] = {
    {"range", &RenderLight::range},
    {"falloff", &RenderLight::falloff},
    {"theta", &RenderLight::theta},
    {"phi", &RenderLight::phi},
    {"lf_glow_offset", &RenderLight::glowOffset},
    {"lf_minNdotV", &RenderLight::minNdotV},
    {"lf_glow_minsize", &RenderLight::glowMinSize},
    {"lf_glow_maxsize", &RenderLight::glowMaxSize},
    {"lf_glow_size", &RenderLight::glowMaxSize},
    {"lf_ray_minwidth", &RenderLight::rayMinWidth},
    {"lf_ray_maxwidth", &RenderLight::rayMaxWidth},
    {"lf_ray_minlenght", &RenderLight::rayMinLength},
    {"lf_ray_maxlenght", &RenderLight::rayMaxLength},
    {"lf_ray_firstangle", &RenderLight::rayFirstAngle},
    {"lf_ray_rotating", &RenderLight::rayRotating},
    {"lf_flare_minsize", &RenderLight::flareMinSize},
    {"lf_flare_maxsize", &RenderLight::flareMaxSize},
    {"lf_flare_distance", &RenderLight::flareDistance},
};

// These fields must stay 32-bit signed integers, since the parser scans them with %d through the
// member pointer.
const IntKey kLightInts[] = {
    {"lit_sobj", &RenderLight::litStaticObjects},
    {"lit_dobj", &RenderLight::litDynamicObjects},
    {"shd_sc_sr", &RenderLight::shadowStaticCasterStaticReceiver},
    {"shd_sc_dr", &RenderLight::shadowStaticCasterDynamicReceiver},
    {"shd_dc_sr", &RenderLight::shadowDynamicCasterStaticReceiver},
    {"shd_dc_dr", &RenderLight::shadowDynamicCasterDynamicReceiver},
    {"lf_texturemode", &RenderLight::flareTextureMode},
    {"lf_useNdotH", &RenderLight::useNdotH},
    {"lf_glow_colortype", &RenderLight::glowColourType},
    {"lf_ray_count", &RenderLight::rayCount},
    {"lf_flare_count", &RenderLight::flareCount},
};

const ColourKey kLightColours[] = {
    {"diffuse", &RenderLight::diffuse},
    {"specular", &RenderLight::specular},
    {"ambient", &RenderLight::ambient},
};

struct TypeName {
    const char* name;
    std::int32_t type;
};
// A word found in no row leaves the type as it was, which is kLightNone after a reset.
const TypeName kLightTypes[] = {
    {"directional", kLightDirectional}, {"point", kLightPoint}, {"fakepoint", kLightFakePoint},
    {"fakespot", kLightFakeSpot},       {"spot", kLightSpot},
};

// Components absent from the line keep the values v had before.
void readVector(const char* line, float (&v)[3]) { scanText(line, "%*s %f %f %f", &v[0], &v[1], &v[2]); }

// The number in the text counts within the node's own pack, so it is mapped through the node
// before it is bound. A line without a number maps local id 0.
void bindTexture(ResourceRef& ref, const ResourceNode* node, const char* line) {
    int local = 0;
    scanText(line, "%*s %d", &local);
    ref.bindTyped(mapDefinitionId(node, local), U_TEXTURE);
}

}  // namespace

// ---- Camera ----

void RenderCameraPayload::reset() {
    // The fog is taken at the moment of the reset, so a later change of the scene's fog does not
    // reach a camera that is already loaded.
    const SceneFog& fog = sceneFog();
    aspect = 0.75f;
    aov = 90.0f;
    nearPlane = 1.0f;
    farPlane = 100.0f;
    fogStart = fog.start;
    fogEnd = fog.end;
    fogEnable = 1.0f;
    fogColour = fog.colour;
    sceneAtOrigin = 0;
    occlusion = 0;
    lodBias = 0.0f;
    lodAmplitude = 1.0f;
}

RenderCameraNode::RenderCameraNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

float RenderCameraNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    RenderCameraPayload& p = payload;
    p.reset();
    struct Key {
        const char* keyword;
        float RenderCameraPayload::*field;
    };
    // Flags such as fog_enable are stored as floats too, so all of these share one scan format.
    static const Key kFloats[] = {
        {"aspect", &RenderCameraPayload::aspect},       {"aov", &RenderCameraPayload::aov},
        {"near", &RenderCameraPayload::nearPlane},      {"far", &RenderCameraPayload::farPlane},
        {"fog_start", &RenderCameraPayload::fogStart},  {"fog_end", &RenderCameraPayload::fogEnd},
        {"fog_enable", &RenderCameraPayload::fogEnable}, {"lod_bias", &RenderCameraPayload::lodBias},
        {"lod_amp", &RenderCameraPayload::lodAmplitude},
    };
    DefinitionText text(data, blockLength());
    while (text.next()) {
        if (text.is("fog_color")) {
            // The text gives red, green, blue, alpha, while packColour takes alpha first. A line
            // with three numbers leaves alpha 0.
            float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
            scanText(text.line(), "%*s %f %f %f %f", &r, &g, &b, &a);
            p.fogColour = packColour(a, r, g, b, true);
            continue;
        }
        if (text.is("occlusion")) {
            scanText(text.line(), "%*s %d", &p.occlusion);
            continue;
        }
        // A keyword in no row is skipped without an error.
        for (const Key& k : kFloats)
            if (text.is(k.keyword)) scanText(text.line(), "%*s %f", &(p.*k.field));
    }
    setLoaded(1);
    return 1.0f;
}

// The numbers stay readable after an unload; the next load resets them.
int RenderCameraNode::unload(int) {
    if (isLoaded()) setLoaded(0);
    return 0;
}

// ---- Light ----

void RenderLightPayload::reset() {
    light = RenderLight{};
    colourable = false;
    attenuationH.release();
    attenuationV.release();
    flareTexture.release();
}

// The target keeps its own attenuation textures and colourable mark, as well as its node id.
// Another payload type gives 0 and is not changed.
int RenderLightPayload::copyTo(NodePayload* other) {
    auto* to = dynamic_cast<RenderLightPayload*>(other);
    if (!to) return 0;
    to->light = light;
    to->flareTexture = flareTexture;
    return 1;
}

RenderLightNode::RenderLightNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

RenderLightNode::~RenderLightNode() { payload.reset(); }

void RenderLightNode::parse(const void* data) {
    RenderLightPayload& p = payload;
    RenderLight& l = p.light;
    // Without this reset a reload would inherit values from the previous text wherever the new one
    // is silent.
    p.reset();
    DefinitionText text(data, blockLength());
    while (text.next()) {
        const char* line = text.line();
        if (text.is("type")) {
            char word[DefinitionText::kLineSize] = {};
            text.word(word);
            for (const TypeName& t : kLightTypes)
                if (strCompare(word, t.name, true) == 0) l.type = t.type;
        } else if (text.is("position")) {
            readVector(line, l.position);
        } else if (text.is("direction")) {
            readVector(line, l.direction);
        } else if (text.is("attenuation")) {
            readVector(line, l.attenuation);
        } else if (text.is("plane")) {
            scanText(line, "%*s %f %f %f %f", &l.plane[0], &l.plane[1], &l.plane[2], &l.plane[3]);
        } else if (text.is("lit_dynamic")) {
            int lit = 1;
            if (scanText(line, "%*s %d", &lit) < 2) lit = 1;
            // The bit is stored inverted: a nonzero lit clears bit 0 and zero sets it, with the
            // other bits kept.
            if (lit) l.lightFlags &= ~1u;
            else l.lightFlags |= 1u;
        } else if (text.is("iscolorable")) {
            // The keyword's presence is enough; any value after it is ignored.
            p.colourable = true;
        } else if (text.is("attH_texture")) {
            bindTexture(p.attenuationH, this, line);
        } else if (text.is("attV_texture")) {
            bindTexture(p.attenuationV, this, line);
        } else if (text.is("lf_texture")) {
            bindTexture(p.flareTexture, this, line);
        } else if (text.is("lf_glow_color")) {
            float v[4] = {};
            // The order here is alpha, red, green, blue, unlike the camera's fog colour, so the
            // values go to packColour as read.
            scanText(line, "%*s %f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
            l.glowColour = packColour(v[0], v[1], v[2], v[3], false);
        } else {
            for (const ColourKey& k : kLightColours)
                if (text.is(k.keyword)) {
                    // The scan writes straight into the field: for a diffuse line with 1 0.5,
                    // alpha becomes 1 and red 0.5, while green and blue keep their default 1.
                    LightColour& c = l.*k.field;
                    scanText(line, "%*s %f %f %f %f", &c.a, &c.r, &c.g, &c.b);
                }
            for (const FloatKey& k : kLightFloats)
                if (text.is(k.keyword)) scanText(line, "%*s %f", &(l.*k.field));
            for (const IntKey& k : kLightInts)
                if (text.is(k.keyword)) scanText(line, "%*s %d", &(l.*k.field));
        }
    }
}

// A loaded node ignores new data; it has to be unloaded before another text can take effect.
float RenderLightNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    parse(data);
    setLoaded(1);
    return 1.0f;
}

int RenderLightNode::unload(int) {
    if (!isLoaded()) return 0;
    payload.flareTexture.release();
    setLoaded(0);
    return 0;
}
