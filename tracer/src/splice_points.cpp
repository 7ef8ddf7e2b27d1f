/*
 * Cuts a smoothed closed outline into pieces and fits one cubic to each. mark_splice_points walks
 * the distinct points in order. It flags changes between turning left and right, and points where
 * the turning gathered since the last flag reaches the threshold. outline_to_cubics turns these
 * flags into at least two splice indices and fits one cubic to each run between successive
 * splices, wrapping past the last point back to the first.
 */
#include "splice_points.h"

#include "curve_fit.h"

#include <cmath>

namespace vd::tracer {

namespace {

// The signed turn at index, with neighbours taken cyclically over the count distinct points.
double turn_at(RealPolygon const& polygon, std::size_t count, std::size_t index)
{
    Point point = polygon[index];
    Point before = polygon[(index + count - 1) % count];
    Point after = polygon[(index + 1) % count];
    return turn_angle(point - before, after - point);
}

// A zero counts as not negative, and so does a turn that is not a number.
bool is_not_negative(double turn) { return !(turn < 0); }

}

SpliceFlags mark_splice_points(RealPolygon const& polygon, double threshold)
{
    std::size_t count = distinct_count(polygon);
    SpliceFlags flags(count, false);
    if (count == 0)
        return flags;
    double first_turn = turn_at(polygon, count, 0);
    // Point 0 starts a segment only if its own turn reaches the threshold; otherwise its turn
    // starts the gathered sum.
    flags[0] = std::abs(first_turn) >= threshold;
    bool running_sign = is_not_negative(first_turn);
    double gathered = flags[0] ? 0.0 : first_turn;
    for (std::size_t i = 1; i < count; ++i) {
        double turn = turn_at(polygon, count, i);
        bool sign = is_not_negative(turn);
        // Each switch between non-negative and negative turning starts a new segment.
        if (sign != running_sign) {
            flags[i] = true;
            running_sign = sign;
        }
        gathered += turn;
        // At a threshold of 45° with 30° turns, point 0 gathers 30°, point 1 brings the sum to 60°
        // and is flagged, and the sum restarts at zero.
        if (std::abs(gathered) >= threshold) {
            flags[i] = true;
            gathered = 0;
        } else if (flags[i]) {
            gathered = 0;
        }
    }
    return flags;
}

Spline outline_to_cubics(RealPolygon const& polygon, double splice_threshold)
{
    // One or two points give the first point alone. Three points give a single cubic whose two
    // controls and end all sit on polygon[1].
    if (polygon.size() <= 2)
        return polygon.empty() ? Spline {} : Spline { polygon.front() };
    if (polygon.size() == 3)
        return { polygon[0], polygon[1], polygon[1], polygon[1] };

    std::size_t count = distinct_count(polygon);
    auto flags = mark_splice_points(polygon, splice_threshold);
    std::vector<std::size_t> splices;
    for (std::size_t i = 0; i < count; ++i) {
        if (flags[i])
            splices.push_back(i);
    }
    // With no flags, the outline is cut at 0 and halfway round. With a single flag, a second cut
    // goes halfway round from it: flag 6 of 8 points adds (6 + 4) % 8 = 2.
    if (splices.empty())
        splices = { 0, count / 2 };
    else if (splices.size() == 1)
        splices.push_back((splices[0] + count / 2) % count);

    // The spline starts at the first splice point, and each cubic adds its two controls and its
    // end, giving 1 + 3 × pieces points.
    Spline spline { polygon[splices[0]] };
    std::vector<Point> run;
    for (std::size_t s = 0; s < splices.size(); ++s) {
        std::size_t from = splices[s];
        std::size_t to = splices[(s + 1) % splices.size()];
        run.clear();
        // Each run includes both of its splice points and wraps past the last distinct point, so
        // the last run returns to splices[0].
        for (std::size_t i = from;; i = (i + 1) % count) {
            run.push_back(polygon[i]);
            if (i == to)
                break;
        }
        CubicCurve curve = fit_run_cubic(run);
        spline.push_back(curve.control1);
        spline.push_back(curve.control2);
        spline.push_back(curve.end);
    }
    return spline;
}

}
