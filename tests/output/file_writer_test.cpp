#include "result_file/result_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/process_support.hpp"
#include "test_support.hpp"

// What the writer syncs, seen from outside it.  This program's own fsync
// comes before the C library's for every call in the program (the
// executable's definition is found first), the writer's included, so the
// writer has no hook of its own: it notes the last regular file synced and,
// for each directory synced, which directory it was and which file stood
// at a watched name in it at that moment, then makes the system call
// itself, or fails a directory's sync with a chosen errno.
namespace sync_probe {
char watched_name[256];
int directory_syncs = 0;
ino_t last_file = 0;
ino_t directory = 0;
ino_t at_watched_name = 0;
int fail_directory_with = 0;
}  // namespace sync_probe

extern "C" int fsync(int fd) {
    struct stat entry {};
    if (::fstat(fd, &entry) == 0) {
        if (S_ISREG(entry.st_mode)) sync_probe::last_file = entry.st_ino;
        if (S_ISDIR(entry.st_mode)) {
            ++sync_probe::directory_syncs;
            sync_probe::directory = entry.st_ino;
            struct stat named {};
            sync_probe::at_watched_name =
                ::fstatat(fd, sync_probe::watched_name, &named, AT_SYMLINK_NOFOLLOW) == 0
                    ? named.st_ino
                    : 0;
            if (sync_probe::fail_directory_with != 0) {
                errno = sync_probe::fail_directory_with;
                return -1;
            }
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace coupletax {

void PrintTo(const WriteResult& result, std::ostream* out) {
    *out << "{error " << static_cast<int>(result.error) << ", reason "
         << static_cast<int>(result.reason) << ", errno " << result.system_error
         << (result.directory_synced ? "" : ", directory not synced") << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::crlf_lines;
using testing::in_child;
using testing::read_bytes;
using testing::snapshot;
using testing::TemporaryDirectory;
using testing::write_bytes;

const std::string TITLE_LINE =
    "\x95\x76\x95\x77\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x0d\x0a";
const std::string HEADER_LINE =
    "\x8f\xc1\x94\xef\x2c\x95\x76\x82\xcc\x8f\x8a\x93\xbe\x2c\x8d\xc8\x82\xcc\x8f\x8a\x93\xbe"
    "\x0d\x0a";

constexpr TemporaryFile BOTH_KINDS[] = {TemporaryFile::unnamed_where_supported,
                                        TemporaryFile::hidden_name};

const char* kind_name(TemporaryFile kind) {
    return kind == TemporaryFile::hidden_name ? "hidden temporary name" : "unnamed temporary file";
}

// Each row names its type: consumption i + j/100, husband's income
// -(10 i + j)/1000 (negative, to see the sign), wife's income 0 or one half.
Allocation labelled_allocation() {
    Allocation a;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            a.consumption[i][j] = i + j / 100.0;
            a.husband_income[i][j] = -(10 * i + j) / 1000.0;
            a.wife_income[i][j] = j % 2 == 0 ? 0.5 : 0.0;
        }
    }
    return a;
}

fs::path target_in(const fs::path& dir) { return dir / RESULT_FILE_NAME; }

// The bytes that a write of the labelled allocation produces.
const std::string& labelled_bytes() {
    static const std::string bytes = [] {
        TemporaryDirectory dir;
        EXPECT_EQ(write_result_file(labelled_allocation(), target_in(dir.path())),
                  WriteError::none);
        return read_bytes(target_in(dir.path()));
    }();
    return bytes;
}

fs::perms mode_of(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

// Shift_JIS text as UTF-8, converted by the C library, not by the code under
// test; "<not Shift_JIS>" if it does not convert.
std::string utf8_of_shift_jis(const std::string& text) {
    iconv_t converter = ::iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return "<no CP932 converter>";
    std::string in = text;
    std::string out(text.size() * 4 + 4, '\0');
    char* in_next = in.data();
    char* out_next = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    const std::size_t converted = ::iconv(converter, &in_next, &in_left, &out_next, &out_left);
    ::iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1) || in_left != 0) return "<not Shift_JIS>";
    out.resize(out.size() - out_left);
    return out;
}

std::string message_of(const WriteResult& result) {
    char buffer[WRITE_MESSAGE_CAPACITY];
    return format_write_message(result, buffer);
}

TEST(ResultFile, ExactBytesAndRowOrder) {
    for (const TemporaryFile kind : BOTH_KINDS) {
        SCOPED_TRACE(kind_name(kind));
        TemporaryDirectory dir;
        ASSERT_EQ(write_result_file(labelled_allocation(), target_in(dir.path()), kind),
                  WriteError::none);
        const std::string bytes = read_bytes(target_in(dir.path()));

        ASSERT_EQ(bytes.substr(0, TITLE_LINE.size() + HEADER_LINE.size()),
                  TITLE_LINE + HEADER_LINE);
        const std::vector<std::string> lines = crlf_lines(bytes);
        ASSERT_EQ(lines.size(), 102u);
        EXPECT_EQ(lines[2], "1.010000,-0.011000,0.000000");
        EXPECT_EQ(lines[3], "1.020000,-0.012000,0.500000");
        EXPECT_EQ(lines[12], "2.010000,-0.021000,0.000000");
        EXPECT_EQ(lines[101], "10.100000,-0.110000,0.500000");
        for (int r = 1; r <= 100; ++r) {
            const int i = (r - 1) / 10 + 1;
            const int j = (r - 1) % 10 + 1;
            EXPECT_NEAR(std::strtod(lines[static_cast<std::size_t>(r + 1)].c_str(), nullptr),
                        i + j / 100.0, 1e-6)
                << "row " << r;
        }
    }
}

// Rows far longer than the writer's buffer, and the widest numbers "%f"
// can produce, arrive whole.
TEST(ResultFile, WidestNumbersArriveWhole) {
    Allocation a = labelled_allocation();
    a.consumption[1][1] = -1.7976931348623157e308;
    for (int j = 1; j <= CLASS_COUNT; ++j) a.wife_income[5][j] = 1e300;
    char expected_first[400];
    std::snprintf(expected_first, sizeof expected_first, "%f,%f,%f", a.consumption[1][1],
                  a.husband_income[1][1], a.wife_income[1][1]);
    char expected_wide[400];
    std::snprintf(expected_wide, sizeof expected_wide, "%f,%f,%f", a.consumption[5][3],
                  a.husband_income[5][3], a.wife_income[5][3]);
    TemporaryDirectory dir;
    ASSERT_EQ(write_result_file(a, target_in(dir.path())), WriteError::none);
    const std::vector<std::string> lines = crlf_lines(read_bytes(target_in(dir.path())));
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[2], expected_first);
    EXPECT_EQ(lines[2 + 42], expected_wide);
    EXPECT_EQ(lines[101], "10.100000,-0.110000,0.500000");
}

// The new file takes the place of the old one whole and leaves nothing else
// behind.  A new file is created like any other file of the user's (0666
// less the umask); one that replaces an earlier file keeps that file's
// permission bits, whatever the umask.
TEST(ResultFile, NewFileHonoursTheUmaskAndReplacementKeepsTheMode) {
    struct Case {
        mode_t umask;
        int earlier_mode;  // -1: no earlier file
        fs::perms mode;
    };
    const Case cases[] = {
        {022, -1, fs::perms(0644)},   {002, -1, fs::perms(0664)},   {077, -1, fs::perms(0600)},
        {022, 0600, fs::perms(0600)}, {077, 0664, fs::perms(0664)}, {022, 0444, fs::perms(0444)},
        {000, 0640, fs::perms(0640)}, {022, 0755, fs::perms(0755)},
    };
    const Allocation allocation = labelled_allocation();
    for (const TemporaryFile kind : BOTH_KINDS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << kind_name(kind) << ", umask " << std::oct
                                              << k.umask << ", earlier mode " << k.earlier_mode);
            TemporaryDirectory dir;
            const fs::path target = target_in(dir.path());
            if (k.earlier_mode >= 0) {
                write_bytes(target, std::string(10000, 'x'));
                fs::permissions(target, fs::perms(static_cast<unsigned>(k.earlier_mode)));
            }
            const mode_t saved = ::umask(k.umask);
            const WriteResult result = write_result_file(allocation, target, kind);
            ::umask(saved);
            ASSERT_EQ(result, WriteError::none);
            EXPECT_TRUE(result.directory_synced);
            EXPECT_EQ(read_bytes(target), labelled_bytes());
            EXPECT_EQ(mode_of(target), k.mode);
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                      1);
        }
    }
}

