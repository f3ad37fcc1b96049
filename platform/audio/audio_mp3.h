// MP3 decoding for the music stream, over libmpg123. The decoder reads a block of memory that the
// caller keeps alive while the decoder lives, and gives 16-bit signed PCM at the stream's own rate
// and channel count, which it reports after the first frame.
#pragma once

struct AudioMp3;

enum : int {
    kAudioMp3Ok = 0,
    kAudioMp3End = 1,        // no more data: rewind to play again
    kAudioMp3Error = -1,     // the decoder could not start or the data is not MPEG audio
    kAudioMp3NoMemory = -2,
};

// Starts a decoder over data[0, size). On success *frequency and *channels (1 or 2) give the PCM
// format of every later read.
int audioMp3Open(const void* data, int size, AudioMp3** out, int* frequency, int* channels);
// Decodes up to bytes bytes (a whole number of frames is not needed) into out; *got gets the count.
// kAudioMp3Ok while data remains, kAudioMp3End once it has run out (*got may still be above 0),
// kAudioMp3Error when the decoder fails.
int audioMp3Read(AudioMp3* mp3, void* out, int bytes, int* got);
// Starts again at the beginning of the data.
int audioMp3Rewind(AudioMp3* mp3);
void audioMp3Close(AudioMp3* mp3);
