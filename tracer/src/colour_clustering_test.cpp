/*
 * Tests colour clustering and the tracing of its output: colour comparison, how ties and the layer
 * difference decide merges, a kept region nested in the one around it, runs over many ticks, and
 * the combined tracer against a region-by-region trace. Helpers build ClusterSettings from a
 * TracerConfig, key a raster as trace_raster does, make seeded noisy rasters, and reduce a
 * finished builder to a comparable value, so threaded and in-order merging can be checked equal.
 * Builders are either run to the end by cluster_colours or stepped with start_clustering and
 * clustering_step, which returns true once clustering has finished.
 */
#include "colour_clustering.h"
#include "keying.h"
#include "test_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace vd::tracer {
namespace {

using testing::filled_raster;
using testing::white;

TEST(ColourTests, CompareRgbIgnoringAlpha)
{
    // Each case gives two colours, the bits dropped for colors_alike, and the expected verdict and
    // distance.
    struct AlikeCase {
        Rgba a;
        Rgba b;
        int dropped_bits;
        bool alike;
        int distance;
    };
    // The cases show alpha is ignored and the distance is the sum of absolute RGB differences (0
    // to 255 on each of three channels gives 765). A channel gap of 1 is alike with no bits
    // dropped and 2 is not; with 2 bits dropped, 7 is alike and 8 is not.
    AlikeCase const cases[] = {
        { { 100, 100, 100, 255 }, { 101, 99, 100, 0 }, 0, true, 2 },
        { { 100, 100, 100, 255 }, { 102, 100, 100, 255 }, 0, false, 2 },
        { { 100, 100, 100, 255 }, { 107, 100, 100, 255 }, 2, true, 7 },
        { { 100, 100, 100, 255 }, { 108, 100, 100, 255 }, 2, false, 8 },
        { { 0, 0, 0, 0 }, { 255, 255, 255, 255 }, 7, true, 765 },
        { { 0, 0, 0, 0 }, { 0, 0, 255, 0 }, 0, false, 255 },
    };
    for (auto const& test : cases) {
        EXPECT_EQ(colors_alike(test.a, test.b, test.dropped_bits), test.alike);
        EXPECT_EQ(color_distance(test.a, test.b), test.distance);
    }
}

// Defaults match the ones the tests mostly use: speckle 4, layer difference 16, full precision.
// The empty key means no key colour.
ClusterSettings settings_for(RgbaRaster const& raster, std::uint64_t filter_speckle = 4, std::int32_t layer_difference = 16, std::int32_t precision = 8)
{
    TracerConfig config;
    config.filter_speckle = filter_speckle;
    config.layer_difference = layer_difference;
    config.color_precision = precision;
    return ClusterSettings::from(config, raster, {});
}

TEST(ClusterColours, ASmallRegionBetweenEquallyDistantNeighboursJoinsTheLowerLabel)
{
    struct TieCase {
        char const* name;
        Rgba left;
        Rgba right;
        bool joins_left;
    };
    // Both neighbours of this colour are 10 away in red in the first two cases; in the third the
    // left one is 11 away.
    Rgba const middle { 100, 100, 100, 255 };
    TieCase const cases[] = {
        { "equal distance", { 110, 100, 100, 255 }, { 90, 100, 100, 255 }, true },
        { "equal distance, colours swapped", { 90, 100, 100, 255 }, { 110, 100, 100, 255 }, true },
        { "right is closer", { 111, 100, 100, 255 }, { 90, 100, 100, 255 }, false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // One row: every pixel starts a region of its own (labels 1 to 5). The first tick of
        // stage 2 merges the regions of area 1: the left pair joins up as label 2, then the middle
        // one is merged while both neighbours are 10 away.
        RgbaRaster raster { 5, 1, { test.left, test.left, middle, test.right, test.right } };
        auto builder = start_clustering(raster, settings_for(raster, 0));
        // The first tick only labels pixels, so no merge has happened yet and each pixel keeps its
        // own label.
        EXPECT_FALSE(clustering_step(builder));
        // Labels run from 1, one per pixel, in raster order.
        EXPECT_EQ(std::vector<std::uint32_t>(builder.labels.begin(), builder.labels.end()), (std::vector<std::uint32_t> { 1, 2, 3, 4, 5 }));
        // The second tick merges the area-1 regions; with equal distances the middle pixel joins
        // the left pair in both colour orders.
        EXPECT_FALSE(clustering_step(builder));
        EXPECT_EQ(builder.labels[2] == builder.labels[1], test.joins_left);
        EXPECT_EQ(builder.labels[2] == builder.labels[3], !test.joins_left);
    }
}

TEST(ClusterColours, KeepsARegionAsALayerOnlyWhenItDiffersByMoreThanTheLayerDifference)
{
    struct LayerCase {
        char const* name;
        Rgba square;
        std::uint64_t filter_speckle;
        std::size_t layers;
    };
    // 255 - 239 = 16 on one channel equals the layer difference and is merged; 17 exceeds it and
    // is kept. The 5 by 5 square (25 pixels) is kept with speckle 4 but merged with speckle 5.
    LayerCase const cases[] = {
        { "distance 16 is merged", { 239, 255, 255, 255 }, 4, 1 },
        { "distance 17 is kept", { 238, 255, 255, 255 }, 4, 2 },
        { "black square is kept", { 0, 0, 0, 255 }, 4, 2 },
        { "square of the minimum area is merged", { 0, 0, 0, 255 }, 5, 1 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        RgbaRaster raster = filled_raster(10, 10, white);
        // The rectangle's right and bottom are exclusive, so 2 to 7 fills 25 pixels.
        testing::fill_rectangle(raster, 2, 2, 7, 7, test.square);
        auto builder = cluster_colours(raster, settings_for(raster, test.filter_speckle));
        EXPECT_EQ(builder.output.size(), test.layers);
        EXPECT_EQ(builder.stage, ClusterStage::done);
    }
}

TEST(ClusterColours, AKeptLayerStaysInTheRegionAroundItWithoutChangingItsColour)
{
    RgbaRaster raster = filled_raster(10, 10, white);
    testing::fill_rectangle(raster, 2, 2, 7, 7, testing::black);
    // The square is output before the region around it, so output[0] is the square and output[1]
    // the whole raster.
    auto builder = cluster_colours(raster, settings_for(raster));
    ASSERT_EQ(builder.output.size(), 2u);
    std::uint32_t const square = builder.output[0];
    std::uint32_t const whole = builder.output[1];
    EXPECT_EQ(builder.area(square), 25u);
    EXPECT_EQ(builder.residue(square).mean(), testing::black);
    EXPECT_EQ(region_box(builder, square), (BoundingBox { 2, 2, 7, 7 }));
    EXPECT_EQ(builder.area(whole), 100u);
    EXPECT_EQ(region_box(builder, whole), (BoundingBox { 0, 0, 10, 10 }));
    // The residue leaves out the kept layer, so the whole region's residue is pure white.
    EXPECT_EQ(builder.residue(whole).mean(), white);
    EXPECT_EQ(builder.sum(whole).count, 100u);
    // The sum covers all 100 pixels including the black square: (75 * 255 + 25 * 0) / 100 =
    // 191.25, shown as 191.
    EXPECT_EQ(builder.sum(whole).mean(), (Rgba { 191, 191, 191, 255 }));
    // The square had one neighbour, so its pixels are also a hole of the region around it.
    std::size_t hole_pixels = 0;
    for_each_hole_pixel(builder, builder.output[1], [&](std::uint32_t) { ++hole_pixels; });
    EXPECT_EQ(hole_pixels, 25u);
    // Once the square is its layer, the whole raster is a single region and has no neighbours.
    EXPECT_EQ(neighbour_labels(builder, builder.output[1]), std::vector<std::uint32_t> {});
}

TEST(ClusterColours, RunsAcrossSeveralTicksToCompletion)
{
    // Larger than one tick of stage 1, with enough distinct areas for several stage-2 ticks.
    RgbaRaster raster = filled_raster(300, 200, white);
    // Rectangles sit on a 10 by 4 grid of 30 by 50 cells, from 5 by 5 up to 11 by 10 pixels, so
    // none overlap and each touches only white. Their colours are far from white, so all 40 are
    // kept and the background makes 41 outputs.
    for (std::uint32_t i = 0; i < 40; ++i) {
        Rgba color { static_cast<std::uint8_t>(i * 6), static_cast<std::uint8_t>(255 - i * 6), 40, 255 };
        std::uint32_t left = (i % 10) * 30 + 2;
        std::uint32_t top = (i / 10) * 50 + 2;
        testing::fill_rectangle(raster, left, top, left + 5 + i % 7, top + 5 + i / 7, color);
    }
    auto builder = cluster_colours(raster, settings_for(raster));
    EXPECT_EQ(builder.output.size(), 41u);
    // The last output is the background, which holds every pixel: 300 * 200 = 60000.
    EXPECT_EQ(builder.area(builder.output.back()), 60'000u);
}

// The raster keyed as trace_raster keys it.
RgbaRaster keyed_raster(RgbaRaster raster, Rgba& key)
{
    // A default key is returned when the raster needs no key colour.
    key = {};
    if (needs_key_color(raster)) {
        // The raster is taken by value, so keying changes only the copy returned.
        key = *pick_key_color(raster, thread_random_bytes());
        apply_key_color(raster, key);
    }
    return raster;
}

// Traces the builder's output both ways: region by region as the algorithm is defined, and all
// at once through trace_colour_regions.
void expect_output_traced_as_described(RgbaRaster const& raster, TracerConfig const& config)
{
    Rgba key;
    RgbaRaster const keyed = keyed_raster(raster, key);
    // The key picked for the raster is passed to the settings, the same key that keyed it.
    auto builder = cluster_colours(keyed, ClusterSettings::from(config, keyed, key));
    auto const settings = OutlineSettings::from(config);
    std::vector<ColouredPath> expected;
    // Reverse order, since trace_colour_regions puts the last output region first.
    for (auto label = builder.output.rbegin(); label != builder.output.rend(); ++label) {
        auto path = region_to_compound_path(builder, *label, settings);
        ASSERT_TRUE(path.ok());
        // Each region's colour is its residue mean, the same colour trace_colour_regions gives.
        expected.push_back({ std::move(*path), builder.residue(*label).mean() });
    }
    // The builder is moved in because trace_colour_regions reuses its label map as scratch space.
    auto traced = trace_colour_regions(std::move(builder), settings);
    ASSERT_TRUE(traced.ok());
    ASSERT_EQ(traced->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*traced)[i].color, expected[i].color);
        EXPECT_EQ((*traced)[i].path.sub_paths, expected[i].path.sub_paths);
    }
}


TEST(TraceColourRegions, ARegionIsolatedByKeyPixelsIsTracedAsItEndsEachTimeItWasOutput)
{
    // Keyed (the transparent pixels become red). The middle region of the bottom row touches
    // only the transparent pixels and region 0 above it, so it is output with no neighbour;
    // region 0 then merges into it, which gives it neighbours, and it is output once more when
    // visited again; the region output first is later merged away and keeps its colour.
    Rgba const clear { 160, 0, 160, 0 };
    Rgba const cyan { 0, 240, 240, 255 };
    Rgba const salmon { 240, 80, 80, 255 };
    RgbaRaster const raster { 5, 2, { clear, clear, cyan, clear, clear, cyan, salmon, salmon, salmon, cyan } };
    TracerConfig config;
    config.filter_speckle = 1;
    config.color_precision = 2;
    config.layer_difference = 16;
    // The colours and outline counts the tracer gave before its stage-2 tables were reorganised.
    auto traced = trace_raster(raster, config);
    ASSERT_TRUE(traced.ok());
    ASSERT_EQ(traced->size(), 3u);
    EXPECT_EQ((*traced)[0].color, (Rgba { 120, 160, 160, 255 }));
    EXPECT_EQ((*traced)[1].color, (Rgba { 120, 160, 160, 255 }));
    EXPECT_EQ((*traced)[2].color, (Rgba { 144, 144, 144, 255 }));
    EXPECT_EQ((*traced)[0].path.sub_paths.size(), 1u);
    // Entries 0 and 1 are one label output twice; each stands for the region as it ends, so their
    // outlines match.
    EXPECT_EQ((*traced)[0].path.sub_paths, (*traced)[1].path.sub_paths);
    // Entry 2, drawn last and so output first, was merged away and traces to no outline.
    EXPECT_EQ((*traced)[2].path.sub_paths.size(), 0u);
    expect_output_traced_as_described(raster, config);
}

TEST(TraceColourRegions, TracesEveryOutputRegionAsTheRegionByRegionOutlineDoes)
{
    struct OutlineCase {
        char const* name;
        RgbaRaster raster;
        TracerConfig config;
    };
    // Builds a config from speckle, precision and layer difference, in that order.
    auto config = [](std::uint64_t speckle, std::int32_t precision, std::int32_t difference) {
        TracerConfig config;
        config.filter_speckle = speckle;
        config.color_precision = precision;
        config.layer_difference = difference;
        return config;
    };
    Rgba const orange { 240, 80, 0, 255 };
    Rgba const pink { 240, 160, 160, 0 };
    Rgba const green { 0, 80, 0, 255 };
    Rgba const plum { 160, 0, 80, 255 };
    Rgba const sky { 0, 160, 240, 0 };
    // A 12 by 12 white raster with a black frame, a white ring inside it and a red 2 by 2 centre,
    // so layers nest three deep.
    RgbaRaster nested = filled_raster(12, 12, white);
    testing::fill_rectangle(nested, 1, 1, 11, 11, testing::black);
    testing::fill_rectangle(nested, 3, 3, 9, 9, white);
    testing::fill_rectangle(nested, 5, 5, 7, 7, { 200, 0, 0, 255 });
    // Pink and sky have alpha 0, so those rasters are keyed and have region 0 and regions isolated
    // by key pixels.
    OutlineCase const cases[] = {
        { "nested layers", nested, config(1, 8, 16) },
        { "a label output twice", { 5, 4, { orange, pink, orange, pink, pink, pink, green, green, orange, pink, orange, green, orange, orange, green, pink, pink, pink, pink, pink } },
            config(1, 2, 48) },
        { "isolated regions merged away",
            { 5, 5, { plum, testing::black, sky, plum, testing::black, sky, plum, testing::black, sky, sky, sky, sky, sky, plum, sky, sky, testing::black, plum, plum,
                          testing::black, testing::black, plum, testing::black, testing::black, sky } },
            config(2, 2, 16) },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        expect_output_traced_as_described(test.raster, test.config);
    }
}

// Noise over blocks of colour, with a transparent band when `keyed`: many small regions, kept
// layers and holes, and on a keyed raster region 0 and regions isolated by key pixels.
RgbaRaster noisy_blocks(std::uint32_t width, std::uint32_t height, bool keyed)
{
    // Seeded from the size, so the same raster comes back every run.
    std::mt19937 random(width * 31 + height);
    RgbaRaster raster = filled_raster(width, height, white);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Blocks of 23 by 17 pixels take one of five levels, 0 to 200 in steps of 50; at x =
            // 0, y = 17 the level is (0 + 3) % 5 * 50 = 150.
            auto const block = static_cast<std::uint8_t>(((x / 23) * 7 + (y / 17) * 3) % 5 * 50);
            // Each channel gets noise from -12 to 12 around the block level plus an offset,
            // clamped to 0 to 255.
            auto channel = [&](int offset) { return static_cast<std::uint8_t>(std::clamp(block + offset + static_cast<int>(random() % 25) - 12, 0, 255)); };
            Rgba& pixel = raster.pixels[static_cast<std::size_t>(y) * width + x];
            // The elements of a braced list are evaluated left to right, so the three noise draws
            // are taken in a fixed order.
            pixel = { channel(0), channel(20), channel(40), 255 };
            // Six columns of every 40 turn transparent, making bands that need a key colour.
            if (keyed && x % 40 < 6)
                pixel.alpha = 0;
        }
    }
    return raster;
}

