// coupletax: the optimal income tax for married couples on a 10 x 10 grid of
// couple types.  The run has no input: every parameter is built in.

#include <csignal>
#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "core/improvement.hpp"
#include "core/linear_tax.hpp"
#include "model/builtin_economy.hpp"
#include "result_file/result_writer.hpp"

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
#else
    // The progress message is for a watching user only: a standard output
    // whose reader has gone (coupletax | true) must not end the run, and a
    // failed write of the message is ignored like any other.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    remove_temporary_file_on_interrupt();
    fill_wage_tables(wages);
    std::fputs(PROGRESS_MESSAGE, stdout);
    std::fflush(stdout);

    // Stage 1: the best linear tax and the allocation it induces.
    const LinearTax best = search_linear_tax(wages);
    build_starting_allocation(wages, best, allocation);

    // Stage 2: budget-neutral, incentive-compatible improvements.
    improve_allocation(wages, allocation, workspace);

    // A failure, or a complete result whose directory could not be synced,
    // is one line on standard error; only a failure changes the status.
    const WriteResult result = write_result_file(allocation);
    char message[WRITE_MESSAGE_CAPACITY];
    const char* line = format_write_message(result, message);
    if (line[0] != '\0') std::fprintf(stderr, "%s\n", line);
    return result.error == WriteError::none ? 0 : 1;
}
