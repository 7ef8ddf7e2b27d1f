#pragma once

// The colour builder: grows regions of alike colours pixel by pixel (stage 1), then merges them
// from the smallest upward, keeping a region as a layer of its own when it stands out (stage 2).

#include "bit_plane.h"
#include "large_table.h"
#include "region_outline.h"

#include <tracer/raster.h>
#include <tracer/result.h>
#include <tracer/trace_raster.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vd::tracer {

/** Colour totals of a region and its pixel count. A region has fewer than 2^32 pixels, so each
    channel's total is below 2^40 and is kept as its low 32 and high 8 bits. */
struct ColourSums {
    /** Low 32 bits of the red, green, blue and alpha totals. */
    std::uint32_t low[4] = {};
    /** Bits 32 to 39 of the totals. */
    std::uint8_t high[4] = {};
    std::uint32_t count = 0;

    /** Adds one pixel's colour. */
    void add(Rgba color);
    /** Adds another region's totals. */
    void add(ColourSums const& other);
    /** The total of channel 0 (red) to 3 (alpha). */
    std::uint64_t total(int channel) const { return (static_cast<std::uint64_t>(high[channel]) << 32) | low[channel]; }
    /** The truncated mean colour; transparent black for no pixels. */
    Rgba mean() const;

private:
    void add_to(int channel, std::uint64_t value)
    {
        std::uint64_t sum = total(channel) + value;
        low[channel] = static_cast<std::uint32_t>(sum);
        high[channel] = static_cast<std::uint8_t>(sum >> 32);
    }
};

/** Marks the end of a region's pixel list, and an empty list. */
inline constexpr std::uint32_t no_pixel = UINT32_MAX;

/** A kept region merged into another; a hole when it had no other neighbour. */
struct KeptLayer {
    std::uint32_t label = 0;
    bool hole = false;
};

/** The kept layers of a region, in the order they were merged, and the region's residue: the
    totals that give its output colour (its own pixels and the regions merged into it without
    keeping). Only regions with kept layers have one; any other region's residue is its sum. */
struct LayerList {
    std::vector<KeptLayer> layers;
    ColourSums residue;
};

/** A region's bounding box in 16-bit coordinates, right and bottom exclusive; empty while
    left = right and top = bottom. */
struct SmallBox {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t right = 0;
    std::uint16_t bottom = 0;

    /** Whether the box holds no pixel yet. */
    bool empty() const { return left == right && top == bottom; }
    /** Number of pixels the box covers. */
    std::uint64_t size() const { return static_cast<std::uint64_t>(right - left) * static_cast<std::uint64_t>(bottom - top); }

    /** Grows the box to hold another. */
    void add(SmallBox const& other)
    {
        if (other.empty())
            return;
        if (empty()) {
            *this = other;
            return;
        }
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
};

/** What stage 2 reads of a region when it visits or merges it: the low 32 bits of its red, green
    and blue totals, its layer list (1 + its index in the builder's layer lists, 0 for none) and
    its box. The pixel count and mean are kept apart with the other data read more often; the
    alpha totals and bits 32 to 39 of the totals, which most rasters do not need, in tables of
    their own (see ClusterBuilder). */
struct RegionTotals {
    /** Low 32 bits of the red, green and blue totals. */
    std::uint32_t low[3] = {};
    std::uint32_t layer_list = 0;
    /** The bounding box of every pixel the region holds, kept layers included, on a raster of at
        most 65,535 columns and rows; empty on a larger one. */
    SmallBox box;
};

/** Settings of the colour builder. */
struct ClusterSettings {
    std::uint64_t minimum_area = 0;
    std::uint64_t maximum_area = 0;
    /** Low bits of each channel that do not count, 0 to 7. */
    int dropped_bits = 0;
    std::int32_t layer_difference = 16;
    /** Pixels of exactly this colour belong to no region; all four bytes 0 when not keyed. */
    Rgba key_color;

    /** Whether a key colour was chosen. */
    bool keyed() const { return key_color != Rgba {}; }

