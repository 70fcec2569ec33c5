// How long ending the release check takes while its request hangs (the
// lobby holds the answer's head): the checker alone, which lets the thread go
// after its bounded wait, and the whole program from the quit to its exit
// (aim: within 1.6 s), beside the same program's quit with no check. Run
// under xvfb-run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/board/boot_program.h"
#include "core/romset/temp_folder.h"
#include "host/qk1_process.h"
#include "host/updates/checker.h"
#include "lobby/lobby_server.h"
#include "net/http/http.h"

namespace {
namespace bench_updates_quit {

namespace fs = std::filesystem;
using qklobby_test::LobbyServer;
using Clock = std::chrono::steady_clock;

LobbyServer& lobby() {
    static LobbyServer server;
    static const bool trusted = server.running() && qknet::http::set_ca_file(server.ca_file());
    if (!trusted) throw std::runtime_error("the test lobby: " + server.error());
    return server;
}

bool logged_hang() {
    return !qklobby_test::requests_to(lobby().log(), "/test/release/hang").empty();
}

void BM_CheckerEndsWhileItsRequestHangs(benchmark::State& state) {
    const std::string url = lobby().url(LobbyServer::Port::https) + "/test/release/hang";
    for (auto _ : state) {
        lobby().reset();
        auto checker = std::make_unique<update_check::checker>();
        checker->start(url, "QK1Varedi/v1.9.0 (update check)", "v1.9.0", "qk1-varedi");
        if (!qklobby_test::eventually(logged_hang, 20000)) throw std::runtime_error("the request never came");
        const Clock::time_point from = Clock::now();
        checker.reset();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - from).count());
        lobby().control("POST", "/test/release/free");
    }
}
BENCHMARK(BM_CheckerEndsWhileItsRequestHangs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

/// Argument 1: the check hangs; 0: the baseline, a test run that asks nothing.
void BM_ProgramQuitsWhileTheCheckHangs(benchmark::State& state) {
    const bool hanging = state.range(0) != 0;
    const romset_test::temp_folder work("qk_updates_quit");
    const fs::path roms = work.path() / "roms";
    boot_program::write_folder(roms);
    std::vector<std::string> more = {qk1_process::cpu_3d, "QK_QUIT_AFTER=1000000",
                                     "SSL_CERT_FILE=" + lobby().ca_file()};
    if (hanging) more.push_back("QK1_UPDATE_URL=" + lobby().url(LobbyServer::Port::https) + "/test/release/hang");
    const std::vector<std::string> env = qk1_process::env_with(more);
    for (auto _ : state) {
        lobby().reset();
        qk1_process::running run(work.path(), {roms.string()}, env);
        if (hanging && (!run.wait_for("updates: asking the test's address", 60000) ||
                        !qklobby_test::eventually(logged_hang, 20000)))
            throw std::runtime_error("the check never asked: " + run.output());
        // From the first pass on, the quit is handled in the pass it comes.
        if (!run.wait_for("render state (the start)", 60000)) throw std::runtime_error("no frame loop: " + run.output());
        const Clock::time_point from = Clock::now();
        run.close();
        const qk1_process::result r = run.finish(30000);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - from).count());
        if (r.exit_code != 0) throw std::runtime_error("the program failed: " + r.output);
        lobby().control("POST", "/test/release/free");
    }
}
BENCHMARK(BM_ProgramQuitsWhileTheCheckHangs)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace bench_updates_quit
} // namespace
