#pragma once
// A synthetic boot program for the board, hand-encoded with the test encoder:
// what a game does first, small enough to count every effect exactly.
//
// From the reset address 0xFFFFF0 it branches to main, which
//   - sets the interrupt stack, the level-0 stack and, in `init` (a direct
//     JSR), the vector table (SBR) in RAM B; `setup`, called through a
//     register (CALL [R8]), loads the loop's two register targets,
//   - unmasks the timer (level 0) and vertical-blank (level 1) interrupts and
//     starts timer 0 with a period of 16 units (32,768 cycles),
//   - has the coprocessor add 1.5 and 2.25 and stores the answer read from its FIFO,
//   - copies a display list of three polygons from the ROM (`scene`) into list
//     0, writes their three colours into the palette and colour table and
//     turns the lists on, so that every drawn frame shows some 3D,
//   - leaves the interrupt stack for the level-0 stack with interrupts on (RETIS).
// The main loop waits for the vertical-blank count to change; then it calls
// `send` through a register (JSR [R6]), which writes the count to the sound
// latch, has the coprocessor add 1.0 to a running sum, counts its calls and,
// at the second vertical blank, writes the boot marker; the loop goes on
// through a register jump (JMP [R7]). The two interrupt handlers count in
// RAM B (the vertical-blank one also copies its count to RAM A), end their
// level with 0x20 to 0xE00000 and return with RETIS.
//
// Optionally, the vertical-blank handler also adds the three input bytes
// (system, player 1, player 2) into one byte of RAM B, so that a run's inputs
// show in its memory; it then lies after `setup` instead.
//
// Optionally, the scene ends with a strip of two translucent shadow quads
// under the quads' lower edge, reaching past them on both sides, so that it
// shades both the 3D and nothing.
//
// Optionally, blocks of bytes are copied from the ROM into the board's memory
// (video memory, the palette) before main runs, and the boot marker's word is
// another value: the scene word 0x5020F0 tells the video a stage shows. Blocks
// longer than the room under their copying (fonts) lie low in the ROM.
//
// Optionally, as the game does at its first boot, the program first looks
// at the option image in the I/O area's EEPROM copy and, when its magic is
// missing, writes a valid default one there (default_options_image).
//
// Optionally, the wait loop sets CY, OV and S with UPDPSW between its compare
// and its branch: the interpreter keeps flags a PSW write set as 8, 4 and 2
// where native code's BE makes them 1, so the flags' bytes often differ.
//
// Optionally (the stage variant), the scene is eight fighter parts and the
// camera's object (stage_scene_list), and one HUD tile shows on layer 1 (map
// 0, high priority): pattern 1, solid in pen 1, yellow, at hud_column and
// hud_row (filled before main).
//
// Optionally (the moving variant), the scene is instead one square model
// under a matrix, its model written into polygon RAM by the list itself
// (command 5), whose translation the vertical-blank handler steps every second
// blank; tile map 2 shows a sharp vertical edge (filled before main), and the
// handler moves the game's camera word X0 by 24 (three quarters of a pixel)
// each blank, with X1 = X0 + 48, and writes the x scroll register as the
// camera words give it (and the y register likewise), as a game does.
//
// Optionally (the looks variant), the scene is two rows of fighter parts that
// the vertical-blank handler rebuilds every blank from the players' current
// records in RAM A, as the game reads them: the record's part words (+18 on,
// each a model record), each model record's model address (+8), into the
// draw-object commands' model words. A model that steps its colour address n
// times draws in colour 3 + n (palette entry 0x1010 + n, which a block sets;
// the colour table gives every component its own value at full brightness).
// Its block data lies low in the ROM, clear of the code the looks patch.
//
// Optionally (the match variant), the vertical-blank handler plays one match
// as the game's RAM shows it, at fixed counts of blanks from power-on: both
// players join with a fighter chosen (their status bytes in RAM A take 0x18),
// player 1's round byte in RAM B rises by one every match_round_every blanks
// up to 5 while player 2's stays 0 (so player 1 wins with any rounds to win
// from 1 to 5), then the game clears the round bytes and player 2 leaves the
// game, as a loser's continue ends.
//
// Used by the board's frame tests, the program's process tests, the code-map
// tool's test and the frame benchmark.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/board/kestrel.h"
#include "core/common/types.h"
#include "core/romset/regions.h"
#include "core/v60/v60_asm.h"
#include "core/v60/v60_cpu.h"

