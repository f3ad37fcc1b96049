// The OpenGL device's programs between runs: a second start makes the state sets an earlier run
// met while the device is made, before its first draw, and draws with them as the first run did; a
// file that is damaged, of another layout or of another driver is ignored, costs only the compiles
// at the draws, and is written anew.
#include "platform/gpu/gpu_gl_fixture.h"
#include "platform/os/os.h"

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t total(const GpuProgramCounts& c) { return c.compiled + c.fromBinaries; }

std::uint32_t getU32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The file's own checksum (FNV-1a over everything before its last eight bytes), made again after a
// change so that only the field checks can catch it.
void sealed(Bytes& b) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i + 8 < b.size(); ++i) {
        h ^= b[i];
        h *= 1099511628211ull;
    }
    putU32(b, b.size() - 8, static_cast<std::uint32_t>(h));
    putU32(b, b.size() - 4, static_cast<std::uint32_t>(h >> 32));
}

// Where the fields of the layout lie: the three driver strings after "VGPC", the version and the
// key size, then the entry count, then the first entry (32 key words, its source hash, the binary's
// format and size).
std::size_t driverStringAt(const Bytes& b, int n) {
    std::size_t at = 12;
    for (int i = 0; i < n; ++i) at += 4 + getU32(b, at);
    return at;
}
std::size_t countAt(const Bytes& b) { return driverStringAt(b, 3); }
std::size_t firstEntryAt(const Bytes& b) { return countAt(b) + 4; }

class ProgramCache : public GlDeviceTest {
protected:
    GpuSystemOptions options;  // of every start after the fixture's own

    void reopen() { open(options); }

    std::string path() const { return osUserCacheFolder() + "/gl_programs.cache"; }

