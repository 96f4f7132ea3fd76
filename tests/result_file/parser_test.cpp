// Reading result files back: what is refused and how it is worded, what a
// spreadsheet's save back may change without the data being touched, and
// files that cannot be read at all.

#include "result_file/result_parser.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "report/report_fixtures.hpp"

namespace coupletax {
namespace {

using testing::count_of;
using testing::program_result_bytes;
using testing::replace_line;
using testing::run;
using testing::RunResult;
using testing::TemporaryDirectory;
using testing::write_bytes;

// Every byte followed by a zero byte: the shape of UTF-16 text (little
// endian), with its "\r\0\n\0" line ends.
std::string widened(const std::string& bytes) {
    std::string out;
    // Bytes are widened one by one without converting characters, so the Shift_JIS title does not
    // become real UTF-16. Only the pattern of zero bytes matters to the cases that use this.
    for (const char c : bytes) {
        out += c;
        out += '\0';
    }
    return out;
}

// One way to spoil a good file. make receives the bytes of the program's result and returns the
// broken version; std::function lets some cases capture the title or header. Where expected ends
// in a line end it pins the message to its end, otherwise only the beginning.
struct MalformedCase {
    const char* name;
    std::function<std::string(const std::string&)> make;
    const char* expected;  // the start of the message after the file name
};

TEST(ResultParser, RejectsMalformedFilesWithOneLineNamingTheLine) {
    // The title is spelled out as bytes, so the test does not depend on the character set in which
    // this source is stored.
    const std::string utf8_title =
        "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9"
        "\xe6\x89\x80\xe5\xbe\x97\xe7\xa8\x8e";
    const std::string header(RESULT_HEADER);
    const MalformedCase cases[] = {
        {"empty file", [](const std::string&) { return std::string(); },
         "line 1: missing: the file ends after 0 lines, a result file has 102\n"},
        {"title converted to UTF-8",
         [&](const std::string& b) { return replace_line(b, 1, utf8_title); },
         "line 1: the first line is the program's title in UTF-8: the file was saved in another "
         "character set, and a result file is Shift_JIS\n"},
        {"title converted to UTF-8 by a spreadsheet",
         [&](const std::string& b) { return replace_line(b, 1, utf8_title + ",,"); },
         "line 1: the first line is the program's title in UTF-8: "},
        {"UTF-8 byte order mark", [](const std::string& b) { return "\xef\xbb\xbf" + b; },
         "line 1: the file starts with a UTF-8 byte order mark: it was saved as UTF-8 text"},
        {"UTF-16 byte order mark", [](const std::string& b) { return "\xff\xfe" + widened(b); },
         "line 1: the file starts with a UTF-16 byte order mark: it was saved as UTF-16 text"},
        {"other title", [](const std::string& b) { return replace_line(b, 1, "result"); },
         "line 1: the first line is not the program's title; the file may have been saved in "
         "another character set, or it is not a result file (bytes \"result\", expected the "
         "Shift_JIS of \""},
        {"header missing a column",
         [&](const std::string& b) {
             // Cuts the header at its last comma, which removes exactly the last column's name.
             return replace_line(b, 2, header.substr(0, header.rfind(',')));
         },
         "line 2: the second line is not the program's column header; the file may have been "
         "saved in another character set, or its columns were changed (bytes "},
        {"two columns", [](const std::string& b) { return replace_line(b, 3, "0.1,0.2"); },
         "line 3: expected 3 numbers separated by commas, found 2 fields\n"},
        {"decimal comma",
         [](const std::string& b) { return replace_line(b, 4, "0,179516,0.020484,0.020418"); },
         "line 4: expected 3 numbers separated by commas, found 4 fields\n"},
        {"data row padded", [](const std::string& b) { return replace_line(b, 4, "0.1,0.1,0.1,"); },
         "line 4: expected 3 numbers separated by commas, found 4 fields\n"},
        {"empty line", [](const std::string& b) { return replace_line(b, 5, ""); },
         "line 5: empty line where the row of type (1,3) belongs\n"},
        {"word", [](const std::string& b) { return replace_line(b, 13, "0.2,abc,0.1"); },
         "line 13: husband's income of type (2,1) is not a number: \"abc\"\n"},
        {"leading space", [](const std::string& b) { return replace_line(b, 13, "0.2,0.1, 0.1"); },
         "line 13: wife's income of type (2,1) is not a number: \" 0.1\"\n"},
        {"empty field", [](const std::string& b) { return replace_line(b, 102, ",0.1,0.1"); },
         "line 102: consumption of type (10,10) is empty\n"},
        {"not a number", [](const std::string& b) { return replace_line(b, 50, "nan,0.1,0.1"); },
         "line 50: consumption of type (5,8) is not a finite number: \"nan\"\n"},
        {"infinite", [](const std::string& b) { return replace_line(b, 50, "0.1,-inf,0.1"); },
         "line 50: husband's income of type (5,8) is not a finite number: \"-inf\"\n"},
        {"overflow", [](const std::string& b) { return replace_line(b, 50, "0.1,0.1,1e999"); },
         "line 50: wife's income of type (5,8) is out of the range of a double: \"1e999\"\n"},
        {"stray byte",
         [](const std::string& b) { return replace_line(b, 7, std::string("0.1\0,0.1,0.1", 12)); },
         "line 7: consumption of type (1,5) is not a number: \"0.1\\x00\"\n"},
        {"last row missing",
         [](const std::string& b) { return b.substr(0, b.rfind('\n', b.size() - 2) + 1); },
         "line 102: missing: the file ends after 101 lines, a result file has 102\n"},
        {"cut short in the middle of a row",
         [](const std::string& b) { return b.substr(0, b.rfind('\n', b.size() - 2) - 4); },
         "line 102: missing: the file ends after 101 lines, a result file has 102\n"},
        // The program's file cut inside its last row, with no final line
        // end: the numbers read would be wrong (0.0449 for 0.044940).
        {"cut inside the last number",
         [](const std::string& b) { return b.substr(0, b.size() - 4); },
         "line 102: truncated: the last row (type (10,10)) is shorter than the program writes "
         "it and has no line end"},
        {"cut after a comma of the last row",
         [](const std::string& b) { return b.substr(0, b.rfind(',') + 1); },
         "line 102: truncated: the last row (type (10,10)) is shorter"},
        {"UTF-16 without a byte order mark", [](const std::string& b) { return widened(b); },
         "line 1: every other byte is 0: the file was saved as UTF-16 text (without a byte "
         "order mark)"},
        {"CR alone as line end",
         [](const std::string& b) {
             // The lines end in CR LF, so dropping each LF leaves CR as the only line end and the
             // whole file looks like one line.
             std::string cr;
             for (const char c : b) {
                 if (c != '\n') cr += c;
             }
             return cr;
         },
         "line 1: the lines end with CR alone (as on a classic Mac); a result file ends them "
         "with CR LF or LF\n"},
        {"extra row", [](const std::string& b) { return b + "0.1,0.1,0.1\r\n"; },
         "line 103: unexpected text after the last data row: a result file has 102 lines, and "
         "only blank lines may follow them\n"},
        {"text after blank lines", [](const std::string& b) { return b + "\r\n\r\nnote\r\n"; },
         "line 105: unexpected text after the last data row: "},
    };
    // One directory and one path serve all cases; each write replaces the file of the case before.
    const TemporaryDirectory dir;
    const std::filesystem::path path = dir.path() / "result.txt";
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the unchanged bytes, so the damage does not add up from one
        // case to the next.
        write_bytes(path, c.make(program_result_bytes()));
        // Goes through the whole command, not just the parser, so the exit status, the two output
        // streams and the prefix of the message are covered as well.
        const RunResult r = run({path.string()});
        EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
        // Standard output must stay empty on refusal, so a script that reads the report cannot
        // mistake part of one for a result.
        EXPECT_EQ(r.out, "") << "no partial report";
        const std::string prefix = "coupletax-report: " + path.string() + ": " + c.expected;
        // Comparing only the first prefix.size() characters lets a message go on, for example with
        // the bytes it found. On a mismatch both texts are printed.
        EXPECT_EQ(r.err.substr(0, prefix.size()), prefix);
        // Exactly one line end: the message is complete and stays on one line, even for input with
        // line breaks or zero bytes in it.
        EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
    }
}

// Removes each CR, which turns CR LF into LF. The Shift_JIS title is unharmed, since the second
// byte of a two-byte character is never as low as CR.
std::string without_carriage_returns(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        if (c != '\r') out += c;
    }
    return out;
}

