// The natives of the engine's script classes, registered with the VM once at start-up, right
// after it is made.
#pragma once

class JVM;

void registerNatives(JVM& vm);
