// The code-map tool run on the synthetic boot program: the map it writes
// holds the reset function, the interrupt handlers, the targets of the
// program's calls, and edges for exactly its jumps and calls through registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/program_run.h"
#include "core/rec/code_map.h"
#include "core/rec/map_writers.h"

namespace {

namespace fs = std::filesystem;

program_run::result run_tool(const std::vector<std::string>& args) { return program_run::run(QK_MAP_TOOL, args, true); }

std::string roms() { return program_run::boot_roms(); }

TEST(MapTool, FindsTheFunctionsHandlersAndIndirectTransfersOfARun) {
    const fs::path out = program_run::scratch() / "map.txt";
    const program_run::result r = run_tool({roms(), "--frames", "3", "--out", out.string(), "--runtime-entries",
                                   (program_run::scratch() / "absent.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("2 interrupt handlers: 6 functions written to " + out.string()), std::string::npos)
        << r.output;

    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().rfind(rec::code_map_header, 0), 0u) << "the map starts with its header";

    rec::code_map map;
    ASSERT_TRUE(rec::read_code_map(map, out));
    const boot_program::layout at = boot_program::build().where;
    // The reset function, the two handlers, the direct call's target and the
    // two targets reached only through registers.
    EXPECT_EQ(map.entries, (std::set<u32>{at.reset, at.init, at.setup, at.send, at.timer_handler, at.vblank_handler}));
    // Edges for the register transfers only: the direct JSR names its own target.
    const std::map<u32, std::set<u32>> edges{
        {at.call_site, {at.setup}}, {at.jsr_site, {at.send}}, {at.jmp_site, {at.loop}}};
    EXPECT_EQ(map.edges, edges);
    EXPECT_TRUE(map.seen.empty()) << "a written map carries functions and edges";
}

TEST(MapTool, AddsTheRuntimeEntries) {
    const fs::path out = program_run::scratch() / "with_entries.txt";
    const fs::path entries = program_run::scratch() / "runtime_entries.txt";
    const boot_program::layout at = boot_program::build().where;
    {
        std::ofstream f(entries);
        char line[32];
        std::snprintf(line, sizeof line, "entry %06x\n", at.loop);
        f << line;
    }
    const program_run::result r = run_tool({roms(), "--frames=1", "--out=" + out.string(), "--runtime-entries=" + entries.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    rec::code_map map;
    ASSERT_TRUE(rec::read_code_map(map, out));
    EXPECT_TRUE(map.entries.contains(at.loop)) << "the loop, entered only by a return, is a function now";
}

TEST(MapTool, RefusesWhatItDoesNotKnow) {
    struct case_ {
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    };
    const case_ cases[] = {
        {{roms(), "--listing", "x"}, 2, "qk_map_tool: unknown option --listing"},
        {{"--frames", "2"}, 2, "qk_map_tool: no ROM folder given"},
        {{roms(), "--frames", "lots"}, 2, "qk_map_tool: --frames needs a number"},
        {{roms(), "--out"}, 2, "qk_map_tool: --out needs a value"},
        {{roms(), "--frames", "0", "--out", (program_run::scratch() / "no" / "such" / "map.txt").string()}, 1,
         "qk_map_tool: couldn't write "},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.says);
        const program_run::result r = run_tool(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

} // namespace
