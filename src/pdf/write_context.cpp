#include "pdf/write_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <thread>

namespace vd::pdf {

// Images handed to the workers and not yet written. A fixed number, not one that follows the
// workers, so that when images are written (and so the object numbers) does not depend on them.
static constexpr std::size_t IMAGES_IN_FLIGHT = 24;

// Images below this many pixels are compressed in one piece, as one call to compress2 would; a
// larger one in pieces of rows of about this many pixels, each by whichever worker is free.
static constexpr std::size_t PIECE_PIXELS = std::size_t(1) << 20;

// A fixed set of threads. Pieces of an image under way go ahead of images not yet started, so
// that idle threads help finish the image that the file is waiting for.
class Workers {
public:
    explicit Workers(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~Workers() { finish(); }
    // Runs what is queued and stops the threads; the pool stays usable by tasks still running.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    unsigned count() const { return static_cast<unsigned>(m_threads.size()); }
    void post(std::function<void()> task, bool first)
    {
        {
            std::lock_guard lock(m_mutex);
            if (first)
                m_tasks.push_front(std::move(task));
            else
                m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    bool m_stopping { false };
};

struct WriteContext::Encoded {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> colour; // compressed
    std::vector<std::uint8_t> alpha;  // compressed; empty when every pixel is opaque
    bool predicted { false };         // colour rows carry the PNG "Up" filter
};

struct WriteContext::Claim {
    std::promise<void> done;
    std::shared_future<void> ready { done.get_future().share() };
    Encoded encoded;
};

WriteContext::WriteContext(ColorMode mode, std::unique_ptr<CmykTransform> cmyk, unsigned workers)
    : m_mode(mode)
    , m_cmyk(std::move(cmyk))
    , m_workers(std::max(1u, workers))
{
}

WriteContext::~WriteContext()
{
    // Images still queued after a failure are not made. The pool is stopped, not yet freed, as
    // an image's pieces still running may ask it for help.
    m_abandoned = true;
    if (m_pool)
        m_pool->finish();
}

static std::uint16_t alpha_key(double alpha)
{
    auto key = std::round(alpha * 1000.0);
    if (!(key > 0))
        return 0;
    return static_cast<std::uint16_t>(std::min(key, 65535.0));
}

std::string const& WriteContext::ext_gstate_for(double fill_alpha, double stroke_alpha)
{
    auto key = std::make_pair(alpha_key(fill_alpha), alpha_key(stroke_alpha));
    if (auto it = m_state_index.find(key); it != m_state_index.end())
        return m_states[it->second].name;
    auto id = next_id();
    auto name = "Gs" + std::to_string(m_states.size());
    m_file.object(id, "<</Type /ExtGState /ca " + format_real(key.first / 1000.0) + " /CA " + format_real(key.second / 1000.0) + ">>");
    m_state_index.emplace(key, m_states.size());
    m_states.push_back({ std::move(name), id });
    return m_states.back().name;
}

// Two unrelated 64-bit digests of the pixels, so that telling images apart by digest alone is as
// good as comparing them. Each mixes whole 8-byte words: hashing byte by byte cost more than the
// compression of a large picture.
static std::array<std::uint64_t, 2> pixel_digests(std::span<std::uint8_t const> bytes)
{
    std::uint64_t first = 0x9e3779b97f4a7c15ull ^ bytes.size();
    std::uint64_t second = 0xcbf29ce484222325ull + bytes.size();
    auto mix = [&](std::uint64_t word) {
        first = std::rotl(first ^ (word * 0xff51afd7ed558ccdull), 29) * 0xc4ceb9fe1a85ec53ull;
        second = (std::rotl(second + word * 0x87c37b91114253d5ull, 31) ^ (word >> 17)) * 0x4cf5ad432745937full;
    };
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        mix(word);
    }
    std::uint64_t tail = 0;
    for (int shift = 0; i < bytes.size(); ++i, shift += 8)
        tail |= std::uint64_t(bytes[i]) << shift;
    mix(tail);
    return { first, second };
}

static std::size_t pixel_count(StraightImage const& image) { return static_cast<std::size_t>(image.width) * image.height; }

StraightImage straight_image(std::uint32_t width, std::uint32_t height)
{
    std::size_t const bytes = static_cast<std::size_t>(width) * height * 4;
    // Filled whole by the caller, so never cleared first.
    std::shared_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[std::max<std::size_t>(bytes, 1)]);
    if (!memory)
        return {};
    auto* rgba = memory.get();
    return { width, height, rgba, std::move(memory) };
}

static std::array<std::uint64_t, 4> key_of(StraightImage const& image)
{
    auto digests = pixel_digests({ image.rgba, pixel_count(image) * 4 });
    return { image.width, image.height, digests[0], digests[1] };
}

// Runs pieces 0 to count - 1: this thread takes them one after another, and free workers join
// in. Answers once every piece has run, with the first exception any of them threw.
void WriteContext::in_pieces(std::size_t count, std::function<void(std::size_t)> const& piece) const
{
    if (count <= 1 || !m_pool || m_pool->count() < 2) {
        for (std::size_t i = 0; i < count; ++i)
            piece(i);
        return;
    }
    struct Shared {
        std::function<void(std::size_t)> piece;
        std::size_t count;
        std::atomic<std::size_t> next { 0 };
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done { 0 };
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    shared->piece = piece;
    shared->count = count;
    // Takes pieces until none is left; a helper that starts late finds none and does nothing.
    auto take = [shared] {
        for (std::size_t i; (i = shared->next++) < shared->count;) {
            std::exception_ptr error;
            try {
                shared->piece(i);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(shared->mutex);
            if (error && !shared->error)
                shared->error = error;
            if (++shared->done == shared->count)
                shared->finished.notify_all();
        }
    };
    auto helpers = std::min<std::size_t>(count - 1, m_pool->count() - 1);
    for (std::size_t i = 0; i < helpers; ++i)
        m_pool->post(take, true);
    take();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->count; });
    if (shared->error)
        std::rethrow_exception(shared->error);
}

// Splits the pixels into colour and alpha in their own memory: the colour (RGB, or CMYK through
// the profile) takes the place of the RGBA it came from, so a page-sized layer needs no second
// copy; then both are compressed. A large image is worked in pieces of whole rows, each split
// and compressed on its own and the compressed pieces joined; where the pieces fall depends on
// the image alone, so its bytes do not depend on the workers.
WriteContext::Encoded WriteContext::encode(StraightImage& image) const
{
    if (image.picture) {
        // Runs suit photographs, which barely compress; a picture that compresses well (a logo, a
        // screenshot) may repeat more than runs find, so it is also written as any other image
        // and the smaller kept.
        auto filtered = encode_picture(image);
        std::size_t const colour_size = m_mode == ColorMode::Cmyk && m_cmyk ? 4 : 3;
        if (filtered.colour.size() * 2 >= pixel_count(image) * colour_size) {
            image.rgba = nullptr;
            image.memory.reset();
            return filtered;
        }
        image.picture = false;
        auto plain = encode(image);
        return plain.colour.size() + plain.alpha.size() <= filtered.colour.size() + filtered.alpha.size() ? std::move(plain) : std::move(filtered);
    }
    std::size_t const pixels = pixel_count(image);
    std::uint8_t* bytes = image.rgba;
    auto alpha = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(pixels, 1));
    bool const cmyk = m_mode == ColorMode::Cmyk && m_cmyk;
    std::size_t const colour_size = cmyk ? 4 : 3;
    std::size_t const rows = pixels < 4 * PIECE_PIXELS ? image.height : std::max<std::size_t>(1, PIECE_PIXELS / image.width);
    std::size_t const count = image.height == 0 ? 1 : (image.height + rows - 1) / rows;
    std::vector<DeflatedPiece> colour(count), alphas(count);
    std::vector<char> translucent(count, 0);
    auto piece = [&](std::size_t index) {
        std::size_t const start = index * rows * image.width;
        std::size_t const end = std::min(pixels, start + rows * image.width);
        std::uint8_t* in = bytes + start * 4;
        bool see_through = false;
        if (cmyk) {
            // CMYK is four bytes a pixel like RGBA: converted a run at a time into the same place.
            constexpr std::size_t run = 8192;
            std::uint8_t rgb[run * 3];
            for (std::size_t at = start; at < end; at += run) {
                std::size_t n = std::min(run, end - at);
                std::uint8_t* p = bytes + at * 4;
                for (std::size_t i = 0; i < n; ++i) {
                    rgb[i * 3] = p[i * 4];
                    rgb[i * 3 + 1] = p[i * 4 + 1];
                    rgb[i * 3 + 2] = p[i * 4 + 2];
                    alpha[at + i] = p[i * 4 + 3];
                    see_through |= p[i * 4 + 3] < 255;
                }
                m_cmyk->convert(rgb, p, n);
            }
        } else {
            // Each RGB triple moves down over bytes already read, within the piece's own rows.
            for (std::size_t i = 0; i < end - start; ++i) {
                std::uint8_t r = in[i * 4], g = in[i * 4 + 1], b = in[i * 4 + 2], a = in[i * 4 + 3];
                in[i * 3] = r;
                in[i * 3 + 1] = g;
                in[i * 3 + 2] = b;
                alpha[start + i] = a;
                see_through |= a < 255;
            }
        }
        translucent[index] = see_through;
        bool const last = index + 1 == count;
        colour[index] = deflate_piece({ in, (end - start) * colour_size }, last);
        // In one piece the mask is compressed only when needed; pieces cannot tell yet.
        if (count > 1 || see_through)
            alphas[index] = deflate_piece({ alpha.get() + start, end - start }, last);
    };
    in_pieces(count, piece);
    Encoded encoded { image.width, image.height, {}, {} };
    encoded.colour = join_pieces(colour);
    if (std::find(translucent.begin(), translucent.end(), 1) != translucent.end())
        encoded.alpha = join_pieces(alphas);
    image.rgba = nullptr;
    image.memory.reset();
    return encoded;
}

// A photograph barely compresses as it is, and searching it for repeats took most of a PDF's
// time: its rows are written as differences from the row above (the PNG "Up" filter, which
// readers undo) and compressed as runs, which is several times faster and smaller. The pixels
// are left as they are (the image is not changed); pieces of rows as in `encode`, each
// converting the row above its own.
WriteContext::Encoded WriteContext::encode_picture(StraightImage& image) const
{
    std::size_t const pixels = pixel_count(image);
    std::size_t const width = image.width;
    bool const cmyk = m_mode == ColorMode::Cmyk && m_cmyk;
    std::size_t const colour_size = cmyk ? 4 : 3;
    std::size_t const row_bytes = width * colour_size;
    auto alpha = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(pixels, 1));
    std::size_t const rows = pixels < 4 * PIECE_PIXELS ? image.height : std::max<std::size_t>(1, PIECE_PIXELS / std::max<std::size_t>(width, 1));
    std::size_t const count = image.height == 0 ? 1 : (image.height + rows - 1) / rows;
    std::vector<DeflatedPiece> colour(count), alphas(count);
    std::vector<char> translucent(count, 0);
    std::uint8_t const* const rgba = image.rgba;
    auto piece = [&](std::size_t index) {
        std::size_t const first = std::min<std::size_t>(image.height, index * rows);
        std::size_t const end = std::min<std::size_t>(image.height, first + rows);
        std::size_t const from = first == 0 ? 0 : first - 1;
        std::size_t const plain_pixels = (end - from) * width;
        auto plain = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(plain_pixels * colour_size, 1));
        std::uint8_t const* in = rgba + from * width * 4;
        if (cmyk) {
            constexpr std::size_t run = 8192;
            std::uint8_t rgb[run * 3];
            for (std::size_t at = 0; at < plain_pixels; at += run) {
                std::size_t n = std::min(run, plain_pixels - at);
                for (std::size_t i = 0; i < n; ++i) {
                    rgb[i * 3] = in[(at + i) * 4];
                    rgb[i * 3 + 1] = in[(at + i) * 4 + 1];
                    rgb[i * 3 + 2] = in[(at + i) * 4 + 2];
                }
                m_cmyk->convert(rgb, plain.get() + at * 4, n);
            }
        } else {
            for (std::size_t i = 0; i < plain_pixels; ++i) {
                plain[i * 3] = in[i * 4];
                plain[i * 3 + 1] = in[i * 4 + 1];
                plain[i * 3 + 2] = in[i * 4 + 2];
            }
        }
        bool see_through = false;
        for (std::size_t p = first * width; p < end * width; ++p) {
            alpha[p] = rgba[p * 4 + 3];
            see_through |= alpha[p] < 255;
        }
        translucent[index] = see_through;
        std::size_t const filtered_size = (end - first) * (row_bytes + 1);
        auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(filtered_size, 1));
        for (std::size_t y = first; y < end; ++y) {
            std::uint8_t const* row = plain.get() + (y - from) * row_bytes;
            std::uint8_t* out = filtered.get() + (y - first) * (row_bytes + 1);
            out[0] = 2;
            if (y == 0) {
                std::memcpy(out + 1, row, row_bytes);
            } else {
                std::uint8_t const* above = row - row_bytes;
                for (std::size_t x = 0; x < row_bytes; ++x)
                    out[1 + x] = static_cast<std::uint8_t>(row[x] - above[x]);
            }
        }
        bool const last = index + 1 == count;
        colour[index] = deflate_piece({ filtered.get(), filtered_size }, last, true);
        if (count > 1 || see_through)
            alphas[index] = deflate_piece({ alpha.get() + first * width, (end - first) * width }, last);
    };
    in_pieces(count, piece);
    Encoded encoded { image.width, image.height, {}, {}, true };
    encoded.colour = join_pieces(colour);
    if (std::find(translucent.begin(), translucent.end(), 1) != translucent.end())
        encoded.alpha = join_pieces(alphas);
    return encoded;
}

