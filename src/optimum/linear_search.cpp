#include "optimum/linear_search.hpp"

#include <algorithm>
#include <chrono>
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
    // Threads pay only where the pairs take long: on the built-in economy
    // the whole search takes about 13 ms, and on a loaded machine waiting
    // for threads to be scheduled cost more than that.  The first pair's
    // time decides: one thread per 5 ms of the estimated work, none below 20 ms.
    constexpr double SERIAL_SECONDS = 0.02;
    constexpr double SECONDS_PER_THREAD = 0.005;
    const auto started = std::chrono::steady_clock::now();
    evaluate_rate_pair(economy, 0);
    const double estimate =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() *
        RATE_PAIRS;
    if (estimate < SERIAL_SECONDS) return search_linear_tax(economy);
    const unsigned hardware = std::max(1U, std::thread::hardware_concurrency());
    const auto wanted = static_cast<unsigned>(std::min(estimate / SECONDS_PER_THREAD, 1024.0));
    return search_linear_tax_on_threads(economy, std::clamp(wanted, 1U, hardware));
}

}  // namespace coupletax
