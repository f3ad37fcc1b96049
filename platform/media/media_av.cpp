/*
 * Opens the FFmpeg libraries at run time and fills g_mediaAv with their entry points. mediaAvLoad
 * does the work once: load opens the libraries one after another, then looks up each name, and the
 * first failure leaves its reason in g_error for mediaLibraryError. The folder has to be set
 * before the first load, since a later change has no effect. The macro keeps the header from
 * redirecting FFmpeg's names, which must stay plain member names here.
 */
#define MEDIA_AV_LOADER
#include "platform/media/media_av.h"

#include "platform/media/media.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

MediaAvApi g_mediaAv;

namespace {

std::string g_folder;
std::once_flag g_once;
bool g_loaded = false;
char g_error[512] = {};

#define MEDIA_AV_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)

void* openLibrary(const char* soname) {
    // The folder is joined as it stands, so it must bring its own trailing slash.
    std::string path = g_folder + soname;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        std::snprintf(g_error, sizeof g_error, "no media library (%s)", why ? why : soname);
    }
    return handle;
}

template <class F> bool find(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    if (!out) std::snprintf(g_error, sizeof g_error, "the media library has no %s", name);
    return out != nullptr;
}

bool load() {
    // Libraries are never closed: their threads and tables live as long as the program.
    void* util = openLibrary(MEDIA_AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR));
    void* codec = util ? openLibrary(MEDIA_AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR)) : nullptr;
    void* format = codec ? openLibrary(MEDIA_AV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)) : nullptr;
    void* resample = format ? openLibrary(MEDIA_AV_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR)) : nullptr;
    void* scale = resample ? openLibrary(MEDIA_AV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR)) : nullptr;
    if (!scale) return false;
    bool ok = true;
// The short circuit stops at the first missing name, so g_error keeps that one and the entries
// after it stay null.
#define MEDIA_AV_FROM_UTIL(name) ok = ok && find(util, #name, g_mediaAv.name);
#define MEDIA_AV_FROM_CODEC(name) ok = ok && find(codec, #name, g_mediaAv.name);
#define MEDIA_AV_FROM_FORMAT(name) ok = ok && find(format, #name, g_mediaAv.name);
#define MEDIA_AV_FROM_RESAMPLE(name) ok = ok && find(resample, #name, g_mediaAv.name);
#define MEDIA_AV_FROM_SCALE(name) ok = ok && find(scale, #name, g_mediaAv.name);
    MEDIA_AV_UTIL(MEDIA_AV_FROM_UTIL)
    MEDIA_AV_CODEC(MEDIA_AV_FROM_CODEC)
    MEDIA_AV_FORMAT(MEDIA_AV_FROM_FORMAT)
    MEDIA_AV_RESAMPLE(MEDIA_AV_FROM_RESAMPLE)
    MEDIA_AV_SCALE(MEDIA_AV_FROM_SCALE)
    if (!ok) return false;
    // Damaged files are reported through mediaGraphNote; the libraries' own chatter would go to stderr.
    g_mediaAv.av_log_set_level(AV_LOG_FATAL);
    return true;
}

}  // namespace

bool mediaAvLoad() {
    std::call_once(g_once, [] { g_loaded = load(); });
    return g_loaded;
}

void mediaSetLibraryFolder(const char* folder) { g_folder = folder ? folder : ""; }

// Asking for the error also triggers the load, so a null answer means the entry points are ready.
const char* mediaLibraryError() { return mediaAvLoad() ? nullptr : g_error; }
