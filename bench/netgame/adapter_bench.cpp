// The netplay adapter's costs on the boot program as a match starts it: a
// save and a load of the adapter's state (the stack area, the board's state
// and the frame), one slice of the desync check's hashing (a quarter of the
// hashed part), and one rollback (a load, then eight undrawn frames run again
// with their sound) beside eight plain undrawn board frames, so that the
// adapter's own share shows. Each on the interpreter and as native code made
// with a map the code-map tool writes of the program.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/rec/runtime.h"
#include "core/rec/varediile_game.h"
#include "net/session.h"
#include "net/test_links.h"
#include "netgame/adapter.h"

namespace {
namespace bench_adapter {

namespace fs = std::filesystem;

std::vector<u8> match_image() {
    boot_program::extras more;
    more.default_options = true;
    more.flags_in_loop = true;
    more.input_sum = true;
    return boot_program::main_image(0x1000000, more);
}

/// The assets folder with the tool's map of the match program, made once
/// and removed at the process's exit.
struct map_folder {
    fs::path root = fs::temp_directory_path() /
                    ("qk_adapter_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    map_folder() {
        boot_program::write_folder(root / "roms", match_image());
        fs::create_directories(root / "assets");
        // The wait loop is reached only by RETIS and a register jump: the run time notes its entry.
        std::ofstream(root / "entries.txt") << "entry " << std::hex << boot_program::layout{}.loop << "\n";
        const std::string command = std::string("'") + QK_MAP_TOOL + "' '" + (root / "roms").string() +
                                    "' --frames 10 --out '" + (root / "assets" / "qk_map.txt").string() +
                                    "' --runtime-entries '" + (root / "entries.txt").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "adapter bench: the map tool failed\n");
    }
    ~map_folder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const std::string native_assets() {
    static const map_folder folder;
    return (folder.root / "assets").string();
}

/// An adapter begun on the match program, run a few frames; native when asked.
struct begun {
    kestrel board{boot_program::regions(match_image())};
    std::unique_ptr<qk1net::Adapter> adapter;
    qknet::SimWire wire{{}, {}, 1};
    std::unique_ptr<qknet::Session> session;
    std::vector<u8> sound;
    bool native;

    explicit begun(bool native) : native(native) {
        board.reset();
        board.draw_enabled = false;
        if (native) {
            board.run_hook = [](int cycles) { rec::run(cycles); };
            rec::follow_code_changes(board);
            rec::attach(board.cpu);
            rec::varediile_game(board, native_assets());
        }
        adapter = std::make_unique<qk1net::Adapter>(board, native);
        session = std::make_unique<qknet::Session>(wire.end_a(), *adapter, qknet::PeerInfo{},
                                                   qknet::Session::Tuning{}, true, std::vector<u8>{});
        adapter->frame_runner = [this](bool) { board.run_frame(); };
        adapter->sound_out = [this](std::vector<u8>& b) { sound.insert(sound.end(), b.begin(), b.end()); };
        std::vector<u8> host;
        {
            kestrel first(boot_program::regions(match_image()));
            first.reset();
            first.draw_enabled = false;
            for (int i = 0; i < 4; ++i) first.run_frame();
            host = qk1net::start_blob(first, "", 1234);
        }
        if (!adapter->begin(host)) std::fprintf(stderr, "adapter bench: the match didn't begin\n");
        run(30);
    }
    ~begun() {
        adapter.reset();
        if (native) rec::fall_back(board);
    }
    void run(int frames, bool replaying = false) {
        for (int i = 0; i < frames; ++i) {
            const std::uint16_t inputs[2] = {static_cast<std::uint16_t>(i / 5 & 0x3FF), 0x100};
            adapter->step(inputs, replaying, *session);
        }
        sound.clear();
    }
};

void adapter_save(benchmark::State& state) {
    begun b(state.range(0) != 0);
    std::vector<u8> out;
    for (auto _ : state) {
        b.adapter->save(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(b.native ? "native" : "interpreted");
}

void adapter_load(benchmark::State& state) {
    begun b(state.range(0) != 0);
    std::vector<u8> saved;
    b.adapter->save(saved);
    for (auto _ : state)
        if (!b.adapter->load(saved)) state.SkipWithError("not loaded");
    state.SetLabel(b.native ? "native" : "interpreted");
}

void desync_slice(benchmark::State& state) {
    begun b(false);
    std::vector<u8> saved;
    b.adapter->save(saved);
    const u64 from = b.adapter->unhashed_prefix();
    const u64 quarter = (saved.size() - from) / 4;
    for (auto _ : state) benchmark::DoNotOptimize(qknet::hash_bytes(saved.data() + from, quarter));
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * quarter));
}

void adapter_rollback(benchmark::State& state) {
    begun b(state.range(0) != 0);
    std::vector<u8> saved;
    b.adapter->save(saved);
    for (auto _ : state) {
        if (!b.adapter->load(saved)) state.SkipWithError("not loaded");
        b.run(8, true);
    }
    state.SetLabel(b.native ? "native" : "interpreted");
}

void board_frames(benchmark::State& state) {
    begun b(state.range(0) != 0);
    for (auto _ : state)
        for (int i = 0; i < 8; ++i) b.board.run_frame();
    state.SetLabel(b.native ? "native, 8 frames" : "interpreted, 8 frames");
}

BENCHMARK(adapter_save)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(adapter_load)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(desync_slice)->Unit(benchmark::kMicrosecond);
BENCHMARK(adapter_rollback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(board_frames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace bench_adapter
} // namespace
