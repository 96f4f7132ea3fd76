// The result file: one row per couple type with its consumption and the two
// spouses' earnings, as Shift_JIS (code page 932) text with CR LF line ends.
#pragma once

#include <cstdio>
#include <string>

#include "economy.hpp"

namespace coupletax {

// "夫婦の最適所得税.txt" in the current directory.  The contents are Shift_JIS;
// the name is given to the file system in its own encoding: UTF-16 on
// Windows, UTF-8 elsewhere, so that shells and file managers show it.
#if defined(_WIN32)
inline constexpr const wchar_t* RESULT_FILE_NAME =
    L"\u592b\u5a66\u306e\u6700\u9069\u6240\u5f97\u7a0e.txt";
using NativePath = std::wstring;
#else
inline constexpr const char* RESULT_FILE_NAME =
    "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9\xe6\x89\x80\xe5\xbe\x97"
    "\xe7\xa8\x8e.txt";
using NativePath = std::string;
#endif

// Title "夫婦の最適所得税" and header "消費,夫の所得,妻の所得" in Shift_JIS.
inline constexpr const char* RESULT_TITLE =
    "\x95\x76\x95\x77\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5";
inline constexpr const char* RESULT_HEADER =
    "\x8f\xc1\x94\xef\x2c\x95\x76\x82\xcc\x8f\x8a\x93\xbe\x2c\x8d\xc8\x82\xcc\x8f\x8a\x93\xbe";

enum class WriteError {
    none,
    cannot_create,   // the temporary file next to the target could not be made
    cannot_write,    // a write or the flush to disk failed
    cannot_close,    // closing the file reported an error
    cannot_replace,  // the complete file could not be renamed over the target
};

// Writes the title, the header and the 100 rows ("%f,%f,%f", husband class
// outer, wife class inner), every line ended by CR LF.  The stream must be
// open in binary mode.  Returns false if any write or the final flush fails.
bool write_result_rows(std::FILE* out, const Allocation& allocation);

// Writes the result to `target`, replacing an earlier file only once the new
// one is complete: the rows go to a temporary file in the same directory,
// which is flushed, synced to disk and then renamed over the target.  On any
// failure the temporary file is removed and the earlier file stays as it was.
WriteError write_result_file(const Allocation& allocation,
                             const NativePath& target = RESULT_FILE_NAME);

// Finishes a write into a temporary file that is already open as `temporary`
// (binary mode) at `temporary_path`: rows, flush, sync, close, rename.  The
// stream is always closed and, on failure, the temporary file removed.
WriteError finish_result_file(std::FILE* temporary, const NativePath& temporary_path,
                              const Allocation& allocation, const NativePath& target);

// One line of Shift_JIS text, without line end, that names the failure.
const char* write_error_message(WriteError error);

}  // namespace coupletax
