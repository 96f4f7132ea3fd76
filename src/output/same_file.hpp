// Whether two names denote the same file, so that no tool writes an output
// over a file it reads (or over another output).
#pragma once

#include <filesystem>

namespace coupletax {

// True when `a` and `b` are the same file: for two existing files, the
// same file system object (a hard or symbolic link counts); otherwise, when
// the names resolve to the same absolute path (symbolic links in the
// existing part followed, "." and ".." removed).  An error while resolving
// counts as "the same", so that doubt keeps a file from being overwritten.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// True when the file open as `fd` (standard input, for the name "-") is the
// existing file `name` leads to.  A name that does not exist is not it.
bool same_file_as_open(int fd, const std::filesystem::path& name);

}  // namespace coupletax
