#include "binary_regions.h"

#include <limits>

namespace vd::tracer {

namespace {

using Label = std::uint32_t;

// The largest label value is never handed out, so a label count always fits in 32 bits.
constexpr Label label_limit = std::numeric_limits<Label>::max() - 1;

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
        m_labels[index(x, y)] = label;
        m_clusters[label].points.push_back({ x, y });
        m_clusters[label].box.add_pixel(x, y);
    }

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
        if (label + 1 == m_next && m_clusters.size() == m_next)
            m_next = label;
    }

    std::vector<BinaryCluster> take_clusters()
    {
        std::vector<BinaryCluster> result;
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

}

BitPlane red_threshold_plane(RgbaRaster const& raster)
{
    BitPlane plane(raster.width, raster.height);
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        for (std::uint32_t x = 0; x < raster.width; ++x) {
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
            bool up = plane.at(x, y - 1);
            bool left = plane.at(x - 1, y);
            if (up) {
                Label label_up = labeller.label_at(x, y - 1);
                if (left) {
                    Label label_left = labeller.label_at(x - 1, y);
                    if (label_left != label_up) {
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
                return limit_error(label_overflow_text);
            }
        }
    }
    return labeller.take_clusters();
}

std::uint64_t boundary_pixel_count(BitPlane const& plane)
{
    std::uint64_t count = 0;
    std::int64_t const last_column = static_cast<std::int64_t>(plane.width()) - 1;
    std::int64_t const last_row = static_cast<std::int64_t>(plane.height()) - 1;
    for (std::int64_t y = 0; y <= last_row; ++y) {
        for (std::int64_t x = 0; x <= last_column; ++x) {
            if (!plane.at(x, y))
                continue;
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
