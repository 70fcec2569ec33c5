# Every fuzz target of the project, read by the tests' own build, which
# replays each one's seeds and corpus as a CTest test (replay.cmake), and by
# the clang build of the fuzzers (tests/fuzz/CMakeLists.txt), which
# tools/fuzz.py runs with libFuzzer to find new inputs.
#
#   qk_fuzzer(<program> TEST <ctest name> SOURCE <file under tests/> LIBS <core|net...> SECONDS <n>
#             [DEFINES <macros...>] [SEEDER] [SEED_SCRIPT <file under tests/> [args...]]
#             [OPTIONS <libFuzzer options...>] [ENVIRONMENT <VAR=value...>])
#
# LIBS: core is every area of src/core but the recompiler and the GPU 3D (the
# linker takes only what a target uses), net is src/net, netgame the netplay
# adapter's readers, online the room state's reader.
# SECONDS: how long a libFuzzer run fuzzes it when not told (tools/fuzz.py
# tells it). The OPTIONS that bound an input (-max_len, -timeout,
# -malloc_limit_mb, -rss_limit_mb) hold for the replay too.
# SEEDER: the target writes its own seeds when run as
# `<program> -qk_write_seeds=FOLDER` (tests/fuzz/seed_mode.h; for formats that
# follow the code, such as save states). SEED_SCRIPT: a Python script given
# its arguments and the folder. A folder corpus/<program> beside the source, when present, holds
# inputs found by longer runs (tools/fuzz.py --merge adds to it).

qk_fuzzer(state_fuzz TEST board.state_fuzz SOURCE core/board/fuzz/state_fuzz.cpp LIBS core SECONDS 30
          SEEDER
          # No single allocation may pass the largest input: counts are checked first.
          OPTIONS -max_len=1900000 -timeout=20 -malloc_limit_mb=3)

qk_fuzzer(video_fuzz TEST video.fuzz SOURCE core/video/fuzz/video_fuzz.cpp LIBS core SECONDS 25
          SEED_SCRIPT core/video/fuzz/seeds.py video_fuzz
          OPTIONS -max_len=4096 -timeout=10 -rss_limit_mb=4096 ENVIRONMENT QK_THREADS=3)
qk_fuzzer(tile_fuzz TEST video.tile_fuzz SOURCE core/video/fuzz/tile_fuzz.cpp LIBS core SECONDS 20
          SEED_SCRIPT core/video/fuzz/seeds.py tile_fuzz
          OPTIONS -max_len=4096 -timeout=10 -rss_limit_mb=4096 ENVIRONMENT QK_THREADS=3)
qk_fuzzer(sky_fuzz TEST video.sky_fuzz SOURCE core/video/fuzz/sky_fuzz.cpp LIBS core SECONDS 20
          SEED_SCRIPT core/video/fuzz/seeds.py sky_fuzz
          OPTIONS -max_len=4096 -timeout=10 -rss_limit_mb=4096 ENVIRONMENT QK_THREADS=3)

qk_fuzzer(zip_fuzz TEST romset.zip_fuzz SOURCE core/romset/fuzz/romset_fuzz.cpp LIBS core SECONDS 20
          SEED_SCRIPT core/romset/fuzz/seeds.py zip_fuzz OPTIONS -max_len=20000 -timeout=10)
# The import is slow per run: it builds every image.
qk_fuzzer(import_fuzz TEST romset.import_fuzz SOURCE core/romset/fuzz/romset_fuzz.cpp LIBS core SECONDS 20
          DEFINES QK_FUZZ_IMPORT SEED_SCRIPT core/romset/fuzz/seeds.py import_fuzz
          OPTIONS -max_len=20000 -timeout=20)

qk_fuzzer(queue_fuzz TEST sound.queue_fuzz SOURCE core/sound/fuzz/queue_fuzz.cpp LIBS core SECONDS 10
          OPTIONS -max_len=4096 -timeout=10 -rss_limit_mb=1024)

qk_fuzzer(json_fuzz TEST net.json_fuzz SOURCE net/fuzz/json_fuzz.cpp LIBS net SECONDS 15
          SEED_SCRIPT net/fuzz/wire_seeds.py json_fuzz
          OPTIONS -max_len=4096 -timeout=10 -dict=${QK_TESTS_DIR}/net/fuzz/json.dict)
qk_fuzzer(stun_fuzz TEST net.stun_fuzz SOURCE net/fuzz/stun_fuzz.cpp LIBS net SECONDS 15
          SEED_SCRIPT net/fuzz/wire_seeds.py stun_fuzz OPTIONS -max_len=2048 -timeout=10)
qk_fuzzer(room_link_fuzz TEST net.room_link_fuzz SOURCE net/fuzz/room_link_fuzz.cpp LIBS net SECONDS 20
          SEED_SCRIPT net/fuzz/wire_seeds.py room_link_fuzz OPTIONS -max_len=8192 -timeout=10)
qk_fuzzer(url_fuzz TEST net.url_fuzz SOURCE net/fuzz/url_fuzz.cpp LIBS net SECONDS 10
          SEED_SCRIPT net/fuzz/wire_seeds.py url_fuzz OPTIONS -max_len=4096 -timeout=10)
# What a reader of watch records allocates is bounded by the bytes it was given
# (a snapshot's lengths by what its packed bytes can inflate to).
qk_fuzzer(watch_fuzz TEST net.watch_fuzz SOURCE net/fuzz/watch_fuzz.cpp LIBS net SECONDS 15
          SEEDER OPTIONS -max_len=16384 -timeout=20 -malloc_limit_mb=64)
# A watcher's live stream: records split from chunks however cut, read and
# played; no record waits past its bound.
qk_fuzzer(watch_live_fuzz TEST net.watch_live_fuzz SOURCE net/fuzz/watch_live_fuzz.cpp LIBS net SECONDS 10
          OPTIONS -max_len=65536 -timeout=20 -malloc_limit_mb=64)
# No single allocation may pass the largest start blob a joiner takes (4 MiB).
qk_fuzzer(session_fuzz TEST net.session_fuzz SOURCE net/fuzz/session_fuzz.cpp LIBS net SECONDS 30
          SEEDER OPTIONS -max_len=4096 -timeout=20 -malloc_limit_mb=5)

# The room state the lobby sends a member, read on the room socket's thread.
qk_fuzzer(room2_state_fuzz TEST online.room2_state_fuzz SOURCE online/fuzz/room2_state_fuzz.cpp LIBS online net
          SECONDS 10 SEED_SCRIPT online/fuzz/seeds.py room2_state_fuzz
          OPTIONS -max_len=4096 -timeout=10 -dict=${QK_TESTS_DIR}/net/fuzz/json.dict)

# The netplay adapter's readers: wraps, blobs and tails. No single allocation
# may pass a few times the largest input: lengths are checked first.
qk_fuzzer(adapter_fuzz TEST netgame.fuzz SOURCE netgame/fuzz/adapter_fuzz.cpp LIBS netgame SECONDS 15
          SEEDER OPTIONS -max_len=4096 -timeout=20 -malloc_limit_mb=64)
