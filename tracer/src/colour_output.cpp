// The colour builder's output: every output region traced into a compound path.

#include "colour_clustering.h"
#include "parallel_for.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace vd::tracer {

namespace {

constexpr std::uint32_t no_owner = UINT32_MAX;

// Rasters with fewer pixels are traced on the calling thread alone: starting threads would cost
// more than they save.
constexpr std::size_t parallel_trace_minimum = 65'536;

// Output regions recorded by one piece of work when their pixels' owners are found.
constexpr std::size_t owner_run_length = 64;

// The parts of a region's plane (a plane of its box) and their outlines, in one path.
Result<TracedPath> plane_to_compound_path(BitPlane const& plane, BoundingBox const& box, OutlineSettings const& settings)
{
    auto parts = label_plane_regions(plane);
    if (!parts)
        return parts.error();
    TracedPath path;
    for (std::size_t i = 0; i < parts->regions.size(); ++i) {
        BoundingBox const& part_box = parts->regions[i].box;
        IntPoint offset { box.left + part_box.left, box.top + part_box.top };
        auto outline = outline_with_holes(parts->region_plane(i), offset, settings);
        if (!outline)
            return outline.error();
        for (auto& sub_path : outline->sub_paths)
            path.sub_paths.push_back(std::move(sub_path));
    }
    return path;
}

// The pixels of every output region, found once for all of them. A region holds its own pixels
// and those of its kept layers, which are output regions too, down to any depth. Numbering the
// output regions in depth-first order from the regions that are nobody's layer makes each
// region's layers, theirs and so on follow it, so the region holds exactly the pixels whose own
// list belongs to a region numbered from its own number to the last of its descendants. Each
// pixel's owner is recorded in one walk over the own lists, and a region's plane is then read
// row by row from its box instead of following its pixel lists, whose order is scattered.
class OutputOwners {
public:
    // The builder's label map, no longer needed, holds the owners. Up to thread_limit threads
    // record them.
    OutputOwners(ClusterBuilder& builder, unsigned thread_limit)
        : m_width(builder.raster->width)
        , m_owners(std::move(builder.labels))
    {
        std::fill(m_owners.begin(), m_owners.end(), no_owner);
        // A region isolated by dropped key pixels is output when it is visited, and again later
        // if region 0 is merged into it, so a label can be output more than once; each time it
        // stands for the region as it is at the end. The numbering is of the distinct labels.
        auto const& output = builder.output;
        std::unordered_map<std::uint32_t, std::uint32_t> node_of;
        node_of.reserve(output.size());
        std::vector<std::uint32_t> labels;
        m_output_nodes.reserve(output.size());
        for (std::uint32_t label : output) {
            auto [entry, added] = node_of.emplace(label, static_cast<std::uint32_t>(labels.size()));
            if (added)
                labels.push_back(label);
            m_output_nodes.push_back(entry->second);
        }
        std::size_t const count = labels.size();
        std::vector<bool> is_layer(count, false);
        for (std::uint32_t label : labels) {
            for (auto const& layer : builder.layers_of(label))
                is_layer[node_of.at(layer.label)] = true;
        }

        // Depth-first numbering; m_numbers[n] and m_last[n] are region n's number and the last
        // number of its descendants.
        m_numbers.assign(count, 0);
        m_last.assign(count, 0);
        std::vector<std::uint32_t> order;
        order.reserve(count);
        std::vector<std::pair<std::uint32_t, std::size_t>> stack;
        for (std::uint32_t root = 0; root < count; ++root) {
            if (is_layer[root])
                continue;
            stack.push_back({ root, 0 });
            m_numbers[root] = static_cast<std::uint32_t>(order.size());
            order.push_back(root);
            while (!stack.empty()) {
                auto& [node, next_layer] = stack.back();
                auto const& layers = builder.layers_of(labels[node]);
                if (next_layer == layers.size()) {
                    m_last[node] = static_cast<std::uint32_t>(order.size() - 1);
                    stack.pop_back();
                    continue;
                }
                std::uint32_t child = node_of.at(layers[next_layer++].label);
                m_numbers[child] = static_cast<std::uint32_t>(order.size());
                order.push_back(child);
                stack.push_back({ child, 0 });
            }
        }

        // Own pixels and their boxes, then each box grown by its descendants', deepest first.
        // Own lists never share a pixel, so the regions are recorded on a few threads, in runs of
        // regions, each writing only its regions' pixels and boxes.
        m_boxes.assign(count, {});
        std::size_t const runs = (count + owner_run_length - 1) / owner_run_length;
        parallel_for(
            runs,
            [&](std::size_t run) {
                std::size_t const end = std::min(count, (run + 1) * owner_run_length);
                for (std::size_t node = run * owner_run_length; node < end; ++node) {
                    std::uint32_t const number = m_numbers[node];
                    BoundingBox& box = m_boxes[node];
                    for_each_own_pixel(builder, labels[node], [&](std::uint32_t pixel) {
                        m_owners[pixel] = number;
                        box.add_pixel(static_cast<std::int32_t>(pixel % m_width), static_cast<std::int32_t>(pixel / m_width));
                    });
                }
            },
            thread_limit);
        for (auto position = order.rbegin(); position != order.rend(); ++position) {
            for (auto const& layer : builder.layers_of(labels[*position]))
                m_boxes[*position].add_box(m_boxes[node_of.at(layer.label)]);
        }
    }

