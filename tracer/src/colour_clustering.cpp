#include "colour_clustering.h"

#include <algorithm>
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

// The truncated quotient total / count, as ColourSums::mean takes it; most totals fit in 32
// bits, where the division is cheaper and gives the same quotient.
std::uint8_t channel_mean(std::uint64_t total, std::uint32_t count)
{
    if (total <= UINT32_MAX)
        return static_cast<std::uint8_t>(static_cast<std::uint32_t>(total) / count);
    return static_cast<std::uint8_t>(total / count);
}

// The truncated mean colour of a region; transparent black for no pixels.
Rgba mean_of(ClusterBuilder const& builder, std::uint32_t label)
{
    std::uint32_t const count = builder.pixel_counts[label];
    if (count == 0)
        return {};
    return { channel_mean(channel_total(builder, label, 0), count), channel_mean(channel_total(builder, label, 1), count),
        channel_mean(channel_total(builder, label, 2), count), channel_mean(channel_total(builder, label, 3), count) };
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

// Moves a region's pixel list, count and, in stage 2, its totals, box, kept layers and
// residue into another, leaving it empty; the caller has relabelled its pixels.
void move_region_data(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to)
{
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
        builder.means[to] = mean_of(builder, to);
        builder.means[from] = {};
    } else {
        builder.pixel_counts[to] += builder.pixel_counts[from];
        builder.pixel_counts[from] = 0;
    }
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
template<typename IsOwn>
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

    // Pixel (x, y), holding `value`; only the region's pixels (its label or hole_label) count.
    void visit(std::uint32_t pixel, std::uint32_t x, std::uint32_t y, std::uint32_t value)
    {
        if (value != m_own && value != hole_label)
            return;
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
    void consider(std::uint32_t neighbour)
    {
        bool const counts = (neighbour != 0) & (neighbour != m_own) & (neighbour != hole_label);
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
};

// Whether a region is visited by scanning its box; see scan_box_factor. Region 0 is always
// walked: its label also marks the dropped key pixels.
bool scans_region(ClusterBuilder const& builder, std::uint32_t label, std::uint32_t own)
{
    SmallBox const& box = builder.totals[label].box;
    return own != 0 && !box.empty() && box.size() <= scan_box_factor * builder.pixel_counts[label];
}

// The neighbours and boundary count of a region (the merge stage's neighbour search and its
// boundary test). Its holes' pixels are left holding hole_label for the relabelling that follows.
RegionVisit visit_region(ClusterBuilder& builder, std::uint32_t label, std::uint32_t own)
{
    std::uint32_t* labels = builder.labels.data();
    for_each_hole_pixel(builder, label, [&](std::uint32_t pixel) { labels[pixel] = hole_label; });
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
void relabel_region(ClusterBuilder& builder, std::uint32_t label, std::uint32_t own, std::uint32_t to, bool scan)
{
    std::uint32_t* labels = builder.labels.data();
    if (!scan) {
        for_each_region_pixel(builder, label, [&](std::uint32_t pixel) { labels[pixel] = to; });
        return;
    }
    SmallBox const& box = builder.totals[label].box;
    std::uint32_t const width = builder.raster->width;
    for (std::uint32_t y = box.top; y < box.bottom; ++y) {
        std::uint32_t* row = labels + static_cast<std::size_t>(y) * width;
        for (std::uint32_t x = box.left; x < box.right; ++x) {
            std::uint32_t const value = row[x];
            row[x] = value == own || value == hole_label ? to : value;
        }
    }
}

void merge_region(ClusterBuilder& builder, std::uint32_t label, std::uint64_t area)
{
    auto const& settings = builder.settings;
    // The label at the region's first pixel, which counts as its own: every pixel of a
    // region that is neither empty nor a kept layer holds its label (joining, moving and
    // combining relabel all the pixels they add), and only such regions are visited.
    std::uint32_t const own = label;
    RegionVisit const visit = visit_region(builder, label, own);
    ClosestNeighbour const& closest = visit.closest;
    if (!closest.found) {
        for_each_hole_pixel(builder, label, [&](std::uint32_t pixel) { builder.labels[pixel] = own; });
        // Dropped key pixels can isolate a region; otherwise only the last region has no neighbours.
        if (area == builder.areas.rbegin()->first || settings.keyed()) {
            builder.output.push_back(label);
            builder.isolated_outputs.insert(label);
        }
        return;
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
    relabel_region(builder, label, own, target, visit.scanned);
    if (keep)
        keep_region_data(builder, label, target, hole);
    else
        move_region_data(builder, label, target);
    auto& new_entry = area_entry(builder, builder.area(target));
    ++new_entry.count;
    new_entry.labels.push_back(target);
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
    // Regions of one size lie far apart, so each visit would wait for its data in turn. The
    // records of the regions some visits ahead are asked for early, and then the rows of their
    // boxes, so that those waits overlap (measured on the benchmark's noisy photograph: visits
    // of regions of 2 to 99 pixels take half the time).
    std::size_t const count = labels.size();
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
            merge_region(builder, label, area);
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
        if (builder.current_area == builder.areas.end())
            builder.stage = ClusterStage::done;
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
