#include "colour_clustering.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

namespace vd::tracer {

namespace {

// Most-significant bits that count: 1 to 8 of each channel.
constexpr std::int32_t fewest_precision_bits = 1;
constexpr std::int32_t most_precision_bits = 8;
// A stage-2 slot: the totals and box, read when a region is visited and merged, and the layer
// list.
static_assert(sizeof(RegionTotals) == 24);

// A region with more neighbours than this is never recorded as a hole of the one it merges into.
constexpr std::size_t hole_neighbour_limit = 1;

// Label values are at most the pixel count, which is below no_pixel (trace_raster's limit), so
// this value never names a region: the pixels of a region's holes hold it while it is visited.
constexpr std::uint32_t hole_label = no_pixel;

// Areas below this have their entries cached in a table (512 KiB of pointers).
constexpr std::uint64_t small_area_limit = 65'536;

// A region is visited by scanning the label map over its box, instead of following its pixel
// list, when the box holds at most this many times its area. Lists merged from many regions are
// scattered, so following one waits on memory at every pixel, while the scan reads a few rows
// of the map in order. Either way finds the same pixels.
constexpr std::uint64_t scan_box_factor = 16;

// Boxes of at least this many pixels are scanned and relabelled on several threads.
constexpr std::uint64_t parallel_box_minimum = 32'768;

// Rasters with fewer pixels are merged on the calling thread alone.
constexpr std::size_t early_visit_minimum_raster = 65'536;

// A channel total stays below 255 × the pixel count, so below 2^32 on rasters up to this size.
constexpr std::uint64_t largest_narrow_total_raster = UINT32_MAX / 255;
// Boxes are kept in 16 bits on rasters up to this size.
constexpr std::uint32_t largest_small_box_side = UINT16_MAX;

// The total of one channel of a region, bits 0 to 39.
std::uint64_t channel_total(ClusterBuilder const& builder, std::uint32_t label, int channel)
{
    std::uint64_t total;
    if (channel < 3)
        total = builder.totals[label].low[channel];
    else if (builder.alpha_totals.empty())
        return std::uint64_t { 255 } * builder.pixel_counts[label];
    else
        total = builder.alpha_totals[label];
    if (!builder.totals_high.empty())
        total |= static_cast<std::uint64_t>(builder.totals_high[label][channel]) << 32;
    return total;
}

// The low 32 bits of a channel's total; the alpha channel's must be kept.
std::uint32_t& low_total(ClusterBuilder& builder, std::uint32_t label, int channel)
{
    return channel < 3 ? builder.totals[label].low[channel] : builder.alpha_totals[label];
}

void add_to_channel(ClusterBuilder& builder, std::uint32_t label, int channel, std::uint64_t value)
{
    // An opaque raster's alpha totals follow from the pixel counts.
    if (channel == 3 && builder.alpha_totals.empty())
        return;
    if (builder.totals_high.empty()) {
        low_total(builder, label, channel) += static_cast<std::uint32_t>(value);
        return;
    }
    std::uint64_t const sum = channel_total(builder, label, channel) + value;
    low_total(builder, label, channel) = static_cast<std::uint32_t>(sum);
    builder.totals_high[label][channel] = static_cast<std::uint8_t>(sum >> 32);
}

void add_totals(ClusterBuilder& builder, std::uint32_t to, std::uint32_t from)
{
    for (int channel = 0; channel < 4; ++channel)
        add_to_channel(builder, to, channel, channel_total(builder, from, channel));
}

// The truncated quotient total / count, as ColourSums::mean takes it, by a division in double
// precision, which pipelines where integer divisions wait on one another. It gives the same
// quotient: the total is below 2^40 and the count below 2^32, so a quotient that is not whole
// lies at least 1 / count (2^-32) below the next whole number, while a quotient below 256 is
// rounded by at most 2^-46; a whole quotient is exact.
std::uint8_t channel_mean(std::uint64_t total, std::uint32_t count)
{
    // Both fit a signed 64-bit integer, whose conversion is a single instruction.
    return static_cast<std::uint8_t>(static_cast<double>(static_cast<std::int64_t>(total)) / static_cast<double>(static_cast<std::int64_t>(count)));
}

// The truncated mean colour of a region; transparent black for no pixels.
Rgba mean_of(ClusterBuilder const& builder, std::uint32_t label)
{
    std::uint32_t const count = builder.pixel_counts[label];
    if (count == 0)
        return {};
    // An opaque raster's alpha total is 255 times the count.
    std::uint8_t const alpha = builder.alpha_totals.empty() ? std::uint8_t { 255 } : channel_mean(channel_total(builder, label, 3), count);
    return { channel_mean(channel_total(builder, label, 0), count), channel_mean(channel_total(builder, label, 1), count),
        channel_mean(channel_total(builder, label, 2), count), alpha };
}

// Appends the pixel to the region's circular list.
void append_pixel(ClusterBuilder& builder, std::uint32_t label, std::uint32_t pixel)
{
    std::uint32_t* next = builder.next_pixel.data();
    std::uint32_t& tail = builder.list_tails[label];
    if (tail == no_pixel) {
        next[pixel] = pixel;
    } else {
        next[pixel] = next[tail];
        next[tail] = pixel;
    }
    tail = pixel;
}

// Appends the source's circular list after the target's; the source's list is left as it was,
// its pixels now shared, so the caller empties it or keeps it apart.
void append_list(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to)
{
    std::uint32_t const source_tail = builder.list_tails[from];
    if (source_tail == no_pixel)
        return;
    std::uint32_t& target_tail = builder.list_tails[to];
    if (target_tail != no_pixel) {
        std::uint32_t* next = builder.next_pixel.data();
        std::uint32_t const target_first = next[target_tail];
        next[target_tail] = next[source_tail];
        next[source_tail] = target_first;
    }
    target_tail = source_tail;
}

void join_cluster(ClusterBuilder& builder, std::uint32_t label, std::uint32_t pixel)
{
    append_pixel(builder, label, pixel);
    ++builder.pixel_counts[label];
    builder.labels[pixel] = label;
}

void start_cluster(ClusterBuilder& builder, std::uint32_t pixel)
{
    std::uint32_t label = builder.next_label;
    if (builder.label_count() > label) {
        builder.pixel_counts[label] = 0;
        builder.list_tails[label] = no_pixel;
    } else {
        builder.pixel_counts.push_back(0);
        builder.list_tails.push_back(no_pixel);
    }
    join_cluster(builder, label, pixel);
    ++builder.next_label;
}

// Work of the merges of a round of visits made ahead that no later visit of the round reads, left
// for the end of the round (see merge_with_early_visits): relabelling the merged regions' pixels
// and joining their pixel lists to their targets'.
struct DeferredMerges {
    struct Relabel {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        // The region's box before the merge, scanned when `scan`; otherwise its own list is
        // followed (it has no layers).
        SmallBox box;
        bool scan = false;
    };
    struct Splice {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
    };
    std::vector<Relabel> relabels;
    std::vector<Splice> splices;
};

// Moves a region's pixel list, count and, in stage 2, its totals, box, kept layers and
// residue into another, leaving it empty; the caller has relabelled its pixels. With `deferred`,
// the pixel list is joined later.
void move_region_data(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to, DeferredMerges* deferred = nullptr)
{
    if (deferred)
        deferred->splices.push_back({ from, to });
    else
        append_list(builder, from, to);
    // Stage 1 keeps no totals; finishing it gathers them.
    if (builder.stage != ClusterStage::pixel_clustering) {
        // The target's residue gains the source's. A region without a layer list has its sum as
        // residue, so only a list's residue needs adding to; the sums are added below.
        if (!builder.isolated_outputs.empty() && builder.isolated_outputs.count(from) != 0)
            builder.moved_residues[from] = builder.residue(from);
        auto& source = builder.totals[from];
        auto& target = builder.totals[to];
        if (source.layer_list != 0) {
            auto& moved = builder.layer_lists[source.layer_list - 1];
            if (target.layer_list == 0) {
                moved.residue.add(builder.sum(to));
                target.layer_list = source.layer_list;
            } else {
                auto& kept = builder.layer_lists[target.layer_list - 1];
                kept.layers.insert(kept.layers.end(), moved.layers.begin(), moved.layers.end());
                kept.residue.add(moved.residue);
                moved = {};
            }
        } else if (target.layer_list != 0) {
            builder.layer_lists[target.layer_list - 1].residue.add(builder.sum(from));
        }
        add_totals(builder, to, from);
        target.box.add(source.box);
        source = {};
        if (!builder.alpha_totals.empty())
            builder.alpha_totals[from] = 0;
        if (!builder.totals_high.empty())
            builder.totals_high[from] = {};
        builder.pixel_counts[to] += builder.pixel_counts[from];
        builder.pixel_counts[from] = 0;
        // The mean of an emptied region is never read again: no pixel holds its label.
        builder.means[to] = mean_of(builder, to);
    } else {
        builder.pixel_counts[to] += builder.pixel_counts[from];
        builder.pixel_counts[from] = 0;
    }
    if (!deferred)
        builder.list_tails[from] = no_pixel;
}

// Adds a kept region to another as a layer: the target holds its pixels and totals too, and the
// region keeps its own; the caller has relabelled its pixels.
void keep_region_data(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to, bool hole)
{
    // Its output colour stays apart: the target's residue does not change.
    if (builder.totals[to].layer_list == 0) {
        builder.layer_lists.push_back({ {}, builder.sum(to) });
        builder.totals[to].layer_list = static_cast<std::uint32_t>(builder.layer_lists.size());
    }
    auto& target = builder.totals[to];
    builder.layer_lists[target.layer_list - 1].layers.push_back({ from, hole });
    add_totals(builder, to, from);
    target.box.add(builder.totals[from].box);
    builder.pixel_counts[to] += builder.pixel_counts[from];
    builder.means[to] = mean_of(builder, to);
}

// colors_alike without a branch per channel: on a noisy raster the outcome follows no pattern.
bool alike_without_branches(Rgba a, Rgba b, int dropped_bits)
{
    auto alike = [&](std::uint8_t first, std::uint8_t second) {
        // |d| <= 1 exactly when d + 1, taken unsigned, is at most 2.
        return static_cast<unsigned>(static_cast<unsigned>((first >> dropped_bits) - (second >> dropped_bits) + 1) <= 2u);
    };
    return (alike(a.red, b.red) & alike(a.green, b.green) & alike(a.blue, b.blue)) != 0;
}

// The first stage's test for the pixel at column x; the four colour tests are all made up front,
// which gives the same decisions as making them only as needed.
void cluster_pixel(ClusterBuilder& builder, std::uint32_t pixel, std::uint32_t x)
{
    Rgba const* pixels = builder.raster->pixels.data();
    std::uint32_t const* labels = builder.labels.data();
    std::uint32_t const width = builder.raster->width;
    int const bits = builder.settings.dropped_bits;
    bool const has_up = pixel >= width;
    bool const has_left = x > 0;
    bool const has_up_left = has_up && has_left;
    Rgba const color = pixels[pixel];
    Rgba const up = has_up ? pixels[pixel - width] : Rgba {};
    Rgba const left = has_left ? pixels[pixel - 1] : Rgba {};
    Rgba const up_left = has_up_left ? pixels[pixel - width - 1] : Rgba {};
    std::uint32_t label_up = has_up ? labels[pixel - width] : 0;
    std::uint32_t label_left = has_left ? labels[pixel - 1] : 0;
    bool const alike_up = has_up & alike_without_branches(color, up, bits);
    bool const alike_left = has_left & alike_without_branches(color, left, bits);
    bool const alike_up_left = has_up_left & alike_without_branches(color, up_left, bits);

    if ((label_up != label_left) & alike_up & alike_left && alike_without_branches(left, up, bits)) {
        if (builder.pixel_counts[label_left] > builder.pixel_counts[label_up]) {
            move_cluster_pixels(builder, label_up, label_left);
            label_up = label_left;
        } else {
            std::uint32_t merged = label_left;
            move_cluster_pixels(builder, label_left, label_up);
            label_left = label_up;
            // A label of the newest region that was merged away is handed out again.
            if (merged + 1 == builder.next_label && builder.label_count() == builder.next_label)
                builder.next_label = merged;
        }
    }

    if (builder.settings.keyed() && color == builder.settings.key_color)
        return;
    bool const join_up = alike_up & alike_up_left;
    bool const join_left = alike_left & alike_up_left;
    if (join_up | join_left)
        join_cluster(builder, join_up ? label_up : label_left, pixel);
    else
        start_cluster(builder, pixel);
}

void finish_pixel_clustering(ClusterBuilder& builder)
{
    // The totals and boxes are gathered here in one pass instead of pixel by pixel as
    // regions grow and merge: integer sums do not depend on the order. A pixel holding label 0
    // belongs to region 0 unless it is a dropped key pixel.
    std::size_t const label_count = builder.label_count();
    std::uint32_t const width = builder.raster->width;
    std::uint32_t const height = builder.raster->height;
    builder.totals = LargeTable<RegionTotals>(label_count, RegionTotals {});
    builder.means = LargeTable<Rgba>(label_count, Rgba {});
    if (builder.raster->pixels.size() > largest_narrow_total_raster)
        builder.totals_high.assign(label_count, {});
    if (std::any_of(builder.raster->pixels.begin(), builder.raster->pixels.end(), [](Rgba pixel) { return pixel.alpha != 255; }))
        builder.alpha_totals.assign(label_count, 0);
    bool const keeps_boxes = width <= largest_small_box_side && height <= largest_small_box_side;
    {
        Rgba const* pixels = builder.raster->pixels.data();
        std::uint32_t const* labels = builder.labels.data();
        RegionTotals* totals = builder.totals.data();
        bool const keyed = builder.settings.keyed();
        Rgba const key = builder.settings.key_color;
        bool const narrow = builder.totals_high.empty();
        std::uint32_t* alpha_totals = builder.alpha_totals.empty() ? nullptr : builder.alpha_totals.data();
        std::uint32_t pixel = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x, ++pixel) {
                Rgba const color = pixels[pixel];
                if (keyed && color == key)
                    continue;
                std::uint32_t const label = labels[pixel];
                RegionTotals& region = totals[label];
                if (narrow) {
                    region.low[0] += color.red;
                    region.low[1] += color.green;
                    region.low[2] += color.blue;
                    if (alpha_totals)
                        alpha_totals[label] += color.alpha;
                } else {
                    add_to_channel(builder, label, 0, color.red);
                    add_to_channel(builder, label, 1, color.green);
                    add_to_channel(builder, label, 2, color.blue);
                    add_to_channel(builder, label, 3, color.alpha);
                }
                if (keeps_boxes) {
                    // Rows come in order: the first pixel gives the top, each later one the bottom.
                    SmallBox& box = region.box;
                    auto const column = static_cast<std::uint16_t>(x);
                    auto const row = static_cast<std::uint16_t>(y);
                    if (box.empty()) {
                        box = { column, row, static_cast<std::uint16_t>(column + 1), static_cast<std::uint16_t>(row + 1) };
                    } else {
                        box.left = std::min(box.left, column);
                        box.right = std::max(box.right, static_cast<std::uint16_t>(column + 1));
                        box.bottom = static_cast<std::uint16_t>(row + 1);
                    }
                }
            }
        }
    }
    // Counted first so each size's label list is allocated once: a noisy raster has millions of
    // one-pixel regions. Small areas are counted in a table, not looked up in the map.
    std::vector<std::uint64_t> small_counts(std::min<std::uint64_t>(small_area_limit, builder.raster->pixels.size() + 1), 0);
    for (std::uint32_t label = 0; label < label_count; ++label) {
        std::uint32_t const count = builder.pixel_counts[label];
        if (count == 1) {
            // The mean of one pixel is its colour.
            std::uint32_t const* low = builder.totals[label].low;
            builder.means[label] = { static_cast<std::uint8_t>(low[0]), static_cast<std::uint8_t>(low[1]), static_cast<std::uint8_t>(low[2]),
                static_cast<std::uint8_t>(channel_total(builder, label, 3)) };
        } else {
            builder.means[label] = mean_of(builder, label);
        }
        if (count == 0)
            continue;
        if (count < small_counts.size())
            ++small_counts[count];
        else
            ++builder.areas[count].count;
    }
    builder.small_areas.assign(small_counts.size(), nullptr);
    for (std::size_t area = 1; area < small_counts.size(); ++area) {
        if (small_counts[area] == 0)
            continue;
        auto& entry = builder.areas[area];
        entry.count = small_counts[area];
        builder.small_areas[area] = &entry;
    }
    for (auto& [area, entry] : builder.areas)
        entry.labels.reserve(entry.count);
    for (std::uint32_t label = 0; label < label_count; ++label) {
        std::uint64_t const area = builder.pixel_counts[label];
        if (area == 0)
            continue;
        AreaEntry* entry = area < builder.small_areas.size() ? builder.small_areas[area] : &builder.areas.find(area)->second;
        entry->labels.push_back(label);
    }
    // Visits are made ahead on other threads only on rasters where the threads pay for themselves.
    if (builder.raster->pixels.size() >= early_visit_minimum_raster)
        builder.merge_workspace = std::make_shared<MergeWorkspace>();
    builder.stage = ClusterStage::merging;
    builder.position = 0;
    builder.current_area = builder.areas.begin();
}

