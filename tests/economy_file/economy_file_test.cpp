// The economy file: the built-in economy read back to the bit, each rule
// and family, and every kind of bad input as one line naming file, line
// and key.
#include "economy_file/economy_file.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "model/builtin_economy.hpp"

namespace coupletax {
namespace {

// Comparing the 64-bit patterns is stricter than == on doubles: 0.0 and -0.0 compare equal as
// numbers but differ here, and a difference in the last bit of a wage is enough to fail.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

const char* const WAGES = R"(
[wages.husband]
count = 3
step = 0.2
[wages.wife]
classes = [0.1, 0.25, 0.4]
)";

// The text is parsed from memory; "e.toml" is the name that the expected messages start with.
EconomyFile parse(const std::string& text) { return parse_economy(text, "e.toml"); }

TEST(EconomyFile, BuiltInFileIsTheBuiltInEconomyToTheBit) {
    // COUPLETAX_MODELS has to be a string literal, because it is joined to the file name by
    // literal concatenation.
    const EconomyFile file = read_economy_file(COUPLETAX_MODELS "/builtin.toml");
    ASSERT_TRUE(file.ok) << file.error;
    const Economy& e = file.economy;
    const Economy b = builtin_economy();
    EXPECT_EQ(e.name, "builtin");
    // These two are assertions, not expectations, so that a wrong size ends the test before the
    // loop indexes the vectors.
    ASSERT_EQ(e.husband_wage.size(), b.husband_wage.size());
    ASSERT_EQ(e.wife_wage.size(), b.wife_wage.size());
    // Classes are numbered from 1, so element 0 stands for no class and is not compared.
    for (std::size_t k = 1; k < b.husband_wage.size(); ++k) {
        EXPECT_EQ(bits(e.husband_wage[k]), bits(b.husband_wage[k])) << k;
        EXPECT_EQ(bits(e.wife_wage[k]), bits(b.wife_wage[k])) << k;
    }
    // In doubles 3 * 0.2 is 0.6000000000000001, not the double nearest to 0.6. The wage must
    // therefore be computed as class number times step; a table of rounded decimals would fail
    // here.
    EXPECT_EQ(bits(e.husband_wage[3]), bits(3 * 0.2));
    EXPECT_TRUE(e.has_builtin_criterion());
    EXPECT_EQ(e.scope, IncentiveScope::neighbours);
    EXPECT_EQ(e.revenue, 0.0);
    // A 64-bit hash written in hexadecimal with its leading zeros takes 64 / 4 = 16 digits.
    EXPECT_EQ(e.hash.size(), 16u);
}

TEST(EconomyFile, HashIsFnv1aOfTheBytes) {
    // The published test vectors of 64-bit FNV-1a.
    EXPECT_EQ(fnv1a_hex(""), "cbf29ce484222325");
    // A single byte already tells the order of the two operations: FNV-1a mixes the byte in before
    // it multiplies, and the older FNV-1, which multiplies first, gives another value for "a".
    EXPECT_EQ(fnv1a_hex("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(fnv1a_hex("foobar"), "85944171f73967e8");
}

TEST(EconomyFile, RulesFamiliesPlannerAndScope) {
    // The name has to come before WAGES: in TOML a key written after a table header belongs to
    // that table. The std::string is needed because two character pointers cannot be added.
    const EconomyFile file = parse(std::string("name = \"x\"\n") + WAGES + R"(
[population]
rule = "independent"
husband = [1, 2, 1]
wife = [0.5, 0.5, 1]
[preferences]
family = "elastic"
husband_elasticity = 0.3
wife_elasticity = 0.8
[planner]
aversion = 1.5
weights = [[1, 1, 1], [1, 2, 1], [1, 1, 3]]
[budget]
revenue = 0.05
[incentives]
scope = "all-pairs"
)");
    ASSERT_TRUE(file.ok) << file.error;
    const Economy& e = file.economy;
    EXPECT_EQ(e.husband_classes(), 3);
    EXPECT_EQ(e.wife_classes(), 3);
    EXPECT_EQ(e.wife_wage[2], 0.25);
    // The mass is the product of the two margins as written, husband 2 times wife 1 = 2, not
    // scaled to a total of 1. Couple (2,3) also tells the axes apart: swapped, it would be 1 * 0.5
    // = 0.5.
    EXPECT_EQ(e.mass_of(e.index(2, 3)), 2.0);
    EXPECT_EQ(e.preferences.family, PreferenceFamily::elastic);
    EXPECT_EQ(e.preferences.wife.elasticity, 0.8);
    // The file gives no disutility, so this is the default and not a value read.
    EXPECT_EQ(e.preferences.husband.disutility, 1.0);
    EXPECT_EQ(e.planner.aversion, 1.5);
    EXPECT_EQ(e.weight_of(e.index(3, 3)), 3.0);
    EXPECT_EQ(e.revenue, 0.05);
    EXPECT_EQ(e.scope, IncentiveScope::all_pairs);
}

// Correlation 0 is the uniform population exactly; otherwise every class of
// each spouse keeps its equal share, and a positive correlation puts more
// couples on the diagonal.
TEST(EconomyFile, CorrelatedPopulationKeepsTheMarginsAndAgreesWithUniformAtZero) {
    // Independence, a moderate correlation of each sign and one close to the limit of 1, where
    // keeping the margins is hardest.
    for (const double r : {0.0, 0.5, -0.6, 0.95}) {
        // Four classes by three give 12 couples with an average mass of 1, so each husband's row
        // must add up to 3 and each wife's column to 4. Unequal sizes make a mix-up of rows and
        // columns show.
        const std::vector<double> m = correlated_masses(4, 3, r);
        ASSERT_EQ(m.size(), 12u);
        for (int i = 0; i < 4; ++i) {
            double row = 0.0;
            // The masses lie row by row, the husband's class outermost, and both indices count
            // from 0 here, unlike the classes of an Economy.
            for (int j = 0; j < 3; ++j) row += m[static_cast<std::size_t>(i * 3 + j)];
            EXPECT_NEAR(row, 3.0, 1e-9) << r;
        }
        for (int j = 0; j < 3; ++j) {
            double column = 0.0;
            for (int i = 0; i < 4; ++i) column += m[static_cast<std::size_t>(i * 3 + j)];
            EXPECT_NEAR(column, 4.0, 1e-9) << r;
        }
        if (r == 0.0) {
            for (const double v : m) EXPECT_EQ(v, 1.0);
        }
        if (r > 0.0) {
            EXPECT_GT(m[0], m[2]);  // (1,1) above (1,3)
        }
        // With a negative correlation the lowest husbands meet the highest wives more often, so in
        // the first row the order of the two ends turns round.
        if (r < 0.0) {
            EXPECT_LT(m[0], m[2]);
        }
    }
}

// A whole economy file and the beginning of the message it must give. Since only the beginning is
// compared, an entry may stop early where the rest of the wording does not matter.
struct BadCase {
    std::string text;
    const char* line;  // "e.toml:LINE: KEY"
};

TEST(EconomyFile, BadInputIsOneLineNamingFileLineAndKey) {
    const std::string w = WAGES;  // lines 1-6
    // The classes 1, 2, ..., 1001 are positive and ascending, so the list breaks no rule but the
    // limit of 1000, and that by one.
    std::string many_classes = "[wages.husband]\nclasses = [1";
    for (int k = 2; k <= 1001; ++k) many_classes += ", " + std::to_string(k);
    many_classes += "]\n";
    const BadCase cases[] = {
        {"colour = 1\n", "e.toml:1: colour: unknown key"},
        {"name = 3\n", "e.toml:1: name: must be a string"},
        {"[wages.husband]\ncount = 2\nstep = -0.2\n[wages.wife]\ncount = 2\nstep = 0.1\n",
         "e.toml:3: wages.husband.step: must be positive"},
        {"[wages.husband]\ncount = 15\nstep = 1e308\n[wages.wife]\ncount = 2\nstep = 0.1\n",
         "e.toml:3: wages.husband.step: too large: count * step is not a finite number"},
        {"[wages.husband]\nclasses = [0.5, 0.2]\n[wages.wife]\ncount = 2\nstep = 0.1\n",
         "e.toml:2: wages.husband.classes: wages must be strictly ascending"},
        {"[wages.husband]\ncount = 2\nstep = 0.2\n", "e.toml:1: wages.wife: missing"},
        {"[wages.husband]\ncount = 2.5\nstep = 0.2\n[wages.wife]\ncount = 2\nstep = 0.1\n",
         "e.toml:2: wages.husband.count: must be a whole number"},
        {w + "[population]\nrule = \"table\"\nmass = [[1, 1, 1], [1, 1], [1, 1, 1]]\n",
         "e.toml:9: population.mass[1]: has 2 entries, the classes need 3"},
        {w + "[population]\nrule = \"table\"\nmass = [[0, 0, 0], [0, 0, 0], [0, 0, 0]]\n",
         "e.toml:9: population.mass: masses must not all be zero"},
        {w + "[population]\nrule = \"independent\"\nhusband = [1, -1, 1]\nwife = [1, 1, 1]\n",
         "e.toml:9: population.husband: masses must not be negative"},
        {w + "[population]\nrule = \"correlated\"\ncorrelation = 1.0\n",
         "e.toml:9: population.correlation: must lie strictly between -1 and 1"},
        {w + "[population]\nrule = \"mixed\"\n",
         "e.toml:8: population.rule: must be uniform, independent, correlated or table"},
        {w + "[preferences]\nfamily = \"elastic\"\nwife_elasticity = 0\n",
         "e.toml:9: preferences.wife_elasticity: must be positive"},
        {w + "[preferences]\nhusband_leisure_weight = -1\n",
         "e.toml:8: preferences.husband_leisure_weight: must be positive"},
        {w + "[preferences]\nfamily = \"log\"\nwife_elasticity = 0.5\n",
         "e.toml:9: preferences.wife_elasticity: unknown key"},
        {w + "[planner]\naversion = -0.5\n", "e.toml:8: planner.aversion: must be from 0 to 50"},
        {w + "[planner]\nweights = [[1, 1, 1], [1, 1, 1]]\n",
         "e.toml:8: planner.weights: has 2 rows, the husband's classes need 3"},
        {w + "[budget]\nrevenue = \"a lot\"\n", "e.toml:8: budget.revenue: must be a number"},
        {w + "[incentives]\nscope = \"everyone\"\n",
         "e.toml:8: incentives.scope: must be neighbours or all-pairs"},
        {w + "[participation]\nwife_cost_law = \"uniform\"\nwife_cost_mean = 0\n"
             "wife_cost_scale = 1\n",
         "e.toml:8: participation.wife_cost_law: must be logistic or normal, not \"uniform\""},
        {w + "[participation]\nwife_cost_mean = 0\nwife_cost_scale = -0.5\n",
         "e.toml:9: participation.wife_cost_scale: must be positive"},
        {w + "[participation]\nwife_cost_mean = 0\nwife_cost_scale = 0\n",
         "e.toml:9: participation.wife_cost_scale: must be positive"},
        {w + "[participation]\nwife_cost_scale = 1\n",
         "e.toml:7: participation.wife_cost_mean: missing"},
        {w + "[participation]\nwife_cost_mean = 0\nwife_cost_scale = 1\nhusband_cost_mean = 0\n",
         "e.toml:10: participation.husband_cost_mean: unknown key"},
        {w + "[planner]\naversion = 1\n[participation]\nwife_cost_mean = 0\nwife_cost_scale = 1\n",
         "e.toml:9: participation: an averse planner (planner.aversion > 0) needs "
         "wife_cost_law = \"normal\""},
        {"[wages\n", "e.toml:1: (syntax)"},
        // The name goes as it is into the CSV's first line, a page and the
        // terminal: no control character (an escape sequence, a bell, NUL).
        {"name = \"x\\u001b[2J\"\n" + w, "e.toml:1: name: must be one line without control"},
        {"name = \"bell\\u0007\"\n" + w, "e.toml:1: name: must be one line without control"},
        {"name = \"nul\\u0000x\"\n" + w, "e.toml:1: name: must be one line without control"},
        // A word of the file quoted in a message is shown as a name is.
        {w + "[population]\nrule = \"\\u001b[2Jmixed\"\n",
         "e.toml:8: population.rule: must be uniform, independent, correlated or table, not "
         "\"?[2Jmixed\""},
        {"\"\\u0007\" = 1\n" + w, "e.toml:1: ?: unknown key"},
        {"name = \"a,b\"\n" + w, "e.toml:1: name: must be one line without commas or quotes"},
        {"name = \"\"\n" + w, "e.toml:1: name: must not be empty"},
        {"description = \"\"\"two\nlines\"\"\"\n" + w,
         "e.toml:1: description: must be one line without control characters"},
        {"description = \"tab\\there\"\n" + w,
         "e.toml:1: description: must be one line without control characters"},
        {many_classes + "[wages.wife]\ncount = 2\nstep = 0.1\n",
         "e.toml:2: wages.husband.classes: has 1001 classes, more than 1000"},
    };
    // Expectations rather than assertions, so one wrong message does not hide the cases after it.
    for (const BadCase& c : cases) {
        const EconomyFile file = parse(c.text);
        EXPECT_FALSE(file.ok) << c.text;
        // A backward search from position 0 can match only at the start of the text, so it returns
        // 0 if the message begins with the expected words and npos otherwise.
        EXPECT_EQ(file.error.rfind(c.line, 0), 0u) << file.error << "\nexpected: " << c.line;
        // Some inputs contain a line break themselves, such as the two-line description; the
        // message must not carry it over.
        EXPECT_EQ(file.error.find('\n'), std::string::npos) << file.error;
    }
}

// The participation margin: the law, its mean and scale, the logistic by
// default; absent, no cost of working at all; a sweep reaches the keys by
// their paths.
TEST(EconomyFile, ParticipationTable) {
    // The string is kept in a variable because each case below appends its own tables to it.
    const std::string w = WAGES;
    EXPECT_FALSE(parse(w).economy.wife_cost.has_value());
    const EconomyFile normal = parse(w +
                                     "[participation]\nwife_cost_law = \"normal\"\n"
                                     "wife_cost_mean = 0.25\nwife_cost_scale = 0.5\n");
    ASSERT_TRUE(normal.ok) << normal.error;
    // Checked before the fields are read through the optional, since reading an empty one is
    // undefined.
    ASSERT_TRUE(normal.economy.wife_cost.has_value());
    EXPECT_EQ(normal.economy.wife_cost->law, CostLaw::normal);
    EXPECT_EQ(normal.economy.wife_cost->mean, 0.25);
    EXPECT_EQ(normal.economy.wife_cost->scale, 0.5);
    // The accepted counterpart of the refused case in the table above: an averse planner goes
    // together with a cost of working once the law is normal instead of the default logistic.
    const EconomyFile averse = parse(w +
                                     "[planner]\naversion = 1.5\n[participation]\n"
                                     "wife_cost_law = \"normal\"\nwife_cost_mean = 0\n"
                                     "wife_cost_scale = 1\n");
    ASSERT_TRUE(averse.ok) << averse.error;
    EXPECT_EQ(averse.economy.planner.aversion, 1.5);
    // The override takes the place of the file's own scale of 1, while the law, given by neither,
    // falls back to the logistic. 0.125 is exact in binary, so plain equality holds.
    const EconomyFile swept =
        parse_economy(w + "[participation]\nwife_cost_mean = 0\nwife_cost_scale = 1\n", "e.toml",
                      "economy", {{"participation.wife_cost_scale", 0.125}});
    ASSERT_TRUE(swept.ok) << swept.error;
    EXPECT_EQ(swept.economy.wife_cost->law, CostLaw::logistic);
    EXPECT_EQ(swept.economy.wife_cost->scale, 0.125);
    // An overridden value passes the same range check as one from the file. The search starts at
    // the colon before the key, so this test does not depend on the line number reported.
    const EconomyFile refused =
        parse_economy(w + "[participation]\nwife_cost_mean = 0\nwife_cost_scale = 1\n", "e.toml",
                      "economy", {{"participation.wife_cost_scale", -1.0}});
    EXPECT_NE(refused.error.find(": participation.wife_cost_scale: must be positive"),
              std::string::npos)
        << refused.error;
}

// Each range of the schema at its edges: the last value inside is read, the
// first outside (the bound itself where the range is open) is refused.
TEST(EconomyFile, RangesAcceptTheirEdgesAndRefuseJustBeyond) {
    const std::string w = WAGES;  // lines 1-6
    const auto wages = [](const char* husband) {
        return std::string("[wages.husband]\n") + husband +
               "\n[wages.wife]\ncount = 2\nstep = 0.1\n";
    };
    struct RangeCase {
        std::string text;
        const char* error;  // nullptr: accepted
    };
    // Doubles near 50 are about 7.1e-15 apart, so 50.000000000000007 reads as the very next one,
    // and -1e-300 lies just below zero: a check with a tolerance would let both through. Zero is
    // treated differently by kind: a couple's mass may be 0 as long as some mass is positive, but
    // a planner's weight may not.
    const RangeCase cases[] = {
        {w + "[planner]\naversion = 0\n", nullptr},
        {w + "[planner]\naversion = 50\n", nullptr},
        {w + "[planner]\naversion = 50.000000000000007\n",
         "e.toml:8: planner.aversion: must be from 0 to 50"},
        {w + "[planner]\naversion = -1e-300\n", "e.toml:8: planner.aversion: must be from 0 to 50"},
        {w + "[planner]\nweights = [[1, 1, 1], [1, 0, 1], [1, 1, 1]]\n",
         "e.toml:8: planner.weights: weights must be positive"},
        {wages("count = 1\nstep = 0.2"), nullptr},
        {wages("count = 1000\nstep = 0.2"), nullptr},
        {wages("count = 0\nstep = 0.2"), "e.toml:2: wages.husband.count: must be from 1 to 1000"},
        {wages("count = 1001\nstep = 0.2"),
         "e.toml:2: wages.husband.count: must be from 1 to 1000"},
        {wages("count = 2\nstep = 0"), "e.toml:3: wages.husband.step: must be positive"},
        {wages("classes = [0, 0.5]"), "e.toml:2: wages.husband.classes: wages must be positive"},
        {wages("classes = [0.5, 0.5]"),
         "e.toml:2: wages.husband.classes: wages must be strictly ascending"},
        {w + "[population]\nrule = \"correlated\"\ncorrelation = 0.99\n", nullptr},
        {w + "[population]\nrule = \"correlated\"\ncorrelation = -1\n",
         "e.toml:9: population.correlation: must lie strictly between -1 and 1"},
        {w + "[population]\nrule = \"table\"\nmass = [[0, 1, 1], [1, 1, 1], [1, 1, 1]]\n", nullptr},
    };
    // A null error means the text must be accepted; otherwise the message is compared by its
    // beginning, as in the table of bad input.
    for (const RangeCase& c : cases) {
        const EconomyFile file = parse(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(file.ok) << c.text << file.error;
        } else {
            EXPECT_FALSE(file.ok) << c.text;
            EXPECT_EQ(file.error.rfind(c.error, 0), 0u) << file.error << "\nexpected: " << c.error;
        }
    }
}

// A parameter the file leaves out is 1, whichever spouse's and whichever
// other parameter the file gives.
TEST(EconomyFile, EveryPreferenceParameterLeftOutIsOne) {
    // One key of [preferences] and where its value must arrive: the flag picks the spouse, the
    // member pointer the field of that spouse's preferences.
    struct Parameter {
        const char* family;
        const char* key;
        bool husband;
        double SpousePreferences::*member;
    };
    // A new preference key needs a row here, or neither its default nor its mixing with other keys
    // is tested.
    const Parameter parameters[] = {
        {"log", "husband_leisure_weight", true, &SpousePreferences::leisure_weight},
        {"log", "wife_leisure_weight", false, &SpousePreferences::leisure_weight},
        {"elastic", "husband_elasticity", true, &SpousePreferences::elasticity},
        {"elastic", "wife_elasticity", false, &SpousePreferences::elasticity},
        {"elastic", "husband_disutility", true, &SpousePreferences::disutility},
        {"elastic", "wife_disutility", false, &SpousePreferences::disutility},
    };
    // Each key in turn is the only one given, and the inner loop then reads all parameters of the
    // same family. A value stored under the wrong spouse or field thus shows twice: 1 where 2.5
    // belongs and 2.5 where 1 belongs.
    for (const Parameter& given : parameters) {
        const EconomyFile file = parse(std::string(WAGES) + "[preferences]\nfamily = \"" +
                                       given.family + "\"\n" + given.key + " = 2.5\n");
        ASSERT_TRUE(file.ok) << file.error;
        const Preferences& p = file.economy.preferences;
        for (const Parameter& other : parameters) {
            // Keys of the other family take no part in this file. The std::string makes this a
            // comparison of the words and not of two pointers.
            if (std::string(other.family) != given.family) continue;
            const SpousePreferences& spouse = other.husband ? p.husband : p.wife;
            // Both loops hold references into the same array, so equal addresses mean the same
            // row; with copies this would never be true and 1 would be expected even of the given
            // key.
            EXPECT_EQ(spouse.*other.member, &other == &given ? 2.5 : 1.0)
                << given.key << " given, " << other.key;
        }
    }
}

// A sweep's override replaces or adds a key, is checked as the file's own
// value would be, and makes another economy with another hash.
TEST(EconomyFile, OverridesAreCheckedAsTheFilesOwnValues) {
    const std::string text = std::string("name = \"x\"\n") + WAGES;
    const EconomyFile plain = parse(text);
    ASSERT_TRUE(plain.ok) << plain.error;
    // Override values are numbers, so a key that takes a word can never be set this way. The two
    // valid overrides beside it do not rescue the file.
    const EconomyFile swept = parse_economy(
        text, "e.toml", "economy",
        {{"population.rule", 0.0}, {"wages.husband.count", 4.0}, {"planner.aversion", 0.5}});
    EXPECT_FALSE(swept.ok);  // a rule is a word, not a number
    EXPECT_EQ(swept.error.rfind("e.toml:0: population.rule: must be a string", 0), 0u)
        << swept.error;
    const EconomyFile good = parse_economy(
        text, "e.toml", "economy", {{"wages.husband.count", 4.0}, {"planner.aversion", 0.5}});
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.economy.husband_classes(), 4);
    // The new count of 4 extends the classes but leaves the file's step of 0.2, so the third wage
    // keeps its bits.
    EXPECT_EQ(bits(good.economy.husband_wage[3]), bits(3 * 0.2));
    EXPECT_EQ(good.economy.planner.aversion, 0.5);
    EXPECT_NE(good.economy.hash, plain.economy.hash);
    // The hash covers the file's text followed by a line break and one "key = value" line per
    // override, in the order given, with 4.0 written as 4. A change to this format changes the
    // hash of every economy with overrides.
    EXPECT_EQ(good.economy.hash,
              fnv1a_hex(text + "\nwages.husband.count = 4\nplanner.aversion = 0.5"));
    const EconomyFile out_of_range =
        parse_economy(text, "e.toml", "economy", {{"planner.aversion", -1.0}});
    EXPECT_EQ(out_of_range.error.rfind("e.toml:0: planner.aversion: must be from 0 to 50", 0), 0u)
        << out_of_range.error;
}

// Without a `name` the file's stem names the economy, unless the stem
// could not be a name: then the file is refused, at line 0, and says why.
TEST(EconomyFile, FileNameStandsForAMissingNameOnlyWhereItCanBeOne) {
    // The third argument is the stem that serves as the name when the text has none; the path
    // before it is what messages show.
    const EconomyFile plain = parse_economy(WAGES, "dir/plain.toml", "plain");
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.economy.name, "plain");
    // The stems break the same rules as a written name: a comma, a quote and a control character.
    for (const char* stem : {"a,b", "a\"b", "esc\x1b[2J"}) {
        const EconomyFile file = parse_economy(WAGES, "x.toml", stem);
        EXPECT_FALSE(file.ok) << stem;
        EXPECT_EQ(file.error.rfind("x.toml:0: name: missing, and the file's name", 0), 0u)
            << file.error;
        // The refusal concerns the stem itself, so the message must not pass its raw escape
        // character on to the terminal.
        EXPECT_EQ(file.error.find('\x1b'), std::string::npos) << file.error;
    }
}

// The file itself: what cannot be read is said, with the system's reason or
// the kind of thing it is, before anything is parsed, and at once.
TEST(EconomyFile, WhatIsNotARegularFileOfAtMostTheCapIsRefusedInItsOwnWords) {
    // The process number in the folder's name keeps test runs going on at the same time out of
    // each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("economy-file-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path large = dir / "large.toml";
    { std::ofstream touch(large); }
    // The empty file was created and closed in its own block before this line grows it. One byte
    // over the cap is the smallest size that must be refused.
    std::filesystem::resize_file(large, MAX_ECONOMY_FILE_BYTES + 1);  // sparse: no disk used
    const std::filesystem::path pipe = dir / "pipe.toml";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so the
    // reader has to find out the kind of file first or the test hangs.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // These messages are compared whole, not by their beginning. /dev/zero never ends, so it too
    // must be refused by its kind and not by reading up to the cap. The last row spells the cap
    // out as 8 MiB and must follow any change to the constant.
    const struct {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {dir, dir.string() + ":0: (file): is a folder, not a file"},
        {pipe, pipe.string() + ":0: (file): is a pipe, not a file"},
        {"/dev/zero", "/dev/zero:0: (file): is a device, not a file"},
        {dir / "absent.toml",
         (dir / "absent.toml").string() + ":0: (file): cannot be read: No such file or directory"},
        {large, large.string() + ":0: (file): is larger than the 8 MiB such a file may have"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_economy_file(c.path).error, c.error);
    // Reached even when a case has failed, since an expectation does not leave the test.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace coupletax