// Everything of a finished builder that its output is made of.
struct MergeOutcome {
    // Output labels in output order.
    std::vector<std::uint32_t> output;
    // Each region's layers as label * 2 plus 1 for a hole, so one number compares both.
    std::vector<std::vector<std::uint32_t>> layers;
    // Residue totals of the four channels and the pixel count.
    std::vector<std::array<std::uint64_t, 5>> residues;
    // Each region's own pixels, sorted.
    std::vector<std::vector<std::uint32_t>> pixels;

    bool operator==(MergeOutcome const&) const = default;
};

MergeOutcome outcome_of(ClusterBuilder const& builder)
{
    // Output labels are compared directly, so both builders must number regions alike.
    MergeOutcome outcome { builder.output, {}, {}, {} };
    for (std::uint32_t label : builder.output) {
        std::vector<std::uint32_t> layers;
        for (auto const& layer : builder.layers_of(label))
            layers.push_back(layer.label * 2 + (layer.hole ? 1 : 0));
        outcome.layers.push_back(layers);
        ColourSums const residue = builder.residue(label);
        outcome.residues.push_back({ residue.total(0), residue.total(1), residue.total(2), residue.total(3), residue.count });
        std::vector<std::uint32_t> pixels;
        for_each_own_pixel(builder, label, [&](std::uint32_t pixel) { pixels.push_back(pixel); });
        // Sorted because the order of a region's own pixel list is not compared.
        std::sort(pixels.begin(), pixels.end());
        outcome.pixels.push_back(pixels);
    }
    return outcome;
}

