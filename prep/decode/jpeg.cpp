// jpeg.cpp - JPEG through libjpeg-turbo's libjpeg API. A baseline picture is read a few rows at
// a time (the rows of one block row, rec_outbuf_height); a progressive one is held by libjpeg
// whole, as coefficients (2 bytes a sample of each component), until its last scan, and then
// given a few rows at a time the same way.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h> // after jpeglib.h, which it needs

#include "format.hpp"

namespace {

// libjpeg reports a failure by a call that must not return: back to decode_jpeg's setjmp.
struct JpegErrors {
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it is one to the whole
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

// A warning (a file that ends early, data that does not decode) is taken as the failure it is.
void jpeg_message(j_common_ptr info, int level) {
    if (level < 0) jpeg_failed(info);
}

} // namespace

// Nothing here between setjmp and a longjmp owns memory but libjpeg's own object, which the failure
// path destroys.
bool decode_jpeg(const std::uint8_t *bytes, std::size_t size, Rows &rows, std::string &why) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_failed;
    errors.manager.emit_message = jpeg_message;
    volatile bool started = false;
    if (setjmp(errors.jump)) {
        char text[JMSG_LENGTH_MAX];
        (*errors.manager.format_message)(reinterpret_cast<j_common_ptr>(&info), text);
        const bool no_memory = errors.manager.msg_code == JERR_OUT_OF_MEMORY;
        jpeg_destroy_decompress(&info);
        why = no_memory ? std::string(kOutOfMemory)
                        : std::string(started ? "damaged or truncated" : "damaged") +
                              " JPEG picture (" + text + ")";
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    bool ok = info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK;
    if (!ok) why = "CMYK JPEG is not supported";
    ok = ok && rows.start(info.image_width, info.image_height, why);
    if (!ok) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    started = true;
    jpeg_start_decompress(&info);
    const int channels = info.output_components;
    const JSAMPARRAY buffer =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                  info.output_width * static_cast<JDIMENSION>(channels),
                                  static_cast<JDIMENSION>(info.rec_outbuf_height));
    while (info.output_scanline < info.output_height) {
        const JDIMENSION n =
            jpeg_read_scanlines(&info, buffer, static_cast<JDIMENSION>(info.rec_outbuf_height));
        for (JDIMENSION i = 0; i < n; ++i)
            rows.row(buffer[i], channels);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