namespace boot_program {

// Where the program keeps what it counts.
inline constexpr u32 vblank_count = 0x500100;   ///< vertical blanks handled
inline constexpr u32 timer_count = 0x500104;    ///< timer interrupts handled
inline constexpr u32 first_sum = 0x500108;      ///< the coprocessor's 1.5 + 2.25, as float bits
inline constexpr u32 running_sum = 0x50010C;    ///< the coprocessor's sum of 1.0 per vertical blank
inline constexpr u32 send_calls = 0x500110;     ///< calls of `send`
inline constexpr u32 boot_marker = 0x5017F0;    ///< the game's boot marker, written at the second blank
inline constexpr u32 ram_a_copy = 0x400000;     ///< the vertical-blank count, in RAM A
inline constexpr u32 boot_marker_value = 0x00000001;
inline constexpr u32 input_total = 0x501138;   ///< the input bytes' running sum (the input-sum variant)
inline constexpr u32 input_ports = 0xC00010;    ///< system, player 1, player 2: a byte every 2 addresses

inline constexpr u32 vector_table = 0x530000;   ///< SBR; vector 64 + level
inline constexpr u32 interrupt_stack = 0x53F000;
inline constexpr u32 level0_stack = 0x53E000;
inline constexpr u16 timer_period = 16;         ///< units of 2,048 cycles
inline constexpr u32 psw_running = 0x00040000;  ///< interrupts on, level 0, level-0 stack
inline constexpr u32 display_list = 0x600000;   ///< list 0, which list control 0 selects

/// The display list the program copies into list 0: the full viewport, three
/// object-table colours, a red and a green quad and a blue triangle (strips),
/// then, with the shadow strip, its two shadow quads; the end. Little-endian
/// words, as the V60 stores them.
inline std::vector<u8> scene_list(bool shadow_strip = false) {
    std::vector<u8> b;
    const auto word = [&b](u32 w) { b.push_back(trunc8(w)); b.push_back(trunc8(w >> 8)); };
    const auto dword = [&](u32 v) { word(v); word(v >> 16); };
    const auto real = [&](f32 v) { dword(std::bit_cast<u32>(v)); };
    dword(3); dword(0);                                   // viewport: centre (248, 192), all 496 x 384
    for (const u32 v : {248u, 230u, 0u, 39u, 495u, 422u}) dword(v);
    dword(4); dword(0x40000); dword(2); dword(1); dword(2); dword(3);  // colours 1, 2, 3
    const auto corner = [&](f32 x, f32 y) { real(x); real(y); real(1.0f); };
    const auto entry = [&](u32 flags_type, f32 x3, f32 y3, f32 x4, f32 y4) {
        word(flags_type); word(0); word(0); word(0x7F00); word(0); word(0);
        corner(x3, y3); real(1.0f); corner(x4, y4);
    };
    dword(2); dword(0x40000); dword(0); corner(-200, 120); dword(0); corner(-200, -120);
    entry(0x0201, -40, 120, -40, -120);                     // red quad; its far edge goes on
    entry(0x1101, 200, 120, 200, -120);                     // green quad, the next colour
    word(0); word(0);
    dword(2); dword(0x40002); dword(0); corner(-60, -40); dword(0); corner(60, -40);
    word(0x0102); word(0); word(0); word(0x7F00); word(0); word(0); corner(0, 150);  // blue triangle
    word(0); word(0);
    if (shadow_strip) {
        // Shadow, two-sided, the far edge goes on: over the quads' lower edge and past their sides.
        dword(2); dword(0x40000); dword(0); corner(-260, -100); dword(0); corner(-260, -170);
        entry(0x6201, 0, -100, 0, -170);
        entry(0x6201, 260, -100, 260, -170);
        word(0); word(0);
    }
    dword(0xFFFF);
    if (b.size() % 4 != 0) throw std::logic_error("boot program: the scene is copied in dwords");
    return b;
}

/// The moving variant's list: the full viewport, one unit a pixel at depth
/// 200, the square's colour (full brightness) and model (command 5, polygon
/// RAM word 0x100, 40 units wide), its matrix and the object; the end.
struct moving_scene {
    std::vector<u8> bytes;
    u32 translation_x = 0;  ///< byte offset of the matrix's translation x in the list
};

inline moving_scene moving_scene_list() {
    moving_scene m;
    std::vector<u8>& b = m.bytes;
    const auto word = [&b](u32 w) { b.push_back(trunc8(w)); b.push_back(trunc8(w >> 8)); };
    const auto dword = [&](u32 v) { word(v); word(v >> 16); };
    const auto real = [&](f32 v) { dword(std::bit_cast<u32>(v)); };
    dword(3); dword(0);
    for (const u32 v : {248u, 230u, 0u, 39u, 495u, 422u}) dword(v);
    dword(9); real(50.0f); real(50.0f);                       // projection: 4 x 50 = 200
    dword(4); dword(0x40003); dword(0); dword(0x0C01);        // colour 1 at full brightness, no blinking
    const f32 h = 20.0f;
    const std::vector<f32> model{-h, h, 0, -h, -h, 0};
    dword(5); dword(0x800100); dword(17);
    for (const f32 v : model) real(v);
    dword(0x0601); real(0); real(0); real(-1); real(h); real(h); real(0); real(h); real(-h); real(0);  // the face
    dword(0);                                                 // the model's end
    dword(11);
    for (const f32 v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) real(v);
    m.translation_x = static_cast<u32>(b.size());
    real(-128.0f); real(0.0f); real(200.0f);
    dword(1); dword(0x40003); dword(0x800100); dword(0);
    dword(0xFFFF);
    if (b.size() % 4 != 0) throw std::logic_error("boot program: the scene is copied in dwords");
    return m;
}

/// The stage variant's list: the full viewport, one unit a pixel at depth 200,
/// colour 1 at full brightness, a 40-unit square written at polygon RAM word
/// 0x80100 (a fighter's part), eight parts at world x = -175, -125 .. 175
/// (y and z 0), then the camera's object (record 0x300, a model that draws
/// nothing) under the matrix of an eye at (0, 0, -200) looking along +z.
inline std::vector<u8> stage_scene_list() {
    std::vector<u8> b;
    const auto word = [&b](u32 w) { b.push_back(trunc8(w)); b.push_back(trunc8(w >> 8)); };
    const auto dword = [&](u32 v) { word(v); word(v >> 16); };
    const auto real = [&](f32 v) { dword(std::bit_cast<u32>(v)); };
    const auto matrix = [&](f32 x, f32 y, f32 z) {
        dword(11);
        for (const f32 v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, x, y, z}) real(v);
    };
    dword(3); dword(0);
    for (const u32 v : {248u, 230u, 0u, 39u, 495u, 422u}) dword(v);
    dword(9); real(50.0f); real(50.0f);
    dword(4); dword(0x40003); dword(0); dword(0x0C01);
    const f32 h = 20.0f;
    dword(5); dword(0x880100); dword(17);
    for (const f32 v : {-h, h, 0.0f, -h, -h, 0.0f}) real(v);
    dword(0x0601); real(0); real(0); real(-1); real(h); real(h); real(0); real(h); real(-h); real(0);
    dword(0);
    for (int i = 0; i < 8; ++i) {
        matrix(-175.0f + 50.0f * static_cast<f32>(i), 0.0f, 200.0f);
        dword(1); dword(0x40003); dword(0x880100); dword(0);
    }
    matrix(0.0f, 0.0f, 200.0f);
    dword(1); dword(0x40003); dword(0x800300); dword(0);
    dword(0xFFFF);
    if (b.size() % 4 != 0) throw std::logic_error("boot program: the scene is copied in dwords");
    return b;
}

