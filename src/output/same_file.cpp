/*
 * Decides whether two names, or a descriptor and a name, lead to one file. Existing files are
 * compared by identity, and names that do not both exist by their resolved paths.
 */
#include "output/same_file.hpp"

#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace coupletax {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    const bool a_exists = fs::exists(a, error);
    // A file that is merely missing sets no error here; an error means the question could not be
    // answered.
    if (error) return true;
    const bool b_exists = fs::exists(b, error);
    if (error) return true;
    if (a_exists && b_exists) {
        const bool equivalent = fs::equivalent(a, b, error);
        return error ? true : equivalent;
    }
    // Handles names not yet created: in /w, "./x" and "x" both resolve to /w/x.
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, error), error);
    if (error) return true;
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, error), error);
    if (error) return true;
    return ca == cb;
}

#if defined(_WIN32)
bool same_file_as_open(int, const std::filesystem::path&) { return false; }
#else
bool same_file_as_open(int fd, const std::filesystem::path& name) {
    struct stat open_file {};
    struct stat named {};
    // Unlike same_file, a failed lookup here answers false.
    if (::fstat(fd, &open_file) != 0 || ::stat(name.c_str(), &named) != 0) return false;
    // Inode numbers are unique only within one file system, so the device must match too.
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}
#endif

}  // namespace coupletax