TEST(ClusterColours, MergingOnSeveralThreadsGivesWhatMergingInOrderGives)
{
    // Rasters this large are merged with visits made ahead on other threads; dropping the
    // builder's workspace once stage 1 is done makes it merge everything in order instead.
    struct ThreadCase {
        char const* name;
        bool keyed;
        std::uint64_t filter_speckle;
        std::int32_t layer_difference;
        std::int32_t precision;
    };
    ThreadCase const cases[] = {
        { "speckle 4", false, 4, 16, 6 },
        { "speckle 0, keeps by difference alone", false, 0, 10, 6 },
        { "keyed, coarse colours", true, 2, 30, 3 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        RgbaRaster raster = noisy_blocks(330, 250, test.keyed);
        Rgba key;
        if (test.keyed) {
            ASSERT_TRUE(needs_key_color(raster));
            // A fixed byte source makes the key colour the same on every run.
            key = *pick_key_color(raster, [] { return std::uint8_t { 7 }; });
            apply_key_color(raster, key);
        }
        TracerConfig config;
        config.filter_speckle = test.filter_speckle;
        config.layer_difference = test.layer_difference;
        config.color_precision = test.precision;
        ClusterSettings const settings = ClusterSettings::from(config, raster, key);

        ClusterBuilder threaded = cluster_colours(raster, settings);
        ClusterBuilder in_order = start_clustering(raster, settings);
        // Steps stage 1 on its own so the workspace can be dropped before any merging starts.
        while (in_order.stage == ClusterStage::pixel_clustering)
            clustering_step(in_order);
        ASSERT_TRUE(in_order.merge_workspace);
        in_order.merge_workspace.reset();
        // clustering_step returns true once the builder is done.
        while (!clustering_step(in_order)) { }

        // Enough regions so that the comparison covers a real merge rather than a near-empty
        // result.
        EXPECT_GT(threaded.output.size(), 10u);
        EXPECT_TRUE(outcome_of(threaded) == outcome_of(in_order));
    }
}

TEST(TraceColourRegions, DrawsTheLastOutputRegionFirst)
{
    RgbaRaster raster = filled_raster(10, 10, white);
    testing::fill_rectangle(raster, 2, 2, 7, 7, testing::black);
    auto builder = cluster_colours(raster, settings_for(raster));
    auto traced = trace_colour_regions(std::move(builder), OutlineSettings {});
    ASSERT_TRUE(traced.ok());
    ASSERT_EQ(traced->size(), 2u);
    // The white background is the last output region and is drawn first.
    EXPECT_EQ((*traced)[0].color, white);
    EXPECT_EQ((*traced)[1].color, testing::black);
    // The kept square is filled into the region below it, which is a solid rectangle.
    EXPECT_EQ((*traced)[0].path.sub_paths.size(), 1u);
    EXPECT_EQ((*traced)[1].path.sub_paths.size(), 1u);
}

}
}
