// Tax regimes: the regime file's errors, the budget met by the transfer,
// the wedges of a regime's allocation against its statutory rates, the
// optimiser against a brute-force search, and the tool end to end.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "analysis/allocation_csv.hpp"
#include "analysis/format.hpp"
#include "analysis/type_figures.hpp"
#include "economy_file/economy_file.hpp"
#include "model/linear_benchmark.hpp"
#include "model/schedule_choice.hpp"
#include "regime/cli.hpp"
#include "regime/comparison.hpp"
#include "regime/evaluate.hpp"
#include "regime/optimise.hpp"
#include "regime/regime_file.hpp"

namespace coupletax {
namespace {

TEST(RegimeFile, ReadsEveryKindOfSchedule) {
    const RegimeFile joint = parse_regime(
        "name = \"j\"\nbase = \"joint\"\ntransfer = \"balance\"\nthresholds = [0.635]\n"
        "rates = [0.35, 0.13]\nfixed = [\"thresholds\"]\n",
        "j.toml");
    ASSERT_TRUE(joint.ok) << joint.error;
    EXPECT_EQ(joint.regime.schedule.base, TaxBase::joint);
    EXPECT_TRUE(joint.regime.balance);
    EXPECT_TRUE(joint.regime.fixed_husband_thresholds);
    EXPECT_FALSE(joint.regime.fixed_husband_rates);
    const RegimeFile own = parse_regime(
        "base = \"individual\"\ntransfer = 0.1\nhusband_rates = [0.3]\n"
        "wife_thresholds = [0.2]\nwife_rates = [0.1, 0.2]\n",
        "g.toml");
    ASSERT_TRUE(own.ok) << own.error;
    EXPECT_TRUE(own.regime.gender_based);
    EXPECT_FALSE(own.regime.balance);
    EXPECT_EQ(own.regime.schedule.transfer, 0.1);
    EXPECT_EQ(own.regime.schedule.wife.rates.size(), 2U);
    EXPECT_EQ(own.regime.name, "regime");
    // Every file of models/regimes reads.
    for (const auto& entry : std::filesystem::directory_iterator(COUPLETAX_REGIMES)) {
        const RegimeFile f = read_regime_file(entry.path());
        EXPECT_TRUE(f.ok) << f.error;
    }
}

TEST(RegimeFile, BadInputIsOneLineWithFileLineAndKey) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"base = \"household\"\nrates = [0.1]\n",
         "r.toml:1: base: \"household\" is not a base: \"individual\", \"joint\" or \"splitting\""},
        {"base = \"joint\"\nrates = [0.1, 1.0]\nthresholds = [0.5]\n",
         "r.toml:2: rates: a rate outside [0, 1)"},
        {"base = \"joint\"\nrates = [0.1, 0.2, 0.3]\nthresholds = [0.5, 0.4]\n",
         "r.toml:3: thresholds: thresholds not ascending"},
        {"base = \"joint\"\nrates = [0.1, 0.2]\n",
         "r.toml:2: thresholds: needs one entry fewer than rates (2 rates, 0 thresholds)"},
        {"base = \"joint\"\nrates = [0.1]\nrate = 3\n", "r.toml:3: rate: unknown key"},
        {"base = \"joint\"\nrates = [0.1]\ntransfer = \"some\"\n",
         "r.toml:3: transfer: must be a number or \"balance\""},
        {"base = \"joint\"\nhusband_rates = [0.1]\n",
         "r.toml:2: husband_rates: each spouse's own schedule needs base = \"individual\""},
        {"base = \"individual\"\nhusband_rates = [0.1]\n", "r.toml:1: wife_rates: missing"},
        {"base = \"joint\"\nrates = [0.1]\nfixed = [\"husband_rates\"]\n",
         "r.toml:3: fixed: \"husband_rates\" is not one of the file's rates or thresholds keys"},
        {"base = \"joint\"\nrates = [0.1\n", nullptr},  // a syntax error: (syntax)
    };
    for (const Case& c : cases) {
        const RegimeFile f = parse_regime(c.text, "r.toml");
        EXPECT_FALSE(f.ok) << c.text;
        if (c.error != nullptr) {
            EXPECT_EQ(f.error, c.error);
        } else {
            EXPECT_EQ(f.error.rfind("r.toml:", 0), 0U) << f.error;
            EXPECT_NE(f.error.find(": (syntax): "), std::string::npos) << f.error;
        }
        EXPECT_EQ(f.error.find('\n'), std::string::npos);
    }
}

