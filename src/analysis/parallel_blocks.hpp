// Work shared out in blocks among threads, for the passes over every type
// (the verifier, the optimum's pair scan): block k of n runs on a thread of
// its own, the last on the calling thread.  A thread that cannot be started
// leaves its block to the calling thread, and an exception thrown in a
// block (a failed allocation) is thrown again once every block has ended,
// the first in block order, so that a pass on threads fails as a pass on
// one thread does.
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace coupletax {

template <typename Work>
void run_blocks(unsigned blocks, const Work& work) {
    std::vector<std::exception_ptr> failures(blocks);
    const auto guarded = [&work, &failures](unsigned block) {
        try {
            work(block);
        } catch (...) {
            failures[block] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    std::vector<unsigned> inline_blocks;
    for (unsigned block = 0; block + 1 < blocks; ++block) {
        try {
            workers.emplace_back(guarded, block);
        } catch (const std::system_error&) {
            inline_blocks.push_back(block);
        }
    }
    for (const unsigned block : inline_blocks) guarded(block);
    if (blocks > 0) guarded(blocks - 1);
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// Husband classes 1..classes shared out among `blocks` blocks in order:
// block k's first and last class (last < first for an empty block).
struct ClassBlock {
    int first;
    int last;
};
inline ClassBlock class_block(int classes, unsigned block, unsigned blocks) {
    const auto bound = [&](unsigned k) {
        return static_cast<int>(static_cast<long long>(classes) * k / blocks);
    };
    return {1 + bound(block), bound(block + 1)};
}

}  // namespace coupletax