/// The looks variant's list: the full viewport, one unit a pixel at depth
/// 200, colours 3 to 18 at full brightness, then for each player a row of
/// looks_parts parts (player 1's above), each under a matrix that scales the
/// model by looks_part_scale, its draw-object command's model word 0 until
/// the handler fills it; the end.
inline constexpr u32 looks_parts = 8;
inline constexpr f32 looks_part_scale = 8.0f;
inline constexpr u32 looks_part_bytes = 4 * 13 + 4 * 4;  ///< a matrix and a draw-object command
inline constexpr u32 player_record = 0x4006B0;            ///< player 1's current record; player 2's 0x1800 on
inline constexpr u32 looks_colour_steps = 15;             ///< colours a model may step to past colour 3

struct looks_scene {
    std::vector<u8> bytes;
    u32 first_model = 0;  ///< byte offset of the first part's model word; the others looks_part_bytes apart
};

inline looks_scene looks_scene_list() {
    looks_scene l;
    std::vector<u8>& b = l.bytes;
    const auto word = [&b](u32 w) { b.push_back(trunc8(w)); b.push_back(trunc8(w >> 8)); };
    const auto dword = [&](u32 v) { word(v); word(v >> 16); };
    const auto real = [&](f32 v) { dword(std::bit_cast<u32>(v)); };
    dword(3); dword(0);
    for (const u32 v : {248u, 230u, 0u, 39u, 495u, 422u}) dword(v);
    dword(9); real(50.0f); real(50.0f);
    // Colour 3 and the fifteen after it, at full brightness: palette entry 1,
    // then 0x1011 on, one for each colour a model may step to.
    dword(4); dword(0x40003); dword(looks_colour_steps);
    dword(0x0C01);
    for (u32 n = 1; n <= looks_colour_steps; ++n) dword(0x0C10 + n);
    const f32 k = looks_part_scale;
    for (u32 p = 0; p < 2; ++p)
        for (u32 i = 0; i < looks_parts; ++i) {
            dword(11);
            for (const f32 v : {k, 0.0f, 0.0f, 0.0f, k, 0.0f, 0.0f, 0.0f, k}) real(v);
            real(-200.0f + 50.0f * static_cast<f32>(i)); real(p == 0 ? 40.0f : -80.0f); real(200.0f);
            dword(1); dword(0x40003);
            if (p == 0 && i == 0) l.first_model = static_cast<u32>(b.size());
            dword(0); dword(0);
        }
    dword(0xFFFF);
    if (b.size() % 4 != 0) throw std::logic_error("boot program: the scene is copied in dwords");
    return l;
}

/// The stage variant's HUD tile: its map 0 entry, its colour (0x00RRGGBB), and
/// its place in screen pixels (8 x 8 from hud_column * 8, hud_row * 8).
inline constexpr int hud_column = 2;
inline constexpr int hud_row = 2;
inline constexpr u32 hud_entry = 0x700000 + 2 * (64 * hud_row + hud_column);
inline constexpr u32 hud_colour = 0xFFFF00;

/// Bytes copied into the board's memory at start: a multiple of 4 long.
struct block {
    u32 address = 0;  ///< where they go
    std::vector<u8> bytes;
};

