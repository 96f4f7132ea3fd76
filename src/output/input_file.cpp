/*
 * Reads a whole file into memory under a byte limit and returns either its bytes or a phrase
 * saying why not. On POSIX systems the path is opened once and the open descriptor is then judged
 * by its kind, its stated size and the number of bytes that really arrive. The result starts with
 * ok false, which turns true only as the last step, so each early return carries a problem and no
 * bytes.
 */
#include "output/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <fstream>
#include <sstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace coupletax {

// The larger unit is used only when it divides evenly, so the text is exact: 65536 gives "64 KiB",
// 1536 gives "1536 bytes".
std::string size_text(std::size_t bytes) {
    constexpr std::size_t KIB = 1024;
    if (bytes % (KIB * KIB) == 0) return std::to_string(bytes / (KIB * KIB)) + " MiB";
    if (bytes % KIB == 0) return std::to_string(bytes / KIB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

namespace {

std::string too_large(std::size_t max_bytes) {
    return "is larger than the " + size_text(max_bytes) + " such a file may have";
}

}  // namespace

#if defined(_WIN32)

InputFile read_input_file(const std::string& path, std::size_t max_bytes) {
    InputFile file;
    // Binary mode leaves line ends untranslated, so the size compared with the limit is that of
    // the file's own bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.problem = "cannot be read";
        return file;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    file.bytes = bytes.str();
    if (file.bytes.size() > max_bytes) {
        file.bytes.clear();
        file.problem = too_large(max_bytes);
        return file;
    }
    file.ok = true;
    return file;
}

#else

namespace {

std::string kind_problem(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a pipe, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    return "is not a regular file";
}

}  // namespace

InputFile read_input_file(const std::string& path, std::size_t max_bytes) {
    InputFile file;
    // O_NONBLOCK: opening a pipe that has no writer does not wait for one;
    // the descriptor is refused below before anything is read from it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.problem = std::string("cannot be read: ") + std::strerror(errno);
        return file;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        // The message is built before close, which may itself change errno.
        file.problem = std::string("cannot be read: ") + std::strerror(errno);
        close(fd);
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        file.problem = kind_problem(status.st_mode);
        close(fd);
        return file;
    }
    if (static_cast<unsigned long long>(status.st_size) > max_bytes) {
        file.problem = too_large(max_bytes);
        close(fd);
        return file;
    }
    // A regular file does not block; the size is checked again as it is
    // read, for a file that grows meanwhile.
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (true) {
        // The buffer starts one byte longer than the stated size, so an unchanged file never fills
        // it and a further read returns 0. A full buffer means the file grew: with a limit of 1024
        // and a stated size of 1000, it goes from 1001 to 1025 bytes, and filling those proves the
        // file too large.
        if (filled == bytes.size()) {
            if (bytes.size() > max_bytes) {
                file.problem = too_large(max_bytes);
                close(fd);
                return file;
            }
            bytes.resize(std::min(max_bytes + 1, bytes.size() * 2));
        }
        const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
        // A signal that arrives before any byte was read is no failure; the same read is tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            file.problem = std::string("cannot be read: ") + std::strerror(errno);
            close(fd);
            return file;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    if (filled > max_bytes) {
        file.problem = too_large(max_bytes);
        return file;
    }
    // Cuts off the zero bytes that were never read into.
    bytes.resize(filled);
    file.bytes = std::move(bytes);
    file.ok = true;
    return file;
}

#endif

}  // namespace coupletax