// What happens to the names in `dir` while `body` runs, as inotify reports
// it: one "EVENT name" per entry.
std::vector<std::string> name_events(const fs::path& dir, const std::function<void()>& body) {
    std::vector<std::string> events;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(),
                                         IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                             IN_MOVED_TO | IN_DELETE) < 0) {
        ADD_FAILURE() << "no inotify";
        return events;
    }
    body();
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(watch, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = event->len > 0 ? event->name : "";
            if (event->mask & IN_CREATE) events.push_back("create " + name);
            if (event->mask & IN_MODIFY) events.push_back("modify " + name);
            if (event->mask & IN_CLOSE_WRITE) events.push_back("close " + name);
            if (event->mask & IN_MOVED_FROM) events.push_back("move-from " + name);
            if (event->mask & IN_MOVED_TO) events.push_back("move-to " + name);
            if (event->mask & IN_DELETE) events.push_back("delete " + name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return events;
}

// Where the file system has unnamed files, nothing in the directory has a
// name while the rows are written: the complete file appears under a hidden
// name and is at once renamed over the target.  With a hidden name from the
// start, the rows go to that name.
TEST(ResultFile, TemporaryFileHasANameOnlyWhenComplete) {
    TemporaryDirectory dir;
    const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "this file system has no unnamed files";
    ::close(probe);
    std::string hidden = ".";
    hidden.append(RESULT_FILE_NAME).append(".").append(std::to_string(::getpid()));
    hidden.append(".0.tmp");
    const Allocation allocation = labelled_allocation();
    for (const TemporaryFile kind : BOTH_KINDS) {
        SCOPED_TRACE(kind_name(kind));
        fs::remove(target_in(dir.path()));
        const std::vector<std::string> events = name_events(dir.path(), [&] {
            EXPECT_EQ(write_result_file(allocation, target_in(dir.path()), kind), WriteError::none);
        });
        const std::vector<std::string> moves = {"move-from " + hidden,
                                                "move-to " + std::string(RESULT_FILE_NAME)};
        if (kind == TemporaryFile::unnamed_where_supported) {
            // Linux reports the unnamed file's events under "#" and its
            // inode number, a name no directory listing shows.
            std::vector<std::string> named;
            bool written_unnamed = false;
            for (const std::string& event : events) {
                if (event.find(" #") == std::string::npos) {
                    named.push_back(event);
                } else if (event.starts_with("modify ")) {
                    written_unnamed = named.empty();
                }
            }
            EXPECT_TRUE(written_unnamed) << "no write before the file had a name";
            std::vector<std::string> expected = {"create " + hidden};
            expected.insert(expected.end(), moves.begin(), moves.end());
            EXPECT_EQ(named, expected);
        } else {
            ASSERT_GE(events.size(), 4u);
            EXPECT_EQ(events.front(), "create " + hidden);
            EXPECT_EQ(std::count(events.begin(), events.end(), "modify " + hidden),
                      static_cast<long>(events.size()) - 4);
            EXPECT_EQ(events[events.size() - 3], "close " + hidden);
            EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), moves);
        }
        EXPECT_EQ(read_bytes(target_in(dir.path())), labelled_bytes());
    }
}