/// What a variant of the program does besides.
struct extras {
    std::vector<block> blocks;
    u32 marker = boot_marker_value;  ///< the word written at the second blank
    bool input_sum = false;          ///< the vertical-blank handler adds the input bytes into input_total
    bool shadow_strip = false;       ///< the scene ends with a strip of shadow quads
    bool default_options = false;    ///< a missing option image is written first
    bool flags_in_loop = false;      ///< UPDPSW sets CY, OV and S in the wait loop
    bool moving = false;             ///< the moving square, tile map 2's edge and the camera words
    bool stage = false;              ///< the stage list (eight fighter parts, the camera's object) and a HUD tile
    bool looks = false;              ///< the players' parts from their records, rebuilt every blank
    bool match = false;              ///< one match played to player 1's win, at fixed blanks
};

// The match variant's moments, in vertical blanks from power-on.
inline constexpr u32 match_joined = 360;      ///< both players in the game: time for a third to come in
inline constexpr u32 match_round_every = 60;  ///< player 1's round byte rises this often, up to 5
inline constexpr u32 match_over = match_joined + 6 * match_round_every;  ///< round bytes cleared, player 2 out
inline constexpr u32 match_status[2] = {0x407483, 0x407503};  ///< the players' status bytes (RAM A)
inline constexpr u32 match_rounds = 0x501281;                 ///< the players' round bytes (RAM B)

// The default option image's values, which a match's options replace.
inline constexpr u16 default_coins = 0x0101;
inline constexpr int default_rounds = 3;      ///< against the CPU and between players
inline constexpr int default_difficulty = 1;
inline constexpr int default_demo_sound = 1;
inline constexpr int default_continues = 1;
inline constexpr int default_language = 0;
/// Where the program writes the image: the EEPROM copy, a byte every 2 addresses.
inline constexpr u32 options_copy = 0xC00200;

/// The 128 bytes of a valid option image with the defaults above, high byte of
/// each word first: the magic, the coin setting, the options and the CRC-16
/// (0x1021, from 0) of words 8 to 63 in word 4, its bytes exchanged.
inline std::vector<u8> default_options_image() {
    std::array<u16, 64> w{};
    w[0] = 0x4F52;
    w[1] = 0x4241;
    w[8] = default_coins & 0xFF00;
    w[10] = static_cast<u16>(default_coins << 8);
    w[24] = static_cast<u16>(default_rounds << 8 | default_rounds);
    w[16] = static_cast<u16>(default_difficulty << 8);
    w[29] = static_cast<u16>(default_demo_sound << 8);
    w[27] = static_cast<u16>(default_continues);
    w[13] = static_cast<u16>(default_language);
    u16 crc = 0;
    for (std::size_t i = 8; i < w.size(); ++i)
        for (const u8 byte : {static_cast<u8>(w[i] >> 8), static_cast<u8>(w[i])}) {
            crc ^= static_cast<u16>(byte << 8);
            for (int b = 0; b < 8; ++b) crc = static_cast<u16>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
        }
    w[4] = static_cast<u16>((crc & 0xFF) << 8 | crc >> 8);
    std::vector<u8> bytes;
    for (const u16 word : w) {
        bytes.push_back(static_cast<u8>(word >> 8));
        bytes.push_back(static_cast<u8>(word));
    }
    return bytes;
}

/// The RAM B camera words the moving variant steps (X0 and X1) and the tile RAM scroll registers.
inline constexpr u32 camera_x0 = 0x508004;
inline constexpr u32 camera_x1 = 0x508008;
inline constexpr u32 x_scroll = 0x70A004;
inline constexpr u32 y_scroll = 0x70A00C;

/// The scene list the program copies into list 0.
inline std::vector<u8> scene_of(const extras& more) {
    if (more.stage) return stage_scene_list();
    if (more.looks) return looks_scene_list().bytes;
    return more.moving ? moving_scene_list().bytes : scene_list(more.shadow_strip);
}

/// Where the pieces of the program lie, and the two register transfers.
struct layout {
    u32 reset = 0xFFFFF0;
    u32 main = 0xFFF000;
    u32 loop = 0xFFF100;
    u32 send = 0xFFF140;
    u32 timer_handler = 0xFFF200;
    u32 vblank_handler = 0xFFF240;
    u32 init = 0xFFF280;
    u32 setup = 0xFFF2C0;
    u32 end = 0xFFF300;   ///< nothing of the program lies from here to the scene
    u32 input_sum_handler = 0xFFF300;  ///< the input-sum variant's vertical-blank handler
    u32 moving_handler = 0xFFF400;     ///< the moving variant's vertical-blank handler
    u32 looks_handler = 0xFFF500;      ///< the looks variant's vertical-blank handler
    u32 match_handler = 0xFFF600;      ///< the match variant's vertical-blank handler
    u32 low_block_data = 0x080000;     ///< the looks variant's block data (clear of the patched code), and longer blocks'
    u32 scene = 0xFFE000; ///< the display list main copies (data)
    u32 blocks = 0xFFD000; ///< the extras' copying, which then goes on to main
    u32 block_data = 0xFFC000; ///< the extras' bytes, one block after another
    u32 options = 0xFFB000;    ///< the option image's check and copy, which then goes on
    u32 options_data = 0xFFB200; ///< the default option image
    u32 init_site = 0;    ///< JSR init in main: a target the code names itself
    u32 call_site = 0;    ///< CALL [R8] in main, to `setup`
    u32 jsr_site = 0;     ///< JSR [R6] in the loop, to `send`
    u32 jmp_site = 0;     ///< JMP [R7] in the loop, back to its start
};

