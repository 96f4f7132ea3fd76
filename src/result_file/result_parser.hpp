// Reading a result file back: the title line, the column header and the 100
// rows of consumption, husband's income and wife's income that the result
// writer produces.
//
// This is the one place where the project reads input it did not make, so
// it is strict and total: every byte sequence yields either a complete
// allocation of finite numbers or one error that names the line and what is
// wrong with it, never a partly filled allocation.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "model/builtin_economy.hpp"
#include "result_file/result_file.hpp"

namespace coupletax {

// A valid file is a few kilobytes; anything far larger is refused before it
// is read into memory.
inline constexpr std::size_t MAX_RESULT_FILE_BYTES = 1 << 20;

struct ParseError {
    int line = 0;         // 1-based; 0 when the problem is the file as a whole
    std::string problem;  // one line of UTF-8 text, no line end
};

struct ParsedResult {
    bool ok = false;
    Allocation allocation{};  // all zero unless ok
    ParseError error;         // empty when ok
};

// Parses the bytes of a result file: Shift_JIS title and header, numbers in
// plain decimal notation, every line ended by CR LF or by LF alone.  What a
// spreadsheet's save back leaves is accepted, the data untouched: empty
// trailing fields on the title and header lines, a last line without its
// line end, and blank lines (or lines of empty fields) after the data.
ParsedResult parse_result_text(std::string_view bytes);

// Reads everything from `in` (standard input, for the file name "-") and
// parses it; a stream that fails is reported with line 0.
ParsedResult read_result_stream(std::istream& in);

// Reads and parses the file at `path`.  A file that cannot be opened or read
// is reported with line 0.
ParsedResult read_result_file(const std::filesystem::path& path);

// "FILE: line N: PROBLEM" (or "FILE: PROBLEM" for line 0) on one line.
// Control characters in the file name are shown as '?'.
std::string describe_parse_error(std::string_view file_label, const ParseError& error);

}  // namespace coupletax