// The entry of an area, or null.
AreaEntry* find_area_entry(ClusterBuilder& builder, std::uint64_t area)
{
    if (area < builder.small_areas.size())
        return builder.small_areas[area];
    auto entry = builder.areas.find(area);
    return entry == builder.areas.end() ? nullptr : &entry->second;
}

// The entry of an area, added at its place when there is none.
AreaEntry& area_entry(ClusterBuilder& builder, std::uint64_t area)
{
    if (area < builder.small_areas.size()) {
        AreaEntry*& cached = builder.small_areas[area];
        if (!cached)
            cached = &builder.areas[area];
        return *cached;
    }
    return builder.areas[area];
}

// The closest neighbour of a region: the least (distance, label), as sorting the distinct
// neighbour labels ascending and taking the first of the smallest distance would give.
struct ClosestNeighbour {
    std::uint32_t label = 0;
    int distance = 0;
    /** Whether the region has a neighbour at all. */
    bool found = false;
    /** Whether it has more than one distinct neighbour. */
    bool several = false;
};

// What one pass over a region's pixels finds.
struct RegionVisit {
    ClosestNeighbour closest;
    /** boundary_pixel_count of a plane of the region's box holding its pixels with its holes
        cleared. */
    std::uint64_t boundary = 0;
    /** Whether the pixels were found by scanning the region's box. */
    bool scanned = false;
};

