// The OpenGL device's programs between runs: the cache file "gl_programs.cache" in the per-user
// cache folder (platform/os). A device made reads it and makes the programs of the state sets it
// lists before the first frame, so that a light or fog combination met in an earlier run does not
// stall the frame that meets it again; the device keeps the state sets of its own programs there
// when it goes. Where the driver offers binary formats a program's binary goes with its state set
// and is tried first; a driver that offers none (llvmpipe) compiles the kept state sets at the
// start instead.
//
// The file is outside input. It is read whole and checked field by field, with a checksum over
// everything before it; a file that is damaged, of another layout or from another driver (its
// vendor, renderer and version strings) is ignored as a whole and written anew when the device
// goes. An entry whose generated source no longer matches (the layer changed) is dropped. Nothing
// in it fails a start: at worst the programs are made at their first draw, as without a cache.
//
// Layout, little-endian: "VGPC", version 1, words per key (32), the three driver strings (each a
// length and its bytes, at most 512), the entry count (at most 256); each entry: the key's words,
// the 64-bit hash of the source made for it, the binary's format (0: none), its size and bytes;
// then the 64-bit FNV-1a of every byte before it. Only fixed-function state sets are kept: the
// engine's own shaders are known by names that last one run. The entries kept are the programs
// looked up last.
#include "platform/gpu/gl/gl_local.h"

#include "platform/os/os.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr char kMagic[4] = {'V', 'G', 'P', 'C'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kMaxEntries = 256;
constexpr std::uint32_t kMaxString = 512;
constexpr std::uint32_t kMaxBinary = 16u << 20;
constexpr std::size_t kMaxFile = 64u << 20;
constexpr const char* kFileName = "gl_programs.cache";

std::uint64_t fnv64(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Reads fields in order; any read past the end fails this read and every later one.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool bytes(std::size_t count, const std::uint8_t** out) {
        if (!ok_ || count > n_ - at_) return ok_ = false;
        *out = p_ + at_;
        at_ += count;
        return true;
    }
    bool u32(std::uint32_t* v) {
        const std::uint8_t* b;
        if (!bytes(4, &b)) return false;
        *v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
             static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        return true;
    }
    bool u64(std::uint64_t* v) {
        std::uint32_t lo, hi;
        if (!u32(&lo) || !u32(&hi)) return false;
        *v = static_cast<std::uint64_t>(hi) << 32 | lo;
        return true;
    }
    bool string(std::string* s) {
        std::uint32_t length;
        const std::uint8_t* b;
        if (!u32(&length) || length > kMaxString || !bytes(length, &b)) return ok_ = false;
        s->assign(reinterpret_cast<const char*>(b), length);
        return true;
    }
    bool atEnd() const { return ok_ && at_ == n_; }

private:
    const std::uint8_t* p_;
    std::size_t n_, at_ = 0;
    bool ok_ = true;
};

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    putU32(out, static_cast<std::uint32_t>(v));
    putU32(out, static_cast<std::uint32_t>(v >> 32));
}
void putString(std::vector<std::uint8_t>& out, const std::string& s) {
    putU32(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// The driver's vendor, renderer and version, each cut to what the file holds.
std::vector<std::string> driverStrings() {
    std::vector<std::string> out;
    for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        std::string text = s ? s : "";
        if (text.size() > kMaxString) text.resize(kMaxString);
        out.push_back(text);
    }
    return out;
}

std::string cachePath() {
    std::string folder = osUserCacheFolder();
    return folder.empty() ? folder : folder + "/" + kFileName;
}

// The file's bytes: a regular file of at most kMaxFile bytes, not through a link; empty otherwise.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::vector<std::uint8_t> data;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return data;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= kMaxFile) {
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < data.size()) {
            ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        data.resize(got == data.size() ? got : 0);
    }
    ::close(fd);
    return data;
}