/// The program's pieces, each with its origin, and where everything lies.
struct code {
    layout where;
    std::vector<v60asm::program> pieces;
};

inline code build(const extras& more = {}) {
    using namespace v60asm;
    code c;
    layout& at = c.where;
    const auto fits = [](const program& p, u32 limit) {
        if (p.here() > limit) throw std::logic_error("boot program: a piece overlaps the next");
    };

    // The extras' blocks: their bytes in the ROM, the copying before main.
    const u32 options_end = at.block_data;  // the option image ends where the block data usually starts
    std::size_t block_bytes = 0;
    for (const block& b : more.blocks) block_bytes += b.bytes.size();
    if (more.looks || block_bytes > at.blocks - at.block_data) at.block_data = at.low_block_data;
    program data(at.block_data);
    program copies(at.blocks);
    if (more.moving) {
        // Tile map 2: pattern 1 in columns 0-31, pattern 2 in 32-63; the two
        // patterns solid in pens 1 and 2, bright and dark: one sharp edge.
        copies.f2(op::mov_w, imm32(0x780000 + 32), reg(2)).f2(op::mov_w, imm32(8), reg(3));
        const u32 one = copies.here();
        copies.f2(op::mov_w, imm32(0x11111111), inc(2)).f3(op::dec_w, reg(3)).b8(op::bne8, one);
        copies.f2(op::mov_w, imm32(8), reg(3));
        const u32 two = copies.here();
        copies.f2(op::mov_w, imm32(0x22222222), inc(2)).f3(op::dec_w, reg(3)).b8(op::bne8, two);
        copies.f2(op::mov_h, imm16(0x7FFF), direct(0x900002)).f2(op::mov_h, imm16(0x2842), direct(0x900004));
        copies.f2(op::mov_w, imm32(0x704000), reg(2)).f2(op::mov_w, imm32(4096), reg(3)).f2(op::mov_w, imm32(0), reg(4));
        const u32 fill = copies.here();
        copies.f2(op::mov_w, reg(4), reg(1))
            .f2(op::and_w, imm32(32), reg(1))
            .f2(op::shl_w, imm8(static_cast<u32>(-5) & 0xFF), reg(1))
            .f2(op::add_w, imm32(1), reg(1))
            .f2(op::mov_h, reg(1), inc(2))
            .f3(op::inc_w, reg(4))
            .f3(op::dec_w, reg(3))
            .b8(op::bne8, fill);
    }
    if (more.stage) {
        // The HUD tile: pattern 1 solid in pen 1 (yellow, full brightness), its entry in layer 1 (bit 15).
        copies.f2(op::mov_w, imm32(0x780000 + 32), reg(2)).f2(op::mov_w, imm32(8), reg(3));
        const u32 solid = copies.here();
        copies.f2(op::mov_w, imm32(0x11111111), inc(2)).f3(op::dec_w, reg(3)).b8(op::bne8, solid);
        copies.f2(op::mov_h, imm16(0x83FF), direct(0x900002)).f2(op::mov_h, imm16(0x8001), direct(hud_entry));
    }
    if (more.looks) {
        // The colour table at full brightness (level 63): component c gives c, in each bank.
        copies.f2(op::mov_w, imm32(0x910000 + 2 * 63), reg(1))
            .f2(op::mov_w, imm32(0x914000 + 2 * 63), reg(2))
            .f2(op::mov_w, imm32(0x918000 + 2 * 63), reg(5))
            .f2(op::mov_w, imm32(0), reg(4))
            .f2(op::mov_w, imm32(32), reg(3));
        const u32 level = copies.here();
        copies.f2(op::mov_h, reg(4), ind(1))
            .f2(op::mov_h, reg(4), ind(2))
            .f2(op::mov_h, reg(4), ind(5))
            .f2(op::add_w, imm32(512), reg(1))
            .f2(op::add_w, imm32(512), reg(2))
            .f2(op::add_w, imm32(512), reg(5))
            .f2(op::add_w, imm32(8), reg(4))
            .f3(op::dec_w, reg(3))
            .b8(op::bne8, level);
    }
    for (const block& b : more.blocks) {
        if (b.bytes.size() % 4 != 0 || b.bytes.empty()) throw std::logic_error("boot program: a block is copied in dwords");
        copies.f2(op::mov_w, imm32(data.here()), reg(1))
            .f2(op::mov_w, imm32(b.address), reg(2))
            .f2(op::mov_w, imm32(static_cast<u32>(b.bytes.size() / 4)), reg(3));
        const u32 loop_at = copies.here();
        copies.f2(op::mov_w, inc(1), inc(2)).f3(op::dec_w, reg(3)).b8(op::bne8, loop_at);
        for (const u8 byte : b.bytes) data.byte(byte);
    }
    copies.b16(op::br16, at.main);
    fits(data, at.blocks);
    fits(copies, at.scene);

    // The option image's check and copy: the magic's four bytes, then, when
    // one differs, the default image a byte every 2 addresses.
    const u32 after_options = more.blocks.empty() && !more.moving && !more.stage && !more.looks ? at.main : at.blocks;
    program options(at.options);
    program options_data(at.options_data);
    if (more.default_options) {
        const u32 write_at = at.options + 0x40;
        const u8 magic[4] = {0x4F, 0x52, 0x42, 0x41};
        for (u32 i = 0; i < 4; ++i)
            options.f2(op::cmp_b, imm8(magic[i]), direct(options_copy + 2 * i)).b8(op::bne8, write_at);
        options.b16(op::br16, after_options);
        if (options.here() > write_at) throw std::logic_error("boot program: the option check overlaps its copy");
        while (options.here() < write_at) options.op(op::nop);
        options.f2(op::mov_w, imm32(at.options_data), reg(1))
            .f2(op::mov_w, imm32(options_copy), reg(2))
            .f2(op::mov_w, imm32(128), reg(3));
        const u32 copy_at = options.here();
        options.f2(op::mov_b, inc(1), ind(2)).f2(op::add_w, imm32(2), reg(2)).f3(op::dec_w, reg(3)).b8(op::bne8, copy_at);
        options.b16(op::br16, after_options);
        for (const u8 byte : default_options_image()) options_data.byte(byte);
    }
    fits(options, at.options_data);
    fits(options_data, options_end);

    program reset(at.reset);
    reset.b16(op::br16, more.default_options ? at.options : after_options);
    fits(reset, 0x1000000);

    program m(at.main);
    m.f2(op::mov_w, imm32(interrupt_stack), reg(v60_sp))                 // still on the interrupt stack
        .f2(op::ldpr, imm32(level0_stack), imm32(v60_l0sp - v60_privileged_base));
    at.init_site = m.here();
    m.f3(op::jsr, direct(at.init)).f2(op::mov_w, imm32(at.setup), reg(8));
    at.call_site = m.here();
    m.f2(op::call, ind(8), ind(v60_sp))
        .f2(op::mov_b, imm8(0xFC), direct(0xE00002))                     // unmask levels 0 and 1
        .f2(op::mov_h, imm16(timer_period), direct(0xE00008))
        .f2(op::mov_w, imm32(0), direct(0xD80000))                       // coprocessor call 0: a + b
        .f2(op::mov_w, imm32(std::bit_cast<u32>(1.5f)), direct(0xD80000))
        .f2(op::mov_w, imm32(std::bit_cast<u32>(2.25f)), direct(0xD80000))
        .f2(op::mov_w, direct(0xD80000), direct(first_sum))              // low half takes the word
        .f2(op::mov_w, imm32(at.scene), reg(1))                          // the scene into list 0
        .f2(op::mov_w, imm32(display_list), reg(2))
        .f2(op::mov_w, imm32(static_cast<u32>(scene_of(more).size() / 4)), reg(3));
    const u32 copy = m.here();
    m.f2(op::mov_w, inc(1), inc(2)).f3(op::dec_w, reg(3)).b8(op::bne8, copy)
        .f2(op::mov_h, imm16(0x001F), direct(0x902002))                  // colours 1, 2, 3: red, green, blue
        .f2(op::mov_h, imm16(0x03E0), direct(0x902004))
        .f2(op::mov_h, imm16(0x7C00), direct(0x902006))
        .f2(op::mov_h, imm16(0x00F8), direct(0x913E7E))                  // 31 at level 63 in each bank
        .f2(op::mov_h, imm16(0x00F8), direct(0x917E7E))
        .f2(op::mov_h, imm16(0x00F8), direct(0x91BE7E))
        .f2(op::mov_h, imm16(0x001F), direct(0x680002))                  // lists on
        .f2(op::mov_w, imm32(0), reg(5))                                 // the last count seen
        .f3(op::push, imm32(psw_running))
        .f3(op::push, imm32(at.loop))
        .f3(op::retis, quick(0));
    fits(m, at.loop);

    program loop(at.loop);
    loop.f1(op::cmp_w, direct(vblank_count), 5);
    // With a NOP the loop is four instructions long: the timer's handler of
    // three moves where in it a frame ends, now and then right after the BE.
    if (more.flags_in_loop) loop.f2(op::updpsw_h, imm32(0xE), imm32(0xE)).op(op::nop);
    loop.b8(op::be8, at.loop).f1(op::mov_w, direct(vblank_count), 5);
    at.jsr_site = loop.here();
    loop.f3(op::jsr, ind(6));
    at.jmp_site = loop.here();
    loop.f3(op::jmp, ind(7));
    fits(loop, at.send);

    program send(at.send);
    program marker(0);
    marker.f2(op::mov_w, imm32(more.marker), direct(boot_marker));
    send.f1(op::mov_b, 5, direct(0xC40000))                              // a sound-latch byte
        .f2(op::mov_w, imm32(0), direct(0xD80000))
        .f2(op::mov_w, direct(running_sum), direct(0xD80000))
        .f2(op::mov_w, imm32(std::bit_cast<u32>(1.0f)), direct(0xD80000))
        .f2(op::mov_w, direct(0xD80000), direct(running_sum))
        .f3(op::inc_w, direct(send_calls))
        .f1(op::cmp_w, imm32(2), 5);
    send.b8(op::bne8, send.here() + 2 + static_cast<u32>(marker.bytes.size()));
    send.f2(op::mov_w, imm32(more.marker), direct(boot_marker)).op(op::rsr);
    fits(send, at.timer_handler);

    program timer(at.timer_handler);
    timer.f3(op::inc_w, direct(timer_count)).f2(op::mov_b, imm8(0x20), direct(0xE00000)).f3(op::retis, quick(0));
    fits(timer, at.vblank_handler);

    program vblank(at.vblank_handler);
    vblank.f3(op::inc_w, direct(vblank_count))
        .f2(op::mov_w, direct(vblank_count), direct(ram_a_copy))
        .f2(op::mov_b, imm8(0x20), direct(0xE00000))
        .f3(op::retis, quick(0));
    fits(vblank, at.init);

    // The input-sum variant's handler, which the vector names instead.
    program summing(at.input_sum_handler);
    summing.f3(op::inc_w, direct(vblank_count)).f2(op::mov_w, direct(vblank_count), direct(ram_a_copy));
    for (u32 port = 0; port < 3; ++port) summing.f2(op::add_b, direct(input_ports + 2 * port), direct(input_total));
    summing.f2(op::mov_b, imm8(0x20), direct(0xE00000)).f3(op::retis, quick(0));
    fits(summing, at.input_sum_handler + 0x80);
    // The moving variant's handler: the camera words and scroll registers, then the square's step.
    program moving(at.moving_handler);
    moving.f3(op::inc_w, direct(vblank_count)).f2(op::mov_w, direct(vblank_count), direct(ram_a_copy))
        .f2(op::add_h, imm16(24), direct(camera_x0))
        .f2(op::movz_hw, direct(camera_x0), reg(1))
        .f2(op::mov_w, reg(1), reg(2))
        .f2(op::add_w, imm32(48), reg(2))
        .f2(op::mov_h, reg(2), direct(camera_x1))
        .f2(op::shl_w, imm8(static_cast<u32>(-5) & 0xFF), reg(1))
        .f2(op::and_w, imm32(0x3FF), reg(1))
        .f2(op::mov_h, reg(1), direct(x_scroll))
        .f2(op::mov_h, imm16(33), direct(y_scroll))                 // Y0 = Y1 = 0: (0 >> 1) + 33
        .f2(op::mov_w, direct(vblank_count), reg(3))
        .f2(op::and_w, imm32(0xFE), reg(3))
        .f2(op::sub_w, imm32(128), reg(3))
        .sub2(op::group_5f, sub::cvt_ws, reg(3), direct(display_list + moving_scene_list().translation_x))
        .f2(op::mov_b, imm8(0x20), direct(0xE00000))
        .f3(op::retis, quick(0));
    fits(moving, at.moving_handler + 0x100);
    // The looks variant's handler: each player's part words into the draw commands' model words.
    program looks(at.looks_handler);
    looks.f3(op::inc_w, direct(vblank_count)).f2(op::mov_w, direct(vblank_count), direct(ram_a_copy));
    for (u32 p = 0; p < 2; ++p) {
        looks.f2(op::mov_w, direct(player_record + 0x1800 * p), reg(1))
            .f2(op::mov_w, imm32(display_list + looks_scene_list().first_model + looks_part_bytes * looks_parts * p), reg(2))
            .f2(op::mov_w, imm32(looks_parts), reg(3));
        const u32 part = looks.here();
        looks.f2(op::mov_w, disp8(1, 18), reg(4))
            .f2(op::mov_w, disp8(4, 8), reg(4))
            .f2(op::mov_w, reg(4), ind(2))
            .f2(op::add_w, imm32(4), reg(1))
            .f2(op::add_w, imm32(looks_part_bytes), reg(2))
            .f3(op::dec_w, reg(3))
            .b8(op::bne8, part);
    }
    looks.f2(op::mov_b, imm8(0x20), direct(0xE00000)).f3(op::retis, quick(0));
    fits(looks, at.looks_handler + 0x100);
    // The match variant's handler: each moment's byte written on its blank.
    program playing(at.match_handler);
    playing.f3(op::inc_w, direct(vblank_count)).f2(op::mov_w, direct(vblank_count), direct(ram_a_copy));
    struct moment {
        u32 blank;
        u8 value;
        u32 address;
    };
    std::vector<moment> moments{{match_joined, 0x18, match_status[0]}, {match_joined, 0x18, match_status[1]}};
    for (u8 r = 1; r <= 5; ++r) moments.push_back({match_joined + r * match_round_every, r, match_rounds});
    moments.insert(moments.end(), {{match_over, 0, match_rounds}, {match_over, 0, match_status[1]}});
    for (const moment& w : moments) {
        program write(0);
        write.f2(op::mov_b, imm8(w.value), direct(w.address));
        playing.f2(op::cmp_w, imm32(w.blank), direct(vblank_count));
        const u32 after = playing.here() + 2 + static_cast<u32>(write.bytes.size());
        playing.b8(op::bne8, after).f2(op::mov_b, imm8(w.value), direct(w.address));
    }
    playing.f2(op::mov_b, imm8(0x20), direct(0xE00000)).f3(op::retis, quick(0));
    fits(playing, at.match_handler + 0x100);
    const u32 vblank_entry = more.match       ? at.match_handler
                             : more.looks     ? at.looks_handler
                             : more.moving    ? at.moving_handler
                             : more.input_sum ? at.input_sum_handler
                                              : at.vblank_handler;

    program init(at.init);
    init.f2(op::ldpr, imm32(vector_table), imm32(v60_sbr - v60_privileged_base))
        .f2(op::mov_w, imm32(at.timer_handler), direct(vector_table + 4 * (64 + kestrel::irq_timer)))
        .f2(op::mov_w, imm32(vblank_entry), direct(vector_table + 4 * (64 + kestrel::irq_vblank)))
        .op(op::rsr);
    fits(init, at.setup);

    program setup(at.setup);
    setup.f2(op::mov_w, imm32(at.send), reg(6)).f2(op::mov_w, imm32(at.loop), reg(7)).f3(op::ret, quick(0));
    fits(setup, at.end);

    program scene(at.scene);
    for (const u8 byte : scene_of(more)) scene.byte(byte);
    fits(scene, at.main);

    c.pieces = {reset, m, loop, send, timer, vblank, init, setup, scene};
    if (!more.blocks.empty() || more.moving || more.stage || more.looks) c.pieces.insert(c.pieces.end(), {data, copies});
    if (more.input_sum) c.pieces.push_back(summing);
    if (more.default_options) c.pieces.insert(c.pieces.end(), {options, options_data});
    if (more.moving) c.pieces.push_back(moving);
    if (more.looks) c.pieces.push_back(looks);
    if (more.match) c.pieces.push_back(playing);
    return c;
}