    /** The box of output region i. */
    BoundingBox const& box(std::size_t i) const { return m_boxes[m_output_nodes[i]]; }

    /** A plane of output region i's box holding every pixel it holds. */
    BitPlane plane(std::size_t i) const
    {
        std::uint32_t const node = m_output_nodes[i];
        BoundingBox const& box = m_boxes[node];
        BitPlane plane(static_cast<std::uint32_t>(box.width()), static_cast<std::uint32_t>(box.height()));
        std::uint32_t const first = m_numbers[node];
        std::uint32_t const span = m_last[node] - first;
        auto const columns = static_cast<std::uint32_t>(box.width());
        for (std::int32_t y = box.top; y < box.bottom; ++y) {
            std::uint32_t const* row = m_owners.data() + static_cast<std::size_t>(y) * m_width + box.left;
            auto const plane_row = static_cast<std::uint32_t>(y - box.top);
            // 64 columns at a time, without a branch per pixel. Owners outside the range,
            // no_owner included, wrap past the span.
            for (std::uint32_t x = 0; x < columns; x += 64) {
                std::uint32_t const count = std::min<std::uint32_t>(64, columns - x);
                std::uint64_t bits = 0;
                for (std::uint32_t i = 0; i < count; ++i)
                    bits |= static_cast<std::uint64_t>(row[x + i] - first <= span) << i;
                plane.set_bits(plane_row, x, bits);
            }
        }
        return plane;
    }

private:
    std::uint32_t m_width;
    LargeTable<std::uint32_t> m_owners;
    /** The region of each output entry, in the numbering of distinct labels. */
    std::vector<std::uint32_t> m_output_nodes;
    std::vector<std::uint32_t> m_numbers;
    std::vector<std::uint32_t> m_last;
    std::vector<BoundingBox> m_boxes;
};

}

BoundingBox region_box(ClusterBuilder const& builder, std::uint32_t label)
{
    std::uint32_t const width = builder.raster->width;
    BoundingBox box;
    for_each_region_pixel(builder, label, [&](std::uint32_t pixel) {
        box.add_pixel(static_cast<std::int32_t>(pixel % width), static_cast<std::int32_t>(pixel / width));
    });
    return box;
}

Result<TracedPath> region_to_compound_path(ClusterBuilder const& builder, std::uint32_t label, OutlineSettings const& settings)
{
    std::uint32_t const width = builder.raster->width;
    BoundingBox const box = region_box(builder, label);
    BitPlane plane(static_cast<std::uint32_t>(box.width()), static_cast<std::uint32_t>(box.height()));
    for_each_region_pixel(builder, label, [&](std::uint32_t pixel) {
        plane.set(static_cast<std::int64_t>(pixel % width) - box.left, static_cast<std::int64_t>(pixel / width) - box.top);
    });
    return plane_to_compound_path(plane, box, settings);
}

Result<std::vector<ColouredPath>> trace_colour_regions(ClusterBuilder builder, OutlineSettings const& settings)
{
    unsigned const threads = builder.raster->pixels.size() < parallel_trace_minimum ? 1 : parallel_thread_limit;
    OutputOwners const owners(builder, threads);
    std::size_t const count = builder.output.size();
    // Each region's path depends on its plane and the settings alone, so the regions are traced
    // on a few threads (the last output, usually the largest, first); the paths are then taken in
    // output order, which also decides the failure reported, as tracing them one by one would.
    std::vector<std::optional<Result<TracedPath>>> paths(count);
    parallel_for(
        count,
        [&](std::size_t i) {
            std::size_t const index = count - 1 - i;
            paths[index] = plane_to_compound_path(owners.plane(index), owners.box(index), settings);
        },
        threads);
    std::vector<ColouredPath> result;
    result.reserve(count);
    for (std::size_t i = count; i-- > 0;) {
        auto& path = *paths[i];
        if (!path)
            return path.error();
        result.push_back({ std::move(*path), builder.residue(builder.output[i]).mean() });
    }
    return result;
}

}
