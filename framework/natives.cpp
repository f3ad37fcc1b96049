/*
 * Registers the natives of the script class File with the VM.
 */
#include "framework/natives.h"

#include "framework/save_file.h"

void registerNatives(JVM& vm) {
    registerFileNatives(vm);
}
