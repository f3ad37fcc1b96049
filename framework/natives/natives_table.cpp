// The registration table: every native of the engine's script classes, class by class in the
// order the engine registers them, each with its exact descriptor. An entry without a handler is
// not built yet; MinusOne and One mark the entries whose missing-service answer is not 0. An
// entry without a method name stands for the natives the VM itself has for its class
// (vm/natives_lang.h), in the VM's order.
#include "framework/natives/natives.h"
#include "framework/natives/natives_file.h"
#include "framework/natives/natives_game.h"
#include "framework/script_api/script_api.h"
#include "vm/jvm.h"
#include "vm/natives_lang.h"

#include "runtime/core/error.h"

#include <cstring>
#include <vector>

namespace {

// Rows are the plan from which buildTable makes the flat table that engineNatives hands out. A row
// holds class descriptor, method name, method descriptor and handler, and its position here
// decides its position in the result. Overloads differ only in the descriptor: System.exit has one
// row for "(LString;)V" and one for "()V". One handler may serve several rows, as
// nativeFileWriteWord does for File.write with an int and with a float. Constructors, named
// "<init>", end their descriptor at the closing bracket with no return type. Adding or dropping a
// row changes the total that buildTable compares with kEngineNativeCount.
const NativeBinding kPlan[] = {
    {"LGameLogic;", "codeCheck", "([LString;)I", nativeGameLogicCodeCheck},

    {"LSystem;", "exit", "(LString;)V", nativeSystemExitText},
    {"LSystem;", "exit", "()V", nativeSystemExit},
    {"LSystem;", "log", "(LString;)V", nativeSystemLog},
    {"LSystem;", "analyze", "(LObject;)V", nativeSystemAnalyze},
    {"LSystem;", "analyze", "(I)V", nativeSystemAnalyze},
    {"LSystem;", "analyze", "(F)V", nativeSystemAnalyze},
    {"LSystem;", "setLdPriority", "(I)V", nativeSystemSetLdPriority},
    {"LSystem;", "timeWarp", "(F)F", nativeSystemTimeWarp},
    {"LSystem;", "simTime", "()F", nativeSystemSimTime},
    {"LSystem;", "currentTime", "()F", nativeSystemCurrentTime},
    {"LSystem;", "syncGameTime", "(F)V", nativeSystemSyncGameTime},
    {"LSystem;", "gc", "()I", nativeSystemGc},
    {"LSystem;", "runFinalization", "()I", nativeSystemRunFinalization},
    {"LSystem;", "compileAll", "(LString;)I", nativeSystemCompileAll},
    {"LSystem;", "buildNumber", "()I", nativeSystemBuildNumber},
    {"LSystem;", "isLoadingReset", "()V", nativeSystemIsLoadingReset},
    {"LSystem;", "isLoading", "()I", nativeSystemIsLoading},
    {"LSystem;", "setMeasure", "(F)V", nativeSystemSetMeasure},
    {"LSystem;", "getConfigOptions", "()V", nativeSystemGetConfigOptions},
    {"LSystem;", "arraycopy", "(LObject;ILObject;II)V", nativeSystemArraycopy},
    {"LSystem;", "openLib", "(LString;)I", nativeSystemOpenLib},

    {"LGfxEngine;", "forceRendering", "()V", nativeGfxForceRendering},
    {"LGfxEngine;", "flush", "()V", nativeGfxFlush},
    {"LGfxEngine;", "setGlobalEnvmap", "(LResourceRef;)V", nativeGfxSetGlobalEnvmap},
    {"LGfxEngine;", "openVideo", "(LString;II)I", nativeGfxOpenVideo},
    {"LGfxEngine;", "closeVideo", "()V", nativeGfxCloseVideo},
    {"LGfxEngine;", "isPlayingVideo", "()I", nativeGfxIsPlayingVideo},
    {"LGfxEngine;", "printScreen", "(LString;)V", nativeGfxPrintScreen},
    {"LGfxEngine;", "changeVideoMode", "(III)V", nativeGfxChangeVideoMode},
    {"LGfxEngine;", "numDisplayModes", "()I", nativeGfxNumDisplayModes},
    {"LGfxEngine;", "currDisplayMode", "()I", nativeGfxCurrDisplayMode},
    {"LGfxEngine;", "displayModeName", "(I)LString;", nativeGfxDisplayModeName},

    {"LThread;", nullptr, nullptr, nullptr},

    {"LObject;", nullptr, nullptr, nullptr},

    {"LMath;", nullptr, nullptr, nullptr},

    {"LInput;", "getAxis", "(II)F", nativeInputGetAxis},
    {"LInput;", "getDeviceName", "(I)LString;", nativeInputGetDeviceName},
    {"LInput;", "mapAxis", "(LGameRef;IIIFFFF)V", nativeInputMapAxis},
    {"LInput;", "setAxisSmooth", "(LGameRef;IFFFF)V", nativeInputSetAxisSmooth},
    {"LInput;", "activeAxis", "(I)I", nativeInputActiveAxis},
    {"LInput;", "axisName", "(II)LString;", nativeInputAxisName},
    {"LInput;", "lastKey", "()I", nativeInputLastKey},
    {"LInput;", "createHotkey", "(IILHotkey;LGameRef;LOsd;I)V", nativeInputCreateHotkey},
    {"LInput;", "deleteHotkey", "(LHotkey;)V", nativeInputDeleteHotkey},
    {"LInput;", "checkHotkeys", "(LGameRef;LOsd;)V", nativeInputCheckHotkeys},
    {"LInput;", "flushHotkeys", "()V", nativeInputFlushHotkeys},

    {"LResourceRef;", "newNative", "()V", nativeResourceRefNewNative},
    {"LResourceRef;", "deleteNative", "()V", nativeResourceRefDeleteNative},
    {"LResourceRef;", "set", "(I)V", nativeResourceRefSetId},
    {"LResourceRef;", "set", "(LResourceRef;)V", nativeResourceRefSetRef},
    {"LResourceRef;", "load", "()V", nativeResourceRefLoad},
    {"LResourceRef;", "unload", "()V", nativeResourceRefUnload},
    {"LResourceRef;", "destroy", "()V", nativeResourceRefDestroy},
    {"LResourceRef;", "id", "()I", nativeResourceRefId},
    {"LResourceRef;", "getParentID", "()I", nativeResourceRefGetParentID},
    {"LResourceRef;", "getParent", "()LResourceRef;", nativeResourceRefGetParent},
    {"LResourceRef;", "getFirstChild", "()LResourceRef;", nativeResourceRefGetFirstChild},
    {"LResourceRef;", "getNextChild", "()LResourceRef;", nativeResourceRefGetNextChild},
    {"LResourceRef;", "cache", "()V", nativeResourceRefCache},
    {"LResourceRef;", "precache", "()V", nativeResourceRefPrecache},
    {"LResourceRef;", "makeTexture", "(LResourceRef;LString;)V", nativeResourceRefMakeTexture},
    {"LResourceRef;", "duplicate", "(LResourceRef;)V", nativeResourceRefDuplicate},
    {"LResourceRef;", "scaleMesh", "(FFF)V", nativeResourceRefScaleMesh},

    {"LGameRef;", "create", "(LGameRef;LGameRef;LString;LString;)LGameType;", nativeGameRefCreate},
    {"LGameRef;", "create_native", "(LGameRef;LGameRef;LString;LString;)V", nativeGameRefCreateNative},
    {"LGameRef;", "queueEvent", "(LResourceRef;ILString;)V", nativeGameRefQueueEvent},
    {"LGameRef;", "getPos", "()LVector3;", nativeGameRefGetPos},
    {"LGameRef;", "getOri", "()LYpr;", nativeGameRefGetOri},
    {"LGameRef;", "getVel", "()LVector3;", nativeGameRefGetVel},
    {"LGameRef;", "getInfo", "(II)I", nativeGameRefGetInfo},
    {"LGameRef;", "getInfo", "(ILString;)I", nativeGameRefGetInfo},
    {"LGameRef;", "getFlags", "()I", nativeGameRefGetFlags},
    {"LGameRef;", "setActiveCollision", "()V", nativeGameRefSetActiveCollision},
    {"LGameRef;", "setParent", "(LResourceRef;)V", nativeGameRefSetParent},
    {"LGameRef;", "setPos", "(LVector3;)V", nativeGameRefSetPos},
    {"LGameRef;", "setMatrix", "(LVector3;LYpr;)V", nativeGameRefSetMatrix},
    {"LGameRef;", "setState", "(LVector3;LYpr;LVector3;LVector3;)V", nativeGameRefSetState},
    {"LGameRef;", "getDetail", "()F", nativeGameRefGetDetail},
    {"LGameRef;", "setFlags", "(I)V", nativeGameRefSetFlags},
    {"LGameRef;", "clearFlags", "(I)V", nativeGameRefClearFlags},
    {"LGameRef;", "isScripted", "(LString;)I", nativeGameRefIsScripted},
    {"LGameRef;", "getScriptInstance", "()LObject;", nativeGameRefGetScriptInstance},

    {"LGroundRef;", "getStartDirection", "(LVector3;LVector3;)LVector3;", nativeGroundRefGetStartDirection},
    {"LGroundRef;", "haltTrafficPath", "(LVector3;LVector3;)V", nativeGroundRefHaltTrafficPath},
    {"LGroundRef;", "findRoute", "(LVector3;LVector3;)F", nativeGroundRefFindRoute},
    {"LGroundRef;", "getRouteLength", "(LVector3;LVector3;)F", nativeGroundRefFindRoute},
    {"LGroundRef;", "getRouteLength", "()F", nativeGroundRefGetRouteLength},
    {"LGroundRef;", "getRoutePos", "(F)LVector3;", nativeGroundRefGetRoutePos},
    {"LGroundRef;", "getRouteDist", "(LVector3;)F", nativeGroundRefGetRouteDist},
    {"LGroundRef;", "getNearestCross", "(LVector3;F)LVector3;", nativeGroundRefGetNearestCross},
    {"LGroundRef;", "alignToRoad", "(LVector3;)[LVector3;", nativeGroundRefAlignToRoad},
    {"LGroundRef;", "addTrafficN", "(LGameRef;IFFF)I", nativeGroundRefAddTrafficN},
    {"LGroundRef;", "addTrafficP", "(LGameRef;LVector3;IFFF)I", nativeGroundRefAddTrafficP},
    {"LGroundRef;", "addTrafficCar", "(LGameRef;LVector3;)I", nativeGroundRefAddTrafficCar},
    {"LGroundRef;", "remTrafficCar", "(I)V", nativeGroundRefRemTrafficCar},
    {"LGroundRef;", "notifyTrafficCar", "(II)I", nativeGroundRefNotifyTrafficCar},
    {"LGroundRef;", "setTrafficCarBehaviour", "(II)V", nativeGroundRefSetTrafficCarBehaviour},
    {"LGroundRef;", "delTraffic", "()V", nativeGroundRefDelTraffic},
    {"LGroundRef;", "haltTrafficCross", "(LVector3;F)V", nativeGroundRefHaltTrafficCross},
    {"LGroundRef;", "pedestrianDistance", "(LVector3;I)F", nativeGroundRefPedestrianDistance},
    {"LGroundRef;", "setPedestrianDensityN", "(F)V", nativeGroundRefSetPedestrianDensity},
    {"LGroundRef;", "addPedestrianType", "(LGameRef;)V", nativeGroundRefAddPedestrianType},
    {"LGroundRef;", "removePedestrianType", "(LGameRef;)V", nativeGroundRefRemovePedestrianType},
    {"LGroundRef;", "setWater", "(FFF)V", nativeGroundRefSetWaterLevel},
    {"LGroundRef;", "setWater", "(LVector3;LVector3;FF)V", nativeGroundRefSetWaterPlane},
    {"LGroundRef;", "addWaterLimit", "(LVector3;LVector3;)V", nativeGroundRefAddWaterLimit},
    {"LGroundRef;", "setFog", "(IFF)V", nativeGroundRefSetFog},

    {"LRenderRef;", "create", "(LResourceRef;LRenderRef;LString;)V", nativeRenderRefCreate},
    {"LRenderRef;", "getBoneId", "(LString;)I", nativeRenderRefGetBoneId},
    {"LRenderRef;", "setMatrix", "(ILResourceRef;LVector3;LYpr;)V", nativeRenderRefSetMatrix},
    {"LRenderRef;", "setMatrix", "(LVector3;LYpr;)V", nativeRenderRefSetMatrixOfBone00},
    {"LRenderRef;", "lineCreate", "(LResourceRef;LResourceRef;)I", nativeRenderRefLineCreate},
    {"LRenderRef;", "lineAdd", "(LVector3;LVector3;IF)V", nativeRenderRefLineAdd},
    {"LRenderRef;", "changeResource", "(LResourceRef;LResourceRef;)V", nativeRenderRefChangeResource},
    {"LRenderRef;", "setColor", "(I)V", nativeRenderRefSetColor},
    {"LRenderRef;", "setLight", "(III)V", nativeRenderRefSetLight},
    {"LRenderRef;", "setFlare", "(LResourceRef;IFFII)V", nativeRenderRefSetFlare},
    {"LRenderRef;", "setType", "(LResourceRef;)V", nativeRenderRefSetType},
    {"LRenderRef;", "getDetail", "()F", nativeGameRefGetDetail},
    {"LRenderRef;", "plotRoute", "(LResourceRef;LResourceRef;IFLVector3;)I", nativeRenderRefPlotRoute},

    {"LParticleSystem;", "init", "(LResourceRef;LRenderRef;LString;)V", nativeParticleSystemInit},
    {"LParticleSystem;", "stop", "()V", nativeParticleSystemStop},
    {"LParticleSystem;", "setFreq", "(F)V", nativeParticleSystemSetFreq},
    {"LParticleSystem;", "setSource", "(LString;LVector3;FFLVector3;FFFLString;)V", nativeParticleSystemSetSource},
    {"LParticleSystem;", "setDirectSource", "(LString;LVector3;FFLVector3;FFFLString;)V", nativeParticleSystemSetDirectSource},
    {"LParticleSystem;", "delAction", "(LString;)V", nativeParticleSystemDelAction},

    {"LAnimation;", "<init>", "(LRenderRef;LResourceRef;)", nativeAnimationInit},
    {"LAnimation;", "finalize", "()V", nativeAnimationFinalize},
    {"LAnimation;", "play", "()V", nativeAnimationPlay},
    {"LAnimation;", "loopPlay", "()V", nativeAnimationLoopPlay},
    {"LAnimation;", "pause", "()V", nativeAnimationPause},
    {"LAnimation;", "seek", "(F)V", nativeAnimationSeek},
    {"LAnimation;", "setSpeed", "(F)V", nativeAnimationSetSpeed},
    {"LAnimation;", "setFade", "(F)V", nativeAnimationSetFade},
    {"LAnimation;", "getPos", "()F", nativeAnimationGetPos},

    {"LPhysicsRef;", "createBox", "(LResourceRef;FFFLString;)V", nativePhysicsRefCreateBox},
    {"LPhysicsRef;", "createSphere", "(LResourceRef;FLString;)V", nativePhysicsRefCreateSphere},
    {"LPhysicsRef;", "create", "(LResourceRef;ILString;)V", nativePhysicsRefCreate},
    {"LPhysicsRef;", "setMatrix", "(LVector3;LYpr;)V", nativePhysicsRefSetMatrix},
    {"LPhysicsRef;", "getPos", "()LVector3;", nativePhysicsRefGetPos},
    {"LPhysicsRef;", "setStatic", "(I)V", nativePhysicsRefSetStatic},

    {"LCamera;", "create", "(LResourceRef;LViewport;IFFFFFII)V", nativeCameraCreate},
    {"LCamera;", "activate", "(LViewport;I)V", nativeCameraActivate},
    {"LCamera;", "deactivate", "(LViewport;)V", nativeCameraDeactivate},
    {"LCamera;", "destroy", "()V", nativeCameraDestroy},

    {"LSfxRef;", "play", "()V", nativeSfxRefPlay},
    {"LSfxRef;", "play", "(FFI)I", nativeSfxRefPlayPitch},
    {"LSfxRef;", "play", "(LVector3;FFFI)I", nativeSfxRefPlayAt},
    {"LSfxRef;", "play", "(LVector3;FFFII)I", nativeSfxRefPlayOwned},
    {"LSfxRef;", "stop", "(I)V", nativeSfxRefStop},

    {"LViewport;", "create", "(IFFFF)V", nativeViewportCreate},
    {"LViewport;", "destroy", "()V", nativeViewportDestroy},
    {"LViewport;", "activate", "(I)V", nativeViewportActivate},
    {"LViewport;", "deactivate", "()V", nativeViewportDeactivate},
    {"LViewport;", "resize", "(FFFF)V", nativeViewportResize},
    {"LViewport;", "getAspect", "()F", nativeViewportGetAspect},
    {"LViewport;", "getLeft", "()F", nativeViewportGetLeft},
    {"LViewport;", "getTop", "()F", nativeViewportGetTop},
    {"LViewport;", "getWidth", "()F", nativeViewportGetWidth},
    {"LViewport;", "getHeight", "()F", nativeViewportGetHeight},
    {"LViewport;", "unproject", "(LVector3;I)LVector3;", nativeViewportUnproject},

    {"LGameType;", "addNotification", "(LGameRef;IILString;)V", nativeGameTypeAddNotification},
    {"LGameType;", "addNotification", "(LGameRef;IILString;LString;)V", nativeGameTypeAddNamedNotification},
    {"LGameType;", "remNotification", "(LGameRef;I)V", nativeGameTypeRemNotification},
    {"LGameType;", "addTimer", "(FI)V", nativeGameTypeAddTimer},
    {"LGameType;", "removeAllTimers", "()V", nativeGameTypeRemoveAllTimers},
    {"LGameType;", "setEventMask", "(I)V", nativeGameTypeSetEventMask},
    {"LGameType;", "clearEventMask", "(I)V", nativeGameTypeClearEventMask},
    {"LGameType;", "createNativeInstance", "(LGameRef;ILString;LString;)V", nativeGameTypeCreateNativeInstance},
    {"LGameType;", "registerCallback", "(I)V", nativeGameTypeRegisterCallback},
    {"LGameType;", "unregisterCallback", "(I)V", nativeGameTypeUnregisterCallback},
    {"LGameType;", "unregisterCallbacks", "()V", nativeGameTypeUnregisterCallbacks},

    {"LText;", "create", "(LResourceRef;LResourceRef;FF)V", nativeTextCreate},
    {"LText;", "changePos", "(FF)V", nativeTextChangePos},
    {"LText;", "changeColor", "(I)V", nativeTextChangeColor},
    {"LText;", "changeAlign", "(I)V", nativeTextChangeAlign},
    {"LText;", "update", "()V", nativeTextUpdate},
    {"LText;", "getWidthPixels", "(LString;LResourceRef;)F", nativeTextGetWidthPixels},

    {"LFloat;", nullptr, nullptr, nullptr},

    {"LInteger;", nullptr, nullptr, nullptr},

    {"LString;", nullptr, nullptr, nullptr},

    {"LVector3;", "<init>", "(LYpr;)", nativeVector3FromYpr},
    {"LVector3;", "rotate", "(LYpr;)V", nativeVector3RotateYpr},
    {"LVector3;", "rotate", "(LVector3;F)V", nativeVector3RotateAxis},
    {"LVector3;", "length", "()F", nativeVector3Length},
    {"LVector3;", "normalize", "()V", nativeVector3Normalize},
    {"LVector3;", "distance", "(LVector3;)F", nativeVector3Distance},

    {"LYpr;", "<init>", "(LVector3;)", nativeYprFromVector3},
    {"LYpr;", "mul", "(LYpr;)V", nativeYprMul},

    {"LPainter;", "paintPart", "(LGameRef;I)V", nativePainterPaintPart},
    {"LPainter;", "doPaint", "(LGameRef;IIIFFI)V", nativePainterDoPaint},
    {"LPainter;", "xPaint", "(LGameRef;)V", nativePainterXPaint},

    {"LNavigator;", "updateNavigator", "(LGameRef;I)V", nativeNavigatorUpdateNavigator},

    {"LFile;", "open", "(I)I", nativeFileOpen},
    {"LFile;", "close", "()V", nativeFileClose},
    {"LFile;", "write", "(I)I", nativeFileWriteWord},
    {"LFile;", "write", "(F)I", nativeFileWriteWord},
    {"LFile;", "write", "(LString;)I", nativeFileWriteString},
    {"LFile;", "write", "(LResourceRef;)I", nativeFileWriteResource},
    {"LFile;", "readInt", "()I", nativeFileReadInt},
    {"LFile;", "readFloat", "()F", nativeFileReadFloat},
    {"LFile;", "readString", "()LString;", nativeFileReadString},
    {"LFile;", "readResID", "()I", nativeFileReadResID},
    {"LFile;", "copy", "(LString;LString;)I", nativeFileCopy},
    {"LFile;", "move", "(LString;LString;)I", nativeFileMove},
    {"LFile;", "delete", "(LString;)I", nativeFileDelete},
    {"LFile;", "exists", "(LString;)I", nativeFileExists},

    {"LFindFile;", "first", "(LString;I)LString;", nativeFindFileFirst},
    {"LFindFile;", "next", "()LString;", nativeFindFileNext},
    {"LFindFile;", "close", "()V", nativeFindFileClose},

    {"LSound;", "changeMusicSet", "(I)V", nativeSoundChangeMusicSet},
    {"LSound;", "nextTrack", "()V", nativeSoundNextTrack},
    {"LSound;", "prevTrack", "()V", nativeSoundPrevTrack},
    {"LSound;", "setVolume", "(IF)V", nativeSoundSetVolume},
    {"LSound;", "getVolume", "(I)F", nativeSoundGetVolume},
    {"LSound;", "has3DHardware", "()I", nativeSoundHas3DHardware},
    {"LSound;", "hasMixHardware", "()I", nativeSoundHasMixHardware},

    {"LVehicle;", "getSpeedSquare", "()F", nativeVehicleGetSpeedSquare},

    {"LMouseCursor;", "getPickedPos", "()LVector3;", nativeMouseCursorGetPickedPos},
    {"LMouseCursor;", "getPos", "()LVector3;", nativeMouseCursorGetPos},

    {"LWelder;", "addPoints", "([LVector3;FLVector3;)V", nativeWelderAddPoints},
    {"LWelder;", "weld", "(LVector3;LVector3;F)I", nativeWelderWeld},
    {"LWelder;", "progress", "()F", nativeWelderProgress},
};

// Expands kPlan into the final list in one pass: a row with a method name goes over as it stands,
// and a row with only a class is replaced on the spot by that class's entries from kLangNatives.
// The result therefore keeps the plan's class order, with the VM's groups set between the engine's
// own. The length is compared with kEngineNativeCount before the list is returned, because
// engineNatives passes on a bare pointer and its users have no other length to go by.
std::vector<NativeBinding> buildTable() {
    // Appending is the only change made to this vector, so an entry's index is the number of
    // entries put in before it. It may move its storage while it grows, which is harmless here
    // because no pointer into it is taken until engineNatives asks for data() on the finished
    // vector.
    std::vector<NativeBinding> table;
    // Plan order is table order. For example, the GameLogic, System and GfxEngine rows number 1,
    // 21 and 11, so 33 entries are in place when the "LThread;" row is reached and the first
    // Thread native gets index 33. If the VM lists n natives for Thread, those of Object begin at
    // index 33 + n. The reference b points into kPlan and not into the growing vector, so it stays
    // valid through every push_back.
    for (const NativeBinding& b : kPlan) {
        // The method name alone tells the two kinds of row apart. The handler is deliberately not
        // the test: a named row with a null handler is still copied and keeps its place, so the
        // entries after it do not shift and the total stays the same. A row that stands for a
        // whole class must therefore leave the method name null, not empty, since an empty string
        // is a non-null pointer and would be copied as an ordinary entry.
        if (b.methodName) {
            // The binding is copied as a whole, so whatever the row sets arrives in the table
            // unchanged. The copy shares the row's name and descriptor strings instead of
            // duplicating their text; they are string literals, which live as long as the program,
            // so the table needs no cleanup for them.
            table.push_back(b);
            // Keeps named rows out of the search below. Without it, each named row would also pull
            // in all the VM's entries for its class, once per row, and any class with both kinds
            // of entry would be registered repeatedly.
            continue;
        }
        // Goes through the VM's whole list for each class-only row and takes every match, with no
        // early exit, since a class can have several natives and they need not stand next to each
        // other. If positions 0 and 2 held Object entries and position 1 a Math entry, the
        // "LObject;" row would append 0 and then 2, and the "LMath;" row would later append 1. The
        // descriptors are compared by text because equal literals from different files need not
        // share an address. A class without a match appends nothing, which shows up only in the
        // total below.
        for (int i = 0; i < kLangNativeCount; ++i)
            if (std::strcmp(kLangNatives[i].classDescriptor, b.classDescriptor) == 0)
                table.push_back({kLangNatives[i].classDescriptor, kLangNatives[i].methodName, kLangNatives[i].descriptor,
                                 kLangNatives[i].handler});
    }
    // Ties the length of the list to the constant declared elsewhere. A row added to or removed
    // from kPlan, a native added for one of the VM's classes, or a class-only row that matches
    // nothing all change the total and end here, with both numbers in the message. Only the total
    // is compared; the order and the spelling of the descriptors rest on kPlan and kLangNatives
    // themselves. The casts bring the unsigned size to int, for the comparison and for the %d in
    // the message.
    if (static_cast<int>(table.size()) != kEngineNativeCount)
        fatalError("The native table holds %d entries, not %d", static_cast<int>(table.size()), kEngineNativeCount);
    // Returned by value: the vector is moved or built directly in the caller's static, so the
    // entries are not copied a second time.
    return table;
}

}  // namespace

// Gives the first entry of the contiguous table, and the same address on every call. No end marker
// is appended and the length is not returned, so a caller has to stop after kEngineNativeCount
// entries, the number buildTable has compared the list with. The table stays owned by this
// function; callers read it and must not free it.
const NativeBinding* engineNatives() {
    // Built on the first call and kept until the program ends; C++ guarantees that a local static
    // is initialized once, even if several threads arrive together. Building it on demand also
    // means that kLangNatives is not read while this file's own globals are being set up, unless
    // someone calls engineNatives that early. Being const, the vector can never grow again, and so
    // its storage does not move.
    static const std::vector<NativeBinding> table = buildTable();
    // The pointer is good for as long as the static vector lives, so it may be stored, but it must
    // not be used from code that runs after the program's statics are destroyed.
    return table.data();
}
