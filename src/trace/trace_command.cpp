/*
 * Turns image bytes into a JSON trace of coloured closed rings. `traced_raster` decodes straight
 * RGBA, scales it so no side exceeds `MAX_TRACE_SIDE` with a separable triangle filter, and in
 * black-and-white mode flattens it to opaque grey over white. `trace_prepared` hands that raster
 * to the tracer and turns each coloured path's spline sub-paths into rounded anchor rings. The
 * `trace_image` command runs these same steps, but holds a decode slot only until the raster
 * exists, so the tracer itself runs outside the slot.
 */
#include "trace/trace_command.h"

#include "common/base64.h"
#include "images/decode_slots.h"
#include "images/image.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace vd::trace {

std::string hex_colour_text(tracer::Rgba colour)
{
    // Each channel is written as its high nibble then its low nibble, so 171 gives 171 >> 4 = 10 →
    // 'A' and 171 & 15 = 11 → 'B'.
    static char const digits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (auto channel : { colour.red, colour.green, colour.blue }) {
        text += digits[channel >> 4];
        text += digits[channel & 15];
    }
    return text;
}

// The spline is a start point followed by triples of (first control, second control, end point),
// one triple per cubic segment; handles are stored as offsets from their own anchor.
Ring round_trace_points(tracer::Spline const& spline)
{
    Ring ring;
    if (spline.empty())
        return ring;
    auto const& start = spline.front();
    ring.push_back({ round_to_thousandths(start.x), round_to_thousandths(start.y), std::nullopt, std::nullopt });
    // The loop condition `i + 2 < size` only admits whole triples, so a 5-point spline yields one
    // segment and two anchors.
    auto previous = start;
    // Points past the last whole segment are ignored.
    for (std::size_t i = 1; i + 2 < spline.size(); i += 3) {
        auto const& c1 = spline[i];
        auto const& c2 = spline[i + 1];
        auto const& end = spline[i + 2];
        // The first control point becomes the outgoing handle of the anchor the segment leaves,
        // measured from the unrounded previous end.
        ring.back().out = rounded_handle(c1.x - previous.x, c1.y - previous.y);
        // The second control point becomes the new anchor's incoming handle; its outgoing handle
        // stays empty until a following segment fills it.
        ring.push_back({ round_to_thousandths(end.x), round_to_thousandths(end.y), rounded_handle(c2.x - end.x, c2.y - end.y), std::nullopt });
        previous = end;
    }
    // Closing compares the rounded coordinates, so an end of (0.0000004, 0) rounds to the start
    // (0, 0) and is merged.
    if (ring.size() >= 2) {
        auto const& first = ring.front();
        auto const& last = ring.back();
        // When the last anchor repeats the first, the first takes over the closing segment's
        // incoming handle and the duplicate is removed, so the ring never repeats its end.
        if (std::fabs(first.x - last.x) < 1e-6 && std::fabs(first.y - last.y) < 1e-6) {
            ring.front().in = last.in;
            ring.pop_back();
        }
    }
    return ring;
}

