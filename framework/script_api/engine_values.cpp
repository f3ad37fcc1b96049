/*
 * Holds the one shared set of engine values, built with its defaults on first use.
 */
#include "framework/script_api/engine_values.h"

EngineValues& engineValues() {
    static EngineValues values;
    return values;
}
