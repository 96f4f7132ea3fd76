// The tools' messages about a write (the program has its own, in Shift_JIS,
// with the result file).
#pragma once

#include <string>
#include <string_view>

#include "output/file_writer.hpp"

namespace coupletax {

// One line of UTF-8 without line end: "NAME: cannot write WHAT: REASON; the
// earlier file, if any, is as it was", or for a file that is complete but
// whose directory could not be synced, "NAME: WHAT written, but the
// directory could not be synced (REASON): it may not survive a crash";
// "" when there is nothing to say.  NAME as printable_label shows it.
std::string describe_write(const WriteResult& result, std::string_view what, std::string_view name);

}  // namespace coupletax
