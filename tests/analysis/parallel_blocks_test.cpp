// Blocks of work on threads: every block runs once, and a block's failure
// comes back to the caller after every block has ended.

#include "analysis/parallel_blocks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace coupletax {
namespace {

TEST(RunBlocks, EveryBlockRunsOnceAndTheFirstFailureInBlockOrderIsThrown) {
    for (const unsigned blocks : {1U, 2U, 7U}) {
        std::vector<std::atomic<int>> runs(blocks);
        run_blocks(blocks, [&](unsigned k) { ++runs[k]; });
        for (unsigned k = 0; k < blocks; ++k) EXPECT_EQ(runs[k], 1) << blocks << " " << k;
    }
    std::vector<std::atomic<int>> runs(6);
    try {
        run_blocks(6U, [&](unsigned k) {
            ++runs[k];
            if (k == 2 || k == 4) throw std::runtime_error("block " + std::to_string(k));
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "block 2");
    }
    for (unsigned k = 0; k < 6; ++k) EXPECT_EQ(runs[k], 1) << k;
}

}  // namespace
}  // namespace coupletax