/// The main program image up to the reset address's end (16 MiB), 0xFF where no code lies.
inline std::vector<u8> main_image(u32 size = 0x1000000, const extras& more = {}) {
    std::vector<u8> image(size, 0xFF);
    for (const v60asm::program& p : build(more).pieces)
        for (std::size_t i = 0; i < p.bytes.size(); ++i) image.at(p.origin + i) = p.bytes[i];
    return image;
}

/// The ROM set in memory with the program (or the main program image given),
/// every image at the size the ROM folder loader pads to; no coprocessor program (the simulation) and no I/O board (the substitute).
inline kestrel::regions regions(const std::vector<u8>& image = main_image()) {
    kestrel::regions r;
    for (int i = 0; i < rom_required_regions; ++i) {
        const rom_region_info& info = rom_region_table[i];
        r.*info.member = std::vector<u8>(info.size, info.fill);
    }
    std::copy(image.begin(), image.end(), r.maincpu.begin());
    return r;
}

/// The moving variant's image.
inline std::vector<u8> moving_image() {
    extras more;
    more.moving = true;
    return main_image(0x1000000, more);
}

/// A board running the program, reset.
inline std::unique_ptr<kestrel> reset_board() {
    auto b = std::make_unique<kestrel>(regions());
    b->reset();
    return b;
}