// Looks at every pixel of a region once for both things stage 2 needs to know of it: its
// neighbours (the labels around its pixels other than 0 and its own) and its boundary count.
// The pixels of its holes must hold hole_label, and its other pixels its own label `own`;
// region 0 shares label 0 with the dropped key pixels, which IsOwn tells apart.
// With Collect, the visitor does not look for the closest neighbour but lists the labels of the
// neighbours, without 0 and its own, into a buffer given by with_buffer; a label may come more
// than once, though not twice in a row.
template<typename IsOwn, bool Collect = false>
class RegionVisitor {
public:
    RegionVisitor(ClusterBuilder const& builder, std::uint32_t own, Rgba mean, IsOwn is_own)
        : m_labels(builder.labels.data())
        , m_means(builder.means.data())
        , m_width(builder.raster->width)
        , m_height(builder.raster->height)
        , m_own(own)
        , m_mean(mean)
        , m_is_own(is_own)
    {
    }

    // The buffer of a collecting visitor, which grows it as needed.
    void with_buffer(std::vector<std::uint32_t>& buffer) { m_listed = &buffer; }

    // Number of labels a collecting visitor listed.
    std::size_t listed_count() const { return m_listed_count; }

    // Pixel (x, y), holding `value`; only the region's pixels (its label or hole_label) count.
    // Forced inline, as is the step it calls per neighbour: left to itself the compiler made
    // that a call per neighbour of every pixel visited.
    [[gnu::always_inline]] void visit(std::uint32_t pixel, std::uint32_t x, std::uint32_t y, std::uint32_t value)
    {
        if (value != m_own && value != hole_label)
            return;
        if constexpr (Collect) {
            if (m_listed_count + 4 > m_listed->size())
                m_listed->resize(std::max<std::size_t>(64, 2 * m_listed->size()));
        }
        if (x > 0 && y > 0 && x + 1 < m_width && y + 1 < m_height) {
            std::uint32_t const up = m_labels[pixel - m_width];
            std::uint32_t const down = m_labels[pixel + m_width];
            std::uint32_t const left = m_labels[pixel - 1];
            std::uint32_t const right = m_labels[pixel + 1];
            bool const marked_up = m_is_own(pixel - m_width, up);
            bool const marked_down = m_is_own(pixel + m_width, down);
            bool const marked_left = m_is_own(pixel - 1, left);
            bool const marked_right = m_is_own(pixel + 1, right);
            // Most pixels of a large region lie inside it: nothing around them to look at.
            if (marked_up & marked_down & marked_left & marked_right)
                return;
            consider(up);
            consider(down);
            consider(left);
            consider(right);
            m_boundary += static_cast<std::uint64_t>(m_is_own(pixel, value));
            return;
        }
        // On the raster's edge no pixel is interior.
        if (y > 0)
            consider(m_labels[pixel - m_width]);
        if (y + 1 < m_height)
            consider(m_labels[pixel + m_width]);
        if (x > 0)
            consider(m_labels[pixel - 1]);
        if (x + 1 < m_width)
            consider(m_labels[pixel + 1]);
        m_boundary += static_cast<std::uint64_t>(m_is_own(pixel, value));
    }

    // The first neighbour label the visitor met; meaningful once it found one.
    std::uint32_t first_neighbour() const { return m_first; }

