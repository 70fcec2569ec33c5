// A look's name from the fighters it draws on, in both modes.

#include <gtest/gtest.h>

#include "core/looks/look_names.h"
#include "looks_fixture.h"
#include "scoped_env.h"

namespace {

using contributions = std::map<std::string, int>;

TEST(LookNames, MixedFromTheFightersThatGaveMost) {
    const struct {
        contributions counts;
        const char* pieces;  // the name from the name pieces
        const char* slices;  // the name with short names
    } cases[] = {
        {{}, "???", "???"},
        {{{"TALVIN", 4}}, "TALVIN", "TALVIN"},
        {{{"ORVEK", 3}, {"TALVIN", 2}}, "ORVIN", "ORVEVIN"},          // ORV + VIN drops a V
        {{{"VUSK", 2}, {"QEM", 2}}, "QEMVUSK", "QEMSK"},              // equal counts: byte order
        {{{"CORIN", 3}, {"NUVO", 2}, {"ILSAM", 1}}, "CORNUSAM", "CORUVAM"},
        {{{"WENDOV", 3}, {"TALVIN", 2}, {"VEXEL", 1}}, "WENDTALXEL", "WENLVEL"},  // 10 letters are allowed
        {{{"ORVEK", 3}, {"VUSK", 2}, {"LEDRA", 1}}, "ORVLEDRA", "ORVUSRA"},      // ORVUSKLEDRA has 11
        {{{"ORVEK", 3}, {"WENDOV", 2}, {"VEXEL", 1}}, "ORVWEXEL", "ORVNDEL"},
        {{{"TALVIN", 2}, {"ORVEK", 2}, {"CORIN", 2}}, "CORVIN", "CORVIN"},      // the one-letter O passed over
        {{{"OSSIN", 2}, {"VUSK", 1}}, "OSSINVUSK", "OSSISK"},                  // a name outside the table is one piece
        {{{"SUV", 2}, {"QEM", 1}}, "SUVQEM", "SUVQEM"},                         // 3 + 3 letters join plainly
        {{{"ORVEK", 2}, {"TALVIN", 1}}, "ORVIN", "ORVEVIN"},
        {{{"WENDOV", 3}, {"ILSAM", 2}, {"NUVO", 1}}, "WENDILVO", "WENLSVO"},
        {{{"VUSK", 1}, {"SUV", 1}, {"QEM", 1}, {"ORVEK", 1}}, "ORVQEMSUV", "ORVQEUV"},  // only three rows count
        {{{"OKET", 5}, {"OKET2", 5}}, "OKOKET2", "OKET2"},  // a prefix sorts first
    };
    for (const auto& c : cases) {
        std::string names;
        for (const auto& [n, k] : c.counts) names += n + ":" + std::to_string(k) + " ";
        SCOPED_TRACE(names);
        EXPECT_EQ(kestrel_looks::look_name(c.counts, false), c.pieces);
        EXPECT_EQ(kestrel_looks::look_name(c.counts, true), c.slices);
    }
}

TEST(LookNames, PiecesAndJoins) {
    EXPECT_EQ(kestrel_looks::name_pieces("WENDOV"), (std::vector<std::string>{"WE", "ND", "OV"}));
    EXPECT_EQ(kestrel_looks::name_pieces("FYOR"), std::vector<std::string>{"FYOR"});
    EXPECT_EQ(kestrel_looks::name_pieces("???"), std::vector<std::string>{"???"});
    const struct {
        const char* first;
        const char* second;
        const char* joined;
    } joins[] = {
        {"ORV", "VIN", "ORVIN"}, {"ORV", "VVIN", "ORVVIN"},  // one letter only
        {"ORV", "vin", "ORVvin"},                            // case counts
        {"", "VIN", "VIN"},      {"ORV", "", "ORV"},   {"V", "V", "V"},
    };
    for (const auto& j : joins) EXPECT_EQ(kestrel_looks::join_name_parts(j.first, j.second), j.joined);
}

TEST(LookNames, TheBoardTakesQkShortNamesOnce) {
    const contributions counts{{"ORVEK", 2}, {"TALVIN", 1}};
    for (bool on : {false, true}) {
        auto b = looks_fixture::make_board(looks_fixture::build(looks_fixture::compact()));
        {
            scoped_env env("QK_SHORT_NAMES", on ? "" : nullptr);
            EXPECT_EQ(b->look_name(counts), on ? "ORVEVIN" : "ORVIN");
        }
        EXPECT_EQ(b->look_name(counts), on ? "ORVEVIN" : "ORVIN") << "looked up at the first name, kept";
    }
}

} // namespace