// A path whose sub-paths all shrink below three anchors writes no shape at all, so `shapes` can be
// shorter than `paths`.
Json traced_shapes(std::vector<tracer::ColouredPath> const& paths)
{
    Json shapes = Json::array();
    for (auto const& path : paths) {
        std::vector<Ring> rings;
        for (auto const& sub_path : path.path.sub_paths) {
            auto ring = round_trace_points(sub_path);
            // Rings with one or two anchors enclose no area, for example a single segment that
            // returns to its start closes down to one anchor.
            if (ring.size() >= 3)
                rings.push_back(std::move(ring));
        }
        if (rings.empty())
            continue;
        Json shape = Json::object();
        shape["color"] = hex_colour_text(path.color);
        shape["contours"] = serialize_contours(rings);
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// Example: 4000 × 3000 gives ratio min(0.512, 0.683) = 0.512, so 2048 × 1536; 4096 × 3 gives 3 ×
// 0.5 = 1.5, which rounds to 2.
std::pair<std::uint32_t, std::uint32_t> trace_size(std::uint32_t width, std::uint32_t height)
{
    if (std::max(width, height) <= MAX_TRACE_SIDE)
        return { width, height };
    // Using the smaller of the two ratios makes the longer side land on exactly 2048 and keeps the
    // proportions.
    double ratio = std::min(double(MAX_TRACE_SIDE) / width, double(MAX_TRACE_SIDE) / height);
    // The floor of 1 keeps a very thin side from vanishing: 10000 × 1 scales the 1 to 0.2048,
    // which rounds to 0 and is raised back to 1.
    auto scaled = [ratio](std::uint32_t side) { return static_cast<std::uint32_t>(std::max(1.0, std::round(side * ratio))); };
    return { scaled(width), scaled(height) };
}

namespace {

// The weights of one output sample of a triangle filter whose support widens with the ratio.
struct Taps {
    std::int64_t first;
    std::vector<float> weights;
};

// `out` is an output index along one axis. `in_size` and `out_size` must be non-zero, which
// `trace_size` guarantees for its own results.
Taps triangle_taps(std::uint32_t out, std::uint32_t in_size, std::uint32_t out_size)
{
    float ratio = float(in_size) / float(out_size);
    // When shrinking, the filter widens by the ratio so every source pixel contributes; when
    // enlarging, `scale` stays 1 and the filter is a plain linear interpolation.
    float scale = std::max(ratio, 1.0f);
    float support = 1.0f * scale;
    float centre = (float(out) + 0.5f) * ratio;
    // `left` is clamped into the source and `right` to at least `left + 1`, so every output sample
    // has at least one tap even at the edges.
    auto left = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0, std::int64_t(in_size) - 1);
    auto right = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), left + 1, std::int64_t(in_size));
    // After the tap range is chosen, the centre moves by half a pixel so that source pixel i,
    // whose centre is at i + 0.5, is measured from its centre. Example: halving 2 pixels to 1
    // gives centre 1.0 → 0.5, scale 2, weights 0.75 and 0.75, normalised to 0.5 each.
    centre -= 0.5f;
    Taps taps { left, {} };
    float sum = 0;
    for (auto i = left; i < right; ++i) {
        float x = std::fabs((float(i) - centre) / scale);
        float w = x < 1.0f ? 1.0f - x : 0.0f;
        taps.weights.push_back(w);
        sum += w;
    }
    // Normalising makes the weights sum to 1, so a flat colour resamples to itself; if every
    // weight is zero, all stay zero.
    for (auto& w : taps.weights)
        w = sum > 0 ? w / sum : 0;
    return taps;
}

// Rounds first and then clamps, so filter results slightly outside 0–255 still map to valid bytes.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}

// Both passes keep straight (non-premultiplied) channels. The intermediate is kept in floats so
// values are rounded only once, in the horizontal pass.
tracer::RgbaRaster resize_triangle(tracer::RgbaRaster const& source, std::uint32_t width, std::uint32_t height)
{
    std::uint64_t const sw = source.width;
    // Vertical pass into floats, source width × new height.
    std::vector<float> middle(static_cast<std::size_t>(sw) * height * 4);
    // Taps depend only on the output row, so they are computed once per row and reused across the
    // whole source width.
    for (std::uint32_t y = 0; y < height; ++y) {
        auto taps = triangle_taps(y, source.height, height);
        for (std::uint64_t x = 0; x < sw; ++x) {
            float acc[4] = { 0, 0, 0, 0 };
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                auto const& p = source.pixels[static_cast<std::size_t>((taps.first + std::int64_t(k)) * std::int64_t(sw) + std::int64_t(x))];
                float w = taps.weights[k];
                acc[0] += p.red * w;
                acc[1] += p.green * w;
                acc[2] += p.blue * w;
                acc[3] += p.alpha * w;
            }
            // The intermediate is laid out row-major with source width and new height, four floats
            // per pixel.
            std::copy(acc, acc + 4, &middle[(static_cast<std::size_t>(y) * sw + x) * 4]);
        }
    }
    // Horizontal pass into bytes.
    tracer::RgbaRaster out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    // The horizontal pass reads the float rows of the vertical pass, so it must run second; taps
    // are again computed once per output column.
    for (std::uint32_t x = 0; x < width; ++x) {
        auto taps = triangle_taps(x, source.width, width);
        for (std::uint32_t y = 0; y < height; ++y) {
            float acc[4] = { 0, 0, 0, 0 };
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                float const* p = &middle[(static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(taps.first) + k) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += p[c] * taps.weights[k];
            }
            out.pixels[static_cast<std::size_t>(y) * width + x] = { to_byte(acc[0]), to_byte(acc[1]), to_byte(acc[2]), to_byte(acc[3]) };
        }
    }
    return out;
}

// Uses Rec. 601 luma weights in single precision; the unit test pins the resulting rounding.
void make_grey_over_white(tracer::RgbaRaster& raster)
{
    for (auto& p : raster.pixels) {
        float a = float(p.alpha) / 255.0f;
        float luma = (float(p.red) * 0.299f + float(p.green) * 0.587f) + float(p.blue) * 0.114f;
        // Compositing over white: fully transparent pixels become 255. Black at alpha 128 gives (1
        // − 128/255) × 255 ≈ 127.0 → 127.
        float v = std::round(luma * a + (1.0f - a) * 255.0f);
        auto grey = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
        p = { grey, grey, grey, 255 };
    }
}

