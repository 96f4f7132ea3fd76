// The search over the 961 rate pairs of the linear tax (model/linear_tax.hpp)
// on threads: each thread computes a block of pairs with the model's own
// arithmetic (evaluate_rate_pair), and the model's choice runs over all of
// them in the search's order, so the result is search_linear_tax's to the
// bit for any number of threads.  In an economy of the elastic family the
// search is most of a small solve (the hours choice takes powers).
#pragma once

#include "model/economy.hpp"
#include "model/linear_tax.hpp"

namespace coupletax {

// `threads` 0: the hardware's count.
LinearTax search_linear_tax_on_threads(const Economy& economy, unsigned threads);

// A LinearSearch for linear_benchmark: serial where the first pair's time
// says the whole search is short (the built-in economy), else on up to the
// hardware's count of threads.
LinearTax search_linear_tax_on_threads(const Economy& economy);

}  // namespace coupletax
