// The natives of the script class File: the save-data stream (save_file.h) of the object's "name",
// its record held in "ptr" as a handle, and copy, move, delete and exists on disk files. Names
// from scripts stay inside the game folder (scriptPathAllowed): one that leaves it is logged and
// treated as a file that cannot be had.
#include "framework/save_file.h"

#include "framework/natives/natives.h"
#include "framework/natives/natives_file.h"
#include "framework/script_api/script_api.h"

#include "runtime/core/handles.h"
#include "runtime/files/vfs.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/native.h"
#include "vm/objects/value.h"

#include <string>

namespace {

// Null for a null object and for a "ptr" that finds no SaveFile, as after a close, which stores 0.
SaveFile* recordOf(Instance* self) {
    return self ? handles().get<SaveFile>(static_cast<Handle>(vm_get_int_field(self, "ptr"))) : nullptr;
}

// Shared by the natives that read. It takes the object from the call and gives its record only
// while the stream is open; on null those natives answer 0, 0.0 or a null string.
SaveFile* openRecord(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    SaveFile* file = recordOf(self);
    return file && file->isOpen() ? file : nullptr;
}

}  // namespace

NativeResult nativeFileOpen(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t mode = 0;
    call->parseParameters(&self, &mode);
    if (!self) return NativeResult(0);
    const char* path = JVM::stringText(vm_get_instance_field(self, "name", "LString;"));
    // The name is checked before the record is looked up or made, so a refused name leaves an
    // earlier record and "ptr" untouched.
    if (!scriptPathAllowed(path, "File.open")) return NativeResult(0);
    Handle handle = static_cast<Handle>(vm_get_int_field(self, "ptr"));
    SaveFile* file = handles().get<SaveFile>(handle);
    // A record the object already has is opened again under its old handle; a new one is made only
    // when there is none.
    if (!file) {
        file = new SaveFile;
        handle = handles().add(file, SaveFile::kHandleKind);
    }
    // A fatal mode error leaves the record with the object, as it found it.
    vm_set_int_field(self, "ptr", static_cast<std::int32_t>(handle));
    // A failed open also disposes of a record that was there before this call. The handle goes
    // first, then the object, and "ptr" is cleared so that later calls find no record.
    if (!file->open(path ? path : "", mode)) {
        handles().remove(handle);
        delete file;
        vm_set_int_field(self, "ptr", 0);
        return NativeResult(0);
    }
    return NativeResult(1);
}

NativeResult nativeFileClose(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    if (!self) return NativeResult();
    Handle handle = static_cast<Handle>(vm_get_int_field(self, "ptr"));
    // Closing twice, or closing a file that was not opened, skips this block and just stores 0 in
    // "ptr" again.
    if (SaveFile* file = handles().get<SaveFile>(handle)) {
        file->close();
        handles().remove(handle);
        delete file;
    }
    vm_set_int_field(self, "ptr", 0);
    return NativeResult();
}

// "(I)I" and "(F)I": the value's 32 bits either way.
NativeResult nativeFileWriteWord(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    SaveFile* file = recordOf(self);
    // The argument is taken as a raw Value because one handler serves both descriptors. A float
    // 1.0 is thus written as the word 0x3F800000, not as the integer 1.
    Value* v = call->argument(0);
    if (!file || !v) return NativeResult(0);
    return NativeResult(file->writeWord(static_cast<std::uint32_t>(v->asInt())));
}

NativeResult nativeFileWriteString(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t peer = 0;
    call->parseParameters(&self, &peer);
    SaveFile* file = recordOf(self);
    return NativeResult(file ? file->writeString(JVM::peerText(static_cast<Handle>(peer))) : 0);
}

NativeResult nativeFileWriteResource(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t peer = 0;
    call->parseParameters(&self, &peer);
    SaveFile* file = recordOf(self);
    if (!file) return NativeResult(0);
    ResourceRef* ref = handles().get<ResourceRef>(static_cast<Handle>(peer));
    // A null or unknown resource is still written, with id 0, rather than skipped.
    return NativeResult(file->writeResource(ref ? ref->id() : 0));
}

NativeResult nativeFileReadInt(CallInfo* call) {
    SaveFile* file = openRecord(call);
    return NativeResult(file ? file->readInt() : 0);
}

NativeResult nativeFileReadFloat(CallInfo* call) {
    SaveFile* file = openRecord(call);
    return NativeResult(file ? file->readFloat() : 0.0f);
}

NativeResult nativeFileReadString(CallInfo* call) {
    SaveFile* file = openRecord(call);
    std::string text;
    // Null tells the script that no string was read, which an empty string would not.
    if (!file || !file->readString(&text)) return NativeResult(static_cast<Instance*>(nullptr));
    return NativeResult(call->jvm->newString(text.c_str()));
}

NativeResult nativeFileReadResID(CallInfo* call) {
    SaveFile* file = openRecord(call);
    return NativeResult(file ? static_cast<std::int32_t>(file->readResID()) : 0);
}

namespace {

// The texts of the String arguments, in declaration order ("" for null); false when one of them
// leaves the game folder.
template <int N> bool texts(CallInfo* call, const char* (&out)[N], const char* use) {
    // The size N must be 1 or 2: the second branch below reads exactly two arguments, so a larger
    // N would need a branch of its own.
    std::int32_t peers[N] = {};
    if constexpr (N == 1)
        call->parseParameters(nullptr, &peers[0]);
    else
        call->parseParameters(nullptr, &peers[0], &peers[1]);
    // Every pointer is filled before the first path check, so null strings reach scriptPathAllowed
    // as "".
    for (int i = 0; i < N; ++i) {
        out[i] = JVM::peerText(static_cast<Handle>(peers[i]));
        if (!out[i]) out[i] = "";
    }
    // One refused path is enough to stop the operation, so copy and move need both their source
    // and their target inside the game folder.
    for (int i = 0; i < N; ++i)
        if (!scriptPathAllowed(out[i], use)) return false;
    return true;
}

}  // namespace

NativeResult nativeFileCopy(CallInfo* call) {
    const char* p[2];
    // A refusal answers -1 here and in move and delete, without touching the disk.
    if (!texts(call, p, "File.copy")) return NativeResult(-1);
    return NativeResult(Vfs::copy(p[0], p[1]));
}

NativeResult nativeFileMove(CallInfo* call) {
    const char* p[2];
    if (!texts(call, p, "File.move")) return NativeResult(-1);
    return NativeResult(Vfs::move(p[0], p[1]));
}

NativeResult nativeFileDelete(CallInfo* call) {
    const char* p[1];
    if (!texts(call, p, "File.delete")) return NativeResult(-1);
    return NativeResult(Vfs::remove(p[0]));
}

NativeResult nativeFileExists(CallInfo* call) {
    const char* p[1];
    // A refused name answers 0, the same as a file that does not exist, not the -1 of the other
    // operations.
    if (!texts(call, p, "File.exists")) return NativeResult(0);
    return NativeResult(Vfs::exists(p[0]));
}

void registerFileNatives(JVM& vm) {
    int count = 0;
    // With no entries for the class the count is 0 and the loop does not run, so the null table is
    // not read.
    const NativeBinding* file = engineNativesOf("LFile;", &count);
    for (int i = 0; i < count; ++i) vm.registerNative(file[i].classDescriptor, file[i].methodName, file[i].descriptor, file[i].handler);
}
