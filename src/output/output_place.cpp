/*
 * Predicts whether write_file could put a file at a name, without creating or opening anything.
 * What stands at the name is judged first; only a target that would be replaced goes on to checks
 * of its parent directory, since the new file is made there and renamed. The answer describes the
 * moment of the call, so the later write can still fail and must be checked itself.
 */
#include "output/output_place.hpp"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "output/file_writer.hpp"
#include "output/printable_name.hpp"

namespace coupletax {

#if !defined(_WIN32)

namespace {

// The directory part of `name`: "." for a bare name, "/" for one at the root.
std::string directory_of(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // Without this case "/x" would give an empty directory name, which stat does not find.
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

// A directory removed while it is the current one can still be reached as ".", but its link count
// has dropped to zero.
bool working_directory_removed() {
    struct stat here {};
    return ::stat(".", &here) == 0 && here.st_nlink == 0;
}

}  // namespace

std::string output_place_problem(const std::string& name) {
    if (name.empty()) return "an empty name is not a file name";
    const std::string shown = printable_label(name);
    // Must come before the directory is split off: directory_of("out/") is "out", so the checks
    // below would test the named directory as if it were the parent.
    if (name.back() == '/') return shown + ": names a directory, not a file";
    switch (target_kind(name.c_str())) {
        case TargetKind::written_directly:
            return "";
        case TargetKind::directory:
            return shown + ": is a directory";
        case TargetKind::special:
            return shown +
                   ": is a special file (neither a regular file, a device nor a pipe); "
                   "refusing to write to it";
        case TargetKind::replaced:
            break;
    }
    // Needed before the stat below, which would still succeed on "." in a removed directory. An
    // absolute name does not depend on the working directory.
    if (name.front() != '/' && working_directory_removed()) {
        return shown + ": the working directory has been removed";
    }
    const std::string directory = directory_of(name);
    struct stat entry {};
    if (::stat(directory.c_str(), &entry) != 0) {
        // errno is copied first because building the message may change it.
        const int error = errno;
        if (error == ENOENT)
            return shown + ": the directory " + printable_label(directory) + " does not exist";
        return shown + ": cannot reach the directory " + printable_label(directory) + ": " +
               std::strerror(error);
    }
    if (!S_ISDIR(entry.st_mode)) {
        return shown + ": " + printable_label(directory) + " is not a directory";
    }
    // Creating an entry takes both write and search permission on the directory; the permission
    // bits of an earlier file play no part.
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        const int error = errno;
        return shown + ": cannot create a file in " + printable_label(directory) + ": " +
               (error == EROFS ? std::string("the file system is read-only")
                               : std::string(std::strerror(error)));
    }
    return "";
}

#else

// The tools that check their outputs' places are built for POSIX systems.
std::string output_place_problem(const std::string& name) {
    return name.empty() ? "an empty name is not a file name" : "";
}

#endif

}  // namespace coupletax
