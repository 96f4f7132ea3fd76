// The result file's fixed parts: its name, its title line, its column
// header and the form of its rows.  The writer produces them and the parser
// expects them, so both take them from here.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "model/builtin_economy.hpp"
#include "output/file_writer.hpp"

namespace coupletax {

// "夫婦の最適所得税.txt" (optimal income tax of married couples) in the
// current directory.  The contents are Shift_JIS; the name is given to the
// file system in its own encoding: UTF-16 on Windows, UTF-8 elsewhere, so
// that shells and file managers show it.
#if defined(_WIN32)
inline constexpr const wchar_t* RESULT_FILE_NAME =
    L"\u592b\u5a66\u306e\u6700\u9069\u6240\u5f97\u7a0e.txt";
#else
inline constexpr const char* RESULT_FILE_NAME =
    "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9\xe6\x89\x80\xe5\xbe\x97"
    "\xe7\xa8\x8e.txt";
#endif

// Title "夫婦の最適所得税" and header "消費,夫の所得,妻の所得" (consumption,
// husband's income, wife's income) in Shift_JIS, without line end.
inline constexpr const char* RESULT_TITLE =
    "\x95\x76\x95\x77\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5";
inline constexpr const char* RESULT_HEADER =
    "\x8f\xc1\x94\xef\x2c\x95\x76\x82\xcc\x8f\x8a\x93\xbe\x2c\x8d\xc8\x82\xcc\x8f\x8a\x93\xbe";

// The same two lines in UTF-8: what a file converted from Shift_JIS by an
// editor or a transfer tool starts with.
inline constexpr std::string_view RESULT_TITLE_UTF8 =
    "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9\xe6\x89\x80\xe5\xbe\x97"
    "\xe7\xa8\x8e";
inline constexpr std::string_view RESULT_HEADER_UTF8 =
    "\xe6\xb6\x88\xe8\xb2\xbb,\xe5\xa4\xab\xe3\x81\xae\xe6\x89\x80\xe5\xbe\x97,"
    "\xe5\xa6\xbb\xe3\x81\xae\xe6\x89\x80\xe5\xbe\x97";

// Title, header and one row per couple type, husband class outer.
inline constexpr int RESULT_DATA_ROWS = CLASS_COUNT * CLASS_COUNT;
inline constexpr int RESULT_LINE_COUNT = 2 + RESULT_DATA_ROWS;

// Every line ends with CR LF: the file is binary, the same on every system.
inline constexpr const char* RESULT_LINE_END = "\r\n";

// A "%f" of a finite double has at most 309 digits before the point: a row
// of three and its line end fits in this many bytes.
inline constexpr std::size_t RESULT_ROW_CAPACITY = 1024;

// One row, "%f,%f,%f" and CR LF, into `buffer`; returns its length, or 0
// when it does not fit.
std::size_t format_result_row(std::span<char> buffer, double consumption, double husband_income,
                              double wife_income);

}  // namespace coupletax
