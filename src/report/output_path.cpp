/*
 * Decides whether two paths name one file, and leans towards yes: where a check of the filesystem
 * ends in an error, the answer is true, so callers must read true as "same or not known".
 */
#include "report/output_path.hpp"

#include <system_error>

namespace coupletax {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    const bool a_exists = fs::exists(a, error);
    if (error) return true;
    const bool b_exists = fs::exists(b, error);
    if (error) return true;
    if (a_exists && b_exists) {
        const bool equivalent = fs::equivalent(a, b, error);
        return error ? true : equivalent;
    }
    // equivalent needs existing files, so here the paths themselves are compared once made
    // absolute and resolved as far as they exist; out/../r.html and r.html then agree if out is a
    // plain directory.
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, error), error);
    if (error) return true;
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, error), error);
    if (error) return true;
    return ca == cb;
}

}  // namespace coupletax