// Written beside the file and moved over it, so that a reader never meets half a file.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bool whole = ::close(fd) == 0 && done == data.size();
    if (!whole || std::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

struct Entry {
    GlKey key;
    GLenum format;
    const std::uint8_t* binary;
    std::uint32_t size;
};

// The entries of a whole, sound file of this driver; false for any other file. dropped counts the
// entries left out.
bool parse(const std::vector<std::uint8_t>& data, const std::vector<std::string>& driver, std::vector<Entry>* out,
           std::uint32_t* dropped) {
    if (data.size() < 8) return false;
    std::size_t body = data.size() - 8;
    Reader tail(data.data() + body, 8);
    std::uint64_t checksum = 0;
    if (!tail.u64(&checksum) || checksum != fnv64(data.data(), body)) return false;
    Reader r(data.data(), body);
    const std::uint8_t* magic;
    std::uint32_t version, words, count;
    if (!r.bytes(4, &magic) || std::memcmp(magic, kMagic, 4) != 0 || !r.u32(&version) || version != kVersion ||
        !r.u32(&words) || words != kGlKeyWords)
        return false;
    for (const std::string& expected : driver) {
        std::string s;
        if (!r.string(&s) || s != expected) return false;
    }
    if (!r.u32(&count) || count > kMaxEntries) return false;
    for (std::uint32_t e = 0; e < count; ++e) {
        Entry entry{};
        for (std::uint32_t& w : entry.key.w)
            if (!r.u32(&w)) return false;
        std::uint64_t hash;
        std::uint32_t format, size;
        if (!r.u64(&hash) || !r.u32(&format) || !r.u32(&size) || size > kMaxBinary || (format == 0 && size != 0) ||
            !r.bytes(size, &entry.binary))
            return false;
        entry.format = format;
        entry.size = size;
        // A state set of another kind, or whose source the layer now makes otherwise, is dropped.
        if (glFixedKey(entry.key) && hash == glFixedSourceHash(entry.key))
            out->push_back(entry);
        else
            ++*dropped;
    }
    return r.atEnd();
}
}  // namespace

void GlDevice::loadPrograms() {
    GLint formats = 0;
    if (epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_get_program_binary"))
        glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    programBinaries = formats > 0 && binariesAllowed_;
    if (!programCache_) return;
    std::string path = cachePath();
    if (path.empty()) return;
    std::vector<std::uint8_t> data = readFile(path);
    std::vector<Entry> entries;
    std::uint32_t dropped = 0;
    if (!parse(data, driverStrings(), &entries, &dropped)) return;  // written anew when the device goes
    bool sound = dropped == 0;
    for (const Entry& e : entries) {
        if (programs.count(e.key)) {
            sound = false;
            continue;
        }
        GlProgramBinary binary{e.format, e.binary, e.size};
        std::uint32_t binaries = programsFromBinaries;
        GlProgram* p = glMakeProgram(*this, e.key, e.format && programBinaries ? &binary : nullptr);
        // A program that no longer links, a binary the driver refused or one it could now give are
        // written anew.
        sound = sound && !p->failed && (!programBinaries || programsFromBinaries > binaries);
        ++programsAtStart;
    }
    cacheCurrent_ = sound;
}

void GlDevice::savePrograms() {
    if (!programCache_) return;
    // Nothing new since a sound file was read: it holds this run's programs already.
    if (cacheCurrent_ && programsMade + programsFromBinaries == programsAtStart) return;
    std::string path = cachePath();
    if (path.empty()) return;
    std::vector<std::pair<const GlKey*, const GlProgram*>> kept;
    for (const auto& [key, p] : programs)
        if (!p.failed && p.program && glFixedKey(key)) kept.emplace_back(&key, &p);
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second->lastUsed > b.second->lastUsed; });
    if (kept.size() > kMaxEntries) kept.resize(kMaxEntries);
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    putU32(out, kVersion);
    putU32(out, kGlKeyWords);
    for (const std::string& s : driverStrings()) putString(out, s);
    putU32(out, static_cast<std::uint32_t>(kept.size()));
    std::vector<std::uint8_t> binary;
    for (const auto& [key, p] : kept) {
        for (std::uint32_t w : key->w) putU32(out, w);
        putU64(out, glFixedSourceHash(*key));
        GLint size = 0;
        GLenum format = 0;
        if (programBinaries) glGetProgramiv(p->program, GL_PROGRAM_BINARY_LENGTH, &size);
        binary.clear();
        if (size > 0 && static_cast<std::uint32_t>(size) <= kMaxBinary) {
            binary.resize(static_cast<std::size_t>(size));
            GLsizei written = 0;
            glGetProgramBinary(p->program, size, &written, &format, binary.data());
            binary.resize(written > 0 && format != 0 ? static_cast<std::size_t>(written) : 0);
        }
        putU32(out, binary.empty() ? 0u : format);
        putU32(out, static_cast<std::uint32_t>(binary.size()));
        out.insert(out.end(), binary.begin(), binary.end());
    }
    putU64(out, fnv64(out.data(), out.size()));
    writeFile(path, out);
}
