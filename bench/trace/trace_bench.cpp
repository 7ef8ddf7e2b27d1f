// Tracing benchmark: time, peak memory, size and fidelity of the tracer on 2048 × 2048 images,
// side by side with potrace on the same two-level bitmap. It prints a table and never fails on
// the numbers; bench/trace/run.sh builds and runs it. Time is wall time; CPU time adds up every
// thread of the trace.
//
//   trace_bench [--runs N] [--work DIR] [--potrace PATH] [--photo FILE.ppm]...
//
// Every measurement runs in a child process of a small parent, so the peak resident size that
// the kernel reports for the child is that trace's alone (plus the input raster and the C++
// runtime, a few MiB).

#include "test_images.h"
#include "traced_path_fill.h"

#include <tracer/trace_raster.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// posix_spawnp in measure_program passes this process's environment to potrace, so PATH and the
// other variables reach it unchanged.
extern char** environ;

namespace {

using namespace vd::tracer;
using Clock = std::chrono::steady_clock;

using bench::black;
using bench::line_art;
using bench::side;
using bench::noisy_photo;
using bench::pure_noise;
using bench::synthetic_photo;
using bench::read_netpbm;
using bench::white;

// --- Files --------------------------------------------------------------------------------

void write_pbm(RgbaRaster const& raster, std::string const& path)
{
    // Writes a raw PBM: the header, then each row packed eight pixels per byte, most significant
    // bit first, and padded to a whole byte; a set bit is black.
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << raster.width << ' ' << raster.height << '\n';
    // Width 10 gives (10 + 7) / 8 = 2 bytes per row, and pixel x = 9 lands in byte 1 under the
    // mask 0x80 >> 1 = 0x40.
    std::vector<char> row((raster.width + 7) / 8);
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        // The row is cleared for every line because only dark pixels set bits, and the padding
        // bits of the last byte must stay zero.
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t x = 0; x < raster.width; ++x) {
            // Only red decides, with the same threshold of 128 that dark_plane uses, so potrace
            // and the fidelity check see the same two levels.
            if (raster.at(x, y).red < 128)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.write(row.data(), std::streamsize(row.size()));
    }
}


// Reads a whole file into a string; a file that cannot be opened gives an empty string, which
// count_svg_anchors counts as no anchors.
std::string read_text(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Anchors of potrace's SVG paths: one per segment end, as every path it writes is closed.
std::uint64_t count_svg_anchors(std::string const& svg)
{
    std::uint64_t anchors = 0;
    // Scans every path data attribute. The variable at first moves past ` d="` to the first data
    // character, then at the end of the loop to the closing quote, so the next search starts after
    // this path.
    for (std::size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at)) {
        at += 4;
        std::size_t end = svg.find('"', at);
        // The variable command is the latest letter seen, and numbers is the count of values since
        // that letter. finish turns them into anchors when the next letter or the end of the path
        // arrives.
        char command = 0;
        std::uint64_t numbers = 0;
        auto finish = [&] {
            // A cubic segment takes six values and a line takes two, so 12 values after a c give 2
            // anchors; other commands, such as move and close, add none.
            if (command == 'c' || command == 'C')
                anchors += numbers / 6;
            else if (command == 'l' || command == 'L')
                anchors += numbers / 2;
            numbers = 0;
        };
        for (std::size_t i = at; i < end; ++i) {
            char c = svg[i];
            if (std::isalpha(static_cast<unsigned char>(c))) {
                finish();
                command = c;
            } else if (std::isdigit(static_cast<unsigned char>(c)) && (i == at || !std::isdigit(static_cast<unsigned char>(svg[i - 1])))) {
                // A number is counted at the first digit of a run of digits. A run right after a
                // dot is the fraction of a number already counted, so "-1.25 3" counts 2. Signs
                // and spaces only end runs.
                if (svg[i - 1] != '.')
                    ++numbers;
            }
        }
        // Closes the last command of the path, which no further letter would end.
        finish();
        at = end;
    }
    return anchors;
}

