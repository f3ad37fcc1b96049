// JPEG glue: libjpeg reads and writes through the engine's own memory managers, never a file.
//
// - jpegMemorySource hands libjpeg one block that holds the whole JPEG datum. Data that ends too
//   early is never read past: the source then supplies an end-of-image marker, as libjpeg's own
//   file source does, and logs libjpeg's "premature end" warning, so a truncated stream decodes to
//   its end with the missing rows left grey, and a stream cut inside its headers fails through the
//   error manager.
// - jpegMemoryDest compresses into the caller's buffer. It never writes past the capacity: what
//   does not fit is counted and dropped, and the size handed back is then the size the JPEG needs,
//   larger than the capacity, so the caller can tell and try again with a buffer that big.
// - Library errors go through the engine's error entry with code -1 (logged, shown, the program
//   ends). libjpeg's exit routine must not return into the library, so JpegErrorManager jumps back
//   to the caller's setjmp point; the caller destroys its libjpeg object and then reports:
//
//       JpegErrorManager err;
//       cinfo.err = jpegStdError(&err);
//       if (setjmp(err.jump)) { jpeg_destroy_decompress(&cinfo); jpegReportError(err); return -1; }
//       jpeg_create_decompress(&cinfo);  ...
//
//   The frames between the setjmp and the library call must hold nothing with a destructor.
//   Warnings and trace messages of libjpeg go to "diag.log".
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

// The image record that saveJpeg compresses. The pixel rows start dataOffset bytes from the start
// of the record, top to bottom, without padding; colour bytes are red, green, blue.
struct JpegImage {
    std::uint32_t flags;      // bits 0-1 the pixel format, bit 2 one more byte per pixel
    std::uint32_t totalSize;  // not read here
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t dataOffset;
};

inline constexpr std::uint32_t kJpegFormatMask = 3;
inline constexpr std::uint32_t kJpegRgb = 1;        // three colour bytes per pixel
inline constexpr std::uint32_t kJpegGrey = 2;       // one grey byte per pixel
inline constexpr std::uint32_t kJpegExtraByte = 4;  // 4-byte colour or 2-byte grey pixels; the extra byte is skipped

// The code libjpeg's errors are reported with.
inline constexpr int kJpegErrorCode = -1;

struct JpegErrorManager {
    jpeg_error_mgr pub;  // first: libjpeg sees only this part
    std::jmp_buf jump;   // where an error returns to
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's standard error manager with the engine's exit and message routines.
jpeg_error_mgr* jpegStdError(JpegErrorManager* manager);
// Passes the formatted library message to the error entry with kJpegErrorCode. Call it after the
// libjpeg object is destroyed: in the game it does not return.
void jpegReportError(const JpegErrorManager& manager);

// Installs the memory source over size bytes at data, which must stay valid while decompressing.
void jpegMemorySource(j_decompress_ptr decompressor, const void* data, std::size_t size);
// Installs the memory destination with *sizeInOut as the capacity of buffer; when compression
// finishes *sizeInOut becomes the bytes written, or the bytes needed when they did not all fit.
void jpegMemoryDest(j_compress_ptr compressor, void* buffer, int* sizeInOut);

// Compresses image into buffer (*sizeInOut bytes of room) at quality (1 to 100, baseline tables).
// 0 with *sizeInOut the JPEG's length; -2 for a pixel format other than kJpegRgb or kJpegGrey
// (nothing is written); -3 when the JPEG does not fit (*sizeInOut is then the room it needs,
// nothing is written past the buffer); -1 for a null argument, and after a library error when the
// error entry returns.
int saveJpeg(void* buffer, int* sizeInOut, const JpegImage* image, int quality);

// Room for the output of saveJpeg that is enough for any image of that size and format; -2 for a
// pixel format other than kJpegRgb or kJpegGrey; -1 when it would not fit an int.
int saveJpegBound(const JpegImage* image);
