// Encodes MP3 files for test fixtures with FFmpeg's libavcodec (its "libmp3lame" encoder): the
// raw frames one after another, which is what an ".mp3" file is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encodes interleaved 16-bit samples; false with a reason in *error when the encoder is missing or
// refuses the format (rates 8000 to 48000 of the MPEG family, 1 or 2 channels).
bool mp3Encode(const std::vector<std::int16_t>& samples, int channels, int rate, int bitrate,
               std::vector<std::uint8_t>* out, std::string* error);
