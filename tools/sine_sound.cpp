// Writes a test tone as a ".wav" or ".mp3" file: sine_sound <file> [seconds] [hz] [rate] [channels]
#include "tools/mp3_writer.h"
#include "tools/wav_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sine_sound <file.wav|file.mp3> [seconds] [hz] [rate] [channels]\n");
        return 2;
    }
    // Missing arguments fall back to two seconds of 441 Hz at rate 22050 in one channel, and atof
    // and atoi turn text that is no number into 0.
    std::string path = argv[1];
    double seconds = argc > 2 ? std::atof(argv[2]) : 2.0, hz = argc > 3 ? std::atof(argv[3]) : 441.0;
    WavSpec shape;
    shape.rate = argc > 4 ? std::atoi(argv[4]) : 22050;
    shape.channels = argc > 5 ? std::atoi(argv[5]) : 1;
    // The product is cut to a whole number, so the defaults ask for 2.0 * 22050 = 44100.
    std::vector<std::int16_t> samples = sineSamples(shape, static_cast<int>(seconds * shape.rate), hz, 12000.0);
    std::vector<std::uint8_t> bytes;
    // The size test comes first so that the pointer stays inside the name; the ending matches in
    // either case, and other names become WAV.
    bool mp3 = path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".mp3") == 0;
    if (mp3) {
        std::string error;
        if (!mp3Encode(samples, shape.channels, shape.rate, 64000, &bytes, &error)) {
            std::fprintf(stderr, "sine_sound: %s\n", error.c_str());
            return 1;
        }
    } else {
        bytes = wavImage(shape, samples);
    }
    if (!writeFileBytes(path, bytes)) {
        std::perror(path.c_str());
        return 1;
    }
    return 0;
}
