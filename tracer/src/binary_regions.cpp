/*
 * Finds the 4-connected regions of set bits in a BitPlane by two routes that give the same regions
 * in the same order. label_binary_regions scans pixel by pixel with BinaryLabeller, which keeps a
 * label per pixel and each cluster's points and box. label_plane_regions scans whole runs with
 * RunLabeller, a union-find over set nodes, and then groups every run by its surviving label. Both
 * give labels out upward, merge the smaller set into the larger where up and left differ, hand out
 * the newest label again once it is merged away, and fail with the overflow text at label_limit.
 * The other functions build a plane from a raster's red channel or from a cluster, and count
 * boundary pixels.
 */
#include "binary_regions.h"

#include <limits>
#include <optional>

namespace vd::tracer {

namespace {

using Label = std::uint32_t;

// The largest label value is never handed out, so a label count always fits in 32 bits.
constexpr Label label_limit = std::numeric_limits<Label>::max() - 1;

// Labels are indices into m_clusters; m_labels holds the label of each pixel already scanned.
class BinaryLabeller {
public:
    explicit BinaryLabeller(BitPlane const& plane)
        : m_width(plane.width())
        , m_labels(static_cast<std::uint64_t>(plane.width()) * plane.height(), 0)
    {
    }

    Label label_at(std::int32_t x, std::int32_t y) const { return m_labels[index(x, y)]; }

    void join(Label label, std::int32_t x, std::int32_t y)
    {
        // The points stay in join order, and take_clusters hands them out in that order.
        m_labels[index(x, y)] = label;
        m_clusters[label].points.push_back({ x, y });
        m_clusters[label].box.add_pixel(x, y);
    }

    // Every source point is relabelled, so later label_at reads see the target. The source points
    // are appended after the target's own, and the emptied source then has area 0 and is skipped
    // by take_clusters.
    void move(Label from, Label to)
    {
        auto& source = m_clusters[from];
        auto& target = m_clusters[to];
        for (auto point : source.points)
            m_labels[index(point.x, point.y)] = to;
        target.points.insert(target.points.end(), source.points.begin(), source.points.end());
        target.box.add_box(source.box);
        source.points = {};
        source.box = {};
    }

    std::size_t area(Label label) const { return m_clusters[label].area(); }

    bool start_cluster(std::int32_t x, std::int32_t y)
    {
        if (m_next >= label_limit)
            return false;
        // A slot beyond m_next exists only after release_if_newest, and it is reset before being
        // reused.
        if (m_clusters.size() > m_next)
            m_clusters[m_next] = {};
        else
            m_clusters.emplace_back();
        join(m_next, x, y);
        ++m_next;
        return true;
    }

    // A label of the newest cluster that was merged away is handed out again.
    void release_if_newest(Label label)
    {
        // The released cluster was already emptied by move, so issuing its label again loses
        // nothing. Example with rows ".#" and "##": (1,0) gets 0 and (0,1) gets 1. At (1,1) the
        // areas tie at 1, so 1 moves into 0 and m_next drops back to 1.
        if (label + 1 == m_next && m_clusters.size() == m_next)
            m_next = label;
    }

    std::vector<BinaryCluster> take_clusters()
    {
        std::vector<BinaryCluster> result;
        // Slots emptied by merges are skipped; the rest keep ascending label order.
        for (auto& cluster : m_clusters) {
            if (!cluster.points.empty())
                result.push_back(std::move(cluster));
        }
        return result;
    }

private:
    std::size_t index(std::int32_t x, std::int32_t y) const { return static_cast<std::size_t>(y) * m_width + static_cast<std::size_t>(x); }

    std::uint32_t m_width;
    std::vector<Label> m_labels;
    std::vector<BinaryCluster> m_clusters;
    Label m_next = 0;
};

// label_binary_regions, run by run. A set is a tree of run nodes; its root holds its label, and a
// label's slot holds its root and area, so moving a set into another is linking two roots.
class RunLabeller {
public:
    // Marks the root of a dead slot.
    static constexpr std::uint32_t no_node = UINT32_MAX;