    RegionVisit result() const
    {
        RegionVisit visit;
        visit.boundary = m_boundary;
        if (m_found) {
            visit.closest.found = true;
            visit.closest.several = m_several;
            visit.closest.label = static_cast<std::uint32_t>(m_closest);
            visit.closest.distance = static_cast<int>(m_closest >> 32);
        }
        return visit;
    }

private:
    // Takes a label next to one of the region's pixels into account. On a noisy raster whether
    // it is another region, and which is closest, follows no pattern a branch predictor could
    // learn, so every label goes through the same steps and masks decide what it changes.
    [[gnu::always_inline]] void consider(std::uint32_t neighbour)
    {
        bool const counts = (neighbour != 0) & (neighbour != m_own) & (neighbour != hole_label);
        if constexpr (Collect) {
            // Written always and kept when it counts and differs from the last one kept.
            (*m_listed)[m_listed_count] = neighbour;
            m_listed_count += static_cast<std::size_t>(counts & (neighbour != m_last_listed));
            m_last_listed = counts ? neighbour : m_last_listed;
            return;
        }
        // The least (distance, label): the first of the smallest distance among the neighbour
        // labels in ascending order.
        int const distance = color_distance(m_mean, m_means[counts ? neighbour : 0]);
        std::uint64_t const key = counts ? (static_cast<std::uint64_t>(distance) << 32) | neighbour : UINT64_MAX;
        m_closest = std::min(m_closest, key);
        m_several |= counts & m_found & (neighbour != m_first);
        m_first = (counts & !m_found) ? neighbour : m_first;
        m_found |= counts;
    }

    std::uint32_t const* m_labels;
    Rgba const* m_means;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_own;
    Rgba m_mean;
    IsOwn m_is_own;
    std::uint64_t m_closest = UINT64_MAX;
    std::uint32_t m_first = 0;
    bool m_found = false;
    bool m_several = false;
    // Marked pixels (the region's outside its holes) that are not interior: on the raster's edge
    // or next to an unmarked pixel. Marked pixels lie in the box, so a pixel interior in this
    // sense is off the box's edge too, as boundary_pixel_count asks.
    std::uint64_t m_boundary = 0;
    std::vector<std::uint32_t>* m_listed = nullptr;
    std::size_t m_listed_count = 0;
    std::uint32_t m_last_listed = 0;
};

// Whether a region is visited by scanning its box; see scan_box_factor. Region 0 is always
// walked: its label also marks the dropped key pixels.
bool scans_region(ClusterBuilder const& builder, std::uint32_t label, std::uint32_t own)
{
    SmallBox const& box = builder.totals[label].box;
    return own != 0 && !box.empty() && box.size() <= scan_box_factor * builder.pixel_counts[label];
}

// A large box is scanned on `workers` in this many bands of rows per thread, at most.
constexpr std::uint32_t bands_per_thread = 4;

// The bands of rows a box is split into for scanning on the threads, or 1.
std::uint32_t band_count(SmallBox const& box, WorkerPool const* workers)
{
    if (!workers || box.size() < parallel_box_minimum)
        return 1;
    return std::min<std::uint32_t>(box.bottom - box.top, bands_per_thread * workers->size());
}

// Rows first to last (exclusive) of band `band` of `bands` of a box.
std::pair<std::uint32_t, std::uint32_t> band_rows(SmallBox const& box, std::uint32_t band, std::uint32_t bands)
{
    std::uint32_t const rows = box.bottom - box.top;
    return { box.top + static_cast<std::uint32_t>(std::uint64_t { rows } * band / bands), box.top + static_cast<std::uint32_t>(std::uint64_t { rows } * (band + 1) / bands) };
}

// visit_region for a large box on `workers`: each band of rows is visited on its own, and the
// bands' findings put together (the least key, whether any band found a neighbour other than the
// first band's first, and the sum of the boundary counts). Kept apart from visit_region, which
// stays small for the visits of small regions.
RegionVisit visit_in_bands(ClusterBuilder const& builder, std::uint32_t label, std::uint32_t own, WorkerPool& workers)
{
    std::uint32_t const* labels = builder.labels.data();
    Rgba const mean = builder.means[label];
    std::uint32_t const width = builder.raster->width;
    auto is_own = [own](std::uint32_t, std::uint32_t value) { return value == own; };
    SmallBox const box = builder.totals[label].box;
    std::uint32_t const bands = band_count(box, &workers);
    std::vector<RegionVisit> found(bands);
    std::vector<std::uint32_t> firsts(bands);
    workers.run(bands, [&](std::size_t band) {
        RegionVisitor visitor(builder, own, mean, is_own);
        auto const [first, last] = band_rows(box, static_cast<std::uint32_t>(band), bands);
        for (std::uint32_t y = first; y < last; ++y) {
            std::uint32_t const row = y * width;
            for (std::uint32_t x = box.left; x < box.right; ++x)
                visitor.visit(row + x, x, y, labels[row + x]);
        }
        found[band] = visitor.result();
        firsts[band] = visitor.first_neighbour();
    });
    RegionVisit visit;
    visit.scanned = true;
    std::uint64_t least = UINT64_MAX;
    std::uint32_t first = 0;
    for (std::uint32_t band = 0; band < bands; ++band) {
        RegionVisit const& part = found[band];
        visit.boundary += part.boundary;
        if (!part.closest.found)
            continue;
        least = std::min(least, (static_cast<std::uint64_t>(part.closest.distance) << 32) | part.closest.label);
        if (!visit.closest.found)
            first = firsts[band];
        visit.closest.several |= part.closest.several || firsts[band] != first;
        visit.closest.found = true;
    }
    if (visit.closest.found) {
        visit.closest.label = static_cast<std::uint32_t>(least);
        visit.closest.distance = static_cast<int>(least >> 32);
    }
    return visit;
}

// The neighbours and boundary count of a region (the merge stage's neighbour search and its
// boundary test). Its holes' pixels are left holding hole_label for the relabelling that follows.
// A large box is scanned on `workers`, when given.
RegionVisit visit_region(ClusterBuilder& builder, std::uint32_t label, std::uint32_t own, WorkerPool* workers = nullptr)
{
    std::uint32_t* labels = builder.labels.data();
    for_each_hole_pixel(builder, label, [&](std::uint32_t pixel) { labels[pixel] = hole_label; });
    if (workers && scans_region(builder, label, own) && band_count(builder.totals[label].box, workers) > 1)
        return visit_in_bands(builder, label, own, *workers);
    Rgba const mean = builder.means[label];
    std::uint32_t const width = builder.raster->width;
    auto is_own = [own](std::uint32_t, std::uint32_t value) { return value == own; };
    if (scans_region(builder, label, own)) {
        RegionVisitor visitor(builder, own, mean, is_own);
        SmallBox const& box = builder.totals[label].box;
        for (std::uint32_t y = box.top; y < box.bottom; ++y) {
            std::uint32_t const row = y * width;
            for (std::uint32_t x = box.left; x < box.right; ++x)
                visitor.visit(row + x, x, y, labels[row + x]);
        }
        RegionVisit visit = visitor.result();
        visit.scanned = true;
        return visit;
    }
    if (own != 0) {
        RegionVisitor visitor(builder, own, mean, is_own);
        for_each_region_pixel(builder, label, [&](std::uint32_t pixel) { visitor.visit(pixel, pixel % width, pixel / width, labels[pixel]); });
        return visitor.result();
    }
    Rgba const* pixels = builder.raster->pixels.data();
    Rgba const key = builder.settings.key_color;
    RegionVisitor visitor(builder, own, mean, [pixels, key](std::uint32_t pixel, std::uint32_t value) { return value == 0 && pixels[pixel] != key; });
    for_each_region_pixel(builder, label, [&](std::uint32_t pixel) { visitor.visit(pixel, pixel % width, pixel / width, labels[pixel]); });
    return visitor.result();
}

