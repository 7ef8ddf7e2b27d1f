/*
 * Checks the GPU compositing decision, the environment set for CPU drawing, the reading of Mesa
 * flags and the search for device nodes. The first two are driven by tables of GraphicsFacts,
 * given in field order: software forced, GPU device, X11, direct rendering. Device detection runs
 * against a scratch folder shaped like /dev, which each test creates and then removes.
 */
#include "shell/acceleration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vd {
namespace {

// One parameterised case; `name` becomes the test's suffix through the lambda passed to
// INSTANTIATE_TEST_SUITE_P, so it may hold only letters, digits and underscores.
struct Display {
    char const* name;
    GraphicsFacts facts;
    bool useful;
};

class GpuCompositing : public testing::TestWithParam<Display> { };

TEST_P(GpuCompositing, IsUsedOnlyWhereAGpuCanDrawForTheDisplay)
{
    EXPECT_EQ(gpu_compositing_useful(GetParam().facts), GetParam().useful);
}

// Facts: software forced, GPU device, X11, direct rendering.
INSTANTIATE_TEST_SUITE_P(Displays, GpuCompositing,
    testing::Values(
        Display { "XvfbWithoutGpu", { false, false, true, false }, false },
        Display { "XvfbOnAMachineWithAGpu", { false, true, true, false }, false },
        Display { "XorgWithDri3", { false, true, true, true }, true },
        Display { "XorgWithDri3ButSoftwareForced", { true, true, true, true }, false },
        Display { "WaylandWithARenderNode", { false, true, false, false }, true },
        Display { "WaylandWithoutAnyGpu", { false, false, false, false }, false },
        Display { "WaylandSoftwareForced", { true, true, false, false }, false },
        Display { "X11ClaimingDirectRenderingWithoutADevice", { false, false, true, true }, false }),
    [](testing::TestParamInfo<Display> const& info) { return std::string(info.param.name); });

// Before the display is open only the environment and the device nodes are known.
TEST(CpuDrawingEnvironment, KeepsTheGlStackOutOnlyWhereNoGpuCanComposite)
{
    struct Case {
        char const* name;
        GraphicsFacts facts;
        bool kept_out;
    };
    // `name` is streamed on each failure to tell apart the cases that share this one test.
    for (auto const& [name, facts, kept_out] : std::vector<Case> {
             { "NoGpuDevice", { false, false, false, false }, true },
             { "SoftwareForcedWithAGpu", { true, true, false, false }, true },
             { "GpuDevice", { false, true, false, false }, false },
             { "XorgWithDri3", { false, true, true, true }, false },
         }) {
        std::vector<std::pair<std::string, std::string>> got;
        for (auto const& [variable, value] : cpu_drawing_environment(facts))
            got.emplace_back(variable, value);
        // Each one alone leaves Mesa loaded in the core: all three or none.
        std::vector<std::pair<std::string, std::string>> const all {
            { "GDK_GL", "disable" },
            { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" },
            { "WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null" },
        };
        // `decltype(all) {}` is an empty vector of the same type, and the comparison takes order
        // into account, so the variables must come back in exactly this order.
        EXPECT_EQ(got, kept_out ? all : decltype(all) {}) << name;
    }
}

TEST(MesaFlag, ReadsTheValuesMesaTakesAsTrue)
{
    for (char const* on : { "1", "true", "TRUE", "Yes", "y" })
        EXPECT_TRUE(mesa_flag_set(on)) << on;
    // Only the four words, once lowercased, count as true; "on" and "2" do not, and neither does
    // the empty string.
    for (char const* off : { "", "0", "false", "no", "n", "2", "on" })
        EXPECT_FALSE(mesa_flag_set(off)) << off;
    EXPECT_FALSE(mesa_flag_set(nullptr));
}

class GpuDevice : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and separate tests out of each
        // other's folders; remove_all clears whatever a crashed earlier run left behind.
        m_dev = std::filesystem::temp_directory_path() / ("vd-dev-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dev);
        std::filesystem::create_directories(m_dev);
    }
    void TearDown() override { std::filesystem::remove_all(m_dev); }
    void touch(std::filesystem::path const& relative)
    {
        std::filesystem::create_directories((m_dev / relative).parent_path());
        // Writes one byte so the file exists; detection looks only at names, never at contents.
        std::ofstream(m_dev / relative).put('\0');
    }
    std::filesystem::path m_dev;
};

TEST_F(GpuDevice, IsARenderNodeOrNvidiasControlDevice)
{
    struct Case {
        std::vector<char const*> nodes;
        bool present;
    };
    // Only names starting with "renderD" under dri, or nvidiactl at the top, count; a card node, a
    // by-path entry and nvidia0 do not.
    for (auto const& [nodes, present] : std::vector<Case> {
             { {}, false },
             { { "dri/card0" }, false },
             { { "dri/card0", "dri/by-path/pci-0000:00:02.0-card" }, false },
             { { "dri/card0", "dri/renderD128" }, true },
             { { "nvidiactl" }, true },
             { { "nvidia0" }, false },
         }) {
        // SetUp runs once per test, not once per case, so each case rebuilds the folder to keep
        // earlier nodes from leaking in.
        std::filesystem::remove_all(m_dev);
        std::filesystem::create_directories(m_dev);
        std::string listed;
        for (auto const* node : nodes) {
            touch(node);
            listed += std::string(node) + " ";
        }
        EXPECT_EQ(gpu_device_present(m_dev), present) << "nodes: " << listed;
    }
}

TEST_F(GpuDevice, IsAbsentWhenTheFolderCannotBeRead)
{
    // exists reports no error-free match, and the directory iterator sets its error, which ends
    // the loop; the answer is false.
    EXPECT_FALSE(gpu_device_present(m_dev / "missing"));
}

}
}
