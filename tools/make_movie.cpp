// make_movie: writes a small test movie.
//   make_movie out.avi [width height frames fps [audioRate [audioChannels]]]
#include "tools/movie_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.avi [width height frames fps [audioRate [audioChannels]]]\n", argv[0]);
        return 2;
    }
    TestMovie movie;
    int* fields[] = {&movie.width, &movie.height, &movie.frames, &movie.fps, &movie.audioRate, &movie.audioChannels};
    // Arguments map by position, so argv[2] fills width and argv[7] audioChannels. A field with no
    // argument keeps its TestMovie default, anything past the sixth value is ignored, and atoi
    // turns text that is not a number into 0.
    for (int i = 2; i < argc && i - 2 < 6; ++i) *fields[i - 2] = std::atoi(argv[i]);
    std::string error;
    if (!writeTestMovie(argv[1], movie, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
