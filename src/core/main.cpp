// coupletax: the optimal income tax for married couples on a 10 x 10 grid of
// couple types.  The run has no input: every parameter is built in.

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "core/economy.hpp"
#include "core/improvement.hpp"
#include "core/linear_tax.hpp"
#include "core/result_writer.hpp"

namespace {

// "計算中です。しばらくお待ちください。" (computing, please wait a while) in
// Shift_JIS, 36 bytes and deliberately no line end.
constexpr const char* PROGRESS_MESSAGE =
    "\x8c\x76\x8e\x5a\x92\x86\x82\xc5\x82\xb7\x81\x42\x82\xb5\x82\xce\x82\xe7\x82\xad"
    "\x82\xa8\x91\xd2\x82\xbf\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";

// All storage of the run, fixed in size and kept until the end.
coupletax::WageTables wages;
coupletax::Allocation allocation;
coupletax::ImprovementWorkspace workspace;

}  // namespace

int main() {
    using namespace coupletax;

#if defined(_WIN32)
    // The message is Shift_JIS bytes; a text-mode stream must not touch them.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    fill_wage_tables(wages);
    std::fputs(PROGRESS_MESSAGE, stdout);
    std::fflush(stdout);

    // Stage 1: the best linear tax and the allocation it induces.
    const LinearTax best = search_linear_tax(wages);
    build_starting_allocation(wages, best.husband_rate, best.wife_rate, best.transfer, allocation);

    // Stage 2: budget-neutral, incentive-compatible improvements.
    improve_allocation(wages, allocation, workspace);

    const WriteError error = write_result_file(allocation);
    if (error != WriteError::none) {
        std::fprintf(stderr, "%s\n", write_error_message(error));
        return 1;
    }
    return 0;
}