// --- Measurements -------------------------------------------------------------------------

struct Measurement {
    // Set only when the measured work finished; for a failed measurement only the error text is
    // printed.
    bool ok = false;
    double seconds = 0;
    /** Processor time of every thread of the trace, user and system. */
    double cpu_seconds = 0;
    // The process's peak resident size in MiB, as the kernel reports it after the work.
    double peak_mib = 0;
    // For the tracer, shapes is the number of coloured paths returned. anchors comes from
    // count_anchors for the tracer, or from count_svg_anchors for potrace.
    std::uint64_t shapes = 0;
    std::uint64_t anchors = 0;
    // For a two-level trace this is the intersection over union of dark pixels, where 1 is a
    // perfect match; for a colour trace it is mean_colour_error, where 0 is perfect.
    double quality = 0;
    // The text is a fixed array, not a string, so the whole struct can cross the pipe from the
    // child as raw bytes; it stays empty on success.
    char error[160] = {};
};

// One byte per pixel in the raster's own order: 1 where red is below 128, 0 elsewhere. This is the
// input that intersection_over_union takes.
std::vector<std::uint8_t> dark_plane(RgbaRaster const& raster)
{
    std::vector<std::uint8_t> plane(raster.pixels.size());
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = raster.pixels[i].red < 128;
    return plane;
}

// Averages the absolute red, green and blue differences over every channel of every pixel, without
// alpha. b must hold at least as many pixels as a. One pixel differing by 10, 0 and 5 gives 15 / 3
// = 5.
double mean_colour_error(RgbaRaster const& a, RgbaRaster const& b)
{
    double total = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        total += std::abs(a.pixels[i].red - b.pixels[i].red) + std::abs(a.pixels[i].green - b.pixels[i].green) + std::abs(a.pixels[i].blue - b.pixels[i].blue);
    return total / 3.0 / static_cast<double>(a.pixels.size());
}

// Anchors as the trace command writes them: a spline of k segments closes into k anchors, and
// rings of fewer than 3 are dropped.
std::uint64_t count_anchors(std::vector<ColouredPath> const& shapes)
{
    std::uint64_t anchors = 0;
    for (auto const& shape : shapes) {
        for (auto const& spline : shape.path.sub_paths) {
            // Counted as a start point followed by three points per cubic segment: 13 points give
            // (13 - 1) / 3 = 4 segments, while 7 points give 2 segments, a ring too small to keep.
            std::uint64_t segments = spline.size() < 4 ? 0 : (spline.size() - 1) / 3;
            if (segments >= 3)
                anchors += segments;
        }
    }
    return anchors;
}

