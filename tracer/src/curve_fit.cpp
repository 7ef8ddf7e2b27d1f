/*
 * Fits cubic Bézier curves to sequences of points. A piece is parameterised by chord length, its
 * handle lengths along fixed end tangents are solved by least squares, Newton steps refine the
 * parameters when the fit is near enough, and otherwise the piece is split at its worst point with
 * a shared tangent there and each half fitted again. Chunked fitting cuts long point lists into
 * runs of fit_chunk_size and fits each with tangents from its own end points. fit_run_cubic keeps
 * only the first curve, stretches it to the run's ends and straightens an S-shaped control
 * polygon.
 */
#include "curve_fit.h"

#include <cmath>

namespace vd::tracer {

namespace {

// Both handle lines of an S-shaped control polygon meet within this of parallel or coincident.
constexpr double handle_line_tolerance = 1e-7;
// Below this determinant the normal equations are treated as unsolvable; both handle lengths stay
// 0 and fall back to a third of the chord.
constexpr double singular_system = 1e-4;
// A handle shorter than this fraction of the chord, or negative, makes both handles a third of the
// chord.
constexpr double short_handle_ratio = 1e-6;
constexpr int reparameterisation_limit = 4;

// first_curve stops after the first curve is emitted: the tail of a split and any later chunks are
// skipped.
enum class FitScope {
    whole,
    first_curve,
};

// A zero vector stays zero instead of becoming NaN from the division.
Point unit_vector(Point d)
{
    double norm = length(d);
    if (norm == 0)
        return {};
    return d / norm;
}

bool is_finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool is_finite(CubicCurve const& curve)
{
    return is_finite(curve.start) && is_finite(curve.control1) && is_finite(curve.control2) && is_finite(curve.end);
}

CubicCurve straight_curve(Point start, Point end)
{
    // Controls at a third and two thirds of the chord: from (0, 0) to (3, 0) they are (0.99, 0)
    // and (1.98, 0).
    return { start, start + (end - start) * 0.33, start + (end - start) * 0.66, end };
}

Point evaluate(CubicCurve const& curve, double u)
{
    double v = 1 - u;
    // Bernstein form of the cubic at u, with v = 1 - u.
    return curve.start * (v * v * v) + curve.control1 * (3 * u * v * v) + curve.control2 * (3 * u * u * v) + curve.end * (u * u * u);
}

Point first_derivative(CubicCurve const& curve, double u)
{
    double v = 1 - u;
    // Three times the quadratic Bézier of the control polygon's leg vectors.
    return ((curve.control1 - curve.start) * (v * v) + (curve.control2 - curve.control1) * (2 * u * v) + (curve.end - curve.control2) * (u * u)) * 3.0;
}

Point second_derivative(CubicCurve const& curve, double u)
{
    Point first = curve.control2 - curve.control1 * 2.0 + curve.start;
    Point second = curve.end - curve.control2 * 2.0 + curve.control1;
    // Six times the linear blend of the two second differences of the controls.
    return (first * (1 - u) + second * u) * 6.0;
}

// Cumulative distance along the points over the total: (0, 0), (3, 0), (3, 4) give 0, 3/7 and 1.
// All points coinciding makes the total 0 and every value after the first NaN. The list must not
// be empty.
std::vector<double> chord_length_parameters(std::vector<Point> const& points)
{
    std::vector<double> parameters(points.size(), 0.0);
    for (std::size_t i = 1; i < points.size(); ++i)
        parameters[i] = parameters[i - 1] + length(points[i] - points[i - 1]);
    double total = parameters.back();
    for (auto& u : parameters)
        u = u / total;
    return parameters;
}

// With the ends fixed and the handle directions given, the curve is linear in the two handle
// lengths; this builds the 2 by 2 normal equations and solves them by Cramer's rule.
CubicCurve least_squares_controls(std::vector<Point> const& points, std::vector<double> const& parameters, Point start_tangent, Point end_tangent)
{
    Point first = points.front();
    Point last = points.back();
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double u = parameters[i];
        double v = 1 - u;
        Point a1 = start_tangent * (3 * u * v * v);
        Point a2 = end_tangent * (3 * u * u * v);
        c00 += dot(a1, a1);
        c01 += dot(a1, a2);
        c11 += dot(a2, a2);
        // Each point less the part of the curve set by the end points alone, as if both controls
        // sat on the ends.
        Point rest = points[i] - (first * (v * v * v + 3 * u * v * v) + last * (3 * u * u * v + u * u * u));
        x0 += dot(a1, rest);
        x1 += dot(a2, rest);
    }
    double det = c00 * c11 - c01 * c01;
    double alpha1 = 0;
    double alpha2 = 0;
    if (std::abs(det) >= singular_system) {
        alpha1 = (x0 * c11 - x1 * c01) / det;
        alpha2 = (c00 * x1 - c01 * x0) / det;
    }
    double chord = length(last - first);
    if (alpha1 < short_handle_ratio * chord || alpha2 < short_handle_ratio * chord) {
        alpha1 = chord / 3;
        alpha2 = chord / 3;
    }
    // The end tangent points back from the last point into the piece, so control2 is last plus
    // that tangent times alpha2.
    return { first, first + start_tangent * alpha1, last + end_tangent * alpha2, last };
}

struct FitError {
    double largest = 0;
    std::size_t worst = 0;
};

// worst stays 0 when every point lies exactly on the curve, which also rules out a split.
FitError measure_fit_error(CubicCurve const& curve, std::vector<Point> const& points, std::vector<double> const& parameters)
{
    FitError error;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double distance = length(evaluate(curve, parameters[i]) - points[i]);
        if (distance > error.largest) {
            error.largest = distance;
            error.worst = i;
        }
    }
    return error;
}

