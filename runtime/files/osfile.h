// The OS file layer: the only code that touches the operating system's files. It keeps a table
// of 64 open OS files and a table of 64 folder searches, and lays a per-user overlay folder over
// the working folder.
//
// Paths are engine paths, relative to the working folder, with '\' (or '/') between components,
// and match names on disk without regard to ASCII case (platform/os/os_path.h).
//
// Overlay: "$XDG_CACHE_HOME/Brakmoor" (by default ~/.cache/Brakmoor), created 0700 and used only
// while it belongs to this user and nobody else can write it, since reads look there first. Reads
// try the overlay copy of a path, then the path itself; writes go to the path itself and fall back
// to the overlay when that fails (an installation folder without write access); missing folders
// are made on the way. When a write to the path itself succeeds, an overlay copy of it is removed,
// so that an older copy can never shadow what was just written.
//
// Errors go to the error entry with code 10000 (log only) and never stop the program.
//
// Packed file times: (DOS date << 15) | ((DOS time >> 1) & 0x7FFF), of the last-write time in UTC;
// 0 means none. They have 4-second resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kOsFileSlots = 64;
inline constexpr int kOsSearchSlots = 64;

void initTempFolder();
void closeTempFolder();
// The overlay root with a trailing '/', or "" when there is none.
const char* tempFolderRoot();

int osFileExists(const char* path);
int osFileSize(const char* path);
int osFileTime(const char* path);
int osSetFileTime(const char* path, int packed);
int osReadFile(const char* path, void* buffer, int bufferSize);
int osSaveFile(const char* path, const void* data, int length);
int osMakePath(const char* path);
int osCopyFile(const char* from, const char* to);
int osMoveFile(const char* from, const char* to);
int osDeleteFile(const char* path);

// Appends to a log without taking a slot of the table, so that an error about a full table can
// still be logged; the path itself, else its overlay copy. Reports nothing; 0 or -1.
int osAppendLog(const char* path, const char* data, int length);

// Whether path stays inside the working folder: not absolute, no drive, no ".." above its top
// ('\' or '/' between parts), and, links followed as opening it would follow them, inside the
// working folder and its overlay copy inside the overlay; for a name not there yet, the deepest
// part of it that is (the missing folders are those a write makes). A link on the way that leads
// nowhere does not stay inside, nor does a null path.
bool osPathStaysInside(const char* path);

int osOpenRead(const char* path);
int osOpenWrite(const char* path);
int osClose(int slot);
int osFileLength(int slot);
int osTell(int slot);
int osSeek(int slot, int position);
int osRead(int slot, void* buffer, int n);
int osWrite(int slot, const void* data, int n);

int osFindFirst(const char* pattern, char* nameOut, std::size_t nameSize, int* isDirOut);
int osFindNext(int slot, char* nameOut, std::size_t nameSize, int* isDirOut);
int osFindClose(int slot);

// Packing of times, exposed for the archive's callers and for tests.
int packFileTime(std::int64_t unixSeconds);
std::int64_t unpackFileTime(int packed);
