/*
 * Checks that LargeTable, GrowingTable and a vector using TableAllocator keep their values at
 * sizes on both sides of the 2 MiB pages. A table filled with one value must hold only that value,
 * and a grown table must read back i × 7 at the sampled indices. A vector of labels that grows
 * past 3 MiB must keep its values and can then be emptied.
 */
#include "large_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vd::tracer {
namespace {

// Sizes on both sides of the 2 MiB pages, where the memory comes from a different place.
constexpr std::size_t table_sizes[] = { 0, 1, 1000, (std::size_t { 2 } << 20) / 4 - 1, (std::size_t { 2 } << 20) / 4, (std::size_t { 5 } << 20) / 4 + 3 };

TEST(LargeTable, HoldsEveryValueOnBothSidesOfTheLargePages)
{
    for (std::size_t size : table_sizes) {
        LargeTable<std::uint32_t> filled(size, 0xA5A5A5A5u);
        ASSERT_EQ(filled.size(), size);
        std::size_t wrong = 0;
        for (std::uint32_t value : filled)
            wrong += value != 0xA5A5A5A5u;
        EXPECT_EQ(wrong, 0u) << "size " << size;

        GrowingTable<std::uint32_t> grown(size);
        for (std::size_t i = 0; i < size; ++i)
            grown.push_back(static_cast<std::uint32_t>(i * 7));
        ASSERT_EQ(grown.size(), size);
        // Only every 997th index is checked, so a table of 1000 values is read at indices 0 and
        // 997.
        for (std::size_t i = 0; i < size; i += 997)
            ASSERT_EQ(grown[i], i * 7) << "size " << size;
    }
}

TEST(TableAllocator, KeepsAListThatGrowsPastTheLargePages)
{
    std::vector<std::uint32_t, TableAllocator<std::uint32_t>> labels;
    for (std::uint32_t i = 0; i < (3u << 20) / 4; ++i)
        labels.push_back(i);
    for (std::uint32_t i = 0; i < labels.size(); i += 4099)
        ASSERT_EQ(labels[i], i);
    labels = {};
    EXPECT_TRUE(labels.empty());
}

}
}
