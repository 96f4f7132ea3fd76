// The allocation of an economy as a UTF-8 CSV: the file the optimum writes
// for an economy file and the report reads back with it.  The first line
// names the economy the allocation belongs to,
//     economy,<name>,<hash>
// (the hash is the economy file's, 64-bit FNV-1a, 16 hex digits), then the
// per-type figures (figures_csv): a header line and one row per type,
// husband class outer, numbers in shortest round-trip form, so that the
// bundles read back are the written doubles exactly.  Lines beginning with
// '#' may follow the rows: comments, such as the optimum's note of incomes
// it could not make exact.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/type_grid.hpp"

namespace coupletax {

// The file's bytes, with the benchmark's utility and the gain over it per
// type when a benchmark is given.
std::string allocation_csv(const TypeGrid& allocation, const TypeGrid* benchmark);

// Such a file may have at most this many bytes where a tool reads it (200
// x 200 types of about 200 bytes each are 8 MB).
inline constexpr std::size_t MAX_ALLOCATION_CSV_BYTES = std::size_t{64} << 20U;

struct AllocationCsv {
    bool ok = false;
    std::string economy_name;
    std::string economy_hash;
    TypeGrid allocation;  // the economy given to the reader with the file's bundles
    std::string error;    // one line: "LABEL:LINE: problem", or the other economy's name
};

// Reads the file for `economy`; a UTF-8 byte order mark at its start and
// CR LF line ends are read as a spreadsheet wrote them, as the same file.  A file of another
// economy (other name or hash) is refused, naming both; so is a file whose classes or wages are not
// the economy's.
AllocationCsv read_allocation_csv(std::string_view text, std::string_view label,
                                  const Economy& economy);

}  // namespace coupletax