// Runs body in a child process and returns what it wrote back.
Measurement in_child(std::function<Measurement()> const& body)
{
    // The child writes one Measurement into the pipe and the parent reads it back. If the pipe
    // cannot be made, the result is a default Measurement that is not ok and has an empty error.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {};
    pid_t child = fork();
    // fork returns 0 in the child, which runs body in its own copy of the address space, so its
    // allocations and peak never reach the parent.
    if (child == 0) {
        close(pipe_ends[0]);
        Measurement result = body();
        [[maybe_unused]] auto written = write(pipe_ends[1], &result, sizeof result);
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, so
        // nothing the parent had buffered is printed twice.
        _exit(0);
    }
    // The parent closes its write end so that read sees end of file once the child is gone,
    // instead of waiting forever.
    close(pipe_ends[1]);
    Measurement result;
    std::size_t got = 0;
    // A pipe may hand over fewer bytes than asked, so reading goes on until the whole struct has
    // arrived or the pipe ends or fails.
    while (got < sizeof result) {
        auto n = read(pipe_ends[0], reinterpret_cast<char*>(&result) + got, sizeof result - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    close(pipe_ends[0]);
    int status = 0;
    // Reaps the child so that no zombie is left behind, and fills status for the error text.
    waitpid(child, &status, 0);
    // Fewer bytes than a whole Measurement means the child ended before writing, for instance
    // because body crashed or was killed.
    if (got != sizeof result)
        std::snprintf(result.error, sizeof result.error, "the measuring process died (status %d)", status);
    return result;
}

// Processor time used so far by every thread of this process, user plus system, in seconds; the
// difference taken around a call measures that call.
double cpu_seconds_so_far()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peak_mib_so_far()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, so 524288 reads as 512 MiB. It is the highest value over the
    // process's life, not its current size.
    return usage.ru_maxrss / 1024.0;
}

// Traces the image that make() builds; the peak is taken before the trace is rendered back.
Measurement measure_tracer(std::function<RgbaRaster()> const& make, TracerConfig const& config)
{
    return in_child([&] {
        Measurement result;
        RgbaRaster raster = make();
        // The image is generated before both clocks start, so only trace_raster is timed.
        double const cpu_start = cpu_seconds_so_far();
        auto start = Clock::now();
        auto traced = trace_raster(raster, config);
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        result.cpu_seconds = cpu_seconds_so_far() - cpu_start;
        // The peak is read before the quality check renders the shapes back, so that rendering's
        // memory is not counted.
        result.peak_mib = peak_mib_so_far();
        if (!traced.ok()) {
            std::snprintf(result.error, sizeof result.error, "%s", traced.error().text.c_str());
            return result;
        }
        result.ok = true;
        result.shapes = traced->size();
        result.anchors = count_anchors(*traced);
        // A two-level trace is judged by how its coverage overlaps the dark pixels. A colour trace
        // is judged by painting its shapes in order over white and comparing colours.
        if (config.colour_mode == ColourMode::binary)
            result.quality = testing::intersection_over_union(dark_plane(raster), testing::coverage_of(*traced, raster.width, raster.height));
        else
            result.quality = mean_colour_error(raster, testing::painted_shapes(*traced, raster.width, raster.height, white));
        return result;
    });
}

// Runs a program and waits; the time and peak come from the kernel's accounting of the child.
Measurement measure_program(std::vector<std::string> const& arguments)
{
    // argv points into the strings of arguments, which outlive the spawn. posix_spawnp takes a
    // null-terminated array and searches PATH for argv[0].
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Measurement result;
    // Wall time starts before the spawn, so it includes starting the process.
    auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::snprintf(result.error, sizeof result.error, "cannot start %s", argv[0]);
        return result;
    }
    int status = 0;
    rusage usage {};
    // wait4 blocks until the child ends and fills usage with that child's own accounting, which
    // gives its processor time and peak memory.
    wait4(child, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Seconds and microseconds are summed separately and then joined: 1 s 600000 µs plus 0 s
    // 500000 µs gives 1 + 1.1 = 2.1 s.
    result.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peak_mib = usage.ru_maxrss / 1024.0;
    // Success needs a normal exit with status 0. A signal or a non-zero exit leaves ok false and
    // records the raw wait status.
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!result.ok)
        std::snprintf(result.error, sizeof result.error, "%s exited with status %d", argv[0], status);
    return result;
}

// The median time and processor time and the largest peak of several runs; the first failure
// ends them.
Measurement repeated(int runs, std::function<Measurement()> const& measure)
{
    std::vector<Measurement> all;
    // A failed run ends the series and is returned as it is, with its error.
    for (int i = 0; i < runs; ++i) {
        all.push_back(measure());
        if (!all.back().ok)
            return all.back();
    }
    // Shapes, anchors and quality are those of the first run.
    Measurement result = all.front();
    std::vector<double> times, cpu_times;
    for (auto const& m : all) {
        times.push_back(m.seconds);
        cpu_times.push_back(m.cpu_seconds);
        result.peak_mib = std::max(result.peak_mib, m.peak_mib);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu_times.begin(), cpu_times.end());
    // The middle of the sorted values: index 1 for 3 runs, and index 2 for 4 runs, the upper of
    // the two middle values. Times and processor times are sorted apart, so they may come from
    // different runs.
    result.seconds = times[times.size() / 2];
    result.cpu_seconds = cpu_times[cpu_times.size() / 2];
    return result;
}