    /** The builder's settings for the raster. */
    static ClusterSettings from(TracerConfig const& config, RgbaRaster const& raster, Rgba key_color);
};

/** Pixels handled per tick of stage 1. */
inline constexpr std::uint64_t pixels_per_tick = 25'600;

/** Whether R, G and B each differ by at most 1 once the dropped bits are shifted out. */
bool colors_alike(Rgba a, Rgba b, int dropped_bits);

/** |ΔR| + |ΔG| + |ΔB|, 0 to 765. */
int color_distance(Rgba a, Rgba b);

/** Where the builder is: growing regions, merging them, or finished. */
enum class ClusterStage {
    pixel_clustering,
    merging,
    done,
};

/** The merge stage's threads and buffers (colour_clustering.cpp). */
struct MergeWorkspace;

/** The regions of one size and the labels that reached that size during merging. */
struct AreaEntry {
    std::uint64_t count = 0;
    std::vector<std::uint32_t, TableAllocator<std::uint32_t>> labels;
};

/** The colour builder's tables; label 0 stands for no region.

    Noisy rasters give millions of regions, and touching fresh memory is much of their cost
    (about 2.5 ms per MiB on the benchmark machine), so a region is not one record but a slot in
    a few tables, each read by the loop that needs it: stage 1 touches only the pixel counts and
    list tails; stage 2 reads the means of every neighbour, and the totals only when it visits
    or merges a region.
    Stage 1 keeps no colour totals and no boxes; finishing it gathers them. The per-label
    tables of stage 1 reserve room for one label per pixel up front, so they never move, and only
    the slots handed out are touched. */
struct ClusterBuilder {
    /** The raster being clustered, the caller's: it must outlive the builder. */
    RgbaRaster const* raster = nullptr;
    ClusterSettings settings;
    /** The label of every pixel. */
    LargeTable<std::uint32_t> labels;
    /** The pixel after each pixel in its region's list. A list is circular: the region keeps
        its last pixel (list_tails), whose successor is its first, so appending a pixel or a whole
        list takes constant time. */
    LargeTable<std::uint32_t> next_pixel;
    /** Number of pixels each label's region holds, kept layers included. */
    GrowingTable<std::uint32_t> pixel_counts;
    /** The last pixel of each label's own pixel list; no_pixel for an empty list. */
    GrowingTable<std::uint32_t> list_tails;
    /** The truncated mean colour of each label's region (stage 2), kept up to date so that
        comparing neighbours divides nothing; apart from the totals, so that the means of
        neighbouring labels share cache lines. */
    LargeTable<Rgba> means;
    /** The colour totals, layer list and box of each label's region (stage 2). */
    LargeTable<RegionTotals> totals;
    /** Low 32 bits of each label's alpha total (stage 2); empty when every pixel of the raster
        is opaque, so that each total is 255 times the pixel count. */
    std::vector<std::uint32_t> alpha_totals;
    /** Bits 32 to 39 of each label's red, green, blue and alpha totals (stage 2); empty when the
        raster has too few pixels for a total to reach 2^32. */
    std::vector<std::array<std::uint8_t, 4>> totals_high;
    /** Kept layers and residues of the regions that have kept layers; see RegionTotals. */
    std::vector<LayerList> layer_lists;
    std::uint32_t next_label = 1;
    std::map<std::uint64_t, AreaEntry> areas;
    /** The entry of each area below its size, or null: most merges are between small regions,
        and entries of the map never move. */
    std::vector<AreaEntry*> small_areas;
    std::vector<std::uint32_t> output;
    /** Reused buffer of the sort of an area's labels. */
    std::vector<std::uint32_t, TableAllocator<std::uint32_t>> sort_scratch;
    /** Regions output while they had no neighbour (isolated by dropped key pixels): they stay
        regions and may be merged into another later. */
    std::unordered_set<std::uint32_t> isolated_outputs;
    /** The residue of each isolated output region that was then merged into another: moving a
        region leaves its residue as it was, and the output colour is taken from it. */
    std::unordered_map<std::uint32_t, ColourSums> moved_residues;
    ClusterStage stage = ClusterStage::pixel_clustering;
    /** Next pixel in stage 1; index of the current area entry in stage 2. */
    std::uint64_t position = 0;
    std::map<std::uint64_t, AreaEntry>::iterator current_area;
    /** Threads and buffers that work out visits ahead during merging, on large rasters only. */
    std::shared_ptr<MergeWorkspace> merge_workspace;