std::size_t WriteContext::write_image(ImageKey const& key, Encoded&& encoded)
{
    auto size_entries = " /Width " + std::to_string(encoded.width) + " /Height " + std::to_string(encoded.height) + " /BitsPerComponent 8";
    std::uint32_t mask_id = 0;
    if (!encoded.alpha.empty()) {
        mask_id = next_id();
        m_file.stream(mask_id, "/Type /XObject /Subtype /Image /Filter /FlateDecode" + size_entries + " /ColorSpace /DeviceGray", std::move(encoded.alpha));
    }
    auto id = next_id();
    auto dictionary = "/Type /XObject /Subtype /Image /Filter /FlateDecode" + size_entries
        + (m_mode == ColorMode::Cmyk ? " /ColorSpace /DeviceCMYK" : " /ColorSpace /DeviceRGB");
    if (encoded.predicted)
        dictionary += " /DecodeParms <</Predictor 12 /Colors " + std::string(m_mode == ColorMode::Cmyk && m_cmyk ? "4" : "3") + " /BitsPerComponent 8 /Columns " + std::to_string(encoded.width) + ">>";
    if (mask_id)
        dictionary += " /SMask " + std::to_string(mask_id) + " 0 R";
    m_file.stream(id, dictionary, std::move(encoded.colour));
    m_image_index.emplace(key, m_images.size());
    m_images.push_back({ "Im" + std::to_string(m_images.size()), id });
    return m_images.size() - 1;
}