// Gives every pixel of the region, which hold its label `own` or hole_label, the label `to`.
// A large box is relabelled on `workers`, a band of rows each.
void relabel_region(ClusterBuilder& builder, std::uint32_t label, std::uint32_t own, std::uint32_t to, bool scan, WorkerPool* workers = nullptr)
{
    std::uint32_t* labels = builder.labels.data();
    if (!scan) {
        for_each_region_pixel(builder, label, [&](std::uint32_t pixel) { labels[pixel] = to; });
        return;
    }
    SmallBox const box = builder.totals[label].box;
    std::uint32_t const width = builder.raster->width;
    auto relabel_rows = [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t y = first; y < last; ++y) {
            std::uint32_t* row = labels + static_cast<std::size_t>(y) * width;
            for (std::uint32_t x = box.left; x < box.right; ++x) {
                std::uint32_t const value = row[x];
                row[x] = value == own || value == hole_label ? to : value;
            }
        }
    };
    std::uint32_t const bands = band_count(box, workers);
    if (bands == 1) {
        relabel_rows(box.top, box.bottom);
        return;
    }
    workers->run(bands, [&](std::size_t band) {
        auto const [first, last] = band_rows(box, static_cast<std::uint32_t>(band), bands);
        relabel_rows(first, last);
    });
}

// Merges a visited region (whose holes' pixels hold hole_label, if it has any) into its closest
// neighbour, or outputs it when it has none; answers the label it merged into, 0 for none.
std::uint32_t settle_region(ClusterBuilder& builder, std::uint32_t label, std::uint64_t area, RegionVisit const& visit, DeferredMerges* deferred = nullptr,
    WorkerPool* workers = nullptr)
{
    auto const& settings = builder.settings;
    std::uint32_t const own = label;
    ClosestNeighbour const& closest = visit.closest;
    if (!closest.found) {
        for_each_hole_pixel(builder, label, [&](std::uint32_t pixel) { builder.labels[pixel] = own; });
        // Dropped key pixels can isolate a region; otherwise only the last region has no neighbours.
        if (area == builder.areas.rbegin()->first || settings.keyed()) {
            builder.output.push_back(label);
            builder.isolated_outputs.insert(label);
        }
        return 0;
    }
    std::uint32_t const target = closest.label;

    bool keep = settings.minimum_area < area && area < settings.maximum_area && closest.distance > settings.layer_difference
        && (settings.minimum_area == 0 || visit.boundary < area);
    static_assert(hole_neighbour_limit == 1, "the visit tells one neighbour from several");
    bool hole = !closest.several;
    if (keep)
        builder.output.push_back(label);

    AreaEntry* old_entry = find_area_entry(builder, builder.area(target));
    if (old_entry && old_entry->count > 0)
        --old_entry->count;
    if (deferred && (visit.scanned || builder.layers_of(label).empty()))
        deferred->relabels.push_back({ label, target, builder.totals[label].box, visit.scanned });
    else
        relabel_region(builder, label, own, target, visit.scanned, workers);
    if (keep)
        keep_region_data(builder, label, target, hole);
    else
        move_region_data(builder, label, target, deferred);
    auto& new_entry = area_entry(builder, builder.area(target));
    ++new_entry.count;
    new_entry.labels.push_back(target);
    return target;
}

// Visits a region and settles it; answers the label it merged into, 0 for none.
std::uint32_t merge_region(ClusterBuilder& builder, std::uint32_t label, std::uint64_t area, WorkerPool* workers = nullptr)
{
    // The label at the region's first pixel, which counts as its own: every pixel of a
    // region that is neither empty nor a kept layer holds its label (joining, moving and
    // combining relabel all the pixels they add), and only such regions are visited.
    return settle_region(builder, label, area, visit_region(builder, label, label, workers), nullptr, workers);
}

// How many visits ahead the records of a region, and then the rows of its box, are prefetched.
constexpr std::size_t record_prefetch_distance = 16;
constexpr std::size_t row_prefetch_distance = 8;
// Boxes of up to this many pixels have their rows prefetched.
constexpr std::uint64_t largest_prefetched_box = 256;

// Asks for the cache line holding the address early; a hint without effect on any result.
void prefetch(void const* address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    static_cast<void>(address);
#endif
}

// Prefetches the label map's rows along a small region's box, and the rows above and below it.
void prefetch_box_rows(ClusterBuilder const& builder, std::uint32_t label)
{
    SmallBox const& box = builder.totals[label].box;
    if (box.empty() || box.size() > largest_prefetched_box)
        return;
    std::uint32_t const width = builder.raster->width;
    std::uint32_t const first = box.top > 0 ? box.top - 1u : 0u;
    std::uint32_t const last = std::min<std::uint32_t>(box.bottom, builder.raster->height - 1);
    for (std::uint32_t y = first; y <= last; ++y) {
        std::uint32_t const* row = builder.labels.data() + static_cast<std::size_t>(y) * width;
        prefetch(row + box.left);
        prefetch(row + box.right - 1);
    }
}

// Long lists are sorted by their 16-bit halves, low then high, each pass stable: linear, and a
// sorted list is a sorted list however it was made.
constexpr std::size_t radix_sort_minimum = 4'096;

using LabelIterator = std::vector<std::uint32_t, TableAllocator<std::uint32_t>>::iterator;