TracerConfig preset(ColourMode mode, std::int32_t color_precision, std::int32_t layer_difference)
{
    // The trace command's defaults for the other settings: speckle 4, corners at 60 degrees.
    TracerConfig config;
    config.colour_mode = mode;
    config.color_precision = color_precision;
    config.layer_difference = layer_difference;
    config.filter_speckle = 4;
    config.corner_threshold = degrees_to_radians(60);
    return config;
}

// Our value divided by theirs, cut to five characters, so 2.345678 prints as 2.345. A zero or
// negative denominator prints a dash.
std::string ratio(double ours, double theirs) { return theirs > 0 ? std::to_string(ours / theirs).substr(0, 5) : "-"; }

void print_failure(char const* name, Measurement const& m) { std::printf("%-30s failed: %s\n", name, m.error); }

}

int main(int argc, char** argv)
{
    int runs = 3;
    std::string work = "/tmp/vd-trace-bench";
    std::string potrace = "potrace";
    std::vector<std::string> photos;
    // Options are read in pairs. An unknown option is skipped together with its value, and a last
    // option that has no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        // A value that is not a number reads as 0 and, like any count below 1, becomes a single
        // run.
        if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--work")
            work = argv[i + 1];
        else if (option == "--potrace")
            potrace = argv[i + 1];
        else if (option == "--photo")
            photos.push_back(argv[i + 1]);
    }
    // The work folder is not created here; files left from earlier runs are overwritten.
    std::string pbm = work + "/line_art.pbm", svg = work + "/line_art.svg", pgm = work + "/line_art.pgm";

    std::printf("Two-level line art, %u × %u, median of %d runs; tracer: trace_raster alone; potrace: the whole process (reading the PBM, writing SVG).\n", side, side, runs);
    {
        // Generating the line art and writing the PBM in a child keeps the image out of the
        // parent, from which every later measuring child is forked.
        in_child([&] {
            write_pbm(line_art(), pbm);
            return Measurement { .ok = true };
        });
        // The two-level preset. The tracer regenerates the line art in each child rather than
        // reading the PBM.
        auto ours = repeated(runs, [] { return measure_tracer(line_art, preset(ColourMode::binary, 6, 16)); });
        // -s selects potrace's SVG output, written to svg from the PBM.
        auto theirs = repeated(runs, [&] { return measure_program({ potrace, "-s", "-o", svg, pbm }); });
        if (!ours.ok)
            print_failure("bw tracer", ours);
        if (!theirs.ok)
            print_failure("bw potrace", theirs);
        if (ours.ok && theirs.ok) {
            // The SVG counted is the one written by the last potrace run.
            theirs.anchors = count_svg_anchors(read_text(svg));
            // potrace's own rendering of its curves, at the bitmap's size, judged like ours.
            auto rendered = measure_program({ potrace, "-g", "-o", pgm, pbm });
            // The PGM is read and compared in a child, which keeps its memory out of the parent. A
            // missing file, or one of another size, leaves ok false and prints a dash.
            auto quality = in_child([&] {
                Measurement m;
                auto image = read_netpbm(pgm);
                if (image && image->width == side && image->height == side) {
                    m.ok = true;
                    m.quality = testing::intersection_over_union(dark_plane(line_art()), dark_plane(*image));
                }
                return m;
            });
            std::printf("\n%-10s %10s %10s %10s %10s %10s %10s\n", "", "seconds", "CPU s", "peak MiB", "anchors", "IoU", "shapes");
            std::printf("%-10s %10.3f %10.3f %10.1f %10llu %10.4f %10llu\n", "tracer", ours.seconds, ours.cpu_seconds, ours.peak_mib, (unsigned long long)ours.anchors,
                ours.quality, (unsigned long long)ours.shapes);
            // The IoU column shows potrace's score only when both the rendering and the comparison
            // worked; shapes are not counted for potrace.
            std::printf("%-10s %10.3f %10.3f %10.1f %10llu %10s %10s\n", "potrace", theirs.seconds, theirs.cpu_seconds, theirs.peak_mib, (unsigned long long)theirs.anchors,
                rendered.ok && quality.ok ? std::to_string(quality.quality).substr(0, 6).c_str() : "-", "-");
            // Time, peak and anchors are ours divided by potrace's; the CPU column is left blank.
            std::printf("%-10s %10s %10s %10s %10s\n", "ratio", ratio(ours.seconds, theirs.seconds).c_str(), "", ratio(ours.peak_mib, theirs.peak_mib).c_str(),
                ratio(double(ours.anchors), double(theirs.anchors)).c_str());
            std::printf("target: tracer time within 5 × potrace's: %s\n", ours.seconds <= 5 * theirs.seconds ? "met" : "NOT met");
        }
    }

    std::printf("\nColour, %u × %u, median of %d runs; error is the mean absolute channel difference (0-255) of the shapes painted in order.\n", side, side, runs);
    std::printf("\n%-30s %10s %10s %10s %10s %10s %10s\n", "", "seconds", "CPU s", "peak MiB", "shapes", "anchors", "error");
    struct ColourCase {
        std::string name;
        std::function<RgbaRaster()> make;
    };
    std::vector<ColourCase> cases = { { "synthetic photo", [] { return synthetic_photo(); } }, { "noisy photo", noisy_photo },
        { "pure noise", [] { return pure_noise(); } } };
    // Each photo is read here only to check it and to name its case. make reads it again inside
    // every measuring child, so the parent never holds the image.
    for (auto const& photo : photos) {
        if (auto image = read_netpbm(photo))
            cases.push_back({ photo.substr(photo.find_last_of('/') + 1) + " " + std::to_string(image->width) + "×" + std::to_string(image->height),
                [photo] { return *read_netpbm(photo); } });
        else
            std::printf("cannot read %s as an 8-bit binary PPM or PGM; skipped\n", photo.c_str());
    }
    for (auto const& test : cases) {
        // Every image is traced with two colour presets: many, with precision 6 and difference 16,
        // and few, with precision 4 and difference 48.
        for (auto const& [label, config] : { std::pair { "many", preset(ColourMode::colour, 6, 16) }, std::pair { "few", preset(ColourMode::colour, 4, 48) } }) {
            auto name = test.name + ", " + label;
            // A named copy: clang 14 does not let a lambda capture a structured binding.
            TracerConfig const settings = config;
            auto m = repeated(runs, [&] { return measure_tracer(test.make, settings); });
            if (!m.ok) {
                print_failure(name.c_str(), m);
                continue;
            }
            // Pure noise has no picture in it: only its memory has a target.
            bool const noise = test.name == "pure noise";
            // The limits apply to the median seconds and the largest peak of the runs. A photo
            // must stay under 2 s and 1024 MiB; pure noise only has to stay under 1024 MiB.
            bool const met = m.peak_mib < 1024 && (noise || m.seconds < 2);
            std::printf("%-30s %10.3f %10.3f %10.1f %10llu %10llu %10.2f   target %s: %s\n", name.c_str(), m.seconds, m.cpu_seconds, m.peak_mib,
                (unsigned long long)m.shapes, (unsigned long long)m.anchors, m.quality, noise ? "under 1 GiB" : "under 2 s and 1 GiB", met ? "met" : "NOT met");
        }
    }
    return 0;
}
