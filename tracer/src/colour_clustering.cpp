#include "colour_clustering.h"

#include <algorithm>
#include <cstdlib>

namespace vd::tracer {

namespace {

// Most-significant bits that count: 1 to 8 of each channel.
constexpr std::int32_t fewest_precision_bits = 1;
constexpr std::int32_t most_precision_bits = 8;
// Touching fresh memory is most of the cost of stage 1 on a noisy raster (about 2.5 ms per MiB
// measured on the benchmark machine), so the region record stays this small.
static_assert(sizeof(ColorCluster) == 80);

// A region with more neighbours than this is never recorded as a hole of the one it merges into.
constexpr std::size_t hole_neighbour_limit = 1;

std::uint32_t pixel_x(ClusterBuilder const& builder, std::uint32_t pixel) { return pixel % builder.raster.width; }
std::uint32_t pixel_y(ClusterBuilder const& builder, std::uint32_t pixel) { return pixel / builder.raster.width; }

void join_cluster(ClusterBuilder& builder, std::uint32_t label, std::uint32_t pixel)
{
    auto& cluster = builder.clusters[label];
    if (cluster.first_pixel == no_pixel)
        cluster.first_pixel = pixel;
    else
        builder.next_pixel[cluster.last_pixel] = pixel;
    cluster.last_pixel = pixel;
    builder.next_pixel[pixel] = no_pixel;
    cluster.sum.add(builder.raster.pixels[pixel]);
    cluster.box.add_pixel(static_cast<std::int32_t>(pixel_x(builder, pixel)), static_cast<std::int32_t>(pixel_y(builder, pixel)));
    builder.labels[pixel] = label;
}

void start_cluster(ClusterBuilder& builder, std::uint32_t pixel)
{
    std::uint32_t label = builder.next_label;
    if (builder.clusters.size() > label)
        builder.clusters[label] = {};
    else
        builder.clusters.emplace_back();
    join_cluster(builder, label, pixel);
    ++builder.next_label;
}

void cluster_pixel(ClusterBuilder& builder, std::uint32_t pixel)
{
    auto const& pixels = builder.raster.pixels;
    std::uint32_t const width = builder.raster.width;
    int const bits = builder.settings.dropped_bits;
    bool const has_up = pixel >= width;
    bool const has_left = pixel_x(builder, pixel) > 0;
    bool const has_up_left = has_up && has_left;
    Rgba const color = pixels[pixel];
    Rgba const up = has_up ? pixels[pixel - width] : Rgba {};
    Rgba const left = has_left ? pixels[pixel - 1] : Rgba {};
    Rgba const up_left = has_up_left ? pixels[pixel - width - 1] : Rgba {};
    std::uint32_t label_up = has_up ? builder.labels[pixel - width] : 0;
    std::uint32_t label_left = has_left ? builder.labels[pixel - 1] : 0;

    if (label_up != label_left && has_up && has_left && colors_alike(left, up, bits) && colors_alike(color, left, bits)
        && colors_alike(color, up, bits)) {
        if (builder.clusters[label_left].area() > builder.clusters[label_up].area()) {
            move_cluster_pixels(builder, label_up, label_left);
            label_up = label_left;
        } else {
            std::uint32_t merged = label_left;
            move_cluster_pixels(builder, label_left, label_up);
            label_left = label_up;
            // A label of the newest region that was merged away is handed out again.
            if (merged + 1 == builder.next_label && builder.clusters.size() == builder.next_label)
                builder.next_label = merged;
        }
    }

    if (builder.settings.keyed() && color == builder.settings.key_color)
        return;
    if (has_up && colors_alike(color, up, bits) && has_up_left && colors_alike(color, up_left, bits))
        join_cluster(builder, label_up, pixel);
    else if (has_left && colors_alike(color, left, bits) && has_up_left && colors_alike(color, up_left, bits))
        join_cluster(builder, label_left, pixel);
    else
        start_cluster(builder, pixel);
}

void finish_pixel_clustering(ClusterBuilder& builder)
{
    // Counted first so each size's label list is allocated once: a noisy raster has millions of
    // one-pixel regions.
    for (std::uint32_t label = 0; label < builder.clusters.size(); ++label) {
        auto& cluster = builder.clusters[label];
        cluster.residue = cluster.sum;
        cluster.mean = cluster.sum.mean();
        if (cluster.area() != 0)
            ++builder.areas[cluster.area()].count;
    }
    for (auto& [area, entry] : builder.areas)
        entry.labels.reserve(entry.count);
    auto entry = builder.areas.end();
    for (std::uint32_t label = 0; label < builder.clusters.size(); ++label) {
        std::uint64_t const area = builder.clusters[label].area();
        if (area == 0)
            continue;
        if (entry == builder.areas.end() || entry->first != area)
            entry = builder.areas.find(area);
        entry->second.labels.push_back(label);
    }
    builder.marks.assign(builder.raster.pixels.size(), 0);
    builder.stage = ClusterStage::merging;
    builder.position = 0;
    builder.current_area = builder.areas.begin();
}

// The boundary count of a plane of the region's box holding its pixels with its holes cleared,
// counted from marks instead of a plane the size of the box.
std::uint64_t kept_boundary_count(ClusterBuilder& builder, std::uint32_t label)
{
    auto const& cluster = builder.clusters[label];
    if (++builder.mark == 0) {
        std::fill(builder.marks.begin(), builder.marks.end(), 0);
        builder.mark = 1;
    }
    std::uint32_t const mark = builder.mark;
    auto& marks = builder.marks;
    for_each_region_pixel(builder, label, [&](std::uint32_t pixel) { marks[pixel] = mark; });
    for_each_hole_pixel(builder, label, [&](std::uint32_t pixel) { marks[pixel] = 0; });
    std::uint32_t const width = builder.raster.width;
    BoundingBox const& box = cluster.box;
    std::uint64_t count = 0;
    for_each_region_pixel(builder, label, [&](std::uint32_t pixel) {
        if (marks[pixel] != mark)
            return;
        auto x = static_cast<std::int32_t>(pixel_x(builder, pixel));
        auto y = static_cast<std::int32_t>(pixel_y(builder, pixel));
        bool on_edge = x == box.left || y == box.top || x == box.right - 1 || y == box.bottom - 1;
        bool interior = !on_edge && marks[pixel - 1] == mark && marks[pixel + 1] == mark && marks[pixel - width] == mark
            && marks[pixel + width] == mark;
        if (!interior)
            ++count;
    });
    return count;
}

void merge_region(ClusterBuilder& builder, std::uint32_t label, std::uint64_t area)
{
    auto const& settings = builder.settings;
    Rgba const mean = builder.clusters[label].mean;
    auto& neighbours = builder.scratch_neighbours;
    collect_neighbour_labels(builder, label, neighbours);
    if (neighbours.empty()) {
        // Dropped key pixels can isolate a region; otherwise only the last region has no neighbours.
        if (area == builder.areas.rbegin()->first || settings.keyed())
            builder.output.push_back(label);
        return;
    }

    // The closest by distance, then label: the neighbours come in ascending label order, so the
    // first of the smallest distance wins.
    int distance = color_distance(mean, builder.clusters[neighbours.front()].mean);
    std::uint32_t target = neighbours.front();
    for (std::size_t i = 1; i < neighbours.size(); ++i) {
        int candidate = color_distance(mean, builder.clusters[neighbours[i]].mean);
        if (candidate < distance) {
            distance = candidate;
            target = neighbours[i];
        }
    }

    bool keep = settings.minimum_area < area && area < settings.maximum_area && distance > settings.layer_difference
        && (settings.minimum_area == 0 || kept_boundary_count(builder, label) < area);
    bool hole = neighbours.size() <= hole_neighbour_limit;
    if (keep)
        builder.output.push_back(label);

    auto old_entry = builder.areas.find(builder.clusters[target].area());
    if (old_entry != builder.areas.end() && old_entry->second.count > 0)
        --old_entry->second.count;
    combine_clusters(builder, label, target, keep, hole);
    auto& new_entry = builder.areas[builder.clusters[target].area()];
    ++new_entry.count;
    new_entry.labels.push_back(target);
}

void merge_area_entry(ClusterBuilder& builder, std::uint64_t area, AreaEntry& entry)
{
    if (entry.count == 0)
        return;
    // Regions only grow during merging, so the labels of this size are those that reached it.
    // Merging adds labels only to larger sizes, so the list is sorted in place and then let go.
    auto& labels = entry.labels;
    std::sort(labels.begin(), labels.end());
    for (std::uint32_t label : labels) {
        if (builder.clusters[label].area() == area)
            merge_region(builder, label, area);
    }
    labels = {};
}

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

ClusterBuilder start_clustering(RgbaRaster raster, ClusterSettings const& settings)
{
    ClusterBuilder builder;
    builder.raster = std::move(raster);
    builder.settings = settings;
    builder.clusters.emplace_back();
    builder.labels.assign(builder.raster.pixels.size(), 0);
    builder.next_pixel.assign(builder.raster.pixels.size(), no_pixel);
    return builder;
}

ClusterBuilder cluster_colours(RgbaRaster raster, ClusterSettings const& settings)
{
    auto builder = start_clustering(std::move(raster), settings);
    while (!clustering_step(builder)) { }
    return builder;
}

bool clustering_step(ClusterBuilder& builder)
{
    switch (builder.stage) {
    case ClusterStage::pixel_clustering: {
        std::uint64_t const total = builder.raster.pixels.size();
        std::uint64_t const end = std::min(total, builder.position + pixels_per_tick);
        for (; builder.position < end; ++builder.position)
            cluster_pixel(builder, static_cast<std::uint32_t>(builder.position));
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
    auto const& cluster = builder.clusters[label];
    result.clear();
    if (cluster.first_pixel == no_pixel)
        return;
    std::uint32_t const own = builder.labels[cluster.first_pixel];
    std::uint32_t const width = builder.raster.width;
    std::uint32_t const height = builder.raster.height;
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
    auto& source = builder.clusters[from];
    auto& target = builder.clusters[to];
    if (source.first_pixel != no_pixel) {
        if (target.first_pixel == no_pixel)
            target.first_pixel = source.first_pixel;
        else
            builder.next_pixel[target.last_pixel] = source.first_pixel;
        target.last_pixel = source.last_pixel;
    }
    if (source.layer_list != 0) {
        if (target.layer_list == 0) {
            target.layer_list = source.layer_list;
        } else {
            auto& moved = builder.layer_lists[source.layer_list - 1];
            auto& kept = builder.layer_lists[target.layer_list - 1];
            kept.insert(kept.end(), moved.begin(), moved.end());
            moved = {};
        }
    }
    target.sum.add(source.sum);
    target.box.add_box(source.box);
    // Stage 1 never reads the mean; finishing it computes every region's.
    if (builder.stage != ClusterStage::pixel_clustering)
        target.mean = target.sum.mean();
    source.first_pixel = no_pixel;
    source.last_pixel = no_pixel;
    source.layer_list = 0;
    source.mean = {};
    source.box = {};
    source.sum = {};
}

void combine_clusters(ClusterBuilder& builder, std::uint32_t from, std::uint32_t to, bool keep, bool hole)
{
    if (!keep) {
        builder.clusters[to].residue.add(builder.clusters[from].residue);
        move_cluster_pixels(builder, from, to);
        return;
    }
    // A kept layer stays whole and also fills the region it lies in; its output colour stays apart.
    for_each_region_pixel(builder, from, [&](std::uint32_t pixel) { builder.labels[pixel] = to; });
    auto const& source = builder.clusters[from];
    auto& target = builder.clusters[to];
    if (target.layer_list == 0) {
        builder.layer_lists.emplace_back();
        target.layer_list = static_cast<std::uint32_t>(builder.layer_lists.size());
    }
    builder.layer_lists[target.layer_list - 1].push_back({ from, hole });
    target.sum.add(source.sum);
    target.mean = target.sum.mean();
    target.box.add_box(source.box);
}

Result<TracedPath> region_to_compound_path(ClusterBuilder const& builder, std::uint32_t label, OutlineSettings const& settings)
{
    auto const& cluster = builder.clusters[label];
    BoundingBox const& box = cluster.box;
    BitPlane plane(static_cast<std::uint32_t>(box.width()), static_cast<std::uint32_t>(box.height()));
    for_each_region_pixel(builder, label, [&](std::uint32_t pixel) {
        plane.set(static_cast<std::int64_t>(pixel_x(builder, pixel)) - box.left, static_cast<std::int64_t>(pixel_y(builder, pixel)) - box.top);
    });
    auto parts = label_binary_regions(plane);
    if (!parts)
        return parts.error();
    TracedPath path;
    for (auto const& part : *parts) {
        IntPoint offset { box.left + part.box.left, box.top + part.box.top };
        auto outline = outline_with_holes(cluster_plane(part), offset, settings);
        if (!outline)
            return outline.error();
        for (auto& sub_path : outline->sub_paths)
            path.sub_paths.push_back(std::move(sub_path));
    }
    return path;
}

Result<std::vector<ColouredPath>> trace_colour_regions(ClusterBuilder const& builder, OutlineSettings const& settings)
{
    std::vector<ColouredPath> result;
    for (auto label = builder.output.rbegin(); label != builder.output.rend(); ++label) {
        auto path = region_to_compound_path(builder, *label, settings);
        if (!path)
            return path.error();
        result.push_back({ std::move(*path), builder.clusters[*label].residue.mean() });
    }
    return result;
}

}
