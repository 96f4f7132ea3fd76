// The screening and the chain search written out step by step, exactly as
// the algorithm is stated: every valuation recomputed, every candidate of
// every state evaluated.  Slow and plain on purpose: the fast versions in
// the program must reproduce it bit for bit.
#pragma once

#include <optional>

#include "core/improvement.hpp"

namespace coupletax::reference {

void screen_line(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
                 double step, ScreeningTables& screening);

std::optional<Move> search_chain(const ScreeningTables& screening, ChainTables& chain);

inline constexpr LineRoundSteps LINE_ROUND_STEPS{screen_line, search_chain};

}  // namespace coupletax::reference