// One Newton step per point on the squared distance to the curve: u minus (B(u) - P)·B'(u) over
// B'·B' + (B(u) - P)·B''(u). A zero denominator leaves the parameter as it was.
void reparameterise(CubicCurve const& curve, std::vector<Point> const& points, std::vector<double>& parameters)
{
    for (std::size_t i = 0; i < points.size(); ++i) {
        double u = parameters[i];
        Point offset = evaluate(curve, u) - points[i];
        Point first = first_derivative(curve, u);
        double numerator = dot(offset, first);
        double denominator = dot(first, first) + dot(offset, second_derivative(curve, u));
        if (denominator != 0)
            parameters[i] = u - numerator / denominator;
    }
}

void fit_piece(std::vector<Point> const& points, Point start_tangent, Point end_tangent, double maximum_error, FitScope scope, std::vector<CubicCurve>& curves)
{
    // Fewer than two points produce no curve.
    if (points.size() < 2)
        return;
    Point first = points.front();
    Point last = points.back();
    if (points.size() == 2) {
        curves.push_back(straight_curve(first, last));
        return;
    }
    auto parameters = chord_length_parameters(points);
    // Points that all coincide give no parameters; they stand for a straight piece.
    if (!std::isfinite(parameters[1])) {
        curves.push_back(straight_curve(first, last));
        return;
    }

    CubicCurve curve = least_squares_controls(points, parameters, start_tangent, end_tangent);
    CubicCurve const chord_length_curve = curve;
    FitError error = measure_fit_error(curve, points, parameters);
    // Reparameterisation is tried only when the error is above the limit but below four times it;
    // a worse fit goes straight to splitting.
    if (error.largest > maximum_error && error.largest < 4 * maximum_error) {
        for (int iteration = 0; iteration < reparameterisation_limit && error.largest > maximum_error; ++iteration) {
            reparameterise(curve, points, parameters);
            curve = least_squares_controls(points, parameters, start_tangent, end_tangent);
            error = measure_fit_error(curve, points, parameters);
        }
    }
    // A split must leave two shorter pieces, and a curve must be finite; a runaway Newton step
    // can break both, and then the piece keeps the best finite curve instead of recursing forever.
    bool can_split = error.worst > 0 && error.worst + 1 < points.size();
    if (error.largest <= maximum_error || !can_split || !is_finite(curve)) {
        if (is_finite(curve))
            curves.push_back(curve);
        else if (is_finite(chord_length_curve))
            curves.push_back(chord_length_curve);
        else
            curves.push_back(straight_curve(first, last));
        return;
    }

    std::size_t worst = error.worst;
    // Both differences point backwards, so their mean is the backward direction through the worst
    // point, from its predecessor's side to its successor's; the head uses it as its end tangent
    // and the tail negates it as its start tangent.
    Point centre = unit_vector(((points[worst - 1] - points[worst]) + (points[worst] - points[worst + 1])) * 0.5);
    // The head and tail both include the worst point, so their curves meet there.
    std::vector<Point> head(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(worst) + 1);
    fit_piece(head, start_tangent, centre, maximum_error, scope, curves);
    if (scope == FitScope::first_curve)
        return;
    std::vector<Point> tail(points.begin() + static_cast<std::ptrdiff_t>(worst), points.end());
    fit_piece(tail, centre * -1.0, end_tangent, maximum_error, scope, curves);
}

