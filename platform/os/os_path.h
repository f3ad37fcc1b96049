// Engine paths name files the way the game's data was made: '\' or '/' between components and
// names that match without regard to ASCII case ("System.RPK" is system.rpk). Linux folders are
// case-sensitive, so each component is matched against the folder's entries: the exact name
// first, then a case-insensitive match from a cached listing of the folder. A listing is read again
// when its folder's modification time moves, and the whole cache is dropped whenever the engine
// itself creates, renames or deletes something (osPathChanged).
#pragma once

#include <string>

enum OsPathResult {
    kOsPathFound = 0,          // out names the existing file or folder
    kOsPathMissing = 1,        // the folder exists, its last component does not
    kOsPathFolderMissing = 2,  // a folder on the way does not exist
};

// Resolves path ('\' or '/'; relative to the working folder unless it starts with '/') into out.
// For a missing name, out holds the resolved existing part followed by the rest as given, with
// '/' separators, so that it can be created.
OsPathResult osResolvePath(const char* path, std::string& out);

// Forgets the cached listings; called by every engine operation that changes a folder.
void osPathChanged();