// A symbolic link at the result's name is replaced by the file itself: the
// program never writes through it, and whatever it pointed to stays as it
// was.  The file is new, so it has 0666 less the umask.
TEST(ResultFile, SymbolicLinkIsReplacedAndItsTargetKept) {
    struct Case {
        const char* what;
        // Makes what the link points to in `outside`; returns the link's
        // destination.
        std::function<fs::path(const fs::path&)> prepare;
    };
    const Case cases[] = {
        {"link to a file",
         [](const fs::path& outside) {
             write_bytes(outside / "elsewhere.txt", "someone else's file");
             fs::permissions(outside / "elsewhere.txt", fs::perms(0600));
             return outside / "elsewhere.txt";
         }},
        {"dangling link", [](const fs::path& outside) { return outside / "missing.txt"; }},
        {"link to a directory",
         [](const fs::path& outside) {
             fs::create_directory(outside / "folder");
             write_bytes(outside / "folder" / "inside.txt", "kept");
             return outside / "folder";
         }},
    };
    const Allocation allocation = labelled_allocation();
    for (const TemporaryFile kind : BOTH_KINDS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << kind_name(kind) << ", " << k.what);
            TemporaryDirectory dir;
            TemporaryDirectory outside;
            const fs::path target = target_in(dir.path());
            fs::create_symlink(k.prepare(outside.path()), target);
            const auto outside_before = snapshot(outside.path());
            const mode_t saved = ::umask(022);
            const WriteResult result = write_result_file(allocation, target, kind);
            ::umask(saved);
            ASSERT_EQ(result, WriteError::none);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(read_bytes(target), labelled_bytes());
            EXPECT_EQ(mode_of(target), fs::perms(0644));
            EXPECT_EQ(snapshot(outside.path()), outside_before);
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                      1);
        }
    }
}