// What a spreadsheet does when it saves the file back in Shift_JIS: the
// title padded with empty fields to the width of the data, LF line ends,
// perhaps no final line end, perhaps empty rows at the end.  The numbers
// must come out exactly as they went in.
TEST(ResultParser, AcceptsWhatASpreadsheetSaveDoesWithoutTouchingTheData) {
    const std::string title(RESULT_TITLE);
    const std::string header(RESULT_HEADER);
    // The function type is written out because each lambda has a type of its own and an array
    // needs a common one. Padding is tried on the title and header only: the malformed cases above
    // show that a data row with an extra comma is refused.
    const std::pair<const char*, std::function<std::string(const std::string&)>> cases[] = {
        {"title padded", [&](const std::string& b) { return replace_line(b, 1, title + ",,"); }},
        {"header padded", [&](const std::string& b) { return replace_line(b, 2, header + ",,,"); }},
        {"line feeds only", [](const std::string& b) { return without_carriage_returns(b); }},
        {"no final line end (CR LF)",
         [](const std::string& b) { return b.substr(0, b.size() - 2); }},
        {"no final line end (LF)",
         [](const std::string& b) {
             // With the CRs gone the final line end is one byte, so one is cut here, against two
             // in the CR LF case. The last row keeps its full length, which sets both cases apart
             // from the truncated files refused above.
             const std::string lf = without_carriage_returns(b);
             return lf.substr(0, lf.size() - 1);
         }},
        {"trailing blank lines", [](const std::string& b) { return b + "\r\n\r\n"; }},
        {"trailing rows of empty fields", [](const std::string& b) { return b + ",,\n,,"; }},
        {"a whole save back",
         [&](const std::string& b) {
             // Combines several changes: a padded title, LF line ends and, after the data, an
             // empty line and a row of empty fields. A file may show them all at once, so they
             // must be accepted together too.
             const std::string lf = without_carriage_returns(replace_line(b, 1, title + ",,"));
             return lf + "\n,,\n";
         }},
    };
    // The figures every variant is compared with. Without a good parse here the comparisons would
    // mean nothing, hence the assertion.
    const ParsedResult original = parse_result_text(program_result_bytes());
    ASSERT_TRUE(original.ok) << original.error.problem;
    const TemporaryDirectory dir;
    const std::filesystem::path path = dir.path() / "result.txt";
    write_bytes(path, program_result_bytes());
    // The reference report is made from the same path that the variants are written to later, so a
    // file name in the output cannot cause a difference.
    const RunResult reference = run({path.string()});
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const std::string bytes = make(program_result_bytes());
        // Guards the case itself: a change that left the bytes as they were would pass without
        // testing anything.
        ASSERT_NE(bytes, program_result_bytes());
        const ParsedResult parsed = parse_result_text(bytes);
        // Stops before the comparison, since the allocation of a refused file is not worth
        // comparing. The message gives the parser's line and problem.
        ASSERT_TRUE(parsed.ok) << parsed.error.line << ": " << parsed.error.problem;
        for (int i = 1; i <= CLASS_COUNT; ++i) {
            for (int j = 1; j <= CLASS_COUNT; ++j) {
                // Doubles are compared exactly, without a tolerance, because the same digits must
                // be read to the same value whatever surrounds them.
                EXPECT_EQ(parsed.allocation.consumption[i][j],
                          original.allocation.consumption[i][j]);
                EXPECT_EQ(parsed.allocation.husband_income[i][j],
                          original.allocation.husband_income[i][j]);
                EXPECT_EQ(parsed.allocation.wife_income[i][j],
                          original.allocation.wife_income[i][j]);
            }
        }
        write_bytes(path, bytes);
        const RunResult r = run({path.string()});
        EXPECT_EQ(r.status, REPORT_VERIFIED) << r.err;
        // Equal reports show that the accepted changes leave no trace in the output, beyond the
        // three arrays compared above.
        EXPECT_EQ(r.out, reference.out);
    }
}

