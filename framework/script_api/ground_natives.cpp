// GroundRef.setFog: the fog is engine-wide, so the ground handle is not used.
#include "framework/script_api/engine_values.h"
#include "framework/script_api/script_api.h"

NativeResult nativeGroundRefSetFog(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t colour = 0;
    float fogNear = 0.0f, fogFar = 0.0f;
    call->parseParameters(&self, &colour, &fogNear, &fogFar);
    EngineValues& values = engineValues();
    values.fogColour = colour;
    values.fogNear = fogNear * 10.0f;
    values.fogFar = fogFar * 10.0f;
    return NativeResult();
}