    Bytes read() const {
        std::ifstream in(path(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write(const Bytes& b) const {
        std::ofstream out(path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    // Three fixed-function state sets, three programs: the texture factor alone, the factor added
    // to the vertex colour, and the first again behind an alpha test.
    GpuImage drawStates() {
        clear(0xFF000000u);
        device->BeginScene();
        device->SetRenderState(kGpuRsTextureFactor, 0xFF4060A0u);
        device->SetTextureStageState(0, kGpuTssAlphaArg1, kGpuTaDiffuse);  // no stage reads a texture
        device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
        device->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaTFactor);
        drawQuad(4, 4, 28, 28, 0xFF102030u);
        device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopAdd);
        device->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaDiffuse);
        drawQuad(36, 4, 60, 28, 0xFF102030u);
        device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
        device->SetRenderState(kGpuRsAlphaTestEnable, 1);
        device->SetRenderState(kGpuRsAlphaFunc, kGpuCmpGreater);
        drawQuad(4, 36, 28, 60, 0xFF102030u);
        device->SetRenderState(kGpuRsAlphaTestEnable, 0);
        device->EndScene();
        return capture();
    }

    // A first run's picture and file.
    void firstRun(GpuImage* picture, Bytes* file) {
        *picture = drawStates();
        EXPECT_EQ(total(gpuProgramCounts(device)), 3u);
        close();
        *file = read();
        ASSERT_GT(file->size(), 8u) << "the first run keeps its programs";
    }
};

// With the driver's binaries where it offers them, and with the state sets alone compiled at the
// start, as a driver without binary formats has it.
class ProgramCacheStarts : public ProgramCache, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramCacheStarts, ASecondStartMakesTheKeptStateSetsBeforeItsFirstDraw) {
    options.programBinaries = GetParam();
    close();
    reopen();
    GpuImage first;
    Bytes file;
    EXPECT_EQ(gpuProgramCounts(device).atStart, 0u) << "nothing kept yet";
    firstRun(&first, &file);
    reopen();
    GpuProgramCounts start = gpuProgramCounts(device);
    EXPECT_EQ(start.atStart, 3u);
    EXPECT_EQ(total(start), 3u);
    if (!GetParam()) {
        EXPECT_EQ(start.compiled, 3u) << "compiled from the kept state sets";
    }
    GpuImage second = drawStates();
    EXPECT_EQ(total(gpuProgramCounts(device)), 3u) << "no draw made a program";
    EXPECT_EQ(gpuCompareImages("second_start", second, first, 0), "");
    close();
    EXPECT_EQ(read(), file) << "a run that made nothing new leaves the file alone";
    reopen();
}
INSTANTIATE_TEST_SUITE_P(Binaries, ProgramCacheStarts, ::testing::Bool());

TEST_F(ProgramCache, WithoutTheCacheNothingIsKeptOrRead) {
    GpuImage first;
    Bytes file;
    firstRun(&first, &file);
    options.programCache = false;
    reopen();
    EXPECT_EQ(gpuProgramCounts(device).atStart, 0u);
    drawStates();
    EXPECT_EQ(total(gpuProgramCounts(device)), 3u);
    close();
    unlink(path().c_str());
    reopen();
    drawStates();
    close();
    EXPECT_TRUE(read().empty());
    reopen();
}

// Each way a file can be wrong: it is ignored (the programs are made at their draws, which draw
// as before) and written anew, so that the start after finds the three again.
TEST_F(ProgramCache, ADamagedOrForeignFileIsIgnoredAndWrittenAnew) {
    GpuImage first;
    Bytes good;
    firstRun(&first, &good);
    struct Case {
        const char* name;
        Bytes (*damage)(Bytes);
        std::uint32_t kept;  // programs made at the start from what is left
    };
    const Case cases[] = {
        {"empty", [](Bytes) { return Bytes{}; }, 0},
        {"cut after the magic", [](Bytes b) { return Bytes(b.begin(), b.begin() + 4); }, 0},
        {"cut in the middle", [](Bytes b) { return Bytes(b.begin(), b.begin() + static_cast<long>(b.size() / 2)); }, 0},
        {"its last byte lost", [](Bytes b) { return Bytes(b.begin(), b.end() - 1); }, 0},
        {"one byte changed", [](Bytes b) { b[b.size() / 2] ^= 0x40; return b; }, 0},
        {"another magic", [](Bytes b) { b[0] = 'X'; sealed(b); return b; }, 0},
        {"another version", [](Bytes b) { putU32(b, 4, 2); sealed(b); return b; }, 0},
        {"keys of another size", [](Bytes b) { putU32(b, 8, 31); sealed(b); return b; }, 0},
        {"a driver string past the end", [](Bytes b) { putU32(b, 12, 0xFFFFFFF0u); sealed(b); return b; }, 0},
        {"another renderer", [](Bytes b) { b[driverStringAt(b, 1) + 4] ^= 1; sealed(b); return b; }, 0},
        {"more entries than kept", [](Bytes b) { putU32(b, countAt(b), 100000); sealed(b); return b; }, 0},
        {"more entries than written", [](Bytes b) { putU32(b, countAt(b), 4); sealed(b); return b; }, 0},
        {"a binary past the end",
         [](Bytes b) { putU32(b, firstEntryAt(b) + 32 * 4 + 8 + 4, 0x7FFFFFF0u); sealed(b); return b; }, 0},
        {"a source that changed", [](Bytes b) { b[firstEntryAt(b) + 32 * 4] ^= 1; sealed(b); return b; }, 2},
        // A binary the driver refuses: the program is compiled from source at the start instead.
        {"a binary changed",
         [](Bytes b) {
             std::size_t size = firstEntryAt(b) + 32 * 4 + 8 + 4;
             if (getU32(b, size) > 16) b[size + 4 + getU32(b, size) / 2] ^= 0x10;
             sealed(b);
             return b;
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.damage(good));
        reopen();
        EXPECT_EQ(gpuProgramCounts(device).atStart, c.kept);
        EXPECT_EQ(gpuCompareImages("damaged", drawStates(), first, 0), "");
        EXPECT_EQ(total(gpuProgramCounts(device)), 3u);
        close();
        reopen();
        EXPECT_EQ(gpuProgramCounts(device).atStart, 3u) << "written anew";
        close();
    }
    // A link in the file's place is not followed.
    std::string elsewhere = osUserCacheFolder() + "/elsewhere";
    {
        std::ofstream out(elsewhere, std::ios::binary);
        out.write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
    }
    unlink(path().c_str());
    ASSERT_EQ(symlink(elsewhere.c_str(), path().c_str()), 0);
    reopen();
    EXPECT_EQ(gpuProgramCounts(device).atStart, 0u);
    drawStates();
    close();
    reopen();
    EXPECT_EQ(gpuProgramCounts(device).atStart, 3u);
}

}  // namespace
