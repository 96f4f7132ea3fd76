// The JSON export: its keys, null where a figure is undefined, numbers
// that read back exactly, strings escaped; and, where python3 is at hand,
// its json module reads it with no options.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "report_fixtures.hpp"
#include "result_file/result_parser.hpp"

namespace coupletax {
namespace {

using testing::benchmark;
using testing::benchmark_allocation;
using testing::builtin_wages;
using testing::count_of;
using testing::exit_status_of;
using testing::program_result_bytes;
using testing::TemporaryDirectory;
using testing::write_bytes;

// A failed parse is only an EXPECT, because ASSERT cannot be used in a function that returns a
// value: the test is marked failed but still goes on with whatever allocation came back. Each call
// parses and computes afresh, so two calls give separate but equal reports.
Report program_report() {
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    EXPECT_TRUE(parsed.ok);
    return make_report(builtin_wages(), parsed.allocation, benchmark());
}

// The export is searched as text, not parsed, so the space after each colon and the order of the
// keys are part of what is tested.
TEST(ReportJson, HasTheSummaryKeysAndOneObjectPerTypeWithTheCsvColumns) {
    const Report report = program_report();
    const std::string json = render_json(report, "result.txt");
    for (const std::string key :
         {"\"verified\": true", "\"violations\": 0", "\"welfare\": ", "\"benchmark_welfare\": ",
          "\"welfare_gain\": ", "\"budget_surplus\": ", "\"types\": [",
          "\"file\": \"result.txt\""}) {
        EXPECT_NE(json.find(key), std::string::npos) << key;
    }
    // The comma after the number makes the match cover all its digits: without it, 1.25 would also
    // be found in 1.257.
    EXPECT_NE(json.find("\"welfare\": " + round_trip_text(report.result.welfare) + ","),
              std::string::npos);
    // Ten husband classes by ten wife classes make 100 types.
    EXPECT_EQ(count_of(json, "{\"husband_class\": "), 100u);
    EXPECT_EQ(count_of(json, "\"steps_by_class\": ["), 2u);
    EXPECT_EQ(count_of(json, "{\"rise\": "), 20u) << "ten classes per spouse";
    // The CSV's columns are the keys of every per-type object, in order.
    const std::string csv_header = figures_csv({}, true);
    std::string keys_in_order;
    // The first type's object ends at the first closing brace after its start, which holds only
    // while a type's object has no object nested in it.
    const std::size_t first = json.find("{\"husband_class\"");
    const std::string object = json.substr(first, json.find('}', first) - first);
    // Only a quoted name of lower-case letters and underscores followed by a colon counts as a
    // key, so the values between the keys are passed over.
    const std::regex key("\"([a-z_]+)\": ");
    for (auto it = std::sregex_iterator(object.begin(), object.end(), key);
         it != std::sregex_iterator(); ++it) {
        if (!keys_in_order.empty()) keys_in_order += ',';
        keys_in_order += (*it)[1].str();
    }
    // The header loses its line end before the comparison, and rfind from position 0 tests for a
    // prefix: the object must start with the CSV's columns in their order, but may have more keys
    // after them.
    EXPECT_EQ(keys_in_order.rfind(csv_header.substr(0, csv_header.size() - 1), 0), 0u)
        << keys_in_order;
    // Type (1,3): the husband does not work, so his wedge is null and his
    // bound is given.
    const std::size_t at = json.find("{\"husband_class\": 1, \"wife_class\": 3,");
    // This has to stop the test, since substr throws when it starts at npos.
    ASSERT_NE(at, std::string::npos);
    const std::string type = json.substr(at, json.find('}', at) - at);
    // The quote that closes the key keeps this from matching husband_wedge_bound.
    EXPECT_NE(type.find("\"husband_wedge\": null"), std::string::npos) << type;
    EXPECT_EQ(type.find("\"husband_wedge_bound\": null"), std::string::npos) << type;
    EXPECT_EQ(type.find("\"wife_wedge\": null"), std::string::npos) << type;
    // JSON has no way to write these two values. The search runs over the whole export, so no key
    // and no file name used here may contain these letters either.
    EXPECT_EQ(json.find("nan"), std::string::npos);
    EXPECT_EQ(json.find("inf"), std::string::npos);
    EXPECT_EQ(json.find("\"compare\""), std::string::npos);
}

TEST(ReportJson, EscapesTheFileNameAndReplacesBytesThatAreNotUtf8) {
    const Report report = program_report();
    const std::string json = render_json(report, std::string("a\"b\\c\td\x01\xff\xe5\xa4\xab"));
    EXPECT_NE(json.find("\"file\": \"a\\\"b\\\\c\\td\\u0001\\ufffd\xe5\xa4\xab\""),
              std::string::npos);
}

TEST(ReportJson, ComparisonAddsTheOtherFilesSummaryAndTheGainShare) {
    const Report report = program_report();
    // The other file here is the benchmark itself, so its welfare gain must be exactly 0; the
    // comma after the 0 in the list below rules out 0.5 and the like.
    const AllocationComparison comparison = compare_reports(
        report, make_report(builtin_wages(), benchmark_allocation(), benchmark()), "linear.txt");
    const std::string json = render_json(report, "result.txt", &comparison);
    const std::size_t compare = json.find("\"compare\": {");
    ASSERT_NE(compare, std::string::npos);
    // The summary keys also stand at the top of the export, so the search starts at the compare
    // object to find the other file's own.
    const std::string other = json.substr(compare);
    for (const char* key :
         {"\"file\": \"linear.txt\"", "\"verified\": ", "\"violations\": ", "\"welfare\": ",
          "\"benchmark_welfare\": ", "\"welfare_gain\": 0,", "\"budget_surplus\": "}) {
        EXPECT_NE(other.find(key), std::string::npos) << key;
    }
    // The benchmark gains nothing over itself: no share to speak of.
    EXPECT_NE(other.find("\"gain_share\": null"), std::string::npos);
}

// The export as a reader of JSON sees it: python3's json module with no
// options, and every figure as the report computed it.
TEST(ReportJson, Python3ReadsItWithNoOptions) {
    if (exit_status_of("python3 -c 'import json' > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const Report report = program_report();
    // The report is compared with an equal one, so the script can expect a gain share of exactly
    // 1.
    const AllocationComparison comparison = compare_reports(report, program_report(), "same.txt");
    const TemporaryDirectory dir;
    write_bytes(dir.path() / "r.json", render_json(report, "result.txt", &comparison));
    write_bytes(dir.path() / "r.csv", figures_csv(report.result.figures, true));
    // The script walks types and CSV rows in step, so both exports must list the types in the same
    // order. The first 16 keys of a type must be the CSV's columns, an empty cell must stand
    // exactly where the JSON has null, and the numbers are compared without a tolerance: both
    // texts must read back as the same double.
    const std::string script =
        "import csv, json, math, sys\n"
        "j = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "rows = list(csv.DictReader(open(sys.argv[2], encoding='utf-8', newline='')))\n"
        "assert j['verified'] is True and j['violations'] == 0\n"
        "assert len(j['types']) == 100 and len(rows) == 100\n"
        "assert abs(j['welfare'] - j['benchmark_welfare'] - j['welfare_gain']) < 1e-9\n"
        "assert j['compare']['gain_share'] == 1.0\n"
        "for t, r in zip(j['types'], rows):\n"
        "    assert list(t)[:16] == list(r), (list(t), list(r))\n"
        "    for k, v in r.items():\n"
        "        assert (t[k] is None) == (v == ''), k\n"
        "        if v != '': assert float(v) == t[k], (k, v, t[k])\n"
        "print('ok')\n";
    write_bytes(dir.path() / "check.py", script);
    // After the cd the plain file names resolve inside the temporary directory, and a failed
    // assert leaves its traceback in out.txt.
    const std::string command =
        "cd '" + dir.path().string() + "' && python3 check.py r.json r.csv > out.txt 2>&1";
    // The streamed message is evaluated only on failure, after the command has run, so out.txt is
    // there to be read.
    EXPECT_EQ(exit_status_of(command), 0) << testing::read_bytes(dir.path() / "out.txt");
}

// The rank correlations can be recomputed from the CSV export alone: sort
// the wedges, and the other spouse's incomes, a value within the JSON's
// tie_tolerance of the one before it sharing its group's average rank, and
// correlate the ranks, pooled and within each own class.
TEST(ReportJson, RankCorrelationsAreReproducibleFromTheCsv) {
    if (exit_status_of("python3 -c 'import json' > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const Report report = program_report();
    const TemporaryDirectory dir;
    write_bytes(dir.path() / "r.json", render_json(report, "result.txt"));
    write_bytes(dir.path() / "r.csv", figures_csv(report.result.figures, true));
    // In ranks, s and e bound a group of ties by sorted position from 0: for 1, 2, 2, 5 the twos
    // sit at 1 and 2 and share rank (1 + 2) / 2 + 1 = 2.5. Each value is measured against its
    // neighbour, so a chain of small gaps forms one group even if its ends lie further apart than
    // the tolerance. Sharing ranks keeps their sum, so their mean stays (n + 1) / 2, here 2.5.
    // Spouses with an empty wedge are left out, entry k of steps_by_class is class k + 1, and the
    // final count keeps the test from passing on nulls alone.
    const std::string script =
        "import csv, json, math, sys\n"
        "j = json.load(open(sys.argv[1], encoding='utf-8'))['jointness']\n"
        "rows = list(csv.DictReader(open(sys.argv[2], encoding='utf-8', newline='')))\n"
        "tie = j['tie_tolerance']\n"
        "def ranks(v):\n"
        "    order = sorted(range(len(v)), key=lambda k: v[k]); r = [0.0] * len(v); s = 0\n"
        "    while s < len(order):\n"
        "        e = s\n"
        "        while e + 1 < len(order) and v[order[e + 1]] - v[order[e]] <= tie: e += 1\n"
        "        for k in range(s, e + 1): r[order[k]] = (s + e) / 2 + 1\n"
        "        s = e + 1\n"
        "    return r\n"
        "def spearman(x, y):\n"
        "    rx, ry = ranks(x), ranks(y); m = (len(x) + 1) / 2\n"
        "    sxy = sum((a - m) * (b - m) for a, b in zip(rx, ry))\n"
        "    return sxy / math.sqrt(sum((a - m) ** 2 for a in rx) * sum((b - m) ** 2 for b in "
        "ry))\n"
        "checked = 0\n"
        "for spouse, other, own in (('wife', 'husband', 'wife_class'), "
        "('husband', 'wife', 'husband_class')):\n"
        "    work = [r for r in rows if r[spouse + '_wedge'] != '']\n"
        "    x = [float(r[other + '_income']) for r in work]\n"
        "    y = [float(r[spouse + '_wedge']) for r in work]\n"
        "    assert abs(spearman(x, y) - j[spouse]['rank_correlation']) < 1e-12, spouse\n"
        "    for k, line in enumerate(j[spouse]['steps_by_class']):\n"
        "        if line['rank_correlation'] is None: continue\n"
        "        in_line = [r for r in work if int(r[own]) == k + 1]\n"
        "        x = [float(r[other + '_income']) for r in in_line]\n"
        "        y = [float(r[spouse + '_wedge']) for r in in_line]\n"
        "        assert abs(spearman(x, y) - line['rank_correlation']) < 1e-12, (spouse, k)\n"
        "        checked += 1\n"
        "assert checked >= 10, checked\n"
        "print('ok')\n";
    write_bytes(dir.path() / "check.py", script);
    const std::string command =
        "cd '" + dir.path().string() + "' && python3 check.py r.json r.csv > out.txt 2>&1";
    EXPECT_EQ(exit_status_of(command), 0) << testing::read_bytes(dir.path() / "out.txt");
}

}  // namespace
}  // namespace coupletax
