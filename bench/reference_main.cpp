// The program with the plain, step-by-step screening and chain search: the
// baseline against which the whole-process speed of coupletax is measured.
// It writes the same file, bit for bit, only slower.

#include <cstdio>

#include "core/improvement.hpp"
#include "core/linear_tax.hpp"
#include "model/builtin_economy.hpp"
#include "reference/reference_improvement.hpp"
#include "result_file/result_writer.hpp"

namespace {

coupletax::WageTables wages;
coupletax::Allocation allocation;
coupletax::ImprovementWorkspace workspace;

}  // namespace

int main() {
    using namespace coupletax;
    fill_wage_tables(wages);
    const LinearTax best = search_linear_tax(wages);
    build_starting_allocation(wages, best, allocation);
    reference::improve_allocation(wages, allocation, workspace);
    return write_result_file(allocation) == WriteError::none ? 0 : 1;
}