    // The current label of the set holding the node.
    Label label_of(std::uint32_t node)
    {
        // Path halving keeps the trees shallow.
        while (m_parents[node] != node) {
            // Path halving: each step points the node at its grandparent.
            m_parents[node] = m_parents[m_parents[node]];
            node = m_parents[node];
        }
        // m_root_labels is read only at a root; a root that move links under another stops being
        // read, so the label of the set is the label of the target.
        return m_root_labels[node];
    }

    std::uint64_t area(Label label) const { return m_slots[label].area; }
    void add_area(Label label, std::uint64_t pixels) { m_slots[label].area += pixels; }
    std::uint32_t root_of(Label label) const { return m_slots[label].root; }

    // The label of a new set of one pixel; nothing when the labels run out.
    std::optional<Label> start_cluster()
    {
        // The largest label is never issued, the same limit BinaryLabeller keeps, so both fail on
        // the same plane.
        if (m_next >= label_limit)
            return std::nullopt;
        // One node is made per started set, not per run; runs point at nodes through LabelledRun
        // and run_nodes.
        auto const node = static_cast<std::uint32_t>(m_parents.size());
        m_parents.push_back(node);
        m_root_labels.push_back(m_next);
        if (m_slots.size() > m_next)
            m_slots[m_next] = { node, 1 };
        else
            m_slots.push_back({ node, 1 });
        return m_next++;
    }

    void move(Label from, Label to)
    {
        Slot& source = m_slots[from];
        Slot& target = m_slots[to];
        // Linking the source root under the target root moves the whole set in one step; the reset
        // source slot has area 0, which later marks the label as dead.
        m_parents[source.root] = target.root;
        target.area += source.area;
        source = {};
    }

    void release_if_newest(Label label)
    {
        if (label + 1 == m_next && m_slots.size() == m_next)
            m_next = label;
    }

    // Counts every slot ever made, dead ones included.
    std::size_t slot_count() const { return m_slots.size(); }

private:
    struct Slot {
        std::uint32_t root = no_node;
        std::uint64_t area = 0;
    };