std::vector<CubicCurve> fit_chunks(std::vector<Point> const& points, double maximum_error, FitScope scope)
{
    std::vector<CubicCurve> curves;
    // Chunks are consecutive runs of fit_chunk_size points; a final chunk of a single point is
    // skipped.
    for (std::size_t begin = 0; begin < points.size(); begin += fit_chunk_size) {
        std::size_t end = std::min(points.size(), begin + fit_chunk_size);
        if (end - begin < 2)
            continue;
        std::vector<Point> chunk(points.begin() + static_cast<std::ptrdiff_t>(begin), points.begin() + static_cast<std::ptrdiff_t>(end));
        Point start_tangent = unit_vector(chunk[1] - chunk[0]);
        // The end tangent points from the last point back to the one before, as fit_piece expects.
        Point end_tangent = unit_vector(chunk[chunk.size() - 2] - chunk.back());
        fit_piece(chunk, start_tangent, end_tangent, maximum_error, scope, curves);
        // Stops once the first chunk has produced a curve.
        if (scope == FitScope::first_curve && !curves.empty())
            break;
    }
    return curves;
}


}

// Turn signs that differ mean the control polygon bends one way then the other. Then both controls
// move to where the line from start through control1 meets the line from control2 through end:
// solving start + f·t = control2 + g·s gives t = (g × w) / (f × g). If the lines are parallel and
// coincide, both controls move to the midpoint of start and control1; parallel distinct lines
// leave the curve unchanged.
void correct_s_shape(CubicCurve& curve)
{
    Point start = curve.start;
    Point end = curve.end;
    double turn1 = turn_angle(start - end, curve.control1 - start);
    double turn2 = turn_angle(curve.control1 - start, curve.control2 - curve.control1);
    if ((turn1 < 0) == (turn2 < 0))
        return;
    Point f = curve.control1 - start;
    Point g = end - curve.control2;
    Point w = start - curve.control2;
    double det = f.x * g.y - f.y * g.x;
    double a = g.x * w.y - g.y * w.x;
    if (std::abs(det) >= handle_line_tolerance) {
        Point crossing = start + f * (a / det);
        curve.control1 = crossing;
        curve.control2 = crossing;
    } else if (std::abs(f.x * w.y - f.y * w.x) < handle_line_tolerance && std::abs(a) < handle_line_tolerance) {
        Point middle = (start + curve.control1) / 2.0;
        curve.control1 = middle;
        curve.control2 = middle;
    }
}

// Fits the whole piece with the caller's tangents, splitting as often as the error needs.
std::vector<CubicCurve> fit_cubic_piece(std::vector<Point> const& points, Point start_tangent, Point end_tangent, double maximum_error)
{
    std::vector<CubicCurve> curves;
    fit_piece(points, start_tangent, end_tangent, maximum_error, FitScope::whole, curves);
    return curves;
}

std::vector<CubicCurve> fit_cubic_chunks(std::vector<Point> const& points, double maximum_error)
{
    return fit_chunks(points, maximum_error, FitScope::whole);
}

// An empty run gives a default curve.
CubicCurve fit_run_cubic(std::vector<Point> const& points)
{
    if (points.empty())
        return {};
    // Only the first curve's control points are used, so the rest of the fit is never computed.
    auto curves = fit_chunks(points, maximum_fit_error, FitScope::first_curve);
    // No curve is produced when no chunk has two points, so a straight curve between the run's
    // ends stands in.
    CubicCurve curve = curves.empty() ? straight_curve(points.front(), points.back()) : curves.front();
    curve.start = points.front();
    // The first curve may end inside the run; its ends are reset to the run's own ends before the
    // S-shape check.
    curve.end = points.back();
    correct_s_shape(curve);
    return curve;
}

}