    /** Number of labels handed out so far, emptied ones included. */
    std::size_t label_count() const { return pixel_counts.size(); }
    /** Number of pixels the region holds, kept layers included. */
    std::uint64_t area(std::uint32_t label) const { return pixel_counts[label]; }
    /** The first pixel of the region's own list; no_pixel when it is empty. */
    std::uint32_t first_pixel(std::uint32_t label) const
    {
        std::uint32_t tail = list_tails[label];
        return tail == no_pixel ? no_pixel : next_pixel[tail];
    }
    /** Totals of every pixel the region holds, kept layers included (stage 2). */
    ColourSums sum(std::uint32_t label) const;
    /** Totals that give the region's output colour (stage 2); for an output region merged into
        another since, those it had then. */
    ColourSums residue(std::uint32_t label) const;
    /** The kept layers of a region, in the order they were merged (stage 2). */
    std::vector<KeptLayer> const& layers_of(std::uint32_t label) const
    {
        static std::vector<KeptLayer> const none;
        std::uint32_t list = totals.empty() ? 0 : totals[label].layer_list;
        return list == 0 ? none : layer_lists[list - 1].layers;
    }
};

/** A builder set up on the raster, before its first tick; it reads the raster, which must
    outlive it, instead of copying it. */
ClusterBuilder start_clustering(RgbaRaster const& raster, ClusterSettings const& settings);

/** Runs the builder over the raster to completion; the raster must outlive it. */
ClusterBuilder cluster_colours(RgbaRaster const& raster, ClusterSettings const& settings);

/** One tick of the builder; answers whether it is done. */
bool clustering_step(ClusterBuilder& builder);

/** Calls visit with every pixel of the region's own list, first to last. */
template<typename Visit>
void for_each_own_pixel(ClusterBuilder const& builder, std::uint32_t label, Visit&& visit)
{
    std::uint32_t const tail = builder.list_tails[label];
    if (tail == no_pixel)
        return;
    std::uint32_t const* next = builder.next_pixel.data();
    std::uint32_t pixel = tail;
    do {
        pixel = next[pixel];
        visit(pixel);
    } while (pixel != tail);
}

/** Calls visit with every pixel the region holds, its kept layers' pixels included. */
template<typename Visit>
void for_each_region_pixel(ClusterBuilder const& builder, std::uint32_t label, Visit&& visit)
{
    for_each_own_pixel(builder, label, visit);
    auto const& layers = builder.layers_of(label);
    if (layers.empty())
        return;
    // Layers nest as deep as the image does, so they are walked without recursion.
    std::vector<std::uint32_t> pending;
    for (auto const& layer : layers)
        pending.push_back(layer.label);
    while (!pending.empty()) {
        std::uint32_t layer_label = pending.back();
        pending.pop_back();
        for_each_own_pixel(builder, layer_label, visit);
        for (auto const& layer : builder.layers_of(layer_label))
            pending.push_back(layer.label);
    }
}

/** Calls visit with every pixel of the region's holes. */
template<typename Visit>
void for_each_hole_pixel(ClusterBuilder const& builder, std::uint32_t label, Visit&& visit)
{
    for (auto const& layer : builder.layers_of(label)) {
        if (layer.hole)
            for_each_region_pixel(builder, layer.label, visit);
    }
}

/** The distinct labels next to the region (4-neighbours), without 0 and its own, ascending. */
std::vector<std::uint32_t> neighbour_labels(ClusterBuilder const& builder, std::uint32_t label);

/** neighbour_labels into a buffer the caller reuses. */
void collect_neighbour_labels(ClusterBuilder const& builder, std::uint32_t label, std::vector<std::uint32_t>& result);

/** Moves every pixel of one region into another, leaving it empty; in stage 2 also its colour
    totals, kept layers and residue. */
void move_cluster_pixels(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to);

/** Merges a region into its closest neighbour; a kept region also stays a layer of its own. */
void combine_clusters(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to, bool keep, bool hole);

/** The bounding box of every pixel the region holds, kept layers included; empty for none. */
BoundingBox region_box(ClusterBuilder const& builder, std::uint32_t label);

/** The outlines of every 4-connected part of the region, its kept layers filled in. */
Result<TracedPath> region_to_compound_path(ClusterBuilder const& builder, std::uint32_t label, OutlineSettings const& settings);

/** Traces the regions of the builder's output list, last output first, in their output colours.
    Takes the builder, whose label map it reuses. */
Result<std::vector<ColouredPath>> trace_colour_regions(ClusterBuilder builder, OutlineSettings const& settings);

}
