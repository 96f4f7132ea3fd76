#include "optimum/linear_search.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "analysis/parallel_blocks.hpp"

namespace coupletax {

LinearTax search_linear_tax_on_threads(const Economy& economy, unsigned threads) {
    if (threads == 0) threads = std::max(1U, std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1U, static_cast<unsigned>(RATE_PAIRS));
    std::vector<RatePairResult> results(RATE_PAIRS);
    // Pair k goes to block k mod threads: the pairs' costs vary with the
    // rates (the secant's steps), and interleaving evens them out.
    run_blocks(threads, [&](unsigned block) {
        for (int pair = static_cast<int>(block); pair < RATE_PAIRS;
             pair += static_cast<int>(threads)) {
            results[static_cast<std::size_t>(pair)] = evaluate_rate_pair(economy, pair);
        }
    });
    return best_rate_pair(results.data());
}

LinearTax search_linear_tax_on_threads(const Economy& economy) {
    return search_linear_tax_on_threads(economy, 0);
}

}  // namespace coupletax
