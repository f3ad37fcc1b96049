// framework/script_api: the handlers of the engine's script classes System, GameLogic, GfxEngine,
// Input (engine-wide, static natives), ResourceRef, GameRef and GameType (handles on nodes, through
// the handle operations of framework/handles/handle_ops.h), Vector3 and Ypr (value classes read
// and made by field name), the GroundRef natives of the water, the current route and the fog, and
// the Navigator's map.
//
// Every handler reads its arguments first, in the order of its signature (CallInfo::
// parseParameters). A String arrives as its text handle, an object of a class derived from Native
// as its peer's handle, which is looked up by kind, so a number a script made up finds nothing.
// What a handler must refuse is a fatal script error ("!" and the text, code -1) through vmError.
//
// File names from scripts. Natives that take a file or folder name (screenshots, textures made
// from image files, packs, the compiler's folder, videos) use it only when it stays inside the game
// folder, and with it inside the overlay, which mirrors it: a name that is absolute, names a drive,
// climbs out with "..", or reaches outside through a link on the way is refused with a line in
// "error.log" and the native does what it does for a name that leads nowhere.
//
// Main thread only, inside the calling script thread.
#pragma once

#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"
#include "vm/native.h"

#include <cstdint>

class Instance;

// The text of a String argument (its handle), null for a null string.
const char* scriptText(std::int32_t handle);

// Whether a file name from a script stays inside the game folder; a refused one is logged with
// what the native wanted it for.
bool scriptPathAllowed(const char* path, const char* use);

// Value classes: the fields "x", "y", "z" of a Vector3 and "y", "p", "r" of a Ypr (a null object
// reads as zeros), and new objects of those classes made without a constructor, as seen from the
// class of the calling script.
Vector3 readVector3(Instance* v);
void writeVector3(Instance* v, const Vector3& value);
Ypr readYpr(Instance* o);
void writeYpr(Instance* o, const Ypr& value);
Instance* newVector3(CallInfo* call, const Vector3& value);
Instance* newYpr(CallInfo* call, const Ypr& value);
// A new object of the class, as seen from the calling script's class, without a constructor run.
Instance* newScriptObject(CallInfo* call, const char* descriptor);