/// A board running the moving variant at a scale, reset, with captures on.
inline std::unique_ptr<kestrel> moving_board(s32 scale) {
    auto b = std::make_unique<kestrel>(regions(moving_image()));
    b->set_scale(scale);
    b->reset();
    b->enable_captures(true);
    return b;
}

/// A ROM folder with the program: maincpu.bin holds the 16 MiB image (or
/// the one given), polygons.bin the polygon ROM given, the other required
/// files are empty (the loader pads them), the optional ones absent.
inline void write_folder(const std::filesystem::path& folder, const std::vector<u8>& image = main_image(),
                         const std::vector<u8>& polygons = {}) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < rom_required_regions; ++i) {
        std::ofstream f(folder / rom_region_table[i].file, std::ios::binary | std::ios::trunc);
        const std::vector<u8>* bytes = i == 0 ? &image
                                       : rom_region_table[i].member == &kestrel::regions::polygons ? &polygons
                                                                                                   : nullptr;
        if (bytes) f.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        if (!f) throw std::runtime_error("boot program: cannot write " + (folder / rom_region_table[i].file).string());
    }
}

/// Timer interrupts handled after `frames` frames from a reset: the timer is
/// started in the first line, counts 656 cycles at each line's end, and an
/// expiry at a line's end is handled in the next line, so the expiry after the
/// last line of the last frame is still pending.
inline u64 expected_timer_ticks(u64 frames) {
    if (frames == 0) return 0;
    const u64 counted = static_cast<u64>(kestrel::cycles_per_line) * (kestrel::lines_per_frame * frames - 1);
    return counted / (static_cast<u64>(timer_period) * static_cast<u64>(kestrel::timer_unit));
}

} // namespace boot_program
