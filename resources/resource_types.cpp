/*
 * Turns resource type numbers and flag bit positions into printable names through two tables
 * indexed directly by the number, and picks the flags a new node starts with from its type.
 */
#include "resources/resource_types.h"

namespace {

// The order must follow the ResourceType values, since the number is the index: 5 gives "U_MESH".
const char* const kTypeNames[kResourceTypes] = {
    "U_INVALID",   "U_IGAME",    "U_IPHYSICS",     "U_IRENDER",           "U_FORCEFX",         "U_MESH",
    "U_SOUND",     "U_TEXTURE",  "U_TGAME",        "U_TPHYSICSBODY",      "U_TPHYSICSCONSTRAINT",
    "U_TPHYSICSPARTICLE",        "U_TRCAMERA",     "U_TRLIGHT",           "U_TROBJECT",        "U_IRSPRITE",
    "U_IRTEXT",    "U_IRHORIZON", "U_VIEWPORT",    "U_ANIMATION",         "U_TRMICROPHONE",    "U_SOUNDMIXER",
};

const char* const kFlagNames[32] = {
    "RIF_INSTANCE",         "RIF_PARENTCOMPATIBLE",   "RIF_EXTERNALDATA",    "RIF_REGISTEREDBYPARENT",
    "RIF_WORLDTREEROOT",    "RIF_OBJECT",             "RIF_WORLDTREELEAF",   "RIF_NOTMOVING",
    "RIF_UPDATEABLE",       "RIF_UNREPRODUCABLE",     "RIF_INSTANTUPDATE",   "RIF_ISOCCLUDER",
    "RIF_OBJINSHADOWFRUSTUM", "RIF_OBJINSHADOWREADY", "RIF_REGISTEREDUPDATE", "RIF_SOUNDINFRUSTUM",
    "RIF_SOUNDREADY",       "RIF_MANUALREG",          "RIF_ADDEDTOMESH",     "RIF_LOADRECURSIVE",
    "RIF_SKINNED",          "RIF_NOCOLLISION",        "RIF_INVISIBLE",       "RIF_LIGHTINFRUSTUM",
    "RIF_LIGHTREADY",       "RIF_IN_LOAD_QUEUE",      "RIF_IN_UPDATE_QUEUE", "RIF_READY",
    "RIF_UPDATECOLLISION",  "RIF_UPDATEWTN",          "RIF_INFRUSTUM",       "RIF_DELETE",
};

}  // namespace

const char* resourceTypeName(int type) { return type >= 0 && type < kResourceTypes ? kTypeNames[type] : "?"; }

// Takes a bit position, not a mask: 8 gives "RIF_UPDATEABLE", while the flag's own value 0x100 is
// out of range and gives "?".
const char* nodeFlagName(int bit) { return bit >= 0 && bit < 32 ? kFlagNames[bit] : "?"; }

// MeshNode::load tests this bit before it asks the engine for an update.
std::uint32_t defaultNodeFlags(int type) {
    switch (type) {
    case U_IPHYSICS:
    case U_IRENDER:
    case U_MESH:
        return RIF_UPDATEABLE;
    default:
        return 0;
    }
}