Economy small_economy(PreferenceFamily family, int classes) {
    Economy e = economy_with_classes(classes);
    e.preferences.family = family;
    e.preferences.husband = {0.8, 0.6, 1.5};
    e.preferences.wife = {1.3, 1.4, 2.0};
    return e;
}

// A schedule of one rate per spouse is the linear tax: the hours are the
// linear tax's own closed form (or its Newton solve).
TEST(ScheduleOfOneRate, IsTheLinearTax) {
    for (const PreferenceFamily family : {PreferenceFamily::log, PreferenceFamily::elastic}) {
        const Economy e = small_economy(family, 6);
        TaxSchedule s;
        s.husband = {{}, {0.3}};
        s.wife = {{}, {0.15}};
        s.transfer = 0.12;
        const TypeGrid regime = schedule_allocation(e, s);
        const TypeGrid linear = linear_tax_allocation(e, 0.3, 0.15, 0.12);
        for (std::size_t t = 0; t < regime.bundles.size(); ++t) {
            EXPECT_NEAR(regime.bundles[t].husband_income, linear.bundles[t].husband_income, 1e-12);
            EXPECT_NEAR(regime.bundles[t].wife_income, linear.bundles[t].wife_income, 1e-12);
            EXPECT_NEAR(regime.bundles[t].consumption, linear.bundles[t].consumption, 1e-12);
        }
    }
}

TEST(RegimeBudget, TransferMeetsTheBudgetToRounding) {
    for (const PreferenceFamily family : {PreferenceFamily::log, PreferenceFamily::elastic}) {
        Economy e = small_economy(family, 8);
        e.revenue = 0.05;
        TaxSchedule s;
        s.husband = {{0.4, 0.9}, {0.2, 0.3, 0.4}};
        s.wife = s.husband;
        const RegimeEvaluation r = evaluate_regime(e, s, true);
        EXPECT_LE(std::fabs(r.surplus), 1e-12 * e.total_mass());
        // One double up pays out more than the budget has.
        TaxSchedule above = r.schedule;
        above.transfer = std::nextafter(above.transfer, HUGE_VAL);
        EXPECT_LE(schedule_surplus(e, above), r.surplus + 1e-13);
    }
    // Where couples switch bundles at the balancing transfer, the surplus
    // jumps: the budget is kept met, never short.
    TaxSchedule j;
    j.base = TaxBase::joint;
    j.husband = {{0.635}, {0.35, 0.13}};
    const RegimeEvaluation r = evaluate_regime(builtin_economy(), j, true);
    EXPECT_GE(r.surplus, 0.0);
    TaxSchedule above = r.schedule;
    above.transfer = std::nextafter(above.transfer, HUGE_VAL);
    EXPECT_LT(schedule_surplus(builtin_economy(), above), 0.0);
}

// Strictly inside a bracket a working spouse's wedge (the report's,
// 1 - MRS / w) is the bracket's statutory rate; at a kink it lies between
// the rates of the two brackets that meet there.
TEST(RegimeWedges, EqualTheStatutoryRateOnEachBracket) {
    for (const PreferenceFamily family : {PreferenceFamily::log, PreferenceFamily::elastic}) {
        for (const TaxBase base : {TaxBase::individual, TaxBase::joint, TaxBase::splitting}) {
            const Economy e = small_economy(family, 12);
            TaxSchedule s;
            s.base = base;
            s.husband = {{0.3, 0.8}, {0.15, 0.35, 0.45}};
            s.wife = {{0.2}, {0.1, 0.3}};
            s.transfer = 0.1;
            const TypeGrid g = schedule_allocation(e, s);
            const std::vector<TypeFigures> figures = type_figures(g);
            const Brackets joint = joint_brackets(s);
            int inside = 0;
            int at_kink = 0;
            for (const TypeFigures& f : figures) {
                for (const bool wife : {false, true}) {
                    const double y = wife ? f.wife_income : f.husband_income;
                    const double wedge = wife ? f.wife_wedge : f.husband_wedge;
                    if (std::isnan(wedge)) continue;
                    const Brackets& b =
                        base == TaxBase::individual ? (wife ? s.wife : s.husband) : joint;
                    const double income =
                        base == TaxBase::individual ? y : f.husband_income + f.wife_income;
                    bool kink = false;
                    for (const double z : b.thresholds) kink = kink || std::fabs(income - z) < 1e-9;
                    if (!kink) {
                        EXPECT_NEAR(wedge, marginal_rate(b, income), 1e-9);
                        ++inside;
                    } else {
                        const double below = marginal_rate(b, income - 1e-6);
                        const double above = marginal_rate(b, income + 1e-6);
                        EXPECT_GE(wedge, std::min(below, above) - 1e-9);
                        EXPECT_LE(wedge, std::max(below, above) + 1e-9);
                        ++at_kink;
                    }
                }
            }
            SCOPED_TRACE(base_name(base));
            EXPECT_GT(inside, 20);
            if (base != TaxBase::individual || family == PreferenceFamily::log) {
                EXPECT_GT(at_kink + inside, 100);
            }
        }
    }
}