std::string const& WriteContext::image_xobject(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> rgba)
{
    auto image = straight_image(width, height);
    if (!image.rgba)
        throw std::bad_alloc();
    std::memcpy(image.rgba, rgba.data(), std::min(rgba.size(), pixel_count(image) * 4));
    auto key = key_of(image);
    if (auto it = m_image_index.find(key); it != m_image_index.end())
        return m_images[it->second].name;
    return m_images[write_image(key, encode(image))].name;
}

Result<WriteContext::Made> WriteContext::make_and_claim(ImageMaker const& make)
{
    // Set only as the context goes away, when nobody reads the answer.
    if (m_abandoned)
        return make_error({});
    auto image = make();
    if (!image)
        return image.take_error();
    auto key = key_of(*image);
    std::shared_ptr<Claim> claim;
    bool first = false;
    {
        std::lock_guard lock(m_claims_mutex);
        auto [it, inserted] = m_claims.try_emplace(key);
        if (inserted)
            it->second = std::make_shared<Claim>();
        claim = it->second;
        first = inserted;
    }
    if (first) {
        try {
            claim->encoded = encode(*image);
            claim->done.set_value();
        } catch (...) {
            claim->done.set_exception(std::current_exception());
        }
    }
    return Made { key, std::move(claim) };
}

