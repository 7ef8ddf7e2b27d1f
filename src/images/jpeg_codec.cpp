/*
 * Decodes JPEG into straight RGBA, converting CMYK and YCCK. It also reads a JPEG's size from the
 * header alone and encodes RGB rows into a JPEG in memory. Each libjpeg use runs under a setjmp
 * whose branch destroys the libjpeg state. on_error writes libjpeg's text into JpegError and jumps
 * there, and the decoder jumps there itself after writing its own text. decode_image and
 * decode_straight_rgba choose between this decoder and the PNG one.
 */
#include "images/image.h"
#include "images/image_limits.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace vd {

namespace {

// libjpeg reports errors by longjmp, set up as for PNG: plain state, no destructors skipped.
struct JpegError {
    // This is the first member, so the jpeg_error_mgr pointer libjpeg hands back can be cast to
    // the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64] {};
    bool message_is_whole { false }; // the message is already the whole error text
};

void on_error(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings and trace messages are dropped, so only error_exit stops the work.
void on_message(j_common_ptr, int) { }

}

Result<RgbaImage> decode_jpeg_rgba(std::span<std::uint8_t const> bytes, std::uint64_t allowance)
{
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return image_error("JPEG ではありません");
    jpeg_decompress_struct info {};
    JpegError error {};
    RgbaImage image;
    std::vector<std::uint8_t> row;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_error;
    error.manager.emit_message = on_message;
    // The branch is reached again by longjmp. message_is_whole chooses between check_image_size's
    // finished text and libjpeg's reason, which gets the image prefix.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (error.message_is_whole)
            return make_error(error.message);
        return image_error(error.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // With TRUE, a stream holding only tables and no image is an error rather than a normal
    // return.
    jpeg_read_header(&info, TRUE);
    // The check's text is copied out before the jump, so no destructor is skipped.
    error.message_is_whole = !check_image_size(info.image_width, info.image_height, allowance, error.message, sizeof error.message);
    if (error.message_is_whole)
        std::longjmp(error.jump, 1);
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // libjpeg turns YCCK into CMYK itself, and every other colour space is asked for as RGB. The
    // component count is checked once decompression starts.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != (cmyk ? 4 : 3)) {
        std::snprintf(error.message, sizeof error.message, "JPEG の色の形を読めません");
        std::longjmp(error.jump, 1);
    }
    image.width = info.output_width;
    image.height = info.output_height;
    image.rgba.resize(std::size_t(image.width) * image.height * 4);
    row.resize(std::size_t(image.width) * info.output_components);
    // Adobe's CMYK JPEGs store inverted samples.
    bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        // The row index is taken before jpeg_read_scanlines, because that call advances
        // output_scanline.
        auto y = info.output_scanline;
        JSAMPROW rows[1] = { row.data() };
        jpeg_read_scanlines(&info, rows, 1);
        auto* out = image.rgba.data() + std::size_t(y) * image.width * 4;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (cmyk) {
                // Each channel is (255 − ink) × (255 − black) / 255, and Adobe's samples already
                // hold 255 − ink. A non-Adobe c = 0, k = 0 inverts to 255 and 255, giving red 255,
                // while c = 255 gives red 0.
                unsigned c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
                if (!inverted)
                    c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                out[4 * x] = static_cast<std::uint8_t>(c * k / 255);
                out[4 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
                out[4 * x + 2] = static_cast<std::uint8_t>(yy * k / 255);
            } else {
                out[4 * x] = row[3 * x];
                out[4 * x + 1] = row[3 * x + 1];
                out[4 * x + 2] = row[3 * x + 2];
            }
            out[4 * x + 3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

Result<ImageSize> read_jpeg_size(std::span<std::uint8_t const> bytes)
{
    jpeg_decompress_struct info {};
    JpegError error {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_error;
    error.manager.emit_message = on_message;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return make_error(error.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // No size limit applies here. The header's width and height are returned as stated, and a
    // failure returns libjpeg's text without the image prefix.
    ImageSize size { info.image_width, info.image_height };
    jpeg_destroy_decompress(&info);
    return size;
}

Result<Image> decode_jpeg(std::span<std::uint8_t const> bytes, std::uint64_t allowance)
{
    auto rgba = decode_jpeg_rgba(bytes, allowance);
    if (!rgba)
        return rgba.take_error();
    return premultiplied(std::move(*rgba));
}

Result<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t width, std::uint32_t height, int quality, RowSource const& rows)
{
    jpeg_compress_struct info {};
    JpegError error {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> row;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_error;
    error.manager.emit_message = on_message;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        // The jpeg_mem_dest buffer is freed on both failure and success. It is still null if the
        // failure came before it was set.
        std::free(buffer);
        return make_error(error.message);
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE forces baseline-compatible quantization tables.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    row.resize(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        // rows fills width × 3 RGB bytes for the given row, from top to bottom.
        rows(info.next_scanline, row.data());
        JSAMPROW rows_out[1] = { row.data() };
        jpeg_write_scanlines(&info, rows_out, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> output(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return output;
}

Result<RgbaImage> decode_straight_rgba(std::span<std::uint8_t const> bytes)
{
    // The format is told by the content, not by a name.
    if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return decode_png_rgba(bytes);
    // Here a JPEG needs three bytes. A PNG is recognised by four bytes and then fully checked by
    // decode_png_rgba. Both decoders run with their default allowance.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return decode_jpeg_rgba(bytes);
    return image_error("PNG でも JPEG でもありません");
}

Result<Image> decode_image(std::string_view mime, std::span<std::uint8_t const> bytes, std::uint64_t allowance)
{
    // "image/jpg" is taken as JPEG too, and any other type is refused with its name in the text.
    if (mime == "image/png")
        return decode_png(bytes, allowance);
    if (mime == "image/jpeg" || mime == "image/jpg")
        return decode_jpeg(bytes, allowance);
    return image_error("対応していない形式です（" + std::string(mime) + "）");
}

}
