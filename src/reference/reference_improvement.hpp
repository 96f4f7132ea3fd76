// The screening and the chain search written out step by step, exactly as
// the algorithm is stated: every valuation recomputed, every candidate of
// every state evaluated.  Slow and plain on purpose: the fast versions in
// the program must reproduce it bit for bit.
#pragma once

#include <optional>

#include "core/chain_search.hpp"
#include "core/improvement.hpp"
#include "core/moves.hpp"
#include "core/screening.hpp"
#include "model/builtin_economy.hpp"

namespace coupletax::reference {

void screen_line(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
                 double step, ScreeningTables& screening);

std::optional<Move> search_chain(const ScreeningTables& screening, ChainTables& chain);

// The whole stage, as the program runs it, with the two steps above.
ImprovementSummary improve_allocation(const WageTables& wages, Allocation& allocation,
                                      ImprovementWorkspace& workspace);

}  // namespace coupletax::reference