TEST(ResultParser, RejectsFilesThatCannotBeRead) {
    const TemporaryDirectory dir;
    // One byte above the limit, the smallest size that must be refused. The message speaks of size
    // and not of a bad first line, so the size is judged before the content.
    write_bytes(dir.path() / "huge.txt", std::string(MAX_RESULT_FILE_BYTES + 1, '0'));
    // Three different failures: a path that does not exist fails on opening, a directory fails on
    // reading, and the large file is turned away for its size. The first two messages end with the
    // operating system's own text for the error.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {dir.path() / "absent.txt", "cannot open: No such file or directory\n"},
        {dir.path(), "cannot read: Is a directory\n"},
        {dir.path() / "huge.txt", "larger than 1024 KiB; a result file has a few kilobytes\n"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.string());
        const RunResult r = run({path.string()});
        EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
        EXPECT_EQ(r.out, "");
        // The whole of standard error is compared, which also shows that no line number is given:
        // these problems belong to the file, not to a place in it.
        EXPECT_EQ(r.err, "coupletax-report: " + path.string() + ": " + expected);
    }
}

TEST(ResultParser, AcceptsLineFeedsWithoutCarriageReturns) {
    const TemporaryDirectory dir;
    const std::filesystem::path path = dir.path() / "result.txt";
    write_bytes(path, program_result_bytes());
    // Both runs use the same path, so the line ends are the only thing that differs between the
    // two reports.
    const RunResult crlf = run({path.string()});
    write_bytes(path, without_carriage_returns(program_result_bytes()));
    const RunResult lf = run({path.string()});
    EXPECT_EQ(lf.status, REPORT_VERIFIED) << lf.err;
    EXPECT_EQ(lf.out, crlf.out);
}

// Input that comes as a stream must meet the same parser and the same size limit as a file named
// on the command line.
TEST(ResultParser, ReadsAStreamAsItReadsAFile) {
    std::istringstream good(program_result_bytes());
    const ParsedResult parsed = read_result_stream(good);
    ASSERT_TRUE(parsed.ok) << parsed.error.problem;
    // The last type is compared because its row is the last one read: a stream that was cut short
    // or read only in part would not give this value.
    EXPECT_EQ(parsed.allocation.consumption[10][10],
              parse_result_text(program_result_bytes()).allocation.consumption[10][10]);

    std::istringstream huge(std::string(MAX_RESULT_FILE_BYTES + 1, '0'));
    const ParsedResult refused = read_result_stream(huge);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.line, 0);
    EXPECT_EQ(refused.error.problem, "larger than 1024 KiB; a result file has a few kilobytes");
}

}  // namespace
}  // namespace coupletax
