// A couple type's bundle: the triple that another couple could take instead
// of its own (consumption and the two gross incomes, not hours).
#pragma once

namespace coupletax {

struct Bundle {
    double consumption;
    double husband_income;
    double wife_income;
};

}  // namespace coupletax
