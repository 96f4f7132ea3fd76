/*
 * Names the files of a sweep's folder, locks the folder and its points with flock, and ties the
 * folder to one sweep through a small text record. claim_folder makes the folder if needed and,
 * under the folder's lock, compares the record or writes a first one; check_folder only compares
 * and changes nothing. Functions that report a problem as a string return "" for success.
 */
#include "sweep/sweep_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "output/file_writer.hpp"

namespace coupletax {

namespace {

constexpr const char* ID_FILE = "sweep.id";
// The leading dot matters: claim_folder creates this file before it looks for foreign files, and
// its scan skips names that start with a dot.
constexpr const char* FOLDER_LOCK = ".sweep.lock";

// Four digits are a minimum, not a limit: 7 gives point_0007 and 12345 gives point_12345. Sorting
// the names as text therefore follows the point numbers only up to 9999.
std::string stem(std::size_t point) {
    char text[32];
    std::snprintf(text, sizeof text, "point_%04zu", point);
    return text;
}

// The value of "key = value" in the id's text, or "".
std::string id_value(const std::string& id, const std::string& key) {
    std::istringstream lines(id);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests whether the line starts with the key; the 3 skips " = ".
        if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
    }
    return "";
}

// Called once the two records are known to differ. It blames the sweep file first, then the base
// economy, and by elimination the regime file.
std::string mismatch(const std::filesystem::path& folder, const std::string& found,
                     const std::string& wanted) {
    std::string what = "the points of another sweep";
    if (id_value(found, "sweep_file_hash") == id_value(wanted, "sweep_file_hash")) {
        what = id_value(found, "economy_file_hash") == id_value(wanted, "economy_file_hash")
                   ? "the points of this sweep file with another regime file"
                   : "the points of this sweep file over another base economy";
    }
    return folder.string() + " holds " + what + " (its " + ID_FILE + " records sweep file " +
           id_value(found, "sweep_file_hash") + ", economy " +
           id_value(found, "economy_file_hash") + "; this sweep is " +
           id_value(wanted, "sweep_file_hash") + ", " + id_value(wanted, "economy_file_hash") +
           "); choose another --output or remove it";
}

}  // namespace

// Ends in one of three states: held, busy (another holder, only with the non-blocking wait), or
// failed with the reason in problem_. O_CLOEXEC keeps the descriptor out of programs started with
// exec, which would otherwise keep the lock alive after this process lets go. O_NOFOLLOW makes the
// open fail if the lock's name is a symbolic link.
FolderLock::FolderLock(const std::filesystem::path& path, Wait wait) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        problem_ = std::strerror(errno);
        return;
    }
    int status = 0;
    // A signal can interrupt a blocking flock before the lock is granted; that is not a failure,
    // so the call is repeated.
    do {
        status = flock(fd, LOCK_EX | (wait == Wait::yes ? 0 : LOCK_NB));
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        // errno is read before close, which may overwrite it.
        busy_ = errno == EWOULDBLOCK;
        if (!busy_) problem_ = std::strerror(errno);
        close(fd);
        return;
    }
    fd_ = fd;
}

// Closing the descriptor gives up the lock. The lock file stays on disk: if it were removed, one
// process could hold a lock on the deleted file while another locks a new one of the same name.
FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(other.fd_), busy_(other.busy_), problem_(std::move(other.problem_)) {
    // Without this the moved-from object would close the descriptor too, and drop the lock its new
    // owner relies on.
    other.fd_ = -1;
}

std::filesystem::path point_lock_path(const std::filesystem::path& folder, std::size_t point) {
    std::string name(1, '.');
    name.append(stem(point)).append(".lock");
    return folder / name;
}

std::filesystem::path point_path(const std::filesystem::path& folder, std::size_t point,
                                 PointFile file) {
    return folder / point_file_name(point, file);
}

std::string point_file_name(std::size_t point, PointFile file) {
    const char* extension = ".json";
    switch (file) {
        case PointFile::economy:
            extension = ".toml";
            break;
        case PointFile::allocation:
            extension = ".csv";
            break;
        case PointFile::multipliers:
            extension = ".warm";
            break;
        case PointFile::row:
            extension = ".json";
            break;
        case PointFile::log:
            extension = ".log";
            break;
    }
    return stem(point) + extension;
}

// The record is compared as a whole text, so a change to its wording or line order would make
// existing folders count as another sweep's. The hashes cover raw bytes: even an edited comment in
// the sweep file changes the record.
std::string folder_id(const Sweep& sweep) {
    // A sweep without a regime keeps the record it always had.
    const std::string regime =
        sweep.regime_file.empty() ? "" : "\nregime_file_hash = " + sweep.regime_hash;
    return "coupletax-sweep\nsweep_file_hash = " + sweep.file_hash +
           "\neconomy_file_hash = " + sweep.economy_hash + regime +
           "\npoints = " + std::to_string(sweep.points()) + "\n";
}

// An empty file is a successful read with empty text. For the record this means that an empty
// sweep.id is reported as a mismatch, not treated as absent.
bool read_text(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

std::string write_file(const std::filesystem::path& path, const std::string& text) {
    const WriteResult result = write_text_file(text, path.c_str());
    if (result == WriteError::none) return "";
    std::string message = "cannot write " + path.string();
    if (result.system_error != 0) message += std::string(": ") + std::strerror(result.system_error);
    return message;
}

std::string check_folder(const Sweep& sweep, const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return folder.string() + " is not a folder of points (no such folder)";
    }
    std::string found;
    if (!read_text(folder / ID_FILE, found)) {
        return folder.string() + " is not a sweep's folder (it has no " + ID_FILE + ")";
    }
    const std::string wanted = folder_id(sweep);
    return found == wanted ? "" : mismatch(folder, found, wanted);
}

std::string claim_folder(const Sweep& sweep, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec && !std::filesystem::is_directory(folder)) {
        return "cannot make the folder " + folder.string() + ": " + ec.message();
    }
    // Held until the function returns, so that reading the record, scanning the folder and writing
    // the record form one step. Of two sweeps starting together on a new folder, the second waits
    // here and then finds the first one's record; without the lock both could find none and write
    // their own.
    const FolderLock lock(folder / FOLDER_LOCK, FolderLock::Wait::yes);
    if (!lock.held()) {
        return "cannot lock the folder " + folder.string() + " (" + FOLDER_LOCK +
               "): " + lock.problem();
    }
    const std::string wanted = folder_id(sweep);
    std::string found;
    // A matching record lets a later run of the same sweep go on in the folder, whatever else it
    // holds by then.
    if (read_text(folder / ID_FILE, found)) {
        return found == wanted ? "" : mismatch(folder, found, wanted);
    }
    // No record: only an empty folder (hidden temporary files aside) is
    // taken, so that a sweep never writes among files it did not make.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().front() != '.') {
            return folder.string() + " holds files but is not a sweep's folder (no " + ID_FILE +
                   "); choose another --output";
        }
    }
    return write_file(folder / ID_FILE, wanted);
}

}  // namespace coupletax
