// System natives of the main loop.
#include "framework/natives/natives.h"
#include "framework/world/game_world.h"

NativeResult nativeSystemExit(CallInfo* call) {
    call->parseParameters(nullptr);
    gameWorld().quit = true;
    return NativeResult();
}