// The continuous best gender-based linear tax (individual filing, one rate
// each) against a brute-force search over a grid of rate pairs, each with
// its balancing transfer: the optimiser is at least as good as the grid's
// best, its rates close to it, and no step of either rate improves on it.
TEST(RegimeOptimiser, BestLinearTaxByGenderAgainstAGridOfRates) {
    Economy e = small_economy(PreferenceFamily::log, 5);
    e.planner.aversion = 0.5;
    const Regime r = regime_of_kind(e, TaxBase::individual, 1, true);
    OptimiseOptions options;
    options.starts = 4;
    const OptimisedRegime o = optimise_regime(e, r, options);
    const auto welfare = [&](double t1, double t2) {
        TaxSchedule s = r.schedule;
        s.husband.rates = {t1};
        s.wife.rates = {t2};
        return evaluate_regime(e, s, true).welfare;
    };
    double best = -HUGE_VAL;
    double best1 = 0.0;
    double best2 = 0.0;
    for (int a = 0; a <= 60; ++a) {
        for (int b = 0; b <= 60; ++b) {
            const double w = welfare(0.01 * a, 0.01 * b);
            if (w > best) {
                best = w;
                best1 = 0.01 * a;
                best2 = 0.01 * b;
            }
        }
    }
    const double t1 = o.best.schedule.husband.rates[0];
    const double t2 = o.best.schedule.wife.rates[0];
    EXPECT_GE(o.best.welfare, best - 1e-12);
    EXPECT_NEAR(t1, best1, 0.011);
    EXPECT_NEAR(t2, best2, 0.011);
    for (const double d : {-1e-3, 1e-3}) {
        EXPECT_LE(welfare(t1 + d, t2), o.best.welfare + 1e-12);
        EXPECT_LE(welfare(t1, t2 + d), o.best.welfare + 1e-12);
    }
    EXPECT_LE(std::fabs(o.best.surplus), 1e-12 * e.total_mass());
    // Several starts reach the one maximum of this smooth problem.
    EXPECT_GE(o.starts_at_best, 2);
}

