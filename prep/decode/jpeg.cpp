// jpeg.cpp - JPEG through libjpeg-turbo's libjpeg API, the file read as libjpeg asks for it. A
// baseline picture is decoded a few rows at a time (the rows of one block row,
// rec_outbuf_height); a progressive one (or any of several scans) is held by libjpeg whole, as
// coefficients (2 bytes a sample of each component), until its last scan, and then given a few
// rows at a time the same way. What that holds is known from the header and held to the memory
// limit, which libjpeg's memory manager is given too; a progressive picture of more than
// kMaxJpegScans scans is refused when its scan after the last allowed begins.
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
    bool too_many_scans = false;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

// A warning (a file that ends early, data that does not decode) is taken as the failure it is.
void jpeg_message(j_common_ptr info, int level) {
    if (level < 0) jpeg_failed(info);
}

// Called as libjpeg works through the file: the scan being read is counted here.
void jpeg_progress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        reinterpret_cast<JpegErrors *>(info->err)->too_many_scans = true;
        jpeg_failed(info);
    }
}

// The file to libjpeg, a buffer of it at a time, as the libjpeg API's own sources do.
struct JpegSource {
    jpeg_source_mgr manager; // first, as above
    Input *input;
};

void jpeg_source_start(j_decompress_ptr) {}
void jpeg_source_end(j_decompress_ptr) {}

boolean jpeg_source_fill(j_decompress_ptr info) {
    // A file that ends early ends in an end-of-image marker, after the warning that fails it.
    static const JOCTET kEnd[] = {0xFF, JPEG_EOI};
    auto &source = *reinterpret_cast<JpegSource *>(info->src);
    const std::uint8_t *at = nullptr;
    std::size_t n = source.input->next(at);
    if (n == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        at = kEnd;
        n = sizeof kEnd;
    }
    source.manager.next_input_byte = at;
    source.manager.bytes_in_buffer = n;
    return TRUE;
}

void jpeg_source_skip(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto n = static_cast<std::size_t>(count);
    jpeg_source_mgr &manager = *info->src;
    while (n > manager.bytes_in_buffer) {
        n -= manager.bytes_in_buffer;
        jpeg_source_fill(info);
    }
    manager.next_input_byte += n;
    manager.bytes_in_buffer -= n;
}

// What decoding will hold once the header is read: every component's coefficients where the
// picture comes in several scans, else a few rows of each component in each of libjpeg's steps.
std::uint64_t jpeg_needed(jpeg_decompress_struct &info) {
    constexpr std::uint64_t kRowBytes = 48; // a pixel's bytes in the rows libjpeg keeps, at most
    if (!jpeg_has_multiple_scans(&info))
        return std::uint64_t{info.image_width} * static_cast<unsigned>(info.num_components) *
               kRowBytes;
    std::uint64_t needed = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info &component = info.comp_info[c];
        const auto round_up = [](std::uint64_t n, int to) {
            return (n + static_cast<unsigned>(to) - 1) / static_cast<unsigned>(to) *
                   static_cast<unsigned>(to);
        };
        needed += round_up(component.width_in_blocks, component.h_samp_factor) *
                  round_up(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
    }
    return needed;
}

} // namespace

// Nothing here between setjmp and a longjmp owns memory but libjpeg's own object, which the
// failure path destroys.
bool decode_jpeg(Input &input, Rows &rows, std::string &why) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_failed;
    errors.manager.emit_message = jpeg_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpeg_progress;
    JpegSource source{};
    source.input = &input;
    source.manager = {nullptr,           0,
                      jpeg_source_start, jpeg_source_fill,
                      jpeg_source_skip,  jpeg_resync_to_restart,
                      jpeg_source_end};
    const std::uint64_t file_size = input.known_size();
    volatile bool started = false;
    if (setjmp(errors.jump)) {
        char text[JMSG_LENGTH_MAX];
        (*errors.manager.format_message)(reinterpret_cast<j_common_ptr>(&info), text);
        const int code = errors.manager.msg_code;
        jpeg_destroy_decompress(&info);
        if (errors.too_many_scans)
            why = "too many scans in a progressive JPEG picture, more than " +
                  std::to_string(kMaxJpegScans);
        else if (code == JERR_OUT_OF_MEMORY)
            why = kOutOfMemory;
        else if (code == JERR_NO_BACKING_STORE) // libjpeg's own count went past the limit
            why = too_large_picture(0, memory_limit(file_size));
        else
            why = std::string(started ? "damaged or truncated" : "damaged") + " JPEG picture (" +
                  text + ")";
        return false;
    }
    jpeg_create_decompress(&info);
    info.src = &source.manager;
    info.progress = &progress;
    jpeg_read_header(&info, TRUE);
    bool ok = info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK;
    if (!ok) why = "CMYK JPEG is not supported";
    ok = ok && !size_refused(info.image_width, info.image_height, why);
    ok = ok && !memory_refused(jpeg_needed(info), file_size, why) &&
         rows.start(info.image_width, info.image_height, why);
    if (!ok) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // libjpeg refuses what it would allocate beyond the limit, not only what was foreseen.
    info.mem->max_memory_to_use = static_cast<long>(memory_limit(file_size));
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
