/*
 * Checks extension_pattern's exact output, then uses fnmatch to check which file names a dialog
 * would show.
 */
#include "shell/file_patterns.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

namespace vd {
namespace {

TEST(FileDialogPatterns, ExtensionsMatchInAnyCase)
{
    EXPECT_EQ(extension_pattern("jpg"), "*.[jJ][pP][gG]");
    EXPECT_EQ(extension_pattern("PDF"), "*.[pP][dD][fF]");
    EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");

    struct Case {
        char const* extension;
        char const* name;
        bool shown;
    } const cases[] = {
        { "jpg", "photo.jpg", true },
        { "jpg", "IMG_0001.JPG", true },
        { "jpeg", "scan.Jpeg", true },
        { "png", "ロゴ.PNG", true },
        { "png", "notes.png.txt", false },
        { "png", "png", false },
        { "jpg", "photo.jpeg", false },
    };
    // The whole name must match the pattern. "notes.png.txt" and "photo.jpeg" fail on their
    // endings, and "png" fails for lacking the dot the pattern needs.
    for (auto const& c : cases)
        EXPECT_EQ(::fnmatch(extension_pattern(c.extension).c_str(), c.name, 0) == 0, c.shown) << c.extension << " " << c.name;
}

}
}