// A named pipe or a character device at the name (or a link to one) is
// written to directly and stays what it is; a socket is refused.  Only a
// regular file or a new name is replaced by rename.
TEST(AnyFile, DevicesAndPipesAreWrittenDirectlyOtherSpecialFilesRefused) {
    const std::string text = "bytes for a pipe\n";
    for (const bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "through a link" : "named directly");
        TemporaryDirectory dir;
        const fs::path fifo = dir.path() / "pipe";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const fs::path target = through_link ? dir.path() / "link" : fifo;
        if (through_link) fs::create_symlink(fifo, target);
        std::string received;
        std::thread reader([&] { received = read_bytes(fifo); });
        const WriteResult result = write_text_file(text, target.c_str());
        reader.join();
        EXPECT_EQ(result, WriteError::none);
        EXPECT_TRUE(result.written_directly);
        EXPECT_EQ(received, text);
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), through_link);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  through_link ? 2 : 1);
    }
    const WriteResult null_device = write_text_file(text, "/dev/null");
    EXPECT_EQ(null_device, WriteError::none);
    EXPECT_TRUE(null_device.written_directly);
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
    const WriteResult full_device = write_text_file(text, "/dev/full");
    EXPECT_EQ(full_device.error, WriteError::cannot_write);
    EXPECT_EQ(full_device.reason, WriteReason::no_space);
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/full")));

    TemporaryDirectory dir;
    const fs::path socket_path = dir.path() / "socket";
    const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const WriteResult refused = write_text_file(text, socket_path.c_str());
    ::close(socket_fd);
    EXPECT_EQ(refused.error, WriteError::cannot_replace);
    EXPECT_EQ(refused.reason, WriteReason::special_file);
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(socket_path)));
}

// A write that cannot happen reports why and leaves the directory exactly
// as it was: no temporary file, an earlier entry at the target untouched.
TEST(ResultFile, FailuresLeaveTheDirectoryAsItWas) {
    struct Case {
        const char* what;
        // Prepares the directory and returns the target to write.
        std::function<fs::path(const fs::path&)> prepare;
        WriteError expected;
        WriteReason reason;  // WriteReason::none: depends on the system
    };
    const Case cases[] = {
        {"directory does not exist",
         [](const fs::path& dir) { return dir / "missing" / RESULT_FILE_NAME; },
         WriteError::cannot_create, WriteReason::other},
        {"target is a directory",
         [](const fs::path& dir) {
             const fs::path target = target_in(dir);
             fs::create_directory(target);
             write_bytes(target / "inside.txt", "kept");
             return target;
         },
         WriteError::cannot_replace, WriteReason::directory_in_the_way},
        {"target is an empty directory",
         [](const fs::path& dir) {
             fs::create_directory(target_in(dir));
             return target_in(dir);
         },
         WriteError::cannot_replace, WriteReason::directory_in_the_way},
        {"directory cannot be written",
         [](const fs::path& dir) {
             // Permission bits do not stop root; nothing can be created in
             // /proc by anyone.
             if (::geteuid() == 0) return fs::path("/proc/coupletax-test-result.txt");
             write_bytes(target_in(dir), "earlier result");
             fs::permissions(dir, fs::perms(0500));
             return target_in(dir);
         },
         WriteError::cannot_create, WriteReason::none},
        {"name too long",
         [](const fs::path& dir) {
             write_bytes(target_in(dir), "earlier result");
             return dir / (std::string(5000, 'x') + ".txt");
         },
         WriteError::cannot_create, WriteReason::other},
    };
    const Allocation allocation = labelled_allocation();
    for (const TemporaryFile kind : BOTH_KINDS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << kind_name(kind) << ", " << k.what);
            TemporaryDirectory dir;
            const fs::path target = k.prepare(dir.path());
            const auto before = snapshot(dir.path());
            const WriteResult result = write_result_file(allocation, target, kind);
            EXPECT_EQ(result.error, k.expected);
            EXPECT_NE(result.system_error, 0);
            if (k.reason != WriteReason::none) {
                EXPECT_EQ(result.reason, k.reason);
            }
            EXPECT_EQ(snapshot(dir.path()), before);
        }
    }
}

