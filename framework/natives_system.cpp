// System natives of the main loop.
#include "framework/game_world.h"
#include "framework/natives.h"

NativeResult nativeSystemExit(CallInfo* call) {
    call->parseParameters(nullptr);
    gameWorld().quit = true;
    return NativeResult();
}
