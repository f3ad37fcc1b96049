// The six game cursors, drawn here: 16 x 16 pictures doubled to 32 x 32, black with a white rim.
// 'X' is black, '.' white, ' ' clear; clear pixels next to black ones become the white rim.
#include "render/device/main_window.h"

#include <cstring>

namespace {
// Turns character pictures into 32-bit cursor images and hands them out by id. The first call of
// gameCursorImage builds all the images: each picture is doubled in size, then given a white rim
// round its black parts. Later calls only search the table, whose position also selects the pixel
// block.
struct CursorArt {
    // The number gameCursorImage searches for; the order of the table does not matter.
    int id;
    int hotX, hotY;  // in the 32 x 32 image
    // The constructor reads exactly 16 characters from each of 16 rows, so a missing or shorter
    // row would be read out of bounds.
    const char* rows[16];
};

// The count of six is repeated in the pixel array and in both loops over the cursors, so a new
// cursor means changing all of them.
const CursorArt kArt[6] = {
    {116, 0, 0,
     {"X               ", "XX              ", "X.X             ", "X..X            ", "X...X           ",
      "X....X          ", "X.....X         ", "X......X        ", "X.......X       ", "X........X      ",
      "X.....XXXXX     ", "X..X..X         ", "X.X X..X        ", "XX  X..X        ", "X    X..X       ",
      "     XXXX       "}},
    {117, 15, 15,
     {"       X        ", "       X        ", "       X        ", "       X        ", "       X        ",
      "                ", "                ", "XXXXX  X  XXXXX ", "                ", "                ",
      "       X        ", "       X        ", "       X        ", "       X        ", "       X        ",
      "                "}},
    {118, 15, 15,
     {"       X        ", "      XXX       ", "     X X X      ", "       X        ", "       X        ",
      "  X    X    X   ", " X     X     X  ", "XXXXXXXXXXXXXXX ", " X     X     X  ", "  X    X    X   ",
      "       X        ", "       X        ", "     X X X      ", "      XXX       ", "       X        ",
      "                "}},
    {119, 12, 14,
     {"XXXXXXXXXXXXX   ", " X.........X    ", " X.........X    ", "  X.......X     ", "   X.....X      ",
      "    X...X       ", "     X.X        ", "      X         ", "     X.X        ", "    X...X       ",
      "   X..X..X      ", "  X..XXX..X     ", " X..XXXXX..X    ", " X.XXXXXXX.X    ", "XXXXXXXXXXXXX   ",
      "                "}},
    {120, 7, 15,
     {"XXX XXX         ", "   X            ", "   X            ", "   X            ", "   X            ",
      "   X            ", "   X            ", "   X            ", "   X            ", "   X            ",
      "   X            ", "   X            ", "   X            ", "   X            ", "XXX XXX         ",
      "                "}},
    {121, 15, 15,
     {"    XXXXXXX     ", "  XX.......XX   ", " X.........XX   ", " X........X.X   ", "X........X...X  ",
      "X.......X....X  ", "X......X.....X  ", "X.....X......X  ", "X....X.......X  ", "X...X........X  ",
      "X..X.........X  ", " XX.........X   ", " XX.........X   ", "  XX.......XX   ", "    XXXXXXX     ",
      "                "}},
};

// The top byte is alpha: opaque for black and white, zero for clear.
constexpr std::uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kClear = 0;

struct Images {
    // Row by row, 32 pixels to a row, with the first text row on top.
    std::uint32_t pixels[6][32 * 32];
    Images() {
        for (int c = 0; c < 6; ++c) {
            std::uint32_t small[16][16];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    char ch = kArt[c].rows[y][x];
                    small[y][x] = ch == 'X' ? kBlack : ch == '.' ? kWhite : kClear;
                }
            std::uint32_t* out = pixels[c];
            // Each character becomes a 2 x 2 block: column 3, row 4 fills x 6 to 7 and y 8 to 9.
            // That is why a hot spot on the centre cell 7 is given as 15.
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) out[y * 32 + x] = small[y / 2][x / 2];
            // The rim: clear pixels that touch a black one.
            std::uint32_t copy[32 * 32];
            // Tests read this copy while the rim goes to out. Only black spreads, so the rim is
            // one pixel wide and white areas do not grow.
            std::memcpy(copy, out, sizeof copy);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    if (copy[y * 32 + x] != kClear) continue;
                    // All eight neighbours count, diagonals too. The single centre cell of cursor
                    // 117, pixels 14 to 15 each way, gets a ring at 13 and 16.
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            int nx = x + dx, ny = y + dy;
                            // The range checks come before the lookup, so pixels at the edge never
                            // read outside the image. Black on the edge itself has no rim on the
                            // outer side.
                            if (nx >= 0 && ny >= 0 && nx < 32 && ny < 32 && copy[ny * 32 + nx] == kBlack)
                                out[y * 32 + x] = kWhite;
                        }
                }
        }
    }
};
}  // namespace

const std::uint32_t* gameCursorImage(int id, int* hotX, int* hotY) {
    // Built once, on the first call, and kept until the program ends. The returned pointer refers
    // to this shared storage, so the caller must not free it.
    static const Images images;
    for (int c = 0; c < 6; ++c)
        if (kArt[c].id == id) {
            *hotX = kArt[c].hotX;
            *hotY = kArt[c].hotY;
            return images.pixels[c];
        }
    // For an unknown id the hot spot outputs are left unwritten, so test the pointer before using
    // them.
    return nullptr;
}