Result<std::size_t> WriteContext::queue_image(ImageMaker make)
{
    if (m_pending.size() >= IMAGES_IN_FLIGHT) {
        auto written = write_oldest();
        if (!written)
            return written.take_error();
    }
    if (!m_pool)
        m_pool = std::make_unique<Workers>(m_workers);
    auto task = std::make_shared<std::packaged_task<Result<Made>()>>([this, make = std::move(make)] { return make_and_claim(make); });
    m_pending.push_back(task->get_future());
    m_pool->post([task] { (*task)(); }, false);
    return m_tickets++;
}

Status WriteContext::write_oldest()
{
    auto made = m_pending.front().get();
    m_pending.pop_front();
    if (!made)
        return made.take_error();
    auto it = m_image_index.find(made->key);
    std::size_t index;
    if (it != m_image_index.end()) {
        index = it->second;
    } else {
        made->claim->ready.get();
        index = write_image(made->key, std::move(made->claim->encoded));
        made->claim->encoded = {};
    }
    m_ticket_images.push_back(index);
    return ok_status();
}

Status WriteContext::write_queued_images()
{
    while (!m_pending.empty()) {
        auto written = write_oldest();
        if (!written)
            return written;
    }
    return ok_status();
}

std::string WriteContext::resolved(PageContent const& content) const
{
    std::string text;
    std::size_t from = 0;
    for (auto const& slot : content.images) {
        text.append(content.text, from, slot.offset - from);
        text += queued_name(slot.ticket);
        from = slot.offset;
    }
    text.append(content.text, from);
    return text;
}

std::string WriteContext::color_operator(Rgb8 color, bool stroke) const
{
    if (m_mode == ColorMode::Rgb || !m_cmyk) {
        return format_real(color.r / 255.0) + " " + format_real(color.g / 255.0) + " " + format_real(color.b / 255.0) + (stroke ? " RG" : " rg");
    }
    // Pure black is black ink only, never a four-colour mix.
    std::array<std::uint8_t, 4> ink { 0, 0, 0, 255 };
    if (color.r != 0 || color.g != 0 || color.b != 0)
        ink = m_cmyk->convert(color.r, color.g, color.b);
    return format_real(ink[0] / 255.0) + " " + format_real(ink[1] / 255.0) + " " + format_real(ink[2] / 255.0) + " " + format_real(ink[3] / 255.0)
        + (stroke ? " K" : " k");
}

}
