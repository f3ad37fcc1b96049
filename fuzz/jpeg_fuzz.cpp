// JPEG data through the engine's memory source: truncated or damaged data decodes or fails through
// the error manager, never reading past the block.
#include "fuzz/fuzz_support.h"
#include "runtime/media/jpeg.h"

#include <vector>

namespace {
// Decodes the whole image; the setjmp frame holds nothing with a destructor.
bool decode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& rows, JpegErrorManager& err) {
    jpeg_decompress_struct cinfo;
    cinfo.err = jpegStdError(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpegMemorySource(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width > 2048 || cinfo.image_height > 2048) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    jpeg_start_decompress(&cinfo);
    std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
    rows.resize(stride);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rows.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    std::vector<std::uint8_t> rows;
    JpegErrorManager err;
    if (!decode(data, size, rows, err)) {
        try {
            jpegReportError(err);
        } catch (const FuzzFatal&) {
        }
    }
    return 0;
}