// ---- The handlers, by class ----------------------------------------------------------------------
// System (the form of exit without arguments is natives.h's nativeSystemExit).
NativeResult nativeSystemExitText(CallInfo* call);
NativeResult nativeSystemLog(CallInfo* call);
NativeResult nativeSystemAnalyze(CallInfo* call);
NativeResult nativeSystemSetLdPriority(CallInfo* call);
NativeResult nativeSystemTimeWarp(CallInfo* call);
NativeResult nativeSystemSimTime(CallInfo* call);
NativeResult nativeSystemCurrentTime(CallInfo* call);
NativeResult nativeSystemSyncGameTime(CallInfo* call);
NativeResult nativeSystemGc(CallInfo* call);
NativeResult nativeSystemRunFinalization(CallInfo* call);
NativeResult nativeSystemCompileAll(CallInfo* call);
NativeResult nativeSystemBuildNumber(CallInfo* call);
NativeResult nativeSystemIsLoadingReset(CallInfo* call);
NativeResult nativeSystemIsLoading(CallInfo* call);
NativeResult nativeSystemSetMeasure(CallInfo* call);
NativeResult nativeSystemGetConfigOptions(CallInfo* call);
NativeResult nativeSystemArraycopy(CallInfo* call);
NativeResult nativeSystemOpenLib(CallInfo* call);
// GameLogic
NativeResult nativeGameLogicCodeCheck(CallInfo* call);
// GfxEngine
NativeResult nativeGfxForceRendering(CallInfo* call);
NativeResult nativeGfxFlush(CallInfo* call);
NativeResult nativeGfxSetGlobalEnvmap(CallInfo* call);
NativeResult nativeGfxOpenVideo(CallInfo* call);
NativeResult nativeGfxCloseVideo(CallInfo* call);
NativeResult nativeGfxIsPlayingVideo(CallInfo* call);
NativeResult nativeGfxPrintScreen(CallInfo* call);
NativeResult nativeGfxChangeVideoMode(CallInfo* call);
NativeResult nativeGfxNumDisplayModes(CallInfo* call);
NativeResult nativeGfxCurrDisplayMode(CallInfo* call);
NativeResult nativeGfxDisplayModeName(CallInfo* call);
// Viewport, Camera and Text
NativeResult nativeViewportCreate(CallInfo* call);
NativeResult nativeViewportDestroy(CallInfo* call);
NativeResult nativeViewportActivate(CallInfo* call);
NativeResult nativeViewportDeactivate(CallInfo* call);
NativeResult nativeCameraCreate(CallInfo* call);
NativeResult nativeCameraActivate(CallInfo* call);
NativeResult nativeCameraDeactivate(CallInfo* call);
NativeResult nativeCameraDestroy(CallInfo* call);
NativeResult nativeViewportResize(CallInfo* call);
NativeResult nativeViewportGetAspect(CallInfo* call);
NativeResult nativeViewportGetLeft(CallInfo* call);
NativeResult nativeViewportGetTop(CallInfo* call);
NativeResult nativeViewportGetWidth(CallInfo* call);
NativeResult nativeViewportGetHeight(CallInfo* call);
NativeResult nativeViewportUnproject(CallInfo* call);
// MouseCursor, FindFile and Painter (cursor_natives.cpp).
NativeResult nativeMouseCursorGetPickedPos(CallInfo* call);
NativeResult nativeMouseCursorGetPos(CallInfo* call);
NativeResult nativeFindFileFirst(CallInfo* call);
NativeResult nativeFindFileNext(CallInfo* call);
NativeResult nativeFindFileClose(CallInfo* call);
NativeResult nativePainterPaintPart(CallInfo* call);
NativeResult nativePainterDoPaint(CallInfo* call);
NativeResult nativePainterXPaint(CallInfo* call);
// Sound, SfxRef and Vehicle.getSpeedSquare (sound_natives.cpp).
NativeResult nativeSoundChangeMusicSet(CallInfo* call);
NativeResult nativeSoundNextTrack(CallInfo* call);
NativeResult nativeSoundPrevTrack(CallInfo* call);
NativeResult nativeSoundSetVolume(CallInfo* call);
NativeResult nativeSoundGetVolume(CallInfo* call);
NativeResult nativeSoundHas3DHardware(CallInfo* call);
NativeResult nativeSoundHasMixHardware(CallInfo* call);
NativeResult nativeSfxRefPlay(CallInfo* call);
NativeResult nativeSfxRefPlayPitch(CallInfo* call);
NativeResult nativeSfxRefPlayAt(CallInfo* call);
NativeResult nativeSfxRefPlayOwned(CallInfo* call);
NativeResult nativeSfxRefStop(CallInfo* call);
NativeResult nativeVehicleGetSpeedSquare(CallInfo* call);
// PhysicsRef (physics_natives.cpp): through the world's physics service.
NativeResult nativePhysicsRefCreateBox(CallInfo* call);
NativeResult nativePhysicsRefCreateSphere(CallInfo* call);
NativeResult nativePhysicsRefCreate(CallInfo* call);
NativeResult nativePhysicsRefSetMatrix(CallInfo* call);
NativeResult nativePhysicsRefGetPos(CallInfo* call);
NativeResult nativePhysicsRefSetStatic(CallInfo* call);
NativeResult nativeTextGetWidthPixels(CallInfo* call);
NativeResult nativeRenderRefCreate(CallInfo* call);
// Animation, RenderRef and Text (render_natives.cpp)
NativeResult nativeAnimationInit(CallInfo* call);
NativeResult nativeAnimationFinalize(CallInfo* call);
NativeResult nativeAnimationPlay(CallInfo* call);
NativeResult nativeAnimationLoopPlay(CallInfo* call);
NativeResult nativeAnimationPause(CallInfo* call);
NativeResult nativeAnimationSeek(CallInfo* call);
NativeResult nativeAnimationSetSpeed(CallInfo* call);
NativeResult nativeAnimationSetFade(CallInfo* call);
NativeResult nativeAnimationGetPos(CallInfo* call);
NativeResult nativeRenderRefGetBoneId(CallInfo* call);
NativeResult nativeRenderRefSetMatrix(CallInfo* call);
NativeResult nativeRenderRefSetMatrixOfBone00(CallInfo* call);
NativeResult nativeRenderRefLineCreate(CallInfo* call);
NativeResult nativeRenderRefLineAdd(CallInfo* call);
// RenderRef.plotRoute: the current route as a line (route_plot_natives.cpp)
NativeResult nativeRenderRefPlotRoute(CallInfo* call);
// ParticleSystem and Welder (effect_natives.cpp).
NativeResult nativeParticleSystemInit(CallInfo* call);
NativeResult nativeParticleSystemStop(CallInfo* call);
NativeResult nativeParticleSystemSetFreq(CallInfo* call);
NativeResult nativeParticleSystemSetSource(CallInfo* call);
NativeResult nativeParticleSystemSetDirectSource(CallInfo* call);
NativeResult nativeParticleSystemDelAction(CallInfo* call);
NativeResult nativeWelderAddPoints(CallInfo* call);
NativeResult nativeWelderWeld(CallInfo* call);
NativeResult nativeWelderProgress(CallInfo* call);
NativeResult nativeRenderRefChangeResource(CallInfo* call);
NativeResult nativeRenderRefSetColor(CallInfo* call);
NativeResult nativeRenderRefSetLight(CallInfo* call);
NativeResult nativeRenderRefSetFlare(CallInfo* call);
NativeResult nativeRenderRefSetType(CallInfo* call);
NativeResult nativeTextCreate(CallInfo* call);
NativeResult nativeTextChangePos(CallInfo* call);
NativeResult nativeTextChangeColor(CallInfo* call);
NativeResult nativeTextChangeAlign(CallInfo* call);
NativeResult nativeTextUpdate(CallInfo* call);
// Input
NativeResult nativeInputGetAxis(CallInfo* call);
NativeResult nativeInputGetDeviceName(CallInfo* call);
NativeResult nativeInputMapAxis(CallInfo* call);
NativeResult nativeInputSetAxisSmooth(CallInfo* call);
NativeResult nativeInputActiveAxis(CallInfo* call);
NativeResult nativeInputAxisName(CallInfo* call);
NativeResult nativeInputLastKey(CallInfo* call);
NativeResult nativeInputCreateHotkey(CallInfo* call);
NativeResult nativeInputDeleteHotkey(CallInfo* call);
NativeResult nativeInputCheckHotkeys(CallInfo* call);
NativeResult nativeInputFlushHotkeys(CallInfo* call);
// ResourceRef (deleteNative, destroy and id are natives_game.h's)
NativeResult nativeResourceRefNewNative(CallInfo* call);
NativeResult nativeResourceRefSetId(CallInfo* call);
NativeResult nativeResourceRefSetRef(CallInfo* call);
NativeResult nativeResourceRefLoad(CallInfo* call);
NativeResult nativeResourceRefUnload(CallInfo* call);
NativeResult nativeResourceRefGetParentID(CallInfo* call);
NativeResult nativeResourceRefGetParent(CallInfo* call);
NativeResult nativeResourceRefGetFirstChild(CallInfo* call);
NativeResult nativeResourceRefGetNextChild(CallInfo* call);
NativeResult nativeResourceRefCache(CallInfo* call);
NativeResult nativeResourceRefPrecache(CallInfo* call);
NativeResult nativeResourceRefMakeTexture(CallInfo* call);
NativeResult nativeResourceRefDuplicate(CallInfo* call);
NativeResult nativeResourceRefScaleMesh(CallInfo* call);
// GameRef (queueEvent is natives_game.h's); getDetail also serves RenderRef
NativeResult nativeGameRefCreate(CallInfo* call);
NativeResult nativeGameRefCreateNative(CallInfo* call);
NativeResult nativeGameRefGetPos(CallInfo* call);
NativeResult nativeGameRefGetOri(CallInfo* call);
NativeResult nativeGameRefGetVel(CallInfo* call);
NativeResult nativeGameRefGetInfo(CallInfo* call);
NativeResult nativeGameRefGetFlags(CallInfo* call);
NativeResult nativeGameRefSetActiveCollision(CallInfo* call);
NativeResult nativeGameRefSetParent(CallInfo* call);
NativeResult nativeGameRefSetPos(CallInfo* call);
NativeResult nativeGameRefSetMatrix(CallInfo* call);
NativeResult nativeGameRefSetState(CallInfo* call);
NativeResult nativeGameRefGetDetail(CallInfo* call);
NativeResult nativeGameRefSetFlags(CallInfo* call);
NativeResult nativeGameRefClearFlags(CallInfo* call);
NativeResult nativeGameRefIsScripted(CallInfo* call);
NativeResult nativeGameRefGetScriptInstance(CallInfo* call);
// GameType (the rest are natives_game.h's)
NativeResult nativeGameTypeCreateNativeInstance(CallInfo* call);
NativeResult nativeGameTypeUnregisterCallbacks(CallInfo* call);
// Vector3 and Ypr
NativeResult nativeVector3FromYpr(CallInfo* call);
NativeResult nativeVector3RotateYpr(CallInfo* call);
NativeResult nativeVector3RotateAxis(CallInfo* call);
NativeResult nativeVector3Length(CallInfo* call);
NativeResult nativeVector3Normalize(CallInfo* call);
NativeResult nativeVector3Distance(CallInfo* call);
NativeResult nativeYprFromVector3(CallInfo* call);
NativeResult nativeYprMul(CallInfo* call);
// GroundRef (the current route through framework/script_api/ground_service.h)
NativeResult nativeGroundRefSetFog(CallInfo* call);
NativeResult nativeGroundRefSetWaterLevel(CallInfo* call);
NativeResult nativeGroundRefSetWaterPlane(CallInfo* call);
NativeResult nativeGroundRefAddWaterLimit(CallInfo* call);
NativeResult nativeGroundRefGetRouteLength(CallInfo* call);
NativeResult nativeGroundRefGetRoutePos(CallInfo* call);
NativeResult nativeGroundRefGetRouteDist(CallInfo* call);
NativeResult nativeGroundRefFindRoute(CallInfo* call);
NativeResult nativeGroundRefGetStartDirection(CallInfo* call);
NativeResult nativeGroundRefGetNearestCross(CallInfo* call);
NativeResult nativeGroundRefAlignToRoad(CallInfo* call);
NativeResult nativeGroundRefHaltTrafficPath(CallInfo* call);
// Navigator (the map camera and symbols; the map view through framework/script_api/map_view.h)
NativeResult nativeNavigatorUpdateNavigator(CallInfo* call);
// GroundRef: the ground's pedestrians, through the same service
NativeResult nativeGroundRefAddPedestrianType(CallInfo* call);
NativeResult nativeGroundRefRemovePedestrianType(CallInfo* call);
NativeResult nativeGroundRefSetPedestrianDensity(CallInfo* call);
NativeResult nativeGroundRefPedestrianDistance(CallInfo* call);
// GroundRef: the ground's traffic, through the same service; agents by their handles
NativeResult nativeGroundRefAddTrafficN(CallInfo* call);
NativeResult nativeGroundRefAddTrafficP(CallInfo* call);
NativeResult nativeGroundRefAddTrafficCar(CallInfo* call);
NativeResult nativeGroundRefRemTrafficCar(CallInfo* call);
NativeResult nativeGroundRefNotifyTrafficCar(CallInfo* call);
NativeResult nativeGroundRefSetTrafficCarBehaviour(CallInfo* call);
NativeResult nativeGroundRefDelTraffic(CallInfo* call);
NativeResult nativeGroundRefHaltTrafficCross(CallInfo* call);