// Any text goes through the same replacement: as it stands, over an earlier
// file whose mode it keeps, never into a directory in its way.
TEST(TextFile, WrittenAsItStandsWithTheResultsSafeReplacement) {
    const std::string text = "a,b\n1,2.5\n\n";  // LF only, a blank line: nothing added or changed
    for (const TemporaryFile kind : BOTH_KINDS) {
        SCOPED_TRACE(kind_name(kind));
        TemporaryDirectory dir;
        const fs::path target = dir.path() / "table.csv";
        write_bytes(target, "earlier table");
        fs::permissions(target, fs::perms(0600));
        EXPECT_EQ(write_text_file(text, target.c_str(), kind), WriteError::none);
        EXPECT_EQ(read_bytes(target), text);
        EXPECT_EQ(mode_of(target), fs::perms(0600));
        EXPECT_EQ(snapshot(dir.path()).size(), 1U) << "no temporary file left";

        const fs::path in_the_way = dir.path() / "folder.csv";
        fs::create_directory(in_the_way);
        const auto before = snapshot(dir.path());
        const WriteResult result = write_text_file(text, in_the_way.c_str(), kind);
        EXPECT_EQ(result.error, WriteError::cannot_replace);
        EXPECT_EQ(result.reason, WriteReason::directory_in_the_way);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// The new file is synced, renamed into place, and then its directory is
// synced: at the directory's sync the target's name already holds the new
// file (not the earlier one), in both ways of making the temporary file.  A
// directory whose sync fails leaves the new file complete and in place and
// says why.
TEST(AnyFile, DirectoryIsSyncedOnceTheNewFileHasTheName) {
    for (const TemporaryFile kind : BOTH_KINDS) {
        for (const int failure : {0, EIO}) {
            SCOPED_TRACE(std::string(kind_name(kind)) + (failure != 0 ? ", sync fails" : ""));
            TemporaryDirectory dir;
            const fs::path target = dir.path() / "table.csv";
            write_bytes(target, "earlier table");
            struct stat earlier {};
            ASSERT_EQ(::stat(target.c_str(), &earlier), 0);
            std::snprintf(sync_probe::watched_name, sizeof sync_probe::watched_name, "%s",
                          "table.csv");
            sync_probe::directory_syncs = 0;
            sync_probe::last_file = sync_probe::directory = sync_probe::at_watched_name = 0;
            sync_probe::fail_directory_with = failure;
            const WriteResult result = write_text_file("new table", target.c_str(), kind);
            sync_probe::fail_directory_with = 0;
            struct stat now {};
            struct stat directory {};
            ASSERT_EQ(::stat(target.c_str(), &now), 0);
            ASSERT_EQ(::stat(dir.path().c_str(), &directory), 0);
            EXPECT_EQ(result.error, WriteError::none);
            EXPECT_EQ(read_bytes(target), "new table");
            EXPECT_NE(now.st_ino, earlier.st_ino);
            EXPECT_EQ(sync_probe::last_file, now.st_ino);
            EXPECT_EQ(sync_probe::directory_syncs, 1);
            EXPECT_EQ(sync_probe::directory, directory.st_ino);
            EXPECT_EQ(sync_probe::at_watched_name, now.st_ino);
            EXPECT_EQ(result.directory_synced, failure == 0);
            EXPECT_EQ(result.system_error, failure);
            EXPECT_EQ(result.reason, failure == 0 ? WriteReason::none : WriteReason::other);
        }
    }
}

// The disk fills up part-way through the rows: the earlier result must
// survive byte for byte, the half-written temporary file must go, and the
// reason is the full disk.
TEST(ResultFile, WriteFailingPartWayKeepsTheEarlierFile) {
    TemporaryDirectory dir;
    const fs::path target = target_in(dir.path());
    const std::string earlier = "earlier result\r\n";
    write_bytes(target, earlier);
    const fs::path temporary = dir.path() / "partial.tmp";
    write_bytes(temporary, "half");

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    const WriteResult result =
        finish_result_file(full, temporary.c_str(), labelled_allocation(), target.c_str());
    EXPECT_EQ(result.error, WriteError::cannot_write);
    EXPECT_EQ(result.reason, WriteReason::no_space);
    EXPECT_EQ(result.system_error, ENOSPC);
    EXPECT_EQ(read_bytes(target), earlier);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(snapshot(dir.path()),
              (std::map<std::string, std::string>{{RESULT_FILE_NAME, "file:" + earlier}}));
}

// What a child process reports back from a write under a fault it set up.
struct FaultOutcome {
    bool set_up;  // false: this system does not allow the fault
    WriteResult result;
};

// A real fault, set up in a process of its own.
struct RealFault {
    const char* name;  // the test's name
    // Runs in the child: sets up the fault in `dir` (empty, owned by the
    // test's user) and returns the target to write, or nothing where this
    // system does not allow the fault.
    std::optional<fs::path> (*set_up)(const fs::path& dir);
    WriteError expected;
    WriteReason reason;
};

void PrintTo(const RealFault& fault, std::ostream* out) { *out << fault.name; }

const RealFault REAL_FAULTS[] = {
    {"DiskFull",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!testing::mount_private_tmpfs(dir, 0, "size=4k")) return std::nullopt;
         std::ofstream(dir / "filler", std::ios::binary) << std::string(8192, 'f');
         return target_in(dir);
     },
     WriteError::cannot_write, WriteReason::no_space},
    {"ReadOnlyFileSystem",
     [](const fs::path& dir) -> std::optional<fs::path> {
         if (!testing::mount_private_tmpfs(dir, MS_RDONLY, "size=64k")) return std::nullopt;
         return target_in(dir);
     },
     WriteError::cannot_create, WriteReason::read_only_file_system},
    {"NoPermissionToWriteTheDirectory",
     [](const fs::path& dir) -> std::optional<fs::path> {
         fs::permissions(dir, fs::perms(0555));
         if (!testing::drop_root()) return std::nullopt;
         return target_in(dir);
     },
     WriteError::cannot_create, WriteReason::permission_denied},
    {"NoDescriptorLeft",
     [](const fs::path& dir) -> std::optional<fs::path> {
         const int lowest_free = ::dup(0);
         if (lowest_free < 0) return std::nullopt;
         ::close(lowest_free);
         const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
         if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
         return target_in(dir);
     },
     WriteError::cannot_create, WriteReason::too_many_open_files},
    {"WorkingDirectoryRemoved",
     [](const fs::path& dir) -> std::optional<fs::path> {
         const fs::path removed = dir / "removed";
         fs::create_directory(removed);
         if (::chdir(removed.c_str()) != 0 || ::rmdir(removed.c_str()) != 0) return std::nullopt;
         return fs::path(RESULT_FILE_NAME);
     },
     WriteError::cannot_create, WriteReason::working_directory_gone},
};

