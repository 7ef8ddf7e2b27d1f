#pragma once

// The colour builder: grows regions of alike colours pixel by pixel (stage 1), then merges them
// from the smallest upward, keeping a region as a layer of its own when it stands out (stage 2).

#include "bit_plane.h"
#include "region_outline.h"

#include <tracer/raster.h>
#include <tracer/result.h>
#include <tracer/trace_raster.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vd::tracer {

/** Colour totals of a region and its pixel count. A region has fewer than 2^32 pixels, so each
    channel's total is below 2^40 and is kept as its low 32 and high 8 bits: the record takes 24
    bytes instead of 40, which matters with millions of regions. */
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

/** Marks the end of a region's pixel list. */
inline constexpr std::uint32_t no_pixel = UINT32_MAX;

/** A kept region merged into another; a hole when it had no other neighbour. */
struct KeptLayer {
    std::uint32_t label = 0;
    bool hole = false;
};

/** One region of the colour builder. Its pixels (those that joined it or a region moved into it,
    in that order) are a list linked through the builder, so moving a region appends in constant
    time. A kept region's pixels also belong to the region it was merged into; that region lists
    its label instead of copying the pixels. Noisy rasters give millions of regions, and touching
    fresh memory is much of their cost, so the record is kept small: its pixel count is the count
    of its totals, and its list of kept layers lives in the builder. */
struct ColorCluster {
    std::uint32_t first_pixel = no_pixel;
    std::uint32_t last_pixel = no_pixel;
    /** One more than the index of its kept layers in the builder's layer lists; 0 for none. */
    std::uint32_t layer_list = 0;
    /** sum.mean(), kept up to date during merging so the neighbour loop does not divide. */
    Rgba mean;
    BoundingBox box;
    /** Totals of every pixel the region holds, kept layers included. */
    ColourSums sum;
    /** Totals that give the output colour: own pixels and regions merged in without keeping. */
    ColourSums residue;

    /** Number of pixels the region holds, kept layers included. */
    std::uint64_t area() const { return sum.count; }
};

/** The cluster table: grows in fixed blocks, so a noisy raster's millions of regions are never
    copied to a larger buffer. */
class ClusterTable {
public:
    /** Number of labels handed out so far, emptied ones included. */
    std::size_t size() const { return m_size; }
    /** The region of a label below size(). */
    ColorCluster& operator[](std::size_t label) { return m_blocks[label / block_size][label % block_size]; }
    /** The region of a label below size(). */
    ColorCluster const& operator[](std::size_t label) const { return m_blocks[label / block_size][label % block_size]; }

    /** Appends an empty region. */
    void emplace_back()
    {
        if (m_size == m_blocks.size() * block_size)
            m_blocks.push_back(std::make_unique<ColorCluster[]>(block_size));
        ++m_size;
    }

private:
    static constexpr std::size_t block_size = 4096;

    std::vector<std::unique_ptr<ColorCluster[]>> m_blocks;
    std::size_t m_size = 0;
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

/** The regions of one size and the labels that reached that size during merging. */
struct AreaEntry {
    std::uint64_t count = 0;
    std::vector<std::uint32_t> labels;
};

/** The colour builder's tables; label 0 stands for no region. */
struct ClusterBuilder {
    RgbaRaster raster;
    ClusterSettings settings;
    ClusterTable clusters;
    std::vector<std::uint32_t> labels;
    /** The pixel after each pixel in its region's list. */
    std::vector<std::uint32_t> next_pixel;
    std::uint32_t next_label = 1;
    std::map<std::uint64_t, AreaEntry> areas;
    std::vector<std::uint32_t> output;
    ClusterStage stage = ClusterStage::pixel_clustering;
    /** Next pixel in stage 1; index of the current area entry in stage 2. */
    std::uint64_t position = 0;
    std::map<std::uint64_t, AreaEntry>::iterator current_area;
    /** Scratch marks for the boundary count, one per pixel. */
    std::vector<std::uint32_t> marks;
    std::uint32_t mark = 0;
    /** Kept regions whose pixels a region also holds, in the order they were merged; see
        ColorCluster::layer_list. */
    std::vector<std::vector<KeptLayer>> layer_lists;
    /** Reused buffer of the merge's neighbour search, so merging a region allocates nothing. */
    std::vector<std::uint32_t> scratch_neighbours;

    /** The kept layers of a region, in the order they were merged. */
    std::vector<KeptLayer> const& layers_of(ColorCluster const& cluster) const
    {
        static std::vector<KeptLayer> const none;
        return cluster.layer_list == 0 ? none : layer_lists[cluster.layer_list - 1];
    }
};

/** A builder set up on the raster, before its first tick. */
ClusterBuilder start_clustering(RgbaRaster raster, ClusterSettings const& settings);

/** Runs the builder over the raster to completion. */
ClusterBuilder cluster_colours(RgbaRaster raster, ClusterSettings const& settings);

/** One tick of the builder; answers whether it is done. */
bool clustering_step(ClusterBuilder& builder);

/** Calls visit with every pixel the region holds, its kept layers' pixels included. */
template<typename Visit>
void for_each_region_pixel(ClusterBuilder const& builder, std::uint32_t label, Visit&& visit)
{
    auto visit_own = [&](ColorCluster const& cluster) {
        for (std::uint32_t pixel = cluster.first_pixel; pixel != no_pixel; pixel = builder.next_pixel[pixel])
            visit(pixel);
    };
    auto const& region = builder.clusters[label];
    visit_own(region);
    if (region.layer_list == 0)
        return;
    // Layers nest as deep as the image does, so they are walked without recursion.
    std::vector<std::uint32_t> pending;
    for (auto const& layer : builder.layers_of(region))
        pending.push_back(layer.label);
    while (!pending.empty()) {
        auto const& cluster = builder.clusters[pending.back()];
        pending.pop_back();
        visit_own(cluster);
        for (auto const& layer : builder.layers_of(cluster))
            pending.push_back(layer.label);
    }
}

/** Calls visit with every pixel of the region's holes. */
template<typename Visit>
void for_each_hole_pixel(ClusterBuilder const& builder, std::uint32_t label, Visit&& visit)
{
    for (auto const& layer : builder.layers_of(builder.clusters[label])) {
        if (layer.hole)
            for_each_region_pixel(builder, layer.label, visit);
    }
}

/** The distinct labels next to the region (4-neighbours), without 0 and its own, ascending. */
std::vector<std::uint32_t> neighbour_labels(ClusterBuilder const& builder, std::uint32_t label);

/** neighbour_labels into a buffer the caller reuses. */
void collect_neighbour_labels(ClusterBuilder const& builder, std::uint32_t label, std::vector<std::uint32_t>& result);

/** Moves every pixel and the colour totals of one region into another, leaving it empty. */
void move_cluster_pixels(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to);

/** Merges a region into its closest neighbour; a kept region also stays a layer of its own. */
void combine_clusters(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to, bool keep, bool hole);

/** The outlines of every 4-connected part of the region, its kept layers filled in. */
Result<TracedPath> region_to_compound_path(ClusterBuilder const& builder, std::uint32_t label, OutlineSettings const& settings);

/** Traces the regions of the builder's output list, last output first, in their output colours. */
Result<std::vector<ColouredPath>> trace_colour_regions(ClusterBuilder const& builder, OutlineSettings const& settings);

}