// Held keys stay as written.
TEST(RegimeOptimiser, KeepsFixedKeys) {
    const Economy e = small_economy(PreferenceFamily::elastic, 5);
    Regime r = regime_of_kind(e, TaxBase::joint, 3, false);
    r.fixed_husband_thresholds = true;
    OptimiseOptions options;
    options.starts = 2;
    options.evaluations = 60;
    const OptimisedRegime o = optimise_regime(e, r, options);
    EXPECT_EQ(o.best.schedule.husband.thresholds, r.schedule.husband.thresholds);
    EXPECT_NE(o.best.schedule.husband.rates, r.schedule.husband.rates);
    EXPECT_GE(o.best.welfare, evaluate_regime(e, r.schedule, true).welfare);
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

ToolRun run(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_regime(arguments, out, err);
    return {status, out.str(), err.str()};
}

TEST(RegimeTool, EvaluatesWritesTheReportsFileAndRefusesBadInput) {
    const std::string models = COUPLETAX_MODELS;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("coupletax_regime_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string csv = (dir / "a.csv").string();
    const ToolRun ok = run({"--model", models + "/assortative.toml", "--output", csv,
                            models + "/regimes/individual.toml"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("\nwelfare: "), std::string::npos);
    // The file is the optimum's CSV for the economy: the report's reader takes it.
    const EconomyFile economy = read_economy_file(models + "/assortative.toml");
    std::ifstream in(csv);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const AllocationCsv back = read_allocation_csv(bytes.str(), "a.csv", economy.economy);
    ASSERT_TRUE(back.ok) << back.error;
    TaxSchedule s;
    s.husband = {{0.6}, {0.3, 0.25}};
    s.wife = s.husband;
    const RegimeEvaluation direct = evaluate_regime(economy.economy, s, true);
    EXPECT_EQ(welfare_of(back.allocation), direct.welfare);

    const std::string bad = (dir / "bad.toml").string();
    std::ofstream(bad) << "base = \"joint\"\nrates = [0.2, 0.1]\nthresholds = [-1]\n";
    const std::string never = (dir / "never.csv").string();
    const ToolRun refused = run({"--model", models + "/builtin.toml", "--output", never, bad});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(
        refused.err.substr(0, refused.err.find('\n')),
        "coupletax-regime: " + bad + ":3: thresholds: a threshold that is not positive and finite");
    EXPECT_FALSE(std::filesystem::exists(never));
    // Unusable arguments: status 2, one line in the words of every tool's
    // usage errors, nothing written; a file that cannot be read says why.
    const std::string builtin = models + "/builtin.toml";
    const std::string joint = models + "/regimes/joint.toml";
    const std::string missing = (dir / "missing.csv").string();
    const std::string hint = "; try 'coupletax-regime --help'\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused_arguments = {
        {{"--model", builtin, "--csv", never, joint}, "--csv goes with --compare" + hint},
        {{"--model", builtin, "--compare", "--brackets", "5", "--csv", never},
         "--brackets needs a whole number from 1 to 4, not \"5\"" + hint},
        {{"--model", builtin, "--compare", "--optimise"},
         "--compare optimises every kind itself and writes no allocation" + hint},
        {{"--model", builtin, "--compare", "--optimum", missing},
         missing + ": cannot be read: No such file or directory\n"},
        {{"--model", builtin}, "give one regime file after the options" + hint},
        {{"--model", builtin, "--output", "-", joint},
         "--output -: standard output carries the summary; name a file, or /dev/stdout for a "
         "pipe or a terminal" +
             hint},
        {{joint}, "--model ECONOMY.toml is needed" + hint},
        {{"--model", builtin, (dir / "nosuch.toml").string()},
         (dir / "nosuch.toml").string() +
             ":0: (file): cannot be read: No such file or directory\n"},
        {{"--frobnicate"}, "unknown option --frobnicate" + hint},
    };
    for (const auto& [arguments, message] : refused_arguments) {
        const ToolRun r = run(arguments);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "coupletax-regime: " + message);
        EXPECT_FALSE(std::filesystem::exists(never));
    }
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("coupletax-regime ", 0), 0U) << version.out;
    EXPECT_NE(version.out.find(" (commit "), std::string::npos) << version.out;
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << help.out;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace coupletax

namespace coupletax {
namespace {

// The consumption equivalent of a welfare: every couple's consumption
// raised by 5 % adds ln 1.05 to every utility, whatever the family; the
// planner's welfare of those utilities must give back 5 %, in closed form
// (utilitarian) and by bisection (with aversion).
TEST(RegimeComparison, ConsumptionEquivalentOfAUniformRise) {
    for (const double aversion : {0.0, 0.7}) {
        Economy e = small_economy(PreferenceFamily::elastic, 4);
        e.planner.aversion = aversion;
        e.mass = {1, 2, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 2, 1, 1, 1};
        const TypeGrid benchmark = linear_tax_allocation(e, 0.3, 0.2, 0.1);
        TypeGrid raised = benchmark;
        for (Bundle& b : raised.bundles) b.consumption *= 1.05;
        EXPECT_NEAR(consumption_equivalent(benchmark, welfare_of(raised)), 0.05, 1e-12);
        EXPECT_NEAR(consumption_equivalent(benchmark, welfare_of(benchmark)), 0.0, 1e-15);
        // Only the raised types gain.
        raised.bundles[0] = benchmark.bundles[0];
        const GainsAndLosses g = gains_and_losses(benchmark, raised);
        EXPECT_DOUBLE_EQ(g.gaining, 19.0 / 20.0);
        EXPECT_EQ(g.losing, 0.0);
    }
}

// The comparison's page: one table row per compared regime, with the CSV's
// welfare to the page's six decimals, and in its figure one mark per row
// (each point's hover title names its row).  A 3 x 3 economy with up to two
// brackets keeps the optimisers short.
TEST(RegimeTool, ComparisonPageHoldsTheTableAndItsFigure) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("coupletax_regime_page_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string model = (dir / "tiny.toml").string();
    std::ofstream(model) << "name = \"tiny\"\n[wages.husband]\ncount = 3\nstep = 0.2\n"
                            "[wages.wife]\ncount = 3\nstep = 0.1\n";
    const std::string csv = (dir / "table.csv").string();
    const std::string html = (dir / "page.html").string();
    const ToolRun r =
        run({"--model", model, "--compare", "--brackets", "2", "--csv", csv, "--html", html});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto text_of = [](const std::string& name) {
        std::ifstream in(name);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    const std::string page = text_of(html);
    // The CSV's rows: the label in quotes, then base, brackets and welfare.
    std::vector<std::pair<std::string, double>> rows;
    std::stringstream lines(text_of(csv));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const std::size_t close = line.find('"', 1);
        ASSERT_NE(close, std::string::npos) << line;
        std::size_t field = close + 1;
        for (int k = 0; k < 3; ++k) field = line.find(',', field) + 1;
        rows.emplace_back(line.substr(1, close - 1), std::stod(line.substr(field)));
    }
    ASSERT_EQ(rows.size(), 2U + 1U + 1U + 1U + 1U + 1U);
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    const std::size_t svg = page.find("<svg");
    const std::size_t svg_end = page.find("</svg>");
    ASSERT_LT(svg, svg_end);
    EXPECT_EQ(count(page, "<svg"), 1U);
    const std::string figure = page.substr(svg, svg_end - svg);
    const std::string table = page.substr(page.find("<table>"));
    EXPECT_EQ(count(table, "<tr><td>"), rows.size());
    for (const auto& [label, welfare] : rows) {
        EXPECT_EQ(
            count(table, "<tr><td>" + label + "</td><td>" + format_fixed(welfare, 6) + "</td>"), 1U)
            << label;
        EXPECT_EQ(count(figure, "<title>" + label + ": "), 1U) << label;
    }
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // Refused like the other files: nothing written without --compare.
    const std::string never = (dir / "never.html").string();
    const ToolRun refused = run({"--model", model, "--html", never});
    EXPECT_EQ(refused.status, 2);
    EXPECT_FALSE(std::filesystem::exists(never));
    std::filesystem::remove_all(dir);
}

// The table on a small economy: the grid benchmark's share is 0, the
// optimum's 1; within each kind more brackets never do worse; joint filing
// and splitting, the same taxes with couples alone, have the same welfare;
// every regime verifies.
TEST(RegimeComparison, TableOfASmallEconomy) {
    const Economy e = small_economy(PreferenceFamily::log, 4);
    ComparisonRequest request;
    request.most_brackets = 2;
    request.options.starts = 3;
    request.options.evaluations = 80;
    // A stand-in for the optimum: a schedule better than any row, so that
    // the shares are defined (the table does not check that it is one).
    TaxSchedule s;
    s.husband = {{}, {0.25}};
    s.wife = {{}, {0.15}};
    request.optimum = evaluate_regime(e, s, true).allocation;
    const Comparison c = compare_regimes(e, request);
    ASSERT_EQ(c.rows.size(), 2U + 2U + 1U + 1U + 1U + 1U);
    EXPECT_EQ(c.rows[0].share, 0.0);
    EXPECT_EQ(c.rows[1].share, 1.0);
    std::map<std::string, double> last;
    std::map<int, double> joint;
    for (std::size_t k = 2; k < c.rows.size(); ++k) {
        const ComparisonRow& r = c.rows[k];
        EXPECT_TRUE(r.verified) << r.label;
        if (last.count(r.base) != 0) {
            EXPECT_GE(r.welfare, last[r.base] - 1e-12) << r.label;
        }
        last[r.base] = r.welfare;
        if (r.base == "joint") joint[r.brackets] = r.welfare;
        if (r.base == "splitting") {
            EXPECT_NEAR(r.welfare, joint[r.brackets], 1e-9);
        }
        EXPECT_NEAR(r.share,
                    (r.welfare - c.benchmark_welfare) / (*c.optimum_welfare - c.benchmark_welfare),
                    1e-15);
    }
    const std::string csv = comparison_csv(c);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + static_cast<long>(c.rows.size()));
    EXPECT_NE(comparison_json(c).find("\"optimum_welfare\": "), std::string::npos);
}

}  // namespace
}  // namespace coupletax