class RealFaultTest : public ::testing::TestWithParam<RealFault> {};

// The write fails at the step where the fault bites, names the reason and
// leaves nothing behind.  A system that does not allow the fault (no
// CAP_SYS_ADMIN for the mount, no way to drop root) skips the test.
TEST_P(RealFaultTest, IsReportedWithItsReason) {
    const RealFault& fault = GetParam();
    const Allocation allocation = labelled_allocation();
    for (const TemporaryFile kind : BOTH_KINDS) {
        SCOPED_TRACE(kind_name(kind));
        TemporaryDirectory dir;
        const auto outcome = in_child<FaultOutcome>([&] {
            const std::optional<fs::path> target = fault.set_up(dir.path());
            if (!target) return FaultOutcome{};
            return FaultOutcome{true, write_result_file(allocation, *target, kind)};
        });
        ASSERT_TRUE(outcome.has_value()) << "the child did not report back";
        if (!outcome->set_up) GTEST_SKIP() << "this system does not allow the fault";
        EXPECT_EQ(outcome->result.error, fault.expected);
        EXPECT_EQ(outcome->result.reason, fault.reason);
        EXPECT_NE(outcome->result.system_error, 0);
        EXPECT_FALSE(fs::exists(target_in(dir.path())));
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(ResultFile, RealFaultTest, ::testing::ValuesIn(REAL_FAULTS),
                         [](const ::testing::TestParamInfo<RealFault>& param) {
                             return std::string(param.param.name);
                         });

// The directory cannot be synced (it cannot even be opened for reading: its
// mode is 0300).  The result is complete and in place, and the failure is
// reported as a warning, not as a failed write.
TEST(ResultFile, DirectorySyncFailureLeavesACompleteResult) {
    const Allocation allocation = labelled_allocation();
    for (const TemporaryFile kind : BOTH_KINDS) {
        SCOPED_TRACE(kind_name(kind));
        TemporaryDirectory dir;
        const fs::path target = target_in(dir.path());
        write_bytes(target, "earlier result");
        ASSERT_EQ(
            ::chown(dir.path().c_str(), testing::unprivileged_owner(), static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chown(target.c_str(), testing::unprivileged_owner(), static_cast<gid_t>(-1)),
                  0);
        fs::permissions(dir.path(), fs::perms(0300));
        const auto outcome = in_child<FaultOutcome>([&] {
            if (!testing::drop_root()) return FaultOutcome{};
            return FaultOutcome{true, write_result_file(allocation, target, kind)};
        });
        fs::permissions(dir.path(), fs::perms(0700));
        ASSERT_TRUE(outcome.has_value() && outcome->set_up);
        EXPECT_EQ(outcome->result.error, WriteError::none);
        EXPECT_FALSE(outcome->result.directory_synced);
        EXPECT_EQ(outcome->result.reason, WriteReason::permission_denied);
        EXPECT_EQ(read_bytes(target), labelled_bytes());
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// Touches the stack below the caller's frame, so that it is mapped before an
// address-space limit.
[[gnu::noinline]] void map_stack() {
    volatile char stack[256 * 1024];
    for (std::size_t k = 0; k < sizeof stack; k += 4096) stack[k] = 1;
}

// Nothing on the heap is left to the writer: with every allocation failing
// it still writes the whole file.
TEST(ResultFile, WritesWithTheHeapExhausted) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator does not run under an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's allocator does not run under an address-space limit";
#endif
#endif
    const Allocation allocation = labelled_allocation();
    const std::string expected = labelled_bytes();
    TemporaryDirectory dir;
    const fs::path target = target_in(dir.path());
    const std::string target_name = target.string();
    struct Outcome {
        bool heap_exhausted;
        WriteResult result;
    };
    const auto outcome = in_child<Outcome>([&] {
        map_stack();
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        if (pages <= 0) return Outcome{};
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (8u << 20);
        const rlimit address_space{limit, limit};
        if (::setrlimit(RLIMIT_AS, &address_space) != 0) return Outcome{};
        // Taken and never given back, down to the chunks the allocator
        // caches per size; volatile, so that no allocation is optimised
        // away.
        void* volatile block = nullptr;
        for (std::size_t size = std::size_t{1} << 20; size > 2048; size /= 2) {
            do {
                block = std::malloc(size);
            } while (block != nullptr);
        }
        for (std::size_t size = 2048; size >= 8; size -= 8) {
            do {
                block = std::malloc(size);
            } while (block != nullptr);
        }
        block = std::malloc(8);
        const bool exhausted = block == nullptr;
        return Outcome{exhausted, write_result_file(allocation, target_name.c_str())};
    });
    ASSERT_TRUE(outcome.has_value()) << "the child died";
    ASSERT_TRUE(outcome->heap_exhausted) << "the heap could not be exhausted";
    EXPECT_EQ(outcome->result, WriteError::none);
    EXPECT_EQ(read_bytes(target), expected);
}

// SIGINT, SIGTERM or SIGHUP in the middle of the rows: the temporary file
// goes, the earlier result stays, and the process ends by that signal.  The
// rows go into a pipe that nobody empties, so the writer is sure to be in
// the middle of them when the signal comes.
TEST(ResultFile, InterruptRemovesTheTemporaryFileAndEndsByTheSignal) {
    Allocation wide = labelled_allocation();
    for (int i = 1; i <= CLASS_COUNT; ++i)
        for (int j = 1; j <= CLASS_COUNT; ++j)
            wide.consumption[i][j] = wide.husband_income[i][j] = wide.wife_income[i][j] = 1e300;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::testing::Message() << "signal " << signal_number);
        TemporaryDirectory dir;
        const fs::path target = target_in(dir.path());
        write_bytes(target, "earlier result");
        const fs::path temporary = dir.path() / ".partial.tmp";
        write_bytes(temporary, "half");
        int rows[2];
        ASSERT_EQ(::pipe(rows), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(rows[0]);
            remove_temporary_file_on_interrupt();
            finish_result_file(rows[1], temporary.c_str(), wide, target.c_str());
            ::_exit(0);
        }
        ::close(rows[1]);
        char first;
        const bool started = testing::read_exactly(rows[0], &first, 1);
        ::kill(pid, signal_number);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(rows[0]);
        ASSERT_TRUE(started);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(snapshot(dir.path()),
                  (std::map<std::string, std::string>{{RESULT_FILE_NAME, "file:earlier result"}}));
    }
}

TEST(ResultFile, EveryErrorAndReasonHasItsOwnOneLineMessage) {
    EXPECT_STREQ(write_error_message(WriteError::none), "");
    EXPECT_STREQ(write_reason_message(WriteReason::none), "");
    EXPECT_STREQ(write_reason_message(WriteReason::other), "");
    std::set<std::string> messages;
    for (const WriteError error :
         {WriteError::cannot_create, WriteError::cannot_write, WriteError::cannot_keep_permissions,
          WriteError::cannot_close, WriteError::cannot_replace}) {
        const std::string message = write_error_message(error);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos);
        messages.insert(message);
    }
    EXPECT_EQ(messages.size(), 5u);
    const WriteReason reasons[] = {
        WriteReason::no_space,
        WriteReason::permission_denied,
        WriteReason::read_only_file_system,
        WriteReason::too_many_open_files,
        WriteReason::out_of_memory,
        WriteReason::directory_in_the_way,
        WriteReason::special_file,
        WriteReason::working_directory_gone,
    };
    std::set<std::string> reason_messages;
    for (const WriteReason reason : reasons) {
        const std::string message = write_reason_message(reason);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos);
        reason_messages.insert(message);
    }
    EXPECT_EQ(reason_messages.size(), std::size(reasons));
}