void sort_labels(ClusterBuilder& builder, LabelIterator begin, LabelIterator end)
{
    auto const count = static_cast<std::size_t>(end - begin);
    if (count < radix_sort_minimum) {
        std::sort(begin, end);
        return;
    }
    auto& scratch = builder.sort_scratch;
    scratch.resize(count);
    std::vector<std::uint32_t> offsets(65'536);
    for (int pass = 0; pass < 2; ++pass) {
        int const shift = 16 * pass;
        std::fill(offsets.begin(), offsets.end(), 0);
        for (auto label = begin; label != end; ++label)
            ++offsets[(*label >> shift) & 0xFFFF];
        std::uint32_t total = 0;
        for (auto& offset : offsets)
            total += std::exchange(offset, total);
        for (auto label = begin; label != end; ++label)
            scratch[offsets[(*label >> shift) & 0xFFFF]++] = *label;
        std::copy(scratch.begin(), scratch.end(), begin);
    }
}

// Visits worked out ahead. Most of stage 2's time goes into visits: reading the label map around
// a region's pixels and the means of its neighbours, which waits on memory at nearly every step.
// A visit reads the state the merges before it leave, but a merge changes little of it: the
// merged region's pixels take the label of the region it goes into, whose mean changes. So the
// regions of a run of one size are visited ahead on a few threads, on the state before the run,
// and as the run is then merged in order each visit is brought up to date: a neighbour merged
// since stands for the region it went into, and the distance to a neighbour whose mean changed is
// taken again. The neighbours, closest neighbour and boundary count are exactly those of a visit
// made in order. Regions with holes (whose visit marks pixels) and region 0 (whose label the
// dropped key pixels share) are visited in order as before; merging region 0 gives its pixels a
// label and its neighbours new neighbours, so the rest of that run is visited in order too.

// Regions of one size merged with one round of visits ahead: as many as make this many pixels,
// within the limits below. Fewer rounds cost less waiting for threads; shorter ones keep the
// tables of labels changed during a round in the nearer caches.
constexpr std::uint64_t early_round_pixels = 65'536;
constexpr std::uint64_t longest_early_round = 8192;
// Regions visited ahead by one piece of work: as many as make this many pixels, at most 256.
constexpr std::uint64_t early_block_pixels = 1'024;
// Regions smaller than this are merged without visits ahead. Their visits are short, and so
// many of their neighbours are merged in the same round that bringing the visits up to date and
// merging on a thread that did not make them costs more than the visits themselves (measured on
// the benchmark's noisy photograph: with regions of 1 pixel visited ahead, stage 2 took longer).
constexpr std::uint64_t smallest_early_area = 6;
// Sizes with fewer pixels in all are merged without visits ahead.
constexpr std::uint64_t fewest_early_pixels = 4'096;
// Fewer deferred list joins than this are done on the calling thread alone.
constexpr std::size_t splices_per_thread = 4'096;
// A visit's neighbour labels are sorted and repeats removed when there are more than this.
constexpr std::size_t unsorted_neighbour_limit = 8;

// A region's visit made ahead.
struct EarlyVisit {
    // Its neighbours' keys, (distance << 32) | label, the least first, in its block's buffer.
    std::uint32_t first_key = 0;
    std::uint32_t key_count = 0;
    std::uint64_t boundary = 0;
    // The region's mean, which does not change before it is merged.
    Rgba mean;
    bool ready = false;
    bool scanned = false;
    bool several = false;
};

// The labels merged or given a new mean during a round: a merged label maps to the label it went
// into, one whose mean changed to itself.
class ChangedLabels {
public:
    // Empties the table, with room for the changes of `merges` merges.
    void start(std::size_t merges)
    {
        std::size_t slots = 64;
        while (slots < 4 * merges)
            slots *= 2;
        if (slots > m_slots.size() || ++m_round == 0) {
            m_slots.assign(std::max(slots, m_slots.size()), Slot {});
            m_round = 1;
        }
        m_mask = std::min(slots, m_slots.size()) - 1;
        // Most labels looked up did not change; a bit per hash tells most of them at once.
        std::size_t const words = std::min<std::size_t>(slots / 2, longest_filter);
        m_filter.assign(words, 0);
        m_filter_mask = words * 64 - 1;
    }

    void set(std::uint32_t label, std::uint32_t to)
    {
        std::size_t const bit = filter_bit(label);
        m_filter[bit / 64] |= std::uint64_t { 1 } << (bit % 64);
        for (std::size_t i = slot_of(label);; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.round != m_round || slot.label == label) {
                slot = { label, to, m_round };
                return;
            }
        }
    }

    // Whether the label changed in this round.
    bool changed(std::uint32_t label) const
    {
        std::size_t const bit = filter_bit(label);
        if ((m_filter[bit / 64] & (std::uint64_t { 1 } << (bit % 64))) == 0)
            return false;
        for (std::size_t i = slot_of(label);; i = (i + 1) & m_mask) {
            Slot const& slot = m_slots[i];
            if (slot.round != m_round)
                return false;
            if (slot.label == label)
                return true;
        }
    }

    // The label that stands for the label now: the one it was merged into, followed on.
    std::uint32_t current(std::uint32_t label) const
    {
        for (;;) {
            std::uint32_t to = label;
            for (std::size_t i = slot_of(label);; i = (i + 1) & m_mask) {
                Slot const& slot = m_slots[i];
                if (slot.round != m_round)
                    break;
                if (slot.label == label) {
                    to = slot.to;
                    break;
                }
            }
            if (to == label)
                return label;
            label = to;
        }
    }

private:
    struct Slot {
        std::uint32_t label = 0;
        std::uint32_t to = 0;
        std::uint32_t round = 0;
    };

    std::size_t slot_of(std::uint32_t label) const { return (static_cast<std::size_t>(label) * 0x9E3779B97F4A7C15ull >> 40) & m_mask; }

    std::size_t filter_bit(std::uint32_t label) const { return (static_cast<std::size_t>(label) * 0xD6E8FEB86659FD93ull >> 32) & m_filter_mask; }

    // Words of the filter at most: 32 KiB.
    static constexpr std::size_t longest_filter = 4'096;

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::uint32_t m_round = 0;
    std::vector<std::uint64_t> m_filter;
    std::size_t m_filter_mask = 0;
};

}

struct MergeWorkspace {
    WorkerPool workers;
    std::vector<EarlyVisit> visits;
    // Per block of a round: the neighbours' keys of its visits, and a buffer for their labels.
    std::vector<std::vector<std::uint64_t>> keys;
    std::vector<std::vector<std::uint32_t>> found;
    ChangedLabels changed;
    DeferredMerges deferred;
};

namespace {

// Visits a region of the given size on the builder as it is, without changing it; a region no
// longer of that size, region 0 and a region with holes are left to be visited in order.
void visit_early(ClusterBuilder const& builder, std::uint32_t label, std::uint64_t area, std::vector<std::uint32_t>& found, std::vector<std::uint64_t>& keys, EarlyVisit& result)
{
    result.ready = false;
    if (label == 0 || builder.pixel_counts[label] != area)
        return;
    for (auto const& layer : builder.layers_of(label)) {
        if (layer.hole)
            return;
    }
    std::uint32_t const* labels = builder.labels.data();
    std::uint32_t const width = builder.raster->width;
    Rgba const mean = builder.means[label];
    auto is_own = [label](std::uint32_t, std::uint32_t value) { return value == label; };
    RegionVisitor<decltype(is_own), true> visitor(builder, label, mean, is_own);
    visitor.with_buffer(found);
    bool const scanned = scans_region(builder, label, label);
    if (scanned) {
        SmallBox const& box = builder.totals[label].box;
        for (std::uint32_t y = box.top; y < box.bottom; ++y) {
            std::uint32_t const row = y * width;
            for (std::uint32_t x = box.left; x < box.right; ++x)
                visitor.visit(row + x, x, y, labels[row + x]);
        }
    } else {
        for_each_region_pixel(builder, label, [&](std::uint32_t pixel) { visitor.visit(pixel, pixel % width, pixel / width, labels[pixel]); });
    }
    std::size_t count = visitor.listed_count();
    if (count > unsorted_neighbour_limit) {
        std::sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(count));
        count = static_cast<std::size_t>(std::unique(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(count)) - found.begin());
    }
    Rgba const* means = builder.means.data();
    std::size_t const first = keys.size();
    std::size_t least = first;
    bool several = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t const neighbour = found[i];
        keys.push_back((static_cast<std::uint64_t>(color_distance(mean, means[neighbour])) << 32) | neighbour);
        if (keys.back() < keys[least])
            least = keys.size() - 1;
        several |= neighbour != found[0];
    }
    if (count > 0)
        std::swap(keys[first], keys[least]);
    result.first_key = static_cast<std::uint32_t>(first);
    result.key_count = static_cast<std::uint32_t>(count);
    result.boundary = visitor.result().boundary;
    result.scanned = scanned;
    result.several = several;
    result.mean = mean;
    result.ready = true;
}

// The visit of a region made ahead, brought up to date with the changes of the round so far.
RegionVisit brought_up_to_date(ClusterBuilder const& builder, std::uint32_t label, EarlyVisit const& early, std::uint64_t const* keys, ChangedLabels const& changed)
{
    RegionVisit visit;
    visit.boundary = early.boundary;
    visit.scanned = early.scanned;
    if (early.key_count == 0)
        return visit;
    visit.closest.found = true;
    bool stale = false;
    for (std::uint32_t i = 0; i < early.key_count && !stale; ++i)
        stale = changed.changed(static_cast<std::uint32_t>(keys[i]));
    std::uint64_t least = keys[0];
    bool several = early.several;
    if (stale) {
        Rgba const mean = early.mean;
        least = UINT64_MAX;
        several = false;
        std::uint32_t first = 0;
        for (std::uint32_t i = 0; i < early.key_count; ++i) {
            std::uint64_t key = keys[i];
            auto neighbour = static_cast<std::uint32_t>(key);
            if (changed.changed(neighbour)) {
                neighbour = changed.current(neighbour);
                key = (static_cast<std::uint64_t>(color_distance(mean, builder.means[neighbour])) << 32) | neighbour;
            }
            least = std::min(least, key);
            if (i == 0)
                first = neighbour;
            several |= neighbour != first;
        }
    }
    visit.closest.label = static_cast<std::uint32_t>(least);
    visit.closest.distance = static_cast<int>(least >> 32);
    visit.closest.several = several;
    return visit;
}

