#include "images/image.h"
#include "images/image_limits.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace vd {

namespace {

// libpng reports errors by longjmp; the state lives in one plain struct, set up before setjmp,
// so the jump never skips a destructor.
struct PngState {
    std::jmp_buf jump;
    char message[256] {};
    bool message_is_whole { false }; // the message is already the whole error text
    std::span<std::uint8_t const> input;
    std::size_t offset { 0 };
    std::vector<std::uint8_t>* output { nullptr };
};

void on_error(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

void on_warning(png_structp, png_const_charp) { }

void read_bytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (length > state->input.size() - state->offset)
        png_error(png, "PNG のデータが途中で終わっています");
    std::memcpy(out, state->input.data() + state->offset, length);
    state->offset += length;
}

void write_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    state->output->insert(state->output->end(), data, data + length);
}

void flush_bytes(png_structp) { }

}

Result<RgbaImage> decode_png_rgba(std::span<std::uint8_t const> bytes, std::uint64_t allowance)
{
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return image_error("PNG ではありません");
    // The first chunk is IHDR: its size is checked before libpng reads any further.
    if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        };
        if (auto size = check_image_size(be32(16), be32(20), allowance); !size && be32(16) != 0 && be32(20) != 0)
            return size.take_error();
    }
    PngState state;
    state.input = bytes;
    RgbaImage image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!png)
        return image_error("PNG を読む準備ができません");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(state.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (state.message_is_whole)
            return make_error(state.message);
        return image_error(state.message);
    }
    png_set_read_fn(png, &state, read_bytes);
    // Image dimensions are checked by us against the decoded-size limit instead.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // The check's text is copied out before the jump, so no destructor is skipped.
    state.message_is_whole = !check_image_size(width, height, allowance, state.message, sizeof state.message);
    if (state.message_is_whole)
        std::longjmp(state.jump, 1);

    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4)
        png_error(png, "PNG の画素の形を読めません");

    image.width = width;
    image.height = height;
    image.rgba.resize(std::size_t(width) * height * 4);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, image.rgba.data() + std::size_t(y) * width * 4, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

Result<ImageSize> read_png_size(std::span<std::uint8_t const> bytes)
{
    PngState state;
    state.input = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!png)
        return make_error("PNG を読む準備ができません");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(state.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return make_error(state.message);
    }
    png_set_read_fn(png, &state, read_bytes);
    // No pixel-count limit here: callers apply their own.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    ImageSize size { png_get_image_width(png, info), png_get_image_height(png, info) };
    png_destroy_read_struct(&png, &info, nullptr);
    return size;
}

Result<Image> decode_png(std::span<std::uint8_t const> bytes, std::uint64_t allowance)
{
    auto rgba = decode_png_rgba(bytes, allowance);
    if (!rgba)
        return rgba.take_error();
    return premultiplied(std::move(*rgba));
}

Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height, PngColor color, RowSource const& rows)
{
    PngState state;
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> row;
    state.output = &output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!png)
        return make_error("PNG を書く準備ができません");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(state.jump)) {
        png_destroy_write_struct(&png, &info);
        return make_error(state.message);
    }
    png_set_write_fn(png, &state, write_bytes, flush_bytes);
    int channels = color == PngColor::Rgb ? 3 : 4;
    png_set_IHDR(png, info, width, height, 8, color == PngColor::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    row.resize(std::size_t(width) * channels);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return output;
}

}