// The whole line, decoded from Shift_JIS: the step, then the reason.
TEST(ResultFile, MessagesReadAsJapanese) {
    const std::string create = "結果ファイル「夫婦の最適所得税.txt」を作成できません。";
    const std::string write = "結果ファイル「夫婦の最適所得税.txt」に書き込めません。";
    const std::string close = "結果ファイル「夫婦の最適所得税.txt」を保存できません。";
    const std::string replace = "結果ファイル「夫婦の最適所得税.txt」を置き換えられません。";
    const std::string not_confirmed =
        "結果ファイル「夫婦の最適所得税.txt」は完成しましたが、ディスクへの保存を確認できません。";
    struct Case {
        WriteResult result;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{WriteError::cannot_write, WriteReason::no_space, ENOSPC},
         write + "ディスクの空き容量が足りません。"},
        {{WriteError::cannot_close, WriteReason::no_space, EDQUOT},
         close + "ディスクの空き容量が足りません。"},
        {{WriteError::cannot_create, WriteReason::permission_denied, EACCES},
         create + "アクセス権がありません。"},
        {{WriteError::cannot_create, WriteReason::read_only_file_system, EROFS},
         create + "読み取り専用のファイルシステムです。"},
        {{WriteError::cannot_create, WriteReason::too_many_open_files, EMFILE},
         create + "開いているファイルが多すぎます。"},
        {{WriteError::cannot_create, WriteReason::out_of_memory, ENOMEM},
         create + "メモリが足りません。"},
        {{WriteError::cannot_replace, WriteReason::directory_in_the_way, EISDIR},
         replace + "同じ名前のフォルダーがあります。"},
        {{WriteError::cannot_create, WriteReason::working_directory_gone, ENOENT},
         create + "作業フォルダーが削除されています。"},
        {{WriteError::cannot_write, WriteReason::other, EIO},
         write + "（" + std::strerror(EIO) + "）"},
        {{WriteError::cannot_create, WriteReason::none, 0}, create},
        {{WriteError::none, WriteReason::permission_denied, EACCES, false},
         not_confirmed + "アクセス権がありません。"},
        {{WriteError::none, WriteReason::other, EIO, false},
         not_confirmed + "（" + std::strerror(EIO) + "）"},
    };
    for (const Case& k : cases) {
        const std::string line = message_of(k.result);
        EXPECT_EQ(utf8_of_shift_jis(line), k.text);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    }
}

// A message never overruns its buffer and never ends in half a character.
TEST(ResultFile, MessageFitsItsBuffer) {
    const WriteResult result{WriteError::cannot_replace, WriteReason::directory_in_the_way, EISDIR};
    const std::string whole = message_of(result);
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{10}, std::size_t{60}, whole.size(), whole.size() + 1}) {
        std::vector<char> buffer(size + 8, '#');
        const std::string line = format_write_message(result, std::span<char>(buffer.data(), size));
        EXPECT_LT(line.size(), size);
        EXPECT_EQ(utf8_of_shift_jis(line).find('<'), std::string::npos) << size;
        EXPECT_EQ(whole.compare(0, line.size(), line), 0);
        EXPECT_EQ(std::string(buffer.data() + size, 8), "########");
    }
}

}  // namespace
}  // namespace coupletax