// Fails only when decoding fails, and then returns the decoder's error unchanged.
Result<tracer::RgbaRaster> traced_raster(std::span<std::uint8_t const> bytes, TraceMode mode)
{
    auto image = decode_straight_rgba(bytes);
    if (!image)
        return image.take_error();
    tracer::RgbaRaster raster;
    raster.width = image->width;
    raster.height = image->height;
    raster.pixels.resize(static_cast<std::size_t>(image->width) * image->height);
    for (std::size_t i = 0; i < raster.pixels.size(); ++i)
        raster.pixels[i] = { image->rgba[i * 4], image->rgba[i * 4 + 1], image->rgba[i * 4 + 2], image->rgba[i * 4 + 3] };
    // The interleaved byte copy is released before any resize, so the decoded bytes and the
    // resampled raster are not held at the same time.
    image->rgba.clear();
    image->rgba.shrink_to_fit();

    // The source is resampled only when it exceeds the limit; smaller images are traced at their
    // own pixel size.
    auto [width, height] = trace_size(raster.width, raster.height);
    if (width != raster.width || height != raster.height)
        raster = resize_triangle(raster, width, height);
    // Greying happens after scaling, so the filter still sees the original alpha and colour.
    if (mode == TraceMode::Bw)
        make_grey_over_white(raster);
    return raster;
}

// The result object is filled as width, height, shapes in that order; the command test expects its
// dump to begin in exactly this key order.
Result<Json> trace_prepared(tracer::RgbaRaster const& raster, TraceOptions const& options)
{
    auto paths = tracer::trace_raster(raster, tracer_config(options));
    // Failures of kind `no_key_colour` pass their text through unchanged; every other tracer
    // failure gets the "stopped part way" prefix.
    if (!paths) {
        // The key colour search speaks for itself; a limit means the trace was stopped.
        if (paths.error().kind == tracer::TraceFailure::no_key_colour)
            return make_error(paths.error().text);
        return make_error("トレースが途中で止まりました: " + paths.error().text);
    }
    Json result = Json::object();
    result["width"] = raster.width;
    result["height"] = raster.height;
    result["shapes"] = traced_shapes(*paths);
    return result;
}

// Runs the same steps as the command, but without a decode slot and without catching exceptions.
Result<Json> trace_bitmap(std::span<std::uint8_t const> bytes, TraceOptions const& options)
{
    auto raster = traced_raster(bytes, options.mode);
    if (!raster)
        return raster.take_error();
    return trace_prepared(*raster, options);
}

// Only the base64 step happens here; whether the bytes form an image is checked later by the
// decoder.
Result<std::vector<std::uint8_t>> decode_image_data(std::string const& data)
{
    auto bytes = base64_decode(data);
    if (!bytes)
        return make_error("画像のデータが正しくありません: " + bytes.error());
    return bytes;
}

// The options argument is checked by `decode_trace_options_argument` before the handler runs, so
// an invalid record is refused with the dispatcher's text and no decode slot is taken.
std::vector<CommandSpec> trace_commands()
{
    std::vector<CommandSpec> commands;
    commands.push_back({ "trace_image", Mode::AsyncBlocking, {},
        { { "data", ArgKind::String }, { "options", ArgKind::Record, decode_trace_options_argument } },
        [](App&, Args const& args) -> Result<Json> {
            // A tracer limit or an allocation failure ends this trace only.
            try {
                // The decode holds the file and all its pixels: at most two run at once.
                auto slot = image_decode_slots().take();
                // The slot is taken before the base64 decode, so the encoded and decoded data
                // count against the same limit of two.
                auto bytes = decode_image_data(args.string(0));
                if (!bytes)
                    return bytes.take_error();
                auto options = read_trace_options(args.json(1));
                if (!options)
                    return options.take_error();
                // The options are read again inside the handler, giving a typed `TraceOptions`
                // from the argument JSON.
                auto raster = traced_raster(*bytes, options->mode);
                // What is traced is at most 2048 pixels a side.
                std::vector<std::uint8_t>().swap(*bytes);
                // Swapping with an empty vector releases the file bytes' storage. Only after that
                // is the slot returned, so the tracer, which runs on the smaller raster, holds no
                // slot.
                slot.give_back();
                if (!raster)
                    return raster.take_error();
                return trace_prepared(*raster, *options);
            } catch (std::exception const& e) {
                return make_error(std::string("トレースが途中で止まりました: ") + e.what());
            }
        } });
    return commands;
}

}
