/*
 * Compresses an image record to JPEG in a caller's buffer, and supplies libjpeg with source,
 * destination and error managers that work on memory. saveJpeg fills a CompressJob, runCompress
 * sets the jump point, and compressRows drives the library, which calls back into the destination
 * functions here. termDestination writes the final size through the caller's pointer, and saveJpeg
 * compares it with the capacity. A library error jumps from errorExit back to runCompress, so the
 * error manager and jump point must be ready before the first library call.
 */
#include "runtime/media/jpeg.h"

#include "runtime/core/error.h"

#include <jerror.h>

#include <climits>
#include <cstring>

namespace {

// --- Errors and messages ---------------------------------------------------------------------------

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    // pub is the first member of the standard-layout JpegErrorManager.
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    // The text is formatted before the jump because that needs the live libjpeg object, which
    // runCompress destroys on arrival; the copy in the manager outlives it.
    std::longjmp(manager->jump, 1);
}

void outputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    diagPrintf("JPEG: %s", text);
}

// --- Memory source ---------------------------------------------------------------------------------

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}

void termSource(j_decompress_ptr) {}

// The block is all there is: at its end the stream is closed with an end-of-image marker.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
    // TRUE says that bytes are available; FALSE would make libjpeg suspend and wait for more
    // input.
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long n) {
    if (n <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    // A skip may run past the block. With 4 bytes left and n = 6, the loop takes 4, refills with
    // the 2-byte marker and steps over it, so the next read refills again.
    while (static_cast<unsigned long>(n) > src->bytes_in_buffer) {
        n -= static_cast<long>(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= static_cast<std::size_t>(n);
}

// --- Memory destination ----------------------------------------------------------------------------

struct MemoryDest {
    jpeg_destination_mgr pub;  // first: libjpeg sees only this part
    JOCTET* buffer;
    std::size_t capacity;
    int* sizeOut;
    bool spilling;          // the buffer is full; output goes to spill and is counted
    std::size_t discarded;  // bytes dropped before the current spill round
    JOCTET spill[4096];
};

void startSpill(MemoryDest* dest) {
    dest->spilling = true;
    dest->pub.next_output_byte = dest->spill;
    dest->pub.free_in_buffer = sizeof dest->spill;
}

void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDest*>(cinfo->dest);
    dest->spilling = false;
    dest->discarded = 0;
    if (!dest->buffer || dest->capacity == 0) {
        startSpill(dest);
        return;
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDest*>(cinfo->dest);
    // If output is not spilling yet, the full area is the caller's buffer, which termDestination
    // counts as capacity; only full spill rounds are added here.
    if (dest->spilling) dest->discarded += sizeof dest->spill;
    startSpill(dest);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDest*>(cinfo->dest);
    std::size_t size = dest->capacity - dest->pub.free_in_buffer;
    // With a capacity of 10000, one dropped round and 3096 bytes free in spill, the size is 10000
    // + 4096 + 1000 = 15096. A switch to spill with nothing written there gives the capacity
    // itself, which still counts as a fit.
    if (dest->spilling)
        size = dest->capacity + dest->discarded + (sizeof dest->spill - dest->pub.free_in_buffer);
    *dest->sizeOut = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// Values 0 and 3 of the format bits give -1. The extra-byte bit is masked off, so flags 5 is
// kJpegRgb.
int pixelFormat(const JpegImage* image) {
    std::uint32_t format = image->flags & kJpegFormatMask;
    return format == kJpegRgb || format == kJpegGrey ? static_cast<int>(format) : -1;
}

// One compression. Everything that lives across the setjmp of runCompress is in here, in memory,
// so that nothing is left in a register that the jump would clobber.
struct CompressJob {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    void* buffer;
    int* sizeInOut;
    const JpegImage* image;
    int quality;
    int components;
    std::size_t stride;  // bytes per stored pixel
};

void compressRows(CompressJob& job) {
    jpeg_compress_struct& cinfo = job.cinfo;
    const JpegImage* image = job.image;
    const auto* pixels = reinterpret_cast<const JSAMPLE*>(image) + image->dataOffset;
    const std::size_t components = static_cast<std::size_t>(job.components);

    // The order matters: creating the object clears the struct but keeps err, and sets up the
    // memory manager that jpegMemoryDest allocates from.
    jpeg_create_compress(&cinfo);
    jpegMemoryDest(&cinfo, job.buffer, job.sizeInOut);
    cinfo.image_width = image->width;
    cinfo.image_height = image->height;
    cinfo.input_components = job.components;
    // Set before jpeg_set_defaults, which chooses the file's colour space from it.
    cinfo.in_color_space = job.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    // Stays null when the stored pixels have no extra byte, and rows then go to the library
    // uncopied. The pool goes with the libjpeg object, so an error jump does not leak the row.
    JSAMPARRAY packed = nullptr;  // rows without the extra byte, from libjpeg's image pool
    if (job.stride != components)
        packed = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                            static_cast<JDIMENSION>(image->width * components), 1);
    while (cinfo.next_scanline < cinfo.image_height) {
        const JSAMPLE* src = pixels + static_cast<std::size_t>(cinfo.next_scanline) * image->width * job.stride;
        JSAMPROW row = const_cast<JSAMPROW>(src);  // libjpeg only reads the rows it is handed
        if (packed) {
            row = packed[0];
            // With stride 4 and 3 components, pixel 1 is copied from bytes 4 to 6 of the source to
            // bytes 3 to 5 of the row.
            for (std::size_t x = 0; x < image->width; ++x)
                std::memcpy(row + x * components, src + x * job.stride, components);
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
}

// 0, or -1 after a library error (the libjpeg object is destroyed by then).
int runCompress(CompressJob& job) {
    job.cinfo.err = jpegStdError(&job.err);
    // The frame that called setjmp must still be active when errorExit jumps, so the library work
    // runs in a call made from here. setjmp gives 0 at first and 1 after an error.
    if (setjmp(job.err.jump)) {
        jpeg_destroy_compress(&job.cinfo);
        return -1;
    }
    compressRows(job);
    return 0;
}

}  // namespace


jpeg_error_mgr* jpegStdError(JpegErrorManager* manager) {
    jpeg_std_error(&manager->pub);
    manager->pub.error_exit = errorExit;
    manager->pub.output_message = outputMessage;
    manager->message[0] = '\0';
    return &manager->pub;
}

void jpegReportError(const JpegErrorManager& manager) { reportError(kJpegErrorCode, manager.message); }

void jpegMemorySource(j_decompress_ptr decompressor, const void* data, std::size_t size) {
    jpeg_source_mgr* src = decompressor->src;
    // A manager of this kind is reused for the next datum; otherwise one comes from the permanent
    // pool, which lasts until the libjpeg object is destroyed.
    if (!src || src->init_source != initSource) {
        src = static_cast<jpeg_source_mgr*>((*decompressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
        decompressor->src = src;
    }
    src->init_source = initSource;
    src->fill_input_buffer = fillInputBuffer;
    src->skip_input_data = skipInputData;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = termSource;
    src->next_input_byte = static_cast<const JOCTET*>(data);
    src->bytes_in_buffer = data ? size : 0;
}

void jpegMemoryDest(j_compress_ptr compressor, void* buffer, int* sizeInOut) {
    auto* dest = reinterpret_cast<MemoryDest*>(compressor->dest);
    // Another kind of manager is not reused, since its block need not have room for the fields
    // after pub.
    if (!dest || dest->pub.init_destination != initDestination) {
        dest = static_cast<MemoryDest*>((*compressor->mem->alloc_small)(reinterpret_cast<j_common_ptr>(compressor),
                                                                        JPOOL_PERMANENT, sizeof(MemoryDest)));
        compressor->dest = &dest->pub;
    }
    dest->pub.init_destination = initDestination;
    dest->pub.empty_output_buffer = emptyOutputBuffer;
    dest->pub.term_destination = termDestination;
    dest->buffer = static_cast<JOCTET*>(buffer);
    // A negative value would become a huge size_t, so it counts as 0. It is copied because
    // termDestination later writes its result to the same int.
    dest->capacity = *sizeInOut > 0 ? static_cast<std::size_t>(*sizeInOut) : 0;
    dest->sizeOut = sizeInOut;
    dest->spilling = false;
    dest->discarded = 0;
}

int saveJpeg(void* buffer, int* sizeInOut, const JpegImage* image, int quality) {
    if (!image) return -1;
    const int format = pixelFormat(image);
    if (format < 0) return -2;
    if (!buffer || !sizeInOut) return -1;
    CompressJob job;
    job.buffer = buffer;
    job.sizeInOut = sizeInOut;
    job.image = image;
    job.quality = quality;
    job.components = format == static_cast<int>(kJpegRgb) ? 3 : 1;
    job.stride = static_cast<std::size_t>(job.components) + ((image->flags & kJpegExtraByte) ? 1 : 0);
    // Saved because a finished compression overwrites *sizeInOut; a result of 15096 against a
    // capacity of 10000 gives -3.
    const int capacity = *sizeInOut;
    if (runCompress(job) != 0) {
        jpegReportError(job.err);
        return -1;
    }
    return *sizeInOut > capacity ? -3 : 0;
}

int saveJpegBound(const JpegImage* image) {
    if (!image) return -1;
    const int format = pixelFormat(image);
    if (format < 0) return -2;
    // Per pixel of the padded MCU grid: 2 bytes of luma worst case, one more for the two
    // subsampled chroma planes of a colour image; then the headers and the tables.
    const std::uint64_t mcu = format == static_cast<int>(kJpegRgb) ? 16 : 8;
    // Rounds up to whole blocks: a colour image of 100 x 50 counts as 112 x 64, which gives a
    // bound of 7168 * 3 + 2048 = 23552.
    const std::uint64_t w = (image->width + mcu - 1) / mcu * mcu;
    const std::uint64_t h = (image->height + mcu - 1) / mcu * mcu;
    const std::uint64_t bound = w * h * (format == static_cast<int>(kJpegRgb) ? 3 : 2) + 2048;
    return bound > static_cast<std::uint64_t>(INT_MAX) ? -1 : static_cast<int>(bound);
}