// Does the deferred work of a round's merges on the workspace's threads: the relabelling, and with
// `lists` the joining of pixel lists too. A round's visits ahead read the label map, so the
// relabelling is done at the end of each round; they read only the pixel lists of regions of the
// size being merged, and a region that lists are joined to has grown past that size, so the
// lists wait until the last round of the size.
void finish_deferred_merges(ClusterBuilder& builder, MergeWorkspace& workspace, std::size_t block_length, bool lists)
{
    auto& deferred = workspace.deferred;
    std::uint32_t* labels = builder.labels.data();
    std::uint32_t const width = builder.raster->width;
    // The merged regions share no pixel, but a box holds pixels of other regions, which another
    // thread may be relabelling: the label map is read and written as atomic words.
    auto const& relabels = deferred.relabels;
    workspace.workers.run((relabels.size() + block_length - 1) / block_length, [&](std::size_t block) {
        std::size_t const last = std::min(relabels.size(), (block + 1) * block_length);
        for (std::size_t i = block * block_length; i < last; ++i) {
            auto const& relabel = relabels[i];
            if (!relabel.scan) {
                for_each_own_pixel(builder, relabel.from, [&](std::uint32_t pixel) { std::atomic_ref<std::uint32_t>(labels[pixel]).store(relabel.to, std::memory_order_relaxed); });
                continue;
            }
            SmallBox const& box = relabel.box;
            for (std::uint32_t y = box.top; y < box.bottom; ++y) {
                std::uint32_t* row = labels + static_cast<std::size_t>(y) * width;
                for (std::uint32_t x = box.left; x < box.right; ++x) {
                    std::atomic_ref<std::uint32_t> cell(row[x]);
                    if (cell.load(std::memory_order_relaxed) == relabel.from)
                        cell.store(relabel.to, std::memory_order_relaxed);
                }
            }
        }
    });
    // Lists are joined in merge order per target, each target's on one thread: the lists of
    // different targets, and of the regions joined to them, share no pixel.
    deferred.relabels.clear();
    if (!lists)
        return;
    auto const& splices = deferred.splices;
    std::size_t const parts = splices.size() < splices_per_thread ? 1 : workspace.workers.size();
    workspace.workers.run(parts, [&](std::size_t part) {
        for (auto const& splice : splices) {
            if (splice.to % parts == part) {
                append_list(builder, splice.from, splice.to);
                builder.list_tails[splice.from] = no_pixel;
            }
        }
    });
    deferred.splices.clear();
}

// Merges the regions of one size, `labels` in order, with visits made ahead.
void merge_with_early_visits(ClusterBuilder& builder, std::uint64_t area, std::vector<std::uint32_t, TableAllocator<std::uint32_t>> const& labels)
{
    MergeWorkspace& workspace = *builder.merge_workspace;
    std::size_t const count = labels.size();
    auto const round_length = static_cast<std::size_t>(std::clamp<std::uint64_t>(early_round_pixels / area, 1, longest_early_round));
    auto const block_length = static_cast<std::size_t>(std::clamp<std::uint64_t>(early_block_pixels / area, 1, 256));
    bool in_order = false;
    for (std::size_t begin = 0; begin < count; begin += round_length) {
        std::size_t const end = std::min(count, begin + round_length);
        std::size_t const blocks = (end - begin + block_length - 1) / block_length;
        if (workspace.keys.size() < blocks) {
            workspace.keys.resize(blocks);
            workspace.found.resize(blocks);
        }
        workspace.visits.resize(end - begin);
        if (!in_order) {
            ClusterBuilder const& state = builder;
            workspace.workers.run(blocks, [&](std::size_t block) {
                auto& keys = workspace.keys[block];
                keys.clear();
                std::size_t const first = begin + block * block_length;
                std::size_t const last = std::min(end, first + block_length);
                for (std::size_t i = first; i < last; ++i)
                    visit_early(state, labels[i], area, workspace.found[block], keys, workspace.visits[i - begin]);
            });
        }
        workspace.changed.start(end - begin);
        // The region that the visit made ahead found closest is most often the one merged into.
        auto likely_target = [&](std::size_t i) -> std::uint32_t {
            EarlyVisit const& early = workspace.visits[i - begin];
            return early.ready && early.key_count > 0 ? static_cast<std::uint32_t>(workspace.keys[(i - begin) / block_length][early.first_key]) : 0;
        };
        for (std::size_t i = begin; i < end; ++i) {
            // Merging waits on the records of the region and its target and on the label map
            // over its box; those of the merges some regions ahead are asked for early.
            if (i + 2 * record_prefetch_distance < end) {
                EarlyVisit const& early = workspace.visits[i + 2 * record_prefetch_distance - begin];
                prefetch(&early);
            }
            if (i + record_prefetch_distance < end) {
                EarlyVisit const& early = workspace.visits[i + record_prefetch_distance - begin];
                if (early.ready)
                    prefetch(workspace.keys[(i + record_prefetch_distance - begin) / block_length].data() + early.first_key);
                std::uint32_t const ahead = labels[i + record_prefetch_distance];
                std::uint32_t const target = likely_target(i + record_prefetch_distance);
                for (std::uint32_t region : { ahead, target }) {
                    prefetch(&builder.pixel_counts[region]);
                    prefetch(&builder.totals[region]);
                    prefetch(&builder.means[region]);
                }
            }
            std::uint32_t const label = labels[i];
            if (builder.pixel_counts[label] != area)
                continue;
            EarlyVisit const& early = workspace.visits[i - begin];
            std::uint32_t target = 0;
            if (early.ready && !in_order) {
                std::uint64_t const* keys = workspace.keys[(i - begin) / block_length].data() + early.first_key;
                target = settle_region(builder, label, area, brought_up_to_date(builder, label, early, keys, workspace.changed), &workspace.deferred);
            } else {
                // A visit in order reads the label map and pixel lists as the merges so far left them.
                finish_deferred_merges(builder, workspace, block_length, true);
                target = merge_region(builder, label, area, &workspace.workers);
                in_order |= label == 0 && target != 0;
            }
            if (target != 0) {
                workspace.changed.set(label, target);
                workspace.changed.set(target, target);
            }
        }
        finish_deferred_merges(builder, workspace, block_length, end == count);
    }
}

