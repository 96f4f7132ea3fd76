// The built-in economy's report, held to the bytes it had before the report
// read the built-in economy through the model like any other economy: the
// summary, the CSV and the JSON export of the program's result, of the exact
// optimum's file and of the two compared.  The benchmark is recomputed on
// every run, so a change of a bit in it, or of a figure, a rounding or a
// word, shows here.  The files are copied under their plain names into a
// scratch directory, so that the labels (and the summary's line breaks)
// match the fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "report_fixtures.hpp"

namespace coupletax::testing {
namespace {

struct Case {
    const char* name;
    const char* arguments;
    const char* summary;
    const char* csv;
    const char* json;
};

TEST(BuiltinFigures, SummaryCsvAndJsonKeepTheirBytes) {
    const std::filesystem::path data(COUPLETAX_TEST_DATA);
    const std::filesystem::path fixtures = data / "report";
    for (const Case& c : {
             Case{"program's result", "result_file.txt", "result_file.summary.txt",
                  "result_file.csv", "result_file.json"},
             Case{"exact optimum", "optimum_result.txt", "optimum_result.summary.txt",
                  "optimum_result.csv", "optimum_result.json"},
             Case{"compared", "result_file.txt --compare optimum_result.txt", "compare.summary.txt",
                  "result_file.csv", "compare.json"},
         }) {
        SCOPED_TRACE(c.name);
        const TemporaryDirectory dir;
        for (const char* input : {"result_file.txt", "optimum_result.txt"}) {
            std::filesystem::copy_file(data / input, dir.path() / input);
        }
        const std::string command = "cd '" + dir.path().string() + "' && '" +
                                    COUPLETAX_REPORT_EXECUTABLE + "' " + c.arguments +
                                    " --csv out.csv --json out.json > summary.txt";
        ASSERT_EQ(exit_status_of(command), 0);
        std::string summary = read_bytes(dir.path() / "summary.txt");
        // The two lines that say where the exports went are not figures.
        const std::string wrote =
            "Wrote the CSV export to out.csv\nWrote the JSON export to out.json\n";
        ASSERT_GE(summary.size(), wrote.size());
        EXPECT_EQ(summary.substr(summary.size() - wrote.size()), wrote);
        summary.resize(summary.size() - wrote.size());
        EXPECT_EQ(summary, read_bytes(fixtures / c.summary));
        EXPECT_EQ(read_bytes(dir.path() / "out.csv"), read_bytes(fixtures / c.csv));
        EXPECT_EQ(read_bytes(dir.path() / "out.json"), read_bytes(fixtures / c.json));
    }
}

}  // namespace
}  // namespace coupletax::testing