    std::vector<std::uint32_t> m_parents;
    std::vector<Label> m_root_labels;
    std::vector<Slot> m_slots;
    Label m_next = 0;
};

// A run of the row being labelled or the row above, with a node of its set.
struct LabelledRun {
    // Columns begin to end − 1; node was the set's root when the run was finished, and it is
    // resolved again through label_of because later merges may move it.
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t node = 0;
};

}

BitPlane PlaneRegions::region_plane(std::size_t index) const
{
    Region const& region = regions[index];
    // The box's left and top are subtracted, so the box's corner lands at (0, 0).
    BitPlane plane(static_cast<std::uint32_t>(region.box.width()), static_cast<std::uint32_t>(region.box.height()));
    set_region_bits(index, plane, region.box.left, region.box.top);
    return plane;
}

void PlaneRegions::set_region_bits(std::size_t index, BitPlane& plane, std::int32_t dx, std::int32_t dy) const
{
    Region const& region = regions[index];
    for (std::size_t i = region.first_run; i < region.first_run + region.run_count; ++i) {
        PlaneRun const& run = runs[i];
        plane.set_run(run.y - static_cast<std::uint32_t>(dy), run.begin - static_cast<std::uint32_t>(dx), run.end - static_cast<std::uint32_t>(dx));
    }
}

Result<PlaneRegions> label_plane_regions(BitPlane const& plane)
{
    RunLabeller labeller;
    // Runs of the previous row and of this row, swapped after each row.
    std::vector<LabelledRun> above;
    std::vector<LabelledRun> current;
    // Every run with the node it was given, row by row.
    std::vector<PlaneRun> all_runs;
    std::vector<std::uint32_t> run_nodes;
    bool overflow = false;
    // for_each_run cannot be stopped early, so the flag also makes the callback return at once.
    for (std::uint32_t y = 0; y < plane.height() && !overflow; ++y) {
        current.clear();
        std::size_t first_above = 0;
        plane.for_each_run(y, [&](std::uint32_t begin, std::uint32_t end) {
            if (overflow)
                return;
            // Runs above that end before this one starts touch no later run either.
            while (first_above < above.size() && above[first_above].end <= begin)
                ++first_above;
            std::size_t k = first_above;
            // The first pixel: it joins the set above it, or starts one (its left is clear).
            Label label;
            std::uint32_t x = begin + 1;
            // The run above covers column begin, so the first pixel has up set and left clear; it
            // joins that set, and so do the pixels under the same run, whose up and left already
            // share the label.
            if (k < above.size() && above[k].begin <= begin) {
                label = labeller.label_of(above[k].node);
                labeller.add_area(label, 1);
                // Pixels under the same run above join the same set.
                std::uint32_t stop = std::min(end, above[k].end);
                labeller.add_area(label, stop - x);
                x = stop;
                ++k;
            } else {
                auto started = labeller.start_cluster();
                if (!started) {
                    overflow = true;
                    return;
                }
                label = *started;
            }
            // Each further run above meets this one at its first column: there up and left are
            // both set, and their sets merge as label_binary_regions merges them.
            for (; k < above.size() && above[k].begin < end; ++k) {
                std::uint32_t const meet = above[k].begin;
                labeller.add_area(label, meet - x);
                Label const label_up = labeller.label_of(above[k].node);
                if (label_up != label) {
                    // The areas compared here are the ones the pixel scan would see at this pixel,
                    // since the meet pixel is counted only after the merge.
                    if (labeller.area(label_up) < labeller.area(label)) {
                        labeller.move(label_up, label);
                    } else {
                        labeller.move(label, label_up);
                        labeller.release_if_newest(label);
                        label = label_up;
                    }
                }
                labeller.add_area(label, 1);
                std::uint32_t stop = std::min(end, above[k].end);
                labeller.add_area(label, stop - (meet + 1));
                x = stop;
            }
            // Pixels past the last run above have only left set.
            labeller.add_area(label, end - x);
            std::uint32_t const node = labeller.root_of(label);
            current.push_back({ begin, end, node });
            all_runs.push_back({ y, begin, end });
            run_nodes.push_back(node);
        });
        std::swap(above, current);
    }
    if (overflow)
        return limit_error(label_overflow_text);

    // The surviving labels in ascending order are the regions; their runs are gathered in order.
    PlaneRegions result;
    // Live labels, those with nonzero area, become regions in ascending label order, the order
    // take_clusters gives.
    std::vector<std::uint32_t> region_of(labeller.slot_count(), UINT32_MAX);
    for (Label label = 0; label < labeller.slot_count(); ++label) {
        if (labeller.area(label) != 0) {
            region_of[label] = static_cast<std::uint32_t>(result.regions.size());
            result.regions.push_back({ {}, labeller.area(label), 0, 0 });
        }
    }
    std::vector<std::uint32_t> run_regions(all_runs.size());
    // The first pass counts each region's runs and grows its box by each run's rectangle, columns
    // begin to end and rows y to y + 1.
    for (std::size_t i = 0; i < all_runs.size(); ++i) {
        std::uint32_t const region = region_of[labeller.label_of(run_nodes[i])];
        run_regions[i] = region;
        auto& entry = result.regions[region];
        ++entry.run_count;
        PlaneRun const& run = all_runs[i];
        entry.box.add_box({ static_cast<std::int32_t>(run.begin), static_cast<std::int32_t>(run.y), static_cast<std::int32_t>(run.end),
            static_cast<std::int32_t>(run.y) + 1 });
    }
    // Prefix sums turn counts into start offsets, and run_count is reset to serve as a fill
    // cursor. Counts 2 and 3 give first_run 0 and 2.
    std::size_t next = 0;
    for (auto& region : result.regions) {
        region.first_run = next;
        next += region.run_count;
        region.run_count = 0;
    }
    result.runs.resize(all_runs.size());
    // all_runs is row-major, so this counting sort keeps each region's runs row by row, left to
    // right.
    for (std::size_t i = 0; i < all_runs.size(); ++i) {
        auto& region = result.regions[run_regions[i]];
        result.runs[region.first_run + region.run_count++] = all_runs[i];
    }
    return result;
}

BitPlane red_threshold_plane(RgbaRaster const& raster)
{
    BitPlane plane(raster.width, raster.height);
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        for (std::uint32_t x = 0; x < raster.width; ++x) {
            // Only red is read; green, blue and alpha do not matter, and red 127 is set while 128
            // is clear.
            if (raster.at(x, y).red < 128)
                plane.set(x, y);
        }
    }
    return plane;
}