void merge_area_entry(ClusterBuilder& builder, std::uint64_t area, AreaEntry& entry)
{
    if (entry.count == 0)
        return;
    // Regions only grow during merging, so the labels of this size are those that reached it.
    // Merging adds labels only to larger sizes, so the list is sorted in place and then let go.
    // The labels stage 1 left come first and in order; only those added later need sorting.
    auto& labels = entry.labels;
    auto const unsorted = std::is_sorted_until(labels.begin(), labels.end());
    if (unsorted != labels.end()) {
        sort_labels(builder, unsorted, labels.end());
        std::inplace_merge(labels.begin(), unsorted, labels.end());
    }
    std::size_t const count = labels.size();
    if (builder.merge_workspace && area >= smallest_early_area && count > 1 && count * area >= fewest_early_pixels) {
        merge_with_early_visits(builder, area, labels);
        labels = {};
        return;
    }
    WorkerPool* const workers = builder.merge_workspace ? &builder.merge_workspace->workers : nullptr;
    // Regions of one size lie far apart, so each visit would wait for its data in turn. The
    // records of the regions some visits ahead are asked for early, and then the rows of their
    // boxes, so that those waits overlap (measured on the benchmark's noisy photograph: visits
    // of regions of 2 to 99 pixels take half the time).
    for (std::size_t i = 0; i < count; ++i) {
        if (i + record_prefetch_distance < count) {
            std::uint32_t const ahead = labels[i + record_prefetch_distance];
            prefetch(&builder.pixel_counts[ahead]);
            prefetch(&builder.totals[ahead]);
            prefetch(&builder.means[ahead]);
        }
        if (i + row_prefetch_distance < count && builder.pixel_counts[labels[i + row_prefetch_distance]] == area)
            prefetch_box_rows(builder, labels[i + row_prefetch_distance]);
        std::uint32_t const label = labels[i];
        if (builder.pixel_counts[label] == area)
            merge_region(builder, label, area, workers);
    }
    labels = {};
}

}

ColourSums ClusterBuilder::sum(std::uint32_t label) const
{
    ColourSums sums;
    for (int channel = 0; channel < 4; ++channel) {
        std::uint64_t const total = channel_total(*this, label, channel);
        sums.low[channel] = static_cast<std::uint32_t>(total);
        sums.high[channel] = static_cast<std::uint8_t>(total >> 32);
    }
    sums.count = pixel_counts[label];
    return sums;
}

ColourSums ClusterBuilder::residue(std::uint32_t label) const
{
    if (pixel_counts[label] == 0) {
        auto moved = moved_residues.find(label);
        if (moved != moved_residues.end())
            return moved->second;
    }
    std::uint32_t list = totals[label].layer_list;
    return list == 0 ? sum(label) : layer_lists[list - 1].residue;
}

void ColourSums::add(Rgba color)
{
    add_to(0, color.red);
    add_to(1, color.green);
    add_to(2, color.blue);
    add_to(3, color.alpha);
    ++count;
}

void ColourSums::add(ColourSums const& other)
{
    for (int channel = 0; channel < 4; ++channel)
        add_to(channel, other.total(channel));
    count += other.count;
}

Rgba ColourSums::mean() const
{
    if (count == 0)
        return {};
    auto channel_mean = [&](int channel) { return static_cast<std::uint8_t>(total(channel) / count); };
    return { channel_mean(0), channel_mean(1), channel_mean(2), channel_mean(3) };
}

ClusterSettings ClusterSettings::from(TracerConfig const& config, RgbaRaster const& raster, Rgba key_color)
{
    ClusterSettings settings;
    settings.minimum_area = minimum_region_area(config.filter_speckle);
    settings.maximum_area = static_cast<std::uint64_t>(raster.width) * raster.height;
    settings.dropped_bits = most_precision_bits - std::clamp(config.color_precision, fewest_precision_bits, most_precision_bits);
    settings.layer_difference = config.layer_difference;
    settings.key_color = key_color;
    return settings;
}

bool colors_alike(Rgba a, Rgba b, int dropped_bits)
{
    auto alike = [&](std::uint8_t first, std::uint8_t second) { return std::abs((first >> dropped_bits) - (second >> dropped_bits)) <= 1; };
    return alike(a.red, b.red) && alike(a.green, b.green) && alike(a.blue, b.blue);
}

int color_distance(Rgba a, Rgba b)
{
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

ClusterBuilder start_clustering(RgbaRaster const& raster, ClusterSettings const& settings)
{
    ClusterBuilder builder;
    builder.raster = &raster;
    builder.settings = settings;
    std::size_t const pixel_count = builder.raster->pixels.size();
    // At most one label per pixel besides label 0: reserved, the tables never move, and only the
    // labels handed out touch their memory.
    builder.pixel_counts = GrowingTable<std::uint32_t>(pixel_count + 1);
    builder.list_tails = GrowingTable<std::uint32_t>(pixel_count + 1);
    builder.pixel_counts.push_back(0);
    builder.list_tails.push_back(no_pixel);
    builder.labels = LargeTable<std::uint32_t>(pixel_count, 0);
    builder.next_pixel = LargeTable<std::uint32_t>(pixel_count, no_pixel);
    return builder;
}

ClusterBuilder cluster_colours(RgbaRaster const& raster, ClusterSettings const& settings)
{
    auto builder = start_clustering(raster, settings);
    while (!clustering_step(builder)) { }
    return builder;
}

bool clustering_step(ClusterBuilder& builder)
{
    switch (builder.stage) {
    case ClusterStage::pixel_clustering: {
        std::uint64_t const total = builder.raster->pixels.size();
        std::uint64_t const end = std::min(total, builder.position + pixels_per_tick);
        std::uint32_t const width = builder.raster->width;
        auto x = builder.position < end ? static_cast<std::uint32_t>(builder.position % width) : 0u;
        for (; builder.position < end; ++builder.position) {
            cluster_pixel(builder, static_cast<std::uint32_t>(builder.position), x);
            if (++x == width)
                x = 0;
        }
        if (builder.position == total)
            finish_pixel_clustering(builder);
        return false;
    }
    case ClusterStage::merging: {
        std::uint64_t const entries = std::max<std::uint64_t>(1, builder.position / 16);
        for (std::uint64_t handled = 0; handled < entries && builder.current_area != builder.areas.end(); ++handled) {
            // Merging inserts only larger areas, so the iterator stays valid and they come later.
            auto entry = builder.current_area;
            merge_area_entry(builder, entry->first, entry->second);
            ++builder.current_area;
            ++builder.position;
        }
        if (builder.current_area == builder.areas.end()) {
            builder.stage = ClusterStage::done;
            builder.merge_workspace.reset();
        }
        return builder.stage == ClusterStage::done;
    }
    case ClusterStage::done:
        return true;
    }
    return true;
}

std::vector<std::uint32_t> neighbour_labels(ClusterBuilder const& builder, std::uint32_t label)
{
    std::vector<std::uint32_t> result;
    collect_neighbour_labels(builder, label, result);
    return result;
}

void collect_neighbour_labels(ClusterBuilder const& builder, std::uint32_t label, std::vector<std::uint32_t>& result)
{
    result.clear();
    std::uint32_t const first = builder.first_pixel(label);
    if (first == no_pixel)
        return;
    std::uint32_t const own = builder.labels[first];
    std::uint32_t const width = builder.raster->width;
    std::uint32_t const height = builder.raster->height;
    auto consider = [&](std::uint32_t pixel) {
        std::uint32_t neighbour = builder.labels[pixel];
        if (neighbour != 0 && neighbour != own)
            result.push_back(neighbour);
    };
    for_each_region_pixel(builder, label, [&](std::uint32_t pixel) {
        std::uint32_t x = pixel % width;
        std::uint32_t y = pixel / width;
        if (y > 0)
            consider(pixel - width);
        if (y + 1 < height)
            consider(pixel + width);
        if (x > 0)
            consider(pixel - 1);
        if (x + 1 < width)
            consider(pixel + 1);
    });
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
}

void move_cluster_pixels(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to)
{
    for_each_region_pixel(builder, from, [&](std::uint32_t pixel) { builder.labels[pixel] = to; });
    move_region_data(builder, from, to);
}

void combine_clusters(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to, bool keep, bool hole)
{
    for_each_region_pixel(builder, from, [&](std::uint32_t pixel) { builder.labels[pixel] = to; });
    if (keep)
        keep_region_data(builder, from, to, hole);
    else
        move_region_data(builder, from, to);
}

}
