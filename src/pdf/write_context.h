#pragma once

// The state one PDF file is built with: colour set-up, object numbering, the images and
// transparency states made so far, and the file itself.

#include "common/result.h"
#include "pdf/cmyk.h"
#include "pdf/pdf_file.h"
#include "pdf/pdf_spec.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vd::pdf {

/** A named resource and the object that holds it. */
struct NamedObject {
    std::string name;
    std::uint32_t id;
};

/** An 8-bit sRGB colour. */
struct Rgb8 {
    std::uint8_t r, g, b;
};

/** Straight (not premultiplied) RGBA pixels, four bytes each, rows without gaps. */
struct StraightImage {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::uint8_t* rgba { nullptr };
    std::shared_ptr<void> memory; // what holds `rgba`: a raster's own surface, or a buffer
    bool picture { false };       // a placed photograph or picture, not a drawing made into pixels
};

/** An image with a buffer of its own for its pixels, empty when there is no memory for them. */
StraightImage straight_image(std::uint32_t width, std::uint32_t height);

/** Makes the pixels of one image; runs on a worker. */
using ImageMaker = std::function<Result<StraightImage>()>;

/** Where a page's content names a queued image: the offset in its text and the image's ticket. */
struct ImageSlot {
    std::size_t offset;
    std::size_t ticket;
};

/** A page's content stream before its images have names. */
struct PageContent {
    std::string text;
    std::vector<ImageSlot> images;
};

class Workers;

class WriteContext {
public:
    /**
     * `workers` threads make and compress queued images; the file is the same byte for byte
     * whatever their number and however their work interleaves.
     */
    explicit WriteContext(ColorMode mode, std::unique_ptr<CmykTransform> cmyk = nullptr, unsigned workers = 1);
    ~WriteContext();
    WriteContext(WriteContext const&) = delete;
    WriteContext& operator=(WriteContext const&) = delete;

    ColorMode color_mode() const { return m_mode; }
    CmykTransform const* cmyk() const { return m_cmyk.get(); }
    PdfFile& file() { return m_file; }

    /** The next free object number. Numbers 1 and 2 are the catalog and the page tree. */
    std::uint32_t next_id() { return ++m_last_id; }
    std::uint32_t last_id() const { return m_last_id; }

    /** Pixels per user unit for nodes drawn as images on the current page. */
    double raster_density { 1.0 };

    std::vector<NamedObject> const& images() const { return m_images; }
    std::vector<NamedObject> const& states() const { return m_states; }

    /** The resource name of the transparency state for these alphas, made when new. */
    std::string const& ext_gstate_for(double fill_alpha, double stroke_alpha);

    /**
     * Writes an image XObject (and its soft mask when any pixel is not opaque) from straight
     * RGBA rows; answers its resource name. Pixels already written in this file are not written
     * again: the earlier object's name is answered.
     */
    std::string const& image_xobject(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> rgba);

    /**
     * Hands an image to the workers and answers its ticket; tickets count up from 0. Images are
     * written to the file in ticket order, each as `image_xobject` would; a few are kept in flight,
     * so this may first write the oldest, and fails with its problem.
     */
    Result<std::size_t> queue_image(ImageMaker make);

    /** Writes every queued image; fails with the first problem in ticket order. */
    Status write_queued_images();

    /** The resource name of a written ticket's image. */
    std::string const& queued_name(std::size_t ticket) const { return m_images[m_ticket_images[ticket]].name; }

    /** The page's content with the names of its images in place (every one written first). */
    std::string resolved(PageContent const& content) const;

    /** The colour operands and operator: "r g b rg" in RGB; "c m y k k" in CMYK, pure black as K only. */
    std::string fill_color(Rgb8 color) const { return color_operator(color, false); }
    std::string stroke_color(Rgb8 color) const { return color_operator(color, true); }

private:
    using ImageKey = std::array<std::uint64_t, 4>;
    struct Encoded;
    struct Claim;
    struct Made {
        ImageKey key;
        std::shared_ptr<Claim> claim;
    };

    std::string color_operator(Rgb8 color, bool stroke) const;
    Result<Made> make_and_claim(ImageMaker const& make);
    Encoded encode(StraightImage& image) const;
    Encoded encode_picture(StraightImage& image) const;
    void in_pieces(std::size_t count, std::function<void(std::size_t)> const& piece) const;
    std::size_t write_image(ImageKey const& key, Encoded&& encoded);
    Status write_oldest();

    ColorMode m_mode;
    std::unique_ptr<CmykTransform> m_cmyk;
    PdfFile m_file;
    std::uint32_t m_last_id { 2 };
    std::vector<NamedObject> m_images;
    std::vector<NamedObject> m_states;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> m_state_index;
    // Written images by size and two independent 64-bit digests of their pixels.
    std::map<ImageKey, std::size_t> m_image_index;

    // Queued images: the oldest first; each ticket's index into m_images once written.
    std::deque<std::future<Result<Made>>> m_pending;
    std::vector<std::size_t> m_ticket_images;
    std::size_t m_tickets { 0 };
    // The first worker to make an image's pixels compresses it; the others wait for that copy.
    std::mutex m_claims_mutex;
    std::map<ImageKey, std::shared_ptr<Claim>> m_claims;
    std::atomic<bool> m_abandoned { false };
    unsigned m_workers;
    // Last, so that it stops (and its tasks end) before what they use goes away.
    std::unique_ptr<Workers> m_pool;
};

}