Result<std::vector<BinaryCluster>> label_binary_regions(BitPlane const& plane)
{
    BinaryLabeller labeller(plane);
    auto const width = static_cast<std::int32_t>(plane.width());
    auto const height = static_cast<std::int32_t>(plane.height());
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            if (!plane.at(x, y))
                continue;
            // at reads outside the plane as clear, so row 0 and column 0 need no separate cases.
            bool up = plane.at(x, y - 1);
            bool left = plane.at(x - 1, y);
            if (up) {
                Label label_up = labeller.label_at(x, y - 1);
                if (left) {
                    Label label_left = labeller.label_at(x - 1, y);
                    if (label_left != label_up) {
                        // The smaller set moves into the larger; on a tie the left set moves into
                        // the up set, and the pixel then joins whichever label is left.
                        if (labeller.area(label_up) < labeller.area(label_left)) {
                            labeller.move(label_up, label_left);
                            label_up = label_left;
                        } else {
                            labeller.move(label_left, label_up);
                            labeller.release_if_newest(label_left);
                        }
                    }
                }
                labeller.join(label_up, x, y);
            } else if (left) {
                labeller.join(labeller.label_at(x - 1, y), x, y);
            } else if (!labeller.start_cluster(x, y)) {
                // Labels already issued are dropped with the error; nothing partial is returned.
                return limit_error(label_overflow_text);
            }
        }
    }
    return labeller.take_clusters();
}

std::uint64_t boundary_pixel_count(BitPlane const& plane)
{
    std::uint64_t count = 0;
    // Signed, so an empty plane gives −1 and both loops are skipped.
    std::int64_t const last_column = static_cast<std::int64_t>(plane.width()) - 1;
    std::int64_t const last_row = static_cast<std::int64_t>(plane.height()) - 1;
    for (std::int64_t y = 0; y <= last_row; ++y) {
        for (std::int64_t x = 0; x <= last_column; ++x) {
            if (!plane.at(x, y))
                continue;
            // Only the four side neighbours count. A full 3 × 3 has only its centre inside (8),
            // and a 5 × 5 with a clear centre also loses the centre's four neighbours (24 − 4 =
            // 20).
            bool interior = x > 0 && y > 0 && x < last_column && y < last_row && plane.at(x - 1, y) && plane.at(x + 1, y)
                && plane.at(x, y - 1) && plane.at(x, y + 1);
            if (!interior)
                ++count;
        }
    }
    return count;
}

BitPlane cluster_plane(BinaryCluster const& cluster)
{
    BitPlane plane(static_cast<std::uint32_t>(cluster.box.width()), static_cast<std::uint32_t>(cluster.box.height()));
    for (auto point : cluster.points)
        plane.set(point.x - cluster.box.left, point.y - cluster.box.top);
    return plane;
}

}
